#pragma once

#include "dsp/framework/FxCommon.h"

// Mains-hum canceller: subtracts the signal delayed by one hum period (a feed-forward comb
// with notches on the hum frequency and all its harmonics).
class HumCanceller : public FxCommon {
public:
    void onSampleRateChanged() override;
    float getParameter(int index) override { return (index == 0 || index == 1) ? m_fKnobs[index] : 0.f; }
    int getNumParameters() override { return 2; }
    // Empties the delay line.
    void reset() override;
    void process(float** in, float** out, int samples) override;

    void resetHumFreq();

    // Probes.
    float humFreq() const { return m_fHumFreq; }
    float depth() const { return m_fDepth; }
    int period() const { return m_iPeriod; }
    int writeIndex() const { return m_iWrite; }
    int readIndex() const { return m_iRead; }

protected:
    explicit HumCanceller(bool fixed60);

    float m_fKnobs[2] = {};
    float m_fHumFreq = 60.f;
    float m_fDepth = 0.f;

private:
    bool m_bFixed60;
    int m_iPeriod = 0;
    AutoBuffer m_line;
    int m_iLength = 0;
    int m_iRead = 0, m_iWrite = 0;
};

class fxHumReduct : public HumCanceller {
public:
    fxHumReduct();
    void setParameter(int index, float value) override;
    std::wstring getParameterText(int index) override;
    std::wstring getParameterText(int index, float value) override;
    ParameterTypeAndValueList getParameterTypeAndValueList(int index) override;
};

class fxHumReduction : public HumCanceller {
public:
    fxHumReduction();
    void setParameter(int index, float value) override;
};
