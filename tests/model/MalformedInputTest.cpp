// Every new model refuses JSON of the wrong type: it is left as it was and one line is logged.
#include "app/AppTestSupport.h"
#include "model/AppModels.h"
#include "model/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using modeltest::parse;

namespace {

// The model's JSON and every stored property, models included.
Json::Value snapshot(const OVModel& m) {
    Json::Value out(Json::objectValue);
    out["json"] = m.serializeToJson();
    for (const auto& [k, v] : m.properties()) out["props"][k] = v ? ovVariantToJson(*v) : Json::Value();
    if (auto* c = dynamic_cast<const OVCollection*>(&m)) out["size"] = c->size();
    return out;
}

template <class T>
std::function<std::unique_ptr<OVModel>()> maker() {
    return [] {
        auto m = std::make_unique<T>();
        m->init();
        return std::unique_ptr<OVModel>(std::move(m));
    };
}

struct ModelCase {
    const char* name;
    std::function<std::unique_ptr<OVModel>()> make;
    std::vector<const char*> badMembers; // objects whose members have the wrong type
};

TEST(MalformedInput, EveryModelRefusesEveryWrongType) {
    const char* wrongTypes[] = {"7", "-7", "4000000000", "2.5", "\"text\"", "true", "false", "[1, \"a\"]", "[]"};
    const ModelCase models[] = {
        {"AppModel", maker<AppModel>(), {R"({"bottomBar": 5})", R"({"project": [1]})", R"({"browsePath": "x"})"}},
        {"ProjectModel", maker<ProjectModel>(),
         {R"({"distortion": 5})", R"({"settings": "x"})", R"({"guitarModeling": [1]})", R"({"ruvoSigPath": true})"}},
        {"BottomBarModel", maker<BottomBarModel>(),
         {R"({"inputLevelLock": "yes"})", R"({"inputLevel": 5})", R"({"inputLevel": {"level": "loud"}})",
          R"({"outputLevel": {"level": [0.5]}})"}},
        {"LevelControlModel", maker<LevelControlModel>(), {R"({"level": "0.5"})", R"({"level": {}})", R"({"level": true})"}},
        {"SettingsModel", maker<SettingsModel>(),
         {R"({"Settings": 5})", R"({"Settings": {"items": "x"}})",
          R"({"Settings": {"items": [{"name": "Latency", "value": {"a": 1}}]}})"}},
        {"BrowseItemModel", maker<BrowseItemModel>(), {R"({"name": [1]})", R"({"type": {}})", R"({"ampId": true})"}},
        {"BrowsePathModel", maker<BrowsePathModel>(), {R"({"items": 5})", R"({"items": "x"})"}},
        {"GuitarModelingModel", maker<GuitarModelingModel>(),
         {R"({"currentPresetId": "p", "currentPresetData": 5})", R"({"currentPresetId": "p", "currentPresetData": [1]})"}},
        {"DistortionModel", maker<DistortionModel>(), {R"({"sigPath": 5})", R"({"sigPath": [1]})"}},
        {"ZemaDelayModel", maker<ZemaDelayModel>(), {R"({"sigPath": "x"})"}},
        {"ZemaModulationModel", maker<ZemaModulationModel>(), {R"({"sigPath": true})"}},
        {"StoredJsonModel", maker<StoredJsonModel>(), {}},
    };
    for (const ModelCase& mc : models) {
        std::vector<const char*> inputs(std::begin(wrongTypes), std::end(wrongTypes));
        inputs.insert(inputs.end(), mc.badMembers.begin(), mc.badMembers.end());
        for (const char* text : inputs) {
            std::unique_ptr<OVModel> m = mc.make();
            const Json::Value before = snapshot(*m);
            int events = 0;
            for (const auto& [k, v] : m->properties())
                m->onPropertyChange(k, nullptr, [&](std::string, void*, const OVArgs&) { ++events; });
            m->on("add", nullptr, [&](std::string, void*, const OVArgs&) { ++events; });
            m->on("remove", nullptr, [&](std::string, void*, const OVArgs&) { ++events; });
            size_t lines;
            {
                apptest::CaptureLogger log;
                m->deserializeJson(parse(text));
                lines = log.lines.size();
            }
            EXPECT_EQ(snapshot(*m), before) << mc.name << " " << text;
            EXPECT_EQ(events, 0) << mc.name << " " << text;
            EXPECT_GE(lines, 1u) << mc.name << " " << text;
        }
    }
}

} // namespace
