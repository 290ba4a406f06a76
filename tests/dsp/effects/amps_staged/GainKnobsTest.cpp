// The gain-knob laws whose derived values the voicing relies on, against the values worked out
// by hand from their breakpoints.
#include <gtest/gtest.h>

#include "dsp/effects/amps_staged/GainKnobs.h"

namespace {

using namespace Staged;

TEST(GainKnobs, LeadPreampDrive)
{
    struct Case {
        float knob, u, db;
    };
    const Case cases[] = {
        {0.f, 0.2f, -30.f + 16.f * 0.07f / 0.12f}, // -20.667 dB
        {0.375f, 0.5f, 0.f},                       // on a breakpoint
        {0.5f, 0.6f, 7.4f * 0.1f / 0.13f},
        {1.f, 1.f, 14.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knob);
        EXPECT_FLOAT_EQ(leadDriveU(c.knob), c.u);
        EXPECT_NEAR(leadDriveDb(leadDriveU(c.knob)), c.db, 1e-4);
    }
    EXPECT_NEAR(leadDriveDb(leadDriveU(0.f)), -20.667f, 5e-4);
}

TEST(GainKnobs, BritishHeadInterStageHighPass)
{
    struct Case {
        float knob, hz;
    };
    const Case cases[] = {{0.f, 100.f}, {0.46f, 100.f}, {0.56f, 103.072f}, {1.f, 116.8f}};
    for (const Case& c : cases) EXPECT_NEAR(rockInterStageHz(rockInterStageG0(c.knob)), c.hz, 1e-4) << c.knob;
}

} // namespace
