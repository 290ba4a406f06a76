/*
 * Wraps the dispersion spring engine as two effects: a three-knob spring on one engine, and a dual
 * spring with separate engines for the first and second channel. A constant voice sets the
 * engine's own parameters and the knobs then overwrite the few they drive, so the knob values have
 * to be applied again after a voice. In the dual spring, audio passes through the engines, then a
 * low cut per channel, then a peak meter that getRealtimeData reads. Its link mirrors knob changes
 * between the two halves of the parameter list, with a flag that stops the mirrored change from
 * bouncing back.
 */
#include "dsp/effects/reverb/SpringDispersionReverbs.h"

#include "dsp/effects/reverb/ReverbUtil.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace {
void setAll(springrevb& e, const float (&values)[springrevb::kNumParams]) {
    for (int i = 0; i < springrevb::kNumParams; ++i)
        if (values[i] >= 0.f) e.setParameter(i, values[i]);
}
// A negative entry is left as it is.
constexpr float k63Voice[springrevb::kNumParams] = {0.288f, 0.5f,   0.436f, 0.534f, 0.f,    -1.f,   0.f,
                                                    0.5f,   0.397f, 0.5f,   0.644f, 0.479f, 0.397f, 0.6f,
                                                    0.712f, 0.6f,   0.795f, 0.151f, 0.808f, 0.5f,   0.329f};
constexpr float kDualVoice[springrevb::kNumParams] = {0.329f, 0.5f,  0.151f, 0.562f, 0.f,    0.411f, 0.397f,
                                                      0.5f,   0.712f, 0.5f,  0.5f,   0.438f, 0.5f,   0.603f,
                                                      0.329f, 0.603f, 0.767f, 0.247f, 0.808f, 0.5f,  0.5f};

const DSPLib::ParamSpec k63Params[] = {DSPLib::knob(L"0", 0.288f), DSPLib::knob(L"1", 0.712f), DSPLib::knob(L"2", 0.602f)};

constexpr float kCountValues[] = {0.f, 0.5f, 1.f};
const wchar_t* const kCountLabels[] = {L"2", L"3", L"4"};
const wchar_t* const kLinkLabels[] = {L"OFF", L"ON"};
// Gives the item's index, not the count: 0.5 means 3 springs, hence item 1, whose label is "3".
int decodeCount(float v) { return fxRCM2RDualSpring::springCount(v) - 2; }
int decodeLink(float v) { return v > 0.5f ? 1 : 0; }

// The largest of pk and the magnitudes of o[0 .. n), NaNs passed over as std::max(pk, x) does
// (pk is never NaN and the magnitudes have no negative zero, so the order cannot matter).
float peakOf(const float* o, int n, float pk) {
    const __m128 mag = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 m = _mm_set1_ps(pk);
    int k = 0;
    // _mm_max_ps returns its second operand when either one is NaN, so m has to stand second;
    // swapped, a NaN sample would enter the running peak.
    for (; k + 4 <= n; k += 4) m = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(o + k), mag), m);
    // Folds the four lanes into one: the upper pair onto the lower, then lane 1 onto lane 0. The
    // up to three samples left over take the scalar loop.
    m = _mm_max_ps(m, _mm_movehl_ps(m, m));
    m = _mm_max_ss(m, _mm_shuffle_ps(m, m, 1));
    pk = _mm_cvtss_f32(m);
    for (; k < n; ++k) pk = std::max(pk, std::fabs(o[k]));
    return pk;
}

constexpr float kLinkValues[] = {0.f, 1.f};
// The spring counts switch at 0.3 and 0.7; the link acts above 0.5, and so does its text.
const DSPLib::ParamSpec kDualParams[] = {
    DSPLib::knob(L"0", 0.5f), DSPLib::knob(L"1", 0.6f), DSPLib::knob(L"2", 0.f),
    DSPLib::choice(L"3", 0.5f, kCountValues, kCountLabels, 0, nullptr, decodeCount),
    DSPLib::knob(L"4", 0.534f), DSPLib::knob(L"5", 0.8f),
    DSPLib::choice(L"6", 0.f, kLinkValues, kLinkLabels, 0, nullptr, decodeLink),
    DSPLib::knob(L"7", 0.5f), DSPLib::knob(L"8", 0.6f), DSPLib::knob(L"9", 0.f),
    DSPLib::choice(L"10", 0.5f, kCountValues, kCountLabels, 0, nullptr, decodeCount),
    DSPLib::knob(L"11", 0.534f), DSPLib::knob(L"12", 0.8f),
};

// Loop gain and tail damping (engine parameters 2 and 17) of each spring for 2, 3 and 4 springs.
constexpr float kCountTable[2][3][2] = {
    {{0.151f, 0.247f}, {0.3f, 0.2f}, {0.5f, 0.16f}},
    {{0.436f, 0.151f}, {0.6f, 0.13f}, {0.8f, 0.1f}},
};
} // namespace

// ---- three-knob spring ----
Fx63Spring::Fx63Spring() : ParamFx(k63Params) {
    m_engine.clear();
    voice();
    applyDefaults();
}

// Entry 5 of this voice is negative, so the engine parameter that knob 1 drives survives the call.
// Parameters 0, 1, 15 and 16 do not, and need knobs 0 and 2 applied afterwards.
void Fx63Spring::voice() { setAll(m_engine, k63Voice); }

void Fx63Spring::onParameter(int index, float value) {
    const double x = value;
    switch (index) {
    case 0:
        // One knob moves three engine parameters over narrow ranges: 0.2 to 0.4, 0.5 to 0.75 and
        // 0.6 to 0.8. The default 0.288 gives 0.2576, 0.572 and 0.6576.
        m_engine.setParameter(0, float(0.2 * x + 0.2));
        m_engine.setParameter(1, float(0.25 * x + 0.5));
        m_engine.setParameter(16, float(0.2 * x + 0.6));
        break;
    case 1: {
        const float v = value;
        // A curve through zero that rises slowly at first and then steepens: 0.5 gives about 0.296
        // and 1 about 0.999, so a knob in 0 to 1 stays in that range.
        m_engine.setParameter(5, 0.37623838f * v + 0.31467932f * v * v + 0.16335705f * v * v * v +
                                     0.1445363f * v * v * v * v);
        break;
    }
    case 2: m_engine.setParameter(15, value); break;
    default: break;
    }
}

void Fx63Spring::onSampleRateChanged() {
    m_engine.clear();
    m_engine.setSampleRate(dspRate());
    m_engine.fxOnSampleRateChanged();
    voice();
}

void Fx63Spring::process(const ProcessParam& p) {
    processWithFade(p, [&] { m_engine.process(p); });
}

// ---- dual spring ----
fxRCM2RDualSpring::fxRCM2RDualSpring() : ParamFx(kDualParams) {
    m_b.setRevmodelCoefExchange(true);
    voice(m_a);
    voice(m_b);
    m_a.clear();
    m_b.clear();
    applyDefaults();
}

// The float is widened before it meets the double bounds. A knob of 0.3f is slightly above 0.3 and
// gives 3; 0.7f is slightly below 0.7 and still gives 3.
int fxRCM2RDualSpring::springCount(float v) {
    const double x = v;
    return x < 0.3 ? 2 : (x < 0.7 ? 3 : 4);
}

void fxRCM2RDualSpring::voice(springrevb& e) { setAll(e, kDualVoice); }

void fxRCM2RDualSpring::onParameter(int index, float v) {
    const double x = v;
    if (index == 6) {
        // Switching the link on copies knobs 0 to 5 onto 7 to 12, so the first spring's settings
        // win. The return keeps index 6, which has no twin, away from the mirroring below.
        if (v > 0.5f)
            for (int k = 0; k < 6; ++k) setParameter(k + 7, param(k));
        return;
    }
    // Knobs 7 to 12 repeat 0 to 5 for the second spring: knob 9 becomes case 2 on side 1.
    const int side = index > 6 ? 1 : 0;
    springrevb& e = side ? m_b : m_a;
    switch (index - 7 * side) {
    case 0:
        e.setParameter(0, float(0.2 * x + 0.2));
        e.setParameter(1, float(0.25 * x + 0.5));
        break;
    case 1: e.setParameter(15, v); break;
    case 2: m_lowCut[side].setHP(0.f, float(130.0 * x + 22.0), 0.7f); break;
    case 3: {
        // The table row starts at 2 springs. The default 0.5 means 3, so row 1: loop gain 0.3 and
        // damping 0.2 for the first spring, 0.6 and 0.13 for the second.
        const float* row = kCountTable[side][springCount(v) - 2];
        e.setParameter(2, row[0]);
        e.setParameter(17, row[1]);
        break;
    }
    case 4: e.setParameter(3, float(0.59 * x + 0.01)); break;
    case 5: e.setParameter(16, float(0.4 * x + 0.6)); break;
    default: break;
    }
    // While linked, a change goes to the twin knob, 2 to 9 or 9 to 2. The nested call finds
    // m_guard false and stops there; without the flag the two knobs would keep calling each other.
    if (param(6) > 0.5f && m_guard) {
        m_guard = false;
        setParameter(index < 6 ? index + 7 : index - 7, v);
        m_guard = true;
    }
}


void fxRCM2RDualSpring::reset() {
    m_a.clear();
    m_b.clear();
    for (auto& f : m_lowCut) f.clearState();
}

void fxRCM2RDualSpring::onSampleRateChanged() {
    // Everything is set up afresh for the new rate, as the three-knob spring does.
    for (springrevb* e : {&m_a, &m_b}) {
        e->clear();
        e->setSampleRate(dspRate());
        e->fxOnSampleRateChanged();
        // This voice has no negative entry, so it rewrites all engine parameters, the knob-driven
        // ones included. The knob values must follow it.
        voice(*e);
    }
    for (auto& f : m_lowCut) f.clearState();
}

bool fxRCM2RDualSpring::getRealtimeData(int id, void* data, int size) {
    if (!data || (id != 0 && id != 1) || size < int(sizeof(float))) return false;
    // The clamp acts on the copy handed out, not on the stored level, which can smooth on down
    // towards -100 dB in silence while the reader sees -20.
    const float v = std::clamp(m_level[id], kMeterFloorDb, kMeterCeilDb);
    std::memcpy(data, &v, sizeof v);
    return true;
}

void fxRCM2RDualSpring::kernel(const ProcessParam& p) {
    const int n = p.iSamples, c = p.iChannels;
    if (n <= 0 || c <= 0) return;
    const int used = std::min(c, 2);
    if (used == 2) {
        // The two springs run in lockstep, each on its own channel.
        springrevb::processPair(m_a, m_b, p.ppIn[0], p.ppIn[1], p.ppOut[0], p.ppOut[1], n);
        // Both low cuts in one loop, so that their recursions overlap.
        FiltBiquad::Run r0 = m_lowCut[0].run(), r1 = m_lowCut[1].run();
        float* o0 = p.ppOut[0];
        float* o1 = p.ppOut[1];
        for (int j = 0; j < n; ++j) {
            o0[j] = r0(o0[j]);
            o1[j] = r1(o1[j]);
        }
        m_lowCut[0].keep(r0);
        m_lowCut[1].keep(r1);
    } else {
        // With one channel the second spring and its low cut do not run, and meter 1 keeps its
        // last level.
        float* in[1] = {p.ppIn[0]};
        float* out[1] = {p.ppOut[0]};
        ProcessParam one{1, n, in, out, nullptr};
        m_a.process(one);
        m_lowCut[0].process(out[0], out[0], n);
    }
    // A meter window lasts 50 ms, 2400 samples at 48 kHz. Its count and peaks are members, so a
    // window can span several blocks.
    const int w = int(dspRate() * 0.05f);
    // Windows of w samples into the peaks; the sample after each window only publishes them.
    for (int j = 0; j < n;) {
        if (m_meterCount < w) {
            const int take = std::min(n - j, w - m_meterCount);
            for (int ch = 0; ch < used; ++ch) {
                m_peak[ch] = peakOf(p.ppOut[ch] + j, take, m_peak[ch]);
            }
            m_meterCount += take;
            j += take;
            continue;
        }
        for (int ch = 0; ch < used; ++ch) {
            // Each window moves the level 40 percent of the way to the new peak in dB: from 0, a
            // peak of 0.1 (-20 dB) gives -8. The 1e-5 floor keeps the logarithm finite.
            m_level[ch] += 0.4f * (20.f * std::log10(std::max(m_peak[ch], 1e-5f)) - m_level[ch]);
            m_peak[ch] = 1e-5f;
        }
        m_meterCount = 0;
        ++j;
    }
}

void fxRCM2RDualSpring::process(const ProcessParam& p) {
    processWithFade(p, [&] { kernel(p); });
}

OV_REGISTER_FX(Fx63Spring);
OV_REGISTER_FX(fxRCM2RDualSpring);
