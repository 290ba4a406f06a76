#pragma once

#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/gain/Taper.h"
#include "dsp/framework/ParamFx.h"

// Analog-style sub-octave divider: a comparator with adaptive half-wave thresholds squares the
// input, flip-flops divide it by two and four, the smoothed squares are shaped by the input's
// envelope and the input itself, filtered and mixed with the direct signal and the band
// below 110 Hz.
class OctaveDivider : public ParamFx {
public:
    void onSampleRateChanged() override;
    // Clears the divider, the envelopes and the filter memories.
    void reset() override;
    void process(float** in, float** out, int samples) override;

    // Probes.
    float directTarget() const { return m_direct.getTargetGain(); }
    float oneTarget() const { return m_one.getTargetGain(); }
    float twoTarget() const { return m_two.getTargetGain(); }

protected:
    OctaveDivider(bool bass, std::span<const DSPLib::ParamSpec> table);
    Taper m_direct, m_one, m_two;
    FiltBiquad m_tone;

private:
    void resetDivider();
    void designFilters();

    bool m_bBass;
    float m_fEnvPos = 0.f, m_fEnvNeg = 0.f, m_fEnvIn = 0.f;
    float m_fState = 0.f, m_fPrevState = 0.f, m_fSquare = 1.f;
    int m_iCount = 0;
    float m_fQuarterSign = 1.f;
    AutoBuffer m_pos, m_neg, m_s1, m_s2, m_v1, m_low, m_v2;
    float m_fR1 = 0.f, m_fA1 = 0.f, m_fR2 = 0.f, m_fA2 = 0.f;
    FiltBiquad m_detLp, m_smooth1, m_smooth2, m_voiceLp[2], m_voiceHp[2], m_lowLp[2];
};

class FxOctave : public OctaveDivider {
public:
    FxOctave();

protected:
    void onParameter(int index, float value) override;
};

class FxBassOctave : public OctaveDivider {
public:
    FxBassOctave();

protected:
    void onParameter(int index, float value) override;

private:
    // Last tone chosen: 0 none yet, 1 low shelf, 2 presence peak.
    int m_iToneKind = 0;
};
