#pragma once
#include <algorithm>
#include "dsp/blocks/gain/KnobLaws.h"
#include "dsp/effects/routing/RoutingFxBase.h"

// Joins two stereo paths into one output: each path summed to mono, then gain, pan and a
// delay of up to 3 ms. Inputs: [0] first left, [1] first right, [2] second left,
// [3] second right. Writes [0] and, for two channels, [1].
class fxMixer : public RoutingFxBase {
public:
    fxMixer();
    // Four path inputs; one output per channel, two where it writes stereo.
    int outputCount(int channels) const override { return writesStereo(std::min(channels, 2)) ? 2 : 1; }

    void reset() override;
    void onSampleRateChanged() override;
    void process(const ProcessParam& p) override;

    float gainLinear(int path) const { return path == 0 ? m_fGain1 : m_fGain2; }
    float gainDb(int path) const { return path == 0 ? m_fGainDb1 : m_fGainDb2; }
    int delaySamples(int path) const { return path == 0 ? m_iDelay1 : m_iDelay2; }

    static constexpr int kRingSize = 10000;
    static constexpr float kMaxDelayMs = 3.f;
    // Mixer gain curve: -100.1 dB at 0, -6.03 dB at 0.76, +5.995 dB at 1.
    static float gainCurveDb(float x);
    static std::wstring panText(float v);
    int delayFor(float ms) const;

protected:
    // Form of the gain knob; the stereo-out mixer shifts it.
    virtual float gainDbFor(float x) const { return gainCurveDb(x); }
    virtual float linearFor(float x, float db) const { return KnobLaw::dbToGain(db); }
    virtual std::wstring gainText(float db) const;
    virtual void kernel(float** in, float** out, int C, int n);
    virtual bool writesStereo(int C) const { return C == 2; }

    void onParameter(int index, float value) override;
    std::wstring paramText(int index, float value) const override;
    // Writes the four rings and returns the delayed samples of one frame.
    void advance(float l1, float r1, float l2, float r2, bool stereo, float& L1, float& R1, float& L2, float& R2);

    float m_fGain1 = 1.f, m_fGain2 = 1.f;
    float m_fGainDb1 = 0.f, m_fGainDb2 = 0.f;
    float m_fPan1 = 0.5f, m_fPan2 = 0.5f;
    float m_fDelayMs1 = 0.f, m_fDelayMs2 = 0.f;
    int m_iDelay1 = 0, m_iDelay2 = 0;
    float m_ring[4][kRingSize] = {};
    int m_iWrite1 = 0, m_iRead1 = 0, m_iWrite2 = 0, m_iRead2 = 0;
};

// Two paths to a stereo output; the gain curve is shifted by +6.03265 dB so that the
// default knob (0.76) is unity, and knob 0 mutes the path. Always writes [0] and [1].
class fxMixerStereoOut : public fxMixer {
public:
    fxMixerStereoOut();

    static float stereoGainDb(float x) { return float(double(gainCurveDb(x)) + 6.03265); }

protected:
    float gainDbFor(float x) const override { return stereoGainDb(x); }
    float linearFor(float x, float db) const override { return x == 0.f ? 0.f : KnobLaw::dbToGain(db); }
    std::wstring gainText(float db) const override;
    void kernel(float** in, float** out, int C, int n) override;
    bool writesStereo(int) const override { return true; }
};
