/*
 * Runs revmodel tanks over noise and impulses and checks delay lengths, setter mapping, freeze,
 * decay and channel separation. Each test builds its tanks with makeTank and mostly feeds them
 * through runTank, which cuts the signal into blocks. Filter memory stays in the tank between
 * runs, so a second runTank on silence continues the tail left by the first. Comparisons ask for
 * exact equality where two routes must do the same float operations, and allow a tolerance
 * elsewhere. The last test rebuilds both sides from separate comb and allpass objects, using the
 * lengths and gains the tank reports.
 */
#include "ReverbTestSupport.h"

#include "dsp/effects/reverb/FreeverbTank.h"
#include "support/RateGuard.h"

#include <gtest/gtest.h>

#include <memory>

using namespace rvtest;

namespace {

// Runs a tank over a signal in blocks; returns both channels.
Channels runTank(revmodel& t, const Channels& in, int block, int channels = 2) {
    // There are two output channels whatever the count passed on; with channels = 1 only the first
    // pointer pair is meant for use, yet the input still needs two entries because both addresses
    // are formed below.
    Channels out(2, std::vector<float>(in[0].size(), 0.f));
    for (size_t pos = 0; pos < in[0].size(); pos += size_t(block)) {
        // The last block is cut to what is left: 20000 samples in blocks of 4096 end with a block
        // of 3616.
        const int m = int(std::min(size_t(block), in[0].size() - pos));
        float* i[2] = {const_cast<float*>(in[0].data()) + pos, const_cast<float*>(in[1].data()) + pos};
        float* o[2] = {out[0].data() + pos, out[1].data() + pos};
        t.vDSP_process(i, o, channels, m);
    }
    return out;
}

// The guard lives only as long as this function, so the tank is built and given its rate under it
// but used after it is gone.
std::unique_ptr<revmodel> makeTank(float rate) {
    test::RateGuard g(rate);
    auto t = std::make_unique<revmodel>();
    t->setSampleRate(int(rate));
    return t;
}

// The index counts from 0, while the failure message prints it from 1. The expected lengths stand
// in the order of kRates, which the test walks with the same subscript.
struct LengthCase {
    bool right;
    bool comb;
    int index;
    int expected[5]; // 32000 / 44100 / 48000 / 88200 / 96000
};

// Lengths are cut, not rounded: 1116 at 44100 becomes 1214.69 at 48000 and is listed as 1214. The
// scaling has to start from the uncut length, since 1615 at 44100 goes with 3231 at 88200, not
// 3230.
const LengthCase kLengthCases[] = {
    {false, true, 0, {809, 1116, 1214, 2232, 2429}},
    {false, true, 7, {1172, 1615, 1758, 3231, 3517}},
    {true, true, 1, {899, 1240, 1349, 2480, 2699}},
    {true, true, 3, {1017, 1401, 1525, 2803, 3051}},
    {true, true, 7, {1205, 1662, 1808, 3324, 3617}},
    {false, false, 0, {403, 556, 605, 1112, 1210}},
    {false, false, 3, {162, 223, 243, 447, 487}},
    {true, false, 2, {280, 385, 420, 771, 840}},
    {true, false, 3, {195, 270, 293, 540, 587}},
};

} // namespace

TEST(FreeverbTank, DelayLengthsFollowTheTuningAtEveryRate) {
    for (const auto& c : kLengthCases)
        for (int r = 0; r < 5; ++r) {
            auto t = makeTank(kRates[r]);
            const int got = c.comb ? t->combLength(c.right, c.index) : t->allpassLength(c.right, c.index);
            EXPECT_EQ(got, c.expected[r]) << (c.right ? "right " : "left ") << (c.comb ? "comb " : "allpass ")
                                          << c.index + 1 << " at " << kRates[r];
        }
}

TEST(FreeverbTank, ImpulseFirstArrivesAtTheShortestComb) {
    for (bool exchange : {false, true}) {
        auto t = makeTank(44100.f);
        if (exchange) t->setExchangeFiltCoef(true);
        const Channels out = runTank(*t, impulse(2, 2000), 256);
        // Up to the shortest comb's length the output must be exactly zero, as the tank passes no
        // dry signal. The 2000 samples leave room for either arrival, 1116 or 1162.
        const int expectAt = exchange ? 1162 : 1116;
        for (int i = 0; i < expectAt; ++i) ASSERT_EQ(out[0][size_t(i)], 0.f) << "sample " << i;
        // The first arrival is the input gain of 0.015 alone, because the longer combs have not
        // answered yet and the default wet gain is 1.
        EXPECT_NEAR(out[0][size_t(expectAt)], 0.015f, 1e-7f);
    }
}

TEST(FreeverbTank, SettersMapAsStated) {
    auto t = makeTank(44100.f);
    t->setroomsize(1.f);
    // Room size maps linearly onto 0.7 to 0.98, so the default feedback of 0.84 seen in the freeze
    // test corresponds to 0.5: 0.7 + 0.28 * 0.5.
    EXPECT_NEAR(t->combFeedback(), 0.98f, 1e-6f);
    t->setroomsize(0.f);
    EXPECT_NEAR(t->combFeedback(), 0.7f, 1e-6f);
    t->setdamp(0.2f);
    // Unlike the dry level below, damping does not read back as it was set: 0.2 is expected to
    // give 0.5.
    EXPECT_NEAR(t->getdamp(), 0.5f, 1e-6f);
    t->setdry(0.3f);
    EXPECT_NEAR(t->getdry(), 0.3f, 1e-6f);
    t->setwidth(0.f);
    EXPECT_NEAR(t->wetGain(), 0.5f, 1e-6f); // the default wet is 1
    // Out-of-range and NaN settings never reach a loop gain of 1.
    t->setroomsize(5.f);
    EXPECT_LT(t->combFeedback(), 1.f);
    t->setroomsize(std::nanf(""));
    // A NaN feedback would fail here too, since every ordered comparison with NaN is false.
    EXPECT_LT(t->combFeedback(), 1.f);
}

TEST(FreeverbTank, WidthZeroHalvesAndDryChangesNothing) {
    auto a = makeTank(48000.f), b = makeTank(48000.f);
    b->setwidth(0.f);
    b->setdry(1.f);
    const Channels in = noise(2, 6000, 3);
    const Channels oa = runTank(*a, in, 128), ob = runTank(*b, in, 128);
    // Width 0 brings the wet gain from 1 to 0.5, and a full dry setting must add no input, so b is
    // half of a, sample by sample.
    for (size_t i = 0; i < oa[0].size(); ++i) ASSERT_NEAR(ob[0][i], 0.5f * oa[0][i], 1e-6f);
}

TEST(FreeverbTank, FreezeHoldsTheTailAndShutsOutInput) {
    auto t = makeTank(44100.f);
    runTank(*t, noise(2, 8000, 1), 256);
    t->setmode(1.f);
    EXPECT_EQ(t->inputGain(), 0.f);
    const Channels quiet(2, std::vector<float>(44100, 0.f));
    const Channels held = runTank(*t, quiet, 256);
    // Compares the first and last quarter of the held second, 11025 samples each, so the energy
    // ratio shows slow growth as well as decay.
    const double e0 = energy(held[0], 0, 11025), e1 = energy(held[0], 33075, 44100);
    EXPECT_GT(e0, 0.0);
    EXPECT_NEAR(e1 / e0, 1.0, 0.15) << "a frozen tail neither grows nor decays";
    t->setmode(0.f);
    EXPECT_NEAR(t->inputGain(), 0.015f, 1e-9f);
    // Leaving freeze must bring back the feedback of the room setting, not keep the value used
    // while holding.
    EXPECT_NEAR(t->combFeedback(), 0.84f, 1e-6f);
}

TEST(FreeverbTank, FrozenTankIgnoresInput) {
    auto a = makeTank(44100.f), b = makeTank(44100.f);
    const Channels in = noise(2, 8000, 1);
    runTank(*a, in, 256);
    runTank(*b, in, 256);
    a->setmode(1.f);
    b->setmode(1.f);
    // Both tanks hold the same tail from the same noise, so any difference after freezing can only
    // come from the loud input.
    const Channels loud = runTank(*a, noise(2, 8000, 2, 1.f), 256);
    const Channels quiet = runTank(*b, Channels(2, std::vector<float>(8000, 0.f)), 256);
    EXPECT_EQ(maxDiff(loud, quiet), 0.f);
}

TEST(FreeverbTank, DecayTimeGrowsWithRoomSizeAndFallsWithDamping) {
    auto rtFor = [](float room, float damp) {
        auto t = makeTank(44100.f);
        t->setroomsize(room);
        t->setdamp(damp);
        return rt60(runTank(*t, impulse(2, 44100 * 8), 512)[0], 44100.f);
    };
    const double small = rtFor(0.2f, 0.5f), mid = rtFor(0.6f, 0.5f), big = rtFor(1.f, 0.5f);
    EXPECT_GT(mid, small * 1.3);
    EXPECT_GT(big, mid * 1.5);
    EXPECT_LT(rtFor(1.f, 0.9f), big);
    // Comb feedback g over a mean loop of ~1350 samples: about -60 / (20 log10 g) loops.
    const double expected = -3.0 / std::log10(0.98) * 1350.0 / 44100.0;
    // With these numbers the estimate is about 342 loops of 1350 samples, or 10.5 s, so the
    // undamped tail must last longer than about 6.3 s.
    EXPECT_GT(rtFor(1.f, 0.f), 0.6 * expected);
}

TEST(FreeverbTank, ChannelsAreIndependentAndDecorrelated) {
    auto t = makeTank(48000.f);
    Channels in = noise(1, 48000, 9);
    in.push_back(in[0]); // the same signal on both sides
    const Channels out = runTank(*t, in, 256);
    EXPECT_LT(std::fabs(correlation(out[0], out[1], 4800)), 0.3) << "left and right tanks differ in time";
    // A count of 1 runs channel 0 only.
    auto m = makeTank(48000.f);
    // The 7s are a marker: any write to the second output, even of silence, would change them.
    Channels o1(2, std::vector<float>(1024, 7.f));
    float* i[2] = {in[0].data(), in[1].data()};
    float* o[2] = {o1[0].data(), o1[1].data()};
    m->vDSP_process(i, o, 1, 1024);
    for (float v : o1[1]) ASSERT_EQ(v, 7.f);
}

TEST(FreeverbTank, SameSoundForAnyBlockSizeAndInPlace) {
    const Channels in = noise(2, 10000, 4);
    auto ref = makeTank(96000.f);
    const Channels a = runTank(*ref, in, 256);
    for (int block : {1, 7, 4096, 10000}) {
        auto t = makeTank(96000.f);
        EXPECT_EQ(maxDiff(runTank(*t, in, block), a), 0.f) << "block " << block;
    }
    auto t = makeTank(96000.f);
    Channels io = in;
    float* p[2] = {io[0].data(), io[1].data()};
    // Input and output share the same buffers and the whole signal goes in one call, so each input
    // sample has to be read before its place is overwritten.
    t->vDSP_process(p, p, 2, int(io[0].size()));
    EXPECT_EQ(maxDiff(io, a), 0.f);
}

TEST(FreeverbTank, TailDecaysAtEveryRateWithLargestRoom) {
    for (float rate : kRates) {
        auto t = makeTank(rate);
        t->setroomsize(1.f);
        // No damping and the largest room give the slowest decay. By the estimate in the decay
        // test the tail loses about 29 dB in five seconds, against the 20 dB asked for here.
        t->setdamp(0.f);
        runTank(*t, noise(2, size_t(rate), 2, 1.f), 512);
        const Channels tail = runTank(*t, Channels(2, std::vector<float>(size_t(rate) * 6, 0.f)), 512);
        const size_t s = size_t(rate);
        EXPECT_LT(energy(tail[0], 5 * s, 6 * s), 0.01 * energy(tail[0], 0, s)) << rate;
        EXPECT_LT(energy(tail[1], 5 * s, 6 * s), 0.01 * energy(tail[1], 0, s)) << rate;
    }
}

TEST(FreeverbTank, PerSamplePathMatchesBlockPath) {
    auto a = makeTank(44100.f), b = makeTank(44100.f);
    const Channels in = noise(2, 5000, 5);
    const Channels oa = runTank(*a, in, 512);
    std::vector<float> ob(in[0].size());
    // Only one pointer each way is supplied, so process works on a single channel, and its result
    // is held against the left side of the stereo run.
    float* i[1] = {const_cast<float*>(in[0].data())};
    float* o[1] = {ob.data()};
    b->process(i, o, int(ob.size()));
    for (size_t k = 0; k < ob.size(); ++k) ASSERT_NEAR(ob[k], oa[0][k], 1e-5f) << k;
}

TEST(FreeverbTank, BlockPathMatchesTheCombsAndAllPassesRunInTurn) {
    // The side-by-side combs and the all-passes taken a sample at a time through all four give
    // what each filter's own process over the block gives, whatever the block and the wraps.
    for (float rate : {44100.f, 48000.f, 96000.f}) {
        for (int block : {1, 7, 8, 64, 100, 4096}) {
            auto t = makeTank(rate);
            t->setroomsize(0.7f);
            t->setdamp(0.3f);
            const Channels in = noise(2, 20000, 6);
            const Channels got = runTank(*t, in, block);
            for (int side = 0; side < 2; ++side) {
                std::vector<std::vector<float>> lines;
                lines.reserve(revmodel::kLines); // the filters keep pointers into them
                comb combs[revmodel::kCombs];
                allpass aps[revmodel::kAllpasses];
                for (int k = 0; k < revmodel::kCombs; ++k) {
                    lines.emplace_back(size_t(t->combLength(side, k)), 0.f);
                    combs[k].setbuffer(lines.back().data(), t->combLength(side, k));
                    combs[k].setfeedback(t->combFeedback());
                    combs[k].setdamp(t->combDamp());
                }
                for (int k = 0; k < revmodel::kAllpasses; ++k) {
                    lines.emplace_back(size_t(t->allpassLength(side, k)), 0.f);
                    aps[k].setbuffer(lines.back().data(), t->allpassLength(side, k));
                    aps[k].setfeedback(0.5f);
                }
                const size_t b = size_t(block);
                std::vector<float> want(in[0].size()), scaled(b), acc(b), co(b);
                for (size_t pos = 0; pos < want.size(); pos += size_t(block)) {
                    const int m = int(std::min(size_t(block), want.size() - pos));
                    for (int i = 0; i < m; ++i) scaled[size_t(i)] = in[size_t(side)][pos + size_t(i)] * t->inputGain();
                    // The sum starts from zero in each block and takes the combs in index order.
                    // Float addition depends on order, and the comparison below is exact.
                    std::fill(acc.begin(), acc.end(), 0.f);
                    for (auto& c : combs) {
                        c.process(scaled.data(), co.data(), m);
                        for (int i = 0; i < m; ++i) acc[size_t(i)] += co[size_t(i)];
                    }
                    // The all-passes work in place, each taking the previous one's output, so they
                    // have to follow the complete comb sum.
                    for (auto& a : aps) a.process(acc.data(), acc.data(), m);
                    for (int i = 0; i < m; ++i) want[pos + size_t(i)] = acc[size_t(i)] * t->wetGain();
                }
                for (size_t k = 0; k < want.size(); ++k)
                    ASSERT_EQ(got[size_t(side)][k], want[k]) << rate << " Hz, block " << block << ", side " << side
                                                              << ", sample " << k;
            }
        }
    }
}
