#pragma once

#include "dsp/framework/AutoBuffer.h"

// Short sine-modulated delay added on top of the unchanged input (with optional feedback): the
// thickening stage of the metal synth. Modes give a chorus, a slow shimmer, a swept flange and a
// vibrato-like doubling; mode 0 passes the input through. One channel; process never allocates.
class SynthMod {
public:
    static constexpr float kBufferSeconds = 0.03f;

    SynthMod();

    void setSampleRate(float rate);
    void onSampleRateChanged();
    void setMode(int mode);
    void setDepthLevel(float x);
    void setRate(float hz);
    void setDelaySec(float s);
    void setDepthSec(float s);
    void setMix(float mix);
    void setFeedback(float fb);
    // Clears the line, the write position, the modulation phase and the fed-back sample.
    void reset();
    // in and out may be the same buffer.
    void process(const float* in, float* out, int count);
    // a.process(io, io, count) then b.process(io, io, count).
    static void processSeries(SynthMod& a, SynthMod& b, float* io, int count);
    // processSeries(a0, b0, io0, count) then processSeries(a1, b1, io1, count): stages on one
    // modulation phase (one rate, one counter), within a channel or across the two, share their
    // sines.
    static void processSeriesPair(SynthMod& a0, SynthMod& b0, float* io0, SynthMod& a1, SynthMod& b1, float* io1,
                                  int count);

    int getMode() const { return m_mode; }
    float getMix() const { return m_mix; }
    float getFeedback() const { return m_feedback; }
    float getDelaySamples() const { return m_delay; }
    float getDepthSamples() const { return m_depth; }
    int bufferLength() const { return m_length; }
    // The delay of the last sample, after the clamp to the line.
    float lastModulatedDelay() const { return m_modDelay; }
    // The longest delay the line can read: the interpolation needs the next sample too.
    float maxDelay() const { return float(m_length - 2); }

private:
    // The next take (at most 64) modulation sines, the counter moved on.
    void sines(float* sine, int take);
    // The line over take samples with their sines.
    void line(const float* in, float* out, const float* sine, int take);

    float m_rate = 44100.f;
    int m_write = 0;
    int m_modCounter = 0;
    float m_modDelay = 0.f;
    float m_feedback = 0.f;
    float m_modRate = 1.f;
    float m_depth = 0.0012f * 44100.f;
    float m_mix = 0.7f;
    float m_storedRate = 1.f, m_storedDepth = 0.0012f, m_storedMix = 0.7f, m_storedFeedback = 0.f,
          m_storedDelay = 0.0053f;
    int m_mode = 0;
    int m_length = 1323;
    AutoBuffer m_buffer;
    float m_last = 0.f;
    float m_delay = 0.0053f * 44100.f;
    float m_depthLevel = 1.f;
};
