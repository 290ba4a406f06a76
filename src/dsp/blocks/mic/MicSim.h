#pragma once
#include <string>

#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/framework/LibCommon.h"

// First-generation microphone colouring: up to four curve biquads chosen by type, plus an
// axis low-pass. The owner runs biquads 0..count-1 (or calls process).
class MicSim : public LibCommon {
public:
    MicSim() = default;
    ~MicSim() override = default;

    static constexpr unsigned kMaxCurveBiquads = 4;

    void setType(unsigned type);
    unsigned getType() const { return m_type; }
    void setBiquadNum(unsigned count);
    unsigned getBiquadNum() const { return m_count; }
    void setCoeffs(const float* b0, const float* b1, const float* b2, const float* a1, const float* a2);
    void setAxis(unsigned axis);
    unsigned getAxis() const { return m_axis; }
    void setName(const std::wstring& name) { m_name = name; }
    std::wstring getName() const { return m_name; }
    void onSampleRateChanged() override;

    FiltBiquad& biquad(unsigned i) { return m_bq[i < 5 ? i : 4]; }
    // Runs the curve biquads in order, in place allowed.
    void process(const float* in, float* out, unsigned n);

private:
    unsigned m_type = 0, m_axis = 0;
    FiltBiquad m_bq[5];
    unsigned m_count = 0;
    std::wstring m_name;
};
