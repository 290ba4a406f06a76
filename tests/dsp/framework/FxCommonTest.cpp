/*
 * Pins down how FxCommon switches an effect on and off: the fade-out, the reset, the fade-in and
 * the steady state between switches. The input is a constant 1 and PassFx's kernel only copies, so
 * each output sample reads directly as the gain applied to it. runBlocks drives the effect block
 * by block and joins the outputs, which lets the tests index samples across block borders. FlagFx
 * adds access to the protected flags, so that steadyOn() can be compared with them. Tests with an
 * expected fade length create their RateGuard before the effect, because that length follows the
 * sample rate.
 */
#include "dsp/framework/FxCommon.h"
#include "dsp/framework/TextFormat.h"
#include "support/RateGuard.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Passes input to output through the kernel; counts resets.
class PassFx : public FxCommon {
public:
    int resets = 0;
    int kernelCalls = 0;
    int getNumParameters() override { return 0; }
    void reset() override { ++resets; }
    void process(const ProcessParam& p) override {
        // The base class decides whether this lambda runs. While bypassed it copies the audio
        // itself and kernelCalls stays put, which is how the tests tell the two paths apart even
        // though both give the same samples.
        processWithFade(p, [&] {
            ++kernelCalls;
            for (int c = 0; c < p.iChannels; ++c)
                for (int s = 0; s < p.iSamples; ++s) p.ppOut[c][s] = p.ppIn[c][s];
        });
    }
};

// Reads and sets the switch state directly.
class FlagFx : public PassFx {
public:
    // Spells out the four flags separately, as an independent answer to hold steadyOn() against.
    bool anyFlag() const {
        return m_flags.bypassed || m_flags.switchPending || m_flags.fadeInPhase || m_flags.inputFadeIn;
    }
    // One bit per flag, so 0 to 15 covers every combination; 5, for example, asks for bypassed and
    // fadeInPhase together.
    void setFlags(unsigned bits) {
        m_flags.bypassed = bits & 1;
        m_flags.switchPending = bits & 2;
        m_flags.fadeInPhase = bits & 4;
        m_flags.inputFadeIn = bits & 8;
    }
};

// Returns blocks * n samples in one vector. When given, resetsAfter receives the running total of
// resets after each block, not the number within that block.
std::vector<float> runBlocks(PassFx& fx, int blocks, int n, std::vector<int>* resetsAfter = nullptr) {
    std::vector<float> out;
    std::vector<float> in(size_t(n), 1.f);
    std::vector<float> o(size_t(n), 0.f);
    for (int b = 0; b < blocks; ++b) {
        // The fade scales the input buffer in place, so without a refill the next block would
        // start from already faded samples.
        std::fill(in.begin(), in.end(), 1.f);
        float* pi[1] = {in.data()};
        float* po[1] = {o.data()};
        IFxCommon::ProcessParam p{1, n, pi, po, nullptr};
        fx.process(p);
        out.insert(out.end(), o.begin(), o.end());
        if (resetsAfter) resetsAfter->push_back(fx.resets);
    }
    return out;
}

} // namespace

TEST(FxCommon, StartsBypassedAndCopies) {
    test::RateGuard rate(44100.f);
    PassFx fx;
    auto out = runBlocks(fx, 2, 64);
    for (float v : out) EXPECT_EQ(v, 1.f);
    EXPECT_EQ(fx.kernelCalls, 0);
}

// The length is 3 ms of samples rounded down: 44100 * 0.003 = 132.3 gives 132, and 88200 * 0.003 =
// 264.6 gives 264.
TEST(FxCommon, FadeLengthPerRate) {
    const std::pair<float, int> cases[] = {{22050.f, 66}, {32000.f, 96}, {44100.f, 132}, {48000.f, 144},
                                           {88200.f, 264}, {96000.f, 288}};
    for (auto [rate, L] : cases) {
        test::RateGuard g(rate);
        PassFx fx;
        EXPECT_EQ(fx.fadeLength(), L) << rate;
    }
}

// Power on at 44100 Hz in 64-sample blocks: 131 fading samples, silence to the end of block 3,
// one reset at its end, then 132 rising samples (input and output ramps both) from block 4.
TEST(FxCommon, PowerOnSequenceAt44100) {
    test::RateGuard rate(44100.f);
    PassFx fx;
    fx.powerOn(true);
    std::vector<int> resets;
    auto out = runBlocks(fx, 8, 64, &resets);
    const float L = 132.f;
    for (int s = 0; s < 131; ++s) EXPECT_FLOAT_EQ(out[size_t(s)], float(130 - s) / L) << s;
    // The fade ends inside the third block (samples 128 to 191), but the switch waits for the end
    // of that block, so the remainder is silent.
    for (int s = 131; s < 192; ++s) EXPECT_EQ(out[size_t(s)], 0.f) << s;
    EXPECT_EQ(resets[0], 0);
    EXPECT_EQ(resets[1], 0);
    EXPECT_EQ(resets[2], 1);
    for (int s = 0; s < 132; ++s) {
        // The ramps on input and output multiply because the kernel is a plain copy: at s = 66
        // each is 0.5 and the result is 0.25.
        const float g = float(s) / L;
        EXPECT_NEAR(out[size_t(192 + s)], g * g, 1e-6f) << s;
    }
    for (int s = 192 + 132; s < 8 * 64; ++s) EXPECT_EQ(out[size_t(s)], 1.f) << s;
    EXPECT_FALSE(fx.isBypassed());
    EXPECT_EQ(fx.resets, 1);
}

TEST(FxCommon, FadeAtEveryRateOneLongBlock) {
    for (float rate : DSPLib::kSupportedRates) {
        test::RateGuard g(rate);
        PassFx fx;
        const int L = fx.fadeLength();
        fx.powerOn(true);
        // A block of 1024 holds the whole fade-out, so the switch and the single reset fall at its
        // end and the rise starts exactly at sample 1024.
        auto out = runBlocks(fx, 2, 1024);
        for (int s = 0; s < L - 1; ++s) ASSERT_FLOAT_EQ(out[size_t(s)], float(L - 2 - s) / float(L));
        for (int s = L - 1; s < 1024; ++s) ASSERT_EQ(out[size_t(s)], 0.f);
        ASSERT_EQ(out[1024], 0.f);
        ASSERT_EQ(out[1024 + L], 1.f);
        EXPECT_EQ(fx.resets, 1) << rate;
    }
}

TEST(FxCommon, PowerOffWhileBypassedDipsAndResets) {
    test::RateGuard rate(48000.f);
    PassFx fx;
    fx.powerOn(false);
    auto out = runBlocks(fx, 4, 256);
    EXPECT_EQ(out[200], 0.f);
    // The rise is linear here, 44 / 144 at sample 300, and not squared as after power on: the
    // kernel stays out, and only one ramp applies.
    EXPECT_EQ(out[300], 1.f * (300 - 256) / 144.f);
    EXPECT_EQ(out[1023], 1.f);
    EXPECT_TRUE(fx.isBypassed());
    EXPECT_EQ(fx.resets, 1);
    EXPECT_EQ(fx.kernelCalls, 0);
}

// Had the first fade simply gone on, the sample after 64 would be 66 / 132 = 0.5 instead of 130 /
// 132. The first request never reaches its switch, so only one reset is counted.
TEST(FxCommon, LastOfTwoRequestsWins) {
    test::RateGuard rate(44100.f);
    PassFx fx;
    fx.powerOn(true);
    runBlocks(fx, 1, 64);
    fx.powerOn(false);
    auto out = runBlocks(fx, 6, 64);
    // The fade-out restarts from the top at the second call.
    EXPECT_FLOAT_EQ(out[0], 130.f / 132.f);
    EXPECT_TRUE(fx.isBypassed());
    EXPECT_EQ(fx.resets, 1);
}

// steadyOn() is true exactly when no bypass, switch, fade-in or input fade-in is under way.
TEST(FxCommon, SteadyOnIsNoFlagSet) {
    FlagFx fx;
    for (unsigned bits = 0; bits < 16; ++bits) {
        fx.setFlags(bits);
        EXPECT_EQ(fx.steadyOn(), bits == 0) << bits;
    }
}

// Through power cycles at any block size, steadyOn() follows the state, and a steady call is
// the kernel alone.
TEST(FxCommon, SteadyOnFollowsPowerCycles) {
    for (float rate : DSPLib::kSupportedRates) {
        test::RateGuard g(rate);
        for (int n : {1, 7, 16, 64, 333}) {
            FlagFx fx;
            int steadyBlocks = 0;
            for (int cycle = 0; cycle < 4; ++cycle) {
                fx.powerOn(cycle % 2 == 0);
                EXPECT_FALSE(fx.steadyOn());
                // Enough blocks for both fades plus some steady ones: at 44100 Hz and n = 64 this
                // is 4 + 396 / 64 = 10 blocks, or 640 samples, while the switch is over after 324.
                const int blocks = 4 + 3 * fx.fadeLength() / n;
                for (int b = 0; b < blocks; ++b) {
                    // Read before the call, since processing the block may itself finish a fade
                    // and change the answer.
                    const bool steady = fx.steadyOn();
                    ASSERT_EQ(steady, !fx.anyFlag()) << rate << " " << n << " " << b;
                    const int calls = fx.kernelCalls;
                    const auto out = runBlocks(fx, 1, n);
                    if (!steady) continue;
                    ++steadyBlocks;
                    EXPECT_EQ(fx.kernelCalls, calls + 1);
                    for (float v : out) ASSERT_EQ(v, 1.f);
                }
                // An effect switched off ends up bypassed, which does not count as steady, so only
                // the even cycles end with true.
                EXPECT_EQ(fx.steadyOn(), cycle % 2 == 0) << rate << " " << n;
            }
            // Guards against the checks above passing merely because no steady block ever came up.
            EXPECT_GT(steadyBlocks, 1) << rate << " " << n;
        }
    }
}

TEST(FxCommon, Defaults) {
    PassFx fx;
    // Without overrides the name is the index as text, and the value is shown times ten with one
    // decimal.
    EXPECT_EQ(fx.getParameterName(7), L"7");
    EXPECT_EQ(fx.getParameterText(0, 0.25f), L"2.5");
    EXPECT_EQ(fx.getParameterText(3), L"0.0");
    auto tv = fx.getParameterTypeAndValueList(0);
    EXPECT_EQ(tv.type, 0);
    EXPECT_EQ(tv.values, (std::vector<float>{0.f, 1.f}));
    FxCapability cap;
    cap.mode = 7;
    fx.capability(cap);
    EXPECT_EQ(cap.mode, 1);
    fx.setBpm(133.f);
    EXPECT_EQ(fx.bpm(), 133.f);
}

TEST(AutoBuffer, ResizeKeepsOrZeroes) {
    AutoBuffer b;
    float* p = b.resizeTo(8);
    p[3] = 5.f;
    EXPECT_EQ(b.resizeTo(8), p);
    EXPECT_EQ(b.data[3], 5.f);
    // A new size drops the old contents: the 5 stored at index 3 reads 0 afterwards, whereas
    // asking for the same size kept both pointer and data.
    float* q = b.resizeTo(16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(q[i], 0.f);
    EXPECT_EQ(b.count, 16);
    EXPECT_TRUE(b.owned);
}

TEST(TextFormat, CutsAt2047) {
    // Far longer than the formatter's limit; the result is cut to 2046 characters rather than
    // refused.
    std::string big(5000, 'x');
    EXPECT_EQ(stringWithFormat("%s", big.c_str()).size(), 2046u);
    EXPECT_EQ(stringWithFormat("%d-%s", 4, "a"), "4-a");
    EXPECT_EQ(wstringWithFormat(L"%1.1f", 2.5), L"2.5");
}
