#pragma once
#include "dsp/blocks/resample/ProcessFIR.h"
#include "dsp/effects/mastering/MasteringCommon.h"
#include "dsp/framework/ParamFx.h"

#include <atomic>
#include <vector>

// Taps of one band: a cookbook biquad's impulse response shifted to the middle of the frame
// and tapered by a Hamming window over the tap count. Each band therefore delays by
// (taps - 1) / 2 samples; the response is the biquad's, truncated, not a linear-phase one.
class LinearPhaseFilter {
public:
    enum FilterType { None = 0, Peaking, LowShelf, HighShelf, LowPass, HighPass };
    static constexpr int kResponse = 1024;

    void SetFilterCoefLength(int taps) { m_taps.assign(size_t(taps), 0.f); }
    void SetFilterType(int type) { m_type = type; }
    void SetSampleRate(float rate) { m_rate = rate; }
    void SetDBGain(float db) { m_gain = db; }
    void SetQ(float q) { m_q = q; }
    // cycles per sample
    void SetFreq(float f) { m_freq = f; }
    void GenerateFilterParam();

    const std::vector<float>& taps() const { return m_taps; }
    int type() const { return m_type; }

private:
    void GenerateBiQuadkFilterParam();
    void GenerateFIRFilter();

    std::vector<float> m_taps;
    int m_type = None;
    float m_gain = 0.f, m_q = 0.707f, m_freq = 0.5f, m_rate = 44100.f;
    float a0 = 0.f, a1 = 0.f, a2 = 0.f, b0 = 0.f, b1 = 0.f, b2 = 0.f;
};

// Eight bands in series, each run by direct convolution when on. Taps are designed where the
// knob is written and taken over by the audio thread at the start of its next block.
class fxLinearPhaseEQ : public ParamFx {
public:
    static constexpr int kParams = 40;
    static constexpr int kBands = 8;
    static constexpr int kTaps = 256;
    static constexpr float kMaxGainDb = 24.f;
    static constexpr float kMinQ = 0.1f;
    static constexpr float kMaxQ = 40.f;

    fxLinearPhaseEQ();

    void onSampleRateChanged() override;
    void reset() override;
    void process(const ProcessParam& p) override;
    void capability(FxCapability& cap) override { cap.mode = 1; }

    // Taps the band will run from its next block.
    const std::vector<float>& bandTaps(int band) const { return m_bands[band].design.taps(); }
    int bandsOn() const;

protected:
    void onParameter(int index, float v) override { apply(index, v); }
    std::wstring paramText(int index, float v) const override;

private:
    struct Band {
        LinearPhaseFilter design;
        ProcessFIR fir;
        std::vector<float> pending;
        std::atomic<bool> tapsReady{false};
        std::atomic<bool> clearRequested{false};
        bool on = false;
    };
    void apply(int index, float v);
    void redesign(int band);
    void kernel(float* io, int n);

    Band m_bands[kBands];
};
