/*
 * Sends audio through fixed voicing filters, knob-driven filters and a gain, all chosen by a type
 * from 0 to 4. The setters store a value and redesign only what depends on it: a new type or rate
 * rebuilds both filter sets, a knob move just the knob set and the gain. Knob-dependent values
 * come from breakpoint tables. Processing skips each filter whose flag is off, so the flags and
 * designs must change together.
 */
#include "dsp/blocks/PowerampMasterKnob.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/blocks/KnobLaws.h"
#include "dsp/framework/LibCommon.h"

namespace {
// One knob curve: n ascending positions in k and the values there in v. Shorter maps leave zeros
// in the tail, so n must match the listed count or those zeros would count as breakpoints.
struct Map {
    int n;
    double k[8];
    double v[8];
    double at(double x) const { return KnobLaw::piecewiseLinear(x, k, v, n); }
};

// Level-only types (dB).
const Map kLevel0{6, {0, 0.1, 0.25, 0.5, 0.75, 1}, {-50, -12, -3, 0, 3, 6}};
const Map kLevel2{8, {0, 0.05, 0.1, 0.25, 0.38, 0.5, 0.75, 1}, {-50, -30, -15, -10, -4, 0, 3, 6}};
const Map kLevel4{7, {0, 0.25, 0.38, 0.5, 0.63, 0.75, 1}, {-30, -15.45, -6.37, 0, 6.93, 11.33, 16.44}};

// Type 1: three high shelves.
#define K1 {0, 0.05, 0.1, 0.38, 0.5, 0.63, 0.75, 1}
const Map kT1g0{8, K1, {0, 0, 0, 0, 0, 1.8, 5.65, 4.3}};
const Map kT1q0{8, K1, {2.2, 2.2, 2.2, 2.2, 2.2, 2.2, 2.5, 2.5}};
const Map kT1g1{8, K1, {1.21, 1.21, 1.21, 0.58, 0, -0.8, -2.65, -2.48}};
const Map kT1f1{8, K1, {280, 280, 250, 215, 125, 125, 110, 130}};
const Map kT1q1{8, K1, {3.5, 3.5, 3.5, 2.9, 2, 2, 1.8, 2.1}};
const Map kT1g2{8, K1, {0.85, 0.85, 0.7, 0.4, 0, -0.25, -1.05, -1}};
const Map kT1f2{8, K1, {7000, 7000, 7000, 10000, 10000, 10000, 10000, 8200}};
const Map kT1q2{8, K1, {2.8, 2.8, 3, 1.8, 1.6, 1.6, 1.6, 2}};
// Knob 0.5 is the neutral point of type 1: all three shelf gains and this level are 0 dB there.
const Map kT1lv{8, K1, {-120.7, -22.7, -13.5, -3.7, 0, 0.5, 1.75, 3.65}};
#undef K1

// Type 3: two low shelves and a peak.
#define K3 {0, 0.1, 0.25, 0.38, 0.5, 0.75, 1}
// This gain is not monotonic: 8.7 dB at knob 0, 3.2 dB from 0.25 to 0.5, then up to 15 dB at 1.
const Map kT3g0{7, K3, {8.7, 5.6, 3.2, 3.2, 3.2, 12, 15}};
const Map kT3f0{7, K3, {30, 30, 30, 30, 30, 30, 47}};
const Map kT3q0{7, K3, {4.3, 4.3, 4.3, 4.3, 4.3, 3, 3.5}};
const Map kT3g1{7, K3, {0, 0, 0, 0, 0, 0, 4.6}};
const Map kT3f1{7, K3, {280, 280, 280, 280, 280, 280, 500}};
const Map kT3q1{7, K3, {3.5, 3.5, 3.5, 3.5, 3.5, 3.5, 3}};
const Map kT3g2{7, K3, {0, 0, 0, 0, 0, -0.5, -2.3}};
const Map kT3f2{7, K3, {125, 125, 125, 125, 125, 115, 115}};
const Map kT3q2{7, K3, {1.3, 1.3, 1.3, 1.3, 1.3, 1.2, 1.2}};
const Map kT3lv{7, K3, {-30, -12, -6, -3, 0, 6, 10}};
#undef K3

float f(const Map& m, double k) { return float(m.at(k)); }
} // namespace

PowerampMasterKnob::PowerampMasterKnob() {
    m_work.resizeTo(DSPLib::kMaxBlockSize); // sized once; longer blocks are split
    design();
}

void PowerampMasterKnob::setSampleRate(float hz) {
    if (!(hz > 0.f) || !std::isfinite(hz)) return;
    m_rate = hz;
    design();
}

void PowerampMasterKnob::design() {
    // Every filter is designed at the block's own rate; the calling thread's rate is restored.
    DSPLib::RateScope scope(m_rate);
    for (FiltOnePole* p : {&m_inHp, &m_inLp, &m_knobHp, &m_knobLp}) p->setSampleRate(m_rate);
    // Only the top is clamped: a negative type survives a rate change, and both updates below then
    // return without touching anything.
    m_type = std::min(m_type, kNumTypes - 1);
    updatePreFilter();
    updateDiffFilter();
}

void PowerampMasterKnob::setType(int type) {
    if (type < 0) {
        m_type = type; // shows "??"; filters and gains stay
        return;
    }
    m_type = std::min(type, kNumTypes - 1);
    DSPLib::RateScope scope(m_rate);
    updatePreFilter();
    updateDiffFilter();
}

void PowerampMasterKnob::setMasterKnob(float knob) {
    // NaN would pass both comparisons of the clamp below and reach the map lookups, so the old
    // position stays.
    if (std::isnan(knob)) return;
    m_knob = knob < 0.f ? 0.f : (knob > 1.f ? 1.f : knob);
    DSPLib::RateScope scope(m_rate);
    // With a negative type this changes no sound, but the stored position takes effect at the next
    // valid setType.
    updateDiffFilter();
}

std::wstring PowerampMasterKnob::getTypeName() const {
    static const wchar_t* kNames[kNumTypes] = {L"Master JC120", L"Master DC30", L"Master BB1962", L"Master JCM800",
                                               L"Master VH4"};
    return m_type >= 0 && m_type < kNumTypes ? kNames[m_type] : L"??";
}

// Callers hold a RateScope, since the shelf and peak designs take the thread's rate. The result
// depends on the type alone, so knob moves skip this step.
void PowerampMasterKnob::updatePreFilter() {
    if (m_type < 0) return;
    m_inHp.setHPF(10.f);
    m_inHpOn = false;
    m_inLp.setLPF(8000.f);
    m_inLpOn = false;
    m_voice[5].setPK(0.f, 100.f, 0.7f);
    m_voiceOn[5] = false;
    if (m_type == 4) {
        m_voice[0].setLS(-4.2f, 60.f, 3.3f);
        m_voice[1].setLS(7.7f, 155.f, 4.7f);
        m_voice[2].setHS(-2.5f, 200.f, 4.f);
        m_voice[3].setHS(7.2f, 2700.f, 1.5f);
        m_voice[4].setHS(-5.8f, 14500.f, 2.5f);
        for (int i = 0; i < 5; ++i) m_voiceOn[i] = true;
    } else {
        for (int i = 0; i < 5; ++i) {
            m_voice[i].setPK(0.f, 100.f, 0.7f);
            m_voiceOn[i] = false;
        }
    }
}

void PowerampMasterKnob::updateDiffFilter() {
    if (m_type < 0) return;
    m_knobHpOn = m_knobLpOn = false;
    const double k = m_knob;
    double levelDb = 0.0;
    // Types 0, 2 and 4 set only a level, so without this reset they would keep running the three
    // filters of a preceding type 1 or 3.
    for (bool& on : m_knobOn) on = false;
    switch (m_type) {
    case 0: levelDb = kLevel0.at(k); break;
    case 2: levelDb = kLevel2.at(k); break;
    case 4: levelDb = kLevel4.at(k); break;
    case 1:
        m_knobFilt[0].setHS(f(kT1g0, k), 24.f, f(kT1q0, k));
        m_knobFilt[1].setHS(f(kT1g1, k), f(kT1f1, k), f(kT1q1, k));
        m_knobFilt[2].setHS(f(kT1g2, k), f(kT1f2, k), f(kT1q2, k));
        m_knobOn[0] = m_knobOn[1] = m_knobOn[2] = true;
        levelDb = kT1lv.at(k);
        break;
    default: // 3
        m_knobFilt[0].setLS(f(kT3g0, k), f(kT3f0, k), f(kT3q0, k));
        m_knobFilt[1].setLS(f(kT3g1, k), f(kT3f1, k), f(kT3q1, k));
        m_knobFilt[2].setPK(f(kT3g2, k), f(kT3f2, k), f(kT3q2, k));
        m_knobOn[0] = m_knobOn[1] = m_knobOn[2] = true;
        levelDb = kT3lv.at(k);
        break;
    }
    // Type 2 at knob 0.75, for example, reads 3 dB, a gain of about 1.41.
    m_preGain = KnobLaw::dbToGainPrecise(levelDb);
    m_postGain = 1.f;
}

void PowerampMasterKnob::process(const float* in, float* out, int n) {
    for (int pos = 0; pos < n; pos += DSPLib::kMaxBlockSize)
        processChunk(in + pos, out + pos, std::min(n - pos, DSPLib::kMaxBlockSize));
}

void PowerampMasterKnob::processChunk(const float* in, float* out, int n) {
    float* w = m_work.data;
    // Filtering a copy lets out be the same buffer as in; out is written only by the final loop.
    std::memmove(w, in, sizeof(float) * size_t(n));
    if (m_inHpOn) m_inHp.HPF_Process(w, w, n);
    if (m_inLpOn) m_inLp.process(w, w, n);
    for (int i = 0; i < 6; ++i)
        if (m_voiceOn[i]) m_voice[i].vDSP_process(w, w, n);
    if (m_knobHpOn) m_knobHp.HPF_Process(w, w, n);
    if (m_knobLpOn) m_knobLp.process(w, w, n);
    for (int i = 0; i < 6; ++i)
        if (m_knobOn[i]) m_knobFilt[i].vDSP_process(w, w, n);
    const float g = m_preGain;
    for (int i = 0; i < n; ++i) out[i] = w[i] * g;
}
