// The compressed springs' two channel instances in one pass: each channel ends as running its
// instance alone leaves it, bit for bit, with different knobs per channel (the crash exciter
// fired on one side), varying block sizes and a power cycle in the stream.
#include "support/TwinCheck.h"

#include "dsp/effects/reverb/FxSpringReverbHD.h"

#include <gtest/gtest.h>

namespace {
using fxrig::Knobs;

fxrig::TwinCase spring(const char* id, Knobs left, Knobs right) {
    fxrig::TwinCase c{id, std::move(left), std::move(right)};
    c.seconds = 0.3f;
    c.seed = 41u;
    c.offBlocks = {64};
    c.againBlocks = {29, 128, 7};
    c.patterns = {{128}, {1, 17, 512, 64, 3}};
    // Crash draws come from each instance's own source: the same seeds in both runs.
    c.prepare = [](fxrig::EffectRig& rig) {
        for (int slot = 0; slot < 2; ++slot)
            if (auto* hd = rig.instance<FxSpringReverbHD>(slot)) hd->setCrashSeed(101u + 7u * uint32_t(slot));
    };
    return c;
}

const fxrig::TwinCase kCases[] = {
    spring("ZA2.SpringReverbHD", {}, {}),
    spring("ZA2.SpringReverbHD", {{2, 0.7f}, {6, 0.1f}, {0, 0.9f}}, {{1, 0.f}, {3, 0.9f}, {5, 0.2f}}),
    spring("ZA2.63Spring", {{0, 0.9f}}, {{1, 0.95f}, {2, 0.1f}}),
};
} // namespace

TEST(SpringTwins, JointPassEqualsEachChannelAlone) { fxrig::expectTwinsMatchAlone(kCases); }
