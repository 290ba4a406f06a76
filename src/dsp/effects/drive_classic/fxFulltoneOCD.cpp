/*
 * Overdrives the input with a piecewise clipper and voices it with filters chosen by a two-way
 * switch, then applies tone, a fixed gain and volume. The tone table builder defined here is
 * shared with fxDistortionOCD. The switch's filters are designed in applyKnob, so a change of
 * sample rate must apply that knob again.
 */
#include "dsp/effects/drive_classic/RuveOverdrives.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

namespace DriveClassic {
void buildOcdToneTable(float table[5][5], float rate) {
    static const float gains[5][3] = {{0.0004f, 0.530521f, 0.07f},
                                      {0.0004f, 0.532339f, 0.098f},
                                      {0.284137f, 0.536137f, 0.168f},
                                      {0.293367f, 0.531367f, 0.287f},
                                      {0.429506f, 0.541506f, 0.961506f}};
    static const float corners[5][2] = {{35.f, 590.f}, {35.f, 560.f}, {60.f, 520.f}, {60.f, 520.f}, {140.f, 6600.f}};
    buildToneTable(table, gains, corners, rate);
    // The top row's high split is voiced apart from the formula at the two lowest rates.
    if (rate == 32000.f) table[4][4] = 0.72632533f;
    // Both overrides come after buildToneTable so that its result does not replace them. The
    // comparison is exact: a rate such as 44100 keeps the computed value.
    if (rate == 22050.f) table[4][4] = 0.84683275f;
}
} // namespace DriveClassic

namespace {
const wchar_t* const kFilterText[] = {L"LP", L"HP"};
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.6f, 2),
    DSPLib::knob(L"1", 0.6f, 1),
    DSPLib::knob(L"2", 0.6f),
    DSPLib::choice(L"3", 0.f, DSPLib::kOffOn, kFilterText, 3),
};
} // namespace

fxFulltoneOCD::fxFulltoneOCD() : RuveDriveChain(kParams) {
    m_tone.setTable(m_toneTable);
    onSampleRateChanged();
    m_drive.setType(1);
    m_volume.setType(3);
    applyDefaults();
}

void fxFulltoneOCD::onSampleRateChanged() {
    setOversampling();
    m_hp.setHPF(750.f);
    m_dc.DCBlockSetFc(50.f);
    // Redesigns the low-pass, the mid cut and the low shelf for the new rate by running the
    // switch's handler again.
    reapply(3);
    DriveClassic::buildOcdToneTable(m_toneTable, tableRate());
}

void fxFulltoneOCD::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_volume.setKnob(v); break;
    case 1: m_tone.setKnob(v); break;
    case 2: m_drive.setKnob(v); break;
    case 3:
        // 0.5 itself selects the HP voicing.
        m_hpMode = v >= 0.5f;
        m_lp.setLPF(m_hpMode ? 1350.f : 1000.f);
        m_midCut.setPK(-10.f, m_hpMode ? 825.f : 525.f, 0.65f);
        // In the LP position the shelf has 0 dB of gain, so it stays in the chain but leaves the
        // level flat.
        m_lowShelf.setLS(m_hpMode ? 6.5f : 0.f, 125.f, 3.f);
        break;
    default: break;
    }
}

void fxFulltoneOCD::kernel(const float* in, float* out, int n) {
    m_drive.process(in, out, unsigned(n));
    m_hp.HPF_Process(out, out, n);
    // The curve rests at -0.827; taking that off spares the DC blocker a start-up thump.
    oversample(out, n, [](float* x, int m) {
        // Subtracting the curve's output for zero input makes silence come out as exactly zero.
        // The value is the same for all samples, so it is computed once per call.
        const float rest = DriveClassic::pieceClip(0.f);
        for (int i = 0; i < m; ++i) x[i] = DriveClassic::pieceClip(x[i]) - rest;
    });
    m_dc.DCBlockProcess(out, out, n);
    m_lp.LPF_Process(out, out, n);
    m_midCut.vDSP_process(out, out, n);
    m_lowShelf.vDSP_process(out, out, n);
    m_tone.process(out, out, n);
    // A fixed make-up gain of 1.5 ahead of the volume knob.
    for (int i = 0; i < n; ++i) out[i] *= 1.5f;
    m_volume.process(out, out, unsigned(n));
}

OV_REGISTER_FX(fxFulltoneOCD);
