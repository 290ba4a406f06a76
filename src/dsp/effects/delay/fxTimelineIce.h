#pragma once
#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/analysis/PeakDetector.h"
#include "dsp/effects/delay/TapeDelayLine.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

#include <atomic>

// Glitch delay: a saturated feedback delay with a swept output tap, shelved repeats, a crystal
// path (the recent signal reversed and two octaves up) and a glitch engine on the input.
class fxTimelineIce : public ParamFx {
public:
    static constexpr double max_dly_time_sec = 9.01;
    static constexpr int kNumKnobs = 10;
    // The output-tap LFO's sample counter restarts each period, and at this count whatever the
    // rate: a rate glided to 0 has no period, and the int would overflow after 2^31 samples.
    static constexpr int kLfoCountLimit = 1 << 30;
    static int nextLfoCount(int n, float lfoRate, float fs) {
        ++n;
        return float(n) * lfoRate >= fs || n >= kLfoCountLimit ? 0 : n;
    }

    // Modulation source of the glitch processors: six shapes, two of them random.
    struct GlitchLFO {
        float rateTarget = 0.f, rate = 0.f;
        int shape = 0;
        int n = 0;
        float m = 0.f;
        float random = 0.f, prevRandom = 0.f;
        DelayFx::WobbleRandom source; // one per processor: draws never depend on the block split
        void step();
        void resetState() {
            n = 0;
            rate = 0.f;
            random = prevRandom = 0.f;
        }
    };

    // Short feedback delay whose time its LFO sweeps, mixed with its input.
    class GlitchDelay {
    public:
        GlitchDelay();
        void process(float* in, float* out, unsigned n);
        void clear();
        float baseDelay = 0.f, mix = 0.f, feedback = 0.f, depth = 0.f;
        GlitchLFO lfo;

    private:
        AutoBuffer delayBuffer;
        int m_len = 0;
        int m_write = 0;
        float m_last = 0.f;
    };

    // Captures a slice and plays it a varying number of times at a varying speed.
    class GlitchBuffer {
    public:
        GlitchBuffer();
        void process(float* in, float* out, unsigned n);
        void restart(int sliceSamples);
        void clearSlice() { m_slice.clear(); }
        int baseLength = 1, currentGlitchBufferSize = 1;
        int state = -1;
        int baseRepeats = 1;
        float speed = 1.f, speedDepth = 0.f, repeatDepth = 0.f, lengthDepth = 0.f;
        GlitchLFO lfo;

    private:
        AutoBuffer m_slice; // one second at the highest rate; the working length follows the rate
        int m_sliceLen = 1;
        int m_capture = 0;
        float m_readCounter = 0.f;
    };

    // Low- or high-pass with a resonant peak at the same frequency, swept by its LFO.
    class GlitchFilter {
    public:
        void process(float* in, float* out, unsigned n);
        void resetAll();
        // Upper stop of the sweep at rate sr, and the frequency the sweep is at now.
        static float sweepTop(float sr);
        float sweptFrequency() const;
        float baseFreq = 1000.f;
        int passType = 0;
        float peakGainDb = 0.f;
        float depth = 0.f;
        GlitchLFO lfo;

    private:
        float s1 = 0.f, s2 = 0.f, p1 = 0.f, p2 = 0.f;
    };

    fxTimelineIce();

    void reset() override;
    void onSampleRateChanged() override;
    void onBpmChanged() override;
    void process(float** in, float** out, int samples) override;
    using FxCommon::process;
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;
    bool getRealtimeData(int id, void* dst, int size) override;
    int realtimeDataSize(int id) override { return id == 0 ? 4 : 0; }

    void InitGlitchType();

    // Probes for owners and tests.
    float targetDelay() const { return m_fTarget; }
    float feedbackGain() const { return m_fFeedback; }
    float dryGain() const { return m_fDry; }
    float wetGain() const { return m_fWet; }
    int glitchType() const { return m_iGlitchType; }
    float glitchAmount() const { return m_fGlitchAmount; }
    int lineLength() const { return m_iLineLen; }

protected:
    void onParameter(int index, float v) override { applyKnob(index, v); }
    std::wstring paramText(int index, float value) const override;
    // The delay in samples that time knob value v sets.
    float targetFor(float v) const;

private:
    void applyKnob(int index, float v);
    void applyFeedback();
    void settleGlides();
    float msFor(float v) const;
    struct Loop;
    void condition(const float* in, int n);
    void stepTaps(double* swept, double* steady, int m);
    bool tapsMatch(const fxTimelineIce& o) const;
    void takeTaps(const fxTimelineIce& o);
    void kernel(fxTimelineIce* twin, const float* in0, float* out0, const float* in1, float* out1, int n);

    float m_fInGain = 0.35892195f, m_fMakeUp = 2.7861211f;
    float m_fDry = 1.f, m_fWet = 0.f, m_fFeedback = 0.f;
    float m_fTarget = 0.f;
    int m_iTargetInt = 0;
    double m_dDelay = 0.0;
    float m_fMsSwitch = 0.f;
    AutoBuffer m_line;
    int m_iLineLen = 0;
    int m_iWrite = 0;
    float m_fLastFb = 0.f;
    FiltBiquad m_highShelf, m_lowShelf;
    FiltOnePole m_dc1, m_dc2;
    AudioNonLinearCurve m_curve;
    float m_fCurveRest = 0.f; // the curve's output for silence
    // Output-tap modulation.
    int m_iLfoCount = 0;
    float m_fLfoRate = 0.08f, m_fLfoRateTarget = 0.f;
    float m_fLfoDepth = 0.f, m_fLfoDepthTarget = 0.f;
    float m_fBaseOffset = 0.f;
    // Crystal path.
    AutoBuffer m_crystal;
    int m_iCrystWrite = 0;
    float m_fCrystRead = 0.f;
    float m_fCrystFb = 0.f, m_fCrystAmount = 0.f;
    float m_fGate1 = 0.f, m_fGate2 = 0.f, m_fRise = 0.f, m_fFall = 0.f;
    FiltOnePole m_crystHP, m_crystLP;
    float m_fCrystLpY = 0.f; // the low-pass's output memory (its design stays in m_crystLP)
    // Glitch engine.
    GlitchBuffer m_gBuffer;
    GlitchFilter m_gFilter;
    GlitchDelay m_gDelay;
    int m_iGlitchType = 0;
    float m_fGlitchAmount = 0.f, m_fGlitchGain = 1.f;
    AutoBuffer m_in, m_cond, m_glitch;
    PeakDetector m_peak;     // its coefficients; the level runs in m_fPeakLevel
    float m_fPeakLevel = 0.f;
    std::atomic<float> m_fPeak{0.f}; // published after each block for the meter reader
};
