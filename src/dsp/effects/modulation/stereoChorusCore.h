#pragma once
#include "dsp/effects/modulation/ModulationUtil.h"

// Two-group multi-voice chorus engine owned by several chorus and vibe effects.
// Group 0 reads the left input, any other group number the right one. Processes sample by
// sample, so any block length works and nothing is allocated.
class stereoChorusCore {
public:
    enum LFOType : int { Sine = 0, Triangle = 1, SawUp = 2, SawDown = 3 };

    stereoChorusCore();

    void setSampleRate(float rate);
    void setRate(int group, float hz);
    void setDepth(int group, float knob);
    void setLFOType(int group, LFOType type);
    void setNoVoice(int group, int n);
    void setDelay(int group, float knob);
    void setPan(int group, float pan);
    void setWidth(float width);
    void setMix(float mix);
    void reset();
    // in and out may be the same buffers; out may also be separate wet buffers.
    void process(float** in, float** out, int frames, int channels);

    // Read-outs for owners and tests.
    float sampleRate() const { return m_sampleRate; }
    float currentRate(int group) const { return g(group).rate; }
    float targetRate(int group) const { return g(group).rateTarget; }
    float targetDepth(int group) const { return g(group).depthTarget; }
    float voiceDelay(int group, int voice) const { return g(group).delays[voice & 3]; }
    float baseDelayMs(int group) const { return m_baseDelay[sel(group)]; }
    float sideGain() const { return m_sideGain; }
    float midGain() const { return m_midGain; }
    int voices(int group) const { return g(group).voices; }

private:
    static int sel(int group) { return group == 0 ? 0 : 1; }
    modfx::ChorusGroup& g(int group) { return m_group[sel(group)]; }
    const modfx::ChorusGroup& g(int group) const { return m_group[sel(group)]; }
    void applyDelay(int s);

    modfx::ChorusGroup m_group[2];
    float m_maxDepth = 0.002f;
    float m_depthKnob[2] = {0.5f, 0.5f};
    float m_baseDelay[2] = {10.5f, 10.5f};
    float m_delayKnob[2] = {0.5f, 0.5f};
    float m_width = 0.5f;
    float m_sideGain = 1.9952623f;
    float m_midGain = 0.5011872f;
    float m_mix = 0.5f;
    float m_pan[2] = {0.f, 1.f};
    float m_sampleRate = 44100.f;
};
