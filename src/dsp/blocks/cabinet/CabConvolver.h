#pragma once
#include <vector>

#include "dsp/blocks/resample/ProcessFIR.h"

// The cabinets' block convolution: a ProcessFIR whose taps come from a response that may be
// shorter than the FIR length (the rest is zero) or absent (silence). Changing the response
// keeps the history; changing the length clears it.
class CabConvolver {
public:
    void setFirLength(int L);
    int getFirLength() const { return m_fir.getLength(); }
    // Takes min(len, L) samples of h; null or len <= 0 gives zero taps.
    void setResponse(const float* h, int len);
    void process(const float* in, float* out, int n) { m_fir.Process(in, out, n); }
    void clearHistory() { m_fir.clearHistory(); }
    const float* taps() const { return m_fir.getCoefficients(); }

    static constexpr int kMaxLength = 16384;

private:
    void load();

    ProcessFIR m_fir;
    std::vector<float> m_staging;
    const float* m_src = nullptr;
    int m_srcLen = 0;
};
