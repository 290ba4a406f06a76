#pragma once

// Maps a knob to a gain through a fixed polynomial curve; the gain is smoothed per sample.
class Taper {
public:
    void setType(int type) { m_type = type; }
    int getType() const { return m_type; }
    void setKnob(float knob);
    void process(const float* in, float* out, unsigned n);

    float getTargetGain() const { return m_target; }
    float getGain() const { return m_gain; }

private:
    float m_target = 0.f;
    float m_gain = 0.f;
    int m_type = 0;
};
