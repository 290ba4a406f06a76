#pragma once
#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/filters/BiquadLanes.h"
#include "dsp/blocks/lfo/LFO.h"
#include "dsp/effects/modulation/ModulationUtil.h"
#include "dsp/framework/ParamFx.h"

// Rack rotary speaker: drive, crossover into drum and horn, a horn of four swept reflections
// with amplitude modulation, a drum with its own level swing, accelerating rotors, two mics.
class fxRotaryRack : public ParamFx {
public:
    static constexpr int kNumParams = 11;
    // Work buffers hold one chunk; longer host blocks are split into chunks.
    static constexpr int kChunk = modfx::kChunk;
    // 0.005 s at the highest supported rate.
    static constexpr int kMaxHornLine = 480;
    static constexpr float kWetTrim = 0.7079f;

    fxRotaryRack();
    ~fxRotaryRack() override = default;

    void onSampleRateChanged() override;
    void onParameter(int index, float) override { apply(index); }
    std::wstring paramText(int index, float k) const override;
    void reset() override;
    void process(const ProcessParam& p) override;
    void capability(FxCapability& cap) override { cap.mode = 2; }

    void updateTargetRate();

    // Read-outs for tests.
    float slowRate() const { return m_slow; }
    float fastRate() const { return m_fast; }
    float targetRate() const { return m_target; }
    float drumRate() const { return m_drumRate; }
    float glideMs() const { return m_glideMs; }
    float hornRotorRate() const { return m_lfo[0].getSmoothRate(); }
    float drumRotorRate() const { return m_lfo[4].getSmoothRate(); }
    // Off: each path runs its own front (tests compare the two).
    static inline bool s_shareFront = true;

private:
    void apply(int index);
    void runChunk(const float* in0, const float* in1, float* out0, float* out1, int n, bool two);
    void horn(int path, float* x, const float* t, const float* u, int n);
    void splitPass(int path, float* p, float* d, int n);

    // Work buffers: path A, four horn LFOs, path B, drum LFO, the two drum bands.
    float m_a[kChunk] = {}, m_lfoBuf[4][kChunk] = {}, m_b[kChunk] = {}, m_drumLfo[kChunk] = {};
    float m_drumA[kChunk] = {}, m_drumB[kChunk] = {};
    FiltBiquad m_xover[2];
    float m_slow = 0.85f, m_fast = 6.7f, m_target = 6.7f, m_drumRate = 5.36f;
    int m_speedFast = 1;
    LFO m_lfo[5];
    float m_accelMs = 1400.f, m_glideMs = 1400.f;
    int m_w[2] = {0, 0};
    float m_gains[4] = {0.7f, 0.3f, 0.1f, 0.1f};
    float m_base[2][4] = {};
    float m_last[2][4] = {};
    float m_drumSm = 0.f, m_hornSm = 0.f, m_drum = 0.5f, m_horn = 0.5f;
    float m_drySm = 0.f, m_wetSm = 0.f, m_dry = 1.f, m_wet = 1.f;
    float m_hornAM = 0.41f;
    float m_doppler = 0.f;
    float m_drumRange = 3.f;
    float m_crossover = 800.f;
    float m_driveSm = 0.f, m_driveTarget = 1.f, m_driveDb = 0.f;
    AudioNonLinearCurve m_curve;
    FiltBiquad m_lowShelf[2], m_highShelf[2], m_peak200[2], m_peak2k[2], m_hornPeak[2];
    // The filters' memories per path: low shelf, high shelf, crossover, horn peak; then the two
    // output peaks.
    BiquadLanes::Memory m_front[2][4], m_back[2][2];
    int m_hornLen = 220;
    // The second path's horn (line, write position, last reads) is the first's, not yet copied.
    bool m_hornCopied = false;
    float m_line[2][kMaxHornLine] = {};
    // The horn's line unrolled for one chunk (lane form), with room for the 32-value window
    // reads past its end.
    float m_hist[kMaxHornLine + kChunk + 32] = {};
};
