#pragma once

#include <vector>

// General FIR convolver with caller-supplied coefficients (impulse responses, measured filters).
// SetFIRLength allocates everything, so Process never allocates; it works through chunks of
// kChunk samples and accepts any block length.
class ProcessFIR {
public:
    ProcessFIR() = default;

    // L taps (coefficients zeroed until SetFIRCoef), zeroed history. L < 1 clears the filter.
    void SetFIRLength(int L);
    // Copies getLength() coefficients.
    void SetFIRCoef(const float* coefs);
    // Filters n samples; in may equal out. Without taps the output is silence.
    void Process(const float* in, float* out, int n);
    void clearHistory();

    int getLength() const { return m_length; }
    const float* getCoefficients() const { return m_coef.data(); }

    static constexpr int kChunk = 4096;

private:
    int m_length = 0;
    std::vector<float> m_coef;
    std::vector<float> m_history;
    std::vector<float> m_work;
};
