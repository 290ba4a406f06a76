/*
 * Value-initialized results and empty bodies stand in for a whole signal path, so code that takes
 * an IRuvoSigPath can run without effects, presets or audio. Nothing is stored: a setter leaves no
 * trace, and the matching getter goes on giving the same empty answer. A test derives from the
 * class and overrides the few calls it needs; the rest fall through to the bodies here. The
 * using-declarations at the end make the class and three ov names visible in the suites' own
 * namespaces, so those suites can use them unqualified.
 */
#pragma once
// A live signal path that does nothing: every operation answers its empty value. Test doubles
// override what they model.
#include "sigpath/IRuvoSigPath.h"

namespace testsupport {

using ov::FxIndex;
using ov::zema::DUAL_SIGPATH_LEVEL;
using ov::zema::ParamSetCallback;

// In these bodies `return {}` gives false, 0, 0.0f, a null pointer, an empty string or container,
// or a null Json::Value, depending on the return type. Because each method is marked override, a
// signature changed in the interface stops the build here instead of quietly leaving an unrelated
// function behind. A double that derives from this class should mark its methods override too,
// const included, or it may add an overload that callers through the interface never reach.
class NullSigPath : public ov::zema::IRuvoSigPath {
public:
  // Reports failure and leaves bpm as the caller passed it. A caller that reads bpm after the call
  // must therefore have set it before; the same holds for the other reference parameters in this
  // class, none of which is written.
  bool loadPreset(const std::string& path, float& bpm) override { return {}; }
  bool loadPresetFromString(const std::string& text, float& bpm) override { return {}; }
  Json::Value SerializeRuvoSigPathToJson() override { return {}; }
  Json::Value SerializeApToJson(const FxIndex& index) override { return {}; }
  Json::Value SerializeToToggleFxJson() const override { return {}; }
  // Const, unlike SerializeApToJson, which takes the same argument. A double has to repeat the
  // const to override it.
  Json::Value SerializeQueryFxMidiAssignments(const FxIndex& index) const override { return {}; }
  void SetupMidi(const FxIndex& index, int parameter, int controller) override {}
  bool ActivateFx(const FxIndex& index) override { return {}; }
  // False here is just the empty bool, the same answer ActivateFx and IsActive give. A test that
  // needs a switch to succeed, or the state to follow it, has to model all three together.
  bool DeactivateFx(const FxIndex& index) override { return {}; }
  bool IsActive(const FxIndex& index) const override { return {}; }
  bool SetSelected(const FxIndex& index) override { return {}; }
  void SetFxParameter(const FxIndex& index, int parameter, float value) override {}
  float GetFxRealtimeData(const FxIndex& index, int id) override { return {}; }
  Json::Value GetBinaryData(const FxIndex& index, int id, int unused) override { return {}; }
  Json::Value GetAmpCabRealTimeData(const FxIndex& index, int id, const std::string& cabType) override { return {}; }
  std::string GetObjType(const FxIndex& index) override { return {}; }
  // Reads 0 even straight after SetFxParameter, since no value is kept. A test of a set and read
  // round trip needs both overridden over shared storage.
  float GetFxParameter(const FxIndex& index, int parameter) override { return {}; }
  std::string GetFxParameterText(const FxIndex& index, int parameter) override { return {}; }
  std::string GetAmpCabParameterText(const FxIndex& index, int parameter) override { return {}; }
  float GetAmpParameter(const FxIndex& index, const std::string& blockId, int parameter) override { return {}; }
  int SigpathPresetCount(int path) override { return {}; }
  bool IsAmpPreset(const FxIndex& index) override { return {}; }
  bool IsPedalPreset(const FxIndex& index) const override { return {}; }
  // The automation reference keeps its incoming value, so a caller that starts it at, say, -1
  // still sees -1 afterwards. SetSplitterParams and the two ForScene variants behave alike.
  void SetMixerParams(int id, float value, int& automation) override {}
  void SetSplitterParams(int id, float value, int& automation) override {}
  void ChangeFxPath(const FxIndex& from, const FxIndex& to) override {}
  void Remove(const FxIndex& index) override {}
  void SelectChannel(int channel) override {}
  // Stays false however often ToggleDualPath is called, so code under test takes its single-path
  // branch unless a double overrides this.
  bool IsDualPath() const override { return {}; }
  void ToggleDualPath(DUAL_SIGPATH_LEVEL level) override {}
  // The answer is neither cleared nor filled: whatever JSON the caller hands in comes back
  // unchanged, also from the other two toggles that take one.
  void ToggleAmpOrFxAmp1(Json::Value& answer) override {}
  void ToggleAmpOrFxAmp2(Json::Value& answer) override {}
  void ToggleFxByName(const std::string& name, Json::Value& answer) override {}
  // Adds nothing, so the uuid given here can't be read back: getUuid answers an empty string for
  // every index.
  void NewFx(const FxIndex& index, const std::string& descriptor, const std::string& ampId, const std::string& pedalId, bool replace, std::string uuid) override {}
  void ReplaceAmp(const FxIndex& head, const FxIndex& cab, const Json::Value& request, const std::string& uuid) override {}
  bool SerializeToPresetFile(const std::string& path, const std::string& name, const std::string& version, float bpm) override { return {}; }
  // An empty string, which is not a JSON document. Code that parses the result needs a double
  // returning real text.
  std::string SerializeToString(const std::string& name, const std::string& version, float bpm) const override { return {}; }
  Json::Value SerializeAmpCabDataToJson(const FxIndex& index) override { return {}; }
  void SetAmpCabDataParameter(const FxIndex& index, int parameter, float value) override {}
  bool ChangeAmpCabModule(const FxIndex& index, std::string& from, std::string& to) override { return {}; }
  std::string GetAmpCabType(const FxIndex& index) override { return {}; }
  void WillChangeAmpCab(const FxIndex& index) override {}
  bool SwitchGlobalSettings(int type) override { return {}; }
  bool ToggleOutputSettingStatus(bool on) override { return {}; }
  bool SetAllGloableSettings(Json::Value settings) override { return {}; }
  bool SetGlobalEqParam(int index, float value) override { return {}; }
  bool SetGlobalEqEnable(bool on) override { return {}; }
  bool SetBypassStatus(int module, bool on) override { return {}; }
  bool GetOutputSettingEnableStatus() const override { return {}; }
  Json::Value GetOutputSettingScenarioStatusByType(int type) const override { return {}; }
  Json::Value GetCurrentGloableSettings() const override { return {}; }
  Json::Value GetAllGloableSettings() const override { return {}; }
  Json::Value GetOutputSettingFFTData() const override { return {}; }
  std::string GetAmpIcon(const FxIndex& index) override { return {}; }
  Json::Value GetAmpPanelData(const FxIndex& index) override { return {}; }
  Json::Value GetAmpMetaData(const FxIndex& index, std::wstring& productId) override { return {}; }
  Json::Value DisplayInfoOfWavFile(const FxIndex& index) override { return {}; }
  std::string GetDistPedalIcon(const FxIndex& index) override { return {}; }
  std::string GetDistCustomBackground(const FxIndex& index) override { return {}; }
  Json::Value GetDistMetaData(const FxIndex& index) override { return {}; }
  Json::Value GetDistPanelData(const FxIndex& index) override { return {}; }
  // A value-initialized index, with no separate flag for a miss. Tests that depend on the pedal
  // being found, or not found, should override this and return the index they mean.
  FxIndex FindFirstOfDistPedalOnSigPathByPedalID(const std::string& pedalId) override { return {}; }
  float GetDspParameterOfZEMAPedal(const FxIndex& index, const std::string& moduleId, int parameter) override { return {}; }
  void SetDspParameterOfZEMAPedal(const FxIndex& index, const std::string& moduleId, int parameter, float value) override {}
  std::string GetCurrentDelay1IdOfZEMAPedal(const FxIndex& index) override { return {}; }
  std::string GetCurrentModIdOfZEMAPedal(const FxIndex& index) override { return {}; }
  bool GetAmpBackgroundImgPath(std::string& first, std::string& second) override { return {}; }
  void SetAmpBackgroundImgUrl(std::string& first, std::string& second) override {}
  std::map<std::string, std::string> GetAllDistPedalBackgroundImgPathOnSigPath() override { return {}; }
  void SetDistBackgroundImgUrl(const FxIndex& index, std::string& url) override {}
  bool HasIRLoaderAmpOnSigPath() override { return {}; }
  // The callback is never invoked, so a test that waits for a parameter change through it sees
  // none. ProcessAutomationIfNeed likewise drops its callback and leaves powerChanged alone.
  void ProcessMidi(int controller, int value, ParamSetCallback callback) override {}
  std::wstring GetParameterNameIfFoundAutomation(int slot) override { return {}; }
  // Answers 0, not a negative number, while IsAutomationSet answers false for every slot including
  // 0. Override the two together so they agree.
  int GetAutomationIfFound(const FxIndex& index, int parameter) override { return {}; }
  float GetFirstAutomationValue(int slot) override { return {}; }
  void ProcessAutomationIfNeed(int slot, float value, ParamSetCallback callback, bool& powerChanged) override {}
  bool CheckAndSetAutomation(int slot, const FxIndex& index, int parameter) override { return {}; }
  void ClearAutomation(int slot) override {}
  bool IsAutomationSet(int slot) override { return {}; }
  std::vector<int> GetPedalPresetByUuid(const FxIndex& index, const std::string& uuid) const override { return {}; }
  void SetPanelStyle(const FxIndex& index, const Json::Value& style) override {}
  void SetAmpName(const FxIndex& index, const std::string& name) override {}
  void ChangePedalDspType(const FxIndex& index, const std::string& moduleId) override {}
  bool IsExistAmpCabMapById(const FxIndex& index, const std::string& cabId, const std::string& moduleId) override { return {}; }
  bool SplitMiddleFxOrMoveGroup(const FxIndex& index, int n) override { return {}; }
  bool SplitDualPathOrMoveFxGroup(const FxIndex& index, int n) override { return {}; }
  bool RemoveGroupWhenEmpty(int group) override { return {}; }
  void CollapseSceneSlot() override {}
  void ExpandSceneSlot() override {}
  // Remains false after ExpandSceneSlot, as the expand and collapse calls keep no state.
  bool isSceneSlotExpanding() override { return {}; }
  Json::Value LoadScene(int slot) override { return {}; }
  int GetLatestEditedSceneSlot() const override { return {}; }
  std::string GetSceneName(int slot) const override { return {}; }
  void SetSceneName(int slot, std::string name) override {}
  void SetSplitterParamsForScene(int slot, const FxIndex& index, int id, float value, int& automation) override {}
  void SetMixerParamsForScene(int slot, const FxIndex& index, int id, float value, int& automation) override {}
  void SetAmpCabParamForScene(int slot, const FxIndex& index, int parameter, float value) override {}
  void SetFxParameterForScene(int slot, const FxIndex& index, int parameter, float value) override {}
  void ToggleFxForScene(int slot, FxIndex index, bool on) override {}
  void ClearScene(int slot) override {}
  void ClearAllScene() override {}
  void RenewSceneBaseSlot() override {}
  void ResetFxParameterForScene(const FxIndex& index) override {}
  void SetAllSceneSlotStatus(const Json::Value& scenes) override {}
  int GetSceneCount() const override { return {}; }
  Json::Value GetSceneStatus() override { return {}; }
  // Always null, so code under test must check the pointer before using it.
  BlockModel* getIRLoaderBlock(const FxIndex& index) override { return {}; }
  bool setIRLoaderInfo(const FxIndex& index, const std::string& wavPath) override { return {}; }
  // With 0 groups here and 0 from GetFxSize, a loop bounded by these counts runs no pass at all. A
  // double that reports groups has to override both, or its groups look empty.
  int GetGroupSize() override { return {}; }
  int GetFxSize(int group, int channel) override { return {}; }
  void PrintFxName(FxIndex index) override {}
  void ClearAndMergeGroup() override {}
  std::string getUuid(FxIndex index) override { return {}; }
  void SetFxModulePresetName(const FxIndex& index, std::string name) override {}
  void DeserializeMidiData(const Json::Value& data) override {}
  Json::Value SerializeMidiData() override { return {}; }
  void ClearAllMidiData() override {}
  void SetAmpLinkStatus(const FxIndex& index, bool linked) override {}
  int GetAmpLinkStatus(const FxIndex& index) override { return {}; }
};

}  // namespace testsupport

// The suites that use it see it, and the names it uses, as their own.
namespace commandstest {
using ov::FxIndex;
using ov::zema::DUAL_SIGPATH_LEVEL;
using ov::zema::ParamSetCallback;
using testsupport::NullSigPath;
}  // namespace commandstest
namespace miditest {
using ov::FxIndex;
using ov::zema::DUAL_SIGPATH_LEVEL;
using ov::zema::ParamSetCallback;
using testsupport::NullSigPath;
}  // namespace miditest
