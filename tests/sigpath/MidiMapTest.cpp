/*
 * Checks how MIDI controllers and automation slots are bound to effect parameters, and how those
 * bindings are driven, cleared, saved and read back. A test binds with SetupMidi or
 * CheckAndSetAutomation, sends a value through ProcessMidi or ProcessAutomationIfNeed, and then
 * looks at both the live path and the reports gathered by the fixture's callback. Parameter number
 * 997 addresses the on/off state of an effect instead of one of its values. Reports pile up over a
 * whole test, so the expected counts include those of earlier calls.
 */
#include "SigPathTestSupport.h"

#include "dsp/framework/FxRegistry.h"
#include "engine/DualPath.h"

#include <gtest/gtest.h>

using sigpathtest::Rig;

namespace {

// One call of the callback, with the position kept as text such as "0:0:1" for group 0, path 0,
// effect 1.
struct Report {
    std::string at;
    int param;
    float value;
};

class MidiMap : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sigpathtest::kSigPathFxRegistered && enginetest::kTestFxRegistered);
        // A skip or a failed assertion in SetUp keeps the test body from running, so the tests can
        // take both effects as present.
        if (!DSPLib::IsFxAvailable("ZA2.EQ10")) GTEST_SKIP() << "ZA2.EQ10 not built";
        rig.add({"ZA2.EQ10", "Test.Scale"});
    }
    // Each call makes a new callback, but all of them append to the same list. They hold a pointer
    // to the fixture and must not outlive it.
    ov::zema::ParamSetCallback recorder() {
        return [this](const ov::FxIndex& at, int p, float v) { reports.push_back({ov::zema::ToStdString(at), p, v}); };
    }
    Rig rig;
    std::vector<Report> reports;
    // These positions repeat the order of the add call in SetUp and have to change along with it.
    const ov::FxIndex eq{0, 0, 0}, scale{0, 0, 1};
};

} // namespace

TEST_F(MidiMap, OneControllerDrivesEveryBoundParameter) {
    rig.path->SetupMidi(eq, 2, 20);
    rig.path->SetupMidi(eq, 5, 20);
    rig.path->SetupMidi(scale, 0, 20);
    // 127 is the top of the MIDI range and arrives as 1.0. One message gives three reports, in
    // chain order and not in the order of any single effect's binding.
    rig.path->ProcessMidi(20, 127, recorder());
    EXPECT_FLOAT_EQ(rig.path->GetFxParameter(eq, 2), 1.0f);
    EXPECT_FLOAT_EQ(rig.path->GetFxParameter(eq, 5), 1.0f);
    EXPECT_FLOAT_EQ(rig.path->GetFxParameter(scale, 0), 1.0f);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].at, "0:0:0");
    EXPECT_EQ(reports[2].at, "0:0:1");
    // cc -1 removes the controller.
    rig.path->SetupMidi(eq, 5, -1);
    EXPECT_EQ(rig.path->SerializeQueryFxMidiAssignments(eq)["parameters"][5]["control_number"], -1);
    EXPECT_EQ(rig.path->SerializeQueryFxMidiAssignments(eq)["parameters"][2]["control_number"], 20);
}

TEST_F(MidiMap, PowerControllerTogglesOnEveryMessage) {
    rig.path->SetupMidi(scale, 997, 30);
    // The values sent are 0, 10 and 20, and the effect goes off, on, off. The value doesn't
    // matter: a switch at mid-range would have left it off throughout.
    for (int k = 0; k < 3; ++k) {
        rig.path->ProcessMidi(30, k * 10, recorder());
        EXPECT_EQ(rig.path->IsActive(scale), k % 2 == 1) << k;
    }
    EXPECT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].param, 997);
}

TEST_F(MidiMap, AutomationOfPowerSwitchesAtOneHalf) {
    ASSERT_TRUE(rig.path->CheckAndSetAutomation(3, scale, 997));
    bool power = false;
    rig.path->ProcessAutomationIfNeed(3, 0.49f, recorder(), power);
    EXPECT_TRUE(power);
    EXPECT_FALSE(rig.path->IsActive(scale));
    // A single power change is reported twice.
    EXPECT_EQ(reports.size(), 2u);
    rig.path->ProcessAutomationIfNeed(3, 0.5f, recorder(), power);
    EXPECT_TRUE(rig.path->IsActive(scale));
    // The slot reads back as the switched state, 1.0, and not as the 0.5 that was sent.
    EXPECT_FLOAT_EQ(rig.path->GetFirstAutomationValue(3), 1.0f);
    // Another effect cannot take a slot that is in use; the same binding again is fine.
    EXPECT_FALSE(rig.path->CheckAndSetAutomation(3, eq, 1));
    EXPECT_TRUE(rig.path->CheckAndSetAutomation(3, scale, 997));
    EXPECT_TRUE(rig.path->IsAutomationSet(3));
    EXPECT_FALSE(rig.path->IsAutomationSet(-1));
    // Slot 40 is out of range; 39 is still accepted, as the reader test below shows.
    EXPECT_FALSE(rig.path->CheckAndSetAutomation(40, eq, 1));
    EXPECT_FALSE(rig.path->IsAutomationSet(40));
    EXPECT_EQ(rig.path->GetAutomationIfFound(scale, 997), 3);
    rig.path->ClearAutomation(3);
    EXPECT_FALSE(rig.path->IsAutomationSet(3));
    // With the binding still there, 0.1 would have switched the effect off. The call must also
    // write false over the true left in power.
    rig.path->ProcessAutomationIfNeed(3, 0.1f, recorder(), power);
    EXPECT_FALSE(power);
    EXPECT_TRUE(rig.path->IsActive(scale));
}

TEST_F(MidiMap, SerialiseClearAndReadBackReproducesEveryBinding) {
    REQUIRE_ROUTING();
    // Without bindings the result is null, not an empty array.
    EXPECT_TRUE(rig.path->SerializeMidiData().isNull());
    rig.path->NewFx(rig.at(0, 0, 2), "ZA2.JTM45", "", "", false, "head");
    rig.path->NewFx(rig.at(0, 0, 3), "zema.IRLoader", "", "", false, "cab");
    rig.path->ToggleDualPath(ov::zema::DualPathNone);
    ASSERT_TRUE(rig.path->IsDualPath());
    // eq and scale stay in group 0; the splitter closes group 0; the mixer opens group 2.
    const ov::FxIndex splitter{0, 0, 2}, mixer{2, 0, 0};
    ASSERT_EQ(rig.path->getUuid(splitter), "Splitter");
    ASSERT_EQ(rig.path->getUuid(mixer), "Mixer");
    rig.path->SetupMidi(eq, 4, 21);
    rig.path->SetupMidi(scale, 997, 22);
    ASSERT_TRUE(rig.path->CheckAndSetAutomation(5, eq, 4));
    ASSERT_TRUE(rig.path->CheckAndSetAutomation(6, scale, 997));
    // Controllers 40 to 43 and slots 10 to 13 go to the splitter, 50 to 55 and 20 to 25 to the
    // mixer. No number is used twice, so a binding restored to the wrong place is noticed.
    for (int p = 0; p < 4; ++p) {
        rig.path->SetupMidi(splitter, p, 40 + p);
        ASSERT_TRUE(rig.path->CheckAndSetAutomation(10 + p, splitter, p));
    }
    for (int p = 0; p < 6; ++p) {
        rig.path->SetupMidi(mixer, p, 50 + p);
        ASSERT_TRUE(rig.path->CheckAndSetAutomation(20 + p, mixer, p));
    }
    const Json::Value map = rig.path->SerializeMidiData();
    ASSERT_TRUE(map.isArray());
    // Asks each effect for its own view. Comparing the saved map alone would miss a binding that
    // the serialiser leaves out both times.
    auto query = [&] {
        Json::Value q(Json::arrayValue);
        for (auto at : {eq, scale, splitter, mixer}) q.append(rig.path->SerializeQueryFxMidiAssignments(at));
        return q;
    };
    const Json::Value before = query();
    rig.path->ClearAllMidiData();
    EXPECT_TRUE(rig.path->SerializeMidiData().isNull());
    EXPECT_FALSE(rig.path->IsAutomationSet(10)); // the splitter's bindings go too
    EXPECT_FALSE(rig.path->IsAutomationSet(20));
    rig.path->DeserializeMidiData(map);
    EXPECT_EQ(query(), before);
    EXPECT_EQ(rig.path->SerializeMidiData(), map);
}

TEST_F(MidiMap, ReaderMatchesUuidAndKindAndIgnoresBadEntries) {
    const std::string uuid = rig.path->getUuid(scale);
    // Builds an entry for parameter 1 of the scale with its real uuid, so only the kind, the
    // controller and the slot differ between entries.
    auto entry = [&](const std::string& dspId, int cc, int automation) {
        Json::Value e(Json::objectValue);
        e["uuid"] = uuid;
        e["dspId"] = dspId;
        Json::Value p(Json::objectValue);
        p["index"] = 1;
        p["midi_cc"] = cc;
        p["automation"] = automation;
        e["midi_param"] = Json::Value(Json::arrayValue);
        e["midi_param"].append(p);
        return e;
    };
    Json::Value map(Json::arrayValue);
    map.append(entry("Other.Kind", 11, 1));
    map.append(entry("Test.Scale", 12, 40));
    map.append(entry("Test.Scale", 13, 39));
    map.append("junk");
    // Its index is text. Had it been read as parameter 1, controller 14 would have replaced 13.
    Json::Value typed = entry("Test.Scale", 14, 2);
    typed["midi_param"][0]["index"] = "one";
    map.append(typed);
    rig.path->DeserializeMidiData(map);
    const Json::Value q = rig.path->SerializeQueryFxMidiAssignments(scale);
    EXPECT_EQ(q["parameters"][1]["control_number"], 13); // the later entry wins
    EXPECT_EQ(q["parameters"][1]["automation_parameter"], 39);
    // Slot 1 was named only by the entry whose kind doesn't match.
    EXPECT_FALSE(rig.path->IsAutomationSet(1));
    rig.path->DeserializeMidiData(Json::Value("not an array"));
    EXPECT_EQ(rig.path->SerializeQueryFxMidiAssignments(scale), q);
}
