#pragma once
#include "dsp/effects/pedal/PedalModFrame.h"

#include <algorithm>
#include <cmath>

// The second-generation modulation modules that share one 9-knob skeleton: two LFOs turn the
// input into the wet signal (amplitude, pan angle or ring carrier), then tone tilt, mix, level.
class PedalMod2Fx : public ParamFx {
public:
    static constexpr int kNumParams = 9;
    enum class Kind { Tremolo, Pan, Ring };

    void capability(FxCapability& cap) override { cap.mode = 2; }
    void process(const ProcessParam& p) override;
    using FxCommon::process;
    std::wstring getParameterText(int index) override;
    void reset() override;
    void onBpmChanged() override;
    void onSampleRateChanged() override;

    float rateHz() const { return m_fRate; }
    float carrierHz() const { return m_fCarrier; }
    float sweepSpan() const { return m_fSpan; }

protected:
    explicit PedalMod2Fx(Kind kind);
    void onParameter(int index, float value) override;
    std::wstring paramText(int index, float value) const override;

private:
    void fixedLfoSettings(bool restart);
    void block(const ProcessParam& p, int from, int n);
    float freeRate(float x) const { return (m_kind == Kind::Ring ? 5.f : 10.f) * x; }
    LFO& shaped() { return m_kind == Kind::Ring ? m_second : m_main; }

    Kind m_kind;
    std::array<DSPLib::ParamSpec, kNumParams> m_rows{};
    AutoBuffer m_wetL, m_a, m_wetR, m_b;
    int m_iSync = 0;
    float m_fLevel = 1.f, m_fLevelSmooth = 0.f;
    float m_fMix = 1.f, m_fMixSmooth = 0.f;
    float m_fRate = 1.f;
    float m_fCarrier = 80.f;
    float m_fSpan = 0.f;
    // Tremolo and pan: main and second LFO; ring modulator: sweep (second) only.
    LFO m_main, m_second;
    // The ring carrier: a cosine with a continuous phase, its rate and depth gliding as an
    // LFO's do. An LFO's whole-sample period would put a 4 kHz carrier near 3.7 kHz with a DC
    // part that leaks the input.
    struct Carrier {
        double phase = 0.0;
        float rate = 0.f, depth = 0.f;
        void restart() { phase = 0.0, rate = 0.f, depth = 0.f; }
        float next(float target, float fs) {
            rate += (target - rate) * 0.01f;
            depth += (1.f - depth) * 0.01f;
            const float v = depth * float(std::cos(2.0 * M_PI * phase));
            phase += double(std::clamp(rate, 0.f, 0.45f * fs)) / double(fs);
            phase -= std::floor(phase);
            return v;
        }
    };
    Carrier m_carrier;
    PedalMod::ToneTilt m_tilt[2];
};

class fxZemaMod2Tremolo : public PedalMod2Fx {
public:
    fxZemaMod2Tremolo() : PedalMod2Fx(Kind::Tremolo) {}
};
class fxZemaMod2Pan : public PedalMod2Fx {
public:
    fxZemaMod2Pan() : PedalMod2Fx(Kind::Pan) {}
};
class fxZemaMod2RingMod : public PedalMod2Fx {
public:
    fxZemaMod2RingMod() : PedalMod2Fx(Kind::Ring) {}
};
