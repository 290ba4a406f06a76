#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/lfo/LFO.h"
#include "dsp/effects/modulation/ModulationUtil.h"
#include "dsp/blocks/resample/RateBridge.h"
#include "dsp/framework/ParamFx.h"

// The bucket-brigade delay of the second-generation chorus pedals: band-limited input taken to a
// fixed 11025 Hz, a 512-sample ring read about 20 ms back with the read point swept by an LFO,
// taken back to the host rate and band-limited again.
class BbdDelaySection {
public:
    static constexpr float kBbdRate = 11025.f;
    static constexpr int kRing = 512;
    static constexpr float kBaseDelay = 220.5f; // 20 ms at the BBD rate
    enum class Warp { None, Ce1, Clone };

    BbdDelaySection();
    // Filters, ring, LFO and bridge for the current LibCommon::sampleRate.
    void prepare();
    void clearRing();
    // Ring, bridge, filters and LFO from the start, depth at its target: a run after this repeats.
    void restart();
    // n <= kChunk host samples of filtered, delayed signal from in into wet.
    void process(const float* in, float* wet, int n, Warp warp);
    // process() of this section and another in one pass (their filter chains side by side), as
    // the two calls one after the other would leave them.
    void processPair(BbdDelaySection& other, const float* in, float* wet, const float* otherIn, float* otherWet,
                     int n, Warp warp, Warp otherWarp);
    // The delay itself, over count samples at the BBD rate.
    void bbdProcess(const float* in, float* out, int count, Warp warp);
    // bbdProcess's parts: the swept (and warped) LFO into m_lfoBlock, then the ring read along it.
    void sweep(int count, Warp warp);
    void ringRun(const float* in, float* out, int count);

    LFO& lfo() { return m_lfo; }
    void setDepthTarget(float seconds) { m_depthTarget = seconds; }
    float depthTarget() const { return m_depthTarget; }
    float depth() const { return m_depth; }

private:
    static constexpr int kInternal = modfx::kChunk + 4;
    float m_ring[kRing] = {};
    int m_w = 0;
    float m_depth = 0.f, m_depthTarget = 0.f;
    LFO m_lfo;
    RateBridge m_bridge;
    static void cascade(const FiltBiquad* f, double (*s)[2], const float* in, float* out, int n);
    static void cascadePair(const FiltBiquad* f0, double (*s0)[2], const float* in0, float* out0,
                            const FiltBiquad* f1, double (*s1)[2], const float* in1, float* out1, int n);

    // The filters hold the designs; the cascade keeps their states here.
    FiltBiquad m_inF[3], m_outF[3];
    double m_inState[3][2] = {}, m_outState[3][2] = {};
    float m_filtered[modfx::kChunk] = {};
    float m_down[kInternal] = {};
    float m_delayed[kInternal] = {};
    float m_lfoBlock[kInternal] = {};
};

// Second-generation CE-1: level and mix, Chorus/Vibrator modes, a 12-stage all-pass colouring
// swept by a second LFO in Chorus mode.
class fxBossCE1ChorusZede2 : public ParamFx {
public:
    static constexpr int kNumParams = 5;
    static constexpr int kStages = 12;
    fxBossCE1ChorusZede2();
    ~fxBossCE1ChorusZede2() override = default;

    void onSampleRateChanged() override;
    void reset() override;
    void process(const ProcessParam& p) override;
    void BBD_process(float* in, float* out, int count) { m_bbd.bbdProcess(in, out, count, warp()); }

    bool chorusMode() const { return m_mode > 0.5f; }
    float rate() const { return m_rate; }
    float wetGainTarget() const { return m_wetTarget; }
    float allPassMixTarget() const { return m_apMixTarget; }
    const BbdDelaySection& bbd() const { return m_bbd; }
    // The all-pass coefficient for a sweep value at the current rate.
    static float allPassCoef(float sweep, float fs);

protected:
    void onParameter(int index, float) override { apply(index); }

private:
    void apply(int index);
    void run(float* const* in, float* const* out, int off, int n);
    // The parts of run(): the dry-and-wet sum with the sweep's coefficients, and the filtered
    // all-pass mix of sample i.
    void mixIn(int n, float fs);
    float apMixStep() const { return float(double(m_apMix) + (double(m_apMixTarget) - double(m_apMix)) * 0.001); }
    // moves: the mix's glide still moves (a settled one stays a constant).
    float mixOut(int i, bool chorus, bool moves) {
        const float z = m_apFilter.tick(m_apBlock[i]);
        if (moves) m_apMix = apMixStep();
        return chorus ? m_apMix * z + m_yBlock[i] : m_yBlock[i];
    }
    void runPair(fxBossCE1ChorusZede2& other, const float* in0, float* out0, const float* in1, float* out1, int n);
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;
    BbdDelaySection::Warp warp() const { return chorusMode() ? BbdDelaySection::Warp::Ce1 : BbdDelaySection::Warp::None; }

    float m_mode = 0.f;
    float m_rate = 0.f;
    float m_wet = 0.f, m_wetTarget = 0.f;
    float m_level = 0.f, m_levelTarget = 0.f;
    struct Stage {
        float a = 1.f, x1 = 0.f, y1 = 0.f;
    };
    Stage m_ap[kStages];
    LFO m_sweep;
    FiltBiquad m_apFilter;
    float m_apMix = 0.f, m_apMixTarget = 0.f;
    BbdDelaySection m_bbd;
    float m_dry[modfx::kChunk] = {};
    float m_wetBuf[modfx::kChunk] = {};
    float m_sweepBlock[modfx::kChunk] = {};
    float m_yBlock[modfx::kChunk] = {};
    float m_apBlock[modfx::kChunk] = {};
};

// Second-generation Small Clone: rate knob whose depth follows the rate, High/Low depth switch,
// unity wet gain fading in.
class FxSmallCloneChorusZede2 : public ParamFx {
public:
    static constexpr int kNumParams = 2;
    FxSmallCloneChorusZede2();
    ~FxSmallCloneChorusZede2() override = default;

    void onSampleRateChanged() override;
    void reset() override;
    void process(const ProcessParam& p) override;
    void BBD_process(float* in, float* out, int count) { m_bbd.bbdProcess(in, out, count, warp()); }

    float rate() const { return m_rate; }
    const BbdDelaySection& bbd() const { return m_bbd; }

protected:
    void onParameter(int index, float) override { apply(index); }

private:
    void apply(int index);
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;
    // The wet sum of n samples into out (dry and wet in m_dry and m_wetBuf).
    void mix(float* out, int n);
    BbdDelaySection::Warp warp() const { return param(1) > 0.5f ? BbdDelaySection::Warp::Clone : BbdDelaySection::Warp::None; }

    float m_rate = 0.f;
    float m_gain = 0.f;
    static constexpr float kGainTarget = 1.f;
    BbdDelaySection m_bbd;
    float m_dry[modfx::kChunk] = {};
    float m_wetBuf[modfx::kChunk] = {};
};
