/*
 * Splits a bass signal into a high-passed fuzz path and an unfiltered clean path, each with its
 * own volume, and adds them. The dry copy is taken before out is written, so processing in place
 * works for blocks of up to kMaxBlockSize samples.
 */
#include "dsp/effects/drive_classic/FirstGenDrives.h"
#include "dsp/effects/drive_classic/RuveFuzzBass.h"
#include "dsp/framework/FxRegistry.h"

#include <algorithm>
#include <cstring>

namespace {
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.5f),
    DSPLib::knob(L"1", 0.6f),
    DSPLib::knob(L"2", 0.5f),
};
} // namespace

fxBrassMaster::fxBrassMaster() : FirstGenDrive(kParams) {
    DriveClassic::setFuzzCurve(m_curve);
    m_dry.resizeTo(DSPLib::kMaxBlockSize);
    m_fuzz.setTable(m_table);
    onSampleRateChanged();
    applyDefaults();
}

void fxBrassMaster::onSampleRateChanged() {
    setOversampling();
    m_hp.setHPF(293.f);
    m_postHp.setHPF(20.f);
    m_shelf.setLS(8.f, 200.f, 4.f);
    DriveClassic::buildFuzzTable(m_table, tableRate());
}

void fxBrassMaster::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_fuzzVolume = DriveClassic::fuzzVolume(v); break;
    case 1: m_fuzz.setKnob(v); break;
    case 2: m_cleanVolume = DriveClassic::fuzzVolume(v); break;
    default: break;
    }
}

void fxBrassMaster::kernel(const float* in, float* out, int n) {
    float* dry = m_dry.data;
    std::memcpy(dry, in, sizeof(float) * size_t(n));
    // Only the fuzz path loses its lows here; the clean path carries the bass.
    m_hp.HPF_Process(dry, out, n);
    m_fuzz.process(out, out, n);
    // Bounds the curve's input to -1 to 1, however much gain the fuzz stage adds.
    for (int i = 0; i < n; ++i) out[i] = std::clamp(out[i], -1.f, 1.f);
    oversample(out, n, [&](float* x, int m) { DriveClassic::fuzzCurve(m_curve, x, m); });
    m_postHp.HPF_Process(out, out, n);
    m_shelf.vDSP_process(out, out, n);
    const float vf = m_fuzzVolume, vc = m_cleanVolume;
    // The two volumes are independent, not a crossfade: raising one does not lower the other, so
    // the sum can exceed either path.
    for (int i = 0; i < n; ++i) out[i] = vf * out[i] + vc * dry[i];
}

OV_REGISTER_FX(fxBrassMaster);
