#pragma once
#include "dsp/blocks/resample/FiltAliasing.h"
#include "platform/vdsp/Lanes.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/curves/NonLinearRational.h"
#include "dsp/framework/AutoBuffer.h"

// The second designer engine's oversampled two-stage tube section: DC removal, N-times
// oversampling, two rational tube curves each with post filters, and DC removal again. A
// plain member block: every filter is designed at its own stored rate, the caller's rate is
// left alone. Values are clamped to designs that stay stable (see each setter).
class PreampTubeStages {
public:
    static constexpr int kStages = 2;
    static constexpr int kBands = 4;
    enum Type { Peak, LowShelf, HighShelf, LowPass, HighPass };

    PreampTubeStages();

    void setSampleRate(float hz);
    float getSampleRate() const { return m_rate; }
    void onSampleRateChanged();
    void setUpSampleFactor(int n); // 1, 2 or 4
    int upSampleFactor() const { return m_factor; }
    void setPreDC(float hz);
    void setPostDC(float hz);
    // Spans are kept positive: a knee at or past its limit is moved just inside it.
    void setStageCurveInfo(int stage, float upperLimit, float upperKnee, float lowerLimit, float lowerKnee, float polarity);
    void setStagePreGain(int stage, float v);
    void setStagePreGainConst(int stage, float v);
    void setStagePostGain(int stage, float v);
    void setStagePostGainConst(int stage, float v);
    void setStageFixedBias(int stage, float v);
    void setStageDynamicBiasGain(int stage, float v);
    void setStageDynamicBiasAttack(int stage, float v);
    void setStagePostHPF(int stage, float hz, bool on);
    void setStagePostLPF(int stage, float hz, bool on);
    // A type outside 0..4 keeps the band's design; the on flag applies either way.
    void setStagePostEQ4(int stage, int band, float gainDb, float hz, float q, int type, bool on);
    void resetStagePostFilters();
    void reset();
    // in and out may be the same buffer.
    void process(const float* in, float* out, int n);
    // a.process(xa, xa, n) and b.process(xb, xb, n) in one pass: where both run the plain
    // pipeline, the two sections' recursions share one loop (the same bits per section).
    static void processPair(PreampTubeStages& a, float* xa, PreampTubeStages& b, float* xb, int n);

    // Probes for tests.
    float dynamicBiasAttack(int stage) const { return m_attack[stage]; }
    float antiAliasHz() const { return m_aaHz; }
    int antiAliasFactor() const { return m_aaUp.getFactor(); }
    int antiAliasTaps() const { return m_aaUp.getTaps(); }
    // The plain section pipelined across groups (on) or group by group; the same bits either way.
    void setWavefront(bool on) { m_wavefront = on; }
    // The pipeline's lane passes eight wide where the machine has AVX2, else four wide (tests
    // turn it off to check the four-lane form; never turn it on).
    static inline bool wideLanes = lanes::hasAvx2();
    // With wideLanes, the section's sums are fused where the machine has FMA as well (tests
    // turn it off to check the plain eight-lane form; never turn it on).
    static inline bool fusedLanes = lanes::hasAvx2Fma();

private:
    struct Band {
        float gain = 0.f, freq = 100.f, q = 0.7f;
        int type = 0;
        bool on = false;
        FiltBiquad filter;
    };
    void designBand(Band& b);
    void designOnePoles();
    float overHz(float hz) const; // a frequency at the raised rate, as designed at the base rate
    void processChunk(const float* in, float* out, int n);
    // The chunk's parts: DC removal and raising into m_work; the section at the raised rate;
    // the way down and DC removal.
    void raise(const float* in, float* out, int n);
    // No post filter on in either stage; kept by the setters, so a block does not look again.
    bool plainSection() const { return m_plain; }
    void updatePlain();
    void section(int n2);
    void lower(float* out, int n);

    FiltAliasing m_aaUp, m_aaDown;
    int m_factor = 4;
    float m_rate = 44100.f;
    float m_attack[kStages] = {};
    float m_preDC = 10.f, m_postDC = 10.f;
    float m_hpHz[kStages] = {10.f, 10.f}, m_lpHz[kStages] = {10000.f, 10000.f};
    bool m_hpOn[kStages] = {}, m_lpOn[kStages] = {};
    FiltOnePole m_hp[kStages], m_lp[kStages];
    Band m_band[kStages][kBands];
    NonLinearRational m_curve[kStages];
    AutoBuffer m_work;
    FiltOnePole m_preDCFilter, m_postDCFilter;
    // Designed by FiltBiquad, run here with its history in m_aaHistory (x2, x1, y2, y1), so
    // both stages can share one pass over the raised-rate block.
    FiltBiquad m_antiAlias[kStages];
    float m_aaHistory[kStages][4] = {};
    float m_aaHz = 5500.f;
    bool m_wavefront = true;
    bool m_plain = true;
};
