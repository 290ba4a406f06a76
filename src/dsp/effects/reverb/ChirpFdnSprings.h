#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/BiquadLanes.h"
#include "dsp/effects/reverb/FDNverb.h"
#include "dsp/effects/reverb/LaneRuns.h"
#include "dsp/effects/reverb/SpringChirpCore.h"

#include <vector>

// Amplifier spring: the chirp core followed by an FDNverb tail fed from the chirp and the dry
// input, fixed voicing chains on chirp and tail, a weighted sum and low/high tone controls.
// The tail's network runs straight on the 22050 Hz core signal with its 44100 Hz designs, so
// its lines and decays last twice as long as the nominal values. Mono; no registry id: an
// amplifier owns one and calls process() in place on its working buffer.
class ChirpFdnSpring : public SpringChirpCore {
public:
    static constexpr float kTargetDelay = 1323.f;
    static constexpr int kVoicing = 7;
    // The overdriven spring's chirp stage adds four peaks to the chirp voicing.
    static constexpr int kExtraVoicing = 4;

    void capability(FxCapability& cap) override { cap.mode = 2; }
    void reset() override;
    void onSampleRateChanged() override;
    // The amplifiers' mono call.
    void process(float** in, float** out, int frames) override;
    // The holder's call: channel 0 through the spring, copied to any further channel.
    void process(const ProcessParam& p) override;

    // Probes for tests.
    float chirpLevel() const { return m_chirpLevel; }
    float tailLevel() const { return m_tailLevel; }
    float lowGain() const { return m_lowGain; }
    float highGain() const { return m_highGain; }
    const FDNverb& tail() const { return m_tail; }
    // Two springs of one class (steady on, no switch pending), each in place or not on its own
    // block of the same length, in one pass: as a.process then b.process would leave them.
    static void processPair(ChirpFdnSpring& a, ChirpFdnSpring& b, const float* inA, float* outA, const float* inB,
                            float* outB, int frames) {
        wrapperProcessPair(a, b, inA, outA, inB, outB, frames);
    }

protected:
    // highShelf: the high control is a shelf (else a peak); reapplied: how many knobs the rate
    // change re-applies; bare: a stage with no input gain, mix or tone controls and four more
    // chirp peaks (the overdriven spring's), whose rate change clears the chirp line.
    ChirpFdnSpring(bool highShelf, int reapplied, bool bare = false);

    void core_process(float* in, float* out, int n) override;
    void core_processPair(SpringChirpCore& b, float* inA, float* outA, float* inB, float* outB, int n) override;
    // The mix, low and high knobs shared by both models.
    void applyCommon(int index, float v);
    // Fixed settings a model rewrites on every rate change.
    virtual void fixedSettings() {}

    float m_chirpLevel = 4.f;
    float m_tailLevel = 3.f;
    float m_lowGain = 0.f, m_highGain = 0.f;
    FDNverb m_tail;

private:
    // The core after its chirp loop: the tail and both lines before their voicings (into G and
    // F), the voicings, and the sum, extra peaks and tone controls into out.
    void beforeVoicing(int n);
    // beforeVoicing's steps around the tail's network: its input into E, then after it.
    void tailInput(int n);
    void afterTail(int n);
    void afterVoicing(float* out, int n);
    void voicingFilters(FiltBiquad** tail, FiltBiquad** chirp, BiquadLanes::Memory** tailMem,
                        BiquadLanes::Memory** chirpMem);

    const bool m_highShelf;
    const int m_reapplied;
    const bool m_bare;
    std::vector<float> m_E, m_F, m_G;
    FiltBiquad m_lowTone, m_highTone, m_tailPeak;
    FiltBiquad m_tailVoicing[kVoicing], m_chirpVoicing[kVoicing + kExtraVoicing];
    // Memories of the voicings, section k's tail filter then its chirp filter side by side
    // ([k][0], [k][1]), and the chirp's four extra peaks.
    alignas(32) BiquadLanes::Memory m_voicingMem[kVoicing][2];
    // The voicings' coefficients as the paired run takes them, packed on every redesign: b[k]
    // holds b0, b1, b2 of the tail's and the chirp's filter k in turn (tail, chirp, tail, ...),
    // a[k] the a1 and a2 of the tail's filter, then of the chirp's.
    struct VoicingPack {
        alignas(32) float b[kVoicing][8] = {};
        alignas(32) double a[kVoicing][4] = {};
    };
    VoicingPack m_voicingPack;
    void packVoicings();
    reverb::WaveChain<kExtraVoicing> m_extraChain;
};

// The chirp stage of the overdriven spring: the bare engine, run by its owner in place on a
// mono block; the owner sets the core tail's feedback and decays.
class SpringChirpStage : public ChirpFdnSpring {
public:
    SpringChirpStage();
    void run(float* x, int n) { wrapperProcess(x, x, n); }
    FDNverb& coreTail() { return m_tail; }

protected:
    void onParameter(int, float) override {}
    void fixedSettings() override;
};

// The clean combo's spring: mix, low, high, chirp level, tail level, chirp and tail feedback.
class FxDigitalSpringReverb : public ChirpFdnSpring {
public:
    static constexpr int kNumParams = 7;
    FxDigitalSpringReverb();
    std::wstring getParameterText(int index) override {
        return (index >= 0 && index < kNumParams) ? ParamFx::getParameterText(index) : std::wstring(L" ");
    }
    using ParamFx::getParameterText;

protected:
    void onParameter(int index, float v) override;
};

// The vintage combo's spring: mix, low and a peaking high control; the rest is fixed.
class Fx65SpringReverb : public ChirpFdnSpring {
public:
    static constexpr int kNumParams = 3;
    Fx65SpringReverb();
    std::wstring getParameterText(int index) override {
        return (index >= 0 && index < kNumParams) ? ParamFx::getParameterText(index) : std::wstring(L" ");
    }
    using ParamFx::getParameterText;

protected:
    void onParameter(int index, float v) override { applyCommon(index, v); }
    void fixedSettings() override;
};
