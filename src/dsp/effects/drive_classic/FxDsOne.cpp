/*
 * Overdrives a block between two complementary bass shelves, with the clipping curve at the raised
 * rate and every filter at the plain one. A table-driven tone stage and the level follow. The tone
 * table depends on the rate, so onSampleRateChanged rebuilds it along with the fixed filters,
 * while the knobs go straight to their stages.
 */
#include "dsp/effects/drive_classic/RuveDistortions.h"
#include "dsp/framework/FxRegistry.h"

namespace {
// Same tone voicing as the TS9.
const float kGains[5][3] = {{0.23403224f, 0.26203224f, 0.26203224f},
                            {0.2518923f, 0.2798923f, 0.2798923f},
                            {0.23925775f, 0.35125774f, 0.35125774f},
                            {0.24821143f, 0.6822114f, 0.5842114f},
                            {0.24753717f, 0.f, 1.f}};
const float kCorners[5][2] = {{60.f, 2990.f}, {310.f, 3010.f}, {300.f, 3000.f}, {1110.f, 2040.f}, {830.f, 1530.f}};
} // namespace

namespace {
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.6f, 2),
    DSPLib::knob(L"1", 0.5f, 1),
    DSPLib::knob(L"2", 0.6f),
};
} // namespace

FxDsOne::FxDsOne() : RuveDriveChain(kParams) {
    DriveClassic::setOverdriveCurve(m_curve, 1.75f, 1.f);
    m_dist.setType(1);
    m_level.setType(3);
    m_tone.setTable(m_toneTable);
    onSampleRateChanged();
    applyDefaults();
}

void FxDsOne::onSampleRateChanged() {
    setOversampling();
    m_hp.setHP(0.f, 350.f, 0.7f);
    // Takes 6 dB off the lows ahead of the curve, so bass drives it less; m_postBoost gives 6 dB
    // back at the same corner afterwards. Change the two together or the overall bass balance
    // shifts.
    m_preCut.setLS(-6.f, 250.f, 4.f);
    m_lp.setLPF(1050.f);
    m_postBoost.setLS(6.f, 250.f, 4.f);
    m_dc.DCBlockSet(0.997f);
    DriveClassic::buildToneTable(m_toneTable, kGains, kCorners, tableRate());
}

void FxDsOne::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_level.setKnob(v); break;
    case 1: m_tone.setKnob(v); break;
    case 2: m_dist.setKnob(v); break;
    default: break;
    }
}

void FxDsOne::kernel(const float* in, float* out, int n) {
    m_dist.process(in, out, unsigned(n));
    m_hp.vDSP_process(out, out, n);
    m_preCut.vDSP_process(out, out, n);
    // x holds the m oversampled samples, worked on in place.
    oversample(out, n, [&](float* x, int m) { DriveClassic::overdriveCurve(m_curve, x, m); });
    m_dc.DCBlockProcess(out, out, n);
    m_lp.LPF_Process(out, out, n);
    m_postBoost.vDSP_process(out, out, n);
    m_tone.process(out, out, n);
    m_level.process(out, out, unsigned(n));
}

OV_REGISTER_FX(FxDsOne);
