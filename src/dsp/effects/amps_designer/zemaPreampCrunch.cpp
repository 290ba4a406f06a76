/*
 * Runs a one-channel preamp voice: an optional high-pass and a fixed low shelf feed two gain knobs
 * whose outputs are averaged, then come the oversampled tube core and the switchable output
 * filters. A knob change reaches apply, which stores the raw value and updates the filter, gain or
 * core setting it belongs to; kernel later reads the on/off switches straight from the stored
 * values. process passes the block to kernel in pieces through m_clock, which also advances the
 * core's gain glides.
 */
#include "dsp/effects/amps_designer/zemaPreampCrunch.h"

#include <cstring>

#include "dsp/blocks/gain/Taper.h"
#include "dsp/effects/amps_designer/DesignerStage.h"
#include "dsp/effects/amps_designer/DesignerStageGainTables.h"
#include "dsp/framework/FxRegistry.h"

namespace {
namespace T = DesignerTables::Crunch;
// The entries are positional, from the 32 table up to the 96 table; kTreble keeps the same order
// so that both gain knobs change rate together.
const Designer::RateTables kNormal{T::gainNormal_32, T::gainNormal_44, T::gainNormal_48, T::gainNormal_88,
                                   T::gainNormal_96};
const Designer::RateTables kTreble{T::gainTrebel_32, T::gainTrebel_44, T::gainTrebel_48, T::gainTrebel_88,
                                   T::gainTrebel_96};
// The thresholds are the knob's own values: 0.3 gives row 2 and 0.7 row 5.
int rowFor(float v) { return v < 0.3f ? 1 : (v < 0.4f ? 2 : (v < 0.6f ? 3 : (v < 0.7f ? 4 : 5))); }
// Maps a knob to -15..+15 dB with the middle flat: 30 * 0.5 - 15 = 0.
float eq(float v) { return Designer::lin(30.0, v, -15.0); }
// Every knob starts at 0.5, applied in index order.
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"High Pass", 0.5f),
    DSPLib::knob(L"High Pass Freq", 0.5f),
    DSPLib::knob(L"Switch", 0.5f),
    DSPLib::knob(L"Treble Gain", 0.5f),
    DSPLib::knob(L"Gain", 0.5f),
    DSPLib::knob(L"Tube 1", 0.5f),
    DSPLib::knob(L"Tube 2", 0.5f),
    DSPLib::knob(L"Stages", 0.5f),
    DSPLib::knob(L"Level", 0.5f),
    DSPLib::knob(L"Spare", 0.5f),
    DSPLib::knob(L"Diode", 0.5f),
    DSPLib::knob(L"Diode Drive", 0.5f),
    DSPLib::knob(L"Bias", 0.5f),
    DSPLib::knob(L"Depth Switch", 0.5f),
    DSPLib::knob(L"Depth", 0.5f),
    DSPLib::knob(L"Mid Scoop Switch", 0.5f),
    DSPLib::knob(L"Mid Scoop", 0.5f),
};
} // namespace

// The 44 tables go in first, so both gain knobs have data even if the current rate finds no table,
// and the knob defaults come last, when everything they act on is set up.
zemaPreampCrunch::zemaPreampCrunch() : ParamFx(kParams) {
    // kernel writes a whole piece of the treble path here, so a piece must not be longer than
    // kMaxBlockSize.
    m_trebleBuf.resizeTo(DSPLib::kMaxBlockSize);
    // The curve's shape is fixed here; afterwards knob 11 moves only its pre-gain.
    m_diode.setRational(1.f, 1.f, 0.f, 0.25f, -0.07073855f, 0.001187279f, 0.2602066f, -0.0825595f);
    m_normalTable = T::gainNormal_44;
    m_trebleTable = T::gainTrebel_44;
    m_normal.setKnobData(m_normalTable);
    m_treble.setKnobData(m_trebleTable);
    onSampleRateChanged();
    applyDefaults();
}

// m_trebleBuf is left alone because kernel overwrites it before reading it.
void zemaPreampCrunch::reset() {
    m_core.clearState();
    m_core.snapGains();
    for (GainKnob* g : {&m_normal, &m_treble}) {
        g->clearState();
        g->snapToTargets();
    }
    for (FiltBiquad* f : {&m_hp, &m_inLS, &m_depth, &m_scoop}) f->clearState();
    m_clock.reset();
}

void zemaPreampCrunch::onSampleRateChanged() {
    m_core.setUpRate(30.f, 30.f);
    m_inLS.setLS(-7.5f, 150.f, 4.f);
    // A null result means no table for this rate, and the one already installed stays in use.
    if (const auto* t = kNormal.forRate(LibCommon::sampleRate)) {
        m_normalTable = t;
        m_normal.setKnobData(t);
    }
    if (const auto* t = kTreble.forRate(LibCommon::sampleRate)) {
        m_trebleTable = t;
        m_treble.setKnobData(t);
    }
}

void zemaPreampCrunch::apply(int index, float v) {
    // Stored for every index, because kernel reads knobs 0, 10, 13 and 15 from here and not from a
    // filter or core setting.
    m_knob[index] = v;
    switch (index) {
    case 1:
        m_hpHz = Designer::lin(150.0, v, 50.0);
        m_hp.setHP(0.f, m_hpHz, 1.f);
        break;
    case 3: m_treble.setKnob(v); break;
    case 4: m_normal.setKnob(v); break;
    case 5:
    case 6:
        // Knobs 5 and 6 address tubes 0 and 1. As with the stage row and the levels, the new
        // setting is followed by updateGains.
        m_core.setTube(index - 5, Designer::tubeByThreshold(v));
        m_core.updateGains();
        break;
    case 7:
        m_core.setStageRow(rowFor(v));
        m_core.updateGains();
        break;
    case 8: {
        // Runs from -6 to 6 and gives 0 at the default 0.5; the first two levels share it.
        const float L = Designer::lin(12.0, v, -6.0);
        m_core.setLevels(L, L, 0.f);
        m_core.updateGains();
        break;
    }
    case 11: {
        // The tapered value scales a 6 dB range above -15 dB: a taper output of 0 gives -15 dB, 1
        // gives -9 dB.
        const float p = Taper::curve(0, v); // the default quartic taper
        m_diodeDb = 6.f * p - 15.f;
        m_diode.setPreGain(Designer::dbGain(m_diodeDb));
        break;
    }
    case 12: m_core.setBiasKnob(v); break;
    case 14: m_depth.setLS(eq(v), 150.f, 4.f); break;
    case 16: m_scoop.setPK(eq(v), 700.f, 1.f); break;
    default: break; // 0, 2, 9, 10, 13, 15 are stored switches or unused
    }
}

std::wstring zemaPreampCrunch::paramText(int index, float k) const {
    const double v = k;
    switch (index) {
    case 0: return k > 0.5f ? L"High Pass On" : L"High Pass Off";
    case 1: return wstringWithFormat(L"%1.2fHz", 150.0 * v + 50.0);
    case 2: return k > 0.5f ? L" On" : L" Off";
    case 3:
    case 4: return wstringWithFormat(L"%1.1f", 10.0 * v + 1.0);
    case 5:
    // Asks the core which tube is set instead of decoding k, so the text shows the tube in use.
    case 6: return DesignerPreampCore::tubeText(m_core.tube(index - 5));
    case 7: return wstringWithFormat(L"Tube Stage: %d", rowFor(k));
    // The switch texts follow what the kernel runs.
    case 10: return k >= 0.5f ? L"Diode On" : L"Diode Off";
    case 13: return k != 0.f ? L"Depth On" : L"Depth Off";
    case 15: return k != 0.f ? L"Mid Scoop On" : L"Mid Scoop Off";
    case 14:
    case 16: return wstringWithFormat(L"%1.2fdB", 30.0 * v - 15.0);
    default: return wstringWithFormat(L"%1.1f", 10.0 * v);
    }
}

void zemaPreampCrunch::process(float** in, float** out, int frames) {
    processWithFade(in, out, frames, 1, [&] {
        // The first callback moves the gain glides, the second runs the samples from pos on; only
        // channel 0 is processed.
        m_clock.run(frames, [&] { m_core.stepGains(); }, [&](int pos, int n) { kernel(in[0] + pos, out[0] + pos, n); });
    });
}

void zemaPreampCrunch::kernel(const float* in, float* out, int n) {
    if (n <= 0) return;
    // The input filters run on the output buffer, so the caller's input stays whole.
    if (out != in) std::memmove(out, in, sizeof(float) * size_t(n));
    // The comparison is strict, so the default 0.5 leaves the high-pass off, while the low shelf
    // runs either way.
    if (m_knob[0] > 0.5f) FiltBiquad::vDSP_processCascade({&m_hp, &m_inLS}, out, out, n);
    else m_inLS.vDSP_process(out, out, n);
    float* tr = m_trebleBuf.data;
    // The treble path must be taken first: the normal knob then works in place and overwrites the
    // shared input in out.
    m_treble.process(out, tr, unsigned(n));
    m_normal.process(out, out, unsigned(n));
    for (int i = 0; i < n; ++i) out[i] = (out[i] + tr[i]) * 0.5f;
    m_core.dcIn(out, n);
    // Here 0.5 counts as on, so by default the diode curve runs in place of the second tube.
    const bool diode = m_knob[10] >= 0.5f;
    m_core.runOversampled(
        out, n, [](float*, int) {},
        [&](float* w, int n2) {
            if (diode)
                m_diode.vDSP_rationalProcess(w, w, n2);
            else
                m_core.stage2(w, n2);
        });
    m_core.dcOut(out, n);
    FiltBiquad* post[] = {&m_depth, &m_scoop};
    // Picks a run of the two-entry array: both on gives 0..2, depth alone 0..1, scoop alone 1..2,
    // and both off 1..1, a count of zero. Any nonzero knob value counts as on.
    const int from = m_knob[13] != 0.f ? 0 : 1, to = m_knob[15] != 0.f ? 2 : 1;
    FiltBiquad::vDSP_processCascade(post + from, to - from, out, out, n);
}

OV_REGISTER_FX(zemaPreampCrunch);
