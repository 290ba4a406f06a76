#pragma once

#include "dsp/framework/ParamFx.h"

#include <mutex>
#include <vector>

// Joins two FIR responses into one: a FIR (binary data 0) convolved with one of 23 built-in
// cabinet responses (knob 0) and turned minimum phase when its energy lies late, or (knob 1)
// with a second response (binary data 1). Binary data counts bytes. The combination runs on the
// control thread that reads the result, and only after an input changed; audio passes through.
class CombineFIR : public ParamFx {
public:
    static constexpr int kBuiltInTaps = 471;
    static constexpr int kResponses = 23;
    // Longest FIR or response taken, in samples; longer data is refused.
    static constexpr int kMaxSamples = 1 << 16;

    CombineFIR();

    int getNumParameters() override { return 0; }
    void setParameter(int index, float value) override;
    float getParameter(int) override { return 0.f; }
    void process(const ProcessParam& p) override;
    bool setBinaryData(int id, void* src, int size) override;
    int getBinaryDataSize(int id) override;
    bool getBinaryData(int id, void* dst, int size) override;

    // Sample-count forms for direct callers.
    void setFIRData(float selector, const float* samples, int count);
    void setIRFIRData(const float* response, int responseCount, const float* fir, int firCount);
    int getCombinedFIRDataSize();
    void getCombinedFIRData(float* dst, int count);

    // Probes: the selected built-in response (-1: none) and whether it is used.
    int selectedResponse() const;
    bool responseOn() const;
    // Combinations made so far (each follows a change of an input).
    int combinations() const;
    // The built-in responses' names, in knob order.
    static const char* responseName(int i);

protected:
    // No declared knobs: 0 (response) and 1 (mode) are taken by setParameter itself.
    void onParameter(int, float) override {}

private:
    bool select(float v);
    bool takeSamples(const float* src, int count, std::vector<float>& dst);
    void combineLocked(bool responseMode);
    void ensureCombined();

    mutable std::mutex m_mutex;
    bool m_responseOn = true;
    int m_selected = -1;
    bool m_responseMode = false;
    std::vector<float> m_fir, m_response, m_combined;
    // Mode of the last combination, -1 when an input has changed since.
    int m_combinedMode = -1;
    int m_combinations = 0;
};
