// The output settings pass through to the global settings manager. The amp, cab, loader, view,
// pedal and presentation operations have files of their own (AmpReplacement, AmpCabData,
// IRLoader, EffectViews, DesignerPedals, AmpPresentation).
#include "sigpath/LockGuards.h"
#include "sigpath/RuvoGlobalSettingsManager.h"
#include "sigpath/RuvoSigPathImpl.h"

namespace ov::zema {

// Forwards output-setting calls to m_globalSettings, which may be null. The changing calls take
// the read guard first and return false without a manager, so false can mean either that there is
// none or that the manager itself answered false. The queries replace a missing manager with a
// neutral value, so callers need no null check.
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
// Without a manager the answer is an empty object, so callers can read fields from it as usual.
Json::Value RuvoSigPathImpl::GetOutputSettingScenarioStatusByType(int type) const {
    return m_globalSettings ? m_globalSettings->getGloableSettingsByType(type) : Json::Value(Json::objectValue);
}
// Same query as by type, with the manager's current scenario as the type.
Json::Value RuvoSigPathImpl::GetCurrentGloableSettings() const {
    return m_globalSettings ? m_globalSettings->getGloableSettingsByType(m_globalSettings->currentScenario())
                            : Json::Value(Json::objectValue);
}
Json::Value RuvoSigPathImpl::GetAllGloableSettings() const {
    return m_globalSettings ? m_globalSettings->getAllGloableSettings() : Json::Value(Json::objectValue);
}
// The fallback here is an empty array, unlike the empty object of the other JSON queries.
Json::Value RuvoSigPathImpl::GetOutputSettingFFTData() const {
    return m_globalSettings ? m_globalSettings->outputFFTData() : Json::Value(Json::arrayValue);
}


} // namespace ov::zema
