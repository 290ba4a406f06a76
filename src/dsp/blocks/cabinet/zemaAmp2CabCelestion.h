#pragma once
#include "dsp/blocks/cabinet/CabConvolver.h"
#include "dsp/blocks/cabinet/CabRateMatch.h"
#include "dsp/framework/LibCommon.h"

// Speaker-choice cabinet: 15 speakers in 1x12, 2x12 and 4x12 cabinets, open or closed back,
// three microphones; 44100 Hz responses resampled to the current rate.
class zemaAmp2CabCelestion : public LibCommon {
public:
    zemaAmp2CabCelestion();
    ~zemaAmp2CabCelestion() override = default;

    static constexpr unsigned kNumCabinets = 46;

    void setType(unsigned cabinet, unsigned back, unsigned microphone);
    void setFirLength(int L) { m_conv.setFirLength(L); }
    int getFirLength() const { return m_conv.getFirLength(); }
    const char* getName() const;
    bool getCabStatus() const { return m_on; }
    void vDSP_Process(const float* in, float* out, unsigned n);
    // Clears the convolution history (the selection stays).
    void clearState() { m_conv.clearHistory(); }

    float getLevelCorrection() const { return m_g; }
    const float* getTaps() const { return m_conv.taps(); }

private:
    unsigned m_cabinet = 0, m_back = 0, m_mic = 0;
    bool m_on = false;
    CabConvolver m_conv;
    CabRateMatch m_match;
    const float* m_src = nullptr;
    int m_srcLen = 0;
    float m_g = 1.f;
};
