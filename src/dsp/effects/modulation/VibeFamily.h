#pragma once
#include "dsp/blocks/FiltBiquad.h"
#include "dsp/blocks/FiltOnePole.h"
#include "dsp/effects/modulation/ModulationUtil.h"
#include "dsp/effects/modulation/PhaserFamily.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

// Fixed voicing EQ of the first-generation vibes: high-pass 80 Hz and three peaks.
struct VibeVoicing {
    FiltBiquad f[4];
    void design();
    void clear() {
        for (auto& b : f) b.clearState();
    }
    void process(float* x, int n) {
        for (auto& b : f) b.process(x, x, n);
    }
};

// Cosine-swept short delay added to the dry signal, in a 10000-sample ring.
struct VibeChorusLine {
    static constexpr int kLen = 10000;
    float ring[kLen] = {};
    int w = 0;
    int counter = 0;
    float rate = 5.f, rateTarget = 0.08f; // Hz
    float depth = 0.f, depthTarget = 0.f; // samples
    float centre = 0.f;                   // samples
    float lastDelay = 0.f;

    void clear() {
        std::memset(ring, 0, sizeof(ring));
        w = 0;
    }
    // Ring empty, wave at its start, glides at their targets: a run after it repeats.
    void restart() {
        clear();
        counter = 0;
        rate = rateTarget;
        depth = depthTarget;
    }
    // One sample: returns the delayed (wet) sample.
    float tick(float x, float fs);
};

class FxUniVibe : public ParamFx {
public:
    // Ring with a modulated fractional read; the write comes first, so delay 0 returns x.
    struct DelayLine {
        AutoBuffer store;
        float readPos = 0.f;
        int w = 0;
        int r1 = 0;
        int r2 = 0;
        float frac = 0.f;
        float delay = 0.f;
        int length = 0; // in use, at most store.count

        void allocate(int capacity) { store.resizeTo(capacity); }
        void setLength(int n) {
            length = n < 2 ? 2 : (n > store.count ? store.count : n);
            if (w >= length) w = 0;
        }
        void clear() {
            if (store.data) store.clear();
        }
        float tick(float x) {
            // Keep the read inside the line whatever the delay has drifted to.
            float d = delay;
            if (!(d >= 0.f)) d = 0.f;
            if (d > float(length - 1)) d = float(length - 1);
            readPos = float(w) - d;
            if (readPos < 0.f) readPos += float(length);
            r1 = int(std::floor(readPos));
            if (r1 >= length) r1 = 0;
            frac = readPos - float(r1);
            r2 = r1 + 1 >= length ? 0 : r1 + 1;
            store.data[w] = modfx::flush(x);
            w = w + 1 >= length ? 0 : w + 1;
            return float(double(frac * store.data[r2]) + (1.0 - double(frac)) * double(store.data[r1]));
        }
    };

    static constexpr int kNumParams = 5;
    static constexpr float kStartDelay = 2000.f;
    FxUniVibe();

    void onSampleRateChanged() override;
    void reset() override;
    void process(const ProcessParam& p) override;

    bool dopplerPath() const { return !(m_switch >= 0.5f); }
    float chorusDepthTarget() const { return m_chorus.depthTarget; }
    float rotorRate() const { return m_rotorRate; }
    float centreDelay() const { return m_chorus.centre; }
    int dopplerLength() const { return m_lineLength; }
    float cosineDelay() const { return m_cos.delay; }
    float sineDelay() const { return m_sin.delay; }

protected:
    void onParameter(int index, float) override { apply(index); }

private:
    void apply(int index);

    int m_lineLength = 4410;
    float m_mix = 0.6f;
    VibeChorusLine m_chorus;
    DelayLine m_cos, m_sin;
    FiltOnePole m_tone;
    float m_depthScale = 0.002f;
    float m_ratio = 0.f;
    float m_phase = 0.f;
    float m_rotorRate = 4.048f;
    float m_lastCos = 0.f, m_lastSin = 0.f;
    // Rotor angle in double; the delays follow from it in closed form.
    double m_angle = 0.0;
    float m_switch = 0.6f;
    VibeVoicing m_eq;
};

class FxMicroVibe : public ParamFx {
public:
    static constexpr int kNumParams = 4;
    static constexpr float kOffset = -0.6f;
    FxMicroVibe();

    void onSampleRateChanged() override;
    void reset() override;
    void process(const ProcessParam& p) override;

    float rate() const { return m_rate; }
    float depth() const { return m_depth; }
    float feedback() const { return m_feedback; }
    float coefficient() const { return m_coef; }

protected:
    void onParameter(int index, float) override { apply(index); }

private:
    void apply(int index);

    float m_inputGain = 1.f;
    float m_rate = 0.6724f;
    float m_depth = -0.25f;
    float m_feedback = 0.61f;
    float m_coef = kOffset;
    modfx::PhaserChannel m_chain;
    VibeVoicing m_eq;
};

class FxVibrato : public ParamFx {
public:
    static constexpr int kNumParams = 3;
    FxVibrato();

    void onSampleRateChanged() override;
    void reset() override { m_chorus.restart(); }
    void process(const ProcessParam& p) override;

    float rateTarget() const { return m_chorus.rateTarget; }
    float depthTarget() const { return m_chorus.depthTarget; }
    float centreDelay() const { return m_chorus.centre; }

protected:
    void onParameter(int index, float) override { apply(index); }

private:
    void apply(int index);

    float m_mix = 0.5f;
    VibeChorusLine m_chorus;
};
