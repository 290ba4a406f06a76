/*
 * Checks the two reverb tanks from outside: a test builds a fresh tank on the heap, sets its rate
 * and knobs, pushes buffers through vDSP_process and judges the output or the getters. Several
 * tests turn on state that outlives a call, since the tail left by one block is what the next
 * block, fed silence, reads back. The order of calls inside a test therefore matters. The last
 * test compares whole output streams exactly across block lengths.
 */
#include "ReverbTestSupport.h"

#include "dsp/effects/reverb/RevmodelDnSample.h"

#include <gtest/gtest.h>

#include <memory>

using namespace rvtest;

namespace {
// Both inputs must be equally long, because the length is taken from in0 alone. The tank keeps its
// lines between calls, so a second call with zeros returns the tail of the first. The equality
// check relies on the tank being in pseudo-stereo mode.
std::vector<float> runMono(RevmodelDnSample& t, const std::vector<float>& in0, const std::vector<float>& in1) {
    std::vector<float> o0(in0.size()), o1(in0.size());
    float* i[2] = {const_cast<float*>(in0.data()), const_cast<float*>(in1.data())};
    float* o[2] = {o0.data(), o1.data()};
    t.vDSP_process(i, o, 1, int(in0.size()));
    EXPECT_EQ(o0, o1) << "pseudo-stereo writes the same signal to both outputs";
    return o0;
}
} // namespace

TEST(DnSampleTank, LengthsAtTheInternalRates) {
    const int rates[] = {22050, 24000, 44100, 48000};
    const int combL1[] = {558, 607, 1116, 1214}, combL8[] = {807, 879, 1615, 1758};
    const int apL4[] = {111, 121, 223, 243}, apR3[] = {192, 210, 385, 420}, combR4[] = {700, 762, 1401, 1525};
    // Summed at 48000, the highest rate the tank accepts and so the one with the longest lines. A
    // longer tuning needs more storage.
    int storage = 0;
    for (int i = 0; i < revmodel::kCombs; ++i)
        storage += revmodel::lengthAt(revmodel::kCombTuningL[i], 48000.f) + revmodel::lengthAt(revmodel::kCombTuningR[i], 48000.f);
    for (int i = 0; i < revmodel::kAllpasses; ++i)
        storage += revmodel::lengthAt(revmodel::kAllpassTuningL[i], 48000.f) + revmodel::lengthAt(revmodel::kAllpassTuningR[i], 48000.f);
    EXPECT_EQ(storage, 13685 + 14291) << "the lines fill the tank's storage exactly";
    for (int r = 0; r < 4; ++r) {
        auto t = std::make_unique<RevmodelStereoDnSample>();
        t->setSampleRate(rates[r]);
        EXPECT_EQ(t->combLength(0, 0), combL1[r]);
        EXPECT_EQ(t->combLength(0, 7), combL8[r]);
        EXPECT_EQ(t->combLength(1, 3), combR4[r]);
        EXPECT_EQ(t->allpassLength(0, 3), apL4[r]);
        EXPECT_EQ(t->allpassLength(1, 2), apR3[r]);
    }
}

TEST(DnSampleTank, PseudoStereoImpulseAndRateLimits) {
    auto t = std::make_unique<RevmodelDnSample>();
    std::vector<float> x(2000, 0.f), z(2000, 0.f);
    x[0] = 1.f;
    std::vector<float> y = runMono(*t, x, z);
    // 558 is the length of comb 0 at 22050, the rate a new tank starts with. The first output,
    // 0.0075, is half the input gain of 0.015.
    for (int i = 0; i < 558; ++i) ASSERT_EQ(y[size_t(i)], 0.f);
    EXPECT_NEAR(y[558], 0.0075f, 1e-8f);
    // Rates outside 22050..48000 change nothing, not even the tail.
    t->setSampleRate(16000);
    t->setSampleRate(96000);
    EXPECT_EQ(t->getSampleRate(), 22050);
    // This must run before the accepted rate below, which wipes the tail it listens for.
    EXPECT_NE(energy(runMono(*t, z, z), 0, 2000), 0.0);
    t->setSampleRate(24000);
    EXPECT_EQ(t->combLength(0, 0), 607);
    EXPECT_EQ(energy(runMono(*t, z, z), 0, 2000), 0.0) << "an accepted rate clears the tail";
    auto e = std::make_unique<RevmodelDnSample>();
    e->setExchangeFiltCoef(true);
    y = runMono(*e, x, z);
    // With this switch on, the first sound comes at 581, 23 samples later than the 558 above.
    for (int i = 0; i < 581; ++i) ASSERT_EQ(y[size_t(i)], 0.f);
    EXPECT_NE(y[581], 0.f);
    // Half way counts as off, while 1 switches the mode on.
    e->setPseudoStereo(0.5f);
    EXPECT_FALSE(e->isPseudoStereo());
}

TEST(DnSampleTank, DampingCutoffAndRoomMappings) {
    auto t = std::make_unique<RevmodelDnSample>();
    t->setdampf0(2433.f);
    // The coefficient is exp(-2 pi f / rate): 2433 Hz at 22050 gives exp(-0.6933) = 0.49993, and
    // at 48000 exp(-0.3185) = 0.72725.
    EXPECT_NEAR(t->combDamp(), 0.49993f, 2e-5f);
    t->setSampleRate(48000);
    t->setdampf0(2433.f);
    EXPECT_NEAR(t->combDamp(), 0.72725f, 2e-5f);
    EXPECT_EQ(t->getdampf0(), 2433.f);
    auto s = std::make_unique<RevmodelStereoDnSample>();
    s->setroomsize_roomMic(1.f);
    EXPECT_NEAR(s->combFeedback(), 0.605f, 1e-6f);
    // The getter works back from the feedback as (feedback - 0.7) / 0.28, so a value set through
    // another mapping can read as negative, here about -0.339.
    EXPECT_NEAR(s->getroomsize(), (0.605f - 0.7f) / 0.28f, 1e-5f);
    s->setroomsize_default(1.f);
    EXPECT_NEAR(s->combFeedback(), 0.3f, 1e-6f);
    // Unlimited, 0.7 + 0.28 * 3 would be 1.54 and the combs would grow without end.
    s->setroomsize(3.f);
    EXPECT_LT(s->combFeedback(), 1.f);
}

TEST(DnSampleTank, FreezeSustainsAndIgnoresInput) {
    auto t = std::make_unique<RevmodelDnSample>();
    const Channels n = noise(2, 4000, 1);
    runMono(*t, n[0], n[1]);
    t->setmode(1.f);
    EXPECT_EQ(t->inputGain(), 0.f);
    const std::vector<float> z(22050, 0.f);
    const std::vector<float> held = runMono(*t, z, z);
    // Two windows of 6050 samples, one at the start and one at the end of the hold, must agree
    // within a fifth.
    EXPECT_NEAR(energy(held, 16000, 22050) / energy(held, 0, 6050), 1.0, 0.2);
    t->setmode(0.f);
    EXPECT_NEAR(t->inputGain(), 0.015f, 1e-9f);
    // Leaving the freeze brings back the feedback of room size 0.5: 0.7 + 0.28 * 0.5 = 0.84.
    EXPECT_NEAR(t->combFeedback(), 0.84f, 1e-6f);
}

TEST(DnSampleTank, StereoSidesDecorrelateAndDecay) {
    auto t = std::make_unique<RevmodelStereoDnSample>();
    t->setroomsize(1.f);
    t->setdamp(0.f);
    std::vector<float> x(22050 * 8, 0.f);
    x[0] = 1.f;
    std::vector<float> l(x.size()), r(x.size());
    // Both sides get the very same input, so any difference between the outputs comes from the
    // tank itself.
    float* i[2] = {x.data(), x.data()};
    float* o[2] = {l.data(), r.data()};
    t->vDSP_process(i, o, 2, int(x.size()));
    EXPECT_LT(std::fabs(correlation(l, r, 2000)), 0.3);
    EXPECT_LT(energy(l, 22050 * 7, 22050 * 8), 1e-3 * energy(l, 0, 22050));
}

// Long blocks run the tank's ticks eight at a time, short blocks as one partial group (its lines
// read whole, or under a mask near their ends): the same stream either way, for both tank kinds,
// pseudo-stereo and true stereo, at every internal rate.
TEST(DnSampleTank, EightTickGroupsEqualSingleTicks) {
    const size_t n = 6000;
    const Channels x = noise(2, n, 9u);
    for (size_t shortBlock : {3, 6, 13})
        for (int rate : {22050, 24000, 44100, 48000})
            for (int kind = 0; kind < 3; ++kind) {
                SCOPED_TRACE(testing::Message() << "rate " << rate << " kind " << kind << " block " << shortBlock);
                Channels y[2];
                for (int pass = 0; pass < 2; ++pass) {
                    std::unique_ptr<DnSampleTankBase> t;
                    if (kind < 2) {
                        auto m = std::make_unique<RevmodelDnSample>();
                        m->setPseudoStereo(kind == 0 ? 1.f : 0.f);
                        t = std::move(m);
                    } else {
                        t = std::make_unique<RevmodelStereoDnSample>();
                    }
                    t->setSampleRate(rate);
                    t->setroomsize(0.9f);
                    y[pass].assign(2, std::vector<float>(n));
                    // Blocks of 3 and 6 stay below one group of eight, 13 is a group plus five,
                    // and 509 is 63 groups plus five.
                    const size_t block = pass == 0 ? shortBlock : 509;
                    for (size_t at = 0; at < n; at += block) {
                        const int len = int(std::min(block, n - at));
                        float* i[2] = {const_cast<float*>(x[0].data()) + at, const_cast<float*>(x[1].data()) + at};
                        float* o[2] = {y[pass][0].data() + at, y[pass][1].data() + at};
                        // The cast must name the type built above for this kind; a mismatch would
                        // be undefined behaviour.
                        if (kind == 2)
                            static_cast<RevmodelStereoDnSample&>(*t).vDSP_process(i, o, 2, len);
                        else
                            static_cast<RevmodelDnSample&>(*t).vDSP_process(i, o, 2, len);
                    }
                }
                EXPECT_EQ(y[0], y[1]);
                // Guards against two silent streams passing as equal.
                EXPECT_GT(energy(y[1][0], n / 2, n), 0.0);
            }
}
