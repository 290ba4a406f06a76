#include "dsp/effects/dynamics/FxBlueCompRuvo.h"
#include "dsp/blocks/dynamics/CompDetector.h"

#include <algorithm>
#include <cmath>

#include "dsp/effects/dynamics/DynUtil.h"
#include "dsp/framework/FxRegistry.h"
#include "platform/vdsp/VecExpLog.h"

namespace {
const DSPLib::ParamSpec kParams[] = {DSPLib::knob(L"0", 0.6f), DSPLib::knob(L"1", 0.48f), DSPLib::knob(L"2", 0.4f),
                                     DSPLib::knob(L"3", 0.6f)};
} // namespace

FxBlueCompRuvo::FxBlueCompRuvo() : ParamFx(kParams) {
    m_fReleaseTime = 0.25f;
    m_fRatio = 5.f;
    onSampleRateChanged();
    applyDefaults();
}

float FxBlueCompRuvo::attackTimeFor(float xf) {
    const double x = double(DSPLib::clampParam(xf));
    const float p = float(1.8518901 * x * x * x - 0.93320858 * x * x + 0.081999624 * x + 0.00040519976);
    return 0.1f * p + 0.001f;
}

void FxBlueCompRuvo::onSampleRateChanged() {
    m_fReleaseCoef = DynUtil::timeCoef(m_fReleaseTime, LibCommon::sampleRate);
}

void FxBlueCompRuvo::onParameter(int index, float x) {
    switch (index) {
    case 0: m_fTargetGain = DynUtil::dbToLin(30.0 * double(x) - 9.0); break;
    case 1: m_shelf.setHS(18.f * x - 9.f, 1000.f, 4.f); break;
    case 2:
        m_fAttackTime = attackTimeFor(x);
        m_fAttackCoef = DynUtil::timeCoef(m_fAttackTime, LibCommon::sampleRate);
        break;
    case 3: m_fTargetThreshold = 40.f * DynUtil::taperQ(x) - 40.f; break;
    }
}

void FxBlueCompRuvo::reset() {
    m_fEnvelope = 0.f;
    m_fLevel = -96.f;
    m_fGain = 1.f;
    m_shelf.clear();
    setParameter(1, param(1));
}

void FxBlueCompRuvo::process(float** in, float** out, int samples) {
    if (samples <= 0 || !in || !out)
        return;
    processWithFade(in, out, samples, 1, [&] {
        const float* x = in[0];
        float* y = out[0];
        const float slope = 1.f / m_fRatio - 1.f;
        // In passes: the serial glides and envelope first, then the levels' logarithms and the
        // gains' powers of ten in vector passes (per sample the values of levelDb and dbToLin).
        constexpr int kChunk = 256;
        float env[kChunk], lg[kChunk], thr[kChunk], outGain[kChunk], gain[kChunk];
        double reductionDb[kChunk];
        const float target = m_fTargetThreshold;
        for (int pos = 0; pos < samples; pos += kChunk) {
            const int m = std::min(kChunk, samples - pos);
            const float* xs = x + pos;
            float e = m_fEnvelope, gs = m_fGainSmooth, ts = m_fThresholdSmooth;
            for (int i = 0; i < m; ++i) {
                gs += 0.01f * (m_fTargetGain - gs);
                ts += 0.01f * (target - ts);
                const float a = CompDetector::rectify(xs[i]);
                e -= m_fReleaseCoef * e;
                if (a > e)
                    e += m_fAttackCoef * (a - e);
                env[i] = e;
                thr[i] = ts;
                outGain[i] = gs;
                // Levels below the floor read as the floor: their logarithm is not needed.
                lg[i] = double(e) < DynLaw::kFloorEnvelope ? 1.f : e;
            }
            m_fEnvelope = e;
            m_fGainSmooth = gs;
            m_fThresholdSmooth = ts;
            vecexplog::log10(lg, lg, m);
            float level = m_fLevel, reduction = m_fGainReduction;
            for (int i = 0; i < m; ++i) {
                level = double(env[i]) < DynLaw::kFloorEnvelope ? -100.f : 20.f * lg[i];
                reduction = target > level ? 0.f : (level - thr[i]) * slope;
                reductionDb[i] = double(reduction);
            }
            m_fLevel = level;
            m_fGainReduction = reduction;
            vecexplog::dbToGain(reductionDb, gain, m);
            float* ys = y + pos;
            for (int i = 0; i < m; ++i) ys[i] = gain[i] * xs[i] * outGain[i];
            m_fGain = gain[m - 1];
        }
        bool silent = true;
        for (int i = 0; i < samples && silent; ++i)
            silent = y[i] == 0.f;
        m_shelf.vDSP_process(y, y, samples);
        // The shelf's ringing tail would otherwise decay through the subnormal range.
        for (int i = 0; i < samples; ++i)
            if (std::fabs(y[i]) < 1e-20f)
                y[i] = 0.f;
        if (silent && y[samples - 1] == 0.f) {
            m_shelf.clear();
            setParameter(1, param(1));
        }
    });
}

OV_REGISTER_FX(FxBlueCompRuvo);
