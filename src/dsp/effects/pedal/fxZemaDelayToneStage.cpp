/*
 * Takes a dry and a wet signal per channel, ducks the wet one under a side signal, modulates it or
 * the sum, widens the stereo result, mixes it with the dry signal and runs the small reverb over
 * the mix. Inputs are copied into channel buffers before anything is written, and missing buffers
 * are replaced by silence or a discard buffer. Knob handlers store targets and coefficients, and
 * the modulator glides its rate and depth towards them sample by sample. Values that depend on the
 * sample rate are worked out again when it changes.
 */
#include "dsp/effects/pedal/fxZemaDelayToneStage.h"

#include "dsp/effects/delay/DelayCommon.h"
#include "dsp/effects/pedal/PedalLaws.h"
#include "dsp/framework/FxRegistry.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace {

const wchar_t* const kOffOn[] = {L"OFF", L"ON"};
const wchar_t* const kShapes[] = {L"Sin", L"Triangle", L"Square", L"Saw Up", L"Saw Down"};
const wchar_t* const kSources[] = {L"Wet Only", L"Normal"};
int aboveHalf(float v) { return v > 0.5f ? 1 : 0; }
// This differs from aboveHalf at exactly 0.5, which reads as 1 here and as 0 there.
int atLeastHalf(float v) { return v < 0.5f ? 0 : 1; }

// First application: 12, 10, 8, 7, 9, 5, 11, 0, 1, 2, 3, 4, 6, 13, 14.
const DSPLib::ParamSpec kParams[fxZemaDelayToneStage::kNumParams] = {
    DSPLib::knob(L"0", 0.f, 7),
    DSPLib::knob(L"1", 0.5f, 8),
    DSPLib::knob(L"2", 0.5f, 9),
    DSPLib::knob(L"3", 0.5f, 10),
    DSPLib::choice(L"4", 1.f, DSPLib::kOffOn, kOffOn, 11, nullptr, aboveHalf),
    DSPLib::choice(L"5", 0.f, DSPLib::kItems5, {}, 5),
    DSPLib::knob(L"6", 0.f, 12),
    DSPLib::knob(L"7", 0.5f, 3),
    DSPLib::knob(L"8", 0.2f, 2),
    DSPLib::knob(L"9", 0.7f, 4),
    DSPLib::choice(L"10", 0.f, DSPLib::kItems5, kShapes, 1),
    DSPLib::choice(L"11", 0.f, DSPLib::kOffOn, kSources, 6, nullptr, atLeastHalf),
    DSPLib::choice(L"12", 0.f, DSPLib::kOffOn, kOffOn, 0, nullptr, aboveHalf),
    DSPLib::knob(L"13", 0.5f, 13),
    DSPLib::knob(L"14", 0.5f, 14),
};

// Step size of a one-pole smoother that covers about 63% of the gap in the given time: 0.02 s at
// 44100 Hz gives about 0.00113 per sample.
float coefFor(double seconds, double fs) { return float(1.0 - std::exp(-1.0 / (seconds * fs))); }

} // namespace

fxZemaDelayToneStage::fxZemaDelayToneStage() : ParamFx(kParams) {
    m_silence.resizeTo(DSPLib::kMaxBlockSize);
    for (auto& d : m_discard) d.resizeTo(DSPLib::kMaxBlockSize);
    for (auto& ch : m_ch) {
        ch.dry.resizeTo(DSPLib::kMaxBlockSize);
        ch.wetIn.resizeTo(DSPLib::kMaxBlockSize);
        ch.wet.resizeTo(DSPLib::kMaxBlockSize);
    }
    // The reverb's tone and room are fixed here; its decay and mix follow knobs 13 and 14.
    m_reverb.setParameter(1, 0.5f);
    m_reverb.setParameter(3, 0.6f);
    onSampleRateChanged();
    applyDefaults();
    for (auto& m : m_meter) m.reset();
}

void fxZemaDelayToneStage::onParameter(int index, float v) {
    const float fs = dspRate();
    switch (index) {
    // Knob 0 lowers the threshold from 1 to -50 dB (about 0.0032), so turning it up makes ducking
    // start earlier. Knob 1 sets the lowest gain: 0.5 gives -20 dB, or 0.1.
    case 0: m_fThreshold = std::pow(10.f, -50.f * v / 20.f); break;
    case 1: m_fFloor = std::pow(10.f, -40.f * v / 20.f); break;
    // Recovery runs from 200 to 2500 ms and ducking from 20 to 500 ms; at 0.5 they are 1350 and
    // 260 ms.
    case 2: m_fRecoverCoef = coefFor((2300.0 * v + 200.0) / 1000.0, fs); break;
    case 3: m_fDuckCoef = coefFor((480.0 * v + 20.0) / 1000.0, fs); break;
    case 4: m_bMod = v > 0.5f; break;
    case 5: {
        const int t = choice(5);
        // A choice above kTremolo keeps the type already in use.
        if (t <= kTremolo) m_iType = t;
        m_fBaseDelay = m_iType == kChorus ? 0.0021f * fs : (m_iType == kFlanger ? 0.0041f * fs : 0.f);
        // Depth is in samples, an all-pass coefficient or a gain depending on the type, so the old
        // value means nothing to the new type. It restarts at 0 and glides to the target set by
        // the call for knob 9 below, which needs m_iType to be stored already.
        for (auto& ch : m_ch) ch.depth = 0.f;
        onParameter(8, param(8));
        onParameter(9, param(9));
        break;
    }
    case 6:
        // At 0 both gains are 1 and leave the stereo image as it is; at 1 the side rises by 12 dB
        // and the mid falls by 12 dB.
        m_fSide = std::pow(10.f, 12.f * v / 20.f);
        m_fMid = std::pow(10.f, -12.f * v / 20.f);
        break;
    case 7: m_fModMix = v; break;
    case 8: m_fRateTarget = PedalFx::taper(v) * 9.92f + 0.08f; break;
    case 9:
        switch (m_iType) {
        // The full depth is 0.0001 s short of the base delay for both chorus and flanger. At 44100
        // Hz the chorus swings at most 88.2 samples around 92.6, so the read point stays about 4.4
        // samples behind the write point.
        case kChorus: m_fDepthTarget = 0.002f * fs * v; break;
        case kFlanger: m_fDepthTarget = 0.004f * fs * v; break;
        case kPhaser: m_fDepthTarget = -0.25f * v - 0.1f; break;
        default: m_fDepthTarget = v; break;
        }
        break;
    case 10: m_iShape = choice(10); break;
    case 11: m_bNormal = choice(11) == 1; break;
    case 12: m_bDuck = v > 0.5f; break;
    case 13: m_reverb.setParameter(2, v); break;
    case 14: m_reverb.setParameter(0, v); break;
    default: break;
    }
}

std::wstring fxZemaDelayToneStage::paramText(int index, float v) const {
    switch (index) {
    case 0: return wstringWithFormat(L"%1.0f%%", double(v) * 100.0);
    case 5: {
        static const wchar_t* const kTypes[] = {L"Chorus", L"Flanger", L"Phaser", L"Tremolo"};
        const int t = DSPLib::decodeChoice(v, 5);
        return t < 4 ? kTypes[t] : wstringWithFormat(L"%1.1f", double(v) * 10.0);
    }
    default: return ParamFx::paramText(index, v);
    }
}

// Lines, filters, meters and the reverb start afresh; the LFO phase starts over too, so a
// power cycle always sounds the same.
void fxZemaDelayToneStage::reset() {
    for (auto& ch : m_ch) {
        ch.write = 0;
        std::memset(ch.line, 0, sizeof ch.line);
        std::fill(std::begin(ch.apIn), std::end(ch.apIn), 0.f);
        std::fill(std::begin(ch.apOut), std::end(ch.apOut), 0.f);
        ch.phaserFb = 0.f;
        ch.counter = 0;
        // Rate and depth jump to their targets instead of gliding, and a duck gain of 1 means
        // nothing is held down.
        ch.rate = m_fRateTarget;
        ch.depth = m_fDepthTarget;
        ch.env = 0.f;
        ch.duck = 1.f;
    }
    std::memset(m_width, 0, sizeof m_width);
    m_iWidthW = 0;
    // About 2 ms: 88 samples at 44100 Hz.
    m_iWidthDelay = int(dspRate() * 0.002f);
    for (auto& m : m_meter) m.reset();
    m_reverb.reset();
}

void fxZemaDelayToneStage::onSampleRateChanged() {
    const float fs = dspRate();
    reset();
    m_fEnvAttack = coefFor(0.02, fs);
    m_fEnvRelease = coefFor(0.15, fs);
    m_reverb.setSampleRate(fs);
    m_reverb.reset();
    // These knobs hold values worked out with the sample rate. Knob 5 calls 8 and 9 in turn, so
    // the depth target follows the new rate too.
    for (int i : {5, 2, 3}) onParameter(i, param(i));
}

bool fxZemaDelayToneStage::getRealtimeData(int id, void* dst, int size) {
    // Id 0 or 1 picks the channel's meter; other ids, a null target or too small a size write
    // nothing.
    if ((id != 0 && id != 1) || !dst || size < int(sizeof(float))) return false;
    *static_cast<float*>(dst) = std::clamp(m_meter[id].levelDb(-80.f), -80.f, 5.f);
    return true;
}

// Returns a value from -1 to 1 for the channel's place in the cycle. The rate is held at 0.01 Hz
// or more so that the divisions by R stay finite.
__attribute__((always_inline)) inline float fxZemaDelayToneStage::lfo(const Channel& ch) const {
    const float fs = dspRate();
    const float R = std::max(ch.rate, 0.01f);
    const int N = ch.counter;
    switch (m_iShape) {
    case kSin: return std::cos(float(N) * R * 2.f * float(M_PI) / fs);
    case kTriangle: {
        // P is half a cycle in samples: 22050 at 1 Hz and 44100 Hz. The wave starts at 1, reaches
        // -1 at P and climbs back to 1 at 2P.
        const float P = fs / (2.f * R);
        const int period = std::max(1, int(2.f * P));
        const float m = float(N % period);
        return 1.f - 2.f * (P - std::fabs(m - P)) / P;
    }
    case kSquare: {
        const int E = std::max(2, int(fs / R));
        return (N % E) < E / 2 ? 1.f : -1.f;
    }
    default: {
        const int E = std::max(2, int(fs / R));
        // The rising part takes 0.9 or 0.1 of the cycle. At 1 Hz and 44100 Hz a Saw Up climbs for
        // about 39,690 samples and falls in the rest. The clamp keeps both parts at least one
        // sample long, so neither division is by zero.
        const int B = std::clamp(int(float(E) * (m_iShape == kSawUp ? 0.9f : 0.1f)), 1, E - 1);
        const int f = N % E;
        const float h = f < B ? float(f) / float(B) : 1.f - float((f - B) % (E - B)) / float(E - B);
        return 2.f * h - 1.f;
    }
    }
}

__attribute__((always_inline)) inline void fxZemaDelayToneStage::modulate(Channel& ch, int c, float dry, float wetIn, float& out) {
    const float fs = dspRate();
    // Both glide per sample, the rate with a time constant of about 100 samples and the depth with
    // about 2000, near 45 ms at 44100 Hz.
    ch.rate += (m_fRateTarget - ch.rate) * 0.01f;
    ch.depth += (m_fDepthTarget - ch.depth) * 0.0005f;
    const float v = lfo(ch);
    const float x0 = m_bNormal ? dry + wetIn : wetIn;
    float x = x0;
    switch (m_iType) {
    case kChorus:
    case kFlanger: {
        const float d = ch.depth * v + m_fBaseDelay;
        // With write at 10 and a delay of 92.6, r is -82.6 and i is -83; adding kLine wraps both,
        // and the fraction stays 0.4. The neighbour of the last cell is cell 0.
        float r = float(ch.write) - d;
        int i = int(std::floor(r));
        if (i < 0) {
            r += float(kLine);
            i += kLine;
        }
        i = std::clamp(i, 0, kLine - 1);
        const float f = r - float(i);
        const int j = i >= kLine - 1 ? 0 : i + 1;
        const float tap = (1.f - f) * ch.line[i] + f * ch.line[j];
        out = tap;
        // The flanger writes 0.6 of its tap back into the line; the chorus line holds the plain
        // source. The tap is read before this write.
        if (m_iType == kFlanger) x += 0.6f * tap;
        ch.line[ch.write] = DelayFx::flush(x);
        if (++ch.write >= kLine) ch.write = 0;
        break;
    }
    case kTremolo: {
        // Squaring narrows the peaks. The gain runs from 0.4 up to 0.4 + 0.6 * depth, so a depth
        // of 0.5 swings between 0.4 and 0.7.
        const float m = (v + 1.f) * 0.5f;
        out = x * 0.39999998f + x * 0.6f * (ch.depth * m * m);
        break;
    }
    default: {
        // The channels sweep differently: o spans 0 to 1 on the first and -0.25 to 0.25 on the
        // second. At full depth (-0.35) t runs from -0.95 to -0.6 on the first, inside the -1 to 1
        // that the all-pass stages need to stay stable.
        const float o = c == 0 ? v * 0.5f + 0.5f : v * 0.25f;
        float t = ch.depth * o - 0.6f;
        if (fs != 44100.f) {
            // The coefficient is meant for 44100 Hz and is converted so that the all-pass corner
            // stays near the same frequency. At 48000 Hz a t of -0.6 becomes about -0.626.
            const float a = fs * ((1.f - t) / (1.f + t)) / 44100.f;
            t = (1.f - a) / (1.f + a);
        }
        float u = 0.6f * ch.phaserFb + x;
        for (int s = 0; s < 4; ++s) {
            const float y = t * u + ch.apIn[s] - t * ch.apOut[s];
            ch.apIn[s] = u;
            ch.apOut[s] = DelayFx::flush(y);
            u = ch.apOut[s];
            // Feedback is taken after the third of the four stages and enters with the next
            // sample.
            if (s == 2) ch.phaserFb = u;
        }
        out = u;
        break;
    }
    }
    ++ch.counter;
    // The counter restarts after one full LFO cycle, 44100 samples at 1 Hz and 44100 Hz, which
    // also stops it from growing without limit.
    if (float(ch.counter) * ch.rate >= fs) ch.counter = 0;
}

void fxZemaDelayToneStage::kernel(int n, int C, const float* const* side, float** out) {
    // Channel 0 must finish its whole block before channel 1 starts, because the widening in
    // channel 1's pass reads and rewrites channel 0's wet buffer.
    for (int c = 0; c < C; ++c) {
        Channel& ch = m_ch[c];
        float* wi = ch.wetIn.data;
        float* w = ch.wet.data;
        const float* d = ch.dry.data;
        const float* key = side ? side[c] : nullptr;
        std::fill(w, w + n, 0.f);
        for (int k = 0; k < n; ++k) {
            if (m_bDuck) {
                // A missing key reads as silence: nothing ducks.
                const float a = key ? std::fabs(key[k]) : 0.f;
                // The envelope decays on every sample and rises only while the key is above it.
                // Over the threshold the gain moves towards the floor, otherwise back towards 1.
                ch.env -= ch.env * m_fEnvRelease;
                if (a > ch.env) ch.env += (a - ch.env) * m_fEnvAttack;
                if (ch.env < 1e-20f) ch.env = 0.f;
                if (ch.env > m_fThreshold) ch.duck = std::max(m_fFloor, ch.duck - (ch.duck - m_fFloor) * m_fDuckCoef);
                else ch.duck = std::min(1.f, ch.duck + (1.f - ch.duck) * m_fRecoverCoef);
                wi[k] *= ch.duck;
            }
            // The meter follows the ducked wet signal, before modulation.
            m_meter[c].push(wi[k]);
            if (m_bMod) modulate(ch, c, d[k], wi[k], w[k]);
            else w[k] = wi[k];
            if (c == 1 && m_bMod) {
                // The right side passes through a short delay before the mid and side split. With
                // L 1, R 0.5 and both gains at 1, mid is 0.75 and side 0.25, which gives 1 and 0.5
                // back.
                m_width[m_iWidthW] = w[k];
                int j = m_iWidthW - m_iWidthDelay;
                if (j < 0) j += kLine;
                if (++m_iWidthW >= kLine) m_iWidthW = 0;
                const float R = m_width[j];
                const float L = m_ch[0].wet[k];
                const float mid = (R + L) * 0.5f * m_fMid, sd = (L - R) * 0.5f * m_fSide;
                m_ch[0].wet[k] = mid + sd;
                w[k] = mid - sd;
            }
        }
    }
    for (int c = 0; c < C; ++c) {
        const Channel& ch = m_ch[c];
        const float* d = ch.dry.data;
        const float* wi = ch.wetIn.data;
        const float* w = ch.wet.data;
        const float b = m_fModMix;
        float* y = out[c];
        // Without modulation, dry and wet are simply added. With the wet-only source the dry stays
        // at full level and the mix knob blends just the wet part; with the normal source it fades
        // between the plain sum and the modulated sum.
        if (!m_bMod) for (int k = 0; k < n; ++k) y[k] = d[k] + w[k];
        else if (!m_bNormal) for (int k = 0; k < n; ++k) y[k] = b * w[k] + (1.f - b) * wi[k] + d[k];
        else for (int k = 0; k < n; ++k) y[k] = b * w[k] + (1.f - b) * (d[k] + wi[k]);
    }
    // The reverb works in place on the finished mix and is skipped once its own mix has faded out.
    if (m_reverb.audible()) m_reverb.process(out, out, n, C);
}

void fxZemaDelayToneStage::process(const ProcessParam& p) {
    const int C = p.iChannels;
    if (C < 1 || C > 2 || !p.ppIn || !p.ppOut) {
        // Only one or two channels make a mix; others pass through.
        processWithFade(p, [&] {
            if (!p.ppIn || !p.ppOut) return;
            for (int c = 0; c < C; ++c)
                if (p.ppIn[c] && p.ppOut[c] && p.ppIn[c] != p.ppOut[c])
                    std::memmove(p.ppOut[c], p.ppIn[c], sizeof(float) * size_t(std::max(p.iSamples, 0)));
        });
        return;
    }
    if (m_bDuck) assert(p.ppAux && "the ducker reads a side buffer per channel");
    // The split layout needs both inputs of every channel; without them in[c] is the dry
    // signal and there is no wet.
    bool split = true;
    // The order is dry then wet per channel, so two channels use dry 0, wet 1, dry 2, wet 3. The
    // test stops at the first null, so ppIn must hold 2 * C entries or a null before that.
    for (int b = 0; b < 2 * C; ++b) split = split && p.ppIn[b] != nullptr;
    const int buffers = split ? 2 * C : C;
    for (int pos = 0; pos < p.iSamples; pos += DSPLib::kMaxBlockSize) {
        const int n = std::min(DSPLib::kMaxBlockSize, p.iSamples - pos);
        float* in[4] = {};
        float* out[2] = {};
        const float* side[2] = {};
        // Missing inputs read silence and missing outputs go to a discard buffer, so the kernel
        // can use its in and out pointers without null tests.
        for (int b = 0; b < buffers; ++b) in[b] = p.ppIn[b] ? p.ppIn[b] + pos : m_silence.data;
        for (int c = 0; c < C; ++c) {
            out[c] = p.ppOut[c] ? p.ppOut[c] + pos : m_discard[c].data;
            side[c] = p.ppAux && p.ppAux[c] ? p.ppAux[c] + pos : nullptr;
        }
        std::memset(m_silence.data, 0, sizeof(float) * size_t(n));
        processWithFade(in, out, n, C, [&] {
            // Every input is copied before an output is written: outputs may alias any input.
            for (int c = 0; c < C; ++c) {
                Channel& ch = m_ch[c];
                std::memcpy(ch.dry.data, split ? in[2 * c] : in[c], sizeof(float) * size_t(n));
                if (split) std::memcpy(ch.wetIn.data, in[2 * c + 1], sizeof(float) * size_t(n));
                else std::memset(ch.wetIn.data, 0, sizeof(float) * size_t(n));
            }
            kernel(n, C, side, out);
        });
    }
}

OV_REGISTER_FX(fxZemaDelayToneStage);
