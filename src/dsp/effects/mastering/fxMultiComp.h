#pragma once
#include "dsp/blocks/dynamics/DynamicsLaw.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/effects/mastering/MasteringCommon.h"
#include "dsp/framework/ParamFx.h"

#include <atomic>
#include <vector>

namespace Mastering {

// Hard-knee band compressor: peak envelope, threshold and make-up gain that glide 1 % per
// sample, gain factor (level / threshold)^(1/ratio - 1) above the threshold.
class compressor {
public:
    void setSampleRate(float rate) { m_rate = rate; }
    void setAttack(float v);
    void setRelease(float v);
    void setThreshold(float v);
    void setRatio(float v);
    void setGain(float v);
    // in place allowed
    void process(const float* in, float* out, int count);
    // The gain of the last sample in dB (-inf before the first).
    float getCurrentReducedGain() const { return 20.f * std::log10(m_bandGain.load(std::memory_order_relaxed)); }
    // Clears the envelope and lands both glides on their targets.
    void reset();

    float ratio() const { return m_ratio; }
    float makeup() const { return m_makeup; }
    float thresholdDb() const { return m_thresholdDb; }
    float attackCoef() const { return m_attackCoef; }
    float releaseCoef() const { return m_releaseCoef; }

private:
    float m_threshold = 1.f, m_thresholdDb = 0.f;
    float m_attack = 0.f, m_attackCoef = 1.f;
    float m_release = 0.f, m_releaseCoef = 1.f;
    float m_ratio = 1.f;
    float m_makeup = 0.f;
    DynLaw::Envelope m_env;
    float m_gainFactor = 1.f;
    float m_smoothMakeup = 0.f;
    float m_smoothThresholdDb = 0.f;
    std::atomic<float> m_bandGain{0.f};
    float m_rate = 44100.f;
};

} // namespace Mastering

// Four-band compressor on one channel: three low-pass crossovers whose differences make the
// bands (they add up to the input exactly), one compressor per band, mute and solo per band.
// Meter ids 6, 15, 24 and 33 each give the four band gains in dB.
class fxMultiComp : public ParamFx {
public:
    static constexpr int kParams = 39;
    static constexpr int kBands = 4;

    fxMultiComp();

    void onSampleRateChanged() override;
    void reset() override;
    void process(const ProcessParam& p) override;
    bool getRealtimeData(int id, void* dst, int size) override;
    int realtimeDataSize(int id) override { return isMeterId(id) ? 16 : 0; }
    void capability(FxCapability& cap) override { cap.mode = 1; }

    const Mastering::compressor& band(int b) const { return m_comp[b]; }
    bool muted(int b) const { return m_mute[b]; }
    bool soloed(int b) const { return m_solo[b]; }
    int selectedBand() const { return m_selected; }

protected:
    void onParameter(int index, float v) override { apply(index, v); }
    std::wstring paramText(int index, float v) const override;

private:
    static bool isMeterId(int id) { return id == 6 || id == 15 || id == 24 || id == 33; }
    void apply(int index, float v);
    void kernel(const float* in, float* out, int n);

    Mastering::compressor m_comp[kBands];
    FiltBiquad m_cross[3];
    static constexpr float kEmptyBelowHz = 10.f;
    float m_crossHz[3] = {}; // the corners designed
    std::vector<float> m_band[kBands];
    bool m_mute[kBands] = {};
    bool m_solo[kBands] = {};
    int m_selected = 1;
};
