#pragma once

#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

#include <string>

// Three-band soft-knee compressor of the acoustic target: crossovers split one channel into
// low, mid and high, each band is compressed on its own, the bands are summed. An effect of its
// own (17 knobs, power fade), made only by the acoustic processor; not in the registry.
// Scratch buffers are sized at construction and longer blocks are worked through in pieces.
class fxGuitarToAcousticComp : public ParamFx {
public:
    static constexpr int kParams = 17;
    static constexpr int kChunk = 4096;

    class singleBandComp {
    public:
        void setThreshold(float dB);
        void setRatio(float r) { ratio = r; }
        void setAttack(float ms);
        void setRelease(float ms);
        void setGain(float dB);
        void setKnee(float k);
        void setSampleRate(float rate);
        void process(const float* in, float* out, int count);

    private:
        void bounds();
        float rate = 44100.f;
        float thrDb = 0.f, attack = 0.01f, attackCoef = 0.f, release = 0.1f, releaseCoef = 0.f, ratio = 1.2f;
        float env = 0.f, makeUp = 1.f, smoothThr = 0.f;
        float knee = 0.5f, width = 0.f, lower = 0.f, upper = 0.f;
    };

    fxGuitarToAcousticComp();
    void onSampleRateChanged() override;
    using ParamFx::getParameterText;
    std::wstring getParameterText(int index) override;
    using FxCommon::process;
    // One channel (in[0] to out[0]) through the power fade.
    void process(float** in, float** out, int count) override;
    // One channel by pointers, for the owner.
    void process(const float* in, float* out, int count);

protected:
    void onParameter(int index, float x) override;
    std::wstring paramText(int index, float x) const override;

private:
    void chunk(const float* in, float* out, int n);
    singleBandComp m_band[3];
    FiltBiquad m_cross1, m_cross2;
    AutoBuffer m_low{kChunk}, m_mid{kChunk}, m_high{kChunk};
};

// Makes an electric guitar sound acoustic: two three-band compressors with fixed presets, a
// sixteen-stage equaliser by acoustic type and +3 dB. One channel, audio thread.
class GuitarModelingGuitarToAcoustic {
public:
    GuitarModelingGuitarToAcoustic();
    void setSampleRate(float rate);
    void onSampleRateChanged();
    void setTargetAcousticType(int t);
    void setPickUpPosition(int p);
    int targetAcousticType() const { return m_type; }
    void process(const float* in, float* out, int count);

private:
    void updateFilts();
    void updateCompressor();
    float m_rate = 44100.f;
    int m_pickup = 0;
    int m_type = 1;
    FiltBiquad m_eq[16];
    float m_outDb = 3.f;
    fxGuitarToAcousticComp m_compA, m_compB;
};
