// The shared rig hands the effect what the table's checks rely on: the block sizes asked for,
// the same buffers in and out when in place, silence on missing inputs, the chosen side
// buffers, and a class driven without the holder at the rate it was set up with.
#include <gtest/gtest.h>

#include <vector>

#include "dsp/framework/FxCommon.h"
#include "support/EffectRig.h"

namespace {

using fxrig::Channels;
using fxrig::EffectRig;

// Records every call and writes, per channel, the input plus a ramp of the sample index within
// the block (so the output depends on where blocks start) and the block's first input sample
// (so in place differs from out of place once the first sample is overwritten).
class Probe : public FxCommon {
public:
    std::vector<int> sizes;
    std::vector<bool> inPlace;
    std::vector<float**> aux, ins;
    float rateSeen = 0.f;

    int getNumParameters() override { return 0; }
    void fxOnSampleRateChanged() override { rateSeen = dspRate(); }
    void process(const ProcessParam& p) override {
        sizes.push_back(p.iSamples);
        inPlace.push_back(p.ppIn[0] == p.ppOut[0]);
        aux.push_back(p.ppAux);
        ins.push_back(p.ppIn);
        for (int c = 0; c < p.iChannels; ++c)
            for (int i = 0; i < p.iSamples; ++i) p.ppOut[c][i] = p.ppIn[c][i] + 0.001f * float(i) + p.ppIn[c][0];
    }
};

Probe& probe(EffectRig& rig) { return *rig.instance<Probe>(); }

TEST(EffectRig, BlockSizesCycleAndCoverTheSignal) {
    EffectRig rig = EffectRig::of<Probe>(fxrig::Setup{48000.f, 1});
    const auto y = rig.render(Channels{std::vector<float>(20)}, std::vector<int>{1, 7, 3});
    EXPECT_EQ(probe(rig).sizes, (std::vector<int>{1, 7, 3, 1, 7, 1}));
    EXPECT_EQ(y[0].size(), 20u);
}

TEST(EffectRig, InPlaceSharesTheBuffersAndChangesWhatAnOrderSensitiveEffectGives) {
    const Channels x = fxrig::noiseChannels(2, 300, 1);
    EffectRig a = EffectRig::of<Probe>(fxrig::Setup{48000.f, 2}), b = EffectRig::of<Probe>(fxrig::Setup{48000.f, 2});
    const auto out = a.render(x, 64), in = b.render(x, 64, true);
    EXPECT_FALSE(probe(a).inPlace[0]);
    EXPECT_TRUE(probe(b).inPlace[0]);
    // The probe reads its first input sample after writing it: in place it reads its own output.
    EXPECT_NE(in, out);
    EffectRig c = EffectRig::of<Probe>(fxrig::Setup{48000.f, 2});
    EXPECT_NE(c.render(x, 16), out) << "a block-position dependent effect must differ across block sizes";
}

TEST(EffectRig, MissingInputsAreSilentAndUnwrittenOutputsKeepTheFill) {
    EffectRig rig = EffectRig::of<Probe>(fxrig::Setup{48000.f, 1});
    rig.routing() = fxrig::Routing{2, 3, fxrig::Aux::None, fxrig::OutStart::Fill, -7.f};
    const auto y = rig.render(Channels{std::vector<float>(10, 1.f)}, 4);
    ASSERT_EQ(y.size(), 3u);
    EXPECT_FLOAT_EQ(y[0][1], 1.f + 0.001f + 1.f);
    EXPECT_EQ(y[1], std::vector<float>(10, -7.f)); // one channel: the probe writes only the first
    EXPECT_EQ(y[2], std::vector<float>(10, -7.f));
}

TEST(EffectRig, SideBuffersFollowTheChosenMode) {
    EffectRig none = EffectRig::of<Probe>(fxrig::Setup{48000.f, 1});
    none.render(Channels{std::vector<float>(4)}, 4);
    EXPECT_EQ(probe(none).aux[0], nullptr);

    EffectRig input = EffectRig::of<Probe>(fxrig::Setup{48000.f, 1});
    input.routing().aux = fxrig::Aux::Input;
    input.render(Channels{std::vector<float>(4)}, 4);
    EXPECT_EQ(probe(input).aux[0], probe(input).ins[0]);

    EffectRig slots = EffectRig::of<Probe>(fxrig::Setup{48000.f, 1});
    slots.routing().aux = fxrig::Aux::Slots;
    slots.render(Channels{std::vector<float>(4)}, 4);
    ASSERT_NE(probe(slots).aux[0], nullptr);
}

TEST(EffectRig, AClassIsPreparedAtTheRigsRateAndTheDefaultRateIsRestored) {
    const float before = LibCommon::sampleRate;
    {
        EffectRig rig = EffectRig::of<Probe>(fxrig::Setup{88200.f, 1, true, true});
        EXPECT_EQ(probe(rig).rateSeen, 88200.f);
        EXPECT_EQ(LibCommon::sampleRate, 88200.f);
    }
    EXPECT_EQ(LibCommon::sampleRate, before);
}

TEST(EffectRig, AnIdComesFromTheRegistryThroughTheHolder) {
    EffectRig rig("ZA2.Squasher", fxrig::Setup{44100.f, 2});
    ASSERT_NE(rig.holder(), nullptr);
    EXPECT_EQ(rig.holder()->sampleRate(), 44100.f);
    EXPECT_THROW(EffectRig("no.such.id", fxrig::Setup{44100.f, 1}), std::invalid_argument);
}

} // namespace
