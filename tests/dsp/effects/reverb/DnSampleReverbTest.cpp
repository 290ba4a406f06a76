#include "ReverbTestSupport.h"

#include "dsp/effects/reverb/DnSampleReverbs.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace rvtest;

namespace {

using Room = FxFreeverbRoomStereoDnSample;

// Level 0 leaves the dry path: a 1 kHz sine settles to the mix's dry gain, on both channels.
TEST(AmpDesignerReverb, DryGainOfTheMixAtLevelZero) {
    struct Case {
        float mix, gain;
    } cases[] = {{0.5f, 1.f}, {0.f, 1.413f}, {1.f, 0.708f}};
    for (const auto& c : cases) {
        Fx f("zema.reverb", 44100.f, 2);
        f.fx.setParameter(0, 0.f);
        f.fx.setParameter(2, c.mix);
        f.render(Channels(2, std::vector<float>(88200, 0.f)), 512); // level and gains settle
        const auto x = sine(44100, 44100.f, 1000.f);
        const Channels y = f.render(Channels{x, x}, 256);
        EXPECT_NEAR(rms(y[0], 22050, 44100) / rms(x, 22050, 44100), double(c.gain), 0.005 * c.gain) << c.mix;
        EXPECT_EQ(y[0], y[1]);
    }
}

// The half-rate stream is decimated over the stream, not per block: any split gives the same.
TEST(AmpDesignerReverb, AnyBlockLengthGivesTheSameOutput) {
    for (float rate : {44100.f, 96000.f}) {
        const Channels x = noise(2, 12000, 5);
        Fx ref("zema.reverb", rate, 2);
        const Channels want = ref.render(x, 512);
        for (int block : {1, 7, 64}) {
            Fx f("zema.reverb", rate, 2);
            EXPECT_LT(maxDiff(f.render(x, block), want), 1e-6f) << rate << " block " << block;
        }
    }
}

TEST(AmpDesignerReverb, TypesRoomsDampingAndTexts) {
    Fx f("zema.reverb", 44100.f, 2);
    auto* r = f.as<FxFreeverbDnSample>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(f.fx.getParameterText(6), L"Chamber");
    EXPECT_NEAR(r->tank().combFeedback(), 0.924f, 1e-5f);
    EXPECT_NEAR(r->dampingHz(), 14600.f, 0.5f);
    const std::pair<float, const wchar_t*> types[] = {{0.05f, L"Room Studio A"}, {0.79f, L"Plate Rich"},
                                                      {0.8f, L"Plate Long"}, {1.f, L"Plate Long"}};
    for (auto [v, name] : types) EXPECT_EQ(f.fx.getParameterText(6, v), name) << v;
    f.fx.setParameter(6, 0.5f);
    f.fx.setParameter(3, 1.f);
    EXPECT_NEAR(r->roomValue(), 0.999f, 1e-6f);
    EXPECT_NEAR(r->tank().combFeedback(), 0.97972f, 1e-5f);
    f.fx.setParameter(4, 0.5f);
    f.fx.setParameter(5, 0.5f);
    EXPECT_EQ(f.fx.getParameterText(4), L"210.0Hz");
    EXPECT_EQ(f.fx.getParameterText(5), L"4500.0Hz");
    // Above 48000 Hz the damping cut-off is 1.2 times higher for the same knob.
    Fx at48("zema.reverb", 48000.f, 2), at96("zema.reverb", 96000.f, 2);
    EXPECT_NEAR(at96.as<FxFreeverbDnSample>()->dampingHz(), 1.2f * at48.as<FxFreeverbDnSample>()->dampingHz(), 0.5f);
}

// Kept: at 32000 Hz half the rate is below the tank's range, so it runs its 22050 Hz lengths.
TEST(AmpDesignerReverb, At32kTheTankKeepsItsLowestRate) {
    const float rates[] = {32000.f, 44100.f, 48000.f, 88200.f, 96000.f};
    const int tank[] = {22050, 22050, 24000, 44100, 48000};
    const int ring[] = {217, 300, 326, 600, 653};
    for (int i = 0; i < 5; ++i) {
        Fx f("zema.reverb", rates[i], 2);
        auto* r = f.as<FxFreeverbDnSample>();
        EXPECT_EQ(r->tank().getSampleRate(), tank[i]) << rates[i];
        EXPECT_EQ(r->early().length(), ring[i]) << rates[i];
    }
    // Moved from 96000 Hz to 32000 Hz it sounds as one built at 32000 Hz.
    Fx moved("zema.reverb", 96000.f, 2);
    moved.rate = 32000.f;
    moved.fx.setSampleRate(32000.f);
    EXPECT_EQ(moved.as<FxFreeverbDnSample>()->tank().getSampleRate(), 22050);
}

// ---- HD cabinet room ----

Channels impulse2(size_t n) {
    Channels x(2, std::vector<float>(n, 0.f));
    x[0][0] = x[1][0] = 1.f;
    return x;
}

TEST(HdCabinetRoom, PreDelayPutsTheFirstWetSampleAt540) {
    Direct<Room> r(44100.f);
    r.fx->setParameter(7, 0.5f);
    EXPECT_EQ(r.fx->getParameterText(7), L"predly 500 samples");
    EXPECT_EQ(r.fx->getParameterText(0), L"RevbLv 0.50");
    r.render(Channels(2, std::vector<float>(44100, 0.f)), 256); // gains settle
    r.fx->reset();
    const Channels y = r.render(impulse2(4096), 256);
    // Sample 0 is the dry impulse; the wet path starts past the pre-delay.
    const long first = std::min(firstAbove(y[0], 1e-6f, 1), firstAbove(y[1], 1e-6f, 1));
    EXPECT_NEAR(double(first), 540.0, 2.0);
    // The knob's low end gives 5, and no knob value reaches past the ring.
    for (auto [v, text] : {std::pair{0.f, L"predly 5 samples"}, std::pair{0.005f, L"predly 5 samples"},
                           std::pair{1.f, L"predly 1000 samples"}})
        EXPECT_EQ(r.fx->getParameterText(7, v), text);
}

// Fixed sample counts and rate-scaled filters: the same input gives the same samples at
// every host rate.
TEST(HdCabinetRoom, SameSamplesAtEveryRate) {
    const Channels x = noise(2, 20000, 8);
    Direct<Room> ref(44100.f);
    const Channels want = ref.render(x, 256);
    double scale = 0.0;
    for (const auto& ch : want) scale = std::max(scale, rms(ch, 0, ch.size()));
    for (float rate : {32000.f, 48000.f, 88200.f, 96000.f}) {
        Direct<Room> r(rate);
        EXPECT_LT(double(maxDiff(r.render(x, 256), want)), 0.02 * scale) << rate;
    }
}

TEST(HdCabinetRoom, AnyBlockLengthGivesTheSameOutput) {
    const Channels x = noise(2, 12000, 6);
    Direct<Room> ref(48000.f);
    const Channels want = ref.render(x, 512);
    for (int block : {1, 7, 511}) {
        Direct<Room> r(48000.f);
        EXPECT_LT(maxDiff(r.render(x, block), want), 1e-6f) << block;
    }
}

TEST(HdCabinetRoom, LevelZeroAndWidthZeroPassTheInput) {
    Direct<Room> r(44100.f);
    r.fx->setParameter(0, 0.f);
    r.fx->setParameter(6, 0.f);
    r.render(Channels(2, std::vector<float>(88200, 0.f)), 512);
    const Channels x = noise(2, 4096, 1);
    EXPECT_LT(maxDiff(r.render(x, 128), x), 1e-5f);
    // Damping has no say; room size 1 gives the largest feedback.
    const float fb = r.fx->tank().combFeedback();
    r.fx->setParameter(1, 0.9f);
    EXPECT_EQ(r.fx->tank().combFeedback(), fb);
    EXPECT_NEAR(r.fx->tank().getdampf0(), 2433.f, 1e-3f);
    r.fx->setParameter(3, 1.f);
    EXPECT_NEAR(r.fx->tank().combFeedback(), 0.604545f, 1e-5f);
}

TEST(HdCabinetRoom, OneChannelCallWritesOneOutput) {
    Direct<Room> r(48000.f);
    const Channels x = noise(1, 4096, 2);
    const Channels y = r.render(x, 64, 1);
    for (float v : y[0]) ASSERT_TRUE(std::isfinite(v));
}


// A caller whose two inputs are one signal may use the equal-input entry (or one channel): the
// outputs keep the stereo entry's bits at any call lengths and rate, in place or not, through
// the power fade, knob moves, a reset and switches between the entries.
TEST(HdCabinetRoom, EqualInputEntryGivesTheStereoEntrysBits) {
    enum class Way { Equal, EqualInPlace, OneChannel, Switching };
    struct Case {
        const char* name;
        std::vector<int> blocks;
        Way way;
    };
    const Case cases[] = {
        {"16", {16}, Way::Equal},
        {"7", {7}, Way::Equal},
        {"128 in place", {128}, Way::EqualInPlace},
        {"ragged in place", {1, 16, 5, 128, 33, 2, 7, 300}, Way::EqualInPlace},
        {"one channel, ragged", {16, 7, 129, 3}, Way::OneChannel},
        {"entries switched, ragged", {16, 7, 128, 64, 3, 16}, Way::Switching},
    };
    const auto same = [](const float* p, const float* q, int n) { return std::memcmp(p, q, sizeof(float) * size_t(n)) == 0; };
    for (float rate : kRates) {
        for (const Case& c : cases) {
            LibCommon::sampleRate = rate;
            Room a, b;
            for (Room* r : {&a, &b}) {
                r->setSampleRate(rate);
                r->fxOnSampleRateChanged();
                r->powerOn(true); // the fade-in is part of the comparison
            }
            const Channels x = noise(1, 12000, 11);
            std::vector<float> inA[2], outA[2], inB[2], outB[2];
            for (auto* v : {inA, outA, inB, outB})
                for (int ch = 0; ch < 2; ++ch) v[ch].assign(512, 0.f);
            size_t pos = 0;
            bool ok = true;
            for (int k = 0; pos < x[0].size() && ok; ++k) {
                const int n = int(std::min(size_t(c.blocks[size_t(k) % c.blocks.size()]), x[0].size() - pos));
                if (k == 40)
                    for (Room* r : {&a, &b})
                        for (auto [i, v] : {std::pair{0, 0.9f}, {3, 0.8f}, {6, 0.2f}, {7, 0.3f}, {4, 0.4f}, {5, 0.6f}, {2, 0.7f}})
                            r->setParameter(i, v);
                if (k == 90)
                    for (Room* r : {&a, &b}) r->reset();
                for (int ch = 0; ch < 2; ++ch) {
                    std::copy_n(x[0].begin() + long(pos), n, inA[ch].begin());
                    std::copy_n(x[0].begin() + long(pos), n, inB[ch].begin());
                }
                float* pa[2] = {inA[0].data(), inA[1].data()};
                float* qa[2] = {outA[0].data(), outA[1].data()};
                a.process(IFxCommon::ProcessParam{2, n, pa, qa, nullptr});
                float* pb[2] = {inB[0].data(), inB[1].data()};
                float* qb[2] = {outB[0].data(), outB[1].data()};
                const Way way = c.way == Way::Switching ? (k % 3 == 2 ? Way::Equal : k % 3 == 1 ? Way::OneChannel : Way::Switching)
                                                        : c.way;
                switch (way) {
                case Way::Equal: b.processEqualInputs(IFxCommon::ProcessParam{2, n, pb, qb, nullptr}); break;
                case Way::EqualInPlace: b.processEqualInputs(IFxCommon::ProcessParam{2, n, pb, pb, nullptr}); break;
                case Way::OneChannel: b.process(IFxCommon::ProcessParam{1, n, pb, qb, nullptr}); break;
                case Way::Switching: b.process(IFxCommon::ProcessParam{2, n, pb, qb, nullptr}); break;
                }
                const float* const* yb = way == Way::EqualInPlace ? pb : qb;
                ok = same(qa[0], yb[0], n) && (way == Way::OneChannel || same(qa[1], yb[1], n));
                EXPECT_TRUE(ok) << c.name << " at " << rate << " Hz, call " << k;
                pos += size_t(n);
            }
        }
    }
}

} // namespace
