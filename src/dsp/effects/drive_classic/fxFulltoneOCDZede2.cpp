/*
 * Models drive and tone as equalizer settings around a clipper of fixed gain, so turning up drive
 * boosts two bands ahead of the clipper instead of raising an overall gain. Knob handlers store
 * targets; the control step in kernel glides the working values and redesigns the filters whenever
 * one moves. The audio step then filters, clips and voices the signal.
 */
#include "dsp/effects/drive_classic/Zede2Drives.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

namespace {
// Bends a 0 to 1 knob so that it rises faster at first: 0 gives 0, 0.5 gives about 0.703, and 1
// gives about 1.001.
double q5(double x) {
    return 2.11527060954362 * x - 1.83435992861297 * x * x + 0.941062816522106 * x * x * x -
           0.221074510317038 * x * x * x * x;
}
} // namespace

namespace {
const wchar_t* const kFilterText[] = {L"LP", L"HP"};
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.5f, 2),
    DSPLib::knob(L"1", 0.5f),
    DSPLib::knob(L"2", 0.5f, 1),
    DSPLib::choice(L"3", 0.f, DSPLib::kOffOn, kFilterText, 3),
};
} // namespace

fxFulltoneOCDZede2::fxFulltoneOCDZede2() : RuveDriveChain(kParams) {
    m_volume.setType(3);
    applyDefaults();
    onSampleRateChanged();
}

void fxFulltoneOCDZede2::onSampleRateChanged() {
    setOversampling();
    m_dcIn.DCBlockSet(0.997f);
    m_dcOut.DCBlockSet(0.997f);
    m_lowCut.setLS(-30.f, 200.f, 2.2f);
    m_topCut.setHS(-6.f, 10000.f, 2.f);
    for (int i : {2, 0, 1, 3}) reapply(i);
    design();
}

void fxFulltoneOCDZede2::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_volume.setKnob(v); break;
    case 1: m_toneT = v; break;
    case 2: m_driveT = v; break;
    // Here 0.5 itself still means LP; the value has to be above it for HP.
    case 3: m_hp = v > 0.5f; break;
    default: break;
    }
}

void fxFulltoneOCDZede2::design() {
    // The design uses the gliding values, not the targets, so the filters move gradually after a
    // knob turn.
    const double t = m_tone, qt = q5(t), d = m_drive, qd = q5(d);
    m_toneLowPk.setPK(6.f, float(100.0 - 10.0 * qt), float(0.3 + 0.02 * qt));
    m_toneLowShelf.setHS(float(-5.0 * (1.0 - t)), 600.f, 4.f);
    // Runs from -15 dB at 12000 Hz with tone at 0 to about -9 dB at 16000 Hz with tone at 1, so
    // this stage cuts at both ends.
    m_toneHighPk.setPK(float(6.0 * qt - 15.0), float(12000.0 + 4000.0 * t), float(0.2 + 0.1 * qt));
    m_hpShelf.setHS(float(4.5 - 2.0 * t), float(200.0 - 100.0 * t), 2.f);
    // At drive 0 the boost is 0 dB; at full drive it is about 20 dB, and the centre has moved from
    // 1600 down to 800 Hz.
    m_driveMid.setPK(float(20.0 * qd), float(1600.0 - 800.0 * d), 0.4f);
    m_driveLow.setPK(float(16.0 * qd), 100.f, 0.15f);
}

void fxFulltoneOCDZede2::clearSignal() {
    for (FiltBiquad* f : {&m_lowCut, &m_topCut, &m_driveMid, &m_driveLow, &m_toneLowPk, &m_toneLowShelf, &m_toneHighPk, &m_hpShelf})
        f->clear();
    m_dcIn.clear();
    m_dcOut.clear();
    // The knobs' glides end: a power cycle starts where a fresh pedal settles.
    m_tone = m_toneT;
    m_drive = m_driveT;
}

void fxFulltoneOCDZede2::kernel(const float* in, float* out, int n) {
    controlled(in, out, n,
               [&] {
                   // Each control step covers 1% of the remaining distance: from 0 towards 0.5,
                   // the first step reaches 0.005.
                   const float t = m_tone + (m_toneT - m_tone) * 0.01f, d = m_drive + (m_driveT - m_drive) * 0.01f;
                   // Once a step is too small to change either float, the costly redesign is
                   // skipped.
                   if (t != m_tone || d != m_drive) {
                       m_tone = t;
                       m_drive = d;
                       design();
                   }
               },
               [&](const float* x, float* y, int m) {
                   m_dcIn.DCBlockProcess(x, y, m);
                   for (FiltBiquad* f : {&m_lowCut, &m_topCut, &m_driveMid, &m_driveLow}) f->vDSP_process(y, y, m);
                   oversample(y, m, [](float* s, int k) {
                       // The gain into the clipper is 30 dB and the gain after it is -6 dB, both
                       // fixed.
                       for (int i = 0; i < k; ++i) s[i] = DriveClassic::softClip09(s[i] * 31.622776f) * 0.50118721f;
                   });
                   m_dcOut.DCBlockProcess(y, y, m);
                   for (FiltBiquad* f : {&m_toneLowPk, &m_toneLowShelf, &m_toneHighPk}) f->vDSP_process(y, y, m);
                   // The extra shelf runs in the HP position only.
                   if (m_hp) m_hpShelf.vDSP_process(y, y, m);
                   m_volume.process(y, y, unsigned(m));
               });
}

OV_REGISTER_FX(fxFulltoneOCDZede2);
