/*
 * Renders one seeded noise signal through three effects in blocks of 4096 samples, then again in
 * small blocks through a fresh rig, and compares the two sample by sample.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/EffectRig.h"

using namespace dyntest;

// Every dynamics model sounds the same whatever the host's block size.
TEST(DynamicsBlockSize, IdenticalOutputAcrossBlockSizes) {
    const char* ids[] = {"ZA2.MetalNoiseGate", "ZA2.Squasher", "ZA2.BlueComp"};
    std::mt19937 rng(3);
    std::normal_distribution<float> nd(0.f, 0.1f);
    std::vector<float> x(20000);
    // Every other 2500 samples drop by 40 dB, so the gain has to move both ways.
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = nd(rng) * (i % 5000 < 2500 ? 1.f : 0.01f);
    for (const char* id : ids) {
        Rig a(id, 48000.f);
        std::vector<float> ref = a.render(x, 4096);
        for (int block : {1, 7, 64, 333}) {
            Rig b(id, 48000.f);
            std::vector<float> y = b.render(x, block);
            for (size_t i = 0; i < x.size(); ++i)
                ASSERT_NEAR(y[i], ref[i], 1e-5f) << id << " block " << block << " at " << i;
        }
    }
}
