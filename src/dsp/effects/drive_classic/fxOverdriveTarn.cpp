/*
 * Blends an overdriven copy of the input with the untouched input. The driven path goes through a
 * 250 Hz high-pass, the inherited shaping step, a DC blocker, a 1750 Hz low-pass and the tone
 * stage. The third knob sets the blend, and no separate output level follows it.
 */
#include "dsp/effects/drive_classic/FirstGenDrives.h"
#include "dsp/effects/drive_classic/RuveOverdrives.h"
#include "dsp/framework/FxRegistry.h"

#include <cstring>

namespace {
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.6f),
    DSPLib::knob(L"1", 0.5f),
    DSPLib::knob(L"2", 0.6f),
};
} // namespace

fxOverdriveTarn::fxOverdriveTarn() : FirstGenDrive(kParams) {
    DriveClassic::setOverdriveCurve(m_curve, 1.f, 1.f);
    m_drive.setType(1);
    // Sized once here so kernel never allocates; a block must not exceed kMaxBlockSize.
    m_dry.resizeTo(DSPLib::kMaxBlockSize);
    m_tone.setTable(m_toneTable);
    onSampleRateChanged();
    applyDefaults();
}

void fxOverdriveTarn::onSampleRateChanged() {
    setOversampling();
    m_hp.setHPF(250.f);
    m_dc.DCBlockSet(0.997f);
    m_lp.setLPF(1750.f);
    DriveClassic::buildTs9ToneTable(m_toneTable, tableRate());
}

void fxOverdriveTarn::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_drive.setKnob(v); break;
    case 1: m_tone.setKnob(v); break;
    case 2: m_mix = v; break;
    default: break;
    }
}

void fxOverdriveTarn::kernel(const float* in, float* out, int n) {
    // The input is kept: with one buffer for both, the mix would read processed samples.
    float* dry = m_dry.data;
    std::memcpy(dry, in, sizeof(float) * size_t(n));
    m_drive.process(dry, out, unsigned(n));
    m_hp.HPF_Process(out, out, n);
    shape(out, n);
    m_dc.DCBlockProcess(out, out, n);
    m_lp.LPF_Process(out, out, n);
    m_tone.process(out, out, n);
    // The weights add up to 1: at 0.6 the output is 0.6 driven plus 0.4 dry; 0 leaves the dry
    // signal alone.
    const float m = m_mix, d = 1.f - m;
    for (int i = 0; i < n; ++i) out[i] = m * out[i] + d * dry[i];
}

OV_REGISTER_FX(fxOverdriveTarn);
