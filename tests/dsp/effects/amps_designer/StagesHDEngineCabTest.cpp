// The engine cabinet's mix stage: a stereo call of one signal on both sides gives the mono
// call's bits (the sides' bridges, mixes, room and meters), with knobs moved mid-stream, at every
// rate and call length; the output meters read the envelopes of the outputs given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/IFxCommon.h"
#include "support/EffectRig.h"
#include "support/RateGuard.h"

namespace {

using Signal = std::vector<float>;
using Knobs = std::vector<std::pair<int, float>>;

constexpr float kRates[] = {32000.f, 44100.f, 48000.f, 88200.f, 96000.f};

// Knobs: 0 cabinet, 1 output level, 3 and 9 the microphones' types, 4 and 10 their levels, 5
// and 11 their mutes, 8 and 14 their pans, 15 the room level, 16 the room mute, 18 the voicing.
struct Case {
    const char* id;
    const char* what;
    Knobs start, moved;
};
const Case kCases[] = {
    {"ZA2.HDEngineCab", "defaults, output level moved", {}, {{1, 0.6f}}},
    {"ZA2.KorvexCab", "both microphones, pans apart and moved", {{11, 0.f}, {8, 0.2f}, {14, 0.9f}},
     {{8, 0.7f}, {10, 0.3f}}},
    {"ZA2.HDEngineCab", "room muted, then on and raised", {{16, 1.f}, {11, 0.f}}, {{16, 0.f}, {15, 0.8f}}},
    {"ZA2.KorvexCab", "room on, then muted", {{15, 0.9f}}, {{16, 1.f}, {4, 0.3f}}},
    {"ZA2.HDEngineCab", "voicing, other cabinet, room level moved", {{18, 1.f}, {0, 0.005f}}, {{15, 0.2f}, {1, 0.9f}}},
    {"ZA2.KorvexCab", "first microphone off, one muted", {{3, 0.f}, {11, 0.f}}, {{5, 1.f}, {3, 0.002f}}},
};

struct Take {
    Signal left, right;
    float meters[6] = {};
};

// Lengths: 0 ragged (1..24), else that block.
std::vector<int> lengths(int block, size_t n)
{
    std::vector<int> out;
    for (size_t pos = 0, k = 0; pos < n; ++k) {
        const int len = int(std::min<size_t>(block > 0 ? size_t(block) : 1 + (k * 7) % 24, n - pos));
        out.push_back(len);
        pos += size_t(len);
    }
    return out;
}

Take render(const Case& c, float rate, int block, int channels, const Signal& xl, const Signal& xr)
{
    test::RateGuard guard(rate);
    std::unique_ptr<IFxCommon> fx(DSPLib::CreateFx(c.id));
    EXPECT_TRUE(fx);
    Take r;
    if (!fx) return r;
    fx->setSampleRate(rate);
    fx->fxOnSampleRateChanged();
    fx->powerOn(true);
    for (auto [k, v] : c.start) fx->setParameter(k, v);
    r.left = xl;
    r.right = xr;
    const size_t half = xl.size() / 2;
    for (int part = 0; part < 2; ++part) {
        if (part == 1)
            for (auto [k, v] : c.moved) fx->setParameter(k, v);
        const size_t from = part ? half : 0, to = part ? xl.size() : half;
        size_t pos = from;
        for (int len : lengths(block, to - from)) {
            float* io[2] = {r.left.data() + pos, r.right.data() + pos};
            IFxCommon::ProcessParam p{channels, len, io, io, nullptr};
            fx->process(p);
            pos += size_t(len);
        }
    }
    for (int id = 0; id < 6; ++id) fx->getRealtimeData(id, &r.meters[id], 4);
    return r;
}

bool sameBits(const Signal& a, const Signal& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Without the room and the bridge the outputs are the mixes the output meters follow: their
// readings are the envelope (a fall every sample, a rise above it) of the outputs the call gave.
TEST(HDEngineCabStage, OutputMetersFollowTheOutputs)
{
    const float rate = 44100.f;
    const float k = float(1.0 - std::exp(-1.0 / (0.0500100031 * 44100.0)));
    // Silence first, while the power switch fades in.
    Signal xl(8820, 0.f), xr(8820, 0.f);
    for (float v : fxrig::xorshiftNoise(11025, 0.5f, 7)) xl.push_back(v);
    for (float v : fxrig::xorshiftNoise(11025, 0.3f, 9)) xr.push_back(v);
    for (const Case& c : kCases) {
        Case quiet = c;
        quiet.start.push_back({16, 1.f});
        quiet.start.push_back({18, 0.f});
        quiet.moved.erase(std::remove_if(quiet.moved.begin(), quiet.moved.end(), [](auto kv) { return kv.first == 16; }),
                          quiet.moved.end());
        for (int block : {128, 16, 7, 0}) {
            const Take t = render(quiet, rate, block, 2, xl, xr);
            const Signal* sides[2] = {&t.left, &t.right};
            for (int side = 0; side < 2; ++side) {
                float env = 0.f;
                for (float v : *sides[side]) {
                    const float a = std::fabs(v);
                    env -= env * k;
                    if (a > env) env += (a - env) * k;
                }
                const float db = env < 0.001f ? -60.f : 20.f * std::log10(env);
                EXPECT_EQ(db, t.meters[2 + side]) << c.id << " " << c.what << " " << block << " " << side;
            }
        }
    }
}

// One signal on both sides: the left side (and the meters of the microphones, the left mix and
// the room's left) as the mono call; with the room muted and the pans centred the right as well.
TEST(HDEngineCabStage, StereoOfOneSignalGivesTheMonoBits)
{
    for (float rate : kRates) {
        const size_t n = size_t(rate) / 4;
        const Signal x = fxrig::xorshiftNoise(n, 0.5f, 5);
        for (const Case& c : kCases)
            for (int block : {16, 7, 0}) {
                const Take st = render(c, rate, block, 2, x, x), mono = render(c, rate, block, 1, x, x);
                EXPECT_TRUE(sameBits(st.left, mono.left)) << c.id << " " << c.what << " " << rate << " " << block;
                for (int id : {0, 1, 2, 4})
                    EXPECT_EQ(st.meters[id], mono.meters[id]) << c.id << " " << c.what << " " << rate << " " << id;
            }
        const Case quiet = {"ZA2.HDEngineCab", "room muted, second microphone on", {{16, 1.f}, {11, 0.f}}, {{10, 0.4f}}};
        for (int block : {16, 7, 0}) {
            const Take st = render(quiet, rate, block, 2, x, x);
            EXPECT_TRUE(sameBits(st.right, st.left)) << rate << " " << block;
        }
    }
}

} // namespace
