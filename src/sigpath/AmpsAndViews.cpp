// Amp, cabinet, designer pedal, impulse-response loader and view operations. Until the amp and
// pedal effects exist these answer their neutral value; the output settings pass through to the
// global settings manager.
#include "engine/CFxMidiDeco.h"
#include "engine/EngineLog.h"
#include "sigpath/LockGuards.h"
#include "sigpath/RuvoGlobalSettingsManager.h"
#include "sigpath/RuvoSigPathImpl.h"

namespace ov::zema {


bool RuvoSigPathImpl::IsPedalPreset(const FxIndex& index) const {
    ReadGuard r(*this);
    CFx* fx = GetFxFromSigPath(index);
    auto* deco = dynamic_cast<CFxMidiDeco*>(fx);
    return deco && deco->wrapped()->IsPedalPreset();
}


bool RuvoSigPathImpl::SwitchGlobalSettings(int type) {
    ReadGuard r(*this);
    return m_globalSettings && m_globalSettings->switchGlobalSettings(type);
}
bool RuvoSigPathImpl::ToggleOutputSettingStatus(bool on) {
    ReadGuard r(*this);
    return m_globalSettings && m_globalSettings->toggleOutputSettingStatus(on);
}
bool RuvoSigPathImpl::SetAllGloableSettings(Json::Value settings) {
    ReadGuard r(*this);
    return m_globalSettings && m_globalSettings->setAllGloableSettings(settings);
}
bool RuvoSigPathImpl::SetGlobalEqParam(int index, float value) {
    ReadGuard r(*this);
    return m_globalSettings && m_globalSettings->setGlobalEqParam(index, value);
}
bool RuvoSigPathImpl::SetGlobalEqEnable(bool on) {
    ReadGuard r(*this);
    return m_globalSettings && m_globalSettings->setGlobalEqEnable(on);
}
bool RuvoSigPathImpl::SetBypassStatus(int module, bool on) {
    ReadGuard r(*this);
    return m_globalSettings && m_globalSettings->setBypassStatus(module, on);
}
bool RuvoSigPathImpl::GetOutputSettingEnableStatus() const { return m_globalSettings && m_globalSettings->enabled(); }
Json::Value RuvoSigPathImpl::GetOutputSettingScenarioStatusByType(int type) const {
    return m_globalSettings ? m_globalSettings->getGloableSettingsByType(type) : Json::Value(Json::objectValue);
}
Json::Value RuvoSigPathImpl::GetCurrentGloableSettings() const {
    return m_globalSettings ? m_globalSettings->getGloableSettingsByType(m_globalSettings->currentScenario())
                            : Json::Value(Json::objectValue);
}
Json::Value RuvoSigPathImpl::GetAllGloableSettings() const {
    return m_globalSettings ? m_globalSettings->getAllGloableSettings() : Json::Value(Json::objectValue);
}
Json::Value RuvoSigPathImpl::GetOutputSettingFFTData() const {
    return m_globalSettings ? m_globalSettings->outputFFTData() : Json::Value(Json::arrayValue);
}

std::string RuvoSigPathImpl::GetAmpIcon(const FxIndex&) { return std::string(); }
Json::Value RuvoSigPathImpl::GetAmpPanelData(const FxIndex&) { return Json::Value(); }
Json::Value RuvoSigPathImpl::GetAmpMetaData(const FxIndex&, std::wstring&) { return Json::Value(); }
std::string RuvoSigPathImpl::GetDistPedalIcon(const FxIndex&) { return std::string(); }
std::string RuvoSigPathImpl::GetDistCustomBackground(const FxIndex&) { return std::string(); }
Json::Value RuvoSigPathImpl::GetDistMetaData(const FxIndex&) { return Json::Value(); }
Json::Value RuvoSigPathImpl::GetDistPanelData(const FxIndex&) { return Json::Value(); }
FxIndex RuvoSigPathImpl::FindFirstOfDistPedalOnSigPathByPedalID(const std::string&) {
    return ChannelSplitter::DefaultSplitIndex;
}
float RuvoSigPathImpl::GetDspParameterOfZEMAPedal(const FxIndex&, const std::string&, int) { return 0.0f; }
void RuvoSigPathImpl::SetDspParameterOfZEMAPedal(const FxIndex&, const std::string&, int, float) {}
std::string RuvoSigPathImpl::GetCurrentDelay1IdOfZEMAPedal(const FxIndex&) { return std::string(); }
std::string RuvoSigPathImpl::GetCurrentModIdOfZEMAPedal(const FxIndex&) { return std::string(); }
bool RuvoSigPathImpl::GetAmpBackgroundImgPath(std::string&, std::string&) { return false; }
void RuvoSigPathImpl::SetAmpBackgroundImgUrl(std::string&, std::string&) {}
std::map<std::string, std::string> RuvoSigPathImpl::GetAllDistPedalBackgroundImgPathOnSigPath() { return {}; }
void RuvoSigPathImpl::SetDistBackgroundImgUrl(const FxIndex&, std::string&) {}
std::vector<int> RuvoSigPathImpl::GetPedalPresetByUuid(const FxIndex&, const std::string&) const { return {}; }
void RuvoSigPathImpl::ChangePedalDspType(const FxIndex&, const std::string&) {}

} // namespace ov::zema
