/*
 * Sends the input through gain, filters, clipping and tone, then crossfades the result with an
 * untouched copy. No level stage follows the blend.
 */
#include "dsp/effects/drive_classic/FirstGenDrives.h"
#include "dsp/effects/drive_classic/RuveFuzzBass.h"
#include "dsp/framework/FxRegistry.h"

#include <cstring>

namespace {
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.6f),
    DSPLib::knob(L"1", 0.5f),
    DSPLib::knob(L"2", 0.5f),
};
} // namespace

fxBassBigMuff::fxBassBigMuff() : FirstGenDrive(kParams) {
    DriveClassic::setOverdriveCurve(m_curve, 1.f, 1.f);
    m_sustain.setType(1);
    m_dry.resizeTo(DSPLib::kMaxBlockSize);
    // The order counts: a tone knob ignores values until it has a table and copies its gains from
    // that table, so the table must be attached and filled before applyDefaults.
    m_tone.setTable(m_table);
    onSampleRateChanged();
    applyDefaults();
}

void fxBassBigMuff::onSampleRateChanged() {
    setOversampling();
    m_hp.setHPF(250.f);
    m_preLp.setLPF(1500.f);
    m_dc.DCBlockSet(0.997f);
    m_lp1.setLPF(2000.f);
    m_lp2.setLPF(3100.f);
    DriveClassic::buildMuffToneTable(m_table, tableRate());
}

void fxBassBigMuff::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_sustain.setKnob(v); break;
    case 1: m_tone.setKnob(v); break;
    case 2: m_blend = v; break;
    default: break;
    }
}

void fxBassBigMuff::kernel(const float* in, float* out, int n) {
    // The input is kept: with one buffer for both, the blend would read processed samples.
    float* dry = m_dry.data;
    // The copy fits because the frame passes at most kMaxBlockSize samples per call, the size
    // given to m_dry.
    std::memcpy(dry, in, sizeof(float) * size_t(n));
    m_sustain.process(dry, out, unsigned(n));
    m_hp.HPF_Process(out, out, n);
    m_preLp.LPF_Process(out, out, n);
    shape(out, n);
    m_dc.DCBlockProcess(out, out, n);
    m_lp1.LPF_Process(out, out, n);
    m_lp2.LPF_Process(out, out, n);
    m_tone.process(out, out, n);
    const float b = m_blend, d = 1.f - b;
    // A blend of 0.25 gives a quarter processed and three quarters dry; a knob move takes effect
    // without a glide.
    for (int i = 0; i < n; ++i) out[i] = b * out[i] + d * dry[i];
}

OV_REGISTER_FX(fxBassBigMuff);
