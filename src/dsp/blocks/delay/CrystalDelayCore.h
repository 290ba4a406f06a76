#pragma once

#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/framework/AutoBuffer.h"

// Delay whose repeats are pitch-shifted: sliced segments of the line are read at the pitch ratio
// and crossfaded, with a low-pass (and optional low/high-pass biquads) in the feedback path.
// Filter designs follow the process-wide rate, as every block's do.
class CrystalDelayCore {
public:
    CrystalDelayCore();

    void setSampleRate(float rate);
    float getSampleRate() const { return sampleRate; }

    // Semitones are kept within +-48.
    void setSemitone(float st);
    float getSemitone() const { return semitone; }
    // |feedback| is kept below 1: nothing in the loop limits it.
    void setFeedback(float fb);
    float getFeedback() const { return feedback; }
    void setDelayTime(float seconds);
    float getDelayTime() const { return delayTime; }
    void setSliceTime(float seconds);
    float getSliceTime() const { return sliceTime; }
    void setDryLevel(float v);
    float getDryLevel() const { return dryLevel; }
    void setWetLevel(float v);
    float getWetLevel() const { return wetLevel; }

    void setFeedbackLowPassFilt(int on, float freq);
    void setFeedbackHighPassFilt(int on, float freq);

    void reset();
    // Runs the DC blocker in place on in, then writes n samples to out (which may be in).
    void process(float* in, float* out, int n);
    // Where FMA runs, the feedback low-pass's and the DC blocker's recursions and the line's
    // reads fused (the output moves by float rounding only); off by default.
    void allowFusedRounding() { fusedRounding = true; }

    int getLineLength() const { return lineLength; }
    float getSliceLength() const { return sliceLength; }
    float getCrossfadeLength() const { return crossfadeLength; }

    static constexpr float kMaxRate = 96000.f;
    static constexpr float kLineSeconds = 4.01f;

private:
    template <bool Fused> void processOf(float* in, float* out, int n);
    void processFused(float* in, float* out, int n);
    void designFilters();
    void limitTimes();

    float sampleRate = 44100.f;
    AutoBuffer line;      // capacity for the highest rate, allocated once
    int lineLength = 176841;
    int writeIndex = 0;

    float delayTime = 0.f, feedback = 0.f, sliceTime = 0.3f, dryLevel = 1.f, wetLevel = 1.f;
    float semitone = 0.f, ratio = 1.f;
    float targetDelay = 0.f, smoothDelay = 0.f;

    float sliceLength = 0.f, countdown = 0.f, readPos = 0.f, crossfadeLength = 0.f, sinceStart = 0.f;
    float prevReadPos = 0.f, fadeSample = 0.f, y = 0.f;

    FiltOnePole dcBlock;
    FiltOnePole fbLowPass;
    bool lpOn = false, hpOn = false;
    float lpFreq = 12000.f, hpFreq = 1300.f;
    FiltBiquad lp, hp;
    bool fusedRounding = false;
};
