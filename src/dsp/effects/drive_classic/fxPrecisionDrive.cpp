/*
 * Distorts a low-cut copy of the input, adds back some of the untouched input, then shapes the
 * sum. The attack choice sets both the low shelf before the clipper and the two mix weights, so
 * tighter settings also lower both parts. Attack and bright redesign their shelves through fades
 * that also run them in kernel, so each filter and its fade must be kept together.
 */
#include "dsp/effects/drive_classic/fxPrecisionDrive.h"
#include "dsp/effects/drive_classic/JhsDrive.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/TextFormat.h"

#include <cstring>

namespace {
struct Voicing {
    float W, D, gain, corner, slope;
};
// From row 0 to row 5 the shelf goes from flat at 450 Hz to -22 dB at 1350 Hz, taking ever more
// lows out of the driven path.
const Voicing kVoicings[6] = {{1.f, 0.55f, 0.f, 450.f, 2.4f},      {0.97f, 0.5f, -3.5f, 450.f, 2.4f},
                              {0.95f, 0.47f, -13.2f, 800.f, 2.2f}, {0.9f, 0.45f, -16.5f, 950.f, 2.2f},
                              {0.9f, 0.43f, -19.5f, 1120.f, 2.1f}, {0.8f, 0.4f, -22.f, 1350.f, 2.1f}};
const wchar_t* kNames[6] = {L"Strike 0", L"Strike 1", L"Strike 2", L"Strike 3", L"Strike 4", L"Strike 5"};
// Anything outside 0 to 4 uses row 5, so the table index stays in range for large or negative
// choices.
int voicingIndex(int choice) { return (choice >= 0 && choice <= 4) ? choice : 5; }
} // namespace

namespace {
const float kAttacks[] = {0.f, 0.001f, 0.002f, 0.003f, 0.004f, 0.005f};
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.f),
    DSPLib::choice(L"1", 0.002f, kAttacks, kNames, 0, nullptr, fxPrecisionDrive::choiceFor),
    DSPLib::knob(L"2", 0.5f),
    DSPLib::knob(L"3", 0.5f),
};
} // namespace

fxPrecisionDrive::fxPrecisionDrive() : RuveDriveChain(kParams) {
    m_dry.resizeTo(DSPLib::kMaxBlockSize);
    // Flat starting shapes, matching voicing row 0 and the bright knob at 0.5, in place before
    // applyDefaults asks the fades for a redesign.
    m_voicing.setLS(0.f, 450.f, 2.4f);
    m_bright1.setHS(0.f, 400.f, 1.75f);
    m_bright2.setHS(0.f, 1300.f, 2.3f);
    applyDefaults();
    onSampleRateChanged();
}

void fxPrecisionDrive::onSampleRateChanged() {
    setOversampling();
    m_dc.DCBlockSet(0.997f);
    m_subCut.setLS(-20.f, 30.f, 4.f);
    m_lowCut.setLS(-16.f, 165.f, 2.8f);
    m_trebleCut.setHS(-18.f, 4000.f, 2.4f);
    m_air.setHS(-5.f, 13500.f, 2.4f);
    m_top.setHS(-18.f, 20700.f, 2.4f);
    m_mid.setPK(0.5f, 650.f, 0.7f);
}

void fxPrecisionDrive::applyKnob(int index, float v) {
    switch (index) {
    case 0: {
        static const float xs[] = {0.f, 0.25f, 0.5f, 0.75f, 1.f};
        static const float G[] = {14.f, 31.f, 41.f, 45.f, 47.f};
        // The table is in dB: 0.25 gives 31 dB, a factor of about 35.5.
        m_drive = float(std::pow(10.0, double(DriveClassic::piecewise(xs, G, 5, v)) / 20.0));
        break;
    }
    case 1: {
        m_choice = choiceFor(v);
        const Voicing& r = kVoicings[voicingIndex(m_choice)];
        m_W = r.W;
        m_D = r.D;
        m_voicingFade.redesign(m_voicing, [&](FiltBiquad& f) { f.setLS(r.gain, r.corner, r.slope); });
        break;
    }
    case 2: {
        // Knob positions shared by both shelves; 0.5 is flat. Below it the first shelf cuts while
        // the second lifts higher up: at 0.25, -8.2 dB at 330 Hz and +5.3 dB at 1180 Hz. Above it
        // the second stays at 0 dB.
        static const float bs[] = {0.f, 0.25f, 0.5f, 0.75f, 1.f};
        static const float g1[] = {-13.5f, -8.2f, 0.f, 7.7f, 18.3f};
        static const float f1[] = {490.f, 330.f, 400.f, 400.f, 925.f};
        static const float s1[] = {1.9f, 1.9f, 1.75f, 1.75f, 1.65f};
        static const float g2[] = {6.f, 5.3f, 0.f, 0.f, 0.f};
        static const float f2[] = {4600.f, 1180.f, 1300.f, 1300.f, 1300.f};
        static const float s2[] = {2.2f, 1.8f, 2.3f, 2.3f, 2.3f};
        using DriveClassic::piecewise;
        m_bright1Fade.redesign(m_bright1, [&](FiltBiquad& f) {
            f.setHS(piecewise(bs, g1, 5, v), piecewise(bs, f1, 5, v), piecewise(bs, s1, 5, v));
        });
        m_bright2Fade.redesign(m_bright2, [&](FiltBiquad& f) {
            f.setHS(piecewise(bs, g2, 5, v), piecewise(bs, f2, 5, v), piecewise(bs, s2, 5, v));
        });
        break;
    }
    case 3: m_volume = v; break;
    default: break;
    }
}

void fxPrecisionDrive::clearSignal() {
    for (FiltBiquad* f : {&m_voicing, &m_subCut, &m_lowCut, &m_bright1, &m_bright2, &m_trebleCut, &m_air, &m_top, &m_mid})
        f->clear();
    for (BiquadJumpFade* g : {&m_voicingFade, &m_bright1Fade, &m_bright2Fade}) g->clear();
    m_dc.clear();
}

void fxPrecisionDrive::kernel(const float* in, float* out, int n) {
    float* dry = m_dry.data;
    // Copied before the voicing shelf, so the mix can return lows that the driven path has lost.
    std::memcpy(dry, in, sizeof(float) * size_t(n));
    m_voicingFade.process(m_voicing, dry, out, n);
    m_subCut.vDSP_process(out, out, n);
    m_lowCut.vDSP_process(out, out, n);
    // Adds 18 dB ahead of the clipper, and the 0.12589255 after it takes the same 18 dB off. Below
    // the knee the net gain is therefore m_drive; change one factor and the other must follow.
    const float g = m_drive * 7.9432821f;
    oversample(out, n, [g](float* x, int m) {
        for (int i = 0; i < m; ++i) {
            const float v = g * x[i];
            float y = v;
            // Linear up to 0.45, then bends with a matching slope toward about 1.22. For v = 1.45
            // the excess is 1, giving 0.45 + 1 / 2.3 = 0.885. The negative side mirrors it, and
            // its denominator stays above 1.
            if (v > 0.45f) y = 0.45f + (v - 0.45f) / (1.f + 1.3f * (v - 0.45f));
            else if (v < -0.45f) y = -0.45f + (v + 0.45f) / (1.f - 1.3f * (v + 0.45f));
            x[i] = y * 0.12589255f;
        }
    });
    // The weights needn't add up to 1: choice 2 uses 0.95 driven and 0.47 dry. The filters below
    // act on both parts.
    for (int i = 0; i < n; ++i) out[i] = out[i] * m_W + dry[i] * m_D;
    m_bright1Fade.process(m_bright1, out, out, n);
    m_bright2Fade.process(m_bright2, out, out, n);
    for (FiltBiquad* f : {&m_trebleCut, &m_air, &m_top, &m_mid}) f->vDSP_process(out, out, n);
    m_dc.DCBlockProcess(out, out, n);
    for (int i = 0; i < n; ++i) out[i] *= m_volume;
}

OV_REGISTER_FX(fxPrecisionDrive);
