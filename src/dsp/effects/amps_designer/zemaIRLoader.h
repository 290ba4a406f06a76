#pragma once
#include <memory>
#include <vector>

#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/resample/ProcessFIR.h"
#include "dsp/effects/amps_designer/DesignerHandover.h"
#include "dsp/effects/amps_designer/DesignerStage.h"
#include "dsp/framework/ParamFx.h"

// The user impulse-response stage: a response of any rate, resampled to the running rate and
// cut to 64..2048 taps, then a pre-delay, low and high cuts, a mix and a level; one instance
// serves up to two channels. A new response is built off the audio thread and taken in at a
// block boundary.
class zemaIRLoader : public ParamFx {
public:
    static constexpr int kNumParams = 9;
    static constexpr int kRing = 265041;
    static constexpr float kMinRate = 8000.f, kMaxRate = 384000.f;
    zemaIRLoader();

    void reset() override;
    void process(const ProcessParam& p) override;
    void capability(FxCapability& cap) override { cap.mode = 2; }
    void onSampleRateChanged() override;
    bool getBinaryData(int id, void* buffer, int size) override;
    int getBinaryDataSize(int id) override;
    bool setBinaryData(int id, void* data, int size) override;

    // The response in use, for tests: taps, normalisation.
    struct Response {
        ProcessFIR fir[2];
        int taps = 0;
        float norm = 1.f;
    };

private:
    void onParameter(int index, float k) override;
    std::wstring paramText(int index, float k) const override;
    void rebuild();
    void kernel(const float* in, float* out, int n, int ch, Response* r);

    std::vector<float> m_received;
    bool m_hasData = false;
    Designer::Handover<Response> m_response;
    float m_mix = 1.f, m_level = 1.f;
    bool m_lowCutOn = false, m_highCutOn = false;
    float m_delayTarget = 0.f;
    FiltBiquad m_hp[2], m_lp[2];
    std::vector<float> m_ring[2];
    int m_write[2] = {0, 0};
    double m_delay[2] = {0.0, 0.0};
    std::vector<float> m_wet;
};
