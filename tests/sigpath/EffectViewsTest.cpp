// The page's view of one block and the chain's on/off list, on a plain and a dual chain.
#include "SigPathTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace sigpathtest;

// A block's place in the toggle list. The comparison operator below lets whole vectors of places
// be compared.
struct Entry {
    int section, row;
};

// Keeps the order of the list, so the tests check the sequence of the entries and not just which
// ones are there.
std::vector<Entry> entriesOf(const Json::Value& list) {
    std::vector<Entry> out;
    for (const auto& e : list) out.push_back({e["index"]["section"].asInt(), e["index"]["row"].asInt()});
    return out;
}

bool operator==(const Entry& a, const Entry& b) { return a.section == b.section && a.row == b.row; }

// A, splitter | path 0: head, cab | path 1: head copy | mixer, meter.
void makeDual(Rig& r) {
    r.add({"Test.Scale", "ZA2.JTM45", "zema.IRLoader", "Test.Meter"});
    r.path->ToggleDualPath(ov::zema::DualPathNone);
    ASSERT_TRUE(r.path->IsDualPath());
    ASSERT_EQ(r.path->GetFxSize(1, 1), 2);
    // Removing the cab copy leaves two blocks on path 0 and one on path 1. With unequal lengths, a
    // mix-up of the paths changes the result.
    r.path->Remove(r.at(1, 1, 1));
    ASSERT_EQ(r.path->GetFxSize(1, 0), 2);
    ASSERT_EQ(r.path->GetFxSize(1, 1), 1);
}

TEST(EffectViews, ToggleListOfAPlainChainIsOneEntryPerBlock) {
    Rig r;
    r.add({"Test.Scale", "ZA2.JTM45", "zema.IRLoader"});
    r.path->DeactivateFx(r.at(0, 0, 1));
    const Json::Value list = r.path->SerializeToToggleFxJson();
    ASSERT_EQ(entriesOf(list), (std::vector<Entry>{{0, 0}, {0, 1}, {0, 2}}));
    EXPECT_TRUE(list[0]["active"].asBool());
    EXPECT_FALSE(list[1]["active"].asBool());
    EXPECT_TRUE(list[2]["active"].asBool());
}

TEST(EffectViews, ToggleListOfADualChainNumbersPathsAsSections) {
    Rig r;
    makeDual(r);
    r.path->DeactivateFx(r.at(1, 1, 0));
    const Json::Value list = r.path->SerializeToToggleFxJson();
    // The list follows the signal: front block and splitter, path 0, path 1, then mixer and meter.
    // Section 0 goes on counting after the paths, so the mixer is row 2 and not row 0.
    EXPECT_EQ(entriesOf(list),
              (std::vector<Entry>{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {0, 2}, {0, 3}}));
    // Entry 4 is the head copy on path 1, the block that was switched off; entry 3 is the cab at
    // the end of path 0.
    EXPECT_FALSE(list[4]["active"].asBool());
    EXPECT_TRUE(list[3]["active"].asBool());
}

TEST(EffectViews, SplitterAndMixerViewsFollowTheSelection) {
    Rig r;
    makeDual(r);
    // These places stay valid through the whole test, since selecting a block and reloading the
    // preset don't change the shape of the chain.
    const ov::FxIndex splitter = r.at(0, 0, 1), mixer = r.at(2, 0, 0);
    ASSERT_EQ(r.path->SerializeApToJson(splitter)["Fx"]["descriptor"].asString(), "Splitter");
    ASSERT_EQ(r.path->SerializeApToJson(mixer)["Fx"]["descriptor"].asString(), "Mixer");
    ASSERT_TRUE(r.path->SetSelected(splitter));
    EXPECT_TRUE(r.path->SerializeApToJson(splitter)["Fx"]["selected"].asBool());
    EXPECT_FALSE(r.path->SerializeApToJson(mixer)["Fx"]["selected"].asBool());
    // The selection moves to the mixer and back; the saved chain marks the same one.
    const auto markedInChain = [&](const std::string& id) {
        std::vector<std::string> marked;
        // Visits the whole document at any depth. It is a std::function because the lambda has to
        // call itself through the captured name. A marked object without a unique id is listed by
        // its descriptor.
        std::function<void(const Json::Value&)> walk = [&](const Json::Value& v) {
            if (v.isObject() && v["selected"].asBool())
                marked.push_back(v.isMember("uniqueid") ? v["uniqueid"].asString() : v["descriptor"].asString());
            if (v.isObject() || v.isArray())
                for (const auto& e : v) walk(e);
        };
        walk(Json::Value(r.path->SerializeRuvoSigPathToJson()));
        // Demands exactly one marked block, so a leftover mark from the previous selection fails
        // as well as a missing one.
        return marked == std::vector<std::string>{id};
    };
    ASSERT_TRUE(r.path->SetSelected(mixer));
    EXPECT_TRUE(r.path->SerializeApToJson(mixer)["Fx"]["selected"].asBool());
    EXPECT_FALSE(r.path->SerializeApToJson(splitter)["Fx"]["selected"].asBool());
    EXPECT_TRUE(markedInChain("Mixer"));
    // A preset saved with the mixer selected comes back with it selected.
    float bpm = 0.f;
    ASSERT_TRUE(r.path->loadPresetFromString(r.path->SerializeToString("n", "1.8", 120.0f), bpm));
    EXPECT_TRUE(r.path->SerializeApToJson(mixer)["Fx"]["selected"].asBool());
    // Selecting an ordinary block has to take the mark off the mixer too.
    ASSERT_TRUE(r.path->SetSelected(r.at(1, 0, 0)));
    EXPECT_FALSE(r.path->SerializeApToJson(mixer)["Fx"]["selected"].asBool());
    EXPECT_TRUE(markedInChain("uuid-1-ZA2.JTM45"));
    ASSERT_TRUE(r.path->SetSelected(splitter));
    EXPECT_TRUE(markedInChain("Splitter"));
    ASSERT_TRUE(r.path->loadPresetFromString(r.path->SerializeToString("n", "1.8", 120.0f), bpm));
    EXPECT_TRUE(r.path->SerializeApToJson(splitter)["Fx"]["selected"].asBool());
    EXPECT_TRUE(markedInChain("Splitter"));
    const Json::Value fx = r.path->SerializeApToJson(r.at(1, 0, 0))["Fx"];
    EXPECT_EQ(fx["uniqueid"].asString(), "uuid-1-ZA2.JTM45");
    EXPECT_TRUE(fx["Parameters"].isArray());
}

TEST(EffectViews, MissingBlocksGiveNullWithTheirLogLines) {
    Rig r;
    r.add({"Test.Scale"});
    LogCapture log;
    EXPECT_TRUE(r.path->SerializeApToJson(r.at(4, 0, 0)).isNull());
    // The lookup reports the missing group first and the serialiser follows with its own line, so
    // the order is checked as well.
    EXPECT_TRUE(log.inOrder({"[LOG] RuvoSigPath::GetFxFromSigPath error, group: 4 is out of size: 1",
                             "[LOG] Serialize failed, group:4, channel:0, index:0"}));
    // Cleared so that the next check can't be met by a line from the call on group 4.
    log.clear();
    // Here the group exists and only the index is past the end.
    EXPECT_TRUE(r.path->SerializeApToJson(r.at(0, 0, 7)).isNull());
    EXPECT_TRUE(log.contains("[LOG] Serialize failed, group:0, channel:0, index:7"));
}

} // namespace
