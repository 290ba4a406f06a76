// The staged amps' two channel instances in one pass: each channel comes out as its instance
// run alone, bit for bit, with different knobs per channel, ragged blocks and a power cycle.
#include "support/TwinCheck.h"

#include <gtest/gtest.h>

#include "dsp/effects/amps_staged/StagedAmp.h"

namespace {
using fxrig::Knobs;

// A short stream; the two channels' outputs must differ too.
fxrig::TwinCase staged(const char* id, Knobs left, Knobs right) {
    fxrig::TwinCase c{id, std::move(left), std::move(right)};
    c.seconds = 0.15f;
    c.seed = 91u;
    c.offBlocks = {300};
    c.channelsDiffer = true;
    return c;
}

fxrig::TwinCase lofiMoved() {
    fxrig::TwinCase c = staged("ZA2.RetroSonicSampler", {{6, 0.6f}}, {{6, 1.f}});
    c.moveRight = {{6, 0.3f}};
    return c;
}

// The volume (the power stage's drive) and texture moving on one channel while both run the
// preamp and power stages in their fused forms.
fxrig::TwinCase lofiDriveMoved() {
    fxrig::TwinCase c = staged("ZA2.RetroSonicSampler", {{5, 0.9f}, {0, 0.7f}}, {{5, 0.3f}});
    c.moveRight = {{5, 1.f}, {0, 0.1f}};
    return c;
}

// The master level gliding again on one channel after it settled on both.
fxrig::TwinCase plexiMoved() {
    fxrig::TwinCase c = staged("ZA2.PlexiLead", {{6, 0.4f}}, {{6, 0.8f}});
    c.moveRight = {{6, 0.1f}};
    return c;
}

// The volume's two glides (the raised-rate drive and the make-up gain) moving on one channel
// while both channels run those stages in one pass.
fxrig::TwinCase chimeMoved() {
    fxrig::TwinCase c = staged("ZA2.ACChime", {{0, 0.8f}}, {{0, 0.5f}});
    c.moveRight = {{0, 0.05f}};
    return c;
}

const fxrig::TwinCase kCases[] = {
    staged("ZA2.BritishLead800", {{0, 1.f}, {5, 0.9f}}, {{0, 0.2f}, {2, 0.1f}, {4, 1.f}}),
    staged("ZA2.BritishLead800", {}, {}),
    staged("ZA2.DieselVH4", {{1, 0.9f}}, {{0, 0.1f}, {3, 1.f}}),
    staged("ZA2.BritishBreaker", {{0, 1.f}}, {{1, 0.8f}, {2, 0.f}}),
    staged("ZA2.MatchDC", {{0, 0.7f}}, {{0, 0.3f}, {4, 0.9f}}),
    staged("ZA2.PlexiLead", {{0, 0.9f}}, {{1, 0.3f}}),
    staged("ZA2.ACChime", {{0, 1.f}}, {{0, 0.4f}, {2, 0.9f}}),
    staged("ZA2.SorvikArch", {{1, 0.9f}}, {{0, 0.2f}}),
    // The channels' tone stacks fade to different branches, one with the bright filter.
    staged("ZA2.SorvikArch", {{3, 0.2f}, {6, 1.f}}, {{3, 0.9f}}),
    staged("ZA2.BoogieIV", {}, {{0, 1.f}, {3, 0.2f}}),
    staged("ZA2.Treadplate", {{0, 0.9f}}, {{2, 0.1f}}),
    staged("ZA2.BritishRock", {{2, 0.f}}, {{0, 1.f}}),
    staged("ZA2.SLO", {{0, 1.f}}, {{1, 0.2f}}),
    staged("ZA2.BE101", {}, {{0, 0.9f}, {2, 0.3f}}),
    staged("ZA2.InsaneIII", {{0, 0.2f}}, {{0, 0.9f}}),
    staged("ZA2.JCClean", {{0, 0.9f}, {5, 0.f}}, {{1, 0.3f}, {5, 0.8f}}), // the spring on one channel
    staged("ZA2.RetroSonicSampler", {{0, 0.9f}}, {{1, 0.2f}, {3, 1.f}}),
    // The reducers at different rates, then one gliding from passing through to reducing
    // while the other holds: the paired filters and each side alone.
    staged("ZA2.RetroSonicSampler", {{6, 0.2f}}, {{6, 0.8f}, {0, 0.3f}}),
    lofiMoved(),
    lofiDriveMoved(),
    plexiMoved(),
    chimeMoved(),
};
} // namespace

TEST(StagedTwin, JointPassEqualsEachChannelAlone) { fxrig::expectTwinsMatchAlone(kCases); }

// The lead preamps' joint pass where the CPU has no AVX: the inner banks in two lanes.
TEST(StagedTwin, LeadPreampsWithoutTheSkewedBanks)
{
    Staged::setSkewedBanks(false);
    fxrig::expectTwinsMatchAlone(kCases, 3);
    Staged::setSkewedBanks(true);
}
