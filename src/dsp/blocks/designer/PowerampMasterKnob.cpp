/*
 * Turns an amplifier type and a knob position into one level and a set of enabled filters, then
 * runs audio through them. The setters do all the design work: updatePreFilter sets up what
 * depends on the type alone, updateDiffFilter what also depends on the knob, and the latter
 * finishes by having listFilters gather the enabled biquads. Processing reads only those lists,
 * the on flags and m_preGain, so a flag changed without a new listing would not take effect for a
 * biquad. Audio passes the input filters, the type's voicing, the knob filters and finally the
 * level.
 */
#include "dsp/blocks/designer/PowerampMasterKnob.h"
#include "dsp/blocks/gain/ScaleInto.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <xmmintrin.h>

#include "dsp/blocks/ampstage/AmpMasterMaps.h"
#include "dsp/blocks/gain/KnobLaws.h"
#include "dsp/blocks/ampstage/KnobMap.h"
#include "dsp/framework/LibCommon.h"

namespace {
namespace M = AmpMasterMaps;
// A map at a knob position; a knob on a breakpoint takes the breakpoint's value exactly.
template <std::size_t N>
double at(double k, const double (&pts)[N], const double (&v)[N]) {
    // The knob is a float widened to double: 0.5 can equal a breakpoint, while 0.1f differs from
    // the double 0.1 and would go on to KnobMap::at.
    for (std::size_t i = 0; i < N; ++i)
        if (k == pts[i]) return v[i];
    return KnobMap::at(k, pts, v);
}
template <std::size_t N>
float f(double k, const double (&pts)[N], const double (&v)[N]) { return float(at(k, pts, v)); }

using gainblock::scaleInto;
} // namespace

PowerampMasterKnob::PowerampMasterKnob() {
    m_work.resizeTo(DSPLib::kMaxBlockSize); // sized once; longer blocks are split
    design();
}

// A zero, negative, NaN or infinite rate is ignored and the former design stays.
void PowerampMasterKnob::setSampleRate(float hz) {
    if (!(hz > 0.f) || !std::isfinite(hz)) return;
    m_rate = hz;
    design();
}

void PowerampMasterKnob::design() {
    // Every filter is designed at the block's own rate; the calling thread's rate is restored.
    DSPLib::RateScope scope(m_rate);
    for (FiltOnePole* p : {&m_inHp, &m_inLp, &m_knobHp, &m_knobLp}) p->setSampleRate(m_rate);
    m_type = std::min(m_type, kNumTypes - 1);
    // This order matters: updateDiffFilter ends in listFilters, which has to see the voicing flags
    // set here.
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
    // NaN fails both comparisons below and would be stored as it is; infinities clamp to 0 or 1.
    if (std::isnan(knob)) return;
    m_knob = knob < 0.f ? 0.f : (knob > 1.f ? 1.f : knob);
    DSPLib::RateScope scope(m_rate);
    updateDiffFilter();
}

std::wstring PowerampMasterKnob::getTypeName() const {
    static const wchar_t* kNames[kNumTypes] = {L"Master JC120", L"Master DC30", L"Master BB1962", L"Master JCM800",
                                               L"Master VH4"};
    return m_type >= 0 && m_type < kNumTypes ? kNames[m_type] : L"??";
}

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
        // Slots 0 to 4 run in index order; slot 5 stays off for every type.
        for (int i = 0; i < 5; ++i) m_voiceOn[i] = true;
    } else {
        for (int i = 0; i < 5; ++i) {
            m_voice[i].setPK(0.f, 100.f, 0.7f);
            m_voiceOn[i] = false;
        }
    }
}

void PowerampMasterKnob::updateDiffFilter() {
    // With a negative type a knob move is only stored in m_knob; the next valid setType designs
    // from it.
    if (m_type < 0) return;
    // Flags are cleared first, since going from type 1 to type 0 would otherwise leave three knob
    // filters running.
    m_knobHpOn = m_knobLpOn = false;
    const double k = m_knob;
    double levelDb = 0.0;
    for (bool& on : m_knobOn) on = false;
    switch (m_type) {
    case 0: levelDb = at(k, M::JC120::pts, M::JC120::levelDb); break;
    case 2: levelDb = at(k, M::BB1962::pts, M::BB1962::levelDb); break;
    case 4: levelDb = at(k, M::VH4::pts, M::VH4::levelDb); break;
    case 1: {
        namespace D = M::DC30;
        m_knobFilt[0].setHS(f(k, D::pts, D::hs0Gain), float(D::hs0Hz), f(k, D::pts, D::hs0Slope));
        m_knobFilt[1].setHS(f(k, D::pts, D::hs1Gain), f(k, D::pts, D::hs1Hz), f(k, D::pts, D::hs1Slope));
        m_knobFilt[2].setHS(f(k, D::pts, D::hs2Gain), f(k, D::pts, D::hs2Hz), f(k, D::pts, D::hs2Slope));
        m_knobOn[0] = m_knobOn[1] = m_knobOn[2] = true;
        levelDb = at(k, D::pts, D::levelDb);
        break;
    }
    // Negative types have returned and setType caps the rest at 4, so only 3 gets here.
    default: { // 3
        namespace J = M::JCM800;
        m_knobFilt[0].setLS(f(k, J::pts, J::ls0Gain), f(k, J::pts, J::ls0Hz), f(k, J::pts, J::ls0Slope));
        m_knobFilt[1].setLS(f(k, J::pts, J::ls1Gain), f(k, J::pts, J::ls1Hz), f(k, J::pts, J::ls1Slope));
        m_knobFilt[2].setPK(f(k, J::pts, J::pkGain), f(k, J::pts, J::pkHz), f(k, J::pts, J::pkQ));
        m_knobOn[0] = m_knobOn[1] = m_knobOn[2] = true;
        levelDb = at(k, J::pts, J::levelDb);
        break;
    }
    }
    m_preGain = KnobLaw::dbToGainPrecise(levelDb);
    m_postGain = 1.f;
    listFilters();
}

// Packs the enabled slots to the front of each list, keeping their order. Type 4 gives five
// voicing entries and no knob entries, type 1 none and three, and type 0 leaves both empty with
// m_anyOn false.
void PowerampMasterKnob::listFilters() {
    m_voiceCount = m_knobCount = 0;
    for (int i = 0; i < 6; ++i) {
        if (m_voiceOn[i]) m_voiceList[m_voiceCount++] = &m_voice[i];
        if (m_knobOn[i]) m_knobList[m_knobCount++] = &m_knobFilt[i];
    }
    m_anyOn = m_inHpOn || m_inLpOn || m_voiceCount > 0 || m_knobHpOn || m_knobLpOn || m_knobCount > 0;
}

// Chunks never exceed the size of m_work; a block 10 samples over the maximum runs as one full
// chunk and one of 10. A count of zero or less does nothing.
void PowerampMasterKnob::process(const float* in, float* out, int n) {
    for (int pos = 0; pos < n; pos += DSPLib::kMaxBlockSize)
        processChunk(in + pos, out + pos, std::min(n - pos, DSPLib::kMaxBlockSize));
}

void PowerampMasterKnob::processChunk(const float* in, float* out, int n) {
    // With no filter on (most types) the level is all there is.
    if (!m_anyOn) {
        scaleInto(in, m_preGain, out, n);
        return;
    }
    float* w = m_work.data;
    // Filtering happens in the work buffer, so in stays unmodified unless out is the same buffer.
    std::memmove(w, in, sizeof(float) * size_t(n));
    if (m_inHpOn) m_inHp.HPF_Process(w, w, n);
    if (m_inLpOn) m_inLp.process(w, w, n);
    // The filters that are on, listed when set: one cascade pass, each filter's own arithmetic.
    if (m_voiceCount > 0) FiltBiquad::vDSP_processCascade(m_voiceList, m_voiceCount, w, w, n);
    if (m_knobHpOn) m_knobHp.HPF_Process(w, w, n);
    if (m_knobLpOn) m_knobLp.process(w, w, n);
    if (m_knobCount > 0) FiltBiquad::vDSP_processCascade(m_knobList, m_knobCount, w, w, n);
    scaleInto(w, m_preGain, out, n);
}
