/*
 * Lets callers work on the live signal path through one abstract class, without the concrete class
 * or its locking. Effects are mostly addressed by an FxIndex of group, channel and index, looked
 * up anew in each call, so callers need not hold effect pointers; getIRLoaderBlock is the
 * exception and hands out a raw one. Results come back as return values, often JSON, or through
 * non-const reference arguments. Apart from the destructor every operation is pure virtual, so an
 * implementation has to override them all before it can be created.
 */
#pragma once
#include "engine/SigpathGroup.h"

#include <json/json.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

// Declared at global scope on purpose: inside ov::zema it would name a different type. Only a
// pointer to it is used below, so the full definition is not needed here.
class BlockModel;

namespace ov::zema {

// Which path survives when the dual path is turned off; only SecondPath (1) is told apart.
enum DUAL_SIGPATH_LEVEL : int {
    DualPathNone = -1,
    DualPathFirst = 0,
    DualPathSecond = 1,
};

// Reports each parameter that MIDI or automation set: (block, parameter, value).
using ParamSetCallback = std::function<void(const FxIndex&, int, float)>;

// The operations of the live signal path that commands, MIDI behaviours, the preset library and
// the models call. Callers reach them through this table, so the order of declaration is fixed.
class IRuvoSigPath {
public:
    // Virtual so that deleting through an IRuvoSigPath pointer runs the destructor of the
    // implementing class.
    virtual ~IRuvoSigPath() = default;

    // The tempo comes back through `bpm`, while the return value tells success. Rely on `bpm` only
    // after true.
    virtual bool loadPreset(const std::string& path, float& bpm) = 0;
    virtual bool loadPresetFromString(const std::string& text, float& bpm) = 0;
    virtual Json::Value SerializeRuvoSigPathToJson() = 0;
    // Has three answers: a null value when nothing is at the index, an empty object when the
    // effect is neither a splitter, a mixer nor a CFxMidiDeco, and otherwise an object with the
    // effect under "Fx". Test for null and for the key separately.
    virtual Json::Value SerializeApToJson(const FxIndex& index) = 0;
    // Gives an array in the order the chain is walked, with entries such as
    // {"index":{"section":0,"row":2},"active":true}. Positions are section and row here, not the
    // group, channel and index of an FxIndex.
    virtual Json::Value SerializeToToggleFxJson() const = 0;
    virtual Json::Value SerializeQueryFxMidiAssignments(const FxIndex& index) const = 0;
    virtual void SetupMidi(const FxIndex& index, int parameter, int controller) = 0;
    virtual bool ActivateFx(const FxIndex& index) = 0;
    virtual bool DeactivateFx(const FxIndex& index) = 0;
    virtual bool IsActive(const FxIndex& index) const = 0;
    virtual bool SetSelected(const FxIndex& index) = 0;
    // Returns nothing, so a caller cannot learn from the call itself whether the index held an
    // effect.
    virtual void SetFxParameter(const FxIndex& index, int parameter, float value) = 0;
    virtual float GetFxRealtimeData(const FxIndex& index, int id) = 0;
    virtual Json::Value GetBinaryData(const FxIndex& index, int id, int unused) = 0;
    virtual Json::Value GetAmpCabRealTimeData(const FxIndex& index, int id, const std::string& cabType) = 0;
    virtual std::string GetObjType(const FxIndex& index) = 0;
    virtual float GetFxParameter(const FxIndex& index, int parameter) = 0;
    virtual std::string GetFxParameterText(const FxIndex& index, int parameter) = 0;
    virtual std::string GetAmpCabParameterText(const FxIndex& index, int parameter) = 0;
    virtual float GetAmpParameter(const FxIndex& index, const std::string& blockId, int parameter) = 0;
    virtual int SigpathPresetCount(int path) = 0;
    virtual bool IsAmpPreset(const FxIndex& index) = 0;
    virtual bool IsPedalPreset(const FxIndex& index) const = 0;
    // `automation` is a non-const reference, so callers must pass a named int and expect it to be
    // changed by the call. The splitter call and both scene variants work the same way.
    virtual void SetMixerParams(int id, float value, int& automation) = 0;
    virtual void SetSplitterParams(int id, float value, int& automation) = 0;
    virtual void ChangeFxPath(const FxIndex& from, const FxIndex& to) = 0;
    virtual void Remove(const FxIndex& index) = 0;
    virtual void SelectChannel(int channel) = 0;
    virtual bool IsDualPath() const = 0;
    virtual void ToggleDualPath(DUAL_SIGPATH_LEVEL level) = 0;
    virtual void ToggleAmpOrFxAmp1(Json::Value& answer) = 0;
    virtual void ToggleAmpOrFxAmp2(Json::Value& answer) = 0;
    virtual void ToggleFxByName(const std::string& name, Json::Value& answer) = 0;
    // `uuid` is taken by value, unlike the other strings. An override has to repeat that exactly,
    // or it declares a new function and leaves this one pure.
    virtual void NewFx(const FxIndex& index, const std::string& descriptor, const std::string& ampId,
                       const std::string& pedalId, bool replace, std::string uuid) = 0;
    virtual void ReplaceAmp(const FxIndex& head, const FxIndex& cab, const Json::Value& request,
                            const std::string& uuid) = 0;
    virtual bool SerializeToPresetFile(const std::string& path, const std::string& name, const std::string& version,
                                       float bpm) = 0;
    virtual std::string SerializeToString(const std::string& name, const std::string& version, float bpm) const = 0;
    virtual Json::Value SerializeAmpCabDataToJson(const FxIndex& index) = 0;
    virtual void SetAmpCabDataParameter(const FxIndex& index, int parameter, float value) = 0;
    // Both strings are non-const references, so literals cannot be passed and the caller's strings
    // may differ afterwards.
    virtual bool ChangeAmpCabModule(const FxIndex& index, std::string& from, std::string& to) = 0;
    virtual std::string GetAmpCabType(const FxIndex& index) = 0;
    virtual void WillChangeAmpCab(const FxIndex& index) = 0;
    virtual bool SwitchGlobalSettings(int type) = 0;
    virtual bool ToggleOutputSettingStatus(bool on) = 0;
    virtual bool SetAllGloableSettings(Json::Value settings) = 0;
    virtual bool SetGlobalEqParam(int index, float value) = 0;
    virtual bool SetGlobalEqEnable(bool on) = 0;
    virtual bool SetBypassStatus(int module, bool on) = 0;
    virtual bool GetOutputSettingEnableStatus() const = 0;
    virtual Json::Value GetOutputSettingScenarioStatusByType(int type) const = 0;
    virtual Json::Value GetCurrentGloableSettings() const = 0;
    virtual Json::Value GetAllGloableSettings() const = 0;
    virtual Json::Value GetOutputSettingFFTData() const = 0;
    virtual std::string GetAmpIcon(const FxIndex& index) = 0;
    virtual Json::Value GetAmpPanelData(const FxIndex& index) = 0;
    // Has two results: the JSON, and the product id written to the wide string.
    virtual Json::Value GetAmpMetaData(const FxIndex& index, std::wstring& productId) = 0;
    // Answers with wavFileName, wavSampleRate and wavBitDepth, or with a null value when no file
    // details are found, so check for null before reading the keys.
    virtual Json::Value DisplayInfoOfWavFile(const FxIndex& index) = 0;
    virtual std::string GetDistPedalIcon(const FxIndex& index) = 0;
    virtual std::string GetDistCustomBackground(const FxIndex& index) = 0;
    virtual Json::Value GetDistMetaData(const FxIndex& index) = 0;
    virtual Json::Value GetDistPanelData(const FxIndex& index) = 0;
    // Returns a plain index with no separate success flag, so a miss can show only in the index
    // itself.
    virtual FxIndex FindFirstOfDistPedalOnSigPathByPedalID(const std::string& pedalId) = 0;
    virtual float GetDspParameterOfZEMAPedal(const FxIndex& index, const std::string& moduleId, int parameter) = 0;
    virtual void SetDspParameterOfZEMAPedal(const FxIndex& index, const std::string& moduleId, int parameter,
                                            float value) = 0;
    virtual std::string GetCurrentDelay1IdOfZEMAPedal(const FxIndex& index) = 0;
    virtual std::string GetCurrentModIdOfZEMAPedal(const FxIndex& index) = 0;
    virtual bool GetAmpBackgroundImgPath(std::string& first, std::string& second) = 0;
    virtual void SetAmpBackgroundImgUrl(std::string& first, std::string& second) = 0;
    virtual std::map<std::string, std::string> GetAllDistPedalBackgroundImgPathOnSigPath() = 0;
    virtual void SetDistBackgroundImgUrl(const FxIndex& index, std::string& url) = 0;
    // Looks only at amps of kind ZemaAmp or ZemaAmp2, at most four of them. A stand-alone loader
    // effect does not make it true.
    virtual bool HasIRLoaderAmpOnSigPath() = 0;
    // The callback is a std::function and calling an empty one throws std::bad_function_call, so
    // pass a real target unless the implementation is known to test for it.
    virtual void ProcessMidi(int controller, int value, ParamSetCallback callback) = 0;
    virtual std::wstring GetParameterNameIfFoundAutomation(int slot) = 0;
    // Goes the opposite way to its neighbours: from an effect's parameter to an int, where they
    // start from the slot.
    virtual int GetAutomationIfFound(const FxIndex& index, int parameter) = 0;
    virtual float GetFirstAutomationValue(int slot) = 0;
    virtual void ProcessAutomationIfNeed(int slot, float value, ParamSetCallback callback, bool& powerChanged) = 0;
    // `slot` and `parameter` are both int, so swapping them still compiles; slot comes before the
    // index and parameter after it.
    virtual bool CheckAndSetAutomation(int slot, const FxIndex& index, int parameter) = 0;
    virtual void ClearAutomation(int slot) = 0;
    virtual bool IsAutomationSet(int slot) = 0;
    virtual std::vector<int> GetPedalPresetByUuid(const FxIndex& index, const std::string& uuid) const = 0;
    virtual void SetPanelStyle(const FxIndex& index, const Json::Value& style) = 0;
    virtual void SetAmpName(const FxIndex& index, const std::string& name) = 0;
    virtual void ChangePedalDspType(const FxIndex& index, const std::string& moduleId) = 0;
    virtual bool IsExistAmpCabMapById(const FxIndex& index, const std::string& cabId, const std::string& moduleId) = 0;
    virtual bool SplitMiddleFxOrMoveGroup(const FxIndex& index, int n) = 0;
    virtual bool SplitDualPathOrMoveFxGroup(const FxIndex& index, int n) = 0;
    virtual bool RemoveGroupWhenEmpty(int group) = 0;
    virtual void CollapseSceneSlot() = 0;
    virtual void ExpandSceneSlot() = 0;
    virtual bool isSceneSlotExpanding() = 0;
    virtual Json::Value LoadScene(int slot) = 0;
    virtual int GetLatestEditedSceneSlot() const = 0;
    virtual std::string GetSceneName(int slot) const = 0;
    virtual void SetSceneName(int slot, std::string name) = 0;
    // The ForScene calls put the scene slot in front of the index. This one and the mixer call
    // also take an FxIndex that SetSplitterParams and SetMixerParams do not have.
    virtual void SetSplitterParamsForScene(int slot, const FxIndex& index, int id, float value, int& automation) = 0;
    virtual void SetMixerParamsForScene(int slot, const FxIndex& index, int id, float value, int& automation) = 0;
    virtual void SetAmpCabParamForScene(int slot, const FxIndex& index, int parameter, float value) = 0;
    virtual void SetFxParameterForScene(int slot, const FxIndex& index, int parameter, float value) = 0;
    // The index is taken by value, so the caller's own copy stays as it was.
    virtual void ToggleFxForScene(int slot, FxIndex index, bool on) = 0;
    virtual void ClearScene(int slot) = 0;
    virtual void ClearAllScene() = 0;
    virtual void RenewSceneBaseSlot() = 0;
    virtual void ResetFxParameterForScene(const FxIndex& index) = 0;
    virtual void SetAllSceneSlotStatus(const Json::Value& scenes) = 0;
    virtual int GetSceneCount() const = 0;
    virtual Json::Value GetSceneStatus() = 0;
    // Null when the index holds no ZemaAmp or ZemaAmp2, or when its cab has no such block. The
    // block can be another cab module, so check its id before using it as a loader. The read guard
    // ends with the call, so a preset load may replace the chain while the pointer is still held.
    virtual BlockModel* getIRLoaderBlock(const FxIndex& index) = 0;
    // Reads the WAV on the calling thread. False means the file was unreadable, the target was no
    // loader or the samples were refused; in each case the earlier file details stay and the rate
    // is put back if it was changed.
    virtual bool setIRLoaderInfo(const FxIndex& index, const std::string& wavPath) = 0;
    virtual int GetGroupSize() = 0;
    virtual int GetFxSize(int group, int channel) = 0;
    virtual void PrintFxName(FxIndex index) = 0;
    virtual void ClearAndMergeGroup() = 0;
    virtual std::string getUuid(FxIndex index) = 0;
    virtual void SetFxModulePresetName(const FxIndex& index, std::string name) = 0;
    virtual void DeserializeMidiData(const Json::Value& data) = 0;
    virtual Json::Value SerializeMidiData() = 0;
    virtual void ClearAllMidiData() = 0;
    virtual void SetAmpLinkStatus(const FxIndex& index, bool linked) = 0;
    // Answers with an int although the setter takes a bool, so do not assume that 0 and 1 are the
    // only results.
    virtual int GetAmpLinkStatus(const FxIndex& index) = 0;
};

} // namespace ov::zema
