#pragma once
#include <json/json.h>

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class RuvoSoundFlowModel;
class CFx;

// The four output scenarios: per scenario the global EQ's values and switch and which modules of
// the designer amps may run. While enabled, the current scenario's switches are forced onto
// every designer amp of the chain.
class RuvoGlobalSettingsManager {
public:
    static constexpr int kScenarios = 4;
    static const std::array<const char*, 4> m_ampBlockIndexMap;

    explicit RuvoGlobalSettingsManager(RuvoSoundFlowModel* model);

    bool switchGlobalSettings(int type);
    bool applyBypassStatus();
    bool applyByPassOutputSetting();
    Json::Value getGloableSettingsByType(int type) const;

    bool toggleOutputSettingStatus(bool on);
    bool setAllGloableSettings(const Json::Value& v);
    bool setGlobalEqParam(int index, float value);
    bool setGlobalEqEnable(bool on);
    bool setBypassStatus(int module, bool on);
    bool enabled() const;
    int currentScenario() const;
    Json::Value getAllGloableSettings() const;
    // The output spectrum in dB: analysis length / 2 values; minus infinity is written as the
    // lowest finite float.
    Json::Value outputFFTData() const;

    // The designer amps of the chain in chain order, at most four.
    std::vector<CFx*> findAmps() const;

private:
    bool applyBypassLocked();
    bool applyByPassOutputLocked();
    void eqFollowLocked();
    Json::Value scenarioLocked(int type) const;
    int eqParamCount() const;

    RuvoSoundFlowModel* m_model;
    mutable std::recursive_mutex m_mutex;
    mutable std::array<std::map<std::string, bool>, kScenarios> m_modules;
    std::array<std::vector<float>, kScenarios> m_eqValues;
    std::array<bool, kScenarios> m_eqEnabled{};
    bool m_enabled = false;
    int m_current = 3;
};
