/*
 * Carries the plumbing shared by the amps: knob table, curve setup, oversampled push-pull stage,
 * state reset and the block loop. process() cuts the host's block into pieces and hands each to
 * the derived class's kernel(), which may call pushPull() for the tube stage. setOversampling()
 * fixes the factor from which that stage takes its sample counts, and allocatePushPull() must have
 * sized its scratch beforehand.
 */
#include "dsp/effects/amps_classic/ClassicAmpBase.h"

#include "dsp/blocks/resample/OversampleFrame.h"
#include "dsp/effects/amps_classic/BassAmps.h" // the push-pull pass

#include <cmath>

#include "dsp/framework/TextFormat.h"
#include "platform/vdsp/Lanes.h"

bool ClassicLanes::vexLanes = lanes::hasAvx();

ClassicAmpRateTables::Table ClassicAmpRateTables::pick(Form form, float rate) const {
    // Which rates count depends on the form, and a table set for a rate outside the form is
    // ignored. Rates are matched exactly, with no nearest-rate search.
    const bool has22 = form == Form::ThreeRate || form == Form::SixRate;
    const bool hasHigh = form == Form::FiveRate || form == Form::SixRate;
    Table t = nullptr;
    if (rate == 44100.f) t = t44;
    else if (rate == 32000.f) t = t32;
    else if (rate == 22050.f && has22) t = t22;
    else if (hasHigh && rate == 48000.f) t = t48;
    else if (hasHigh && rate == 88200.f) t = t88;
    else if (hasHigh && rate == 96000.f) t = t96;
    // Both an unlisted rate and a null entry end here: 48000 Hz with ThreeRate leaves t null and
    // so gets t44.
    return t ? t : t44;
}

ClassicAmpBase::ClassicAmpBase(int numKnobs, const wchar_t* const* names, int namedCount)
    : m_numKnobs(numKnobs < kMaxKnobs ? numKnobs : kMaxKnobs), m_names(names), m_namedCount(namedCount) {
    // Sized for the longest piece at the highest factor, so a later change of factor needs no new
    // allocation.
    m_scratch.resizeTo(DSPLib::kMaxBlockSize * kMaxFactor);
    for (int i = 0; i < m_numKnobs; ++i) {
        m_specs[i].name = i < m_namedCount ? m_names[i] : L"Knob";
        m_specs[i].order = kMaxKnobs;
    }
    setTable({m_specs, size_t(m_numKnobs)});
}

void ClassicAmpBase::setTubeCurve(AudioNonLinearCurve& c, float preGain, float bias) {
    c.setPoly4Bias(preGain, 1.f, bias, -0.61768f, 0.83328f, 0.47988397f, -1.7458496f, -1.4632617f, 0.82414556f,
                   1.0662631f);
}

void ClassicAmpBase::setPushPullCurve(AudioNonLinearCurve& c, float preGain, float bias) {
    const RationalTail& t = kPushPullTail;
    c.setRationalBias(preGain, 1.f, bias, t.clipLo, t.clipHi, t.a0, t.a1, t.b0, t.b1, t.b2);
}

// Two halves: the push-pull pass's scratch for each curve.
void ClassicAmpBase::allocatePushPull() { m_negated.resizeTo(2 * DSPLib::kMaxBlockSize * kMaxFactor); }

void ClassicAmpBase::pushPull(float* out, int n) {
    // The curves must work in place on the buffer returned here, because downSample() is given
    // only the output and the count.
    float* a = upSample(out, n);
    // Both curves on one pass over the whole groups: two independent chains a group, where a
    // short block's two curve calls each waited on one.
    pushPullRational(m_tube1, m_tube2, a, m_negated.data, m_negated.data + DSPLib::kMaxBlockSize * kMaxFactor,
                     n * m_factor);
    downSample(out, n);
}

void ClassicAmpBase::pushPullPair(ClassicAmpBase& a, ClassicAmpBase& b, float* outA, float* outB, int n) {
    float* osB;
    float* osA = upSamplePair(a, b, outA, outB, n, osB);
    // Each channel's own curves on its own samples; the scratch is neither oversampled buffer.
    pushPullRationalPair(a.m_tube1, a.m_tube2, osA, b.m_tube1, b.m_tube2, osB, b.m_negated.data, a.m_negated.data,
                         n * a.m_factor);
    downSamplePair(a, b, outA, outB, n);
}

void ClassicAmpBase::reset() {
    m_interStage.clearState();
    m_gainKnob.clearState();
    // Gains jump to their targets, so the first block after a reset does not glide from old
    // settings.
    m_gainKnob.snapToTargets();
    m_presence.clearState();
    m_presence.snapToTargets();
    m_antiAlias1.clearHistory();
    m_antiAlias2.clearHistory();
    m_supply.clearEnvelope();
    m_tonestack.clearState();
    m_cab.clearHistory();
    m_dcOver.clearState();
    m_dcBase.clearState();
    m_inputHP.clearState();
    for (auto& f : m_voicing) f.clearState();
    m_midPeak.clearState();
}

void ClassicAmpBase::applyDefaults(std::initializer_list<std::pair<int, float>> defaults) {
    ParamFx::applyDefaults({m_specs, size_t(m_numKnobs)}, defaults);
}

void ClassicAmpBase::applyAgain(std::initializer_list<int> order) {
    // Sends stored values through setParameter() again, in the caller's order; ampBassman does
    // this last, once the new rate's tables are in place.
    for (int i : order) setParameter(i, getParameter(i));
}

void ClassicAmpBase::setOversampling(int factor) {
    // Clamped to 1..kMaxFactor because the buffers are sized for that maximum; 0 becomes 1.
    m_factor = factor < 1 ? 1 : (factor > kMaxFactor ? kMaxFactor : factor);
    OversampleFrame::setFactor(m_antiAlias1, m_antiAlias2, m_factor);
}

void ClassicAmpBase::process(float** in, float** out, int n) {
    processWithFade(in, out, n, 1, [&] {
        // Blocks longer than the prepared size run in pieces.
        for (int pos = 0; pos < n; pos += DSPLib::kMaxBlockSize) {
            // A block of two and a half times the prepared size runs as two full pieces and one
            // half piece.
            const int m = n - pos < DSPLib::kMaxBlockSize ? n - pos : DSPLib::kMaxBlockSize;
            kernel(in[0] + pos, out[0] + pos, m);
        }
    });
}
