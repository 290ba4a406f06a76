#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/effects/reverb/EarlyRing.h"
#include "dsp/effects/reverb/FreeverbTank.h"
#include "dsp/framework/ParamFx.h"

// Settings of one reverb voicing.
struct ReverbVoicing {
    float roomLow, roomHigh;
    float earlyLevel, tankLevel;
    float damp, wet;
    float earlyShelf[3]; // gain dB, frequency Hz, shelf shape
    float tankShelf[3];
};

// Early-reflection ring and Freeverb tank on the unfiltered input, each shelved by a voicing,
// mixed, low-passed by a tone control and added to the dry input.
class VoicedReverbBase : public ParamFx {
public:
    enum Voicing { kPlate, kHall, kChamber, kRoom, kNoVoicing };
    static const ReverbVoicing kVoicings[4];

    explicit VoicedReverbBase(std::span<const DSPLib::ParamSpec> table);

    // Outside its knobs the reverb shows a blank.
    std::wstring getParameterText(int index) override {
        return (index >= 0 && index < getNumParameters()) ? ParamFx::getParameterText(index) : std::wstring(L" ");
    }
    using ParamFx::getParameterText;
    void capability(FxCapability& cap) override { cap.mode = 2; }
    void reset() override;
    void process(const ProcessParam& p) override;

    // Probes for tests.
    const revmodel& tank() const { return m_tank; }
    int voicing() const { return m_voicing; }
    float roomLow() const { return m_roomLow; }
    float roomHigh() const { return m_roomHigh; }

protected:
    void clearForRate();
    // Sets levels, damping, wet and shelves of a voicing (damping only when useDamp).
    void applyVoicing(int v, bool useDamp);
    void setTone(float v);
    void kernel(float** in, float** out, int channels, int n);

    FiltBiquad m_tankShelf[2];
    FiltBiquad m_earlyShelf;
    FiltBiquad m_toneLP[2];
    EarlyRing m_ring;
    AutoBuffer m_early;
    AutoBuffer m_dry[2];
    float m_mix = 0.5f;
    float m_toneFreq = 4250.f;
    revmodel m_tank;
    float m_roomLow = 0.75f, m_roomHigh = 0.85f;
    float m_earlyLevel = 0.899f, m_tankLevel = 0.899f;
    float m_outGain = 1.f; // 1 where there is no level knob
    int m_voicing = kNoVoicing;
};

// Type-switched voicings; knob 2 moves the room size inside the voicing's range.
class SwitchedVoicingReverb : public VoicedReverbBase {
public:
    // voicingOf maps the integer part of 10 x knob 3 to a voicing or kNoVoicing.
    using VoicingMap = int (*)(int);
    // scaledTaps: tap delays scale with the rate (else fixed sample counts).
    SwitchedVoicingReverb(VoicingMap map, std::span<const DSPLib::ParamSpec> table, bool scaledTaps);
    void onSampleRateChanged() override;

protected:
    void onParameter(int index, float) override { apply(index); }

private:
    void apply(int index);
    VoicingMap m_map;
    bool m_scaledTaps;
};

// One size knob sweeps plate, room and hall; a level knob scales wet and dry together.
class SweptVoicingReverb : public VoicedReverbBase {
public:
    SweptVoicingReverb();
    void onSampleRateChanged() override;

protected:
    void onParameter(int index, float) override { apply(index); }

private:
    void apply(int index);
};

class FxFreeverb : public SwitchedVoicingReverb {
public:
    FxFreeverb();
};

class FxDigitalReverb : public SwitchedVoicingReverb {
public:
    FxDigitalReverb();
};

class FxRevbAcoustic : public SweptVoicingReverb {
public:
    FxRevbAcoustic() = default;
};

class FxRevbAcousticRuvo : public SweptVoicingReverb {
public:
    FxRevbAcousticRuvo() = default;
};
