// The lo-fi amp's embedded sample-rate reducer: no delay of its own and a sound that does not
// depend on the host's block size, at every reduced rate.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/EffectRig.h"

namespace {

using fxtest::Rig;

constexpr const char* kId = "ZA2.RetroSonicSampler";
constexpr int kRate = 6; // 1: 44100 Hz (passes through), 0.5: 8000 Hz, 0: 2000 Hz

// Index of the first output sample above a tenth of the response's peak.
size_t onset(const std::vector<float>& y)
{
    const float p = fxtest::peak(y);
    for (size_t i = 0; i < y.size(); ++i)
        if (std::fabs(y[i]) > 0.1f * p) return i;
    return y.size();
}

std::vector<float> impulse(float rate, float reduce, int block)
{
    Rig rig(kId, rate, block);
    rig.set(kRate, reduce);
    rig.settleSamples(int(rate));
    std::vector<float> x(4096, 0.f);
    x[0] = 0.3f;
    return rig.run(x);
}

// The impulse leaves after the amp's own anti-alias filters (about a dozen samples) plus, when
// reducing, the reducer's low-passes: never a whole frame of buffering on top.
TEST(LoFiReducer, ImpulseIsNotDelayed)
{
    struct Case {
        float reduce;
        size_t latest;
    };
    for (float rate : {44100.f, 48000.f})
        for (const Case c : {Case{1.f, 16}, Case{0.5f, 32}, Case{0.f, 48}}) {
            SCOPED_TRACE(std::to_string(int(rate)) + " Hz, knob " + std::to_string(c.reduce));
            EXPECT_LT(onset(impulse(rate, c.reduce, 256)), c.latest);
        }
}

// Block lengths that do not divide the reducer's control segment give the same sound.
TEST(LoFiReducer, BlockSizeDoesNotChangeTheSound)
{
    const float rate = 44100.f;
    const std::vector<float> x = fxtest::noise(size_t(rate), 0.1f, 11);
    for (float reduce : {1.f, 0.5f, 0.f}) {
        SCOPED_TRACE(reduce);
        std::vector<std::vector<float>> ys;
        for (int block : {37, 64, 512}) {
            Rig rig(kId, rate, block);
            // The rig settles in whole blocks: every run turns the knob and reaches the noise at
            // the same stream positions, whatever its block.
            const size_t settled = size_t((24000 + block - 1) / block) * size_t(block);
            rig.run(std::vector<float>(24087 - settled, 0.f));
            rig.set(kRate, reduce);
            rig.run(std::vector<float>(size_t(rate / 2), 0.f));
            ys.push_back(rig.run(x));
        }
        for (size_t k = 1; k < ys.size(); ++k) {
            float worst = 0.f;
            for (size_t i = 0; i < x.size(); ++i) worst = std::max(worst, std::fabs(ys[0][i] - ys[k][i]));
            EXPECT_LT(worst, 1e-5f) << k;
        }
    }
}

} // namespace
