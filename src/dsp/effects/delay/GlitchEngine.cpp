// The glitch processors of the glitch delay: a swept delay, a slice repeater and a swept
// resonant filter, each with its own modulation source.
#include "dsp/effects/delay/DelayCommon.h"
#include "dsp/effects/delay/fxTimelineIce.h"

#include <algorithm>
#include <cmath>

namespace {

// The read clamp in process() stops two samples short of this. The widest preset sweep, 624 ms
// with depth 0.8 and the LFO at 1, asks for 624 * 1.8 = 1123.2 ms, about 53914 samples at 48 kHz.
constexpr int kGlitchDelayLength = 397341;

// Linear read at a position already inside [0, len).
float readWrapped(const float* buf, int len, double p) {
    int i0 = int(std::floor(p));
    double f = p - double(i0);
    // A caller's wrap can round p up to exactly len, which stands for the first sample again.
    if (i0 >= len) {
        i0 = 0;
        f = 0.0;
    }
    if (i0 < 0) i0 = 0;
    // The last sample's neighbour is the first: position 3.25 in a buffer of 4 reads 0.75 * buf[3]
    // + 0.25 * buf[0].
    const int i1 = i0 + 1 >= len ? 0 : i0 + 1;
    return float((1.0 - f) * double(buf[i0]) + f * double(buf[i1]));
}

} // namespace

// Leaves the modulator's value for this sample in m. The phase is recomputed from the sample count
// and the current rate, so a rate change also shifts the position within the running cycle.
void fxTimelineIce::GlitchLFO::step() {
    const float sr = LibCommon::sampleRate;
    // Closes one percent of the gap per sample; after 100 samples about 37 percent of a rate
    // change is left.
    rate = float(double(rate) + double(rateTarget - rate) * 0.01);
    const float phase = float(n) * rate / sr;
    switch (shape) {
    case 0: m = float(std::cos(2.0 * M_PI * double(rate) * double(n) / double(sr))); break;
    // At rate 0 there is no half cycle to divide by, so the output holds at 1.
    case 1: m = (rate <= 0.f || float(n) < 0.5f * sr / rate) ? 1.f : -1.f; break;
    case 2: m = random; break;
    // The value reached at the end of a cycle becomes prevRandom, the next cycle's start, so the
    // line does not jump there.
    case 3: m = prevRandom + (random - prevRandom) * phase; break;
    case 4: m = 1.f - 2.f * phase; break;
    case 5: m = 2.f * phase - 1.f; break;
    default: break;
    }
    ++n;
    // A cycle lasts sr / rate samples, 8000 at 48 kHz and rate 6. At rate 0 that end never comes,
    // and the count limit restarts n before the int can overflow.
    if (float(n) * rate >= sr || n > (1 << 30)) {
        n = 0;
        prevRandom = random;
        random = 2.f * source.next() - 1.f;
    }
}

fxTimelineIce::GlitchDelay::GlitchDelay() {
    delayBuffer.resizeTo(kGlitchDelayLength);
    m_len = kGlitchDelayLength;
}

// Also zeroes baseDelay, so a preset's delay has to be set after this call. Mix, feedback and
// depth stay as they are.
void fxTimelineIce::GlitchDelay::clear() {
    delayBuffer.clear();
    m_write = 0;
    m_last = 0.f;
    baseDelay = 0.f;
    lfo.resetState();
}

void fxTimelineIce::GlitchDelay::process(float* in, float* out, unsigned n) {
    float* buf = delayBuffer.data;
    for (unsigned i = 0; i < n; ++i) {
        const float x = in[i];
        lfo.step();
        // With baseDelay 1000 and depth 0.8 the delay moves between 200 and 1800 samples as the
        // LFO runs from -1 to 1.
        const double delay = std::clamp(double(baseDelay) * (1.0 + double(lfo.m) * double(depth)), 0.0, double(m_len - 2));
        // The loop feeds back the wet signal alone, so mix has no effect on how the repeats decay.
        buf[m_write] = x + feedback * m_last;
        if (++m_write >= m_len) m_write = 0;
        // The write index has already moved on, so a delay of 1 reads the sample just stored.
        double p = double(m_write) - delay;
        if (p < 0.0) p += double(m_len);
        if (p >= double(m_len)) p -= double(m_len);
        m_last = DelayFx::flush(readWrapped(buf, m_len, p));
        out[i] = (1.f - mix) * x + mix * m_last;
    }
}

fxTimelineIce::GlitchBuffer::GlitchBuffer() {
    m_slice.resizeTo(int(DSPLib::kMaxSampleRate));
    m_sliceLen = std::clamp(int(LibCommon::sampleRate), 1, m_slice.count);
}

// Goes back to recording (state -1) from the start of the slice. sliceSamples is only the upper
// limit for a slice; the length in use is drawn in process() from baseLength. Old audio is wiped
// only when that limit changes.
void fxTimelineIce::GlitchBuffer::restart(int sliceSamples) {
    state = -1;
    m_capture = 0;
    m_readCounter = 0.f;
    const int len = std::clamp(sliceSamples, 1, m_slice.count);
    if (len != m_sliceLen) {
        m_sliceLen = len;
        m_slice.clear();
    }
}

// Records a slice while state is negative, then counts the passes played in state until the
// repeats are used up. Reading also runs while recording: at speed 1 it follows the write and
// passes the input through. With a length of 4 and 2 repeats, samples 0 to 3 record, 4 to 7 replay
// them and sample 8 starts a new slice.
void fxTimelineIce::GlitchBuffer::process(float* in, float* out, unsigned n) {
    float* buf = m_slice.data;
    for (unsigned i = 0; i < n; ++i) {
        const float x = in[i];
        lfo.step();
        const float m = lfo.m;
        if (state < 0) {
            // The length is drawn only at the first recorded sample and then holds for the whole
            // slice. The LFO can only shorten it: a base of 1000 with lengthDepth 0.9 gives 1000
            // at m = -1 and about 100 at m = 1.
            if (m_capture == 0) {
                const int len = int(float(baseLength) - 0.5f * (m + 1.f) * lengthDepth * float(baseLength));
                currentGlitchBufferSize = std::clamp(len, 1, m_sliceLen);
            }
            buf[std::min(m_capture, m_sliceLen - 1)] = x;
            if (++m_capture >= currentGlitchBufferSize) {
                m_capture = 0;
                ++state;
            }
        }
        const int len = currentGlitchBufferSize;
        const float ratio = speed * (1.f + m * speedDepth);
        // A negative speed plays backwards: fmod keeps the sign, so at speed -1 and length 100 the
        // counter 1 gives -1, which wraps to 99.
        double p = std::fmod(double(ratio) * double(m_readCounter), double(len));
        if (p < 0.0) p += double(len);
        if (p >= double(len)) p = 0.0;
        out[i] = readWrapped(buf, len, p);
        m_readCounter += 1.f;
        // Cut to a whole number: a base of 2 with depth 0.51 gives 0 at m = -1 (0.98) and 3 at m =
        // 1 (3.02).
        const int repeats = int(float(baseRepeats) * (1.f + m * repeatDepth));
        // The pass length follows the unmodulated speed, 500 samples for a slice of 1000 at speed
        // 2. The floor keeps a speed of 0 from dividing by zero.
        const float mag = std::max(std::fabs(speed), 1e-6f);
        if (m_readCounter >= float(int(float(len) / mag))) {
            m_readCounter = 0.f;
            ++state;
        }
        if (state >= repeats) state = -1;
    }
}

// With a peak gain of 0 dB the peak stage has equal numerator and denominator and passes its input
// unchanged.
void fxTimelineIce::GlitchFilter::resetAll() {
    baseFreq = 1000.f;
    peakGainDb = 0.f;
    passType = 0;
    s1 = s2 = p1 = p2 = 0.f;
    lfo.resetState();
    lfo.shape = 0;
    depth = 0.f;
}

// 20 kHz unless that reaches half the rate; then 0.45 of the rate.
float fxTimelineIce::GlitchFilter::sweepTop(float sr) { return 20000.f < 0.5f * sr ? 20000.f : 0.45f * sr; }

// Gives the frequency for the LFO's present value without stepping it; the formula has to match
// the one in process().
float fxTimelineIce::GlitchFilter::sweptFrequency() const {
    return std::clamp(baseFreq * (1.f + lfo.m * depth), 25.f, sweepTop(LibCommon::sampleRate));
}

// Runs a low-pass or high-pass and then a peak at the same frequency. Both are redesigned for each
// sample because the LFO moves the frequency each sample, while their memories carry over.
void fxTimelineIce::GlitchFilter::process(float* in, float* out, unsigned n) {
    const float sr = LibCommon::sampleRate;
    // The peak's gain at its centre is A squared: 6 dB gives A = 1.4125 and a factor of about 2.
    const double A = std::pow(10.0, double(peakGainDb) / 40.0);
    const float top = sweepTop(sr);
    for (unsigned i = 0; i < n; ++i) {
        lfo.step();
        const float f = std::clamp(baseFreq * (1.f + lfo.m * depth), 25.f, top);
        const double w0 = 2.0 * M_PI * double(f) / double(sr);
        const double c = std::cos(w0), s = std::sin(w0);
        const double aPass = s / (2.0 * 0.5), aPeak = s / (2.0 * 0.7);
        double b0, b1, b2;
        if (passType == 0) {
            b0 = (1.0 - c) / 2.0;
            b1 = 1.0 - c;
        } else {
            b0 = (1.0 + c) / 2.0;
            b1 = -(1.0 + c);
        }
        b2 = b0;
        const double a0 = 1.0 + aPass;
        const float pb0 = float(b0 / a0), pb1 = float(b1 / a0), pb2 = float(b2 / a0);
        const float pa1 = float(-2.0 * c / a0), pa2 = float((1.0 - aPass) / a0);
        const double k0 = 1.0 + aPeak / A;
        const float kb0 = float((1.0 + aPeak * A) / k0), kb1 = float(-2.0 * c / k0), kb2 = float((1.0 - aPeak * A) / k0);
        const float ka1 = kb1, ka2 = float((1.0 - aPeak / A) / k0);

        const float x = in[i];
        const float y = pb0 * x + s1;
        s1 = DelayFx::flush(pb1 * x + s2 - pa1 * y);
        s2 = DelayFx::flush(pb2 * x - pa2 * y);
        const float z = kb0 * y + p1;
        p1 = DelayFx::flush(kb1 * y + p2 - ka1 * z);
        p2 = DelayFx::flush(kb2 * y - ka2 * z);
        out[i] = z;
    }
}

// Resets all three processors first, then loads the row of the chosen type, so nothing recorded
// under the previous type is replayed. Times in ms become samples at the current rate, so a new
// sample rate needs another call.
void fxTimelineIce::InitGlitchType() {
    const float rate = LibCommon::sampleRate;
    m_gBuffer.restart(int(rate));
    m_gFilter.resetAll();
    m_gDelay.clear();

    struct DelayPreset {
        float ms, mix, feedback, rate, depth;
        int shape;
    };
    struct BufferPreset {
        float ms, speed;
        int repeats;
        float rate;
        int shape;
        float speedDepth, repeatDepth, lengthDepth;
    };
    struct FilterPreset {
        float freq, gain;
        int pass;
        float rate;
        int shape;
        float depth, outGain;
    };
    static const DelayPreset kDelay[7] = {
        {70.f, 0.57f, 0.1f, 2.6666667f, 0.452f, 3}, {70.f, 1.0f, 0.1f, 6.f, 0.452f, 3},
        {624.f, 0.465f, 0.21f, 24.f, 0.8f, 3},      {416.f, 0.84f, 0.43f, 24.f, 0.78f, 3},
        {675.f, 0.5f, 0.6f, 25.f, 0.18f, 0},        {624.f, 0.6f, 0.21f, 48.f, 0.8f, 3},
        {63.f, 0.27f, 0.22f, 2.6666667f, 0.f, 5}};
    static const BufferPreset kBuffer[7] = {
        {104.f, 1.f, 2, 12.f, 2, 0.03f, 0.51f, 0.441f}, {83.f, 1.f, 2, 6.f, 2, 0.f, 0.51f, 0.9f},
        {331.f, 2.f, 3, 1.924f, 2, 0.f, 1.f, 0.9f},     {25.f, 2.f, 3, 1.924f, 2, 0.f, 1.f, 0.5634f},
        {11.f, 0.16f, 8, 24.f, 1, 0.54f, 0.74f, 0.288f}, {331.f, 2.f, 3, 1.924f, 2, 0.f, 1.f, 0.9f},
        {126.f, -1.f, 4, 2.6666667f, 2, 0.f, 0.f, 0.f}};
    static const FilterPreset kFilter[7] = {
        {1981.f, 11.16f, 0, 0.6666667f, 4, 0.35f, 1.5249304f}, {4025.7f, 11.04f, 0, 3.f, 4, 0.51f, 1.f},
        {913.5f, 6.f, 0, 8.f, 4, 0.37f, 1.f},                 {889.f, 6.f, 0, 16.f, 1, 0.37f, 1.f},
        {1708.7f, 8.88f, 0, 10.f, 3, 0.2f, 0.7413102f},        {913.5f, 6.f, 0, 8.f, 4, 0.37f, 1.f},
        {107.8f, 0.f, 1, 2.f, 5, 0.18f, 1.f}};

    // Types outside 1 to 7 have no row: the amount goes to 0, the gain to 1, and the processors
    // stay as just reset.
    if (m_iGlitchType < 1 || m_iGlitchType > 7) {
        m_fGlitchAmount = 0.f;
        m_fGlitchGain = 1.f;
        return;
    }
    const int t = m_iGlitchType - 1;
    const DelayPreset& d = kDelay[t];
    m_gDelay.baseDelay = float(double(rate) * double(d.ms) / 1000.0);
    m_gDelay.mix = d.mix;
    m_gDelay.feedback = d.feedback;
    m_gDelay.depth = d.depth;
    m_gDelay.lfo.rateTarget = d.rate;
    m_gDelay.lfo.shape = d.shape;

    const BufferPreset& b = kBuffer[t];
    const int slice = int(rate * b.ms / 1000.f);
    m_gBuffer.baseLength = m_gBuffer.currentGlitchBufferSize = std::max(1, slice);
    m_gBuffer.speed = b.speed;
    m_gBuffer.baseRepeats = b.repeats;
    m_gBuffer.lfo.rateTarget = b.rate;
    m_gBuffer.lfo.shape = b.shape;
    m_gBuffer.speedDepth = b.speedDepth;
    m_gBuffer.repeatDepth = b.repeatDepth;
    m_gBuffer.lengthDepth = b.lengthDepth;
    m_gBuffer.restart(int(rate));

    const FilterPreset& f = kFilter[t];
    m_gFilter.baseFreq = f.freq;
    m_gFilter.peakGainDb = f.gain;
    m_gFilter.passType = f.pass;
    m_gFilter.lfo.rateTarget = f.rate;
    m_gFilter.lfo.shape = f.shape;
    m_gFilter.depth = f.depth;
    m_fGlitchGain = f.outGain;
}
