#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/effects/amps_staged/StagedAmp.h"

// The multiband stage's bands against the law written out per sample with the C library: the
// envelope, the level in dB, the knee law and the gain factor in turn.
namespace {

using namespace Staged;

struct LawCase {
    const char* name;
    bool compress;
    float thresholdDb, knee, ratio, makeUp, level;
};
const LawCase kLaws[] = {
    {"compressor, soft knee", true, -26.0206f, 1.f, 5.f, 2.818383f, 0.3f},
    {"compressor, hard knee", true, -20.f, 0.f, 2.2f, 1.584893f, 0.5f},
    {"compressor, quiet input", true, -33.9794f, 1.f, 1.5f, 1.f, 0.01f},
    {"expander, soft knee", false, -40.f, 1.f, 1.5f, 1.f, 0.02f},
    {"expander, hard knee", false, -30.f, 0.f, 3.f, 1.f, 0.05f},
    {"expander, loud input", false, -60.f, 0.5f, 2.f, 1.f, 0.9f},
};

float reference(Band& b, float x, bool compress)
{
    const float e = b.env.step(x, b.attackCoef, b.releaseCoef);
    const float L = double(e) < DynLaw::kFloorEnvelope ? -100.f : 20.f * std::log10(e);
    const double g = compress ? b.knee.compressorDb(L, 1.0 - 1.0 / double(b.ratio)) : b.knee.expanderDb(L, 1.0 - double(b.ratio));
    const float f = g == 0.0 ? 1.f : (float)std::exp(g * (std::log(10.0) / 20.0));
    return x * f * (compress ? b.makeUp : 1.f);
}

TEST(StagedBands, LawsGiveTheBitsOfTheLawPerSample)
{
    const int blocks[] = {1, 3, 4, 5, 128, 255, 256, 257, 600, 1000, 7};
    for (const LawCase& c : kLaws) {
        SCOPED_TRACE(c.name);
        Band fast;
        fast.setTimes(0.003f, 0.03f, 48000.f);
        fast.ratio = c.ratio;
        fast.makeUp = c.makeUp;
        fast.setKnee(c.thresholdDb, c.knee);
        Band ref = fast;
        // A swell from silence through the knee and back, with bursts and gaps.
        std::vector<float> x(2516);
        unsigned seed = 12345;
        for (size_t i = 0; i < x.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            const float noise = float(int(seed >> 8) - (1 << 23)) / float(1 << 23);
            const float swell = std::sin(float(i) * 3.14159f / float(x.size()));
            x[i] = (i % 700 < 90) ? 0.f : c.level * swell * swell * noise * (1.f + 3.f * float(i % 300 < 40));
        }
        std::vector<float> y = x, z(x.size());
        size_t pos = 0;
        for (int len : blocks) {
            if (c.compress)
                fast.compress(y.data() + pos, len);
            else
                fast.expand(y.data() + pos, len);
            pos += (size_t)len;
        }
        ASSERT_EQ(pos, x.size());
        int changed = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            z[i] = reference(ref, x[i], c.compress);
            ASSERT_EQ(std::memcmp(&y[i], &z[i], sizeof(float)), 0) << i << " " << y[i] << " " << z[i];
            changed += z[i] != x[i] * (c.compress ? c.makeUp : 1.f);
        }
        // Each case reaches the law's working part, not only its flat part.
        EXPECT_GT(changed, 20);
    }
}

} // namespace
