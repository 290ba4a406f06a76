#pragma once
#include "dsp/effects/amps_classic/ClassicAmpBase.h"

// Amps whose tonestack runs ahead of the tube stage, at the base rate, with neither presence
// nor master. The base-rate scratch buffers are zeroed whenever the block length changes, so
// a new length never starts from another length's leftovers.
class TonestackFirstAmpBase : public ClassicAmpBase {
protected:
    using ClassicAmpBase::ClassicAmpBase;
    void noteBlockLength(int n);
    // The gain knob and the tone stack of two amps (in to out, each its own samples) on one loop
    // in two lanes (each lane the block calls' arithmetic).
    static void gainTonePair(TonestackFirstAmpBase& a, TonestackFirstAmpBase& b, const float* inA, float* outA,
                             const float* inB, float* outB, int n);

    int m_lastLength = -1;
};

// Gain knob and tonestack (fixed middle) into a push-pull pair, sag and three voicing filters.
class ampDrZ : public TonestackFirstAmpBase {
public:
    ampDrZ();
    void onSampleRateChanged() override;

protected:
    void applyKnob(int index, float value) override;
    void kernel(const float* in, float* out, int n) override;
    // Both channels' amps on one pass, their per-sample loops side by side.
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;
};

// A bright shelf (cut at 0.5 and below, lift above) and the gain knob ahead of the stack, whose
// middle input is PreampVol as it stood at the last Treble, Bass or rate change.
class ampDeluxe65 : public TonestackFirstAmpBase {
public:
    ampDeluxe65();
    void onSampleRateChanged() override;
    void reset() override;

    bool brightOn() const { return m_value[3] > 0.5f; }

protected:
    void applyKnob(int index, float value) override;
    void kernel(const float* in, float* out, int n) override;
    // Both channels' amps on one pass, their per-sample loops side by side.
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;

    FiltOnePole m_inputDC;
    FiltBiquad m_brightOn, m_brightOff;
};

// Two channels without a gain knob: the tonestack's middle input is the volume of the chosen
// channel. The channel acts only at exactly 0 or 1; between them the tone stays as it was.
class ampDeluxe57 : public TonestackFirstAmpBase {
public:
    ampDeluxe57();
    void onSampleRateChanged() override;
    void reset() override;

    float channel() const { return m_channel; }

protected:
    void applyKnob(int index, float value) override;
    void kernel(const float* in, float* out, int n) override;
    // Both channels' amps on one pass, their per-sample loops side by side.
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;
    void setStack(float bass, float middle, float treble);

    FiltBiquad m_inputLS, m_channelLP;
    float m_channel = 0.f;
    float m_channelGain = 0.5f;
    float m_stack[3] = {0.5f, 0.f, 0.f}; // what the tonestack last took: bass, middle, treble
    float m_rest = 0.f;                   // the second curve's output for silence
};
