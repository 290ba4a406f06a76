/*
 * Fuzzes the input with a table-driven gain stage and a piecewise clipper, then narrows the band
 * and applies volume and a fixed trim. It also defines the fuzz table builder that fxFuzz and
 * fxBrassMaster use, so a change to its rows alters those effects as well.
 */
#include "dsp/effects/drive_classic/RuveFuzzBass.h"
#include "dsp/framework/FxRegistry.h"

namespace DriveClassic {
void buildFuzzTable(float table[5][5], float rate) {
    static const float gains[5][3] = {{0.042168f, 0.042168f, 0.f},
                                      {0.042125f, 0.042125f, 0.02f},
                                      {0.037057f, 0.129057f, 0.145057f},
                                      {0.036755f, 0.748755f, 0.684755f},
                                      {0.030262f, 1.f, 1.f}};
    static const float corners[5][2] = {{90.f, 630.f}, {50.f, 830.f}, {470.f, 1570.f}, {600.f, 1220.f}, {590.f, 2210.f}};
    buildToneTable(table, gains, corners, rate);
}
} // namespace DriveClassic

namespace {
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.6f, 1),
    DSPLib::knob(L"1", 0.6f),
};
} // namespace

fxFuzzBasic::fxFuzzBasic() : RuveDriveChain(kParams) {
    m_fuzz.setTable(m_table);
    onSampleRateChanged();
    m_volume.setType(3);
    m_trim = 0.3f;
    applyDefaults();
}

void fxFuzzBasic::onSampleRateChanged() {
    setOversampling();
    // The 20 Hz high-pass removes offset and rumble before the fuzz gain can magnify them; the 60
    // Hz one cleans up after the clipper.
    m_hp.setHPF(20.f);
    m_postHp.setHPF(60.f);
    m_lp.setLPF(1000.f);
    DriveClassic::buildFuzzTable(m_table, tableRate());
}

void fxFuzzBasic::applyKnob(int index, float v) {
    if (index == 0) m_volume.setKnob(v);
    if (index == 1) m_fuzz.setKnob(v);
}

void fxFuzzBasic::kernel(const float* in, float* out, int n) {
    m_hp.HPF_Process(in, out, n);
    m_fuzz.process(out, out, n);
    // The curve's rest value comes off before the output high-passes, sparing them a start-up step.
    oversample(out, n, [](float* x, int m) {
        // The curve does not map zero to zero. Taking off its value at zero lets silence stay
        // silent, and one evaluation serves the whole call.
        const float rest = DriveClassic::pieceClip(0.f);
        for (int i = 0; i < m; ++i) x[i] = DriveClassic::pieceClip(x[i]) - rest;
    });
    m_postHp.HPF_Process(out, out, n);
    m_lp.LPF_Process(out, out, n);
    m_volume.process(out, out, unsigned(n));
    // The trim is a constant 0.3 set in the constructor, so full volume is still scaled down by
    // it.
    for (int i = 0; i < n; ++i) out[i] *= m_trim;
}

OV_REGISTER_FX(fxFuzzBasic);
