// The amplifier springs: chirp core, network tail, voicing and tone, held as their amplifiers
// hold them (no registry id).
#include "ReverbTestSupport.h"

#include "dsp/effects/reverb/ChirpFdnSprings.h"
#include "support/RateGuard.h"

#include <gtest/gtest.h>

using namespace rvtest;

namespace {

template <class T>
std::vector<float> runMono(Direct<T>& d, const std::vector<float>& x, const std::vector<int>& blocks) {
    LibCommon::sampleRate = d.rate;
    std::vector<float> y(x);
    size_t pos = 0;
    for (size_t k = 0; pos < y.size(); ++k) {
        const int m = int(std::min(size_t(blocks[k % blocks.size()]), y.size() - pos));
        float* p[1] = {y.data() + pos};
        d.fx->process(p, p, m); // in place, as the amplifiers call it
        pos += size_t(m);
    }
    return y;
}

// Lag (host samples, within [lo, hi]) of the largest autocorrelation from `from` on.
size_t echoLag(const std::vector<float>& y, size_t from, size_t lo, size_t hi) {
    double best = -1e30;
    size_t at = 0;
    for (size_t lag = lo; lag <= hi; ++lag) {
        double s = 0.0;
        for (size_t i = from; i + lag < y.size(); ++i) s += double(y[i]) * y[i + lag];
        if (s > best) best = s, at = lag;
    }
    return at;
}

} // namespace

TEST(ChirpFdnSpring, ParameterTextsAndRanges) {
    test::RateGuard g(44100.f);
    FxDigitalSpringReverb d;
    EXPECT_EQ(d.getNumParameters(), 7);
    d.setParameter(1, 0.5f);
    d.setParameter(2, 0.f);
    d.setParameter(0, 0.25f);
    EXPECT_EQ(d.getParameterText(1), L"Low 0.0 dB");
    EXPECT_EQ(d.getParameterText(2), L"High -15.0 dB");
    EXPECT_EQ(d.getParameterText(0), L"Dry 75%  Wet 25%");
    d.setParameter(3, 0.05f);
    d.setParameter(4, 0.6f);
    EXPECT_EQ(d.getParameterText(3), L"chripLv 0.5");
    EXPECT_EQ(d.getParameterText(4), L"verbLv 6.0");
    EXPECT_EQ(d.getParameterText(5), L"8.0");
    EXPECT_EQ(d.getParameterText(7), L" ");
    EXPECT_EQ(d.getParameter(7), 0.f);
    EXPECT_FLOAT_EQ(d.wetTarget(), 0.5f);
    EXPECT_FLOAT_EQ(d.dryTarget(), 1.f);
    d.setParameter(6, 0.3f);
    EXPECT_FLOAT_EQ(d.tail().feedbackMultiplier(), 0.86f);

    Fx65SpringReverb s;
    EXPECT_EQ(s.getNumParameters(), 3);
    EXPECT_EQ(s.getParameterText(1), L"Low -15.0 dB");
    EXPECT_EQ(s.getParameterText(3), L" ");
    EXPECT_EQ(s.getParameter(3), 0.f);
    EXPECT_FLOAT_EQ(s.chirpLevel(), 4.f);
    EXPECT_FLOAT_EQ(s.tailLevel(), 3.f);
    EXPECT_FLOAT_EQ(s.chirpFeedback(), 0.8f);
    EXPECT_FLOAT_EQ(s.tail().feedbackMultiplier(), 0.83f);
    s.setParameter(0, 1.f);
    EXPECT_FLOAT_EQ(s.wetTarget(), 1.f);
    EXPECT_FLOAT_EQ(s.dryTarget(), 0.f);
}

// Mix 0 leaves the dry path alone once the gains have settled, at every rate.
TEST(ChirpFdnSpring, MixZeroPassesTheInput) {
    for (float rate : kRates) {
        Direct<FxDigitalSpringReverb> d(rate);
        d.fx->setParameter(0, 0.f);
        runMono(d, std::vector<float>(size_t(rate), 0.f), {256});
        const std::vector<float> x = noise(1, 8192, 3)[0];
        const std::vector<float> y = runMono(d, x, {64});
        float diff = 0.f;
        for (size_t i = 0; i < x.size(); ++i) diff = std::max(diff, std::fabs(y[i] - x[i]));
        EXPECT_LT(diff, 1e-5f) << rate;
    }
}

// The chirp repeats every 60 ms at any host rate, and the wet sound is there and bounded.
TEST(ChirpFdnSpring, EchoSpacingHoldsAcrossRates) {
    double seconds[2] = {};
    int k = 0;
    for (float rate : {44100.f, 48000.f}) {
        Direct<Fx65SpringReverb> d(rate);
        d.fx->setParameter(0, 1.f); // wet only
        runMono(d, std::vector<float>(size_t(rate), 0.f), {256});
        std::vector<float> x(size_t(rate), 0.f);
        x[0] = 1.f;
        const std::vector<float> y = runMono(d, x, {128});
        float peak = 0.f;
        for (float v : y) peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 1e-3f) << rate;
        EXPECT_LT(peak, 10.f) << rate;
        seconds[k++] = double(echoLag(y, 0, size_t(0.045 * rate), size_t(0.09 * rate))) / double(rate);
    }
    EXPECT_GT(seconds[0], 0.058);
    EXPECT_NEAR(seconds[0], seconds[1], 0.0005);
}

// Blocks of any length and in place give the same output, and changing the length mid-stream
// changes nothing; at every rate, with no NaN.
TEST(ChirpFdnSpring, BlockLengthDoesNotChangeTheOutput) {
    const std::vector<int> patterns[] = {{1}, {7}, {4096}, {64, 1, 300, 4096, 7}};
    for (float rate : kRates) {
        const std::vector<float> x = noise(1, size_t(rate / 2), 11)[0];
        Direct<FxDigitalSpringReverb> ref(rate);
        const std::vector<float> want = runMono(ref, x, {64});
        for (const auto& pat : patterns) {
            Direct<FxDigitalSpringReverb> d(rate);
            const std::vector<float> y = runMono(d, x, pat);
            float diff = 0.f;
            for (size_t i = 0; i < x.size(); ++i) {
                ASSERT_TRUE(std::isfinite(y[i])) << rate;
                diff = std::max(diff, std::fabs(y[i] - want[i]));
            }
            EXPECT_LT(diff, 1e-6f) << rate << " pattern " << pat[0];
        }
    }
}

// A power cycle brings a fresh spring: the old tail is gone.
TEST(ChirpFdnSpring, PowerCycleSilencesTheTail) {
    Direct<Fx65SpringReverb> d(48000.f);
    d.fx->setParameter(0, 1.f);
    runMono(d, noise(1, 24000, 5)[0], {128});
    d.fx->powerOn(false);
    runMono(d, std::vector<float>(4096, 0.f), {128});
    d.fx->powerOn(true);
    const std::vector<float> y = runMono(d, std::vector<float>(24000, 0.f), {128});
    for (float v : y) ASSERT_LT(std::fabs(v), 1e-6f);
}

// The clean combo's settings: no chirp feedback, long tail; sustained noise stays bounded and
// the tail decays in the silence after it.
TEST(ChirpFdnSpring, AmplifierSettingsStayBoundedAndDecay) {
    Direct<FxDigitalSpringReverb> d(44100.f);
    const float settings[] = {0.4f, 0.4f, 0.2f, 0.05f, 0.6f, 0.f, 0.3f};
    for (int i = 0; i < 7; ++i) d.fx->setParameter(i, settings[i]);
    const std::vector<float> y1 = runMono(d, noise(1, 44100 * 5, 9)[0], {128});
    const std::vector<float> y2 = runMono(d, std::vector<float>(44100 * 20, 0.f), {128});
    for (float v : y1) ASSERT_LT(std::fabs(v), 20.f);
    EXPECT_LT(rms(y2, y2.size() - 44100, y2.size()), 0.01 * rms(y1, 0, y1.size()));
}

// The vintage combo's spring (its loop taps read ahead at a held delay) gives the same bits
// for one-sample calls (a tap at a time) as for long and uneven ones.
TEST(ChirpFdnSpring, AmplifierSpringIgnoresBlockLengthsBitForBit) {
    for (float rate : kRates) {
        const std::vector<float> x = noise(1, size_t(rate / 2), 5)[0];
        Direct<Fx65SpringReverb> ref(rate);
        const std::vector<float> want = runMono(ref, x, {1});
        Direct<Fx65SpringReverb> d(rate);
        const std::vector<float> y = runMono(d, x, {64, 9, 300, 4096, 7, 17});
        for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(y[i], want[i]) << rate << " at " << i;
    }
}
