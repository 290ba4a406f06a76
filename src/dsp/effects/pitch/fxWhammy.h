#pragma once
#include <memory>

#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/framework/ParamFx.h"

namespace soundtouch {
class SoundTouch;
}

// Pitch pedal: the pedal bends the pitch over one of ten intervals (whammy) or bends a
// harmony voice mixed with the dry signal (harmony). SoundTouch stretches the time by the
// pitch ratio; a resampler of our own reads the stretched signal back at that ratio, because
// SoundTouch's own rate change reallocates its filter on every pitch move.
class fxWhammy : public ParamFx {
public:
    static constexpr int kFrame = 256;
    fxWhammy();
    ~fxWhammy() override;

    // Hands the new rate to the pitch shifter and empties its pipeline.
    void onSampleRateChanged() override;
    void process(const ProcessParam& p) override;
    void process(float**, float**, int) override {}
    // Empties the pitch shifter's pipeline.
    void reset() override;

    // Probes.
    float level() const { return m_fLevel; }
    float pedal() const { return m_fPedal; }
    bool harmony() const { return m_fMode >= 1.f; }
    int interval() const { return m_iWhammyIndex; }
    // Last shift handed to the shifter, in semitones.
    float shiftSemitones() const { return m_fShift; }

protected:
    void onParameter(int index, float x) override;

private:
    void setPitch();
    void prime();
    bool receiveChunk(float* dst, int n);
    void pull();
    void clearPipeline();
    // The shifter's body over one frame of kFrame samples.
    void processFrame(const float* x, float* y);

    AutoBuffer m_work;
    float m_fLevel = 0.f;
    float m_fPedal = 0.f;
    float m_fPedalTarget = 0.f;
    float m_fMode = 0.f;
    float m_fKnob4 = 0.f, m_fKnob5 = 0.f;
    std::unique_ptr<soundtouch::SoundTouch> m_st;
    int m_iWhammyIndex = 5, m_iHarmonyIndex = 5;
    float m_fShift = 0.f;
    bool m_bStarted = false;
    double m_dRatio = 1.0;
    AutoBuffer m_tmp, m_ring;
    long long m_llWritten = 0;
    double m_dRead = 0.0;
    FiltBiquad m_aa[2];
    // Fixed frames, whatever the host's block: the input gathers here, and the output of the
    // last frame is handed out one frame later (a constant latency of one frame).
    AutoBuffer m_frameIn, m_frameOut;
    int m_iFramePos = 0;
};
