/*
 * Scales the input by the drive, clips it oversampled between a 720 Hz high-pass and a 723 Hz
 * low-pass, then applies tone and level. The default constructor only picks settings for the
 * second one, which lets the same chain run with another knob table, curve gain and drive law. The
 * tone table depends on the rate, so onSampleRateChanged rebuilds it in place.
 */
#include "dsp/effects/drive_classic/RuveOverdrives.h"
#include "dsp/framework/FxRegistry.h"

namespace DriveClassic {
void buildTs9ToneTable(float table[5][5], float rate) {
    static const float gains[5][3] = {{0.23403224f, 0.26203224f, 0.26203224f},
                                      {0.2518923f, 0.2798923f, 0.2798923f},
                                      {0.23925775f, 0.35125774f, 0.35125774f},
                                      {0.24821143f, 0.6822114f, 0.5842114f},
                                      {0.24753717f, 0.f, 1.f}};
    static const float corners[5][2] = {{60.f, 2990.f}, {310.f, 3010.f}, {300.f, 3000.f}, {1110.f, 2040.f}, {830.f, 1530.f}};
    buildToneTable(table, gains, corners, rate);
}
} // namespace DriveClassic

namespace {
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.6f),
    DSPLib::knob(L"1", 0.5f),
    DSPLib::knob(L"2", 0.6f),
};

// The floor of 0.1 keeps signal passing when the curve gives 0; a curve value of 0.5 gives 0.55.
float ruveDriveLaw(float v) { return 0.1f + 0.9f * DriveClassic::knobCurve(v); }
} // namespace

FxTS9::FxTS9() : FxTS9(kParams, 2.f, ruveDriveLaw, true) {}

// m_driveLaw is set in the initializer list because applyKnob calls through it, so it must hold a
// function before the body applies the defaults.
FxTS9::FxTS9(std::span<const DSPLib::ParamSpec> table, float curvePre, float (*driveLaw)(float), bool preAlias)
    : RuveDriveChain(table), m_driveLaw(driveLaw) {
    m_preAlias = preAlias;
    DriveClassic::setOverdriveCurve(m_curve, curvePre, 1.f);
    m_tone.setTable(m_toneTable);
    onSampleRateChanged();
    applyDefaults();
}

void FxTS9::onSampleRateChanged() {
    setOversampling();
    m_hp.setHPF(720.f);
    m_dc.DCBlockSet(0.997f);
    m_lp.setLPF(723.f);
    DriveClassic::buildTs9ToneTable(m_toneTable, tableRate());
}

void FxTS9::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_drive = m_driveLaw(v); break;
    case 1: m_tone.setKnob(v); break;
    // Full knob travel reaches 1.2, so a knob at 0.6 is passed on as 0.72.
    case 2: m_level.setKnob(1.2f * v, 1.2f); break;
    default: break;
    }
}

void FxTS9::kernel(const float* in, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = in[i] * m_drive;
    m_hp.HPF_Process(out, out, n);
    oversample(out, n, [&](float* x, int m) { DriveClassic::overdriveCurve(m_curve, x, m); });
    m_dc.DCBlockProcess(out, out, n);
    m_lp.LPF_Process(out, out, n);
    m_tone.process(out, out, n);
    m_level.process(out, out, n);
}

OV_REGISTER_FX(FxTS9);
