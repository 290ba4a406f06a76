// MIDI behaviours against a recording live path, host and editor.
#include "MidiTestSupport.h"

#include <gtest/gtest.h>

using namespace miditest;

namespace {
// host and editor are declared before mp, which is given their addresses, so they are still alive
// when the processor is destroyed.
struct Behaviours : ::testing::Test {
    apptest::TempRoot root;
    FakeHost host;
    FakeEditor editor;
    MidiProcessor mp;
    void SetUp() override {
        ov::midi::registerBehaviors(mp, &host, &editor);
        mp.LoadSetting((root.root / "midi.json").string());
    }
    // Maps the controller and fires it once with value 127. The mapping stays in place, so a test
    // can fire it again through ProcessMidi alone.
    void trigger(const std::string& id, int controller = 1) {
        mp.AddCcHandler(controller, Json::Value(id));
        mp.ProcessMidi(cc(1, controller, 127));
    }
};
} // namespace

TEST_F(Behaviours, TunerToggleTwiceTurnsOnAndOffAndTellsTwice) {
    trigger("utility.tuner");
    EXPECT_TRUE(host.tuner);
    // The value 0 toggles just as 127 did: the tuner changes with every message, not with the
    // controller's position.
    mp.ProcessMidi(cc(1, 1, 0));
    EXPECT_FALSE(host.tuner);
    ASSERT_EQ(editor.messages.size(), 2u);
    for (auto& m : editor.messages) {
        EXPECT_EQ(m->type(), OVMessage::kControl);
        // The text is a script object literal with unquoted keys, not JSON, and is compared to the
        // letter, line break included. It is the same for on and off, so it does not tell the
        // editor the new state.
        EXPECT_EQ(m->getData(), "{ behavior: \"utility.tuner\", param: null\n }");
    }
}

TEST_F(Behaviours, SceneSwitchExpandsCollapsedSlotsFirst) {
    trigger("switch.scene2");
    // Scene numbers in ids start at 1 and those passed to the path at 0, so "switch.scene2" asks
    // for scene 1. The second switch shows no further "expand", as the slots are open by then.
    EXPECT_EQ(host.path.calls, (std::vector<std::string>{"expand", "scene1"}));
    mp.ProcessMidi(cc(1, 1, 5));
    EXPECT_EQ(host.path.calls, (std::vector<std::string>{"expand", "scene1", "scene1"}));
    EXPECT_EQ(editor.messages.size(), 2u);
}

TEST_F(Behaviours, ToggleByNameForAMissingNameSendsAnEmptyList) {
    trigger("switch.No Such Pedal");
    EXPECT_EQ(host.path.calls, std::vector<std::string>{"fx:No Such Pedal"});
    ASSERT_EQ(editor.messages.size(), 1u);
    // The message goes out even when no pedal matched, under the name "toggle_fx" and not the
    // mapped id, with an empty list as its param.
    EXPECT_EQ(editor.messages[0]->getData(), "{ behavior: \"toggle_fx\", param: []\n }");
}

TEST_F(Behaviours, AmpToggleByProgramChangeReportsWhatWasSwitched) {
    mp.AddPcHandler(4, Json::Value("switch.amp1"));
    mp.ProcessMidi(pc(1, 4));
    EXPECT_EQ(host.path.calls, std::vector<std::string>{"amp1"});
    ASSERT_EQ(editor.messages.size(), 1u);
    Json::Value param;
    const std::string d = editor.messages[0]->getData();
    // Cuts the JSON out of the script literal: it starts 7 characters after the position of
    // "param: " and runs up to the last brace. From { behavior: "x", param: [1] } that leaves [1].
    ASSERT_TRUE(ProductHelper::readJsonString(d.substr(d.find("param: ") + 7, d.rfind('}') - d.find("param: ") - 7), param));
    EXPECT_EQ(param[0]["index"]["index"].asInt(), 2);
    EXPECT_FALSE(param[0]["active"].asBool());
}

TEST_F(Behaviours, ChannelSwitchesSetTheSplitter) {
    trigger("switch.ch1", 1);
    trigger("switch.ch2", 2);
    mp.ProcessMidi(cc(1, 2, 0));
    trigger("switch.ch12", 3);
    // Each switch writes parameter 0 and then parameter 1, whose value picks the channel: 0 for
    // ch1, 0.002 for ch2 and 0.001 for both. The second ch2 event has value 0 and still selects
    // ch2, so these ids set a state and do not toggle it.
    const std::vector<std::pair<int, float>> want = {{0, 0.f}, {1, 0.f},      {0, 0.f}, {1, 0.002f},
                                                     {0, 0.f}, {1, 0.002f},   {0, 0.f}, {1, 0.001f}};
    EXPECT_EQ(host.splitter, want);
    ASSERT_EQ(editor.messages.size(), 4u);
    EXPECT_EQ(editor.messages[1]->type(), OVMessage::kChannelSelect);
    EXPECT_EQ(editor.messages[1]->getData(), "{ behavior: \"switch.ch2\"}");
}

TEST_F(Behaviours, PresetGotoFindsThePresetInAnyBank) {
    host.presets = {"P-1"};
    Json::Value go;
    go["behavior"] = "preset.goto";
    go["bank_id"] = "stale-bank";
    go["preset_id"] = "P-1";
    mp.AddPcHandler(0, go);
    // The same value is edited for the second mapping, yet program 0 still sends "P-1" below, so a
    // mapping keeps its own copy.
    go["preset_id"] = "gone";
    mp.AddPcHandler(1, go);
    mp.ProcessMidi(pc(1, 0));
    mp.ProcessMidi(pc(1, 1));
    // Two program changes make one message: "gone" is not among the host's presets and is dropped.
    // For "P-1" the preset id decides, and the outdated bank id is handed on unchanged.
    ASSERT_EQ(editor.messages.size(), 1u);
    EXPECT_EQ(editor.messages[0]->getData(),
              "{ behavior: \"preset.goto\", param: {\n\t\"bank_id\" : \"stale-bank\",\n\t\"preset_id\" : \"P-1\"\n}\n }");
    EXPECT_TRUE(host.loaded.empty()); // the page loads it

    // No page to hand it to (the editor exists, its page has not loaded): loaded natively,
    // never dropped.
    editor.accepting = false;
    mp.ProcessMidi(pc(1, 0));
    EXPECT_EQ(editor.messages.size(), 1u);
    EXPECT_EQ(host.loaded, std::vector<std::string>{"P-1"});
}

TEST_F(Behaviours, WithoutEditorBehavioursActButSendNothing) {
    // A processor of its own, since the fixture's was registered with the editor. The fixture's
    // editor is checked at the end to show that nothing reached it by another way.
    MidiProcessor bare;
    ov::midi::registerBehaviors(bare, &host, nullptr);
    bare.LoadSetting((root.root / "bare.json").string());
    bare.AddCcHandler(1, Json::Value("switch.amp1"));
    host.presets = {"P-2"};
    Json::Value go;
    go["behavior"] = "preset.goto";
    go["preset_id"] = "P-2";
    bare.AddPcHandler(0, go);
    bare.ProcessMidi(cc(1, 1, 1));
    bare.ProcessMidi(pc(1, 0));
    EXPECT_EQ(host.path.calls, std::vector<std::string>{"amp1"});
    EXPECT_EQ(host.loaded, std::vector<std::string>{"P-2"});
    EXPECT_TRUE(editor.messages.empty());
}

TEST_F(Behaviours, NotifyOnlyKindsSendTheirIdAndEveryKindIsRegistered) {
    const auto& kinds = ov::midi::behaviorKinds();
    ASSERT_EQ(kinds.size(), 22u);
    int n = 10;
    // n gives each id its own controller, 10 to 13, so the four events produce exactly one message
    // each.
    for (const char* id : {"preset.preset+", "preset.bank-", "utility.tap_bpm", "toggle.looper_undo_redo"}) trigger(id, n++);
    ASSERT_EQ(editor.messages.size(), 4u);
    EXPECT_EQ(editor.messages[3]->getData(), "{ behavior: \"toggle.looper_undo_redo\", param: null\n }");
    for (const auto& [id, create] : kinds) {
        // The create function returns a raw pointer that the caller owns.
        std::unique_ptr<IBehavior> b(create(&host, &editor, nullptr));
        // "switch.fx" is exempt from the rule that a behaviour made without a parameter reports
        // its table id as its name.
        if (std::string(id) == "switch.fx") continue;
        EXPECT_EQ(b->name(), id);
    }
}

TEST(Messages, FactoryAndPayloadsEncodeNames) {
    auto ch = OVMessageFactory::createMessage("switch.ch1", Json::Value(5));
    EXPECT_EQ(ch->type(), OVMessage::kChannelSelect);
    // An empty id gives the empty message, and the value 5 passed with it does not appear in the
    // data.
    auto empty = OVMessageFactory::createMessage("", Json::Value(5));
    EXPECT_EQ(empty->type(), OVMessage::kEmpty);
    EXPECT_EQ(empty->getData(), "{}");
    auto hostile = OVMessageFactory::createMessage("switch.it's \"x\"</script>", Json::Value());
    // Double quotes in a name are escaped so that the literal stays whole; the apostrophe and the
    // angle brackets pass through as they are.
    EXPECT_EQ(hostile->getData(), "{ behavior: \"switch.it's \\\"x\\\"</script>\", param: null\n }");
    // The first argument is turned into a quoted string, while the second is inserted as it stands
    // and so must already be a valid script value.
    EXPECT_EQ(ov::midi::notifyScript("a'b", "{}"), "Native.onNativeNotify(\"a'b\",{})");
}
