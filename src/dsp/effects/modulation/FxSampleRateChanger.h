#pragma once
#include "dsp/blocks/filters/BiquadLanes.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/resample/RateBridge.h"
#include "dsp/effects/modulation/ModulationUtil.h"
#include "dsp/framework/ParamFx.h"

// Lo-fi block without an id: low-pass, stretch each block down to a lower rate's length and
// back, low-pass again. Owners embed it and switch it on themselves.
class FxSampleRateChanger : public ParamFx {
public:
    static constexpr int kNumParams = 1;
    // Host samples between two control updates (filter design, bridge ratio). Counted on the
    // stream, so the sound does not depend on how the host splits it.
    static constexpr int kSegment = 32;
    // The reduced samples of one segment with the rate in force at most twice the host rate.
    static constexpr int kMaxReduced = 2 * kSegment + 4;
    // Host samples a settled pair runs in one go, segments regardless.
    static constexpr int kRun = 4 * kSegment;
    // Per-sample glide: 1 % of the remaining distance per 256 host samples.
    static const double kGlidePerSample;

    FxSampleRateChanger();
    ~FxSampleRateChanger() override = default;

    void onSampleRateChanged() override;
    // A power cycle gives a fresh block: filters and bridge empty, the rate on its target.
    void reset() override;
    void process(const ProcessParam& p) override;
    // The kernel alone, without the power fade, for owners that fade themselves.
    void processDirect(const float* in, float* out, int n);
    // a.processDirect(inA, outA, n) and b.processDirect(inB, outB, n); while both stand at one
    // place in their segments, both sides' filters run in the two lanes of one register.
    static void processDirectPair(FxSampleRateChanger& a, const float* inA, float* outA, FxSampleRateChanger& b,
                                  const float* inB, float* outB, int n);
    // Off: the pair runs each side alone (tests compare the two).
    static inline bool s_pairs = true;

    float targetRate() const { return m_target; }
    float rateInForce() const { return float(m_rate); }
    // Reduced samples the last process call made.
    int lastReducedCount() const { return m_lastReduced; }
    float filterCutoff() const { return float(0.45 * double(m_designed) + 1000.0); }

    static float bandRate(float v);

protected:
    void onParameter(int, float v) override { m_target = bandRate(v); }

private:
    void designFilters(float rate);
    void control();
    void runSegment(const float* in, float* out, int n);
    // runSegment's parts: the rate's glide (true when the rate in force was the host's), the
    // copy through, and the way down and up between the filters.
    bool glideSegment(int n);
    // The rate in force stays, and the filters and the bridge were set for it: a segment's
    // start changes nothing.
    bool settled() const;
    void passSegment(const float* in, float* out, int n);
    void bridgeSegment(float* out, int n);
    // a.bridgeSegment(outA, n) and b.bridgeSegment(outB, n), the positions once when the two
    // bridges stand at one place.
    static void bridgeSegmentPair(FxSampleRateChanger& a, float* outA, FxSampleRateChanger& b, float* outB, int n);
    // A segment of both sides reduced with the bridges in lockstep: the filters' four lanes and
    // the bridges' steps in one loop each way.
    static void fusedSegmentPair(FxSampleRateChanger& a, const float* inA, float* outA, FxSampleRateChanger& b,
                                 const float* inB, float* outB, int n);

    RateBridge m_bridge;
    float m_pre[kSegment] = {};
    float m_reduced[kMaxReduced] = {};
    // A pair's reduced samples of up to kRun host samples, both sides in turns after the
    // bridges' kept pairs.
    float m_duo[2 * (2 * kRun + 4) + 4] = {};
    float m_target = 44100.f;
    double m_rate = 44100.0;
    float m_designed = 0.f;
    float m_bridgeRate = 0.f;
    FiltBiquad m_lp[4];
    BiquadLanes::Memory m_memory[4]; // of m_lp, run as two chains of two
    int m_phase = 0;
    int m_lastReduced = 0;
};
