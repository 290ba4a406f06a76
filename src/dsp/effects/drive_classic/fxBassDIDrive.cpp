/*
 * Runs a bass signal through filters, a presence stage, a drive gain and an oversampled clipper,
 * adds the dry input back, shapes the sum with more filters and a tone stack, and then crossfades
 * that against the dry input. Knob handlers store targets for blend and level, and kernel glides
 * towards them sample by sample, keeping the reached values between blocks. The dry copy taken at
 * the start of a block serves both the sum after the clipper and the final blend.
 */
#include "dsp/effects/drive_classic/RuveFuzzBass.h"
#include "dsp/framework/FxRegistry.h"

#include <cstring>

namespace {
const float kGains[5][3] = {{0.05213379f, 0.26213378f, 0.26213378f},
                            {0.05777899f, 0.309779f, 0.309779f},
                            {0.05177431f, 0.38777432f, 0.40177432f},
                            {0.06148416f, 0.53748417f, 0.56548417f},
                            {0.05876003f, 0.92676f, 1.f}};
const float kCorners[5][2] = {{150.f, 3070.f}, {180.f, 3000.f}, {240.f, 2370.f}, {350.f, 2500.f}, {650.f, 1360.f}};
} // namespace

namespace {
const DSPLib::ParamSpec kParams[] = {
    DSPLib::knob(L"0", 0.6f),
    DSPLib::knob(L"1", 0.6f),
    DSPLib::knob(L"2", 0.6f),
    DSPLib::knob(L"3", 0.6f),
    DSPLib::knob(L"4", 0.6f),
    DSPLib::knob(L"5", 0.4f),
};
} // namespace

fxBassDIDrive::fxBassDIDrive() : fxBassDIDrive(0.01, true) {}

// glide is the share of the remaining distance covered per sample. A value of 1 or more makes
// blend and level jump straight to their targets.
fxBassDIDrive::fxBassDIDrive(double glide, bool preAlias) : RuveDriveChain(kParams), m_glide(glide) {
    m_preAlias = preAlias;
    // Half the fraction of the common overdrive curve, so it shares its pole and its guard.
    m_curve.setRational(2.f, 2.5f, 0.f, 2.586685f, -0.7319134f, 0.012284464f, 2.69229f, -0.8542217f);
    m_drive.setType(1);
    // Both start at zero, so the first block rises from silence instead of starting at full level.
    m_blend = m_level = 0.0;
    m_dry.resizeTo(DSPLib::kMaxBlockSize);
    m_presence.setTable(m_table);
    onSampleRateChanged();
    applyDefaults();
}

void fxBassDIDrive::onSampleRateChanged() {
    setOversampling();
    m_dc.DCBlockSet(0.998f);
    m_stack.setType(9);
    DriveClassic::buildToneTable(m_table, kGains, kCorners, tableRate());
    m_hp.setHPF(72.f);
    m_lowCut.setLS(-10.f, 300.f, 4.f);
    m_bp.setBP(0.f, 716.f, 1.f);
    m_lowBoost.setLS(16.f, 300.f, 4.f);
    m_lp1.setLP(0.f, 2224.f, 1.f);
    m_lp2.setLP(0.f, 2800.f, 0.7f);
    m_midCut.setPK(-10.8f, 424.f, 0.53f);
    m_outHp.setHPF(60.f);
}

void fxBassDIDrive::applyKnob(int index, float v) {
    switch (index) {
    // The knob spans a gain of 0 to 2, so the default 0.6 asks for 1.2.
    case 0: m_levelTarget = 2.0 * double(v); break;
    case 1: m_blendTarget = v; break;
    case 2:
    // Either knob sets the whole stack, so both are read back through knob() and v is not used.
    // The middle control stays fixed at 0.5.
    case 3: m_stack.setKnobs(knob(3), 0.5f, knob(2)); break;
    case 4: m_drive.setKnob(v); break;
    case 5: m_presence.setKnob(v); break;
    default: break;
    }
}

void fxBassDIDrive::kernel(const float* in, float* out, int n) {
    float* dry = m_dry.data;
    // The copy comes before any write to out, so the dry signal survives when in and out are the
    // same buffer. n must not exceed kMaxBlockSize, the size given to m_dry.
    std::memcpy(dry, in, sizeof(float) * size_t(n));
    m_hp.HPF_Process(dry, out, n);
    m_lowCut.vDSP_process(out, out, n);
    m_bp.vDSP_process(out, out, n);
    m_presence.process(out, out, n);
    m_drive.process(out, out, unsigned(n));
    oversample(out, n, [&](float* x, int m) { DriveClassic::overdriveCurve(m_curve, x, m); });
    m_dc.DCBlockProcess(out, out, n);
    // Dry is added at full level here, so even a blend of 1 still contains it, coloured by the
    // filters below.
    for (int i = 0; i < n; ++i) out[i] += dry[i];
    m_lowBoost.vDSP_process(out, out, n);
    m_lp1.vDSP_process(out, out, n);
    m_lp2.vDSP_process(out, out, n);
    m_midCut.vDSP_process(out, out, n);
    m_stack.process(out, out, unsigned(n));
    double b = m_blend;
    for (int i = 0; i < n; ++i) {
        // With a glide of 0.01 and a target of 0.6, a blend of 0 moves to 0.006, then to 0.01194.
        b = m_glide >= 1.0 ? m_blendTarget : b + (m_blendTarget - b) * m_glide;
        out[i] = float(b * double(out[i]) + (1.0 - b) * double(dry[i]));
    }
    m_blend = b;
    // This high-pass follows the blend, so it acts on the dry part too.
    m_outHp.HPF_Process(out, out, n);
    double L = m_level;
    for (int i = 0; i < n; ++i) {
        L = m_glide >= 1.0 ? m_levelTarget : L + (m_levelTarget - L) * m_glide;
        out[i] = float(double(out[i]) * L);
    }
    m_level = L;
}

OV_REGISTER_FX(fxBassDIDrive);
