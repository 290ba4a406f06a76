#pragma once
// The guitar-modelling library's manager as the state the project model saves: the temporary
// preset the page works on travels with the host's project.
#include "libraries/GuitarModelingLists.h"
#include "model/GuitarModelingMgr.h"

namespace ov::plugin {

class LibraryGuitarModelingState : public IGuitarModelingState {
public:
    explicit LibraryGuitarModelingState(ov::libraries::GuitarModelingMgr& mgr) : m_mgr(mgr) {}
    std::string presetId() const override { return m_mgr.m_currentPresetId; }
    void setPresetId(const std::string& id) override { m_mgr.m_currentPresetId = id; }
    Json::Value temporaryPreset() const override { return m_mgr.m_tempPreset; }
    bool GetProfilingData(const std::string& instrumentId, int pickupType, Json::Value& out) const override {
        return m_mgr.GetProfilingData(instrumentId, pickupType, out);
    }
    void InitTempPresetInfo(const Json::Value& params) override { m_mgr.InitTempPresetInfo(params); }
    bool SetTempPresetInfo(const std::string& presetId, const std::string& instrumentId, int pickupType,
                           const Json::Value& params) override {
        return m_mgr.SetTempPresetInfo(presetId, instrumentId, pickupType, params);
    }

private:
    ov::libraries::GuitarModelingMgr& m_mgr;
};

} // namespace ov::plugin
