#pragma once

#include "dsp/framework/ParamFx.h"

// Mains-hum canceller: subtracts the signal delayed by one hum period (a feed-forward comb
// with notches on the hum frequency and all its harmonics).
class HumCanceller : public ParamFx {
public:
    void onSampleRateChanged() override;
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
    HumCanceller(bool fixed60, std::span<const DSPLib::ParamSpec> table);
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

protected:
    void onParameter(int index, float value) override;
};

class fxHumReduction : public HumCanceller {
public:
    fxHumReduction();

protected:
    void onParameter(int index, float value) override;
};
