#include "app/AppTestSupport.h"
#include "model/BrowseModels.h"
#include "model/ModelTestSupport.h"

#include <gtest/gtest.h>

using modeltest::BlockDouble;
using modeltest::parse;

namespace {

bool logged(const apptest::CaptureLogger& log, const std::string& text) {
    for (const auto& l : log.lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

TEST(BrowsePath, EmptyReadFallsBackToTheRootItem) {
    BrowsePathModel path;
    path.init();
    path.deserializeJson(parse(R"({"items": [{"name": "A"}, {"name": "B"}]})"));
    ASSERT_EQ(path.size(), 2);
    int removes = 0, adds = 0;
    path.on("remove", nullptr, [&](std::string, void*, const OVArgs&) { ++removes; });
    path.on("add", nullptr, [&](std::string, void*, const OVArgs&) { ++adds; });
    apptest::CaptureLogger log;
    path.deserializeJson(parse(R"({"items": []})"));
    EXPECT_EQ(removes, 2);
    EXPECT_EQ(adds, 1);
    EXPECT_TRUE(logged(log, "BrowsePath: No BrowseItem, add default one"));
    EXPECT_EQ(path.serializeToJson(), parse(R"({"items": [{"name": "root", "type": "FACTORY", "ampId": ""}]})"));
}

TEST(BrowsePath, ItemsReadTheirOwnMembers) {
    const struct {
        const char* json;
        const char* written;
    } cases[] = {
        {R"({"items": [{"name": "A"}]})", R"({"items": [{"name": "A", "type": "FACTORY", "ampId": ""}]})"},
        {"null", R"({"items": [{"ampId": "", "name": "root", "type": "FACTORY"}]})"},
        {R"({"items": {"b": {"name": "B"}, "a": {"name": "A", "type": "USER", "ampId": "x"}}})",
         R"({"items": [{"name": "A", "type": "USER", "ampId": "x"}, {"name": "B", "type": "FACTORY", "ampId": ""}]})"},
        {R"({"items": "text"})", R"({"items": []})"}, // refused: the path stays as it was
    };
    for (const auto& c : cases) {
        BrowsePathModel path;
        path.init();
        path.deserializeJson(parse(c.json));
        EXPECT_EQ(path.serializeToJson(), parse(c.written)) << c.json;
    }
}

TEST(BrowsePath, WritingAnEmptyPathLogs) {
    BrowsePathModel path;
    path.init();
    apptest::CaptureLogger log;
    EXPECT_EQ(path.serializeToJson(), parse(R"({"items": []})"));
    EXPECT_TRUE(logged(log, "BrowsePath: No BrowseItem!!"));
}

// A guitar-modelling model on a three-parameter block double, with one profile per pickup.
struct Modeling {
    Modeling() {
        model.init();
        core = new BlockDouble(3, "ZA2.GuitarModeling");
        model.setCore(core); // owned by the model
        model.mgr.instrumentList.setList(parse(R"([{"instrumentId": "strat", "pickupType": 0}])"));
        model.mgr.profilingList.setList(parse(R"([
            {"instrumentId": "strat", "pickupType": 2, "data": [0.5, 0.25]},
            {"instrumentId": "strat", "pickupType": 4, "data": [1, 2, 3]},
            {"instrumentId": "strat", "pickupType": -1, "data": [9]},
            {"instrumentId": "strat", "pickupType": 9, "data": [8]}])"));
    }
    GuitarModelingModel model;
    BlockDouble* core;
};

TEST(GuitarModeling, ParametersAreWrittenAsAnArray) {
    Modeling f;
    f.core->values = {0.1f, 0.2f, 0.3f};
    const Json::Value p = f.model.serializeParams();
    ASSERT_EQ(p.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p[i]["id"].asInt(), i);
        EXPECT_FLOAT_EQ(p[i]["value"].asFloat(), f.core->values[size_t(i)]);
    }
    const Json::Value j = f.model.serializeToJson();
    EXPECT_EQ(j["currentPresetId"].asString(), "");
    EXPECT_EQ(j["currentPresetData"]["param"], p);
}

TEST(GuitarModeling, PickupTypeChoosesTheProfileSlot) {
    const struct {
        int pickup;
        int slot;
        size_t values;
    } cases[] = {{4, 1, 3}, {2, 2, 2}, {-1, 0, 1}, {9, 2, 1}};
    for (const auto& c : cases) {
        Modeling f;
        Json::Value data = parse(R"({"instrumentId": "strat", "param": [{"id": 1, "value": 0.7}]})");
        data["pickupType"] = c.pickup;
        EXPECT_TRUE(f.model.LoadTempPreset(data)) << c.pickup;
        ASSERT_EQ(f.core->binaryIds, std::vector<int>{c.slot}) << c.pickup;
        EXPECT_EQ(f.core->binary.size(), c.values);
        EXPECT_FLOAT_EQ(f.core->values[1], 0.7f);
    }
}

TEST(GuitarModeling, ReadingAPresetAppliesItsDataAndParameterZeroOnceMore) {
    Modeling f;
    f.model.mgr.currentPresetId = "old";
    f.model.deserializeJson(parse(R"({"currentPresetId": null})"));
    EXPECT_EQ(f.model.mgr.currentPresetId, "old");
    EXPECT_TRUE(f.core->writes.empty());

    f.model.deserializeJson(parse(R"({"currentPresetId": 5, "currentPresetData": {"instrumentId": "strat",
        "pickupType": 2, "param": [{"id": 0, "value": 0.4}, {"id": 2, "value": 0.6}]}})"));
    EXPECT_EQ(f.model.mgr.currentPresetId, "old");
    EXPECT_EQ(f.core->writesTo(0), 2); // the parameters, then again after the profile
    EXPECT_FLOAT_EQ(f.core->values[2], 0.6f);
    EXPECT_EQ(f.core->binaryIds, std::vector<int>{2});
    EXPECT_EQ(f.model.mgr.tempPreset["instrumentId"].asString(), "strat");

    Modeling g;
    g.model.deserializeJson(parse(R"({"currentPresetId": "p", "currentPresetData": {"instrumentId": "strat",
        "pickupType": 2, "param": [{"id": 1, "value": 0.4}]}})"));
    EXPECT_EQ(g.model.mgr.currentPresetId, "p");
    EXPECT_EQ(g.core->writesTo(0), 0);
    EXPECT_EQ(g.core->writesTo(1), 1);
}

TEST(GuitarModeling, WithoutInstrumentTheTemporaryPresetIsRebuilt) {
    Modeling f;
    f.core->values = {0.1f, 0.2f, 0.3f};
    f.model.deserializeJson(parse(R"({"currentPresetId": "p", "currentPresetData": {"param": [{"id": 0, "value": 1}]}})"));
    EXPECT_TRUE(f.core->writes.empty());
    EXPECT_EQ(f.model.mgr.tempPreset["instrumentId"].asString(), "strat");
    EXPECT_EQ(f.model.mgr.tempPreset["param"].size(), 3u);
}

} // namespace
