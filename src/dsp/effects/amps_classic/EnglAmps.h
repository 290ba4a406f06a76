#pragma once
#include "dsp/effects/amps_classic/ClassicAmpBase.h"

// The ENGL lineage: a low shelf in front, two hot 12AX7 stages at twice the rate with two
// low-passes between them, presence then tonestack, master and sag, a cutting high shelf and
// a bass lift. The person-named variants carry six-rate tables; the ZA2 copies switch the
// preamp, tonestack and power sections and run no cabinet.
class EnglAmpBase : public ClassicAmpBase {
public:
    struct Voice {
        bool tarn;          // revoiced: gain switch on knob 6, master and presence exchanged
        bool sixRate;       // tables for six rates (else 44100 and 32000 Hz)
        unsigned cabType;
        bool rateScaledCab; // cabinet length rate x 512 / 44100 (else 512)
        bool za2;           // section switches after the model's knobs, one inert knob, no cabinet
        float outputGain;
    };

    void onSampleRateChanged() override;
    void reset() override;

protected:
    EnglAmpBase(int numKnobs, const Voice& v);
    void applyKnob(int index, float value) override;
    void kernel(const float* in, float* out, int n) override;

    int masterIndex() const { return m_voice.tarn ? 5 : 4; }
    int presenceIndex() const { return m_voice.tarn ? 4 : 5; }
    int firstSectionIndex() const { return m_voice.tarn ? 7 : 6; }
    bool sectionOn(int k) const { return m_value[firstSectionIndex() + k] > 0.5f; }
    void applyGainSwitch();
    void applyKnobsAgain();
    void applyModelDefaults(float master);

    void preampSection(const float* in, float* out, int n);
    void tonestackSection(float* out, int n);
    void powerSection(float* out, int n);
    // Both channels' amps on one pass, their per-sample loops side by side (while the ZA2 copy
    // has the same sections on in both).
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;

    Voice m_voice;
    FiltBiquad m_inputShelf;
    FiltBiquad m_interLP2; // the first inter-stage low-pass is the pattern's inter-stage filter

private:
    static void kernelPair(EnglAmpBase& a, EnglAmpBase& b, const float* inA, float* outA, const float* inB, float* outB,
                           int n);
};

class ampENGL : public EnglAmpBase {
public:
    ampENGL();
};
class ampENGLOlvek : public EnglAmpBase {
public:
    ampENGLOlvek();
};
class ampENGLTarn : public EnglAmpBase {
public:
    ampENGLTarn();
};
class ampENGLOlvekZA2 : public EnglAmpBase {
public:
    ampENGLOlvekZA2();
};
class ampENGLTarnZA2 : public EnglAmpBase {
public:
    ampENGLTarnZA2();
};
