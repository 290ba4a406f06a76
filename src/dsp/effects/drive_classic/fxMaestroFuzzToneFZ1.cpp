/*
 * Sets up a two-knob fuzz with a three-way sag switch on top of Za2FuzzBase, supplying its
 * constants, gains and the filters around its clipping. The attack knob moves a low shelf and the
 * drive together, while the sag switch picks a row of offset, drive, output and shelf depth. Knob
 * handlers turn dB into linear factors, so no powers are computed in the filter hooks.
 */
#include "dsp/effects/drive_classic/Za2Fuzz.h"
#include "dsp/framework/FxRegistry.h"

#include <cmath>

namespace {
struct Fz1Sag {
    float offset, drive, output, shelfDb;
};
// The factors are dB steps: drive falls by 0, 3 and 6 dB, output by 0, 1.5 and 4.5 dB.
const Fz1Sag kSag[3] = {{0.f, 1.f, 1.f, 0.f}, {0.002f, 0.70794576f, 0.84139514f, -3.f}, {0.006f, 0.5011872f, 0.5956622f, -9.f}};
} // namespace

namespace {
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.7f), DSPLib::knob(L"1", 0.65f), Za2FuzzBase::sagSwitch()};
} // namespace

fxMaestroFuzzToneFZ1::fxMaestroFuzzToneFZ1() : Za2FuzzBase(kParams) {
    m_followsEnvelope = false;
    m_tPos = 0.12f;
    m_kPos = 30.f;
    m_tNeg = -0.38f;
    m_kNeg = 4.f;
    m_post = 1.f;
    applyDefaults();
    onSampleRateChanged();
}

void fxMaestroFuzzToneFZ1::designFixed() { m_dc.DCBlockSetFc(10.f); }

void fxMaestroFuzzToneFZ1::clearSignal() {
    for (FiltBiquad* f : {&m_attack, &m_ls, &m_hs1, &m_hs2, &m_sagShelf}) f->clear();
    m_dc.clear();
}

const wchar_t* fxMaestroFuzzToneFZ1::sagText(int sag) const {
    static const wchar_t* names[] = {L"No Sag", L"(FZ1) Sag 1", L"(FZ1) Sag 2"};
    return names[sag < 0 ? 0 : (sag > 2 ? 2 : sag)];
}

// Four straight segments that meet at each quarter turn; drive, in dB, passes -11.5, -5.3, 0.9,
// 7.3 and 13.5. At 0.65, x is 0.6, so the shelf is 4.6 dB at 30.8 Hz and drive is 4.74 dB. Change
// one segment's end and the next one's start must follow, or the knob will jump.
void fxMaestroFuzzToneFZ1::updateAttackKnob() {
    const float v = knob(1);
    float gain, freq, drive;
    if (v <= 0.25f) {
        const float x = 4.f * v;
        gain = 11.f;
        freq = 34.f;
        drive = 6.2f * x - 11.5f;
    } else if (v <= 0.5f) {
        const float x = 4.f * (v - 0.25f);
        gain = 11.f - 4.f * x;
        freq = 34.f - 2.f * x;
        drive = 6.2000003f * x - 5.3f;
    } else if (v <= 0.75f) {
        const float x = 4.f * (v - 0.5f);
        gain = 7.f - 4.f * x;
        freq = 32.f - 2.f * x;
        drive = 6.4f * x + 0.9f;
    } else {
        const float x = 4.f * (v - 0.75f);
        gain = 3.f - 3.f * x;
        freq = 30.f;
        drive = 6.2f * x + 7.3f;
    }
    m_attack.setLS(gain, freq, 4.f);
    // These three shelves don't depend on the knob but are designed here, not in designFixed, so
    // they rely on this method having run.
    m_ls.setLS(-16.f, 62.f, 2.2f);
    m_hs1.setHS(-16.f, 6700.f, 2.5f);
    m_hs2.setHS(-16.f, 17000.f, 2.7f);
    m_driveGain = float(std::pow(10.0, double(drive) / 20.0));
    m_G = m_driveGain * 6.683439f;
}

void fxMaestroFuzzToneFZ1::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_levelTarget = float(std::pow(10.0, double(volumeDb(v, 6.f)) / 20.0)); break;
    case 1: updateAttackKnob(); break;
    case 2: {
        m_sag = decodeSag(v);
        // Indexes three rows without a check, so decodeSag has to return 0 to 2.
        const Fz1Sag& r = kSag[m_sag];
        setSagRow({r.offset, r.drive, r.output, 1.f});
        m_sagShelf.setHS(r.shelfDb, 1000.f, 2.2f);
        break;
    }
    default: break;
    }
}

void fxMaestroFuzzToneFZ1::preFilters(float* x, int n) {
    m_attack.vDSP_process(x, x, n);
    m_ls.vDSP_process(x, x, n);
    m_hs1.vDSP_process(x, x, n);
    m_hs2.vDSP_process(x, x, n);
    m_sagShelf.vDSP_process(x, x, n);
}

void fxMaestroFuzzToneFZ1::postFilters(float* x, int n) { m_dc.DCBlockProcess(x, x, n); }

OV_REGISTER_FX(fxMaestroFuzzToneFZ1);
