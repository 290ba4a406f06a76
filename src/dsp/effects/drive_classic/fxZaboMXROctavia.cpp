/*
 * Clips the signal softly with a different knee for each polarity, then folds its negative half
 * upward to add an octave. applyKnob turns the knobs into level, gain, mid boost and a sag row,
 * while preFilters, clipSample and postFilters hold the audio stages. The curve constants set in
 * the constructor also stand as literals in clipSample, so the two places must change together.
 */
#include "dsp/effects/drive_classic/Za2Fuzz.h"
#include "dsp/framework/FxRegistry.h"

#include <cmath>

namespace {
struct OctSag {
    float offset, drive, output, envGain, shelfDb;
};
// Drive, output and envGain are linear factors, shelfDb is in dB. From row to row drive falls from
// -3 to -6 to -9 dB while the shelf cuts deeper.
const OctSag kSag[3] = {{-0.0015f, 0.70794576f, 0.84139514f, 3.1622777f, -4.f},
                        {-0.0017f, 0.5011872f, 0.70794576f, 3.548134f, -9.f},
                        {-0.0019f, 0.3548134f, 0.5956622f, 3.981072f, -11.f}};
const float kMidHz[5] = {100.f, 200.f, 400.f, 800.f, 1600.f};
} // namespace

namespace {
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.8f), DSPLib::knob(L"1", 0.8f), Za2FuzzBase::sagSwitch()};
} // namespace

fxZaboMXROctavia::fxZaboMXROctavia() : Za2FuzzBase(kParams) {
    m_tPos = 0.052f;
    m_kPos = 100.f;
    m_tNeg = -0.045f;
    m_kNeg = 50.f;
    m_post = 1.f;
    applyDefaults();
    onSampleRateChanged();
}

void fxZaboMXROctavia::designFixed() {
    m_hp.setHP(0.f, 60.f, 0.7f);
    m_lowCut.setLS(-6.f, 100.f, 3.5f);
    m_highCut.setLPF(600.f);
    m_dc1.DCBlockSetFc(10.f);
    m_lowBoost.setLS(6.f, 100.f, 3.5f);
    m_dc2.DCBlockSetFc(10.f);
}

void fxZaboMXROctavia::clearSignal() {
    for (auto& f : m_mid) f.clear();
    for (FiltBiquad* f : {&m_hp, &m_lowCut, &m_sagShelf, &m_lowBoost}) f->clear();
    m_highCut.clear();
    m_dc1.clear();
    m_dc2.clear();
}

void fxZaboMXROctavia::applyKnob(int index, float v) {
    switch (index) {
    case 0: m_levelTarget = float(std::pow(10.0, double(volumeDb(v, 6.f)) / 20.0)); break;
    case 1: {
        // g is in dB and the pieces meet at their ends: 4, 7, 10, 13 and 16 dB, then 19 at full. v
        // = 0.8 gives 16.6 dB, a factor of about 6.76, and 4.5 dB of mid boost.
        float g;
        if (v <= 0.25f) g = 16.f * v;
        else if (v <= 0.38f) g = 4.f + 3.f * (v - 0.25f) / 0.13f;
        else if (v <= 0.5f) g = 7.f + 3.f * (v - 0.38f) / 0.12f;
        else if (v <= 0.62f) g = 10.f + 3.f * (v - 0.5f) / 0.12f;
        else if (v <= 0.75f) g = 13.f + 3.f * (v - 0.62f) / 0.13f;
        else g = 16.f + 12.f * (v - 0.75f);
        m_G = float(std::pow(10.0, double(g) / 20.0));
        m_midDb = v < 0.65f ? 0.f : (v < 0.85f ? 6.f * (v - 0.65f) / 0.20000005f : 6.f);
        for (int i = 0; i < 5; ++i) m_mid[i].setPK(m_midDb, kMidHz[i], 0.7f);
        break;
    }
    case 2: {
        m_sag = decodeSag(v);
        const OctSag& r = kSag[m_sag];
        setSagRow({r.offset, r.drive, r.output, r.envGain});
        m_sagShelf.setHS(r.shelfDb, 1000.f, 2.2f);
        break;
    }
    default: break;
    }
}

void fxZaboMXROctavia::preFilters(float* x, int n) {
    for (auto& f : m_mid) f.vDSP_process(x, x, n);
    m_hp.vDSP_process(x, x, n);
    m_lowCut.vDSP_process(x, x, n);
    m_highCut.LPF_Process(x, x, n);
    m_sagShelf.vDSP_process(x, x, n);
}

float fxZaboMXROctavia::clipSample(float y, float) const {
    // The bend starts with slope 1, so the curve has no corner at 0.052, and it tends to 0.052 +
    // 1/100 = 0.062, about 0.585 after the factor.
    if (y > 0.052f) return (0.052f + (y - 0.052f) / (100.f * (y - 0.052f) + 1.f)) * 9.440609f;
    if (y >= 0.f) return y * 9.440609f;
    if (y >= -0.045f) return y * 8.413952f;
    return (-0.045f + (y + 0.045f) / (1.f - 50.f * (y + 0.045f))) * 8.413952f;
}

void fxZaboMXROctavia::postFilters(float* x, int n) {
    // Centring first lets both halves fold evenly; the fold itself leaves a steady offset, which
    // m_dc2 takes out.
    m_dc1.DCBlockProcess(x, x, n);
    m_lowBoost.vDSP_process(x, x, n);
    for (int i = 0; i < n; ++i) x[i] = std::fabs(x[i]); // the octave
    m_dc2.DCBlockProcess(x, x, n);
}

float fxZaboMXROctavia::offsetCurve(float b) const {
    // The negative fourth-power term would pull the polynomial down for larger b, so a line takes
    // over at 0.07, where the two differ by about 0.00015.
    if (b < 0.07f) return 0.04955855f * b + 1.4133545f * b * b + 48.193428f * b * b * b - 358.63046f * b * b * b * b;
    return 0.018466394f + 0.47f * (b - 0.07f);
}

OV_REGISTER_FX(fxZaboMXROctavia);
