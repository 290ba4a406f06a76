/*
 * Clips the signal around an operating point that a fast envelope shifts, then sharpens the result
 * with a short-delay difference and three peak filters. applyKnob() turns the level and gain knobs
 * into table look-ups and the sag switch into a row of constants. The envelope, the smoothed
 * shift, the last two samples and the output level carry over from block to block, so reset()
 * clears all of them.
 */
#include "dsp/effects/drive/fxRogerMayerAxisFuzz.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/effects/drive/Zede2KnobLaws.h"
#include "dsp/framework/FxRegistry.h"

namespace {
constexpr float kInputScale = 5.623413f; // 15 dB
constexpr float kEmphasis = 0.4f;

// Linear from -0.47 to 0.17, saturating towards 0.2255556 and -0.5255556.
float clip(float x) {
    // The slope is 1 at the joint, so there is no kink: 0.27 gives 0.17 + 0.1 / 2.8, about 0.206.
    if (x > 0.17f) return 0.17f + (x - 0.17f) / (18.f * (x - 0.17f) + 1.f);
    if (x < -0.47f) {
        const float d = x + 0.47f;
        // d is negative here, so the divisor stays above 1.
        return -0.47f + d / (1.f - 18.f * d);
    }
    return x;
}

// The borders lie halfway between the switch values 0, 0.5 and 1.
int sagMode(float v) { return v < 0.25f ? 0 : (v < 0.75f ? 1 : 2); }
const wchar_t* const kSagLabels[] = {L"No Sag", L"Sag 1", L"Sag 2"};
const float kSagValues[] = {0.f, 0.5f, 1.f};
int decodeSag(float v) { return sagMode(v); }

struct Sag {
    float offset, envScale, gain, shelfDb;
};
constexpr Sag kSag[3] = {
    {-0.0003f, 1.f, 1.f, 0.f}, {-0.0005f, 1.0901845f, 0.8413951f, -3.f}, {-0.001f, 1.1885022f, 0.7079458f, -5.f}};
} // namespace

fxRogerMayerAxisFuzz::fxRogerMayerAxisFuzz() : DriveFxBase(3) {
    m_specs[2] = DSPLib::choice(L"2", 0.f, kSagValues, kSagLabels, 0, nullptr, decodeSag);
    applyDefaults({{0, 0.9f}, {1, 0.8f}, {2, 0.f}});
    onSampleRateChanged();
    // The rate setup leaves the gain shelf flat and its low-pass at 500 Hz, so the knobs are
    // applied again to restore them.
    applyAgain({0, 1, 2});
}

void fxRogerMayerAxisFuzz::onSampleRateChanged() {
    setOversampling();
    m_inputHP.setHP(0.f, 60.f, 0.7f);
    m_gainShelf.setHS(0.f, 1000.f, 2.6f);
    m_gainLP.setLPF(500.f);
    m_peak1.setPK(-4.f, 200.f, 0.7f);
    m_peak2.setPK(-3.f, 400.f, 0.7f);
    m_peak3.setPK(2.6f, 1600.f, 0.7f);
    m_env = 0.f;
    m_coef = 1.f - std::exp(-1.f / (2.f * LibCommon::sampleRate * 0.0001f));
    m_offsetState = 0.f;
    // Two samples at 96000 Hz last as long as one at 48000 Hz. m_tail holds two samples, so the
    // delay must not exceed 2.
    m_delay = LibCommon::sampleRate > 48000.f ? 2 : 1;
}

void fxRogerMayerAxisFuzz::reset() {
    DriveFxBase::reset();
    m_env = 0.f;
    m_offsetState = 0.f;
    m_level = 0.f;
    for (FiltBiquad* f : {&m_inputHP, &m_gainShelf, &m_sagShelf, &m_peak1, &m_peak2, &m_peak3}) f->clearState();
    m_gainLP.clearState();
    m_tail[0] = m_tail[1] = 0.f;
}

void fxRogerMayerAxisFuzz::updateGainKnob(float v) {
    // The tables are read at the same kX positions: at 0.75 they give 20 dB of pre-gain, no shelf,
    // +3 dB of envelope gain and a 3000 Hz corner.
    static constexpr float kX[] = {0.f, 0.25f, 0.38f, 0.5f, 0.62f, 0.75f, 1.f};
    static constexpr float kPre[] = {0.f, 1.f, 3.f, 6.f, 9.f, 20.f, 38.f};
    static constexpr float kShelf[] = {13.f, 12.f, 9.f, 6.f, 4.f, 0.f, 0.f};
    static constexpr float kEnv[] = {-6.f, -6.f, -6.f, -6.f, -3.f, 3.f, 6.f};
    static constexpr float kLP[] = {15000.f, 15000.f, 15000.f, 15000.f, 15000.f, 3000.f, 500.f};
    m_preGain = Zede2Laws::dbToGain(Zede2Laws::breakpoint(v, kX, kPre));
    m_envGain = Zede2Laws::dbToGain(Zede2Laws::breakpoint(v, kX, kEnv));
    m_gainShelf.setHS(Zede2Laws::breakpoint(v, kX, kShelf), 1000.f, 2.6f);
    m_gainLP.setLPF(Zede2Laws::breakpoint(v, kX, kLP));
}

void fxRogerMayerAxisFuzz::applyKnob(int index, float v) {
    if (index == 0) {
        static constexpr float kX[] = {0.f, 0.13f, 0.25f, 0.38f, 0.5f, 0.62f, 0.75f, 1.f};
        static constexpr float kDb[] = {-100.f, -45.f, -33.f, -25.f, -18.f, -12.f, -6.f, 0.f};
        m_levelTarget = Zede2Laws::dbToGain(Zede2Laws::breakpoint(v, kX, kDb));
    } else if (index == 1) {
        updateGainKnob(v);
    } else if (index == 2) {
        m_sag = sagMode(v);
        const Sag& s = kSag[m_sag];
        m_offsetConst = s.offset;
        m_envScale = s.envScale;
        m_sagGain = s.gain;
        m_sagShelf.setHS(s.shelfDb, 1000.f, 2.2f);
    }
}

void fxRogerMayerAxisFuzz::kernel(const float* in, float* out, int n) {
    m_inputHP.vDSP_process(in, out, n);
    m_gainShelf.vDSP_process(out, out, n);
    m_gainLP.LPF_Process(out, out, n);
    m_sagShelf.vDSP_process(out, out, n);
    float* a = upSample(out, n);
    const float c = m_coef;
    const float drive = m_preGain * kInputScale * m_sagGain;
    float env = m_env, s = m_offsetState;
    const float rest = clip(-m_offsetConst * drive);
    for (int i = 0; i < n * m_factor; ++i) {
        // A new peak is taken at once, and the decay applies to it too, so env ends just below the
        // peak.
        env = std::max(std::fabs(a[i]), env) * (1.f - c);
        const float e = std::max(0.f, env * m_envGain * m_envScale);
        // The two pieces meet at e = 0.15 near -0.0931. b is never positive, so louder input
        // pushes x upwards.
        const float b = e < 0.15f ? -1.4110322f * e * e - 0.40884104f * e : -0.87f * (e - 0.15f) - 0.09307438f;
        s += (b - s) * c;
        const float x = (a[i] - (s + m_offsetConst)) * drive;
        const float y = clip(x);
        // The sag constants bias the clipper; its output at rest is taken off, as the
        // pedal's output coupling would, so silence stays silent.
        a[i] = y - rest;
    }
    m_env = env;
    m_offsetState = s;
    downSample(out, n);
    // Emphasis against the sample m_delay places earlier, reaching into the last block's
    // output (kept as its last two samples); going backwards keeps the earlier samples unchanged.
    auto raw = [&](int j) { return j >= 0 ? out[j] : m_tail[2 + j]; };
    // Saved before the loop overwrites out. For n = 1, raw(-1) keeps the previous block's last
    // sample as the older one.
    const float t0 = raw(n - 2), t1 = raw(n - 1);
    for (int i = n - 1; i >= 0; --i) out[i] += kEmphasis * (out[i] - raw(i - m_delay));
    m_tail[0] = t0;
    m_tail[1] = t1;
    m_peak1.vDSP_process(out, out, n);
    m_peak2.vDSP_process(out, out, n);
    m_peak3.vDSP_process(out, out, n);
    for (int i = 0; i < n; ++i) {
        m_level = Zede2Laws::smooth(m_level, m_levelTarget, 0.01f);
        // m_sagGain acts a second time here, after its part in drive: in the clipper's linear
        // range Sag 1 gives 0.8413951 squared, about 0.708.
        out[i] *= m_level * m_sagGain;
    }
}

OV_REGISTER_FX(fxRogerMayerAxisFuzz);
