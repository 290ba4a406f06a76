/*
 * A plain fuzz: a table-driven gain stage, a hard limit, an oversampled curve, a high-pass and a
 * volume. The table and the high-pass follow the sample rate, while the two knobs set the fuzz
 * amount and the final gain.
 */
#include "dsp/effects/drive_classic/FirstGenDrives.h"
#include "dsp/effects/drive_classic/RuveFuzzBass.h"
#include "dsp/framework/FxRegistry.h"

#include <algorithm>

namespace {
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.5f),
    DSPLib::knob(L"1", 0.5f),
};
} // namespace

fxFuzz::fxFuzz() : FirstGenDrive(kParams) {
    DriveClassic::setFuzzCurve(m_curve);
    m_fuzz.setTable(m_table);
    onSampleRateChanged();
    applyDefaults();
}

void fxFuzz::onSampleRateChanged() {
    setOversampling();
    m_hp.setHPF(60.f);
    DriveClassic::buildFuzzTable(m_table, tableRate());
}

void fxFuzz::applyKnob(int index, float v) {
    if (index == 0) m_volume = DriveClassic::fuzzVolume(v);
    if (index == 1) m_fuzz.setKnob(v);
}

void fxFuzz::kernel(const float* in, float* out, int n) {
    m_fuzz.process(in, out, n);
    // Keeps the curve's input within -1 to 1, whatever gain the fuzz stage applies.
    for (int i = 0; i < n; ++i) out[i] = std::clamp(out[i], -1.f, 1.f);
    oversample(out, n, [&](float* x, int m) { DriveClassic::fuzzCurve(m_curve, x, m); });
    // The high-pass follows the curve, so it also removes any constant offset made there.
    m_hp.HPF_Process(out, out, n);
    const float v = m_volume;
    for (int i = 0; i < n; ++i) out[i] *= v;
}

OV_REGISTER_FX(fxFuzz);
