#pragma once

#include "dsp/blocks/filters/BiquadJumpFade.h"
#include "dsp/blocks/filters/BiquadLanes.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/effects/synth/WaveGenerator.h"
#include "dsp/framework/ParamFx.h"
#include "dsp/tuner/PvPitchDetector.h"

// Monophonic pitch-following synth: the detected pitch of channel 0 and an envelope follower
// drive three oscillator voices (waveform, transposition, detune, low-pass, level, pan), mixed
// to one or two channels and blended with the dry guitar.
//
// Parameters: 0 attack, 1 release, 2 dry, 3 wet; voice v uses 4 + 10v .. 13 + 10v: waveform,
// mode, fixed frequency, shift, detune, duty, cutoff, Q, level, pan.
//
// The detected pitch reaches the voices on a fixed grid of kCell samples counted from the last
// reset, so the block split does not change the sound.
class FxGuitarSynth : public ParamFx {
public:
    static constexpr int kVoices = 3;
    static constexpr int kCell = 64;
    static constexpr int kParamCount = 34;

    FxGuitarSynth();

    void capability(FxCapability& cap) override { cap.mode = 2; }
    int inputCount(int channels) const override { return channels < 2 ? channels : 2; }
    int outputCount(int channels) const override { return channels < 2 ? channels : 2; }
    void onSampleRateChanged() override;
    // Starts again as a new instance: envelope, detector, voices, filters and level glides.
    void reset() override;
    void process(const ProcessParam& p) override;

    float envelope() const { return m_env; }
    float detectedPitch() const { return m_pitch; }
    float voiceFrequency(int v) const { return m_gen[v].getRate(); }
    int voiceMode(int v) const { return m_mode[v]; }
    const WaveGenerator& generator(int v) const { return m_gen[v]; }
    float attackCoef() const { return m_attackCoef; }
    float releaseCoef() const { return m_releaseCoef; }

    // Value laws shared with the texts.
    static int waveIndex(float x);
    static int waveType(float x);
    static float fixedFreq(float x);
    static float shiftSemis(float x);
    static float detuneCents(float x);
    static float cutoffHz(float x);
    static float filterQ(float x);

protected:
    void onParameter(int index, float value) override;
    std::wstring paramText(int index, float value) const override;

private:
    void kernel(float** in, float** out, int n, int channels);
    void steer();
    void designLP(int v);
    void filterVoice(int v, int len);

    int m_mode[kVoices] = {2, 2, 2};
    float m_cutoff[kVoices] = {16000.f, 16000.f, 16000.f};
    float m_q[kVoices] = {0.7f, 0.7f, 0.7f};
    float m_shift[kVoices] = {};
    float m_detune[kVoices] = {};
    float m_pan[kVoices] = {0.5f, 0.5f, 0.5f};
    float m_level[kVoices] = {};
    float m_gain = 0.f, m_dry = 0.f, m_dryTarget = 0.5f, m_wet = 0.f, m_wetTarget = 0.5f;
    PvPitchDetector m_detector;
    float m_copy[kCell] = {}, m_envBuf[kCell] = {}, m_det[kCell] = {}, m_voice[kVoices][kCell] = {};
    float m_attackCoef = 0.f, m_releaseCoef = 0.f;
    float m_env = 0.f;
    float m_pitch = 0.f;
    WaveGenerator m_gen[kVoices];
    FiltBiquad m_lp[kVoices];
    FiltBiquad m_detHP, m_detLP;
    // Memories of the voices' low-passes and of the detector's high-pass and low-pass, run as
    // chains; the filters above hold their designs.
    BiquadLanes::Memory m_lpMemory[kVoices];
    BiquadLanes::Memory m_detMemory[2];
    // A cutoff or Q jump that would ring on a voice's memory (a resonant peak sent down to
    // 50 Hz rings 40 dB over the note): the old design plays on from that memory and fades out
    // while the new one starts from silence, as BiquadJumpFade does for one filter.
    struct LpFade {
        FiltBiquad old;
        BiquadLanes::Memory memory;
        BiquadJumpFade::History io{}; // what the voice's low-pass last read and wrote
        BiquadJumpFade::Ramp ramp;
    };
    LpFade m_lpFade[kVoices];
    int m_cellPos = 0;
};
