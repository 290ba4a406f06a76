/*
 * Builds the application's state as a tree of models and moves it to and from JSON. Parents create
 * their children in defaults(), and typed accessors look them up again by key, so a caller has to
 * expect null. Reading runs top down: a model checks the shape of its JSON first, then hands the
 * parts to its properties; null input is ignored silently and a wrong shape is logged, with the
 * old state kept. The level model differs in that it can be tied to a live engine block, which
 * then supplies the value in place of the stored one.
 */
#include "model/AppModels.h"

#include "app/JsonSafe.h"
#include "app/Log.h"
#include "engine/ZemaBlock.h"

#include <algorithm>
#include <cmath>
#include <mutex>

using ov::json::member;

namespace {

// Null when the key has no value, the value holds no model, or the model is of another type. The
// result is a bare pointer that gives the caller no share in the model's lifetime.
template <class T>
T* modelOf(const OVModel& m, const char* key) {
    OVVariantPtr v = m.get(key);
    return v ? dynamic_cast<T*>(v->toModel()) : nullptr;
}

template <class T>
OVVariantPtr fresh() {
    // init runs as a separate step on the finished object, because virtual calls made from a base
    // constructor would not reach T's overrides.
    auto* m = new T();
    m->init();
    return OVModelValue(m);
}

// Members that must be objects (or absent/null) for a read; false, logged, otherwise.
bool objectsOrNull(const char* who, const Json::Value& json, std::initializer_list<const char*> keys) {
    for (const char* k : keys) {
        const Json::Value& v = member(json, k);
        if (!v.isNull() && !v.isObject()) {
            OVLOG(2, "%s::deserializeJson error, %s is not an object", who, k);
            return false;
        }
    }
    return true;
}

} // namespace

ov::PiRecursiveMutex& coreLock() {
    // A function-local static is built on first use, so code running in another file's static
    // initialisers can take the lock whatever the initialisation order. Being recursive, it can be
    // taken again by a thread that already holds it.
    static ov::PiRecursiveMutex m;
    return m;
}
// Made when the program loads, before any thread can race for it.
[[maybe_unused]] static ov::PiRecursiveMutex& g_coreLockAtLoad = coreLock();

// ---- level -------------------------------------------------------------------------------------

void LevelControlModel::setCore(ov::zema::IBlock* block) {
    // Attaching pushes nothing into the block: from here on get answers with the block's own
    // level. Passing null detaches it, and the stored level shows again.
    std::lock_guard<ov::PiRecursiveMutex> g(coreLock());
    m_core = block;
}

OVVariantPtr LevelControlModel::get(const std::string& key) const {
    if (key == "level" && m_core) return __OVValue__(m_core->paramValue(kLevelParam));
    return OVModel::get(key);
}

void LevelControlModel::_innerSet(const std::string& key, OVVariantPtr oldValue, OVVariantPtr newValue) {
    if (key == "level" && m_core && newValue) {
        const float v = newValue->toFloat();
        // NaN would pass straight through std::clamp, since its comparisons are all false, so
        // non-finite values are stopped before they reach the engine. A value of 1.5 arrives there
        // as 1.0.
        if (std::isfinite(v)) m_core->setParam(kLevelParam, std::clamp(v, 0.0f, 1.0f));
    }
    OVModel::_innerSet(key, std::move(oldValue), std::move(newValue));
}

void LevelControlModel::deserializeJson(const Json::Value& json) {
    if (json.isNull()) return;
    if (!json.isObject()) {
        OVLOG(2, "LevelControlModel::deserializeJson error, not an object");
        return;
    }
    const Json::Value& level = member(json, "level");
    if (level.isNull()) return;
    if (!level.isNumeric() || !std::isfinite(level.asDouble())) {
        OVLOG(2, "LevelControlModel::deserializeJson error, level is not a number");
        return;
    }
    // Clamped before it is stored, so the property and the block agree: 1.7 becomes 1 and -0.2
    // becomes 0 in both.
    const float v = std::clamp(float(level.asDouble()), 0.0f, 1.0f);
    set("level", __OVValue__(v));
    // Pushed directly as well, so the block gets the level whether or not set passes through
    // _innerSet.
    if (m_core) m_core->setParam(kLevelParam, v);
}

// ---- bottom bar --------------------------------------------------------------------------------

OVProperties BottomBarModel::defaults() const {
    return {{"inputLevelLock", __OVValue__(true)},
            {"inputLevel", fresh<LevelControlModel>()},
            {"outputLevel", fresh<LevelControlModel>()}};
}

LevelControlModel* BottomBarModel::inputLevel() const { return modelOf<LevelControlModel>(*this, "inputLevel"); }
LevelControlModel* BottomBarModel::outputLevel() const { return modelOf<LevelControlModel>(*this, "outputLevel"); }

void BottomBarModel::deserializeJson(const Json::Value& json) {
    if (json.isNull()) return;
    if (!json.isObject()) {
        OVLOG(2, "BottomBarModel::deserializeJson error, not an object");
        return;
    }
    const Json::Value& lock = member(json, "inputLevelLock");
    if (!lock.isNull() && !lock.isBool() && !lock.isNumeric()) {
        OVLOG(2, "BottomBarModel::deserializeJson error, inputLevelLock is not a bool");
        return;
    }
    if (!objectsOrNull("BottomBarModel", json, {"inputLevel", "outputLevel"})) return;
    // A level of the wrong type is refused before the lock changes, so the bar stays whole.
    for (const char* k : {"inputLevel", "outputLevel"}) {
        const Json::Value& level = member(member(json, k), "level");
        if (!level.isNull() && !level.isNumeric()) {
            OVLOG(2, "BottomBarModel::deserializeJson error, %s level is not a number", k);
            return;
        }
    }
    deserializePropertiesFromJson({"inputLevelLock", "inputLevel", "outputLevel"}, json);
}

Json::Value BottomBarModel::serializeToJson() const {
    return serializeJsonProperties({"inputLevelLock", "inputLevel", "outputLevel"});
}

// ---- settings ----------------------------------------------------------------------------------

OVProperties SettingsModel::defaults() const {
    return {{"Input Channel", __OVValue__(std::string("Left Channel"))},
            {"Knob Gesture", __OVValue__(std::string("Auto Detect"))},
            {"Latency", __OVValue__(std::string("Normal"))}};
}

// Expects {"Settings": {"items": [{"name": "Latency", "value": "Normal"}]}}. Entries are applied
// one by one: a refused value skips just its own entry, and for a repeated name the entry visited
// last wins.
void SettingsModel::deserializeJson(const Json::Value& json) {
    const Json::Value& items = member(member(json, "Settings"), "items");
    if (!items.isArray() && !items.isObject()) {
        if (!json.isNull()) OVLOG(2, "SettingsModel::deserializeJson error, no Settings items");
        return;
    }
    ov::json::forEachEntry(items, [&](const Json::Value& item) {
        const std::string name = ov::json::str(member(item, "name"));
        // These are the keys from defaults(); other names are dropped so that a file cannot add
        // properties.
        if (name != "Knob Gesture" && name != "Input Channel" && name != "Latency") return;
        const Json::Value& value = member(item, "value");
        if (value.isArray() || value.isObject()) {
            OVLOG(2, "SettingsModel::deserializeJson error, value of %s is not text", name.c_str());
            return;
        }
        set(name, __OVValue__(ov::json::str(value)));
    });
}

// ---- project -----------------------------------------------------------------------------------

std::function<OVModel*()> ProjectModel::ruvoSigPathFactory;

void StoredJsonModel::deserializeJson(const Json::Value& json) {
    if (json.isNull()) return;
    if (!json.isObject()) {
        OVLOG(2, "StoredJsonModel::deserializeJson error, not an object");
        return;
    }
    // Replaces the whole stored document; nothing is merged with the previous one.
    m_json = json;
}

OVProperties ProjectModel::defaults() const {
    // The factory is read when defaults() runs, so it must be set before then; projects already
    // built do not change. It has to hand over a new model, as init is called here and the
    // property takes it. An unset factory or a null result falls back to StoredJsonModel, so the
    // key still gets a model.
    OVModel* live = ruvoSigPathFactory ? ruvoSigPathFactory() : nullptr;
    if (!live) live = new StoredJsonModel();
    live->init();
    auto* gm = new GuitarModelingModel();
    gm->init();
    return {{"distortion", fresh<DistortionModel>()},
            {"ruvoSigPath", OVModelValue(live)},
            {"settings", fresh<SettingsModel>()},
            {"guitarModeling", OVModelValue(gm)}};
}

OVModel* ProjectModel::ruvoSigPath() const { return modelOf<OVModel>(*this, "ruvoSigPath"); }
GuitarModelingModel* ProjectModel::guitarModeling() const {
    return modelOf<GuitarModelingModel>(*this, "guitarModeling");
}
DistortionModel* ProjectModel::distortion() const { return modelOf<DistortionModel>(*this, "distortion"); }
SettingsModel* ProjectModel::settings() const { return modelOf<SettingsModel>(*this, "settings"); }

void ProjectModel::deserializeJson(const Json::Value& json) {
    if (json.isNull()) return;
    if (!json.isObject()) {
        OVLOG(2, "ProjectModel::deserializeJson error, not an object");
        return;
    }
    OVModel::deserializeJson(json);
}

// The distortion and settings models are left out, so a round trip through this JSON does not
// carry them.
Json::Value ProjectModel::serializeToJson() const { return serializeJsonProperties({"guitarModeling", "ruvoSigPath"}); }

// ---- app ---------------------------------------------------------------------------------------

AppModel::AppModel() { OVLOG(1, "AppModel::AppModel()"); }

OVProperties AppModel::defaults() const {
    return {{"project", fresh<ProjectModel>()},
            {"browsePath", fresh<BrowsePathModel>()},
            {"bottomBar", fresh<BottomBarModel>()},
            {"previewing", __OVValue__(false)}};
}

ProjectModel* AppModel::project() const { return modelOf<ProjectModel>(*this, "project"); }
BottomBarModel* AppModel::bottomBar() const { return modelOf<BottomBarModel>(*this, "bottomBar"); }
BrowsePathModel* AppModel::browsePath() const { return modelOf<BrowsePathModel>(*this, "browsePath"); }

void AppModel::deserializeJson(const Json::Value& json) {
    if (json.isNull()) return;
    if (!json.isObject()) {
        OVLOG(2, "AppModel::deserializeJson error, not an object");
        return;
    }
    // All three shapes are checked before the first property is touched; otherwise a bad
    // browsePath could be found after the project had already changed.
    if (!objectsOrNull("AppModel", json, {"project", "bottomBar", "browsePath"})) return;
    deserializePropertiesFromJson({"project", "bottomBar", "browsePath"}, json);
}

// browsePath is read but not written, and previewing is neither, so it starts from its default.
Json::Value AppModel::serializeToJson() const { return serializeJsonProperties({"bottomBar", "project"}); }

// Restores the bottom bar alone; a project or browsePath in the text is ignored. Text that does
// not parse, or has no bottomBar, leaves the bar as it was.
void AppModel::readAppModelFile(const std::string& text) {
    Json::Value root;
    if (!ov::json::parseQuiet(text, root)) return;
    if (BottomBarModel* bar = bottomBar()) bar->deserializeJson(member(root, "bottomBar"));
}
