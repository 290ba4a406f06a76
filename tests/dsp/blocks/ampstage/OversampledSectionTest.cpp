/*
 * Runs a tanh clipper inside OversampledSection and checks what the section adds around it. The
 * same noise goes through in one call and in uneven pieces and must match exactly, so the state
 * between calls has to be complete. A sine through the clipper then shows how much aliasing the
 * raised rate removes, measured against the same clipper at the base rate.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "dsp/blocks/ampstage/OversampledSection.h"
#include "dsp/framework/LibCommon.h"
#include "support/RateGuard.h"

namespace {

std::vector<float> noise(int n, float amp, unsigned seed = 7)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-amp, amp);
    std::vector<float> x((size_t)n);
    for (float& v : x) v = d(rng);
    return x;
}

float clip(float v) { return std::tanh(3.f * v); }

TEST(OversampledSection, TheSoundDoesNotDependOnTheBlockLength)
{
    for (float rate : DSPLib::kSupportedRates)
        for (int F : {2, 4}) {
            SCOPED_TRACE(std::to_string((int)rate) + " x" + std::to_string(F));
            // Declared before the sections, so the guard outlives both of them.
            test::RateGuard rg(rate);
            OversampledSection a, b;
            a.setFactor(F);
            b.setFactor(F);
            EXPECT_EQ(a.factor(), F);
            EXPECT_EQ(a.firA().getFactor(), F); // 32000 Hz has a factor-4 table too
            const std::vector<float> x = noise(6000, 0.5f);
            std::vector<float> y(x.size()), z = x;
            a.process(x.data(), y.data(), (int)x.size(), [](float* w, int m) {
                for (int i = 0; i < m; ++i) w[i] = clip(w[i]);
            });
            int pos = 0;
            // The lengths add up to the 6000 samples of x. These calls also work in place, while
            // the single call above writes to a second buffer, so one comparison covers both uses.
            for (int len : {1, 63, 4096, 700, 1140}) {
                b.process(z.data() + pos, z.data() + pos, len, [](float* w, int m) {
                    for (int i = 0; i < m; ++i) w[i] = clip(w[i]);
                });
                pos += len;
            }
            ASSERT_EQ(pos, (int)x.size());
            for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(z[i], y[i]) << i;
        }
}

// A tone the clipper turns into harmonics above the base Nyquist: the raised rate keeps
// their images out of the pass band far better than clipping at the base rate does.
TEST(OversampledSection, FactorFourAt32kHzKeepsClipperHarmonicsFromAliasing)
{
    test::RateGuard rg(32000.f);
    const int n = 16384;
    const double f0 = 3000.0;
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i) x[i] = (float)(0.8 * std::sin(2.0 * M_PI * f0 * i / 32000.0));
    auto aliasEnergy = [&](const std::vector<float>& y) {
        // Energy away from the harmonics of f0 (k * 3 kHz), by a plain DFT on a coarse grid.
        double alias = 0.0, total = 0.0;
        for (double f = 100.0; f < 15000.0; f += 50.0) {
            double re = 0.0, im = 0.0;
            // The first 4096 samples are left out so that the start of the tone does not count.
            // The Hann window keeps the strong harmonics from leaking into the grid points between
            // them.
            for (int i = 4096; i < n; ++i) {
                const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * (i - 4096) / (n - 4096));
                re += w * y[i] * std::cos(2.0 * M_PI * f * i / 32000.0);
                im += w * y[i] * std::sin(2.0 * M_PI * f * i / 32000.0);
            }
            const double p = re * re + im * im;
            total += p;
            const double k = f / f0;
            // Points within 400 Hz of a multiple of f0, zero included, count as wanted. The
            // clipper's 7th harmonic at 21 kHz folds to 32 - 21 = 11 kHz, which is 1 kHz from the
            // nearest multiple and so counts as alias.
            if (std::fabs(k - std::round(k)) * f0 > 400.0) alias += p;
        }
        return alias / total;
    };
    std::vector<float> base(n), over(n);
    for (int i = 0; i < n; ++i) base[i] = clip(x[i]);
    OversampledSection s;
    s.setFactor(4);
    s.process(x.data(), over.data(), n, [](float* w, int m) {
        for (int i = 0; i < m; ++i) w[i] = clip(w[i]);
    });
    // Both figures are shares of their own total, so a level difference between the two paths
    // cancels out. The oversampled share has to be at least 20 dB lower.
    EXPECT_LT(10.0 * std::log10(aliasEnergy(over)), 10.0 * std::log10(aliasEnergy(base)) - 20.0);
}

TEST(OversampledSection, FactorIsClamped)
{
    test::RateGuard rg(48000.f);
    OversampledSection s;
    s.setFactor(9);
    EXPECT_EQ(s.factor(), OversampledSection::kMaxFactor);
    s.setFactor(0);
    EXPECT_EQ(s.factor(), 1);
}

} // namespace
