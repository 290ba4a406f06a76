/*
 * Runs a one-channel preamp voice in which the bright switch decides the filtering on both sides
 * of the gain knob, before the oversampled tube core and two output shelves. apply turns each knob
 * into filter, gain or core settings, and the choice of second tube also moves the core's DC
 * blocker corners. process feeds kernel through m_clock, which steps the core's gain glides along
 * the way. The gain table depends on the sample rate and is swapped in onSampleRateChanged.
 */
#include "dsp/effects/amps_designer/zemaPreampGlassy.h"

#include <cstring>

#include "dsp/effects/amps_designer/DesignerGainTables.h"
#include "dsp/effects/amps_designer/DesignerStage.h"
#include "dsp/framework/FxRegistry.h"

namespace {
namespace T = DesignerTables;
const Designer::RateTables kTables{T::gainJCM800_32, T::gainJCM800_44, T::gainJCM800_48, T::gainJCM800_88,
                                   T::gainJCM800_96};
// The second tube's corner (Hz) that the DC blockers follow.
constexpr float kCorner[DesignerPreampCore::kTubeCount] = {145.f, 245.f, 345.f, 295.f, 145.f};
// A knob of 0 gives -15 dB, 0.5 gives 0 dB and 1 gives +15 dB.
float eq(float v) { return Designer::lin(30.0, v, -15.0); }
// Every knob starts at 0.5, applied in index order.
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"Bright", 0.5f),
    DSPLib::knob(L"Bright Amount", 0.5f),
    DSPLib::knob(L"Tube 1", 0.5f),
    DSPLib::knob(L"Tube 2", 0.5f),
    DSPLib::knob(L"Gain", 0.5f),
    DSPLib::knob(L"Stages", 0.5f),
    DSPLib::knob(L"Level", 0.5f),
    DSPLib::knob(L"Spare", 0.5f),
    DSPLib::knob(L"Bias", 0.5f),
    DSPLib::knob(L"Bass", 0.5f),
    DSPLib::knob(L"Treble", 0.5f),
};
} // namespace

// The order counts: onSampleRateChanged puts the DC blockers at 30 Hz, and the defaults applied
// after it move them to the corner of the second tube.
zemaPreampGlassy::zemaPreampGlassy() : ParamFx(kParams) {
    m_table = T::gainJCM800_44;
    m_gain.setKnobData(m_table);
    onSampleRateChanged();
    applyDefaults();
}

// Gain glides are snapped as well as filters cleared, so the next block starts at the knob
// settings and not partway through a glide.
void zemaPreampGlassy::reset() {
    m_core.clearState();
    m_core.snapGains();
    m_gain.clearState();
    m_gain.snapToTargets();
    for (FiltBiquad* f : {&m_brightShelf, &m_toneUp, &m_toneDown, &m_lowShelf, &m_highShelf}) f->clearState();
    m_clock.reset();
}

void zemaPreampGlassy::onSampleRateChanged() {
    m_core.setUpRate(30.f, 30.f);
    m_dcHz = 30.f;
    // Both versions of the tone shelf are prepared here, and kernel only chooses between them, so
    // flipping the bright switch needs no new coefficients.
    m_toneUp.setHS(3.5f, 3184.f, 2.f);
    m_toneDown.setHS(-3.5f, 3184.f, 2.f);
    // Without a table for the rate, the previous one remains in m_gain.
    if (const auto* t = kTables.forRate(LibCommon::sampleRate)) {
        m_table = t;
        m_gain.setKnobData(t);
    }
}

void zemaPreampGlassy::apply(int index, float v) {
    m_knob[index] = v;
    switch (index) {
    case 0: m_bright = v; break;
    case 1: m_brightShelf.setHS(Designer::lin(8.0, v, 0.0), 3500.f, 2.f); break;
    case 2:
        m_core.setTube(0, Designer::tubeByExactValue(v));
        m_core.updateGains();
        break;
    case 3: {
        const int t = Designer::tubeByExactValue(v);
        m_core.setTube(1, t);
        // A negative index means that the knob value matched no tube. The check keeps it from
        // indexing kCorner, and the last corner, at first 145 Hz, stays.
        if (t >= 0) m_corner = kCorner[t];
        m_core.updateGains();
        // Half the tube's corner plus 5 Hz: 145 Hz gives 77.5 and 345 Hz gives 177.5.
        m_dcHz = float(0.5 * double(m_corner) + 5.0);
        m_core.setDcCorners(m_dcHz);
        break;
    }
    case 4: m_gain.setKnob(v); break;
    case 5:
        // The comparison is strict, so the default 0.5 selects row 2; paramText uses the same
        // test.
        m_core.setStageRow(v > 0.5f ? 1 : 2);
        m_core.updateGains();
        break;
    case 6:
        // The two levels move in opposite directions: knob 0 gives 3 and 0, 0.5 gives -3 and 3.5,
        // and 1 gives -9 and 7.
        m_levelA = float((1.0 - double(v)) * 12.0 - 9.0);
        m_levelB = Designer::lin(7.0, v, 0.0);
        m_core.setLevels(m_levelA, 0.f, m_levelB);
        m_core.updateGains();
        break;
    case 8: m_core.setBiasKnob(v); break;
    case 9: m_lowShelf.setLS(eq(v), 150.f, 4.f); break;
    case 10: m_highShelf.setHS(eq(v), 3500.f, 4.f); break;
    default: break;
    }
}

std::wstring zemaPreampGlassy::paramText(int index, float k) const {
    const double v = k;
    switch (index) {
    case 0: return k > 0.5f ? L"Bright On" : L"Bright Off";
    case 1: return wstringWithFormat(L"%1.2fdB", 8.0 * v); // the gain the bright shelf has
    case 2:
    // Indices 2 and 3 map to tubes 0 and 1, and the name comes from the core's current choice, not
    // from k.
    case 3: return DesignerPreampCore::tubeText(m_core.tube(index - 2));
    case 4:
    case 6: return wstringWithFormat(L"%1.1f", 9.0 * v + 1.0);
    case 5: return k > 0.5f ? L"Tube Stage: 1" : L"Tube Stage: 2";
    case 9:
    case 10: return wstringWithFormat(L"%1.2fdB", 30.0 * v - 15.0);
    default: return wstringWithFormat(L"%1.1f", 10.0 * v);
    }
}

void zemaPreampGlassy::process(float** in, float** out, int frames) {
    processWithFade(in, out, frames, 1, [&] {
        // pos offsets input and output alike, so the pieces join up into the full block.
        m_clock.run(frames, [&] { m_core.stepGains(); }, [&](int pos, int n) { kernel(in[0] + pos, out[0] + pos, n); });
    });
}

void zemaPreampGlassy::kernel(const float* in, float* out, int n) {
    if (n <= 0) return;
    if (out != in) std::memmove(out, in, sizeof(float) * size_t(n));
    // Read once per piece, so the bright shelf before the gain and the tone shelf after it agree.
    const bool bright = m_bright > 0.5f;
    if (bright) m_brightShelf.vDSP_process(out, out, n);
    m_gain.process(out, out, unsigned(n));
    (bright ? m_toneUp : m_toneDown).vDSP_process(out, out, n);
    m_core.dcIn(out, n);
    // Nothing is inserted between the tubes here, so the first callback is empty; the second runs
    // the second tube on the oversampled buffer.
    m_core.runOversampled(out, n, [](float*, int) {}, [&](float* w, int n2) { m_core.stage2(w, n2); });
    m_core.dcOut(out, n);
    FiltBiquad::vDSP_processCascade({&m_lowShelf, &m_highShelf}, out, out, n);
}

OV_REGISTER_FX(zemaPreampGlassy);
