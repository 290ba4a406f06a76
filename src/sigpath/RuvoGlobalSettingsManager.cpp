/*
 * Holds the settings of the four output scenarios and pushes the current one into the sound-flow
 * model's global EQ and the chain's designer amps. Setters change the stored scenario under
 * m_mutex and then call the Locked helpers, which expect that mutex to be held already. EQ values
 * are sent on whether or not the feature is enabled, but the EQ's on/off state and the amp
 * switches follow the scenario only while m_enabled is true. Switching the feature off turns the
 * EQ off and has the amps apply their own origin state. The mutex is recursive because loading all
 * settings goes through the public toggle and switch methods.
 */
#include "sigpath/RuvoGlobalSettingsManager.h"

#include "engine/CFxMidiDeco.h"
#include "engine/EngineLog.h"
#include "engine/RuvoSoundFlowModel.h"
#include "engine/ZemaBlock.h"
#include "sigpath/DesignerAmpAccess.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <limits>

// The position is the module number in setBypassStatus and in the "amp_modules" array, so
// reordering the names would change what stored settings mean. Each name is also the key into
// m_modules.
const std::array<const char*, 4> RuvoGlobalSettingsManager::m_ampBlockIndexMap = {"zema.preamp", "zema.tonestack",
                                                                                   "zema.poweramp", "zema.cab2"};

namespace {

std::string lower(std::string s) {
    // The cast matters: std::tolower is undefined for negative values, which a plain char above
    // 127 can be.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The speaker-choice cabinet blocks, which the "zema.cab2" switch governs.
bool isSpeakerCab(const std::string& id) {
    // The names must be written in lower case here, since the id is lowered before the comparison;
    // "zema.IRLoader" matches "zema.irloader" that way.
    static const char* const ids[] = {"zema.cab", "zema.cab2", "zema.irloader", "zema.cab2celestion", "za2.korvexcab"};
    const std::string l = lower(id);
    for (const char* c : ids)
        if (l == c) return true;
    return false;
}

} // namespace

// Starts with scenario 3, where every module may run, and with m_enabled false, so no amp is
// touched until the feature is switched on. All EQ values start at 0.5, the middle of their 0 to 1
// range.
RuvoGlobalSettingsManager::RuvoGlobalSettingsManager(RuvoSoundFlowModel* model) : m_model(model) {
    // Rows are scenarios, columns follow m_ampBlockIndexMap: row 1 lets the preamp and the tone
    // stack run and holds the power amp and the cabinet off.
    const bool table[4][4] = {{true, false, false, false},
                              {true, true, false, false},
                              {true, true, false, false},
                              {true, true, true, true}};
    for (int s = 0; s < kScenarios; ++s) {
        for (int k = 0; k < 4; ++k) m_modules[size_t(s)][m_ampBlockIndexMap[size_t(k)]] = table[s][k];
        // Without a model or an EQ the count is 0 and the list stays empty; setGlobalEqParam then
        // finds no valid index. The length is fixed here and later loads never change it.
        m_eqValues[size_t(s)].assign(size_t(eqParamCount()), 0.5f);
        m_eqEnabled[size_t(s)] = false;
    }
    m_modules[2]["zema.IRLoader"] = false;
    m_modules[3]["zema.IRLoader"] = true;
    if (m_model && m_model->globalEQ()) {
        const auto& eq = m_model->globalEQ();
        for (int i = 0; i < eqParamCount(); ++i) eq->setParameter(i, 0.5f);
        eq->Deactivate();
    }
    m_current = 3;
}

int RuvoGlobalSettingsManager::eqParamCount() const {
    if (!m_model || !m_model->globalEQ()) return 0;
    return m_model->globalEQ()->getNumParameters();
}

std::vector<CFx*> RuvoGlobalSettingsManager::findAmps() const {
    std::vector<CFx*> amps;
    if (!m_model) return amps;
    ov::sigpath::SigpathOperator::ForAllSigpath(m_model, [&](CFx* fx) {
        // The callback cannot stop the walk, so once four amps are found the remaining visits just
        // return.
        if (amps.size() >= 4) return;
        auto* deco = dynamic_cast<CFxMidiDeco*>(fx);
        if (!deco || !deco->descriptor()) return;
        const std::wstring p = deco->descriptor()->productId();
        if (p == L"ZemaAmp" || p == L"ZemaAmp2") amps.push_back(deco);
    });
    return amps;
}

// Needs m_mutex held. While the feature is off it reports success without touching an amp, so
// callers may call it after any change.
bool RuvoGlobalSettingsManager::applyBypassLocked() {
    if (!m_enabled) return true;
    if (!m_model) return false;
    const std::map<std::string, bool> map = m_modules[size_t(m_current)];
    auto value = [&](const std::string& key) {
        auto it = map.find(key);
        // A key missing from the scenario counts as off.
        return it != map.end() && it->second;
    };
    for (CFx* fx : findAmps()) {
        auto* deco = dynamic_cast<CFxMidiDeco*>(fx);
        // The amp interface belongs to the processor inside the decorator, so the cast is made on
        // wrapped(), not on deco. A processor that lacks it is skipped.
        auto* amp = deco ? dynamic_cast<ov::sigpath::IDesignerAmp*>(deco->wrapped().get()) : nullptr;
        if (!amp) continue;
        amp->forEachAmpBlock([&](ov::zema::IBlock& block) {
            const std::string id = block.getId();
            std::string key;
            // The first three ids must match exactly and are their own keys; all speaker-choice
            // blocks share one switch, so "zema.irloader" follows "zema.cab2". Other blocks keep
            // their state.
            if (id == "zema.preamp" || id == "zema.tonestack" || id == "zema.poweramp") key = id;
            else if (isSpeakerCab(id)) key = "zema.cab2";
            else return;
            if (value(key)) block.activate();
            else block.deactivate();
        });
    }
    return true;
}

bool RuvoGlobalSettingsManager::applyBypassStatus() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return applyBypassLocked();
}

// Does not look at m_enabled: it is the way back to the amps' own state and must work once the
// flag is already false.
bool RuvoGlobalSettingsManager::applyByPassOutputLocked() {
    if (!m_model) return false;
    for (CFx* fx : findAmps()) {
        auto* deco = dynamic_cast<CFxMidiDeco*>(fx);
        if (auto* amp = deco ? dynamic_cast<ov::sigpath::IDesignerAmp*>(deco->wrapped().get()) : nullptr)
            amp->applyOriginActiveState();
    }
    return true;
}

bool RuvoGlobalSettingsManager::applyByPassOutputSetting() {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return applyByPassOutputLocked();
}

// Sets only whether the EQ runs, not its values. The callers test m_enabled first, except the
// toggle, which has just set it.
void RuvoGlobalSettingsManager::eqFollowLocked() {
    if (!m_model || !m_model->globalEQ()) return;
    if (m_eqEnabled[size_t(m_current)]) m_model->globalEQ()->Activate(false);
    else m_model->globalEQ()->Deactivate();
}

bool RuvoGlobalSettingsManager::switchGlobalSettings(int type) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    // Refused before m_current changes, so with type 4 or -1 the old scenario stays current and
    // keeps its settings.
    if (type < 0 || type >= kScenarios || !m_model) return false;
    m_current = type;
    if (const auto& eq = m_model->globalEQ()) {
        const auto& values = m_eqValues[size_t(type)];
        // Sent even while the feature is off, because toggleOutputSettingStatus does not send
        // values and relies on the EQ already having them.
        for (int i = 0; i < int(values.size()); ++i) eq->setParameter(i, values[size_t(i)]);
    }
    if (m_enabled) eqFollowLocked();
    return applyBypassLocked();
}

bool RuvoGlobalSettingsManager::toggleOutputSettingStatus(bool on) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    // Must be set before the helpers run: applyBypassLocked does nothing while the flag is false.
    m_enabled = on;
    if (on) {
        eqFollowLocked();
        return applyBypassLocked();
    }
    // Only the EQ itself is stopped; the scenario's stored m_eqEnabled stays and decides again at
    // the next switch-on.
    if (m_model && m_model->globalEQ()) m_model->globalEQ()->Deactivate();
    return applyByPassOutputLocked();
}

bool RuvoGlobalSettingsManager::setGlobalEqParam(int index, float value) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (!m_model) return false;
    auto& values = m_eqValues[size_t(m_current)];
    // A bad index or a non-finite value is ignored and still returns true; false means only that
    // there is no model.
    if (index < 0 || index >= int(values.size()) || !std::isfinite(value)) return true;
    // The limited value goes both to the EQ and into the scenario, so 1.3 is heard and stored as
    // 1.0.
    value = std::clamp(value, 0.0f, 1.0f);
    if (const auto& eq = m_model->globalEQ()) eq->setParameter(index, value);
    values[size_t(index)] = value;
    return true;
}

bool RuvoGlobalSettingsManager::setGlobalEqEnable(bool on) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    // Remembered for the current scenario even while the feature is off, and takes effect once it
    // is on.
    m_eqEnabled[size_t(m_current)] = on;
    if (!m_model) return false;
    if (m_enabled) eqFollowLocked();
    return true;
}

bool RuvoGlobalSettingsManager::setBypassStatus(int module, bool on) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    // Changes the current scenario only. A module number outside 0 to 3 changes no switch, but the
    // present ones are applied again.
    if (module >= 0 && module < 4) m_modules[size_t(m_current)][m_ampBlockIndexMap[size_t(module)]] = on;
    return applyBypassLocked();
}

bool RuvoGlobalSettingsManager::enabled() const {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return m_enabled;
}

int RuvoGlobalSettingsManager::currentScenario() const {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return m_current;
}

// Needs m_mutex held. An unknown scenario or a missing model gives an empty object.
Json::Value RuvoGlobalSettingsManager::scenarioLocked(int type) const {
    if (type < 0 || type >= kScenarios || !m_model) return Json::Value(Json::objectValue);
    Json::Value v(Json::objectValue);
    v["scenario_type"] = type;
    Json::Value eq(Json::arrayValue);
    const auto& values = m_eqValues[size_t(type)];
    for (int i = 0; i < int(values.size()); ++i) {
        Json::Value e(Json::objectValue);
        e["index"] = i;
        e["value"] = double(values[size_t(i)]);
        eq.append(e);
    }
    v["eq_params"] = eq;
    v["eq_enabled"] = m_eqEnabled[size_t(type)];
    Json::Value modules(Json::arrayValue);
    auto& map = m_modules[size_t(type)];
    for (int k = 0; k < 4; ++k) {
        Json::Value e(Json::objectValue);
        e["index"] = k;
        // The map's [] inserts a missing key, which is why m_modules is mutable and why even this
        // const method needs the mutex.
        e["active"] = map[m_ampBlockIndexMap[size_t(k)]]; // a missing switch is recorded as false
        modules.append(e);
    }
    v["amp_modules"] = modules;
    return v;
}

Json::Value RuvoGlobalSettingsManager::getGloableSettingsByType(int type) const {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    return scenarioLocked(type);
}

Json::Value RuvoGlobalSettingsManager::getAllGloableSettings() const {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    Json::Value v(Json::objectValue);
    v["Selected"] = m_current;
    v["enabled"] = m_enabled;
    Json::Value list(Json::arrayValue);
    // The position in the list is the scenario number; setAllGloableSettings goes by position and
    // does not read "scenario_type".
    for (int s = 0; s < kScenarios; ++s) list.append(scenarioLocked(s));
    v["output_setting"] = list;
    return v;
}

// Stores all scenarios first and applies afterwards, so the toggle and the switch at the end
// already work with the new values. The result is true only when "Selected" is a whole number from
// 0 to 3.
bool RuvoGlobalSettingsManager::setAllGloableSettings(const Json::Value& v) {
    std::lock_guard<std::recursive_mutex> g(m_mutex);
    if (!m_model || !v.isObject() || !v.isMember("output_setting")) return false;
    const Json::Value& list = v["output_setting"];
    if (!list.isArray()) return false;
    for (int i = 0; i < int(list.size()) && i < kScenarios; ++i) {
        const Json::Value& s = list[Json::ArrayIndex(i)];
        if (s.isNull() || !s.isObject()) return false;
        const Json::Value& eq = s["eq_params"];
        auto& values = m_eqValues[size_t(i)];
        // Stops at the shorter of the two lists: surplus values are dropped, and values the data
        // lacks keep what they had. An entry that is not a finite number is skipped without
        // shifting the others.
        for (int j = 0; eq.isArray() && j < int(eq.size()) && j < int(values.size()); ++j) {
            const Json::Value& val = eq[Json::ArrayIndex(j)].isObject() ? eq[Json::ArrayIndex(j)]["value"] : Json::Value();
            if (val.isNumeric() && std::isfinite(val.asDouble()))
                values[size_t(j)] = float(std::clamp(val.asDouble(), 0.0, 1.0));
        }
        if (s["eq_enabled"].isBool()) m_eqEnabled[size_t(i)] = s["eq_enabled"].asBool();
        const Json::Value& modules = s["amp_modules"];
        for (int k = 0; modules.isArray() && k < int(modules.size()) && k < 4; ++k) {
            const Json::Value& m = modules[Json::ArrayIndex(k)];
            if (m.isObject() && m["active"].isBool()) m_modules[size_t(i)][m_ampBlockIndexMap[size_t(k)]] = m["active"].asBool();
        }
    }
    if (v.isMember("enabled") && v["enabled"].isBool()) toggleOutputSettingStatus(v["enabled"].asBool());
    // Comes last because the switch is what sends the chosen scenario's EQ values to the EQ.
    if (v.isMember("Selected") && v["Selected"].isIntegral()) return switchGlobalSettings(v["Selected"].asInt());
    return false;
}

// Takes no m_mutex, as it uses none of the scenario data.
Json::Value RuvoGlobalSettingsManager::outputFFTData() const {
    Json::Value out(Json::arrayValue);
    if (!m_model) return out;
    const std::vector<float> db = const_cast<RuvoSoundFlowModel*>(m_model)->getSpectrum();
    for (float x : db) {
        // JSON has no notation for NaN or infinity, so NaN and minus infinity are written as the
        // lowest finite float.
        if (!std::isfinite(x) && x < 0) out.append(-double(FLT_MAX));
        else if (std::isnan(x)) out.append(-double(FLT_MAX));
        else if (x < -FLT_MAX) out.append(-double(FLT_MAX));
        else out.append(double(x));
    }
    return out;
}
