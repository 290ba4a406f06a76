#pragma once
// The two channels of the big metal head, one class with the channel as its trait. They share
// the controls, the push-pull power stage with depth and presence, and the transformer; the lead
// channel runs its hard preamp first and a post stage last, the clean channel runs its tone
// stack first (with a second treble crossfade that takes the bass filters out) and a softer
// preamp whose gain knob also sets its output gain. No ids: only the synth-layer amps run them.
#include "dsp/effects/amps/vintage/VintageAmp.h"

enum class ArchonChannel { Lead, Clean };

// Filter counts of the two channels' chains.
template <ArchonChannel C>
struct ArchonShape;
template <>
struct ArchonShape<ArchonChannel::Lead> {
    static constexpr int pre = 8;    // input shelf, voicing V1 to V7
    static constexpr int toneIn = 7; // treble high shelf, peak, two low shelves; bass shelves, peak
    static constexpr int a = 3, b = 1, c = 3, bass = 0, bright = 1;
};
template <>
struct ArchonShape<ArchonChannel::Clean> {
    static constexpr int pre = 0;
    static constexpr int toneIn = 8; // voicing V1 to V4; treble high shelves, low shelves
    static constexpr int a = 5, b = 1, c = 2, bass = 3, bright = 2;
};

template <ArchonChannel C>
class ampArchon100 : public VintageAmp {
public:
    using Shape = ArchonShape<C>;
    static constexpr bool kLead = C == ArchonChannel::Lead;
    enum { kGain, kBass, kMiddle, kTreble, kDepth, kPresence, kBright, kMaster, kKnobs };

    ampArchon100();

    // Two instances over n samples each, as process() of each alone on its first channel (both
    // on, no fade under way): their chains run side by side in one pass.
    static void runPair(ampArchon100& a, ampArchon100& b, const float* inA, float* outA, const float* inB, float* outB,
                        int n);

protected:
    void onSampleRateChanged() override;
    void onParameter(int index, float v) override;
    void kernel(const float* in, float* w, int n) override;
    void clearState() override;

private:
    // The stages of K instances (1, or 2 run side by side), each over its own samples.
    template <int K>
    static void kernelOf(ampArchon100* const* amp, const float* const* in, float* const* w, int n);
    template <int K>
    static void preamp(ampArchon100* const* amp, const float* const* in, float* const* w, int n);
    template <int K>
    static void toneStack(ampArchon100* const* amp, const float* const* in, float* const* w, int n);
    template <int K>
    static void power(ampArchon100* const* amp, float* const* w, int n);
    void clipped(float* w, int n);
    static void clippedPair(ampArchon100& a, ampArchon100& b, float* wa, float* wb, int n);

    float m_treble = 0.5f; // the mapped treble, which also sets the branch mixes
    float m_w = 0.f;       // the branch weight derived from it
    float m_gA = 1.f, m_gB = 1.f;
    FiltOnePole m_hpIn, m_hpOut, m_hpPower;
    Vintage::Chain<Shape::pre> m_pre;
    OversampledSection m_preOs;
    Vintage::AsymClipper m_clip;
    FiltBiquad m_osPeak1, m_osPeak2;
    // The preamp's two output sections (input shelf and high shelf on the lead, two high shelves
    // on the clean) head the chain that follows them: the tone stack's input sections on the lead,
    // the power stage's input sections (depth peaks 1 to 3, presence peak and high shelf) on the
    // clean. One wavefront instead of two, each section's arithmetic unchanged.
    static constexpr int kPowerIn = 5;
    static constexpr int kJoined = 2 + (kLead ? Shape::toneIn : kPowerIn);
    Vintage::Chain<kJoined> m_joined;
    Vintage::Chain<kLead ? kPowerIn : Shape::toneIn> m_single; // power input (lead), tone input (clean)
    void setPreOut(int i, const Vintage::Design& d) { m_joined.setOne(i, d); }
    void setToneIn(int i, const Vintage::Design& d)
    {
        if constexpr (kLead)
            m_joined.setOne(2 + i, d);
        else
            m_single.setOne(i, d);
    }
    void setPowerIn(int i, const Vintage::Design& d)
    {
        if constexpr (kLead)
            m_single.setOne(i, d);
        else
            m_joined.setOne(2 + i, d);
    }
    Vintage::Chain<Shape::a> m_a;
    Vintage::Chain<Shape::b> m_b;
    Vintage::Chain<Shape::c> m_c;
    Vintage::Chain<Shape::bass> m_bass;
    Vintage::Chain<Shape::bright> m_bright;
    Vintage::Stage<Vintage::PushPullClipper> m_power;
    TransformerStage m_transformer;
    // Lead: treble peak and presence high shelf, then (bright on) the bright shelf, as one chain
    // each way; the first two sections' states go on in the chain that runs (follow()), the
    // bright shelf keeps its own while off.
    Vintage::Chain<2> m_post;
    Vintage::Chain<3> m_postLit;
    bool m_litRan = false;
    bool m_brightOn = false; // the bright switch, kept on its change (the stages read it each call)
    void setPost(int i, const Vintage::Design& d)
    {
        m_post.setOne(i, d);
        m_postLit.setOne(i, d);
    }
    void follow(bool on)
    {
        if (on == m_litRan) return;
        if (on)
            m_postLit.takeStates(0, m_post, 0, 2);
        else
            m_post.takeStates(0, m_postLit, 0, 2);
        m_litRan = on;
    }
    AutoBuffer m_bufA, m_bufB, m_bufC, m_bufD;
};

using ampArchon100Lead = ampArchon100<ArchonChannel::Lead>;
using ampArchon100Clean = ampArchon100<ArchonChannel::Clean>;

extern template class ampArchon100<ArchonChannel::Lead>;
extern template class ampArchon100<ArchonChannel::Clean>;
