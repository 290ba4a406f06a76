#pragma once

#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/framework/ParamFx.h"

// Noise gate in three bands: the key is split by two low-passes into high, middle and low
// bands, each with a gain that follows its band's instantaneous magnitude; the audio is split
// the same way by its own filters and recombined with those gains. All gains at 1 give the
// input back exactly.
class ThreeBandGate : public ParamFx {
public:
    // Closes the gates and clears the split filters.
    void reset() override;
    void process(const ProcessParam& p) override;

    struct Band {
        float threshold = 0.f;
        float open = 1.f;  // opening (or only) coefficient
        float close = 1.f; // closing coefficient
        float floor = 0.f;
        float g = 0.f;
    };
    // Probes: 0 high, 1 middle, 2 low.
    const Band& band(int i) const { return m_band[i]; }

protected:
    enum class Detector { Floor, Symmetric, Leaky };
    ThreeBandGate(std::span<const DSPLib::ParamSpec> table, Detector det, bool keyed, float highCorner, bool biquadAudio);

    // 1 - e^(-2 pi f / R) with R the integer rate; double precision unless single is asked.
    static float coefFreq(float f, bool single = false);
    // 1 - e^(-1 / (t R)), single precision.
    static float coefTime(float t);
    static float taperP(float k);
    void setCorners();
    // The first-generation gates' threshold (knob 0) and opening-time (knob 1) laws.
    void applyFirstGenKnob(int index, float k);

    Band m_band[3];
    // High-band mode: only the high band is gated, then a 1000 Hz one-pole low-pass.
    bool m_bHighBandMode = false;

private:
    Detector m_det;
    bool m_bKeyed;
    bool m_bBiquadAudio;
    float m_fHighCorner;
    FiltOnePole m_keyHi, m_keyLo, m_audHi, m_audLo, m_outLp;
    FiltBiquad m_audHiBq, m_audLoBq;
    AutoBuffer m_h, m_m, m_l, m_ah, m_al;
};

class fxNoisegateBasic : public ThreeBandGate {
public:
    fxNoisegateBasic();
    void onSampleRateChanged() override;

protected:
    void onParameter(int index, float k) override;
};

class fxISPDecimatorG : public ThreeBandGate {
public:
    fxISPDecimatorG();
    void onSampleRateChanged() override;

protected:
    void onParameter(int index, float k) override;
};

class fxNoisegate : public ThreeBandGate {
public:
    fxNoisegate();
    void onSampleRateChanged() override;

protected:
    void onParameter(int index, float k) override { applyFirstGenKnob(index, k); }
};

class fxNoisegateOlvek : public ThreeBandGate {
public:
    fxNoisegateOlvek();
    void onSampleRateChanged() override;

protected:
    void onParameter(int index, float k) override;
};

class fxZemaAmpNoisegate : public ThreeBandGate {
public:
    fxZemaAmpNoisegate();
    void onSampleRateChanged() override;

protected:
    void onParameter(int index, float k) override;
};
