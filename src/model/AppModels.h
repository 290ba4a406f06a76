#pragma once
#include "model/BrowseModels.h"
#include "model/DistortionModel.h"
#include "model/ModelLock.h"
#include "model/OVModel.h"

#include <functional>

namespace ov::zema { class IBlock; }

// Held while a level model's block is attached.
ov::PiRecursiveMutex& coreLock();

// A level whose value lives in parameter 2 of an engine block (the core) once one is attached.
class LevelControlModel : public OVModel {
public:
    OVProperties defaults() const override { return {{"level", __OVValue__(int32_t(0))}}; }
    std::string description() const override { return "LevelControlModel"; }
    // The level enters the map only on its first write.
    void init() override {}
    OVVariantPtr get(const std::string& key) const override;
    void _innerSet(const std::string& key, OVVariantPtr oldValue, OVVariantPtr newValue) override;
    // {"level": number}; a missing or null level changes nothing, another type is logged and
    // skipped. The level is a knob: clamped to 0..1.
    void deserializeJson(const Json::Value& json) override;
    Json::Value serializeToJson() const override { return serializeJsonProperties({"level"}); }

    void setCore(ov::zema::IBlock* block);
    ov::zema::IBlock* core() const { return m_core; }

    static constexpr int kLevelParam = 2;

private:
    ov::zema::IBlock* m_core = nullptr; // not owned
};

class BottomBarModel : public OVModel {
public:
    OVProperties defaults() const override;
    std::string description() const override { return "BottomBarModel"; }
    void deserializeJson(const Json::Value& json) override;
    Json::Value serializeToJson() const override;
    LevelControlModel* inputLevel() const;
    LevelControlModel* outputLevel() const;
};

// The three system settings the page's settings menu shows.
class SettingsModel : public OVModel {
public:
    OVProperties defaults() const override;
    std::string description() const override { return "SettingsModel"; }
    // Reads the settings menu template ({"Settings": {"items": [{"name", "value"}]}}).
    void deserializeJson(const Json::Value& json) override;
    Json::Value serializeToJson() const override { return Json::Value(); }
};

// Keeps the JSON it was given and writes it back: the live signal-path model's place in the
// project until the owner installs the real one.
class StoredJsonModel : public OVModel {
public:
    std::string description() const override { return "StoredJsonModel"; }
    void deserializeJson(const Json::Value& json) override;
    Json::Value serializeToJson() const override { return m_json; }

private:
    Json::Value m_json{Json::objectValue};
};

class ProjectModel : public OVModel {
public:
    OVProperties defaults() const override;
    std::string description() const override { return "Project"; }
    void deserializeJson(const Json::Value& json) override;
    Json::Value serializeToJson() const override;
    OVModel* ruvoSigPath() const;
    GuitarModelingModel* guitarModeling() const;
    DistortionModel* distortion() const;
    SettingsModel* settings() const;

    // Makes the live signal-path model (constructed, not yet initialised); empty: a
    // StoredJsonModel.
    static std::function<OVModel*()> ruvoSigPathFactory;
};

// The root of the application's data tree.
class AppModel : public OVModel {
public:
    AppModel();
    OVProperties defaults() const override;
    std::string description() const override { return "Zema Desktop"; }
    void deserializeJson(const Json::Value& json) override;
    Json::Value serializeToJson() const override;
    ProjectModel* project() const;
    BottomBarModel* bottomBar() const;
    BrowsePathModel* browsePath() const;

    // Reads "bottomBar" of the app model file text; a text that does not parse changes nothing.
    void readAppModelFile(const std::string& text);
};
