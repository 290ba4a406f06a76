// Preset documents through the helper: load, save and load again, and the documents that must
// be refused with the running chain left as it was.
#include "PresetTestSupport.h"

#include "dsp/framework/MultiChannelFx.h"
#include "engine/CFxMidiDeco.h"
#include "engine/DualPath.h"
#include "engine/MiddleFx.h"
#include "engine/SigpathPresetBuilder.h"

#include <gtest/gtest.h>

#include <cmath>

using presettest::fixture;
using presettest::parse;
using presettest::Rig;

namespace {

// Null when the entry is of another type, such as a splitter or mixer. The index must lie inside
// the chain, so the tests check the chain size first or know it from the document they loaded.
CFxMidiDeco* decoAt(RuvoSoundFlowModel& flow, int i) { return dynamic_cast<CFxMidiDeco*>(flow.chain->at(i)); }

// Looks at the entries of the chain itself and not inside paths. Gives the first match, or null
// when there is none.
ov::Splitter* splitterOf(RuvoSoundFlowModel& flow) {
    for (int i = 0; i < int(flow.chain->size()); ++i)
        if (auto* s = dynamic_cast<ov::Splitter*>(flow.chain->at(i))) return s;
    return nullptr;
}

ov::Mixer* mixerOf(RuvoSoundFlowModel& flow) {
    for (int i = 0; i < int(flow.chain->size()); ++i)
        if (auto* m = dynamic_cast<ov::Mixer*>(flow.chain->at(i))) return m;
    return nullptr;
}

// The document of a fixture after one load and save, and after a second load and save.
struct RoundTrip {
    Json::Value first, second;
};

// Uses EXPECT and not ASSERT, because a fatal gtest assertion can only stand in a function
// returning void. A failed load therefore shows up here as a recorded failure, and the caller
// still gets a result to check.
RoundTrip roundTrip(const std::string& name) {
    RoundTrip r;
    {
        // This rig is destroyed before the second one is built, so the second load has to work
        // from the saved text and not from live objects of the first. Both saves use the same
        // name, so the name cannot make the documents differ.
        Rig a;
        EXPECT_TRUE(a.load(fixture(name)));
        r.first = parse(a.save("Saved"));
    }
    Rig b;
    EXPECT_TRUE(b.load(r.first.toStyledString()));
    r.second = parse(b.save("Saved"));
    return r;
}

} // namespace

TEST(PresetDocument, FixturesSurviveSaveAndLoadWithTypes) {
    REQUIRE_FIXTURE_IDS();
    for (const char* name : {"plain.json", "dual.json"}) {
        SCOPED_TRACE(name);
        RoundTrip r = roundTrip(name);
        // Two null values would compare equal, so the first document must be shown to be an object
        // before the comparison means anything.
        ASSERT_TRUE(r.first.isObject());
        // jsoncpp compares values with their types: an int is not a real.
        EXPECT_EQ(r.first, r.second) << r.first.toStyledString() << "\n----\n" << r.second.toStyledString();
    }
}

TEST(PresetDocument, PlainFixtureKeepsValuesActivityNamesAndIds) {
    REQUIRE_FIXTURE_IDS();
    Rig rig;
    ASSERT_TRUE(rig.load(fixture("plain.json")));
    EXPECT_FLOAT_EQ(rig.bpm, 98.5f);
    ASSERT_EQ(rig.flow->chain->size(), 4u);
    const char* ids[] = {"plain-ts9", "plain-amp", "plain-delay", "plain-eq"};
    const bool active[] = {true, true, false, true};
    for (int i = 0; i < 4; ++i) {
        // The position in the chain follows the position in the document, so index i picks the
        // expected id and activity of the same entry.
        CFxMidiDeco* d = decoAt(*rig.flow, i);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->uuid, ids[i]);
        EXPECT_EQ(d->IsActive(), active[i]) << i;
    }
    EXPECT_EQ(decoAt(*rig.flow, 0)->getModulePresetName(), "Warm");
    EXPECT_FLOAT_EQ(decoAt(*rig.flow, 0)->getParameter(1), 0.7f);
    EXPECT_FLOAT_EQ(decoAt(*rig.flow, 3)->getParameter(3), 0.65f);
    // The selection is a pointer to the chain entry itself, not an index or an id, so it is
    // compared by address.
    EXPECT_EQ(rig.flow->selected, rig.flow->chain->at(1));
    // The chain holds the decorator; the amp link belongs to the effect wrapped inside it, so the
    // cast is made on the inner object.
    auto* head = dynamic_cast<FxAmpHead*>(decoAt(*rig.flow, 1)->wrapped().get());
    ASSERT_NE(head, nullptr);
    EXPECT_FALSE(head->ampLink);

    const Json::Value doc = parse(rig.save("Plain"));
    EXPECT_EQ(doc["name"], "Plain");
    EXPECT_EQ(doc["version"], "1.8");
    // 98.5 is exact as float and as double, so the tempo can pass through the float in the rig and
    // still equal the double literal.
    EXPECT_EQ(doc["bpm"], 98.5);
    EXPECT_EQ(doc["sigPath"][1]["AmpType"], "PackAmpHead");
    EXPECT_EQ(doc["sigPath"][1]["link"], false);
    EXPECT_EQ(doc["sigPath"][1]["selected"], true);
    // 0.7 has no exact binary form, and its float and double roundings differ. Narrowing the
    // stored number to float makes it comparable with 0.7f.
    EXPECT_EQ(doc["sigPath"][0]["param"][1]["value"].asFloat(), 0.7f);
    // A parameter type travels back; the default one is left out as it reads the same.
    EXPECT_EQ(doc["sigPath"][3]["param"][3]["type"], 2);
    EXPECT_FALSE(doc["sigPath"][3]["param"][2].isMember("type"));
    EXPECT_FALSE(doc.isMember("embedded"));
}

TEST(PresetDocument, DualFixtureBuildsPathsMiddleSectionsMixerAndPostChain) {
    REQUIRE_FIXTURE_IDS();
    Rig rig;
    ASSERT_TRUE(rig.load(fixture("dual.json")));
    ASSERT_EQ(rig.flow->chain->size(), 3u); // drive, splitter, mixer
    ov::Splitter* s = splitterOf(*rig.flow);
    ov::Mixer* m = mixerOf(*rig.flow);
    // Both pointers are dereferenced from here on, so the test stops if either block is absent.
    ASSERT_TRUE(s && m);
    // The two blocks point at each other. The link has to hold in both directions, and the
    // splitter's side has to be cleared when the mixer is removed, as
    // LoadOverADualPathLeavesNoBlockWithADeletedMixer checks.
    EXPECT_EQ(m->splitter, s);
    EXPECT_EQ(s->mixer, m);
    ASSERT_EQ(s->size(), 2u);
    EXPECT_TRUE(s->pathEnabled[0]);
    EXPECT_FALSE(s->pathEnabled[1]);
    EXPECT_FLOAT_EQ(s->getParameter(2), 0.4f);
    ASSERT_EQ(s->middleFxGroup.fxs.size(), 3u); // mix input, flanger, middle split
    // The first and last entries of the group are routing effects put around the flanger. They are
    // not written as effects: in the saved document below, the flanger is entry 0 of the
    // "middleFx" group, and the split appears as a "dualPath" group of its own.
    EXPECT_TRUE(s->middleFxGroup.fxs.front()->IsMixInput());
    EXPECT_TRUE(s->middleFxGroup.fxs.back()->IsSplitOutput());
    // What follows the mixer in the document is held by the mixer as a nested chain, which is why
    // the flow's own chain has three entries and not four.
    ASSERT_EQ(m->size(), 1u);
    auto* post = dynamic_cast<CFxs*>(m->at(0));
    ASSERT_NE(post, nullptr);
    ASSERT_EQ(post->size(), 1u);
    EXPECT_EQ(dynamic_cast<CFxMidiDeco*>(post->at(0))->uuid, "dual-post");
    EXPECT_FLOAT_EQ(m->stereoOutFx->getParameter(0), 0.7f);
    EXPECT_FLOAT_EQ(m->stereoOutFx->getParameter(4), 0.8f);
    EXPECT_EQ(m->midiForParamter(0), 21);
    EXPECT_EQ(m->getFirstAutomationByIndex(4), 5);

    const Json::Value doc = parse(rig.save());
    const Json::Value& sig = doc["sigPath"];
    // Three chain entries are saved as four: the effect held inside the mixer is written after it
    // at the top level, and the mixer entry gets no "sigPath" of its own.
    ASSERT_EQ(sig.size(), 4u);
    EXPECT_EQ(sig[1]["dspId"], "ZA2.Splitter");
    EXPECT_EQ(sig[1]["param"].size(), 4u);
    EXPECT_EQ(sig[2]["dspId"], "ZA2.Mixer");
    EXPECT_FALSE(sig[2].isMember("sigPath"));
    EXPECT_EQ(sig[3]["id"], "dual-post");
    // The keys name the parameter and not its index: index 0 is saved under "gain1" and index 4
    // under "pan2", so 21 and 5 must match the assignments read from the mixer above.
    EXPECT_EQ(sig[2]["param"]["midi_cc_gain1"], 21);
    EXPECT_EQ(sig[2]["param"]["automation_pan2"], 5);
    const Json::Value& groups = sig[1]["sigPath"];
    // Order matters in this array: the two paths, then the middle section, then the split that
    // follows it.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0]["type"], "dualPath");
    EXPECT_EQ(groups[0]["sigPaths"][1]["enabled"], false);
    EXPECT_EQ(groups[1]["type"], "middleFx");
    EXPECT_EQ(groups[1]["Fx"][0]["id"], "dual-flanger");
    EXPECT_EQ(groups[2]["sigPaths"][0]["Fx"][0]["id"], "dual-eq");
}

// A load clears the chain from its end, so the mixer goes before its splitter. A block that
// runs between the two removals (here, from the chain's removal notice, which comes under the
// chain's lock as the audio thread's would) must find no mixer rather than a deleted one.
TEST(PresetDocument, LoadOverADualPathLeavesNoBlockWithADeletedMixer) {
    REQUIRE_FIXTURE_IDS();
    Rig rig;
    ASSERT_TRUE(rig.load(fixture("dual.json")));
    ASSERT_NE(mixerOf(*rig.flow), nullptr);

    // Acts on two notices. The mixer's removal sets mixerGone; the splitter's removal then looks
    // at the link and runs a block. If the splitter went first, the early return would leave
    // ranBlock false and the test would fail. mixerSeen starts as true, so a check that never ran
    // cannot pass either.
    struct BlockOnRemoval : IVectorObserver<ov::audioprocessor::AudioProcessor*> {
        void EntryInserted(int, ov::audioprocessor::AudioProcessor*) override {}
        void EntryRemoved(int, ov::audioprocessor::AudioProcessor* item) override {
            if (item && item->isMixer()) mixerGone = true;
            auto* s = dynamic_cast<ov::Splitter*>(item);
            if (!s || !mixerGone) return;
            mixerSeen = s->mixer != nullptr;
            enginetest::Block b(64);
            b.fillSine(440.f, 44100.f, 0.3f);
            auto p = b.param();
            // Runs the splitter when its mixer has already left the chain, the moment at which a
            // link left in place would be followed to a deleted object.
            s->Process(&p);
            ranBlock = true;
        }
        bool mixerGone = false, mixerSeen = true, ranBlock = false;
    } watch;
    // Registered after the first load, so the notices come from the second load, which clears the
    // dual-path chain.
    rig.flow->chain->AddObserver(&watch);
    // The result is kept and asserted two lines later. A fatal assertion here would return before
    // RemoveObserver and leave the chain with a pointer to watch, which is destroyed before rig.
    const bool loaded = rig.load(fixture("plain.json"));
    rig.flow->chain->RemoveObserver(&watch);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(watch.ranBlock);
    EXPECT_FALSE(watch.mixerSeen);
}

TEST(PresetDocument, TempoFromTheDocument) {
    REQUIRE_FIXTURE_IDS();
    const std::string amp = R"({"dspId": "ZA2.TwinTaldo", "active": true})";
    // Each bpm text carries its own trailing comma, so it can be pasted straight after the opening
    // brace, and the empty one leaves the key out. A missing tempo gives 120, and a whole number
    // such as 60 is accepted like a real one.
    struct Case { const char* bpm; float expected; } cases[] = {{"", 120.0f}, {R"("bpm": 98.5,)", 98.5f}, {R"("bpm": 60,)", 60.0f}};
    for (const auto& c : cases) {
        Rig rig;
        ASSERT_TRUE(rig.load(std::string("{") + c.bpm + R"("sigPath": [)" + amp + "]}"));
        EXPECT_FLOAT_EQ(rig.bpm, c.expected) << c.bpm;
    }
}

// Every refused document leaves the running chain (its audio bit for bit), the tempo, the
// scenes and the impulse-response records as they were.
TEST(PresetDocument, RefusedDocumentsLeaveTheRunningChain) {
    REQUIRE_FIXTURE_IDS();
    const std::string amp = R"({"dspId": "ZA2.TwinTaldo", "active": true})";
    // The tempo 140 differs from the 98.5 of the running preset, so a loader that took the tempo
    // before refusing the chain would be caught by the bpm check in the loop.
    auto doc = [&](const std::string& sig) { return R"({"bpm": 140, "sigPath": [)" + sig + "]}"; };
    // Puts an amp in front, so these documents are not refused merely for lacking one and the
    // fault under test is in the groups.
    auto splitter = [&](const std::string& groups) {
        return doc(amp + R"(, {"dspId": "ZA2.Splitter", "sigPath": )" + groups + "}");
    };
    const std::string paths = R"({"type": "dualPath", "sigPaths": [{"index": 0, "Fx": []}, {"index": 1, "Fx": []}]})";
    // An amp and a splitter, then the given entries.
    auto dual = [&](const std::string& after) {
        return doc(amp + R"(, {"dspId": "ZA2.Splitter", "sigPath": [)" + paths + "]}" + after);
    };
    // The log text is given where the reason of the refusal matters too. Cases that leave it null
    // check just the refusal and the unchanged state.
    const struct Case { const char* what; std::string text; const char* log = nullptr; } cases[] = {
        {"not JSON", "this is not a preset {"},
        {"empty text", ""},
        {"no amp", doc(R"({"dspId": "ZA2.TS9", "active": true})"), "no amp found in preset"},
        {"no sigPath", R"({"bpm": 100})"},
        {"sigPath an object", R"({"sigPath": {"a": )" + amp + "}}"},
        {"root an array", "[" + amp + "]"},
        {"unknown dspId", doc(amp + R"(, {"dspId": "ZA2.NoSuchEffect"})"), "cannot get provider via GetFxProvider"},
        {"wrong channel number", splitter(R"([{"type": "dualPath", "sigPaths": [{"index": -1, "Fx": []}]}])"), "wrong channel number"},
        {"index as text", splitter(R"([{"type": "dualPath", "sigPaths": [{"index": "1", "Fx": []}]}])")},
        {"empty groups", splitter("[]"), "invalid sigpath group parameter"},
        {"groups an object", splitter(R"({"x": 1})")},
        {"three middle paths", splitter("[" + paths + R"(, {"type": "middleFx", "Fx": []}, {"type": "dualPath", "sigPaths": [{}, {}, {}]}])")},
        {"middle paths an object", splitter("[" + paths + R"(, {"type": "dualPath", "sigPaths": {"a": {}}}])")},
        {"unknown middle effect", splitter("[" + paths + R"(, {"type": "middleFx", "Fx": [{"dspId": "ZA2.TS9"}, {"dspId": "Nope"}]}])")},
        {"unknown path effect", splitter(R"([{"type": "dualPath", "sigPaths": [{"index": 0, "Fx": [{"dspId": "Nope"}]}]}])")},
        {"flat path without amp", doc(amp + R"(, {"dspId": "ZA2.Splitter", "sigPaths": [{"index": 0, "Fx": [{"dspId": "ZA2.TS9"}]}]})")},
        {"mixer inside a post-mixer chain", dual(R"(, {"dspId": "ZA2.Mixer"}, {"dspId": "ZA2.Mixer"})")},
        {"routing effect in the chain", doc(amp + R"(, {"dspId": "ZA2.MixerStereoOut"})")},
        {"splitter inside a path", splitter(R"([{"type": "dualPath", "sigPaths": [{"index": 0, "Fx": [{"dspId": "ZA2.Splitter"}]}]}])")},
        {"mixer without splitter", doc(amp + R"(, {"dspId": "ZA2.Mixer"})"), "mixer without splitter"},
        {"mixer before the splitter", doc(amp + R"(, {"dspId": "Mixer"}, {"dspId": "ZA2.Splitter", "sigPath": [{"type": "dualPath"}]})")},
        {"unknown post-mixer effect", dual(R"(, {"dspId": "ZA2.Mixer"}, {"dspId": "Nope"})")},
        {"second splitter", dual(R"(, {"dspId": "ZA2.Splitter", "sigPath": [)" + paths + "]}")},
        {"dspId an object", doc(amp + R"(, {"dspId": {"x": 1}})")},
        {"entry an array", doc(amp + R"(, [1, 2])")},
        {"active a string", doc(R"({"dspId": "ZA2.TwinTaldo", "active": "yes"})")},
        {"value a string", doc(R"({"dspId": "ZA2.TwinTaldo", "param": [{"id": 0, "value": "x"}]})")},
        {"ModulePresetName an object", doc(R"({"dspId": "ZA2.TwinTaldo", "ModulePresetName": {}})")},
        {"link a string", doc(R"({"dspId": "ZA2.TwinTaldo", "link": "on"})")},
        {"IR data of text", doc(amp + R"(, {"dspId": "zema.IRLoader", "IRBinaryData": ["a"]})")},
        {"bpm a string", R"({"bpm": "fast", "sigPath": [)" + amp + "]}"},
        {"path selected a string", splitter(R"([{"type": "dualPath", "sigPaths": [{"index": 0, "Fx": [{"dspId": "ZA2.TS9", "selected": "yes"}]}]}])")},
        {"amp id an object", doc(amp + R"(, {"dspId": "ZemaAmp2", "ampId": {}, "AmpType": "AmpHead"})")},
    };
    // The twin loads the same preset and receives none of the refused documents, so its output is
    // the reference for what the rig should still play.
    Rig rig, twin;
    ASSERT_TRUE(rig.load(fixture("plain.json")));
    ASSERT_TRUE(twin.load(fixture("plain.json")));
    // The stored scenes of plain.json end at slot 2, so slot 3 is set by hand. A refused load that
    // reset the scenes would lose it.
    rig.host.SetSceneSlot(3, parse(R"({"slotName": "kept"})"));
    const float bpm = rig.bpm;
    int block = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy of the pointers, not of the effects: a chain rebuilt from equal effects would
        // still differ from it.
        std::vector<ov::audioprocessor::AudioProcessor*> before(rig.flow->chain->items);
        auto* selected = rig.flow->selected;
        {
            std::lock_guard<std::mutex> g(presettest::sharedLogsMutex());
            // Without this, a message from an earlier case could satisfy the log check of the
            // current one.
            rig.logs.clear();
        }
        EXPECT_FALSE(rig.load(c.text));
        if (c.log) {
            EXPECT_TRUE(rig.logged(c.log)) << c.log;
        }
        EXPECT_EQ(rig.flow->chain->items, before);
        EXPECT_EQ(rig.flow->selected, selected);
        EXPECT_FLOAT_EQ(rig.bpm, bpm);
        EXPECT_EQ(rig.host.GetSceneSlot(3)["slotName"], "kept");
        // Compared for exact equality. Both rigs render once per case with the same block number,
        // so any state that effects carry from block to block stays in step. Rendering one rig
        // alone would make later cases differ.
        EXPECT_EQ(rig.render(block), twin.render(block));
        ++block;
    }
}

TEST(PresetDocument, SelectionTakesTheLastTrueBoolean) {
    REQUIRE_FIXTURE_IDS();
    Rig rig;
    // Entries 0 and 1 carry true and entry 2 carries the integer 1. The integer does not count, so
    // the later of the two booleans, index 1, is selected.
    ASSERT_TRUE(rig.load(R"({"sigPath": [{"dspId": "ZA2.TS9", "selected": true}, {"dspId": "ZA2.TwinTaldo", "selected": true},
                                         {"dspId": "ZA2.EQ10", "selected": 1}]})"));
    EXPECT_EQ(rig.flow->selected, rig.flow->chain->at(1));
    ASSERT_TRUE(rig.load(R"({"sigPath": [{"dspId": "ZA2.TwinTaldo", "selected": 1}]})"));
    // The selection of the previous load must not survive: with no true boolean in the new
    // document it ends as null.
    EXPECT_EQ(rig.flow->selected, nullptr);
}

TEST(PresetDocument, EntryWithoutActiveEndsOffAndParameterWithoutIdIsSkipped) {
    REQUIRE_FIXTURE_IDS();
    Rig rig;
    ASSERT_TRUE(rig.load(R"({"sigPath": [{"dspId": "ZA2.TwinTaldo", "active": true},
        {"dspId": "ZA2.EQ10", "param": [{"value": 0.9}, {"id": 1, "value": 0.8}, {"id": 2.5, "value": 0.1}, {"id": 3, "value": 7}]}]})"));
    // The entry at index 1 is the ZA2.EQ10 one. It has no "active" key and ends off, while its
    // parameter list tries a missing id, a good one, a fractional id and a value above the range.
    CFxMidiDeco* ts9 = decoAt(*rig.flow, 1);
    ASSERT_NE(ts9, nullptr);
    EXPECT_FALSE(ts9->IsActive());
    std::vector<double> defaults;
    // The defaults are read from the pool, so the two skipped parameters are compared with the
    // effect's own values and no copied numbers are needed here.
    ASSERT_TRUE(FxPool::sharedInstance().defaultParams("ZA2.EQ10", defaults));
    EXPECT_FLOAT_EQ(ts9->getParameter(0), float(defaults[0])); // not 0.9: no "id"
    EXPECT_FLOAT_EQ(ts9->getParameter(1), 0.8f);
    EXPECT_FLOAT_EQ(ts9->getParameter(2), float(defaults[2])); // 2.5 is no index
    EXPECT_FLOAT_EQ(ts9->getParameter(3), 1.0f);               // clamped to the knob range
}

TEST(PresetDocument, LinkedMixerSetsBothGains) {
    REQUIRE_FIXTURE_IDS();
    Rig rig;
    // Channels are numbered from 1 in the document. The third channel entry has its index as text
    // and must be ignored, or the gain of channel 1 would become 0.1.
    ASSERT_TRUE(rig.load(R"({"sigPath": [{"dspId": "ZA2.TwinTaldo"}, {"dspId": "ZA2.Splitter", "sigPath": [{"type": "dualPath"}]},
        {"dspId": "ZA2.Mixer", "linked": true, "channels": [{"index": 1, "gain": 0.3}, {"index": 2, "gain": 0.9}, {"index": "1", "gain": 0.1}]}]})"));
    ov::Mixer* m = mixerOf(*rig.flow);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->linked);
    EXPECT_FLOAT_EQ(m->stereoOutFx->getParameter(0), 0.3f);
    // Parameters 0 and 3 are the two gains. With "linked" set, the 0.3 of channel 1 is used for
    // both and the 0.9 given for channel 2 is dropped.
    EXPECT_FLOAT_EQ(m->stereoOutFx->getParameter(3), 0.3f);
    EXPECT_FLOAT_EQ(m->stereoOutFx->getParameter(4), 0.5f);
    EXPECT_FLOAT_EQ(m->stereoOutFx->getParameter(5), 0.0f);
    // Without MIDI or automation assignments the entry has no "param".
    EXPECT_FALSE(parse(rig.save())["sigPath"][2].isMember("param"));
}

TEST(PresetDocument, PathsPlacedByIndexAndOnlyAmpInPathLoads) {
    REQUIRE_FIXTURE_IDS();
    Rig rig;
    // Path 1 is listed before path 0, so placing paths by their order in the list would swap them.
    // Neither path holds a ZA2.TwinTaldo and the load still succeeds, whereas the flat "sigPaths"
    // form with just a ZA2.TS9 is among the refused documents above.
    ASSERT_TRUE(rig.load(R"({"sigPath": [{"dspId": "ZA2.Splitter", "sigPath": [{"type": "dualPath", "sigPaths": [
        {"index": 1, "Fx": [{"dspId": "ZA2.TS9", "id": "second"}]}, {"index": 0, "Fx": [{"dspId": "ZA2.EQ10", "id": "first"}]}]}]}]})"));
    ov::Splitter* s = splitterOf(*rig.flow);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->size(), 2u);
    // A path is itself a CFxs chain, so the effect is reached in two steps: path in the splitter,
    // then entry in the path.
    EXPECT_EQ(dynamic_cast<CFxMidiDeco*>(dynamic_cast<CFxs*>(s->at(0))->at(0))->uuid, "first");
    EXPECT_EQ(dynamic_cast<CFxMidiDeco*>(dynamic_cast<CFxs*>(s->at(1))->at(0))->uuid, "second");
}

TEST(PresetDocument, ScenesKeepTheirSlots) {
    REQUIRE_FIXTURE_IDS();
    Rig rig;
    ASSERT_TRUE(rig.load(fixture("plain.json")));
    EXPECT_EQ(rig.host.GetSceneSlot(0)["slotName"], "Verse");
    EXPECT_TRUE(rig.host.GetSceneSlot(1).isNull());
    EXPECT_EQ(rig.host.GetSceneSlot(2)["slotName"], "Solo");
    EXPECT_EQ(rig.host.GetLatestEditedSceneSlot(), 2);
    const Json::Value doc = parse(rig.save());
    // The unused slot 1 is written as null and keeps its place. Leaving it out would move "Solo"
    // from slot 2 to slot 1 on the next load.
    ASSERT_EQ(doc["scenes"]["slot"].size(), 3u);
    EXPECT_TRUE(doc["scenes"]["slot"][1].isNull());

    Rig again;
    ASSERT_TRUE(again.load(doc.toStyledString()));
    EXPECT_TRUE(again.host.GetSceneSlot(1).isNull());
    EXPECT_EQ(again.host.GetSceneSlot(2)["slotName"], "Solo");
    EXPECT_TRUE(again.host.GetSceneSlot(3).isNull());

    // No scenes stored: an empty list.
    Rig none;
    ASSERT_TRUE(none.load(R"({"sigPath": [{"dspId": "ZA2.TwinTaldo"}]})"));
    const Json::Value empty = parse(none.save());
    EXPECT_EQ(empty["scenes"]["slot"], Json::Value(Json::arrayValue));
    EXPECT_EQ(empty["scenes"]["latestEditedSceneSlot"], -1);
}

// A pooled effect that a previous preset set up plays preset B exactly as a fresh one would.
TEST(PresetDocument, ReusedPoolEffectStartsFromItsDefaults) {
    REQUIRE_FIXTURE_IDS();
    Rig rig;
    // Sets an id, a name, activity and parameters 0 to 2, so there is something in each of them
    // that could leak into preset B, which gives just parameter 1.
    const std::string a = R"({"sigPath": [{"dspId": "ZA2.TwinTaldo"}, {"dspId": "ZA2.TS9", "id": "A", "active": true,
        "ModulePresetName": "A-name", "param": [{"id": 0, "value": 0.91}, {"id": 1, "value": 0.92}, {"id": 2, "value": 0.93}]}]})";
    const std::string other = R"({"sigPath": [{"dspId": "ZA2.TwinTaldo"}]})";
    const std::string b = R"({"sigPath": [{"dspId": "ZA2.TwinTaldo"}, {"dspId": "ZA2.TS9", "param": [{"id": 1, "value": 0.2}]}]})";
    ASSERT_TRUE(rig.load(a));
    // Kept to compare addresses after the effect has gone through the pool; it is not dereferenced
    // later.
    CFx* used = decoAt(*rig.flow, 1)->wrapped().get();
    ASSERT_TRUE(rig.load(other)); // A's drive goes back to the pool
    ASSERT_TRUE(rig.load(b));
    CFxMidiDeco* ts9 = decoAt(*rig.flow, 1);
    // The premise of the test: with a different object the checks below would pass without saying
    // anything about reuse.
    ASSERT_EQ(ts9->wrapped().get(), used) << "the pool handed out a new object";

    Rig fresh;
    ASSERT_TRUE(fresh.load(b));
    CFxMidiDeco* expected = decoAt(*fresh.flow, 1);
    ASSERT_EQ(ts9->getNumParameters(), expected->getNumParameters());
    // Goes through the whole parameter list and not just the three that preset A set. Parameter 1
    // comes from preset B, the others have to be back at their defaults.
    for (int i = 0; i < ts9->getNumParameters(); ++i) EXPECT_FLOAT_EQ(ts9->getParameter(i), expected->getParameter(i)) << i;
    EXPECT_EQ(ts9->getModulePresetName(), "");
    EXPECT_EQ(ts9->uuid, "");
    EXPECT_FALSE(ts9->IsActive());
    // Compares the saved entries as well, which covers whatever else the save writes for an effect
    // beyond the fields checked above.
    EXPECT_EQ(parse(rig.save())["sigPath"], parse(fresh.save())["sigPath"]);
}

TEST(PresetDocument, SaveFailsOnAnEntryItCannotWrite) {
    REQUIRE_FIXTURE_IDS();
    Rig rig;
    ASSERT_TRUE(rig.load(fixture("plain.json")));
    IFxDescriptor* d = rig.flow->descriptorManager()->getFxProvider("ZA2.TS9");
    ASSERT_NE(d, nullptr);
    ov::audioprocessor::AudioProcessor* bare = d->createFx(); // not MIDI-decorated
    // Bypasses the loader, which is how an undecorated effect gets into the chain here. The
    // entries before it are from a good preset, yet the save gives an empty string and not a
    // document with the entry left out.
    rig.flow->chain->PushBack(bare);
    EXPECT_EQ(rig.save(), "");
}

TEST(PresetDocument, ImpulseResponseRecordsOfChainAndSplitterPaths) {
    REQUIRE_FIXTURE_IDS();
    Rig rig;
    // The loader effect itself may not be built; its records are read from the document.
    const std::string text = R"({"sigPath": [{"dspId": "ZA2.TwinTaldo", "id": "x"},
        {"dspId": "ZA2.Splitter", "sigPath": [{"type": "dualPath", "sigPaths": [{"index": 0, "Fx": [{"dspId": "ZA2.EQ10", "id": "p"}]}]}]}]})";
    ASSERT_TRUE(rig.load(text));
    // Neither the amp in the chain nor the effect in the splitter's path has impulse-response data
    // in the document, so no record may be made for them.
    EXPECT_EQ(rig.host.IRInfoCount(), 0u);
}

// Small documents of every dual-path shape: each loads, and its saved form saves unchanged.
TEST(PresetDocument, DualPathShapesSurviveSaveAndLoad) {
    REQUIRE_FIXTURE_IDS();
    const std::string amp = R"({"dspId": "ZA2.TwinTaldo", "id": "amp", "active": true})";
    const std::string fx = R"({"dspId": "ZA2.EQ10", "id": "eq", "active": true, "param": [{"id": 1, "value": 0.25}]})";
    // The building blocks: two has the amp in path 0 and an empty path 1, middle is a section with
    // one effect, and split is a second pair of paths that can follow a section.
    const std::string two = R"({"type": "dualPath", "sigPaths": [{"index": 0, "Fx": [)" + amp + R"(]}, {"index": 1, "Fx": []}]})";
    const std::string middle = R"({"type": "middleFx", "Fx": [)" + fx + "]}";
    const std::string split = R"({"type": "dualPath", "sigPaths": [{"index": 0, "Fx": [)" + fx + R"(]}, {"index": 1, "Fx": []}]})";
    auto doc = [](const std::string& sig) { return R"({"sigPath": [)" + sig + "]}"; };
    auto splitter = [](const std::string& groups) { return R"({"dspId": "ZA2.Splitter", "sigPath": [)" + groups + "]}"; };
    // The last field is the number of groups expected in the saved splitter entry. An empty
    // section still counts: paths, empty section and split give 3. The older flat form has no
    // groups when loaded and is saved with 1.
    const struct Case { const char* what; std::string text; size_t groups; } cases[] = {
        {"paths only", doc(splitter(two)), 1},
        {"empty dual group", doc(amp + "," + splitter(R"({"type": "dualPath"})")), 1},
        {"section without a split after it", doc(splitter(two + "," + middle)), 2},
        {"section then split", doc(splitter(two + "," + middle + "," + split)), 3},
        {"two sections", doc(splitter(two + "," + middle + "," + middle)), 3},
        {"split without a section before it", doc(splitter(two + "," + split)), 2},
        {"empty section", doc(splitter(two + R"(, {"type": "middleFx", "Fx": []}, )" + split)), 3},
        {"older flat form", doc(R"({"dspId": "ZA2.Splitter", "sigPaths": [{"index": 0, "Fx": [)" + amp + "]}]}"), 1},
        {"mixer entry with its own chain", doc(splitter(two) + R"(, {"dspId": "Mixer", "sigPath": [)" + fx + "]}, " + fx), 1},
        {"named effects in paths and after the mixer",
         doc(splitter(R"({"type": "dualPath", "sigPaths": [{"index": 0, "Fx": [{"dspId": "ZA2.TwinTaldo", "ModulePresetName": "P", "link": false}]}]})") +
             R"(, {"dspId": "ZA2.Mixer"}, {"dspId": "ZA2.EQ10", "ModulePresetName": "Q"})"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig a;
        ASSERT_TRUE(a.load(c.text));
        // The reference is the first save and not the text of the case, since a save may write
        // another shape than the one loaded, as it does for the flat form.
        const Json::Value first = parse(a.save());
        if (c.groups) {
            ASSERT_TRUE(first["sigPath"].isArray());
            Json::Value groups;
            for (const auto& e : first["sigPath"])
                if (e["dspId"] == "ZA2.Splitter") groups = e["sigPath"];
            EXPECT_EQ(groups.size(), c.groups);
        }
        Rig b;
        ASSERT_TRUE(b.load(first.toStyledString()));
        EXPECT_EQ(parse(b.save()), first);
    }
}

namespace {
// Every entry of a saved document with this dspId, in paths and sections too.
void entriesOf(const Json::Value& v, const std::string& dspId, std::vector<Json::Value>& out) {
    // The type is tested first because jsoncpp allows a lookup by key on an object or null but not
    // on an array. An object without the key gives null, which does not equal the id.
    if (v.isObject() && v["dspId"] == dspId) out.push_back(v);
    // Matches are added before their children are searched, and arrays are walked in order, so
    // loaders in the main chain come out before one nested in a splitter that follows them.
    if (v.isObject() || v.isArray())
        for (const auto& c : v) entriesOf(c, dspId, out);
}
} // namespace

// Plain-number parameters keep their values, and every impulse-response loader keeps its
// response, through save and load; a value outside a parameter's own range is still held to it.
TEST(PresetDocument, PlainNumberParametersAndResponsesSurviveSaveAndLoad) {
    REQUIRE_FIXTURE_IDS();
    const std::string ir = R"("IRBinaryData": [0.5, 0.25, 0.125])";
    // Values are chosen around the ranges: 2500 and -0.5 lie outside 0..1 but are valid for
    // parameters 33 and 35, 9 is too large for parameter 34, and 1e12 is too large for the rate of
    // the "far" loader.
    const std::string text = R"({"sigPath": [{"dspId": "ZA2.TwinTaldo", "id": "amp", "active": true},
        {"dspId": "ZA2.TimeModeler", "id": "tm", "param": [{"id": 33, "value": 2500}, {"id": 35, "value": -0.5}, {"id": 34, "value": 9}]},
        {"dspId": "zema.IRLoader", "id": "cab", "name": "Room", "wavSampleRate": 48000, "param": [{"id": 8, "value": 48000}], )" + ir + R"(},
        {"dspId": "zema.IRLoader", "id": "far", "param": [{"id": 8, "value": 1e12}]},
        {"dspId": "ZA2.Splitter", "sigPath": [{"type": "dualPath", "sigPaths": [{"index": 0, "Fx": []}, {"index": 1, "Fx": []}]},
            {"type": "middleFx", "Fx": [{"dspId": "zema.IRLoader", "id": "mid", )" + ir + R"(}]},
            {"type": "dualPath", "sigPaths": [{"index": 0, "Fx": []}, {"index": 1, "Fx": []}]}]}]})";
    Rig a;
    ASSERT_TRUE(a.load(text));
    CFxMidiDeco* tm = decoAt(*a.flow, 1);
    CFxMidiDeco* cab = decoAt(*a.flow, 2);
    CFxMidiDeco* far = decoAt(*a.flow, 3);
    ASSERT_TRUE(tm && cab && far);
    EXPECT_FLOAT_EQ(tm->getParameter(33), 2500.f);  // milliseconds, not a knob
    EXPECT_FLOAT_EQ(tm->getParameter(35), -0.5f);   // its range starts at -1
    EXPECT_FLOAT_EQ(tm->getParameter(34), 1.f);     // a knob stays inside 0..1
    EXPECT_FLOAT_EQ(cab->getParameter(8), 48000.f); // the response's rate in Hz
    // 1e12 is brought down to 384000, the upper end of this parameter's range, and not to 1 as a
    // knob would be.
    EXPECT_FLOAT_EQ(far->getParameter(8), 384000.f);

    const Json::Value first = parse(a.save());
    std::vector<Json::Value> loaders;
    entriesOf(first, "zema.IRLoader", loaders);
    ASSERT_EQ(loaders.size(), 3u);
    for (const Json::Value& e : loaders) {
        SCOPED_TRACE(e["id"].asString());
        ASSERT_TRUE(e["IRBinaryData"].isArray());
        // The saved length does not follow the input: three samples come out as 2048 values, and
        // so does the "far" loader, which was given no response at all.
        EXPECT_EQ(e["IRBinaryData"].size(), 2048u);
    }
    // The loader in the middle section has no file information, and still keeps its response.
    const Json::Value& mid = loaders[2];
    EXPECT_EQ(mid["id"], "mid");
    // The samples are powers of two and therefore exact, so plain equality works. Index 3 is the
    // first value past the three given ones and must be zero.
    EXPECT_EQ(mid["IRBinaryData"][0].asDouble(), 0.5);
    EXPECT_EQ(mid["IRBinaryData"][2].asDouble(), 0.125);
    EXPECT_EQ(mid["IRBinaryData"][3].asDouble(), 0.0);
    EXPECT_EQ(loaders[0]["name"], "Room");

    Rig b;
    ASSERT_TRUE(b.load(first.toStyledString()));
    EXPECT_EQ(parse(b.save()), first);
    // Equal documents could still hide a value lost in the same way on both saves, so the loaded
    // effects of the second rig are asked directly.
    EXPECT_FLOAT_EQ(decoAt(*b.flow, 1)->getParameter(33), 2500.f);
    EXPECT_FLOAT_EQ(decoAt(*b.flow, 2)->getParameter(8), 48000.f);
}
