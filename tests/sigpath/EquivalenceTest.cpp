// After each kind of edit, the live path sounds like a path built directly from the document it
// writes.
#include "SigPathTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using sigpathtest::Rig;

namespace {

// The name is used for the trace and also decides whether the case is skipped when routing isn't
// available.
struct Edit {
    const char* name;
    std::function<void(RuvoSigPathImpl&)> apply;
};

} // namespace

// For each edit, one rig is changed in place and a second loads the text that the first one
// writes. Both then process the same input, and every output sample has to agree within 1e-6.
// State that an edit leaves only in the running path, and not in the document, shows up as a
// difference.
TEST(Equivalence, EditedPathSoundsLikeItsDocument) {
    ASSERT_TRUE(sigpathtest::kSigPathFxRegistered && enginetest::kTestFxRegistered);
    const bool routing = enginetest::routingAvailable();
    const ov::FxIndex g00{0, 0, 0}, g01{0, 0, 1}, g02{0, 0, 2};
    const std::vector<Edit> edits = {
        {"parameter", [&](RuvoSigPathImpl& p) { p.SetFxParameter(g02, 0, 0.4f); }},
        {"insert", [&](RuvoSigPathImpl& p) { p.NewFx(g01, "Test.StereoMark", "", "", false, "new"); }},
        {"replace", [&](RuvoSigPathImpl& p) {
             p.NewFx(g02, "Test.Scale", "", "", true, "repl");
             p.SetFxParameter(g02, 0, 0.125f);
         }},
        {"remove", [&](RuvoSigPathImpl& p) { p.Remove(g02); }},
        {"move", [&](RuvoSigPathImpl& p) {
             p.SetFxParameter(g00, 0, 0.3f);
             p.ChangeFxPath(g00, g02);
         }},
        {"switch off", [&](RuvoSigPathImpl& p) { p.DeactivateFx(g02); }},
        {"dual path on", [&](RuvoSigPathImpl& p) { p.ToggleDualPath(ov::zema::DualPathNone); }},
        {"dual path off", [&](RuvoSigPathImpl& p) {
             p.ToggleDualPath(ov::zema::DualPathNone);
             p.ToggleDualPath(ov::zema::DualPathSecond);
         }},
        {"scene", [&](RuvoSigPathImpl& p) {
             p.ExpandSceneSlot();
             p.SetFxParameterForScene(0, g02, 0, 0.6f);
             // Scene 1 is loaded in between, so the value stored for scene 0 has to come back
             // through a real scene change.
             p.LoadScene(1);
             p.LoadScene(0);
         }},
    };
    const std::string start = sigpathtest::presetOf({"Test.Scale", "ZA2.JTM45", "Test.Scale", "zema.IRLoader", "Test.StereoMark"}, 120);
    for (const auto& e : edits) {
        SCOPED_TRACE(e.name);
        // A new edit that needs routing must have a name that starts with "dual" to be skipped
        // here.
        if (!routing && std::string(e.name).rfind("dual", 0) == 0) continue;
        Rig live, built;
        float bpm = 0;
        ASSERT_TRUE(live.path->loadPresetFromString(start, bpm));
        // Applied before every edit, so that the written document also differs from the start
        // preset in a block that most edits don't touch.
        live.path->SetFxParameter(g00, 0, 0.2f);
        e.apply(*live.path);
        const std::string text = live.path->SerializeToString("E", "1.8", 120.0f);
        ASSERT_FALSE(text.empty());
        ASSERT_TRUE(built.path->loadPresetFromString(text, bpm));
        for (int b = 0; b < 6; ++b) {
            enginetest::Block x(256), y(256);
            // The offset carries the sine on from block to block. A period is 48 samples, so 256
            // is no whole number of periods and restarting at 0 would put a jump at each block
            // border.
            x.fillSine(1000.0f, 48000.0f, 0.25f, b * 256);
            y.fillSine(1000.0f, 48000.0f, 0.25f, b * 256);
            // The right channel gets half the level of the left, so swapped channels would be
            // noticed.
            for (int i = 0; i < 256; ++i) x.in[1][i] = y.in[1][i] = 0.5f * x.in[0][i];
            auto px = x.param(), py = y.param();
            live.path->Process(&px);
            built.path->Process(&py);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i) ASSERT_NEAR(x.out[c][i], y.out[c][i], 1e-6) << "block " << b << " ch " << c << " i " << i;
        }
    }
}
