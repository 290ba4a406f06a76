#pragma once

#include "platform/vdsp/FirConvolver.h"

// General FIR convolver with caller-supplied coefficients (impulse responses, measured filters).
// SetFIRLength allocates everything, so Process never allocates; it accepts any block length.
// The vector layer's convolver picks direct or partitioned FFT convolution by length.
class ProcessFIR {
public:
    ProcessFIR() = default;

    // L taps (coefficients zeroed until SetFIRCoef), zeroed history. L < 1 clears the filter.
    void SetFIRLength(int L) { m_fir.setLength(L); }
    // Copies getLength() coefficients.
    void SetFIRCoef(const float* coefs) { m_fir.setTaps(coefs); }
    // Filters n samples; in may equal out. Without taps the output is silence.
    void Process(const float* in, float* out, int n) { m_fir.process(in, out, n); }
    void clearHistory() { m_fir.clearHistory(); }

    int getLength() const { return m_fir.length(); }
    const float* getCoefficients() const { return m_fir.taps(); }

    static constexpr int kChunk = FirConvolver::kChunk;

private:
    FirConvolver m_fir;
};
