// The page's MIDI commands over the map, a recording live path and a preset file.
#include "MidiTestSupport.h"
#include "midi/MidiNativeCommandHandler.h"

#include <gtest/gtest.h>

using namespace miditest;
namespace fs = std::filesystem;

namespace {
// The handler's two lambdas read this fixture when a command runs, so a test can set presetFile
// after construction. Declaration order matters: h is destroyed before the map and host it was
// given, and mp before the temporary root, because a changed map is written to disk by its
// destructor.
struct MidiCommands : ::testing::Test {
    apptest::TempRoot root;
    FakeHost host;
    MidiProcessor mp;
    std::vector<std::pair<int, float>> told;
    std::string presetFile;
    MidiNativeCommandHandler h{mp, host,
                               {[this](int n, float v) { told.push_back({n, v}); }, [this] { return presetFile; }}};
    void SetUp() override {
        ov::midi::registerBehaviors(mp, &host, nullptr);
        mp.LoadSetting((root.root / "midi.json").string());
    }
    // Empty params leave p null, which stands for a command sent without arguments. The call must
    // be recognised, so an unknown command has to go to processCommand directly. The result stays
    // null when a command sets no reply.
    Json::Value run(const std::string& cmd, const std::string& params) {
        Json::Value p, r;
        if (!params.empty()) {
            EXPECT_TRUE(ProductHelper::readJsonString(params, p)) << params;
        }
        EXPECT_TRUE(h.processCommand(cmd, p, r));
        return r;
    }
};
} // namespace

TEST_F(MidiCommands, NewAssignmentReplies) {
    struct Case {
        const char* params;
        int reply;
    };
    // The rows run in order on one map, so later replies depend on earlier ones. Number 64 is
    // refused because the text "64" has already put the tuner there, and switch.amp2 is refused
    // because program 2 holds one assignment only. Reply 0 means stored, -1 refused and -2 a type
    // that is neither cc nor pc.
    const Case cases[] = {
        {R"({"type": "nrpn", "behavior": "utility.tuner", "control_number": 1})", -2},
        {R"({"type": "cc", "behavior": "utility.tuner", "control_number": "64"})", 0},
        {R"({"type": "cc", "behavior": "utility.tuner", "control_number": 64})", -1},
        {R"({"type": "cc", "behavior": "switch.amp1", "control_number": "128"})", -1},
        {R"({"type": "cc", "behavior": 7, "control_number": 3})", -1},
        {R"({"type": "cc", "behavior": "switch.amp1", "control_number": [3]})", -1},
        {R"({"type": "pc", "behavior": "switch.amp1", "pc_number": 2})", 0},
        {R"({"type": "pc", "behavior": "switch.amp2", "pc_number": 2})", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(run("NewAssignment", c.params).asInt(), c.reply) << c.params;
    EXPECT_EQ(mp.setting()["control_number"]["64"][0].asString(), "utility.tuner");
    // A refused list such as [3] must not leave an empty entry behind in the map.
    EXPECT_FALSE(mp.setting()["control_number"].isMember("3"));
    EXPECT_EQ(mp.ccBehaviorCount(64), 1u);
}

TEST_F(MidiCommands, SelectChannelSortsAndStopsOutsideTheRange) {
    // The repeated 3 is stored once and 17 ends the reading, which leaves [1, 3].
    run("SelectChannel", "[3, 1, 3, 17]");
    Json::Value want(Json::arrayValue);
    want.append(1);
    want.append(3);
    EXPECT_EQ(mp.setting()["listen_channels"], want);
    // Reading stops at the 0, so the valid 5 after it is not taken and the stored list becomes
    // empty.
    run("SelectChannel", "[0, 5]");
    EXPECT_EQ(mp.setting()["listen_channels"], Json::Value(Json::arrayValue));
    run("SelectChannel", R"({"x": 1})"); // not a list: nothing changes
    EXPECT_EQ(mp.setting()["listen_channels"], Json::Value(Json::arrayValue));
    run("Disable", "");
    EXPECT_FALSE(mp.setting()["enabled"].asBool());
    run("Enable", "");
    EXPECT_TRUE(run("QueryGlobalSetting", "")["enabled"].asBool());
}

TEST_F(MidiCommands, UpdateAndDeleteAssignments) {
    run("NewAssignment", R"({"type": "cc", "behavior": "switch.amp1", "control_number": 5})");
    // The target number already holds this behaviour, so the update is refused, and the old entry
    // has to survive the refusal.
    EXPECT_EQ(run("UpdateAssignment", R"({"type": "cc", "behavior": "switch.amp1", "old_number": 5, "new_number": 5})").asInt(), -1);
    EXPECT_EQ(mp.ccBehaviorCount(5), 1u);
    EXPECT_EQ(run("UpdateAssignment", R"({"type": "cc", "behavior": "switch.amp1", "old_number": 5, "new_number": 6})").asInt(), 0);
    EXPECT_EQ(mp.ccBehaviorCount(5), 0u);
    EXPECT_EQ(mp.ccBehaviorCount(6), 1u);
    EXPECT_EQ(run("UpdateAssignment", R"({"type": "x"})").asInt(), -2);

    // A program entry naming a deleted preset gives way, and the map is saved.
    Json::Value stale;
    // The host knows no presets yet, and below only P-7, so this entry names a preset that
    // hasPreset denies. That is what lets a new assignment take program 9, which would otherwise
    // count as occupied.
    stale["behavior"] = "preset.goto";
    stale["bank_id"] = "b";
    stale["preset_id"] = "deleted";
    mp.AddPcHandler(9, stale);
    host.presets = {"P-7"};
    // Program 1 holds nothing here, yet the reply is 0: an update does not need an existing entry
    // under old_number.
    EXPECT_EQ(run("UpdateAssignment", R"({"type": "pc", "behavior": "preset.goto", "old_number": 1, "new_number": 9,
                                          "bank_id": "b", "preset_id": "P-7"})").asInt(), 0);
    EXPECT_EQ(mp.setting()["program_change"]["9"][0]["preset_id"].asString(), "P-7");
    // Memory holds P-7 under program 9 while the file has no entry 9, so the new assignment is not
    // yet on disk at this point.
    Json::Value onDisk;
    ASSERT_TRUE(ProductHelper::readJsonFile((root.root / "midi.json").string(), onDisk));
    EXPECT_FALSE(onDisk["program_change"].isMember("9"));
    // A program update for this behaviour sets no reply at all, which a caller must tell apart
    // from 0 and from the error codes.
    EXPECT_TRUE(run("UpdateAssignment", R"({"type": "pc", "behavior": "switch.amp1", "old_number": 1, "new_number": 2})").isNull());

    // Deleting by program number removes only full entries.
    run("NewAssignment", R"({"type": "pc", "behavior": "preset.goto", "pc_number": 3})");
    // Without bank_id and preset_id nothing is removed, though the reply is still 0. Success here
    // does not prove that an entry went away, hence the count check.
    EXPECT_EQ(run("DeleteAssignment", R"({"type": "pc", "behavior": "preset.goto", "pc_number": 3})").asInt(), 0);
    EXPECT_EQ(mp.pcBehaviorCount(3), 1u);
    EXPECT_EQ(run("DeleteAssignment", R"({"type": "pc", "behavior": "preset.goto", "pc_number": 9, "bank_id": "b", "preset_id": "P-7"})").asInt(), 0);
    EXPECT_EQ(mp.pcBehaviorCount(9), 0u);
    EXPECT_EQ(run("DeleteAssignment", R"({"type": "cc", "behavior": "switch.amp1", "control_number": "6"})").asInt(), 0);
    EXPECT_EQ(mp.ccBehaviorCount(6), 0u);
}

TEST_F(MidiCommands, EffectAssignmentsAndAutomation) {
    // The position in "parameters" is the knob number: the first element becomes knob 0 and the
    // second knob 1. The empty "power" object causes no call. For each automation slot taken, the
    // page is told the slot and its first value, 0.25 from the double.
    EXPECT_EQ(run("UpdateFxAssignments", R"({"index": {"group": 1, "channel": 0, "index": 2}, "power": {},
              "parameters": [{"control_number": 20, "automation_parameter": 3}, {"control_number": "21", "automation_parameter": 4}]})").asInt(), 0);
    EXPECT_EQ(host.path.calls, (std::vector<std::string>{"midi:1,2:0=20", "auto:0=3", "midi:1,2:1=21", "auto:1=4"}));
    EXPECT_EQ(told, (std::vector<std::pair<int, float>>{{3, 0.25f}, {4, 0.25f}}));
    host.path.calls.clear();
    // The group 1.5 is not a whole number and is used as 0. Power goes out as knob 997. The double
    // refuses slots from 100 up, so 200 gives -1, but the controller number has already been set
    // by then.
    EXPECT_EQ(run("UpdateFxAssignments", R"({"index": {"group": 1.5, "index": 2}, "power": {"control_number": 7, "automation_parameter": 200}})").asInt(), -1);
    EXPECT_EQ(host.path.calls, (std::vector<std::string>{"midi:0,2:997=7", "auto:997=200"}));
    EXPECT_TRUE(run("SetAutomationProgramNumber", R"({"effect_index": {"index": 1}, "program_number": 5, "knob_index": 2})").asBool());
    EXPECT_FALSE(run("SetAutomationProgramNumber", R"({"effect_index": {"index": 1}, "program_number": "x5", "knob_index": {}})").asBool());
    host.path.calls.clear();
    run("SetCcNumber", R"({"effect_index": {"group": 2, "index": 3}, "cc_number": 11, "knob_index": 997})");
    // A list is no controller number, so this call must not reach the live path; only the previous
    // command is recorded.
    run("SetCcNumber", R"({"effect_index": {"group": 2, "index": 3}, "cc_number": [1], "knob_index": 1})");
    EXPECT_EQ(host.path.calls, std::vector<std::string>{"midi:2,3:997=11"});
    // The double answers with the effect index it was given, so 4 shows that effect_index was
    // parsed and passed on.
    EXPECT_EQ(run("QueryFxAssignments", R"({"effect_index": {"index": 4}})")["power"]["control_number"].asInt(), 4);
}

TEST_F(MidiCommands, PresetMidiFileSaveAndLoad) {
    run("SaveMidiSetting", ""); // no current preset: nothing written
    presetFile = (root.root / "preset" / "midi.json").string();
    fs::create_directories(root.root / "preset");
    run("SaveMidiSetting", "");
    Json::Value doc;
    ASSERT_TRUE(ProductHelper::readJsonFile(presetFile, doc));
    EXPECT_EQ(doc["map"].asString(), "preset");
    // The old assignments are cleared before the file's are applied, so the two never mix.
    run("LoadMidiSetting", "");
    EXPECT_EQ(host.path.calls, (std::vector<std::string>{"clear", "load:preset"}));
    host.path.calls.clear();
    apptest::spit(presetFile, "{ broken");
    run("LoadMidiSetting", ""); // a file that does not load leaves the preset's map as it was
    EXPECT_TRUE(host.path.calls.empty());
    // A missing file differs from a broken one: the preset has no assignments, so the live map is
    // cleared and nothing is loaded.
    fs::remove(presetFile);
    run("LoadMidiSetting", "");
    EXPECT_EQ(host.path.calls, std::vector<std::string>{"clear"});
}

TEST_F(MidiCommands, LearnAndUnknownCommands) {
    run("StartMIDILearn", "");
    EXPECT_GT(mp.midiLearnStartMs(), 0);
    int learned = -1;
    // Setting the start time to 0 closes the learn window; the handler does this itself.
    mp.setMidiLearnHandler([&](const juce::MidiMessage& m) {
        learned = m.getControllerNumber();
        mp.setMidiLearnStartMs(0);
    });
    // Controller 12 has a behaviour, so the empty call list below proves that learning consumed
    // the message.
    mp.AddCcHandler(12, Json::Value("switch.amp1"));
    mp.ProcessMidi(cc(1, 12, 90));
    EXPECT_EQ(learned, 12);
    EXPECT_TRUE(host.path.calls.empty());
    // The reply starts at 5 to show that an unknown command returns false and leaves it untouched.
    Json::Value r(5);
    EXPECT_FALSE(h.processCommand("NoSuchCommand", Json::Value(), r));
    EXPECT_EQ(r.asInt(), 5);
    EXPECT_EQ(h.commandNames().size(), 14u);
}
