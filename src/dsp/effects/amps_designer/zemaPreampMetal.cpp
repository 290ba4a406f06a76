/*
 * Runs a one-channel high-gain voice: fixed input shaping, the gain knob, boost filters, the
 * oversampled tube core with low-passes between its tubes, and a tone section at the end. Knob
 * changes go through apply, which redesigns a filter or updates the gain knob or the core, and
 * kernel then uses the results with no switches to test. process cuts the block into pieces
 * through m_clock and steps the core's gain glides with them.
 */
#include "dsp/effects/amps_designer/zemaPreampMetal.h"

#include <cstring>

#include "dsp/effects/amps_designer/DesignerStage.h"
#include "dsp/effects/amps_designer/DesignerStageGainTables.h"
#include "dsp/framework/FxRegistry.h"

namespace {
namespace T = DesignerTables::Metal;
// Listed by rate from 32 to 96, the same positional layout that forRate searches.
const Designer::RateTables kTables{T::gainNormal_32, T::gainNormal_44, T::gainNormal_48, T::gainNormal_88,
                                   T::gainNormal_96};
// The thresholds are the knob's own values: 0.4 gives row 5 and 0.6 row 6.
int rowFor(float v) { return v < 0.4f ? 4 : (v < 0.6f ? 5 : 6); }
// Shared by the boost and tone knobs: 0.5 is flat, and the ends are 15 dB down and up.
float eq(float v) { return Designer::lin(30.0, v, -15.0); }
// Every knob starts at 0.5, applied in index order.
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"Tube 1", 0.5f),
    DSPLib::knob(L"Tube 2", 0.5f),
    DSPLib::knob(L"Gain", 0.5f),
    DSPLib::knob(L"Mid Boost", 0.5f),
    DSPLib::knob(L"Treble Boost", 0.5f),
    DSPLib::knob(L"Stages", 0.5f),
    DSPLib::knob(L"Level", 0.5f),
    DSPLib::knob(L"Bias", 0.5f),
    DSPLib::knob(L"Bass", 0.5f),
    DSPLib::knob(L"Middle", 0.5f),
    DSPLib::knob(L"Mid Freq", 0.5f),
    DSPLib::knob(L"Treble", 0.5f),
};
} // namespace

zemaPreampMetal::zemaPreampMetal() : ParamFx(kParams) {
    // Every rate the DSP runs at has a table; this one stands until the first set-up.
    m_table = T::gainNormal_44;
    // Must come before applyDefaults, which sends the gain knob its first value.
    m_gain.setKnobData(m_table);
    onSampleRateChanged();
    applyDefaults();
}

// m_sweepGain and m_sweepHz are settings, not signal memory, so they survive along with the knobs.
void zemaPreampMetal::reset() {
    m_core.clearState();
    m_core.snapGains();
    m_gain.clearState();
    m_gain.snapToTargets();
    for (FiltBiquad* f : {&m_inLS, &m_inPK, &m_inHS, &m_tone, &m_lp1, &m_lp2, &m_k3, &m_k4, &m_k8, &m_sweep, &m_k11})
        f->clearState();
    m_clock.reset();
}

// Covers the fixed filters, whose values depend on no knob; the knob-driven ones are set in apply.
void zemaPreampMetal::onSampleRateChanged() {
    m_core.setUpRate(30.f, 30.f);
    m_inLS.setLS(-12.f, 150.f, 4.f);
    m_inPK.setPK(-6.5f, 350.f, 1.f);
    m_inHS.setHS(-8.5f, 3500.f, 2.f);
    m_tone.setHS(-3.5f, 3184.f, 2.f);
    // The divisions give 1154 and 1275 Hz. These two filters run only inside the oversampled
    // callback in kernel, so their corners do not compare directly with those of the filters
    // outside it.
    m_lp1.setLP(0.f, 2308.f / 2, 0.7f);
    m_lp2.setLP(0.f, 2550.f / 2, 0.7f);
    if (const auto* t = kTables.forRate(LibCommon::sampleRate)) {
        m_table = t;
        m_gain.setKnobData(m_table);
    }
}

void zemaPreampMetal::apply(int index, float v) {
    m_knob[index] = v;
    switch (index) {
    case 0:
    case 1:
        // The index serves directly as the tube number, since knobs 0 and 1 are the two tubes.
        m_core.setTube(index, Designer::tubeByThreshold(v));
        m_core.updateGains();
        break;
    case 2: m_gain.setKnob(v); break;
    case 3: m_k3.setPK(eq(v), 450.f, 1.6f); break;
    case 4: m_k4.setHS(eq(v), 2500.f, 1.75f); break;
    case 5:
        m_core.setStageRow(rowFor(v));
        m_core.updateGains();
        break;
    case 6: {
        // The default 0.5 gives 12 * 0.5 - 6 = 0, and the same value goes to the first two levels.
        const float L = Designer::lin(12.0, v, -6.0);
        m_core.setLevels(L, L, 0.f);
        m_core.updateGains();
        break;
    }
    case 7: m_core.setBiasKnob(v); break;
    case 8: m_k8.setLS(eq(v), 150.f, 4.f); break;
    case 9:
        // Gain and frequency come from separate knobs but setPK needs both, so each knob stores
        // its half and reuses the other. With the defaults, knob 9 first sets 0 dB at 500 Hz, then
        // knob 10 moves the peak to 750 Hz.
        m_sweepGain = eq(v);
        m_sweep.setPK(m_sweepGain, m_sweepHz, 1.f);
        break;
    case 10:
        // Spans 500 to 1000 Hz.
        m_sweepHz = Designer::lin(500.0, v, 500.0);
        m_sweep.setPK(m_sweepGain, m_sweepHz, 1.f);
        break;
    case 11: m_k11.setHS(eq(v), 3500.f, 4.f); break;
    default: break;
    }
}

std::wstring zemaPreampMetal::paramText(int index, float k) const {
    const double v = k;
    switch (index) {
    case 0:
    case 1: return DesignerPreampCore::tubeText(m_core.tube(index));
    case 5: return wstringWithFormat(L"Tube Stage: %d", rowFor(k));
    case 7: return wstringWithFormat(L"%1.1f", 10.0 * v);
    case 8:
    case 9:
    case 11: return wstringWithFormat(L"%1.2fdB", 30.0 * v - 15.0);
    // Reads the stored sweep frequency, so the text is the value the peak was designed with.
    case 10: return wstringWithFormat(L"%1.2fHz", double(m_sweepHz));
    // Gain, both boosts and level share this 1 to 11 scale, where 0.5 reads 6.0; the boosts are
    // not shown in dB.
    default: return wstringWithFormat(L"%1.1f", 10.0 * v + 1.0);
    }
}

void zemaPreampMetal::process(float** in, float** out, int frames) {
    processWithFade(in, out, frames, 1, [&] {
        // stepGains touches only the core; the gain knob is handled by its own process call in
        // kernel.
        m_clock.run(frames, [&] { m_core.stepGains(); }, [&](int pos, int n) { kernel(in[0] + pos, out[0] + pos, n); });
    });
}

void zemaPreampMetal::kernel(const float* in, float* out, int n) {
    if (n <= 0) return;
    // The input filters run on the output buffer, so the caller's input stays whole.
    if (out != in) std::memmove(out, in, sizeof(float) * size_t(n));
    // This shaping sits ahead of the gain knob, so it changes what drives the tubes and not just
    // the final tone.
    FiltBiquad::vDSP_processCascade({&m_inLS, &m_inPK, &m_inHS}, out, out, n);
    m_gain.process(out, out, unsigned(n));
    FiltBiquad::vDSP_processCascade({&m_k3, &m_k4, &m_tone}, out, out, n);
    m_core.dcIn(out, n);
    m_core.runOversampled(
        out, n,
        [&](float* w, int n2) {
            // Works in place on the oversampled buffer, after the first tube and before stage2.
            FiltBiquad::vDSP_processCascade({&m_lp1, &m_lp2}, w, w, n2);
        },
        [&](float* w, int n2) { m_core.stage2(w, n2); });
    m_core.dcOut(out, n);
    // The tone knobs act after the tubes, so they shape the distorted signal without changing how
    // hard the tubes are driven.
    m_k8.vDSP_process(out, out, n);
    m_sweep.vDSP_process(out, out, n);
    m_k11.vDSP_process(out, out, n);
}

OV_REGISTER_FX(zemaPreampMetal);
