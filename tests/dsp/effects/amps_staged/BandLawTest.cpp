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

// A uniform value in [-1, 1) from a small LCG (the same stream on every machine).
float nextNoise(unsigned& seed)
{
    seed = seed * 1664525u + 1013904223u;
    return float(int(seed >> 8) - (1 << 23)) / float(1 << 23);
}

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
            const float noise = nextNoise(seed);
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

// The whole multiband stage, fed in uneven blocks, against the same filters and bands run one
// sample a call: with and without the high-pass before the split, for every set of bands on.
TEST(StagedBands, MultibandGivesTheBitsOfItsPartsPerSample)
{
    const int blocks[] = {1, 3, 4, 5, 128, 255, 256, 257, 600, 16, 7, 4};
    for (int mask = 0; mask < 16; ++mask) {
        const bool withHp = mask & 8;
        SCOPED_TRACE(mask);
        Multiband mb, ref;
        for (Multiband* m : {&mb, &ref}) {
            m->setSplit(8000.f, 100.f, 0.7f);
            const float ratio[3] = {1.5f, 5.f, 2.2f}, knee[3] = {-40.f, -26.0206f, -33.9794f};
            const float makeUp[3] = {1.f, 2.818383f, 1.584893f}, release[3] = {0.015f, 0.03f, 0.1f};
            for (int j = 0; j < 3; ++j) {
                m->band[j].setTimes(j == 2 ? 0.01f : 0.003f, release[j], 48000.f);
                m->band[j].ratio = ratio[j];
                m->band[j].setKnee(knee[j], 1.f);
                m->band[j].makeUp = makeUp[j];
                m->enabled[j] = mask & (1 << j);
            }
        }
        FiltOnePole hp;
        hp.setHPF(10.f);
        FiltOnePole refHp = hp;
        std::vector<float> x(1536);
        unsigned seed = 777;
        for (size_t i = 0; i < x.size(); ++i) {
            const float noise = nextNoise(seed);
            x[i] = (i % 600 < 70) ? 0.f : 0.6f * noise * std::sin(float(i) * 0.01f) + 0.2f * float(i % 500 < 50);
        }
        std::vector<float> y = x;
        size_t pos = 0;
        for (int len : blocks) {
            withHp ? mb.process(hp, y.data() + pos, len) : mb.process(y.data() + pos, len);
            pos += (size_t)len;
        }
        ASSERT_EQ(pos, x.size());
        for (size_t i = 0; i < x.size(); ++i) {
            float v = x[i], l1, l;
            if (withHp) refHp.HPF_Process(&v, &v, 1);
            ref.split1.process(&v, &l1, 1);
            ref.split2.process(&l1, &l, 1);
            float md = l1 - l, lo = l;
            const float high = v - l1;
            if (ref.enabled[0]) ref.band[0].expand(&md, 1);
            if (ref.enabled[1]) ref.band[1].compress(&md, 1);
            if (ref.enabled[2]) ref.band[2].compress(&lo, 1);
            const float z = lo + md + high;
            ASSERT_EQ(std::memcmp(&y[i], &z, sizeof(float)), 0) << i << " " << y[i] << " " << z;
        }
    }
}

} // namespace
