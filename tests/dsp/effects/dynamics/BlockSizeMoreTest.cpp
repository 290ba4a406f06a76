/*
 * Renders one noise signal through each listed effect in 4096-sample blocks, then through fresh
 * instances in blocks of 1, 7, 64 and 333, and requires each output sample to agree within 1e-5,
 * with knobs untouched and then with four moved.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/EffectRig.h"

using namespace dyntest;

// The studio compressor and the band gates sound the same whatever the host's block size.
TEST(DynamicsBlockSize, LaterModelsIdenticalAcrossBlockSizes) {
    const char* ids[] = {"ZA2.AdvComp", "ZA2.ThreeBandComp", "ZA2.CompRack", "ZA2.LA2A", "LA2AComp", "Compressor", "ZA2.RedComp", "ZA2.BBEOpticalComp", "ZA2.KeeleyComp", "ZA2.Compressor", "ZA2.BassComp", "BlueComp", "RUVE.NoiseGate", "ZA2.ISPDecimator", "Noisegate", "NoisegateOlvek",
                         "zema.noisegate"};
    std::mt19937 rng(5);
    std::normal_distribution<float> nd(0.f, 0.1f);
    std::vector<float> x(20000);
    // Level switches every 2500 samples between about -20 dB and -86 dB RMS, so detectors meet
    // both rising and falling edges, some of them inside a block.
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = nd(rng) * (i % 5000 < 2500 ? 1.f : 0.0005f);
    for (const char* id : ids) {
        for (int variant = 0; variant < 2; ++variant) {
            Rig a(id, 48000.f);
            if (variant) { // lookahead, RMS, low cut; the others: another speed
                a.set(8, 1.f);
                a.set(9, 1.f);
                a.set(10, 0.5f);
                a.set(1, 0.9f);
            }
            std::vector<float> ref = a.render(x, 4096);
            for (int block : {1, 7, 64, 333}) {
                // A reused rig would carry envelope state into the next size; the settings below
                // must mirror those of a.
                Rig b(id, 48000.f);
                if (variant) {
                    b.set(8, 1.f);
                    b.set(9, 1.f);
                    b.set(10, 0.5f);
                    b.set(1, 0.9f);
                }
                std::vector<float> y = b.render(x, block);
                for (size_t i = 0; i < x.size(); ++i)
                    ASSERT_NEAR(y[i], ref[i], 1e-5f) << id << " block " << block << " at " << i;
            }
        }
    }
}
