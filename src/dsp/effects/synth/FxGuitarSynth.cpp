#include "dsp/effects/synth/FxGuitarSynth.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>

#include <emmintrin.h>

#include "dsp/blocks/filters/BiquadLanes.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/LibCommon.h"
#include "dsp/framework/TextFormat.h"

namespace {
constexpr float kEnvGain = 15.008513f;
constexpr float kEnvThreshold = 0.05f;
constexpr float kSqrtHalf = 0.70710677f;
constexpr int kWaveTypes[6] = {WaveGenerator::Sine,       WaveGenerator::Triangle,  WaveGenerator::Square,
                               WaveGenerator::WhiteNoise, WaveGenerator::PinkNoise, WaveGenerator::RandomLevel};

float attackTime(float x) { return 0.9f * x + 0.1f; }
float releaseTime(float x) { return 0.98f * x + 0.02f; }
// The voices' low-passes stop at 0.45 of the rate, where FiltBiquad puts a cutoff at or past
// Nyquist: just under it (16 kHz at 32 kHz) the poles sit on Nyquist, and a cutoff jump there
// rings at +50 dB for a second.
float designHz(float hz) { return std::min(hz, 0.45f * LibCommon::sampleRate); }
float curveE(float x) { return ((-2.1706967f * x + 6.5048833f) * x - 7.5541687f) * x * x + 4.2198057f * x; }

// Whether the filter at rest (both memories +0) keeps a block of +0 as it is and stays at rest:
// with finite coefficients every output and first memory is +0, and the second memory is too
// unless b2 is negative and a2 is not (-0 - +0 = -0).
bool restsOnZeros(const FiltBiquad& f, const BiquadLanes::Memory& m, const float* x, int n)
{
    if (std::bit_cast<uint64_t>(m.s1) != 0 || std::bit_cast<uint64_t>(m.s2) != 0) return false;
    const float b0 = f.getB0(), b1 = f.getB1(), b2 = f.getB2(), a1 = f.getA1(), a2 = f.getA2();
    if (!(std::isfinite(b0) && std::isfinite(b1) && std::isfinite(b2) && std::isfinite(a1) && std::isfinite(a2)))
        return false;
    if (std::signbit(b2) && !std::signbit(a2)) return false;
    uint32_t bits = 0;
    for (int i = 0; i < n; ++i) bits |= std::bit_cast<uint32_t>(x[i]);
    return bits == 0;
}

const wchar_t* const kNames[FxGuitarSynth::kParamCount] = {
    L"Attack",     L"Release",    L"Dry",        L"Wet",
    L"V1 Wave",    L"V1 Mode",    L"V1 Freq",    L"V1 Shift",   L"V1 Detune",  L"V1 Duty",
    L"V1 Cutoff",  L"V1 Q",       L"V1 Level",   L"V1 Pan",
    L"V2 Wave",    L"V2 Mode",    L"V2 Freq",    L"V2 Shift",   L"V2 Detune",  L"V2 Duty",
    L"V2 Cutoff",  L"V2 Q",       L"V2 Level",   L"V2 Pan",
    L"V3 Wave",    L"V3 Mode",    L"V3 Freq",    L"V3 Shift",   L"V3 Detune",  L"V3 Duty",
    L"V3 Cutoff",  L"V3 Q",       L"V3 Level",   L"V3 Pan",
};

std::array<DSPLib::ParamSpec, FxGuitarSynth::kParamCount> makeTable() {
    std::array<DSPLib::ParamSpec, FxGuitarSynth::kParamCount> t{};
    const float head[4] = {0.1f, 0.15f, 0.5f, 0.5f};
    for (int i = 0; i < 4; ++i) t[size_t(i)] = DSPLib::knob(kNames[i], head[i]);
    for (int v = 0; v < FxGuitarSynth::kVoices; ++v) {
        const float defs[10] = {0.f, v == 0 ? 1.f : 0.f, 0.5f, 0.5f, 0.5f, 0.5f, 1.f, 0.01f, v == 0 ? 0.5f : 0.f, 0.5f};
        for (int j = 0; j < 10; ++j) t[size_t(4 + 10 * v + j)] = DSPLib::knob(kNames[4 + 10 * v + j], defs[j]);
    }
    return t;
}
const std::array<DSPLib::ParamSpec, FxGuitarSynth::kParamCount> kParams = makeTable();
} // namespace

int FxGuitarSynth::waveIndex(float x) { return std::clamp(int(std::floor(6.f * x)), 0, 5); }
int FxGuitarSynth::waveType(float x) { return kWaveTypes[waveIndex(x)]; }
float FxGuitarSynth::fixedFreq(float x)
{
    return 20.f + 1980.f * (((0.1445363f * x + 0.16335705f) * x + 0.31467932f) * x + 0.37623838f) * x;
}
float FxGuitarSynth::shiftSemis(float x) { return std::round(48.f * x - 24.f); }
float FxGuitarSynth::detuneCents(float x) { return 100.f * x - 50.f; }
float FxGuitarSynth::cutoffHz(float x) { return 50.f + 15950.f * curveE(x); }
float FxGuitarSynth::filterQ(float x) { return 0.01f + 19.99f * curveE(x); }

FxGuitarSynth::FxGuitarSynth() : ParamFx(kParams)
{
    m_detector.setSensitivity(0.5f);
    onSampleRateChanged();
    applyDefaults();
}

void FxGuitarSynth::onSampleRateChanged()
{
    const float fs = LibCommon::sampleRate;
    for (int v = 0; v < kVoices; ++v) {
        m_gen[v].setSampleRate(fs);
        m_gen[v].setDepth(1.f);
        m_gen[v].setDuty(0.5f);
        m_gen[v].setType(0);
        m_lp[v].setLP(0.f, designHz(m_cutoff[v]), m_q[v]);
    }
    m_detector.setSampleRate(fs);
    m_detector.reset();
    m_detHP.setHP(0.f, 40.f, 0.7f);
    m_detLP.setLP(0.f, 5000.f, 0.7f);
    m_cellPos = 0;
    // The base applies every stored value again next.
}

void FxGuitarSynth::reset()
{
    m_env = 0.f;
    m_pitch = 0.f;
    m_detector.reset();
    m_detector.updateTargetFreq(0.f);
    for (int v = 0; v < kVoices; ++v) {
        m_gen[v].reset();
        m_gen[v].setRate(1.f);
        m_lp[v].clearState();
        m_lpMemory[v].clear();
        m_lpFade[v].ramp.stop();
        m_lpFade[v].io = {};
    }
    m_detHP.clearState();
    m_detLP.clearState();
    for (auto& m : m_detMemory) m.clear();
    m_gain = m_dry = m_wet = 0.f;
    m_cellPos = 0;
}

void FxGuitarSynth::onParameter(int index, float x)
{
    const float fs = LibCommon::sampleRate;
    if (index == 0) {
        m_attackCoef = 1.f - std::exp(-1.f / (attackTime(x) * fs));
        return;
    }
    if (index == 1) {
        m_releaseCoef = 1.f - std::exp(-1.f / (releaseTime(x) * fs));
        return;
    }
    if (index == 2) {
        m_dryTarget = x;
        return;
    }
    if (index == 3) {
        m_wetTarget = x;
        return;
    }
    const int v = (index - 4) / 10, j = (index - 4) % 10;
    if (v < 0 || v >= kVoices) return;
    switch (j) {
    case 0: m_gen[v].setType(waveType(x)); break;
    case 1: m_mode[v] = 2; break; // every voice follows both pitch and envelope
    case 2: break;                // the fixed frequency shows only in its text
    case 3: m_shift[v] = shiftSemis(x); break;
    case 4: m_detune[v] = detuneCents(x); break;
    case 5: m_gen[v].setDuty(x); break;
    case 6:
        m_cutoff[v] = cutoffHz(x);
        designLP(v);
        break;
    case 7:
        m_q[v] = filterQ(x);
        designLP(v);
        break;
    case 8: m_level[v] = x; break;
    case 9: m_pan[v] = x; break;
    default: break;
    }
}

std::wstring FxGuitarSynth::paramText(int index, float x) const
{
    switch (index) {
    case 0: return wstringWithFormat(L"atk %1.1f ms", double(attackTime(x) * 1000.f));
    case 1: return wstringWithFormat(L"rls %1.1f ms", double(releaseTime(x) * 1000.f));
    case 2: return wstringWithFormat(L"dry %1.1f", double(x * 100.f));
    case 3: return wstringWithFormat(L"wet %1.1f", double(x * 100.f));
    default: break;
    }
    switch ((index - 4) % 10) {
    case 0: return WaveGenerator::typeName(waveType(x));
    case 1: return L"ENV + PITCH";
    case 2: return wstringWithFormat(L"freq %1.1f", double(fixedFreq(x)));
    case 3: return wstringWithFormat(L"shift %1.1f", double(shiftSemis(x)));
    case 4: return wstringWithFormat(L"detune %1.1f", double(detuneCents(x)));
    case 5: return wstringWithFormat(L"duty %1.1f", double(0.6f * x + 0.2f));
    case 6: return wstringWithFormat(L"filter %1.1f", double(cutoffHz(x)));
    case 7: return wstringWithFormat(L"filterQ %1.1f", double(filterQ(x)));
    case 8: return wstringWithFormat(L"voiceLV %1.1f", double(x));
    default: return wstringWithFormat(L"pan %1.1f", double(x));
    }
}

// Designs voice v's low-pass and, if the new design would ring on the memory it takes over,
// starts a fade from the old one. A memory at rest never fades.
void FxGuitarSynth::designLP(int v)
{
    FiltBiquad& f = m_lp[v];
    const BiquadJumpFade::Coefs before = BiquadJumpFade::coefsOf(f);
    f.setLP(0.f, designHz(m_cutoff[v]), m_q[v]);
    BiquadLanes::Memory& m = m_lpMemory[v];
    LpFade& d = m_lpFade[v];
    if (!BiquadJumpFade::rings(BiquadJumpFade::Path::Scalar, before, m.s1, m.s2, BiquadJumpFade::coefsOf(f), d.io))
        return;
    // During a fade the old design is the one that was fading in: the mix restarts from it.
    d.old.setCoeffs(before[0], before[1], before[2], before[3], before[4]);
    d.memory = m;
    m.clear();
    d.io = {};
    d.ramp.start();
}

// Voice v's low-pass over its len samples in place, through the fade while one runs.
void FxGuitarSynth::filterVoice(int v, int len)
{
    float* y = m_voice[v];
    LpFade& d = m_lpFade[v];
    // Inputs first: the filter runs in place.
    BiquadJumpFade::noteInputs(d.io, y, len);
    float old[kCell];
    if (d.ramp.running()) {
        const FiltBiquad* const o[] = {&d.old};
        BiquadLanes::run<1>(o, &d.memory, y, old, len);
    }
    const FiltBiquad* const lp[] = {&m_lp[v]};
    BiquadLanes::run<1>(lp, &m_lpMemory[v], y, y, len);
    BiquadJumpFade::noteOutputs(d.io, y, len);
    if (d.ramp.running()) d.ramp.mix(old, y, len);
}

// The latest detected pitch sets every voice's frequency for the next cell.
void FxGuitarSynth::steer()
{
    const float f = m_detector.getDetectedPitchFreq();
    m_pitch = std::isfinite(f) && f > 0.f ? f : 0.f;
    for (int v = 0; v < kVoices; ++v)
        m_gen[v].setRate(m_pitch * std::exp2(m_shift[v] / 12.f) * std::exp2(m_detune[v] / 1200.f));
}

void FxGuitarSynth::kernel(float** in, float** out, int n, int channels)
{
    const bool stereo = channels >= 2;
    for (int pos = 0; pos < n;) {
        const int len = std::min(n - pos, kCell - m_cellPos);
        const float* x0 = in[0] + pos;
        std::copy(x0, x0 + len, m_copy);
        // Per-sample state in locals: members would be stored and reloaded around every write
        // through the buffers.
        // The rise or the fall is picked by a mask, not a branch: on noisy input the choice is
        // a coin toss, and a missed guess costs more than working out both.
        float level[kCell];
        for (int i = 0; i < len; ++i) level[i] = std::fabs(m_copy[i] * kEnvGain * 0.5f);
        __m128 env = _mm_set_ss(m_env);
        const __m128 attack = _mm_set_ss(m_attackCoef), release = _mm_set_ss(m_releaseCoef);
        const __m128 threshold = _mm_set_ss(kEnvThreshold);
        for (int i = 0; i < len; ++i) {
            const __m128 t = _mm_set_ss(level[i]);
            const __m128 rise = _mm_add_ss(env, _mm_mul_ss(_mm_sub_ss(t, env), attack));
            const __m128 fall = _mm_sub_ss(env, _mm_mul_ss(release, env));
            const __m128 up = _mm_and_ps(_mm_cmpgt_ss(t, env), _mm_cmpgt_ss(t, threshold));
            env = _mm_or_ps(_mm_and_ps(up, rise), _mm_andnot_ps(up, fall));
            if (_mm_cvtss_f32(env) < 1e-30f) env = _mm_setzero_ps();
            m_envBuf[i] = _mm_cvtss_f32(env);
        }
        m_env = _mm_cvtss_f32(env);
        const FiltBiquad* const detChain[] = {&m_detHP, &m_detLP};
        BiquadLanes::run<2>(detChain, m_detMemory, m_copy, m_det, len);
        m_detector.detect_process(m_det, len);
        // A voice at level zero whose filter has come to rest adds exact zeros: it only moves on.
        bool heard[kVoices];
        for (int v = 0; v < kVoices; ++v) {
            const bool fading = m_lpFade[v].ramp.running();
            heard[v] = !(m_level[v] == 0.f && m_lpMemory[v].s1 == 0.0 && m_lpMemory[v].s2 == 0.0 && !fading &&
                         m_gen[v].advance(len));
            if (!heard[v]) continue;
            m_gen[v].getVector(m_voice[v], len);
            for (int i = 0; i < len; ++i) m_voice[v][i] *= m_level[v];
            // A voice with no pitch yet renders +0s, which a resting filter leaves as they are.
            if (!fading && restsOnZeros(m_lp[v], m_lpMemory[v], m_voice[v], len)) continue;
            filterVoice(v, len);
        }
        float* o0 = out[0] + pos;
        float* o1 = stereo ? out[1] + pos : nullptr;
        const float* x1 = stereo ? in[1] + pos : nullptr;
        // The voices' sums sample by sample, each in voice order; then the smoothed mix.
        float mixL[kCell], mixR[kCell];
        std::fill(mixL, mixL + len, 0.f);
        std::fill(mixR, mixR + len, 0.f);
        for (int v = 0; v < kVoices; ++v) {
            if (!heard[v]) continue;
            const float* vo = m_voice[v];
            const float pl = 1.f - m_pan[v], pr = m_pan[v];
            if (stereo) {
                for (int i = 0; i < len; ++i) {
                    const float s = m_envBuf[i] * vo[i];
                    mixL[i] += pl * s * kSqrtHalf;
                    mixR[i] += pr * s * kSqrtHalf;
                }
            } else {
                for (int i = 0; i < len; ++i) mixL[i] += m_envBuf[i] * vo[i];
            }
        }
        if (!stereo)
            for (int i = 0; i < len; ++i) mixL[i] *= kSqrtHalf;
        float gain = m_gain, dry = m_dry, wet = m_wet;
        const float dryTarget = m_dryTarget, wetTarget = m_wetTarget;
        auto same = [](float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); };
        // Smoothers whose step no longer moves them stay put for the cell.
        const bool settled = same(gain + (1.f - gain) * 0.01f, gain) && same(dry + (dryTarget - dry) * 0.01f, dry) &&
                             same(wet + (wetTarget - wet) * 0.01f, wet);
        if (settled && stereo) {
            for (int i = 0; i < len; ++i) {
                const float d1 = x1[i];
                o0[i] = (dry * m_copy[i] + wet * mixL[i]) * gain;
                o1[i] = (dry * d1 + wet * mixR[i]) * gain;
            }
        } else if (settled) {
            for (int i = 0; i < len; ++i) o0[i] = (dry * m_copy[i] + wet * mixL[i]) * gain;
        }
        for (int i = settled ? len : 0; i < len; ++i) {
            const float l = mixL[i], r = mixR[i];
            gain += (1.f - gain) * 0.01f;
            dry += (dryTarget - dry) * 0.01f;
            wet += (wetTarget - wet) * 0.01f;
            const float d1 = stereo ? x1[i] : 0.f;
            o0[i] = (dry * m_copy[i] + wet * l) * gain;
            if (stereo) o1[i] = (dry * d1 + wet * r) * gain;
        }
        m_gain = gain;
        m_dry = dry;
        m_wet = wet;
        m_cellPos += len;
        if (m_cellPos >= kCell) {
            m_cellPos = 0;
            steer();
        }
        pos += len;
    }
}

void FxGuitarSynth::process(const ProcessParam& p)
{
    const int ch = std::min(p.iChannels, 2);
    processWithFade(p.ppIn, p.ppOut, p.iSamples, ch, [&] {
        if (p.iSamples <= 0 || !p.ppIn || !p.ppOut || ch < 1) return;
        for (int c = 0; c < ch; ++c)
            if (!p.ppIn[c] || !p.ppOut[c]) return;
        kernel(p.ppIn, p.ppOut, p.iSamples, ch);
    });
}

OV_REGISTER_FX(FxGuitarSynth);
