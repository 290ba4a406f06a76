#pragma once
#include "dsp/blocks/lfo/SineBlock.h"
#include "dsp/effects/modulation/PhaserFamily.h"
#include "dsp/effects/modulation/VibeFamily.h"
#include "dsp/effects/modulation/stereoChorusCore.h"

// Lamp-and-photocell vibes: four all-pass stages on one sine-swept coefficient, feedback from
// the chain's end and a cosine throb on the input, then the voicing EQ.
namespace modfx {
struct PhotocellSweep {
    float rate = 1.f, depth = 0.25f, offset = -0.4f, intensity = 0.6f, feedback = 0.46f;
    // n samples (at most sineblock::kChunk) of one channel's sweep, ahead of its chain: the
    // coefficients into a and the throbbed input into gx.
    void prepare(PhaserChannel& c, const float* x, float* a, float* gx, int n, float fs) const {
        float cw[sineblock::kChunk];
        sweep(c, a, cw, n, fs);
        throb(cw, x, gx, n);
    }
    // prepare's two halves: the coefficients into a and the throb's cosines into cw, then the
    // throbbed input from those cosines.
    void sweep(PhaserChannel& c, float* a, float* cw, int n, float fs) const;
    void throb(const float* cw, const float* x, float* gx, int n) const;
    // The same coefficients and cosines from here on as `o` on `oc` (they never see the signal).
    bool sameSweep(const PhaserChannel& c, const PhotocellSweep& o, const PhaserChannel& oc) const {
        return rate == o.rate && depth == o.depth && offset == o.offset && c.counter == oc.counter;
    }
    // The chain's side for phaserPair over what prepare made.
    PhaserSide side(PhaserChannel& c, const float* a, const float* gx, float* out) const {
        return PhaserSide{&c, a, gx, out, 1.f, feedback, double(feedback), true};
    }
};
} // namespace modfx

// Stereo vibe with a vibrato/chorus switch; the chorus takes the chain's output at full wet.
class FxUnivoxUniVibe : public ParamFx {
public:
    FxUnivoxUniVibe();
    void onSampleRateChanged() override;
    // A power cycle gives a fresh vibe: chains, voicing and chorus empty, sweep at its start.
    void reset() override;
    void process(const ProcessParam& p) override;
    void capability(FxCapability& cap) override { cap.mode = 2; }

    bool chorusOn() const { return m_switch >= 0.5f; }
    const modfx::PhotocellSweep& sweep() const { return m_sweep; }

protected:
    void onParameter(int index, float value) override;

private:
    modfx::PhotocellSweep m_sweep;
    modfx::PhaserChannel m_ch[2];
    VibeVoicing m_eq[2];
    float m_switch = 0.f;
    stereoChorusCore m_chorus;
};

// One-channel vibe with a depth knob and a tapered speed; knob 3 is stored only.
class FxVoodooMicroVibe : public ParamFx {
public:
    FxVoodooMicroVibe();
    void onSampleRateChanged() override;
    void reset() override;
    void process(float** in, float** out, int samples) override;

    const modfx::PhotocellSweep& sweep() const { return m_sweep; }

protected:
    void onParameter(int index, float value) override;
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;

private:
    modfx::PhotocellSweep m_sweep;
    modfx::PhaserChannel m_ch;
    VibeVoicing m_eq;
};
