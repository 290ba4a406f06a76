#pragma once

// Streaming linear-interpolation resampler. Positions are in input samples of the current
// block; the previous block's last sample is kept for the positions between two blocks.
class Resample {
public:
    Resample() = default;

    // Index 1 sets the ratio (output samples per input sample); a ratio that is not a positive
    // finite number is refused. Other indices change nothing.
    void setParameter(int index, float value);
    void reset();

    // Writes about n * ratio samples into out (which holds at least n * ratio + 1) and their
    // count into outCount.
    void process(const float* in, float* out, int n, int& outCount);
    // Writes exactly m samples spread over the n inputs; ratio and position are not used.
    void process_fixed_outsize(const float* in, float* out, int n, int m);

    float getRatio() const { return m_ratio; }
    float getPosition() const { return m_pos; }

private:
    float m_ratio = 1.f;
    float m_step = 1.f;
    float m_pos = 0.f;
    float m_prev = 0.f;
};
