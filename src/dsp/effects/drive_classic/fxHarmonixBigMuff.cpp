/*
 * Scales the input, bands it between 100 Hz and 1500 Hz, and drives a steep, lopsided clipper
 * inside the oversampled section. A DC blocker, two low-passes, a table-driven tone stage and a
 * volume follow at the block's own rate. Knobs reach sustain, tone and volume, while filters and
 * the tone table are rebuilt when the sample rate changes.
 */
#include "dsp/effects/drive_classic/RuveFuzzBass.h"
#include "dsp/framework/FxRegistry.h"

#include <algorithm>

namespace DriveClassic {
// Inverting ratio of cubics with a very sharp knee: 0 gives about -1.2007, and 0.001 already lands
// on the lower cap of -1.5114556.
float muffClip(float xin) {
    const float x = std::clamp(xin, -1.f, 1.f); // saturated beyond; keeps the cubes finite
    const float x2 = x * x, x3 = x2 * x;
    float y;
    // At the seam both pieces are far above the upper cap of 0.96146929, so the change of formula
    // doesn't show. Moving the seam or the cap could expose a jump.
    if (double(x) >= -0.0178)
        y = (-68.01884f * x3 - 6.800006f * x2 - 2.1641471f * x - 0.0018638845f) /
            (x3 + 0.34521469f * x2 + 0.031581562f * x + 0.0015523516f);
    else
        y = (43.26612f * x3 + 2.8316908f * x2 + 0.061454203f * x + 0.00043220335f) /
            (x3 + 0.065142848f * x2 + 0.0014031287f * x + 0.0000097386946f);
    if (double(y) > 0.96146929) y = 0.96146929f;
    if (double(y) < -1.5114556) y = -1.5114556f;
    return y;
}

void buildMuffToneTable(float table[5][5], float rate) {
    static const float gains[5][3] = {{0.6863945f, 0.4763945f, 0.014f},
                                      {1.f, 0.19727708f, 0.4982418f},
                                      {0.3742981f, 0.10829809f, 0.5002981f},
                                      {0.25658426f, 0.08858426f, 0.8165842f},
                                      {0.14054161f, 0.00054162f, 1.f}};
    static const float corners[5][2] = {{510.f, 1240.f}, {660.f, 4030.f}, {540.f, 3360.f}, {500.f, 3200.f}, {620.f, 2460.f}};
    buildToneTable(table, gains, corners, rate);
}
} // namespace DriveClassic

namespace {
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.5f, 2),
    DSPLib::knob(L"1", 0.5f, 1),
    DSPLib::knob(L"2", 0.6f),
};
} // namespace

fxHarmonixBigMuff::fxHarmonixBigMuff() : RuveDriveChain(kParams) {
    m_sustain.setType(3);
    m_volume.setType(6);
    // The tone stage gets the array before onSampleRateChanged fills it; later rate changes
    // rewrite that same array in place.
    m_tone.setTable(m_table);
    onSampleRateChanged();
    applyDefaults();
}

void fxHarmonixBigMuff::onSampleRateChanged() {
    setOversampling();
    m_hp.setHPF(100.f);
    m_preLp.setLPF(1500.f);
    m_lp1.setLPF(2000.f);
    m_lp2.setLPF(3100.f);
    m_dc.DCBlockSet(0.997f);
    DriveClassic::buildMuffToneTable(m_table, tableRate());
}

void fxHarmonixBigMuff::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_volume.setKnob(v); break;
    case 1: m_tone.setKnob(v); break;
    case 2: m_sustain.setKnob(v); break;
    default: break;
    }
}

void fxHarmonixBigMuff::kernel(const float* in, float* out, int n) {
    m_sustain.process(in, out, unsigned(n));
    m_hp.HPF_Process(out, out, n);
    m_preLp.LPF_Process(out, out, n);
    oversample(out, n, [](float* x, int m) {
        // The curve rests near -1.2, so that offset is subtracted to make silence come out as 0.
        // The swing stays uneven, about +2.16 to -0.31, and the DC blocker removes the mean this
        // leaves.
        const float rest = DriveClassic::muffClip(0.f);
        for (int i = 0; i < m; ++i) x[i] = DriveClassic::muffClip(x[i]) - rest;
    });
    m_dc.DCBlockProcess(out, out, n);
    m_lp1.LPF_Process(out, out, n);
    m_lp2.LPF_Process(out, out, n);
    m_tone.process(out, out, n);
    m_volume.process(out, out, unsigned(n));
}

OV_REGISTER_FX(fxHarmonixBigMuff);
