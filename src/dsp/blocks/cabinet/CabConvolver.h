#pragma once
#include <vector>

#include "platform/vdsp/FirConvolver.h"

// The cabinets' block convolution: a FirConvolver whose taps come from a response that may be
// shorter than the FIR length (the rest is zero) or absent (silence). Changing the response
// keeps the history; changing the length clears it.
class CabConvolver {
public:
    void setFirLength(int L);
    int getFirLength() const { return m_fir.length(); }
    // The FFT block, 0 when the convolution is direct.
    int partition() const { return m_fir.partition(); }
    // Takes min(len, L) samples of h; null or len <= 0 gives zero taps.
    void setResponse(const float* h, int len);
    void process(const float* in, float* out, int n) { m_fir.process(in, out, n); }
    // a.process(xA, xA, n) then b.process(xB, xB, n) (see FirConvolver::processPair).
    static void processPair(CabConvolver& a, CabConvolver& b, float* xA, float* xB, int n)
    {
        FirConvolver::processPair(a.m_fir, b.m_fir, xA, xB, n);
    }
    // The input into the history, no output (see FirConvolver::feed).
    void feed(const float* in, int n) { m_fir.feed(in, n); }
    void clearHistory() { m_fir.clearHistory(); }
    // Takes the leader's input spectra where the inputs agree (see FirConvolver::follow).
    void follow(CabConvolver& leader) { m_fir.follow(&leader.m_fir); }
    const float* taps() const { return m_fir.taps(); }

    static constexpr int kMaxLength = 16384;

private:
    void load();

    FirConvolver m_fir;
    std::vector<float> m_staging;
    const float* m_src = nullptr;
    int m_srcLen = 0;
};
