#pragma once
#include "dsp/blocks/cabinet/CabConvolver.h"
#include "dsp/blocks/cabinet/CabRateMatch.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/LibCommon.h"

// Second-generation cabinet: collections of 44100 Hz responses resampled to the current rate,
// six filter-modelled cabinets, an open/closed-back correction and a rear-mic colouring.
class zemaAmp2CabSim : public LibCommon {
public:
    zemaAmp2CabSim();
    ~zemaAmp2CabSim() override = default;

    void setType(unsigned mode, unsigned index, unsigned database);
    void setFirLength(int L) { m_conv.setFirLength(L); }
    int getFirLength() const { return m_conv.getFirLength(); }
    void setCabBack(int back);
    void setCabRear(int rear);
    const char* getName() const;
    bool getCabStatus() const { return m_on; }

    void vDSP_Process(const float* in, float* out, unsigned n);
    void vDSP_firProcess(const float* in, float* out, unsigned n);
    void vDSP_iirProcess(const float* in, float* out, unsigned n);
    // Clears every filter and convolution history (the selection stays).
    void clearState();

    float getLevelCorrection() const { return m_g; }
    int getClosed() const { return m_closed; }
    bool backFiltersOn() const { return m_backOn; }
    bool rearOn() const { return m_rearOn; }
    const float* getTaps() const { return m_conv.taps(); }

    static const char* const kIIRNames[6];
    // Designs the eight stages of filter-modelled cabinet `index` (see kIIRNames) into bank at
    // the current rate; false for an unknown index.
    static bool designIIRCab(unsigned index, FiltBiquad* bank);

private:
    void applyRear(float* out, int n);

    unsigned m_type = 0, m_mode = 0, m_database = 0;
    bool m_on = false;
    CabConvolver m_conv;
    CabRateMatch m_match;
    const float* m_src = nullptr;
    int m_srcLen = 0;
    float m_g = 1.f;
    int m_closed = 1;
    int m_back = 0;
    bool m_backChosen = false; // no correction until a back is chosen
    bool m_backOn = false;
    FiltBiquad m_backPeak, m_backShelf;
    FiltBiquad m_iir[8];
    bool m_rearOn = false;
    float m_rearGain = 0.5f;
    FiltBiquad m_rearPeak1, m_rearPeak2, m_rearShelf;
    FiltBiquad m_post1, m_post2;
};
