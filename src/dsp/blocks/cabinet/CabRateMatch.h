#pragma once
#include <vector>

#include "dsp/blocks/cabinet/CabConvolver.h"
#include "dsp/blocks/resample/Resample.h"

// Brings a 44100 Hz cabinet response (942 samples read) to the current rate by linear
// resampling, with the energy ratio as level correction.
class CabRateMatch {
public:
    CabRateMatch();
    // Loads the response into conv (already set to the rate's FIR length). Returns false when
    // the rate gives a resampled size outside 471..8228 (conv keeps its response).
    bool bring(const float* src, int srcLen, CabConvolver& conv);
    float getLevelCorrection() const { return m_g; }

    static constexpr int kSourceLength = 942;
    // FIR length of the resampling cores at a rate; 0 for a rate that keeps the current one.
    static int firLengthFor(float rate);

private:
    Resample m_resample;
    std::vector<float> m_scratch;
    std::vector<float> m_source;
    float m_g = 1.f;
};
