// The processor's MIDI processor: registration by id for an editor link, events to the link.
#include "MidiTestSupport.h"
#include "midi/RigMidiProcessor.h"

#include <gtest/gtest.h>

using namespace miditest;

namespace {
// It is a link and an editor at once, so behaviours registered with it have somewhere to put their
// messages; PlainLink is a link and nothing more.
struct PageLink : ov::plugin::IEditorLink, FakeEditor {
    void notifyBpmChanged(float) override {}
    void processMidiAndNotify(int, int) override {}
    void channelCountChanged(int) override {}
};
struct PlainLink : ov::plugin::IEditorLink {
    void notifyBpmChanged(float) override {}
    void processMidiAndNotify(int, int) override {}
    void channelCountChanged(int) override {}
};
} // namespace

TEST(RigMidi, BehavioursRegisteredForAnEditorLinkSendItEvents) {
    apptest::TempRoot root;
    auto host = std::make_unique<FakeHost>();
    FakeHost& h = *host;
    ov::midi::RigMidiProcessor rig(std::move(host));
    std::vector<std::pair<int, int>> fx;
    rig.setFxMidiCallback([&](int c, int v) { fx.push_back({c, v}); });
    PlainLink plain;
    rig.registerBehaviour({"utility.tuner", ov::plugin::BehaviourArgs::None}, &plain);
    rig.registerBehaviour({"no.such", ov::plugin::BehaviourArgs::None}, &plain);
    rig.loadSetting((root.root / "midi.json").string());
    rig.processor().AddCcHandler(4, Json::Value("utility.tuner"));
    // Controller 4 with value 1 switches the tuner on through the handler just added, and the FX
    // callback sees the same pair, {4, 1}.
    rig.processMidi(cc(1, 4, 1));
    EXPECT_TRUE(h.tuner); // acts, but a link that takes no page events gets none
    EXPECT_EQ(fx, (std::vector<std::pair<int, int>>{{4, 1}}));

    // The saved file carries the controller map over the reload, so no handler is added again
    // below. What changes is the link: the id is registered a second time with the page, the same
    // message toggles the tuner off, and this time one message arrives.
    ASSERT_TRUE(rig.processor().SaveSetting());
    PageLink page;
    rig.registerBehaviour({"utility.tuner", ov::plugin::BehaviourArgs::None}, &page);
    rig.loadSetting((root.root / "midi.json").string());
    rig.processMidi(cc(1, 4, 1));
    EXPECT_FALSE(h.tuner);
    ASSERT_EQ(page.messages.size(), 1u);
    EXPECT_EQ(page.messages[0]->getData(), "{ behavior: \"utility.tuner\", param: null\n }");
}

TEST(RigMidi, ManagerHostWithoutEngineActsOnNothing) {
    // The getter yields no engine, so queries must answer null or false and actions must return
    // without touching anything.
    ov::midi::ManagerMidiHost host([]() -> ov::zema::IAudioProcessorManager* { return nullptr; });
    EXPECT_EQ(host.sigPath(), nullptr);
    EXPECT_FALSE(host.isTunerOn());
    host.tunerOn();
    host.setSplitterParams(0, 0.f);
    EXPECT_FALSE(host.hasPreset("x"));
    host.loadPresetByUuid("x");
}
