#pragma once
#include "dsp/blocks/dynamics/DynamicsLaw.h"
#include "dsp/blocks/analysis/WindowMeter.h"
#include "dsp/effects/mastering/MasteringCommon.h"
#include "dsp/framework/ParamFx.h"
#include "dsp/framework/RandomSource.h"

#include <atomic>

// Dither noise sized to the output word and coloured by a noise-shaping filter. The signal is
// not quantised; only the noise is added. Each processor draws from its own generator.
class DitheringDSP {
public:
    enum DitherType { None = 0, Rectangular, Triangular, Gaussian };
    enum NoiseShapingType { NoShaping = 0, HighPass, NyquistWeighted, Psych5, Psych9 };
    static constexpr int kHistory = 10;

    explicit DitheringDSP(uint32_t seed = 1) : m_seed(seed), m_rand(seed) {}

    void SetDitherType(int type) { m_type = type; }
    void SetInOutBitDepth(int inBits, int outBits) { m_inBits = inBits, m_outBits = outBits; }
    void SetNoiseShaping(int type) {
        m_shaping = type;
        ClearSampleQueue();
    }
    void ClearSampleQueue();
    void SetDitherBit(int bits);
    // in place allowed
    void process(const float* in, float* out, int n);
    float NoiseGeneration();
    // Back to the generator's first draw and empty shaping histories.
    void restart();

    int noiseRange() const { return m_range; }
    int ditherPower() const { return m_power; }

private:
    uint32_t draw() { return m_rand.next(); }
    float ApplyNoiseShaping(float v);

    int m_type = None;
    int m_shaping = NoShaping;
    int m_inBits = 0, m_outBits = 0;
    int m_power = 0;
    int m_range = 0;
    float m_e[kHistory] = {};
    float m_s[kHistory] = {};
    uint32_t m_seed;
    DSPLib::RandomSource m_rand;
};

// Output stage: a peak limiter (threshold, ceiling, release, fixed 10 us attack and ratio
// 1000) with a make-up gain that lifts the threshold to the ceiling, then optional dither.
// Meters: 8 input peak, 9 output peak (dB, 50 ms windows), 10 shown gain reduction, 12 the
// lowest gain change of the window in progress.
class fxDithering : public ParamFx {
public:
    static constexpr int kParams = 13;
    static constexpr float kRatio = 1000.f;
    static constexpr int kInputBits = 24;

    fxDithering();

    void onSampleRateChanged() override;
    void reset() override;
    void process(const ProcessParam& p) override;
    bool getRealtimeData(int id, void* dst, int size) override;
    int realtimeDataSize(int id) override { return (id == 8 || id == 9 || id == 10 || id == 12) ? 4 : 0; }
    void capability(FxCapability& cap) override { cap.mode = 1; }

    float calculateMakeupGain() const;
    static int FloatToDitherTyoe(float v);
    static int FloatToBitDepth(float v);
    static int FloatToNoiseShapingType(float v);

    float makeupGain() const { return m_makeup; }
    float makeupTarget() const { return m_makeupTarget; }
    const DitheringDSP& dither() const { return m_dither; }

protected:
    void onParameter(int index, float v) override { apply(index, v); }
    std::wstring paramText(int index, float v) const override;

private:
    void apply(int index, float v);
    void passDepths();
    void kernel(const float* in, float* out, int n);

    DitheringDSP m_dither;
    float m_thresholdDb = 0.f;
    float m_ceilingDb = 0.f, m_ceiling = 1.f;
    float m_releaseMs = 1000.f, m_releaseCoef = 0.f;
    float m_attackCoef = 1.f;
    DynLaw::Envelope m_env;
    float m_makeup = 1.f, m_makeupTarget = 1.f;
    bool m_ditherOn = false;
    int m_outBits = 16;
    int m_ditherBits = 1;

    WindowMeter m_inMeter, m_outMeter;
    int m_windowCount = 0;
    bool m_firstWindowDone = false;
    float m_windowLowestGain = 0.f;
    std::atomic<float> m_lowestInProgress{0.f};
    std::atomic<float> m_shownReduction{0.f};
    std::atomic<bool> m_metersLive{false};
};
