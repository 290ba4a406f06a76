// Two holders prepared at different rates, each driven from its own thread, must each give the
// output of a lone holder at its rate: no instance reads a rate another instance wrote.
#include "dsp/framework/MultiChannelFx.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kBlock = 256;
constexpr int kBlocks = 120;

struct Job {
    std::string id;
    float rate;
    std::vector<std::pair<int, float>> params;
};

// Builds, prepares and runs one holder on the calling thread; returns both output channels.
std::vector<float> render(const Job& job) {
    DSPLib::MultiChannelFx fx(job.id);
    fx.setChannels(2);
    fx.setSampleRate(job.rate);
    for (auto [i, v] : job.params) fx.setParameter(i, v);
    fx.powerOn(true);
    std::vector<float> buf(4 * kBlock), outBuf(4 * kBlock), result;
    float* in[4];
    float* out[4];
    for (int c = 0; c < 4; ++c) {
        in[c] = buf.data() + c * kBlock;
        out[c] = outBuf.data() + c * kBlock;
    }
    uint32_t seed = 12345;
    for (int b = 0; b < kBlocks; ++b) {
        for (int s = 0; s < kBlock; ++s) {
            seed = seed * 1664525u + 1013904223u;
            const float x = b < 40 ? float(int32_t(seed)) * (0.3f / 2147483648.f) : 0.f;
            in[0][s] = x;
            in[1][s] = -x;
            in[2][s] = in[3][s] = 0.f;
        }
        IFxCommon::ProcessParam p{2, kBlock, in, out, nullptr};
        fx.process(p);
        result.insert(result.end(), out[0], out[0] + kBlock);
        result.insert(result.end(), out[1], out[1] + kBlock);
        // Half-way, the other knob moves, as a host would while the other instance plays.
        if (b == kBlocks / 2 && !job.params.empty()) fx.setParameter(job.params[0].first, job.params[0].second);
    }
    return result;
}

} // namespace

TEST(TwoRates, EachInstanceRunsAtItsOwnRateOnItsOwnThread_stress) {
    struct Case {
        const char* id;
        std::vector<std::pair<int, float>> params;
    };
    // Settings whose sound depends on the rate: a delay time, the level mode's envelope, a path delay.
    const Case cases[] = {{"ZA2.Delay", {{0, 0.3f}}}, {"ZA2.Splitter", {{0, 0.002f}, {3, 0.6f}}},
                          {"ZA2.MixerStereoOut", {{2, 1.f}, {5, 0.5f}}}};
    for (const auto& [id, params] : cases) {
        const Job a{id, 44100.f, params};
        const Job b{id, 96000.f, params};
        const auto loneA = render(a);
        const auto loneB = render(b);
        ASSERT_NE(loneA, loneB) << id << ": the case must depend on the rate";
        for (int round = 0; round < 3; ++round) {
            std::vector<float> gotA, gotB;
            std::thread ta([&] { gotA = render(a); });
            std::thread tb([&] { gotB = render(b); });
            ta.join();
            tb.join();
            EXPECT_EQ(gotA, loneA) << id << " at 44100 Hz";
            EXPECT_EQ(gotB, loneB) << id << " at 96000 Hz";
        }
    }
}
