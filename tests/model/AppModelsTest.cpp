/*
 * Checks the application model tree: the bottom bar with its two levels, the settings, and the
 * AppModel that holds them. JSON goes in through deserializeJson or readAppModelFile, and results
 * are read from properties, change events, serialised output and the block doubles set as cores of
 * the levels. A level with a core reads and writes parameter 2 of that block, while one without
 * keeps its own value. The last two tests read the shipped configuration files and need
 * OV_SOURCE_DIR to be set.
 */
#include "app/AppTestSupport.h"
#include "model/AppModels.h"
#include "model/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using modeltest::BlockDouble;
using modeltest::parse;

namespace {

// Records each change as "event=value", or "event=null" when no new value came with it, so a test
// can compare the whole sequence at once.
struct Events {
    std::vector<std::string> seen;
    // The listener captures this object by pointer, so the Events must still exist whenever a
    // property it listens to changes.
    OVListener fn() {
        return [this](std::string ev, void*, const OVArgs& a) {
            OVVariantPtr nv = OVDictionaryGet(a, "newValue");
            seen.push_back(ev + "=" + (nv ? nv->toString() : "null"));
        };
    }
};

// Construction alone is not enough: init() has to run before a model is used.
template <class T>
std::unique_ptr<T> made() {
    auto m = std::make_unique<T>();
    m->init();
    return m;
}

// Connects both levels to block doubles. The doubles are plain members handed over by address, so
// they belong to this struct and not to the bar.
struct BarWithCores {
    BarWithCores() {
        bar->inputLevel()->setCore(&in);
        bar->outputLevel()->setCore(&out);
    }
    std::unique_ptr<BottomBarModel> bar = made<BottomBarModel>();
    BlockDouble in, out;
};

// Without a core and before any write, a level has no value to store and is written as an empty
// object. The input lock starts out true.
TEST(BottomBar, FreshBarWritesEmptyLevels) {
    EXPECT_EQ(made<BottomBarModel>()->serializeToJson(),
              parse(R"({"inputLevel": {}, "inputLevelLock": true, "outputLevel": {}})"));
}

// The JSON names only the input level. The missing lock is read as false and reported as a change,
// whereas the missing output level leaves its block untouched.
TEST(BottomBar, SetBottomBarWritesTheInputBlockOnly) {
    BarWithCores f;
    Events bar, level;
    f.bar->onPropertyChange("inputLevelLock", nullptr, bar.fn());
    f.bar->inputLevel()->onPropertyChange("level", nullptr, level.fn());
    f.bar->deserializeJson(parse(R"({"inputLevel": {"level": 0.5}})"));
    EXPECT_EQ(bar.seen, (std::vector<std::string>{"change:inputLevelLock=false"}));
    EXPECT_EQ(level.seen, (std::vector<std::string>{"change:level=0.500000"}));
    // One update writes the block's parameter twice but raises a single level event. The test
    // fixes both counts.
    EXPECT_EQ(f.in.writesTo(2), 2);
    EXPECT_FLOAT_EQ(f.in.values[2], 0.5f);
    EXPECT_TRUE(f.out.writes.empty());
    // The output level shows 0.0 although nothing was written to it, because it has a core and the
    // value is read from there.
    EXPECT_EQ(f.bar->serializeToJson(),
              parse(R"({"inputLevel": {"level": 0.5}, "inputLevelLock": false, "outputLevel": {"level": 0.0}})"));
}

TEST(BottomBar, LevelReadsAreTheBlocks) {
    BarWithCores f;
    Events level;
    f.bar->inputLevel()->onPropertyChange("level", nullptr, level.fn());
    // A null level and a missing one both mean no change: no event and no write to the block.
    f.bar->inputLevel()->deserializeJson(parse(R"({"level": null})"));
    f.bar->inputLevel()->deserializeJson(parse(R"({})"));
    EXPECT_TRUE(level.seen.empty());
    EXPECT_TRUE(f.in.writes.empty());
    // Changing the block behind the model's back shows up in the next read, so the model must not
    // answer from a cached copy.
    f.in.values[2] = 0.25f;
    EXPECT_FLOAT_EQ(f.bar->inputLevel()->get("level")->toFloat(), 0.25f);
    // Out-of-range levels are clamped to the knob range before they reach the block.
    f.bar->inputLevel()->deserializeJson(parse(R"({"level": 7})"));
    EXPECT_FLOAT_EQ(f.in.values[2], 1.0f);
}

// With no block attached, the level falls back to the value stored in the model itself.
TEST(BottomBar, WithoutCoresTheLastWriteIsKept) {
    auto bar = made<BottomBarModel>();
    bar->outputLevel()->deserializeJson(parse(R"({"level": 0.75})"));
    EXPECT_FLOAT_EQ(bar->outputLevel()->get("level")->toFloat(), 0.75f);
}

// Numbers, booleans and null become text, null as an empty string. An array is skipped, so the
// default "Left Channel" remains. Names are case sensitive: "latency" matches nothing and Latency
// stays "Normal".
TEST(Settings, TemplateItemsSetKnownNamesAsText) {
    const struct {
        const char* json;
        const char* key;
        const char* value;
    } cases[] = {
        {R"({"Settings": {"items": [{"name": "Latency", "value": 128}]}})", "Latency", "128"},
        {R"({"Settings": {"items": [{"name": "latency", "value": 128}]}})", "Latency", "Normal"},
        {R"({"Settings": {"items": [{"name": "Knob Gesture", "value": "Circular"}]}})", "Knob Gesture", "Circular"},
        {R"({"Settings": {"items": [{"name": "Input Channel", "value": true}]}})", "Input Channel", "true"},
        {R"({"Settings": {"items": [{"name": "Input Channel", "value": null}]}})", "Input Channel", ""},
        {R"({"Settings": {"items": [{"name": "Input Channel", "value": [1]}]}})", "Input Channel", "Left Channel"},
    };
    for (const auto& c : cases) {
        auto s = made<SettingsModel>();
        s->deserializeJson(parse(c.json));
        EXPECT_EQ(s->getStr(c.key), c.value) << c.json;
    }
    // Settings serialise to null, in line with their absence from the project state checked below.
    EXPECT_TRUE(made<SettingsModel>()->serializeToJson().isNull());
}

TEST(AppModel, TreeAndHostStateForm) {
    apptest::CaptureLogger log;
    // The log mask is raised before the AppModel is built, because the expected line is written by
    // its constructor.
    gDebugOutputManager.mask |= OV_LOG_INF;
    AppModel app;
    app.init();
    ASSERT_TRUE(app.project() && app.bottomBar() && app.browsePath());
    ASSERT_TRUE(app.project()->guitarModeling() && app.project()->distortion() && app.project()->settings());
    ASSERT_TRUE(app.project()->ruvoSigPath());
    EXPECT_FALSE(app.getBool("previewing"));
    bool logged = false;
    for (const auto& l : log.lines) logged |= l.find("AppModel::AppModel()") != std::string::npos;
    EXPECT_TRUE(logged);

    // The host state holds only these branches. The browse path, the settings and the distortion
    // exist in the tree but are not stored.
    const Json::Value state = app.serializeToJson();
    EXPECT_EQ(state.getMemberNames(), (std::vector<std::string>{"bottomBar", "project"}));
    EXPECT_EQ(state["project"].getMemberNames(), (std::vector<std::string>{"guitarModeling", "ruvoSigPath"}));
}

// Starts from a real serialised state and edits two places, so the rest of the structure stays
// valid.
TEST(AppModel, RestoreResetsTheBrowsePathAndKeepsTheLiveChainState) {
    AppModel app;
    app.init();
    Json::Value state = app.serializeToJson();
    state["project"]["ruvoSigPath"] = parse(R"({"preset": {"name": "kept"}})");
    state["bottomBar"]["inputLevelLock"] = false;
    app.deserializeJson(state);
    // The browse path is not part of the state, so restoring rebuilds it with a single entry named
    // "root".
    EXPECT_EQ(app.browsePath()->size(), 1);
    EXPECT_EQ(app.browsePath()->modelAt(0)->getStr("name"), "root");
    EXPECT_FALSE(app.bottomBar()->getBool("inputLevelLock"));
    EXPECT_EQ(app.serializeToJson()["project"]["ruvoSigPath"]["preset"]["name"].asString(), "kept");
}

// Expected values are read from the same file, so the shipped defaults can change without touching
// this test. The cores are attached first, so that the levels arrive in the blocks.
TEST(AppModel, DefaultAppModelFileFeedsTheLevelBlocks) {
    const char* src = std::getenv("OV_SOURCE_DIR");
    ASSERT_TRUE(src);
    std::ifstream in(std::string(src) + "/resources/HTML/Config/defaultAppModel.json");
    ASSERT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    const Json::Value file = parse(text.str());

    AppModel app;
    app.init();
    BlockDouble input, output;
    app.bottomBar()->inputLevel()->setCore(&input);
    app.bottomBar()->outputLevel()->setCore(&output);
    app.readAppModelFile(text.str());
    EXPECT_EQ(app.bottomBar()->getBool("inputLevelLock"), file["bottomBar"]["inputLevelLock"].asBool());
    EXPECT_FLOAT_EQ(input.values[2], file["bottomBar"]["inputLevel"]["level"].asFloat());
    EXPECT_FLOAT_EQ(output.values[2], file["bottomBar"]["outputLevel"]["level"].asFloat());

    // A file that does not parse leaves the bar alone.
    AppModel other;
    other.init();
    other.readAppModelFile("{ not json");
    EXPECT_EQ(other.bottomBar()->serializeToJson(), made<BottomBarModel>()->serializeToJson());
}

TEST(AppModel, SettingsMenuResourceHoldsTheDefaults) {
    const char* src = std::getenv("OV_SOURCE_DIR");
    ASSERT_TRUE(src);
    std::ifstream in(std::string(src) + "/resources/HTML/Config/settingsMenu.json");
    ASSERT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    auto s = made<SettingsModel>();
    // Latency is moved off its default first, so reading "Normal" afterwards proves that the
    // resource supplied it.
    s->set("Latency", __OVValue__(std::string("changed")));
    s->deserializeJson(parse(text.str()));
    EXPECT_EQ(s->getStr("Latency"), "Normal");
    EXPECT_EQ(s->getStr("Knob Gesture"), "Auto Detect");
    EXPECT_EQ(s->getStr("Input Channel"), "Left Channel");
}

} // namespace
