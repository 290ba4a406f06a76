#include "dsp/effects/modulation/BbdChorusZede2.h"

#include "dsp/framework/FxRegistry.h"
#include "platform/vdsp/Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// ---- the shared delay section ----

BbdDelaySection::BbdDelaySection() {
    m_lfo.reset();
    m_lfo.setSampleRate(kBbdRate);
    m_lfo.setType(0);
}

void BbdDelaySection::prepare() {
    for (auto* set : {m_inF, m_outF}) {
        set[0].setLP(0.f, 5000.f, 0.7f);
        set[1].setHP(0.f, 40.f, 0.7f);
        set[2].setPK(-25.f, 10000.f, 3.f);
    }
    clearRing();
    m_lfo.reset();
    m_lfo.setSampleRate(kBbdRate);
    m_lfo.setType(0);
    // Host rates below the BBD rate are not supported; they run as if at the BBD rate, so one
    // host sample never brings more than one internal sample.
    m_bridge.setRates(std::max(LibCommon::sampleRate, kBbdRate), kBbdRate);
    m_bridge.clear();
}

void BbdDelaySection::clearRing() {
    std::memset(m_ring, 0, sizeof(m_ring));
    m_w = 0;
}

void BbdDelaySection::restart() {
    clearRing();
    m_bridge.clear();
    for (auto* set : {m_inF, m_outF})
        for (int i = 0; i < 3; ++i) set[i].clearState();
    std::memset(m_inState, 0, sizeof(m_inState));
    std::memset(m_outState, 0, sizeof(m_outState));
    m_lfo.restart();
    m_depth = m_depthTarget;
}

void BbdDelaySection::bbdProcess(const float* in, float* out, int count, Warp warp) {
    if (count < 1) return;
    count = std::min(count, kInternal);
    m_lfo.getVector(m_lfoBlock, count);
    for (int i = 0; i < count; ++i) {
        float l = m_lfoBlock[i];
        if (warp == Warp::Ce1) l = (std::pow(1.02f, (l + 1.f) / 2.f) - 1.f) * 50.00005f * 2.f - 1.f;
        else if (warp == Warp::Clone) l = (std::exp2((l + 1.f) / 2.f) - 1.f) * 2.f - 1.f;
        m_depth += (m_depthTarget - m_depth) * 0.01f;
        const float d = m_depth * kBbdRate * l + kBaseDelay;
        float p = float(m_w) - d;
        if (p < 0.f) p += float(kRing);
        if (!(p < float(kRing)) || !(p >= 0.f)) p = 0.f;
        const int j = int(std::floor(p));
        const float f = p - float(j);
        const int next = j + 1 >= kRing ? 0 : j + 1;
        m_ring[m_w] = modfx::flush(in[i]);
        m_w = m_w + 1 >= kRing ? 0 : m_w + 1;
        out[i] = (1.f - f) * m_ring[j] + f * m_ring[next];
    }
}

// Three biquads in series in one pass, each step FiltBiquad::process's own arithmetic, so the
// three recursions overlap instead of running one after the other over the block.
void BbdDelaySection::cascade(const FiltBiquad* f, double (*s)[2], const float* in, float* out, int n) {
    const float b0[3] = {f[0].getB0(), f[1].getB0(), f[2].getB0()};
    const float b1[3] = {f[0].getB1(), f[1].getB1(), f[2].getB1()};
    const float b2[3] = {f[0].getB2(), f[1].getB2(), f[2].getB2()};
    const float a1[3] = {f[0].getA1(), f[1].getA1(), f[2].getA1()};
    const float a2[3] = {f[0].getA2(), f[1].getA2(), f[2].getA2()};
    double y1[3] = {s[0][0], s[1][0], s[2][0]}, y2[3] = {s[0][1], s[1][1], s[2][1]};
    for (int i = 0; i < n; ++i) {
        float x = in[i];
        for (int k = 0; k < 3; ++k) {
            const double y = static_cast<double>(b0[k] * x) + y1[k];
            y1[k] = y2[k] + static_cast<double>(b1[k] * x) - a1[k] * y;
            y2[k] = static_cast<double>(b2[k] * x) - a2[k] * y;
            x = static_cast<float>(y);
        }
        out[i] = x;
    }
    for (int k = 0; k < 3; ++k) {
        s[k][0] = y1[k];
        s[k][1] = y2[k];
    }
}

void BbdDelaySection::process(const float* in, float* wet, int n, Warp warp) {
    cascade(m_inF, m_inState, in, m_filtered, n);
    // A host block that brings no BBD sample holds the last delayed sample (interpolated), so
    // the sound does not depend on how the host splits the stream.
    const int m = m_bridge.down(m_filtered, n, m_down);
    bbdProcess(m_down, m_delayed, m, warp);
    m_bridge.up(m_delayed, m, wet, n);
    cascade(m_outF, m_outState, wet, wet, n);
}

namespace {
int upperHalf(float v) { return v > 0.5f ? 1 : 0; }
const wchar_t* const kModeText[] = {L"Vibrator", L"Chorus"};
// Defaults applied 3, 1, 2, 0, 4.
const DSPLib::ParamSpec kCe1Params[] = {
    DSPLib::knob(L"0", 0.6f, 3), DSPLib::knob(L"1", 0.8f, 1), DSPLib::knob(L"2", 0.7f, 2), DSPLib::knob(L"3", 0.5f, 0),
    DSPLib::choice(L"4", 1.f, DSPLib::kOffOn, kModeText, 4, nullptr, upperHalf),
};
const wchar_t* const kDepthText[] = {L"Low", L"High"};
const DSPLib::ParamSpec kCloneParams[] = {
    DSPLib::knob(L"0", 0.5f, 0),
    DSPLib::choice(L"1", 1.f, DSPLib::kOffOn, kDepthText, 1, nullptr, upperHalf),
};
float slowGlide(float v, float t) { return float(double(v) + (double(t) - double(v)) * 0.001); }
} // namespace

// ---- fxBossCE1ChorusZede2 ----

fxBossCE1ChorusZede2::fxBossCE1ChorusZede2() : ParamFx(kCe1Params) {
    m_sweep.reset();
    m_sweep.setSampleRate(LibCommon::sampleRate);
    m_sweep.setType(1);
    m_sweep.setDepth(1.f);
    fxBossCE1ChorusZede2::onSampleRateChanged();
    applyDefaults();
}

void fxBossCE1ChorusZede2::onSampleRateChanged() {
    m_bbd.prepare();
    m_sweep.reset();
    m_sweep.setSampleRate(LibCommon::sampleRate);
    m_sweep.setType(1);
    m_sweep.setDepth(1.f);
    m_apFilter.setLP(0.f, 5000.f, 0.7f);
}

float fxBossCE1ChorusZede2::allPassCoef(float sweep, float fs) {
    float a = std::fabs(sweep) * -0.15f + -0.71f;
    if (fs != 44100.f) {
        const float t = fs * ((1.f - a) / (a + 1.f)) / 44100.f;
        a = (1.f - t) / (t + 1.f);
    }
    return a;
}

void fxBossCE1ChorusZede2::apply(int index) {
    const float k = param(index);
    const bool chorus = chorusMode();
    switch (index) {
    case 0: m_levelTarget = k; break;
    case 1:
        if (chorus) {
            const double kd = k;
            m_wetTarget = float(kd * 0.35 + 0.5);
            const float P = float(-0.221074510317038 * kd * kd * kd * kd + 0.941062816522106 * kd * kd * kd -
                                  1.83435992861297 * kd * kd + 2.11527060954362 * kd);
            m_apMixTarget = 0.3f * P;
        } else {
            m_wetTarget = k;
            m_apMixTarget = 0.f;
        }
        break;
    case 2:
        m_bbd.setDepthTarget(chorus ? k * 0.001f + 0.001f : 0.0004f * k + 0.0001f);
        m_bbd.lfo().setType(chorus ? 0 : 1);
        m_bbd.lfo().setDepth(1.f);
        break;
    case 3: {
        const float s = modfx::taperP(k);
        m_rate = chorus ? float(double(s) * 2.7 + 0.3) : float(double(s) * 9.0 + 3.0);
        m_bbd.lfo().setRate(m_rate);
        m_sweep.setRate(m_rate * 0.5f);
        break;
    }
    case 4:
        m_mode = k;
        apply(3);
        apply(2);
        apply(1);
        break;
    default: break;
    }
}

// Everything that shapes the sound starts again (ring, LFOs, all-pass chain, glides at their
// targets), so a run after a reset repeats exactly.
void fxBossCE1ChorusZede2::reset() {
    m_bbd.restart();
    m_sweep.restart();
    for (auto& s : m_ap) s.x1 = s.y1 = 0.f;
    m_apFilter.clearState();
    m_level = m_levelTarget;
    m_wet = m_wetTarget;
    m_apMix = m_apMixTarget;
}

namespace {
typedef int I4 __attribute__((vector_size(16)));

// Four all-pass stages in series over a block, as a wavefront: lane k runs stage k on sample
// t - k, so the four recursions overlap instead of waiting on each other. Every lane does the
// scalar stage's float operations in the same order, so the result is the scalar chain's bits.
// in may equal out.
template <class Stage>
void allPassWave(Stage* st, const float* a, const float* in, float* out, int n) {
    using lanes::V4;
    const V4 zero{0.f, 0.f, 0.f, 0.f};
    const V4 hi{1e-30f, 1e-30f, 1e-30f, 1e-30f}, lo = -hi;
    const I4 up{4, 0, 1, 2};
    V4 x1{st[0].x1, st[1].x1, st[2].x1, st[3].x1};
    V4 y1{st[0].y1, st[1].y1, st[2].y1, st[3].y1};
    V4 v = zero, av = zero;
    for (int t = 0; t < n + 3; ++t) {
        const bool inside = t < n;
        const V4 z = __builtin_shuffle(v, V4{inside ? in[t] : 0.f, 0.f, 0.f, 0.f}, up);
        av = __builtin_shuffle(av, V4{inside ? a[t] : 0.f, 0.f, 0.f, 0.f}, up);
        V4 r = av * z + x1 - y1 * av;
        r = ((r < hi) & (r > lo)) ? zero : r;
        if (t >= 3 && inside) {
            x1 = z;
            y1 = r;
        } else {
            // Lanes before their first or after their last sample keep their state.
            const I4 k{0, 1, 2, 3};
            const I4 live = (k <= t) & (k > t - n);
            x1 = live ? z : x1;
            y1 = live ? r : y1;
        }
        v = r;
        if (t >= 3) out[t - 3] = r[3];
    }
    for (int k = 0; k < 4; ++k) {
        st[k].x1 = x1[k];
        st[k].y1 = y1[k];
        st[k].a = a[n - 1];
    }
}
} // namespace

void fxBossCE1ChorusZede2::run(float* const* in, float* const* out, int off, int n) {
    std::memcpy(m_dry, in[0] + off, sizeof(float) * size_t(n));
    m_bbd.process(m_dry, m_wetBuf, n, warp());
    m_sweep.getVector(m_sweepBlock, n);
    const float fs = LibCommon::sampleRate;
    const bool chorus = chorusMode();
    float* o = out[0] + off;
    // The dry-and-wet sum and the coefficients first, then the all-pass chain over the block
    // (the stages feed nothing back), then the filter and the mix.
    for (int i = 0; i < n; ++i) {
        m_level = slowGlide(m_level, m_levelTarget);
        m_wet = slowGlide(m_wet, m_wetTarget);
        m_yBlock[i] = (m_wet * m_wetBuf[i] + m_dry[i]) * m_level;
        m_sweepBlock[i] = allPassCoef(m_sweepBlock[i], fs);
    }
    static_assert(kStages % 4 == 0);
    allPassWave(m_ap, m_sweepBlock, m_yBlock, m_apBlock, n);
    for (int g = 4; g < kStages; g += 4) allPassWave(m_ap + g, m_sweepBlock, m_apBlock, m_apBlock, n);
    for (int i = 0; i < n; ++i) {
        const float z = m_apFilter.tick(m_apBlock[i]);
        m_apMix = slowGlide(m_apMix, m_apMixTarget);
        o[i] = chorus ? m_apMix * z + m_yBlock[i] : m_yBlock[i];
    }
}

void fxBossCE1ChorusZede2::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        if (p.iChannels < 1) return;
        for (int off = 0; off < p.iSamples; off += modfx::kChunk)
            run(p.ppIn, p.ppOut, off, std::min(modfx::kChunk, p.iSamples - off));
    });
}

// ---- FxSmallCloneChorusZede2 ----

FxSmallCloneChorusZede2::FxSmallCloneChorusZede2() : ParamFx(kCloneParams) {
    FxSmallCloneChorusZede2::onSampleRateChanged();
    applyDefaults();
}

void FxSmallCloneChorusZede2::onSampleRateChanged() { m_bbd.prepare(); }

void FxSmallCloneChorusZede2::apply(int index) {
    switch (index) {
    case 0: {
        const float k = param(0);
        float s = 0.21805714f * k + 0.78194284f * k * k * k * k;
        s = std::clamp(s, 0.f, 1.f);
        m_rate = float(double(s) * 9.0 + 0.5);
        m_bbd.lfo().setRate(m_rate);
        const bool high = param(1) > 0.5f;
        m_bbd.setDepthTarget(high ? (1.f - s) * 0.001f + 0.001f : (1.f - s) * 0.0005f + 0.0005f);
        m_bbd.lfo().setDepth(1.f);
        m_bbd.lfo().setType(0);
        break;
    }
    case 1: apply(0); break;
    default: break;
    }
}

void FxSmallCloneChorusZede2::reset() {
    m_bbd.restart();
    m_gain = kGainTarget;
}

void FxSmallCloneChorusZede2::process(const ProcessParam& p) {
    processWithFade(p, [&] {
        if (p.iChannels < 1) return;
        for (int off = 0; off < p.iSamples; off += modfx::kChunk) {
            const int n = std::min(modfx::kChunk, p.iSamples - off);
            std::memcpy(m_dry, p.ppIn[0] + off, sizeof(float) * size_t(n));
            m_bbd.process(m_dry, m_wetBuf, n, warp());
            float* o = p.ppOut[0] + off;
            for (int i = 0; i < n; ++i) {
                m_gain = slowGlide(m_gain, kGainTarget);
                o[i] = m_gain * m_wetBuf[i] + m_dry[i];
            }
        }
    });
}

OV_REGISTER_FX(fxBossCE1ChorusZede2);
OV_REGISTER_FX(FxSmallCloneChorusZede2);
