#pragma once
#include <cstring>

// Maps a knob to a gain through a fixed polynomial curve; the gain is smoothed per sample.
class Taper {
public:
    // The curve of a type at a knob value, unclamped: types 1, 4 and 5 are evaluated in double
    // and rounded to float, every other type is the general quartic taper in single precision
    // (0 at 0, about 0.2962 at 0.5, 0.99881 at 1). Knob laws elsewhere use this instead of
    // writing the polynomials out again.
    static float curve(int type, float knob);

    void setType(int type) { m_type = type; }
    int getType() const { return m_type; }
    void setKnob(float knob);
    void process(const float* in, float* out, unsigned n);
    // The gain smoothing of process, for gains mapped elsewhere: gain moves 0.2 % of the way to
    // target per sample and scales in into out (in may equal out).
    static void ramp(const float* in, float* out, int n, float& gain, float target);

    // Whether process() would scale by the gain as it stands (the smoothing step gives it back
    // bit for bit, as every later step would); gain is then that gain.
    bool settled(float& gain) const
    {
        const float next = 0.002f * m_target + 0.998f * m_gain;
        gain = m_gain;
        return std::memcmp(&next, &m_gain, sizeof next) == 0;
    }

    float getTargetGain() const { return m_target; }
    float getGain() const { return m_gain; }

private:
    float m_target = 0.f;
    float m_gain = 0.f;
    int m_type = 0;
};
