// Global MIDI map: loading, adding and removing, interpretation of host MIDI, learn, saving.
#include "MidiTestSupport.h"
#include "app/JsonSafe.h"

#include <gtest/gtest.h>

using namespace miditest;
namespace fs = std::filesystem;

namespace {
// The file path is built from root, so root must be declared first. Host and editor come before mp
// because the registered behaviours are given pointers to them.
struct MidiMap : ::testing::Test {
    apptest::TempRoot root;
    FakeHost host;
    FakeEditor editor;
    MidiProcessor mp;
    fs::path file = root.root / "midi.json";
    std::vector<std::pair<int, int>> notified;
    std::vector<int> learned;

    void SetUp() override {
        ov::midi::registerBehaviors(mp, &host, &editor);
        mp.setMidiNotifyHandler([this](int c, int v) { notified.push_back({c, v}); });
        // Recording the number is not enough: without the reset to 0 the window would stay open
        // and swallow the controllers that follow.
        mp.setMidiLearnHandler([this](const juce::MidiMessage& m) {
            learned.push_back(m.getControllerNumber());
            mp.setMidiLearnStartMs(0);
        });
    }
    // Each call overwrites the same file, so a second call in one test acts as a reload of a map
    // edited on disk.
    void load(const std::string& text) {
        apptest::spit(file, text);
        mp.LoadSetting(file.string());
    }
};
} // namespace

TEST_F(MidiMap, MissingFileGivesTheDefaults) {
    mp.LoadSetting(file.string());
    const Json::Value s = mp.setting();
    EXPECT_TRUE(s["enabled"].asBool());
    ASSERT_EQ(s["listen_channels"].size(), 16u);
    EXPECT_EQ(s["listen_channels"][0].asInt(), 1);
    EXPECT_EQ(s["listen_channels"][15].asInt(), 16);
    EXPECT_TRUE(s["control_number"].isObject());
    EXPECT_TRUE(s["program_change"].isObject());
}

TEST_F(MidiMap, MemberNamesAreDecimalNumbersInRange) {
    // "7" and "007" are the same number and their lists add up, giving two behaviours on 7. Names
    // outside 0 to 127 are dropped. Entry 20 is text instead of a list, and entry 21 holds an
    // unknown id, a number and a behaviour that is not text, so neither yields anything that acts.
    load(R"({"enabled": true, "listen_channels": [1],
             "control_number": {"7": ["utility.tuner"], "007": ["switch.amp1"], "128": ["switch.amp2"],
                                "-1": ["switch.amp2"], "x": ["utility.tap_bpm"], "20": "utility.tuner",
                                "21": ["no.such.behaviour", 5, {"behavior": 3}]},
             "program_change": {"3": [{"behavior": "switch.scene2"}]}})");
    EXPECT_EQ(mp.ccBehaviorCount(7), 2u);
    EXPECT_EQ(mp.ccBehaviorCount(0), 1u); // "x" reads as 0
    EXPECT_EQ(mp.ccBehaviorCount(20), 0u);
    EXPECT_EQ(mp.ccBehaviorCount(21), 0u);
    EXPECT_EQ(mp.pcBehaviorCount(3), 1u);
    // One message runs both behaviours on 7: the tuner goes from off to on and amp1 is toggled.
    mp.ProcessMidi(cc(1, 7, 0));
    EXPECT_TRUE(host.tuner);
    EXPECT_EQ(host.path.calls, std::vector<std::string>{"amp1"});
    for (int bad : {-1, 128}) {
        EXPECT_FALSE(mp.AddCcHandler(bad, Json::Value("utility.tuner")));
        EXPECT_FALSE(mp.AddPcHandler(bad, Json::Value("utility.tuner")));
    }
    // Leading digits are read and the rest ignored, so "12ab" gives 12 and text without digits
    // gives 0. A negative number comes back as it is; the range check of the add methods is what
    // refuses it.
    EXPECT_EQ(MidiProcessor::readNumber("007"), 7);
    EXPECT_EQ(MidiProcessor::readNumber("-1"), -1);
    EXPECT_EQ(MidiProcessor::readNumber("12ab"), 12);
    EXPECT_EQ(MidiProcessor::readNumber(""), 0);
}

TEST_F(MidiMap, ValueZeroTriggersWhatValue127Triggers) {
    mp.LoadSetting(file.string());
    ASSERT_TRUE(mp.AddCcHandler(64, Json::Value("switch.amp1")));
    // The value plays no part in triggering: a switch sending 127 on press and 0 on release
    // toggles amp1 twice. The notify handler still gets the raw value each time.
    mp.ProcessMidi(cc(1, 64, 0));
    mp.ProcessMidi(cc(1, 64, 127));
    EXPECT_EQ(host.path.calls, (std::vector<std::string>{"amp1", "amp1"}));
    EXPECT_EQ(notified, (std::vector<std::pair<int, int>>{{64, 0}, {64, 127}}));
}

TEST_F(MidiMap, ListenedChannelsFilterBothPaths) {
    load(R"({"enabled": true, "listen_channels": [10], "control_number": {"5": ["switch.amp1"]}, "program_change": {}})");
    // Channel 1 is not in [10], so neither the behaviour nor the notify handler may see the
    // message.
    mp.ProcessMidi(cc(1, 5, 100));
    EXPECT_TRUE(host.path.calls.empty());
    EXPECT_TRUE(notified.empty());
    mp.ProcessMidi(cc(10, 5, 100));
    EXPECT_EQ(host.path.calls.size(), 1u);
    EXPECT_EQ(notified.size(), 1u);

    mp.updateSetting([](Json::Value& s) { s["listen_channels"] = Json::Value(Json::arrayValue); });
    mp.startMidiLearn();
    mp.ProcessMidi(cc(10, 5, 1));
    EXPECT_EQ(learned, std::vector<int>{5}); // learn works with no channel listened
    // The count is still 1 because the learned message is not also run as a command.
    EXPECT_EQ(host.path.calls.size(), 1u);
}

TEST_F(MidiMap, DisabledMapOnlyLearns) {
    load(R"({"enabled": false, "listen_channels": [1], "control_number": {"5": ["switch.amp1"]}})");
    mp.ProcessMidi(cc(1, 5, 1));
    EXPECT_TRUE(host.path.calls.empty());
    // The learn window is served even though the map is disabled, but a disabled map neither runs
    // behaviours nor calls the notify handler.
    mp.startMidiLearn();
    mp.ProcessMidi(cc(1, 9, 1));
    EXPECT_EQ(learned, std::vector<int>{9});
    EXPECT_TRUE(notified.empty());
}

TEST_F(MidiMap, LearnWindowDropsProgramChangesAndClosesAtTheFirstController) {
    mp.LoadSetting(file.string());
    mp.AddPcHandler(2, Json::Value("switch.amp2"));
    mp.AddCcHandler(11, Json::Value("switch.amp1"));
    mp.startMidiLearn();
    // The program change is dropped and does not close the window, so the controller that follows
    // can still be learned.
    mp.ProcessMidi(pc(1, 2));
    EXPECT_TRUE(host.path.calls.empty());
    juce::MidiBuffer b;
    b.addEvent(juce::MidiMessage::controllerEvent(1, 11, 3), 0);
    mp.ProcessMidi(b);
    EXPECT_EQ(learned, std::vector<int>{11});
    EXPECT_TRUE(host.path.calls.empty()); // consumed by learning
    // The learn handler has closed the window, so the same two messages now act, in the order they
    // are sent.
    mp.ProcessMidi(cc(1, 11, 3));
    mp.ProcessMidi(pc(1, 2));
    EXPECT_EQ(host.path.calls, (std::vector<std::string>{"amp1", "amp2"}));
}

TEST_F(MidiMap, LearnTakesOnlyWholeControllerMessages) {
    mp.LoadSetting(file.string());
    mp.startMidiLearn();
    juce::MidiBuffer b;
    // MIDI data bytes stay below 0x80. The first row has 0x90 as controller number, the second
    // 0xC0 as value, and the third is added with two bytes only, so its value is missing. None may
    // be learned or close the window; the whole message at position 3 is the one that counts.
    const juce::uint8 cut[][3] = {{0xB0, 0x90, 0x40}, {0xB0, 0x15, 0xC0}, {0xB0, 0x15, 0}};
    b.addEvent(cut[0], 3, 0); // a note-on cut into the controller's data
    b.addEvent(cut[1], 3, 1);
    b.addEvent(cut[2], 2, 2);
    b.addEvent(juce::MidiMessage::controllerEvent(1, 0x15, 0x40), 3);
    mp.ProcessMidi(b);
    EXPECT_EQ(learned, std::vector<int>{0x15});
}

TEST_F(MidiMap, NotesAndSystemMessagesDoNothing) {
    mp.LoadSetting(file.string());
    // Controller 60 shares its number with the note and the program sent below, so confusing the
    // message kinds would show up as an amp1 call.
    mp.AddCcHandler(60, Json::Value("switch.amp1"));
    juce::MidiBuffer b;
    b.addEvent(juce::MidiMessage::noteOn(1, 60, 0.5f), 0);
    b.addEvent(juce::MidiMessage::pitchWheel(1, 100), 1);
    const juce::uint8 sysex[] = {0xF0, 0x7E, 0x00, 0xF7};
    b.addEvent(sysex, 4, 2);
    b.addEvent(juce::MidiMessage::midiClock(), 3);
    mp.ProcessMidi(b);
    mp.ProcessMidi(pc(1, 60));
    EXPECT_TRUE(host.path.calls.empty());
    EXPECT_TRUE(notified.empty());
}

TEST_F(MidiMap, AddingAndRemovingAssignments) {
    mp.LoadSetting(file.string());
    // A controller can hold several different behaviours but not the same one twice, while a
    // program takes a single one, so amp2 is refused on program 1.
    EXPECT_TRUE(mp.AddCcHandler(7, Json::Value("utility.tuner")));
    EXPECT_FALSE(mp.AddCcHandler(7, Json::Value("utility.tuner")));
    EXPECT_TRUE(mp.AddCcHandler(7, Json::Value("switch.Delay")));
    EXPECT_TRUE(mp.AddPcHandler(1, Json::Value("switch.amp1")));
    EXPECT_FALSE(mp.AddPcHandler(1, Json::Value("switch.amp2")));
    // The entry stays in the JSON so that saving does not lose it, but no behaviour object is made
    // for it, hence the count of 0.
    EXPECT_TRUE(mp.AddCcHandler(8, Json::Value("unknown.kind"))); // kept, never acts
    EXPECT_EQ(mp.ccBehaviorCount(8), 0u);
    EXPECT_EQ(mp.setting()["control_number"]["8"][0].asString(), "unknown.kind");

    mp.DeleteCcHandler(7, Json::Value("switch.amp2")); // not assigned: nothing changes
    EXPECT_EQ(mp.ccBehaviorCount(7), 2u);
    mp.DeleteCcHandler(7, Json::Value("utility.tuner"));
    EXPECT_EQ(mp.ccBehaviorCount(7), 1u);
    mp.DeleteCcHandler(7, Json::Value("switch.Delay"));
    EXPECT_EQ(mp.ccBehaviorCount(7), 0u);
    // Removing the last behaviour also removes the member, so no empty list is left in the map.
    EXPECT_FALSE(mp.setting()["control_number"].isMember("7"));
    // The number is out of range and no check follows; the call only has to return.
    mp.DeleteCcHandler(200, Json::Value("x"));
}

TEST_F(MidiMap, RemovedAssignmentsLeaveTheBehavioursAReloadMakes) {
    struct Case {
        const char* map;
        const char* removed;
    };
    // The entry to remove may be plain text or an object, and the last row removes an object entry
    // by its plain id. Whatever a removal does in each form, the JSON and the live behaviours must
    // agree on it.
    const Case cases[] = {
        {R"({"control_number": {"4": ["preset.goto"]}})", R"("preset.goto")"},
        {R"({"control_number": {"4": [{"behavior": "utility.tuner"}]}})", R"({"behavior": "utility.tuner"})"},
        {R"({"control_number": {"4": [{"behavior": "utility.tuner"}]}})", R"("utility.tuner")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed);
        load(c.map);
        Json::Value entry;
        ASSERT_TRUE(ov::json::parseQuiet(c.removed, entry));
        mp.DeleteCcHandler(4, entry);
        // The count is taken before saving, because the reload rebuilds the table from the file. A
        // difference would mean that an assignment comes back, or vanishes, at the next start.
        const size_t kept = mp.ccBehaviorCount(4);
        ASSERT_TRUE(mp.SaveSetting());
        mp.LoadSetting(file.string());
        EXPECT_EQ(kept, mp.ccBehaviorCount(4));
    }
}

TEST_F(MidiMap, BehaviourIdsByName) {
    struct Case {
        const char* id;
        const char* name; // null: no behaviour
    };
    const Case cases[] = {{"switch.Delay", "switch.Delay"}, {"switch.amp1", "switch.amp1"},
                          {"switch.ch12", "switch.ch12"},   {"switch.scene3", "switch.scene3"},
                          {"switch.ch3", nullptr},          {"switch", nullptr},
                          {"switch.", "switch."},           {"preset.goto", "preset.goto"}};
    for (const Case& c : cases) {
        // The caller owns the returned object, so it goes straight into a unique_ptr; null means
        // that the id names no behaviour.
        std::unique_ptr<IBehavior> b(mp.get_behavior_instance(Json::Value(c.id)));
        SCOPED_TRACE(c.id);
        if (!c.name) {
            EXPECT_EQ(b, nullptr);
            continue;
        }
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->name(), c.name);
    }
    Json::Value go;
    go["behavior"] = "preset.goto";
    go["bank_id"] = "b1";
    go["preset_id"] = "p1";
    std::unique_ptr<IBehavior> b(mp.get_behavior_instance(go));
    ASSERT_NE(b, nullptr);
    // The identity has to give back bank and preset as well as the behaviour, since two
    // preset.goto entries differ only in those.
    EXPECT_EQ(b->getJsonIdentity(), go);
}

TEST_F(MidiMap, OnlyEnabledTrueKeepsTablesAndHearsNothing) {
    load(R"({"enabled": true, "listen_channels": [1], "control_number": {"5": ["switch.amp1"]}})");
    // The two kinds of missing member differ: absent tables keep their previous content, while an
    // absent channel list means no channel is heard. The sixteen default channels are not filled
    // in for a file that parses.
    load(R"({"enabled": true})");
    EXPECT_EQ(mp.ccBehaviorCount(5), 1u); // no table in the document: the previous objects stay
    mp.ProcessMidi(cc(1, 5, 1));
    EXPECT_TRUE(host.path.calls.empty()); // no "listen_channels"
}

TEST_F(MidiMap, UnparsableMapIsKeptAsideAndSurvivesTheNextSave) {
    // The closing brackets are missing, so nothing is taken from the text, not even the readable
    // entry for controller 5.
    const std::string broken = R"({"enabled": true, "control_number": {"5": ["switch.amp1"] )";
    load(broken);
    EXPECT_TRUE(mp.setting()["enabled"].asBool());
    EXPECT_EQ(mp.ccBehaviorCount(5), 0u);
    ASSERT_TRUE(mp.AddCcHandler(9, Json::Value("utility.tuner")));
    // This save writes a new midi.json, so the original text survives only because it was put
    // under another name first.
    ASSERT_TRUE(mp.SaveSetting());
    const fs::path aside = root.root / "midi.json.unreadable";
    ASSERT_TRUE(fs::exists(aside));
    EXPECT_EQ(apptest::slurp(aside), broken);
    Json::Value saved;
    ASSERT_TRUE(ProductHelper::readJsonFile(file.string(), saved));
    EXPECT_EQ(saved["control_number"]["9"][0].asString(), "utility.tuner");

    // A second unreadable file gets its own name; a document that is not an object is unreadable.
    load("[1, 2, 3]");
    EXPECT_TRUE(fs::exists(root.root / "midi.json.unreadable.1"));
    EXPECT_EQ(apptest::slurp(aside), broken);
    EXPECT_TRUE(mp.setting().isObject());
}

TEST_F(MidiMap, SavedMapLoadsBackAndTimeStampFollowsTheFile) {
    // Before a map has been loaded there is no file to ask, and the time stamp is 0.
    EXPECT_EQ(mp.getCurrentMIDISettingFileTimeStamp(), 0);
    mp.LoadSetting(file.string());
    mp.AddCcHandler(3, Json::Value("switch.scene1"));
    ASSERT_TRUE(mp.SaveSetting());
    EXPECT_GT(mp.getCurrentMIDISettingFileTimeStamp(), 0);
    MidiProcessor other;
    // Behaviours are registered per processor, so the second one needs its own registration before
    // loading; otherwise the entry for controller 3 could not become a behaviour.
    ov::midi::registerBehaviors(other, &host, nullptr);
    other.LoadSetting(file.string());
    EXPECT_EQ(other.ccBehaviorCount(3), 1u);
    EXPECT_EQ(other.setting(), mp.setting());
}

TEST(MidiMapLifetime, DestructionSavesOnlyAChangedMap) {
    apptest::TempRoot root;
    const fs::path file = root.root / "midi.json";
    { // read, not changed: the folder stays untouched
        // The inner block ends the processor's life before the check, since it is the destructor
        // that decides whether to write.
        MidiProcessor mp;
        mp.LoadSetting(file.string());
    }
    EXPECT_FALSE(fs::exists(file));
    {
        MidiProcessor mp;
        mp.LoadSetting(file.string());
        // Changing the setting through updateSetting is enough to make the destructor save;
        // SaveSetting is not called.
        mp.updateSetting([](Json::Value& s) { s["enabled"] = false; });
    }
    Json::Value saved;
    ASSERT_TRUE(ProductHelper::readJsonFile(file.string(), saved));
    EXPECT_FALSE(saved["enabled"].asBool());
}
