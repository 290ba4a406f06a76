#pragma once
// The compact valve-hybrid head with gain, bass, middle, treble, master and voicing: a very hard
// static preamp clipper, the tone filters split around the master, and a push-pull power stage
// with fixed offsets instead of an envelope. No transformer, one instance per channel. No id:
// only its synth-layer amp runs it.
#include "dsp/effects/amps/vintage/VintageAmp.h"

class ampBluGuitarAmpOneIridium : public VintageAmp {
public:
    enum { kGain, kBass, kMiddle, kTreble, kMaster, kVoicing, kKnobs };

    ampBluGuitarAmpOneIridium();

    // Two instances over n samples each, as process() of each alone on its first channel (both
    // on, no fade under way): their chains run side by side in one pass.
    static void runPair(ampBluGuitarAmpOneIridium& a, ampBluGuitarAmpOneIridium& b, const float* inA, float* outA,
                        const float* inB, float* outB, int n);

protected:
    void onSampleRateChanged() override;
    void onParameter(int index, float v) override;
    void kernel(const float* in, float* w, int n) override;
    void clearState() override;

private:
    // v = gi x; y = go (K(v - 0.1) - K(-v)), less what it makes of silence (the high-pass
    // after it removes that constant anyway; taken out here, a start from silence is silent).
    struct OffsetPushPull {
        float gi = 1.f, go = 1.f, rest = 0.f;
        RationalClipper K;
        FiltOnePole hp;
        void process(float* x, int n);
        // Two stages, each in place on its own samples: the curves four at a time, the
        // high-passes on one loop.
        static void processPair(OffsetPushPull& a, OffsetPushPull& b, float* xa, float* xb, int n);
        void curves(float* x, int n) const;
        void clear() { hp.clearState(); }
    };

    void updateTonestack(float treble, float middle, float bass);
    // The stages of K instances (1, or 2 run side by side), each over its own samples.
    template <int K>
    static void kernelOf(ampBluGuitarAmpOneIridium* const* amp, const float* const* in, float* const* w, int n);

    float m_level = 1.f, m_levelFactor = 0.5f;
    Vintage::Chain<2> m_input;      // low shelf, high shelf
    Vintage::Chain<1> m_gainShelf;  // from the gain knob
    FiltOnePole m_hpIn, m_hpOut;
    Vintage::Stage<Vintage::ShiftedClipper> m_pre;
    // +4.5 dB at 12 kHz after the preamp, then bass peak 1, 30 Hz shelf, middle peak and treble
    // shelf, the master level and the high cut, as one cascade.
    enum { kPostPre = 0, kToneA0 = 1, kHighCut = 5, kToneASections = 6 };
    Vintage::Chain<kToneASections, kHighCut> m_toneA;
    Vintage::Stage<OffsetPushPull> m_power;
    // Everything after the power stage as one cascade: -15 dB at 1 kHz, the six voicing peaks,
    // bass peak 2 and treble peak, +16 dB at 65 Hz.
    enum { kPostPower = 0, kVoicing0 = 1, kToneB0 = 7, kFinal = 9, kPostSections = 10 };
    Vintage::Chain<kPostSections> m_post;
};
