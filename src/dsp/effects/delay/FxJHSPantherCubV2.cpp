/*
 * A one-channel delay whose loop filters, gates and saturates the signal on each trip, followed by
 * tone, an optional chorus and a smoothed dry/wet/volume mix. Knobs set targets and coefficients
 * through applyKnob; kernel moves the sounding values toward them, and reset jumps straight there.
 * Filters w1 to w4, the gate, the saturator and the write high-pass sit inside the loop, so a
 * change there builds up with each repeat, while the stages after the read act once. process cuts
 * blocks so that jitter and tone steps fall on a fixed grid.
 */
#include "dsp/effects/delay/FxJHSPantherCubV2.h"

#include "dsp/effects/delay/DelayCommon.h"
#include "dsp/framework/FxRegistry.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kJitterSeed = 0xCAB1u;
// A gain of -1 dB.
constexpr float kWetTrim = 0.8912509f;
// Fractions of a beat in sync, and of the knob's time otherwise. At 120 BPM they give 500, 375,
// 250 and about 167 ms.
constexpr float kRatios[4] = {1.f, 0.75f, 0.5f, 0.33333334f};
const wchar_t* const kRatioNames[4] = {L"Quarter", L"Dotted 8th", L"8th", L"Triplet"};

// Piecewise linear through (x, y) points; each segment includes its upper end.
template <size_t N>
float piecewise(float v, const float (&x)[N], const float (&y)[N]) {
    // x must rise strictly, as each segment divides by its width; beyond the ends the end values
    // hold. In the feedback table v = 0.4 gives 0.27 + 0.33 * 0.02 / 0.12 = 0.325.
    if (v <= x[0]) return y[0];
    for (size_t i = 1; i < N; ++i)
        if (v <= x[i]) return y[i - 1] + (y[i] - y[i - 1]) * (v - x[i - 1]) / (x[i] - x[i - 1]);
    return y[N - 1];
}

// One 1 % step; lands on the target instead of creeping toward it in subnormals.
inline void smooth(float& g, float target) {
    g += (target - g) * 0.01f;
    if (std::fabs(target - g) < 1e-9f) g = target;
}

// The 0.2 offset makes the curve asymmetric about zero input. Up to 0.2 from the offset it is
// linear; beyond that it bends toward a limit of about 1.325, which bounds the loop: s = 1.2 gives
// 0.2 + 5.6234 * 0.8 / 9, about 0.70, and s = 0 gives -0.2.
float saturate(float s) {
    const float u = s - 0.2f;
    float a = std::fabs(u);
    if (a > 0.2f) a = 0.2f + 5.6234002f * (a - 0.2f) / (5.f * (a - 0.2f) + 5.f);
    return u < 0.f ? -a : a;
}

} // namespace

namespace {
int ratioItem(float v) { return v < 0.25f ? 0 : (v < 0.5f ? 1 : (v < 0.75f ? 2 : 3)); }
std::wstring ratioText(float v) { return kRatioNames[ratioItem(v)]; }
// On strictly above 0.5, the same test as in targetFor; the two switches below include 0.5.
std::wstring bpmText(float v) { return v > 0.5f ? L"BPM ON" : L"BPM OFF"; }
std::wstring modText(float v) { return v >= 0.5f ? L"MOD ON" : L"MOD OFF"; }
std::wstring speedText(float v) { return v >= 0.5f ? L"Fast" : L"Slow"; }
const DSPLib::ParamSpec kParams[FxJHSPantherCubV2::kNumKnobs] = {
    DSPLib::knob(L"0", 0.4f),           DSPLib::knob(L"1", 0.4f),          DSPLib::knob(L"2", 0.6703f),
    DSPLib::knob(L"3", 0.f, 0, ratioText), DSPLib::knob(L"4", 0.4f),       DSPLib::knob(L"5", 0.5f),
    DSPLib::knob(L"6", 0.f, 0, bpmText), DSPLib::knob(L"7", 0.f, 0, modText), DSPLib::knob(L"8", 0.f, 0, speedText),
};
} // namespace

FxJHSPantherCubV2::FxJHSPantherCubV2() : ParamFx(kParams) {
    settleWriteHighPass();
    m_outHP.setHPF(20.f);
    m_line.resizeTo(DelayFx::capacityFor(max_dly_time_sec));
    // A first length for applyDefaults, which already limits the time to it; onSampleRateChanged
    // then sets the one for the actual rate.
    m_iLineLen = DelayFx::lengthFor(max_dly_time_sec, 44100.f, m_line.count);
    // Sized for the highest rate, and before onSampleRateChanged, which clamps the chorus length
    // to this count.
    m_chorus.resizeTo(int(std::lround(DSPLib::kMaxSampleRate * 0.032)) + 2);
    for (auto* b : {&m_a, &m_b, &m_c, &m_d}) b->resizeTo(DSPLib::kMaxBlockSize);
    m_random.seed(kJitterSeed);
    applyDefaults();
    onSampleRateChanged();
}

void FxJHSPantherCubV2::designFilters() {
    m_inLP.setLP(1.f, 3500.f, 0.7f);
    m_w1.setHS(-20.f, 2000.f, 3.5f);
    m_w2.setHS(-25.f, 6000.f, 4.f);
    m_w3.setPK(1.f, 380.f, 0.3f);
    m_w4.setLS(-2.f, 70.f, 4.f);
    m_o1.setHS(15.f, 2500.f, 2.f);
    m_o2.setLP(0.f, 8000.f, 0.7f);
    m_o3.setHS(-10.f, 1500.f, 4.f);
    m_tone.setLS(0.f, 500.f, 2.3f);
    m_outHP.setHPF(20.f);
    settleWriteHighPass();
}

// The saturator's offset is a constant the write high-pass removes; start it settled on that
// constant, so silence records no thump.
void FxJHSPantherCubV2::settleWriteHighPass() {
    m_writeHP.clear();
    m_writeHP.setHPF(20.f);
    // saturate(0) is -0.2, the value kernel sends into this filter while the loop is silent.
    float v = saturate(0.f);
    m_writeHP.HPF_Process(&v, &v, 1);
    m_writeHP.setSmoothState(0.f);
}

// Low-shelf gain falls from 7.5 through 5, 0 and -5 to -7.5 at e = 0, 0.25, 0.5, 0.75 and 1:
// steeper in the middle, and higher settings thin the lows.
void FxJHSPantherCubV2::updateEQFilt() {
    const float e = m_fEq;
    const float gain = e <= 0.25f ? 7.5f - 10.f * e : (e <= 0.75f ? 5.f - 20.f * (e - 0.25f) : -5.f - 10.f * (e - 0.75f));
    m_tone.setLS(gain, 500.f, 2.3f);
}

// In sync v is ignored and one beat counts, with the tempo held at 40 or more, so at most 1.5 s.
// Otherwise the knob runs backwards, from 1 s at 0 to 0.09 s at 1. The ratio comes next and the
// 0.09 s floor last: v = 1 with the triplet gives 0.03 s, raised to 0.09.
float FxJHSPantherCubV2::targetFor(float v) const {
    const float rate = dspRate();
    double T;
    if (param(6) > 0.5f) {
        const float bpm = std::isfinite(m_fBpm) && m_fBpm >= 40.f ? m_fBpm : 40.f;
        T = std::min(9.00099, 60.0 / double(bpm)) * double(rate);
    } else {
        T = double(rate) * (0.09 + 0.91 * (1.0 - double(v)));
    }
    T *= double(kRatios[m_iRatio]);
    if (T < 0.09 * double(rate)) T = 0.09 * double(rate);
    // The 30 samples held back leave room for the jitter kernel adds to the target.
    return DelayFx::limitDelay(float(T), m_iLineLen - 30);
}

void FxJHSPantherCubV2::applyKnob(int index, float v) {
    const float rate = dspRate();
    switch (index) {
    // Linear up to 0.5, then a boost of up to 12 dB; both halves meet at gain 1. At 0.75 it is 6
    // dB, about 2.
    case 0: m_fVolTarget = v < 0.5f ? (v < 0.001f ? 0.f : 2.f * v) : std::pow(10.f, (v - 0.5f) * 2.f * 12.f / 20.f); break;
    case 1:
        // Both halves meet at 0.5 with dry and wet at gain 1. Below it the dry gains up to 9 dB as
        // the wet fades by table: 0.4 gives 1.8 dB dry and -3.75 dB wet. Above it the dry falls
        // linearly to 0 while the wet rises to 9 dB.
        if (v <= 0.5f) {
            static const float x[8] = {0.f, 0.05f, 0.07f, 0.17f, 0.26f, 0.34f, 0.42f, 0.5f};
            static const float g[8] = {-120.f, -38.f, -28.5f, -20.f, -13.f, -6.f, -3.f, 0.f};
            m_fDryTarget = std::pow(10.f, (9.f - 18.f * v) / 20.f);
            m_fWetTarget = std::pow(10.f, piecewise(v, x, g) / 20.f);
        } else {
            const float u = (v - 0.5f) * 2.f;
            m_fDryTarget = 1.f - u;
            m_fWetTarget = std::pow(10.f, 9.f * u / 20.f);
        }
        break;
    case 2: m_fTarget = targetFor(v); break;
    case 3:
        m_iRatio = ratioItem(v);
        applyKnob(2, param(2));
        break;
    case 4: {
        static const float x[10] = {0.f, 0.13f, 0.25f, 0.38f, 0.5f, 0.57f, 0.63f, 0.7f, 0.75f, 1.f};
        static const float g[10] = {0.f, 0.075f, 0.15f, 0.27f, 0.6f, 0.78f, 0.93f, 0.95f, 1.04f, 1.09f};
        // Passes 1 at a knob value of about 0.73.
        m_fFeedback = piecewise(v, x, g); // the saturator bounds the loop
        break;
    }
    case 6: applyKnob(2, param(2)); break;
    case 7: m_bMod = v >= 0.5f; break;
    case 8:
        // The base and depth are in samples, so this case has to run again after a rate change.
        m_bFast = v >= 0.5f;
        if (m_bFast) {
            m_lfo.setRate(2.6526f);
            m_lfo.setType(1);
            m_fBase = 0.016f * rate;
            m_fDepth = 0.0025f * rate;
            m_fScale = 0.35f;
        } else {
            m_fBase = 0.016f * rate;
            m_fDepth = 0.015f * rate;
            m_fScale = 0.4f;
            m_iSlowCount = 0;
            m_dSlow = 0.0;
        }
        break;
    default: break; // 5: read per block by the tone smoothing
    }
}

std::wstring FxJHSPantherCubV2::paramText(int index, float v) const {
    if (index == 2) return wstringWithFormat(L"%1.0fms", double(targetFor(v) / dspRate() * 1000.f));
    return ParamFx::paramText(index, v);
}

// Everything that sounds starts as in a fresh pedal: lines, filters, gate and oscillators
// cleared, glides at their targets, the jitter sequence from its seed.
void FxJHSPantherCubV2::reset() {
    m_line.clear();
    m_chorus.clear();
    m_random.seed(kJitterSeed);
    m_iGrid = 0;
    m_iWrite = 0;
    m_iChorusWrite = 0;
    m_fLast = 0.f;
    m_fGate = 0.f;
    m_fDelay = m_fTarget;
    m_fJitter = 0.f;
    // Tone jumps to the knob here; in kernel it moves by 1 % per grid step.
    m_fEq = param(5);
    updateEQFilt();
    for (FiltBiquad* f : {&m_inLP, &m_w1, &m_w2, &m_w3, &m_w4, &m_tone, &m_o1, &m_o2, &m_o3}) f->clearState();
    m_outHP.clearState();
    settleWriteHighPass();
    m_lfo.reset();
    m_iSlowCount = 0;
    m_dSlow = 0.0;
    m_iLampCount = 0;
    m_fVol = m_fVolTarget;
    m_fDry = m_fDryTarget;
    m_fWet = m_fWetTarget;
}

void FxJHSPantherCubV2::onSampleRateChanged() {
    const float rate = dspRate();
    designFilters();
    // One-pole coefficient for a 15 ms time constant, about 0.00139 at 48 kHz.
    m_fGateCoef = float(1.0 - std::exp(-1.0 / (double(rate) * 0.015)));
    LineSizing::resizeForRate(m_line, m_iLineLen, m_iWrite, max_dly_time_sec, rate);
    m_lfo.reset();
    m_lfo.setType(1);
    m_lfo.setSampleRate(rate);
    m_lfo.setDepth(1.f);
    m_lfo.setRate(1.6578f);
    m_iChorusLen = std::clamp(int(std::lround(double(rate) * 0.032)), 2, m_chorus.count);
    if (m_iChorusWrite >= m_iChorusLen) m_iChorusWrite = 0;
    m_chorus.clear();
    // Runs after the line length is set, since the time is limited to it; it also replaces the LFO
    // rate set above when the fast speed is on.
    for (int i = 0; i < kNumKnobs; ++i) applyKnob(i, param(i));
    // The line starts empty at the new rate: no glide from the old rate's sample count.
    m_fDelay = m_fTarget;
}

void FxJHSPantherCubV2::onBpmChanged() {
    // With the old echoes dropped, the delay can jump to its new time instead of sweeping across
    // them.
    m_line.clear();
    m_chorus.clear();
    applyKnob(2, param(2));
    m_fDelay = m_fTarget;
}

bool FxJHSPantherCubV2::getRealtimeData(int id, void* dst, int size) {
    // Only id 0 exists, one float from 0 to 1; a null or short destination is refused and left
    // untouched.
    if (id != 0 || !dst || size < int(sizeof(float))) return false;
    *static_cast<float*>(dst) = m_fLamp.load(std::memory_order_relaxed);
    return true;
}

// One period rises over its first half and falls over the second, each along its own polynomial,
// reaching about 1 at the turn. At 48 kHz P is 28954 and h 14477. The lower bounds on P and h keep
// both divisions away from zero.
float FxJHSPantherCubV2::slowWave() {
    const float rate = LibCommon::sampleRate;
    const int P = std::max(2, int(rate / 1.6578f));
    const int h = std::max(1, int(float(P) * 0.5f));
    const int r = m_iSlowCount % P;
    double W;
    if (r < h) {
        const double t = double(r) / h;
        W = 2.1152706 * t - 1.8343599 * t * t + 0.9410628 * t * t * t - 0.2210745 * t * t * t * t;
    } else {
        const double x = 1.0 - double(r - h) / double(P - h);
        W = 0.37623838 * x + 0.31467932 * x * x + 0.16335705 * x * x * x + 0.1445363 * x * x * x * x;
    }
    ++m_iSlowCount;
    if (float(m_iSlowCount) * 1.6578f >= rate) m_iSlowCount = 0;
    // Maps the wave to about -1..1, then smooths it over some 10000 samples, which rounds the
    // turns and shrinks the swing.
    m_dSlow += (2.0 * W - 1.0 - m_dSlow) * 0.0001;
    return float(m_dSlow);
}

// n must not cross a grid line or exceed kMaxBlockSize: the grid test below sees only the start of
// a call, and the scratch buffers hold one such block.
void FxJHSPantherCubV2::kernel(const float* in, float* out, int n) {
    const float rate = LibCommon::sampleRate;
    // Jitter and tone move on a fixed sample grid, not per host block.
    if (m_iGrid == 0) {
        // 8.82 to 22.05 samples for a random value of 0 to 1; it shifts the delay's aim, so the
        // slow glide below turns each new draw into a drift.
        m_fJitter = 8.82f + (22.05f - 8.82f) * m_random.next();
        m_fEq += (param(5) - m_fEq) * 0.01f;
        updateEQFilt();
    }
    m_iGrid = (m_iGrid + n) % DelayFx::kWobblePeriod;

    float* A = m_a.data;
    float* B = m_b.data;
    float* C = m_c.data;
    // The mix at the end reads this copy, so the dry signal survives even if out is the same
    // buffer as in.
    std::copy(in, in + n, A);
    m_inLP.process(A, C, n);
    const int L = m_iLineLen;
    float* line = m_line.data;
    // The loop's state in locals: the line and block stores could alias the members.
    auto w1 = DelayFx::TickRun::of(m_w1), w2 = DelayFx::TickRun::of(m_w2);
    auto w3 = DelayFx::TickRun::of(m_w3), w4 = DelayFx::TickRun::of(m_w4);
    auto hp = m_writeHP.hpRun();
    const float aim = m_fTarget + m_fJitter, fb = m_fFeedback, gateCoef = m_fGateCoef;
    const float maxDelay = float(L - 2);
    float delay = m_fDelay, last = m_fLast, gate = m_fGate, lampRate = m_fLampRate;
    int w = m_iWrite, lamp = m_iLampCount, lampAt = lamp;
    for (int i = 0; i < n; ++i) {
        // A time constant of 20000 samples, about 0.42 s at 48 kHz, so a time change bends the
        // pitch of the echoes.
        delay += (aim - delay) * 0.00005f;
        float s = C[i] + fb * last;
        s = w4(w3(w2(w1(s))));
        // Below 0.0001 the gate closes toward 0.025 rather than 0, so faint tails sink faster but
        // a new sound still gets through while it opens.
        const float target = std::fabs(s) >= 0.0001f ? 1.f : 0.025f;
        gate = target * gateCoef + (1.f - gateCoef) * gate;
        // The high-pass comes after the saturator to take its offset out before the line;
        // otherwise the constant would circulate with the feedback.
        s = hp(saturate(s * gate));
        line[w] = DelayFx::flush(s);
        if (++w >= L) w = 0;
        const float y = DelayFx::readInterp(line, L, w, std::clamp(delay, 1.f, maxDelay));
        last = y;
        B[i] = y;
        // One lamp cycle lasts one delay: 24000 samples at 48 kHz give 2 Hz, and the count wraps
        // at 24000.
        lampRate = rate / std::max(delay, 1.f);
        lampAt = lamp;
        if (float(++lamp) * lampRate >= rate) lamp = 0;
    }
    // The lamp shows where its cycle is at the block's end; earlier positions go unread.
    if (n > 0) {
        const float sl = std::sin(float(lampAt) * 2.f * LibCommon::pi * lampRate / rate);
        m_fLamp.store(std::clamp((sl + 1.f) * 0.5f, 0.f, 1.f), std::memory_order_relaxed);
    }
    // The loop ran on copies; a state not handed back here would resume from its old value in the
    // next call.
    w1.keep(m_w1);
    w2.keep(m_w2);
    w3.keep(m_w3);
    w4.keep(m_w4);
    m_writeHP.keep(hp);
    m_fDelay = delay;
    m_fLast = last;
    m_fGate = gate;
    m_fLampRate = lampRate;
    m_iWrite = w;
    m_iLampCount = lamp;
    m_tone.process(B, B, n);
    m_outHP.HPF_Process(B, B, n);
    if (m_bMod) {
        float* D = m_d.data;
        m_lfo.getVector(D, n);
        float* ch = m_chorus.data;
        const int L2 = m_iChorusLen;
        for (int k = 0; k < n; ++k) {
            const float lfo = m_bFast ? D[k] : slowWave();
            const float m = std::max(0.f, m_fBase + m_fDepth * m_fScale * lfo);
            // The read trails the write by m samples. With a ring of 1536, write 10 and m = 30.25,
            // p2 is 1515.75: a quarter of slot 1515 plus three quarters of 1516.
            float p2 = float(m_iChorusWrite) - m;
            if (p2 < 0.f) p2 += float(L2);
            // Adding L2 to a tiny negative p2 can round to exactly L2, one past the end.
            if (p2 >= float(L2) || p2 < 0.f) p2 = 0.f;
            const int i0 = int(p2);
            const float q = p2 - float(i0);
            const int i1 = i0 + 1 >= L2 ? 0 : i0 + 1;
            ch[m_iChorusWrite] = B[k];
            if (++m_iChorusWrite >= L2) m_iChorusWrite = 0;
            const float y2 = (1.f - q) * ch[i0] + q * ch[i1];
            B[k] = float(0.4 * double(B[k]) + double(y2));
        }
    }
    FiltBiquad* const outs[3] = {&m_o1, &m_o2, &m_o3};
    FiltBiquad::processCascade(outs, 3, B, B, n);
    for (int k = 0; k < n; ++k) {
        smooth(m_fWet, m_fWetTarget);
        smooth(m_fDry, m_fDryTarget);
        smooth(m_fVol, m_fVolTarget);
        out[k] = (m_fDry * A[k] + m_fWet * kWetTrim * DelayFx::flush(B[k])) * m_fVol;
    }
}

void FxJHSPantherCubV2::process(const ProcessParam& p) {
    processWithFade(p.ppIn, p.ppOut, p.iSamples, 1, [&] {
        int pos = 0;
        while (pos < p.iSamples) {
            // Stops at the next grid line or the scratch buffer size, whichever comes first.
            const int n = std::min({p.iSamples - pos, DelayFx::kWobblePeriod - m_iGrid, DSPLib::kMaxBlockSize});
            kernel(p.ppIn[0] + pos, p.ppOut[0] + pos, n);
            pos += n;
        }
    });
}

OV_REGISTER_FX(FxJHSPantherCubV2);
