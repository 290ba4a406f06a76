// The spring compressor's static law on a steady middle band: an alternating input keeps the
// band's magnitude constant, so the detector settles to a known level.
#include "ReverbTestSupport.h"

#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/effects/reverb/FxSpringReverbHD.h"
#include "support/RateGuard.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

using namespace rvtest;

TEST(SpringCompressor, StaticLawOnASteadyMiddleBand) {
    test::RateGuard guard(44100.f);
    constexpr int kN = 8000;
    // The band split as the compressor designs it (internal-rate frequencies, host-rate designs).
    auto middle = [](const std::vector<float>& x) {
        FiltOnePole lp4, lp2;
        lp4.setLPF(4000.f * 2.f);
        lp2.setLPF(2000.f * 2.f);
        std::vector<float> a(x.size()), b(x.size()), m(x.size());
        lp4.process(x.data(), a.data(), int(x.size()));
        lp2.process(x.data(), b.data(), int(x.size()));
        for (size_t i = 0; i < x.size(); ++i) m[i] = a[i] - b[i];
        return m;
    };
    std::vector<float> unit(kN);
    for (int i = 0; i < kN; ++i) unit[size_t(i)] = (i % 2) ? -1.f : 1.f;
    const float bandPerUnit = std::fabs(middle(unit)[kN - 1]);
    // Peak detector with attack a and release r settles at a / (a + r - a r) of a constant input.
    const double a = 1.0 - std::exp(-1.0 / (0.005 * 22050.0)), r = 1.0 - std::exp(-1.0 / (0.03 * 22050.0));
    const double settle = a / (a + r - a * r);
    struct Case {
        double levelDb, reductionDb;
    } cases[] = {{-30.0, 29.19}, {-52.5, 12.77}, {-87.5, 0.0}, {-100.0, 0.0}};
    for (const Case& c : cases) {
        Fx f("ZA2.SpringReverbHD", 44100.f, 1);
        auto* comp = f.as<FxSpringReverbHD>();
        comp->comp_reset();
        const double amp = std::pow(10.0, c.levelDb / 20.0) / settle / double(bandPerUnit);
        std::vector<float> x(unit);
        for (auto& v : x) v = float(double(v) * amp);
        std::vector<float> y(x.size());
        comp->comp_process(x.data(), y.data(), kN);
        const std::vector<float> m = middle(x);
        const size_t i = kN - 1;
        if (c.reductionDb == 0.0) {
            EXPECT_NEAR(y[i] / x[i], 1.f, 1e-5f) << c.levelDb;
            continue;
        }
        const double g = double(y[i] - x[i] + m[i]) / double(m[i]); // y = x - (1 - g) mid
        EXPECT_NEAR(-20.0 * std::log10(g), c.reductionDb, 0.05) << c.levelDb;
    }
}

// The gain factors (four at a time where the machine allows) against std::pow bit for bit: the
// compressor's whole range in fine steps, zeros of both signs, the ends of the fast range and past
// them, a not-a-number, and lengths that leave a ragged end.
TEST(SpringCompressor, GainFactorsKeepPowBits) {
    std::vector<float> gains;
    for (int i = 0; i <= 200000; ++i) gains.push_back(-150.f + 0.00075f * float(i) * float(i % 7 + 1) / 4.f);
    const float edges[] = {0.f, -0.f, 1e-42f, -1e-42f, 758.f, 760.f, -758.f, -760.f, -900.f, 1e30f, -1e30f,
                           std::nanf(""), 3.5f, -0.25f, 120.f, -126.5f};
    for (float e : edges) gains.push_back(e);
    for (const int len : {1, 3, 4, 7, 64, int(gains.size())}) {
        for (const float makeup : {1.f, 0.7f}) {
            std::vector<float> got(gains.begin(), gains.begin() + len);
            SpringCompCore::gainFactors(got.data(), len, makeup);
            int bad = 0;
            for (int i = 0; i < len; ++i) {
                const float g = gains[size_t(i)];
                const float want = g != 0.f ? std::pow(10.f, g / 20.f) * makeup : 1.f;
                bad += std::bit_cast<std::uint32_t>(want) != std::bit_cast<std::uint32_t>(got[size_t(i)]);
            }
            EXPECT_EQ(bad, 0) << "len " << len << " makeup " << makeup;
        }
    }
}
