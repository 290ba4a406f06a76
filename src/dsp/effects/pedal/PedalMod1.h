#pragma once
#include "dsp/effects/pedal/PedalModFrame.h"

// The first-generation modulation modules of the pedal designer, each on the shared frame.

// Up to four swept voices of the mono input with feedback from the first.
class fxZemaMod1Chorus : public PedalModFrame {
public:
    fxZemaMod1Chorus();
    void reset() override;
    float voiceDelay(int v) const { return m_fD[v]; }
    float depthSamples() const { return m_fDepth; }
    int lineLength() const { return m_iN; }

protected:
    float freeRate(float x) const override { return 5.99f * x + 0.01f; }
    float mixFor(float x) const override { return PedalMod::mixCurve(x); }
    float feedbackFor(float x) const override { return PedalMod::feedbackCurve(x); }
    bool moduleKnob(int index, float x) override;
    bool moduleText(int index, float x, std::wstring& out) const override;
    void moduleRateChanged() override;
    void knobApplied(int index) override;
    void kernel(int ch, float* wet, const float* mod, int n) override;

private:
    void clearState();

    struct Channel {
        AutoBuffer line;
        int w = 0;
        float sd[4] = {};
        float sg[3] = {};
        float last = 0.f;
    };
    Channel m_ch[2];
    int m_iN = 1;
    float m_fD[4] = {};
    float m_fG[3] = {};
    float m_fDepth = 0.f;
};

// A swept tap against a reference delayed 0.7 ms, with through-zero sweeps and four modes.
class fxZemaMod1Flanger : public PedalModFrame {
public:
    fxZemaMod1Flanger();
    void reset() override;
    int referenceDelay() const { return m_iT; }
    float manualDelay() const { return m_fManual; }
    float depthSamples() const { return m_fDepth; }

protected:
    float freeRate(float x) const override;
    float mixFor(float x) const override { return PedalMod::mixCurve(x); }
    float feedbackFor(float x) const override { return std::min(1.f, PedalMod::mixCurve(x)); }
    bool moduleKnob(int index, float x) override;
    bool moduleText(int index, float x, std::wstring& out) const override;
    void moduleRateChanged() override;
    void kernel(int ch, float* wet, const float* mod, int n) override;
    const float* monoDry() const override { return m_ref.data; }

private:
    void clearState();

    struct Channel {
        AutoBuffer clean, fb;
        int w = 0;
        float sm = 0.f;
        float last = 0.f;
    };
    Channel m_ch[2];
    AutoBuffer m_ref;
    int m_iM = 1, m_iT = 0;
    float m_fManual = 0.f;
    float m_fMin = 0.0005f, m_fMax = 0.0022f;
    float m_fSign = 1.f;
    bool m_bNarrow = false;
    bool m_bThroughZero = false;
    float m_fDepth = 0.f;
};

// Pitch vibrato around a 2.5 ms centre with feedback, plus up to three fixed-delay voices.
class fxZemaMod1Vibrato : public PedalModFrame {
public:
    fxZemaMod1Vibrato();
    void reset() override;

protected:
    float freeRate(float x) const override { return 6.f * PedalMod::rateCurve(x); }
    float mixFor(float x) const override { return 0.99999f * x + 0.00001f; }
    float feedbackFor(float x) const override { return PedalMod::feedbackCurve(x); }
    bool moduleKnob(int index, float x) override;
    bool moduleText(int index, float x, std::wstring& out) const override;
    void moduleRateChanged() override;
    void kernel(int ch, float* wet, const float* mod, int n) override;

private:
    void clearState();

    struct Channel {
        AutoBuffer vib, voice;
        int w = 0, k = 0;
        float last = 0.f;
        float sg[3] = {};
    };
    Channel m_ch[2];
    int m_iN1 = 1, m_iN2 = 1;
    float m_fCentre = 0.f;
    float m_fVoice[3] = {};
    float m_fG[3] = {};
};

// A chain of 4, 6, 8 or 12 first-order all-passes swept together, with feedback.
class fxZemaMod1Phaser : public PedalModFrame {
public:
    static constexpr int kSections = 12;
    fxZemaMod1Phaser();
    void reset() override;
    void onBpmChanged() override;

protected:
    float freeRate(float x) const override { return 6.f * PedalMod::rateCurve(x); }
    float mixFor(float x) const override { return x; }
    float feedbackFor(float x) const override { return 0.7f * x; }
    bool moduleKnob(int index, float x) override;
    bool moduleText(int index, float x, std::wstring& out) const override;
    void moduleRateChanged() override;
    void kernel(int ch, float* wet, const float* mod, int n) override;

private:
    void restartSweep();
    struct Section {
        float x1 = 0.f, y1 = 0.f;
    };
    Section m_sec[2][kSections];
    float m_fLast[2] = {};
    float m_fA = 0.f, m_fB = -0.475f;
    int m_iCount = 1;
};

// Rotary speaker: four Doppler taps swept by horn rotors 90 degrees apart with amplitude
// modulation, a woofer shelf moved by a slower oscillator, and a second microphone.
class fxZemaMod1Rotary : public PedalModFrame {
public:
    // The woofer shelf follows the oscillator's mean over stretches of this many samples.
    static constexpr int kWooferSpan = 64;
    fxZemaMod1Rotary();
    void reset() override;
    int wooferType() const { return m_lfo.getType(); }

protected:
    float freeRate(float x) const override { return 7.99f * x + 0.01f; }
    float mixFor(float x) const override { return PedalMod::mixCurve(x); }
    float feedbackFor(float x) const override { return PedalMod::feedbackCurve(x); }
    bool moduleKnob(int index, float x) override;
    bool moduleText(int index, float x, std::wstring& out) const override;
    void moduleRateChanged() override;
    void knobApplied(int index) override;
    void kernel(int ch, float* wet, const float* mod, int n) override;
    int chunkLength(int remaining) override;

private:
    void clearState();
    void setShelves();

    struct Channel {
        AutoBuffer line;
        int w = 0;
        float last[4] = {};
        LFO sine, cosine;
        FiltBiquad woofer, horn;
        BiquadLanes::Memory memory[2]; // of woofer and horn, run as one chain
    };
    Channel m_ch[2];
    AutoBuffer m_s, m_c;
    int m_iN = 4;
    float m_fBase[4] = {};
    float m_fExcursion = 0.f;
    float m_fAm = 0.f;
    float m_fCrossover = 800.f;
    float m_fWooferDepth = 0.f;
    float m_fMicPhase = 0.f;
    // Woofer mean of the last completed stretch, and the stretch being summed.
    float m_fWooferMean = 0.f;
    double m_dWooferSum = 0.0;
    int m_iGrid = 0;
};
