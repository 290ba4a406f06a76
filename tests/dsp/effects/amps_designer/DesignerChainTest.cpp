#include <gtest/gtest.h>

#include <memory>

#include "../amps_classic/FxSignalRig.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/MultiChannelFx.h"

using fxtest::Rig;

namespace {
std::string text(Rig& r, int index) {
    const std::wstring w = r.fx().getParameterText(index);
    return std::string(w.begin(), w.end());
}
} // namespace

TEST(DesignerPreamp, FreshTextsAndLowCutFollowTheSecondTube) {
    Rig r("zema.preamp", 48000.f, 512);
    EXPECT_EQ(text(r, 14), "Tube Stage: 1");
    EXPECT_EQ(text(r, 11), "Tube Type: 12AX7");
    EXPECT_EQ(text(r, 16), "Low Cutoff: 77.5Hz");
    EXPECT_EQ(text(r, 17), "High Cutoff: 5409.9Hz");
    r.set(12, 0.002f);
    r.set(16, 1.f);
    EXPECT_EQ(text(r, 16), "Low Cutoff: 350.0Hz");
    EXPECT_EQ(text(r, 12), "Tube Type: 12AU7");
}
