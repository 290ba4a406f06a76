#pragma once
#include "dsp/blocks/analysis/WindowMeter.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/BiquadLanes.h"
#include "dsp/effects/reverb/FDNReverb.h"
#include "dsp/effects/reverb/LaneRuns.h"
#include "dsp/framework/ParamFx.h"

#include <vector>

// Rack reverb: one FDN engine per channel, fully wet, between a low cut and a two-band
// equaliser, with a 2 ms right-channel offset, width, wet balance, mix and an output meter.
class FxReverbProRack : public ParamFx {
public:
    static constexpr int kNumParams = 15;
    static constexpr int kAlgorithms = 8;
    static constexpr int kRing = 44100;
    static constexpr int kMaxBlock = 4096;

    FxReverbProRack();
    ~FxReverbProRack() override = default;

    void capability(FxCapability& cap) override { cap.mode = 2; }
    void reset() override;
    void onSampleRateChanged() override;
    void process(const ProcessParam& p) override;
    int realtimeDataSize(int id) override { return id == 0 ? 4 : 0; }
    bool getRealtimeData(int id, void* data, int size) override;

    // Probes for tests.
    const FDNReverb& engine(int ch) const { return ch == 0 ? m_left : m_right; }
    int rightDelay() const { return m_delay; }

protected:
    void onParameter(int index, float) override { apply(index); }
    std::wstring paramText(int index, float value) const override;

private:
    void apply(int index);
    void loadAlgorithm(int a);
    void kernel(float** in, float** out, int n, int channels);
    void meter(const float* y, int n);

    FDNReverb m_left, m_right;
    std::vector<float> m_wetL, m_wetR;
    float m_mix = 0.f, m_width = 0.f, m_side = 1.f, m_mid = 1.f, m_balance = 0.5f;
    float m_gainL = 1.f, m_gainR = 1.f;
    FiltBiquad m_filt[6];
    // Memories of the filters before (0 left, 1 right) and after (2, 3 left; 4, 5 right) the
    // engines, both channels at once.
    reverb::WaveChain<1> m_preChain;
    reverb::WaveChain<2> m_postChain;
    float m_ranges[6] = {};
    // Published for the display thread.
    WindowMeter m_meter;
    std::vector<float> m_ring;
    int m_write = 0, m_delay = 0;
};
