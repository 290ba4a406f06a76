#pragma once
#include "engine/AudioProcessor.h"
#include "engine/RuvoSoundFlowModel.h"
#include "engine/SigPathPresetHelper.h"
#include "sigpath/IRuvoSigPath.h"
#include "sigpath/ReadWriteLock.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

class RuvoGlobalSettingsManager;

namespace ov::zema {

// "group:channel:index"
std::string ToStdString(const FxIndex& index);
bool SameFxIndex(const FxIndex& a, const FxIndex& b);

// The text form of a preset and back; the preset helper of the engine does the work. Kept as an
// interface so that the live path does not depend on how documents are built.
class IPresetConverter {
public:
    virtual ~IPresetConverter() = default;
    virtual bool LoadPreset(const std::string& text, float& bpm) = 0;
    virtual std::string SerializeToString(const std::string& name, const std::string& version, float bpm) const = 0;
};

// Adapts any converter object with those two members.
template <class T>
class PresetConverterAdapter : public IPresetConverter {
public:
    explicit PresetConverterAdapter(std::unique_ptr<T> impl) : m_impl(std::move(impl)) {}
    bool LoadPreset(const std::string& text, float& bpm) override { return m_impl->LoadPreset(text, bpm); }
    std::string SerializeToString(const std::string& name, const std::string& version, float bpm) const override {
        return m_impl->SerializeToString(name, version, bpm);
    }
    T* get() const { return m_impl.get(); }

private:
    std::unique_ptr<T> m_impl;
};

// The live signal path: the one object through which commands, MIDI, the preset library and the
// models read and change the running chain, and one audio processor of the engine.
//
// Threads: the audio thread reaches only Process and onSystemParamChanged and never takes the
// path's lock. Every other operation takes the read side of the lock while it reads the chain or
// sets values on its effects, and the write side while it changes the chain's structure or the
// MIDI tables. The scene store has its own mutex, always taken after the path's lock.
class RuvoSigPathImpl : public IRuvoSigPath,
                        public ov::audioprocessor::SerialAudioProcessorGroup,
                        public ov::SigPathPresetHost {
public:
    // Where the chain turns from mono to stereo when the input is mono.
    class ChannelSplitter {
    public:
        static const FxIndex DefaultSplitIndex;
        explicit ChannelSplitter(RuvoSigPathImpl* owner) : m_owner(owner) {}
        // Editing threads; the caller holds the write side of the path's lock.
        void Split();
        // With hostParamsFirst the whole chain first gets the host's parameters (change bits 0).
        void Reset(bool hostParamsFirst = false);
        std::pair<bool, FxIndex> FindCabIndex();
        static void EnableStereoOut(ov::audioprocessor::AudioProcessor* p, bool on);
        // Applies the host's parameters with the split last published by an edit, without the
        // grapher; the caller holds the write side of the path's lock.
        void ApplyPublished();
        void markPending() { m_pending.store(true); }
        bool pending() const { return m_pending.load(); }
        // Records where the cab is now, for ApplyPublished; the caller holds the path's lock.
        void Publish();
        FxIndex splitIndex() const;
        // Runs the pending application of host parameters; the caller holds the write side.
        void drainPending();

    private:
        bool applyLocked(ov::audioprocessor::AudioProcessor* cab, bool split);
        void applyPublishedLocked();
        static void giveParams(ov::audioprocessor::AudioProcessor* p, const ov::audioprocessor::SystemParam& target);

        RuvoSigPathImpl* m_owner;
        void setSplitIndex(const FxIndex& i);
        // The split index; atomics, since the audio thread sets it from the published place.
        std::atomic<int> m_splitGroup{-1}, m_splitChannel{-1}, m_splitPos{-1};
        std::atomic<int> m_publishedGroup{-1}, m_publishedChannel{-1}, m_publishedPos{-1};
        std::atomic<ov::audioprocessor::AudioProcessor*> m_publishedCab{nullptr};
        std::recursive_mutex m_applyMutex;
        std::atomic<bool> m_pending{false};
    };

    using StandaloneIRInfo = ov::StandaloneIRInfo;

    // The model is not owned and must outlive the live path. The global settings manager and the
    // preset converter (the engine's preset helper over this path, the model and its catalogue)
    // are made here; a converter that cannot be made is logged and left out.
    explicit RuvoSigPathImpl(RuvoSoundFlowModel& model);
    ~RuvoSigPathImpl() override;

    void setPresetConverter(std::unique_ptr<IPresetConverter> converter);
    IPresetConverter* presetConverter() const { return m_presetConverter.get(); }
    RuvoSoundFlowModel* soundFlowModel() const { return m_ruvoSoundFlowModel; }
    RuvoGlobalSettingsManager* globalSettings() const { return m_globalSettings.get(); }
    ov::sigpath::ReadWriteLock& lock() const { return m_lock; }
    // Enters the read side, waiting while a writer holds or awaits it.
    void enterReadWaiting() const { m_lock.enterRead(); }
    // Host parameters that arrived while the lock was taken are applied by whoever lets go of
    // it last; this only tries the write side and never waits.
    void applyPendingParams() const;

    // --- IRuvoSigPath, in its order ---
    bool loadPreset(const std::string& path, float& bpm) override;
    bool loadPresetFromString(const std::string& text, float& bpm) override;
    Json::Value SerializeRuvoSigPathToJson() override;
    Json::Value SerializeApToJson(const FxIndex& index) override;
    Json::Value SerializeToToggleFxJson() const override;
    Json::Value SerializeQueryFxMidiAssignments(const FxIndex& index) const override;
    void SetupMidi(const FxIndex& index, int parameter, int controller) override;
    bool ActivateFx(const FxIndex& index) override;
    bool DeactivateFx(const FxIndex& index) override;
    bool IsActive(const FxIndex& index) const override;
    bool SetSelected(const FxIndex& index) override;
    void SetFxParameter(const FxIndex& index, int parameter, float value) override;
    float GetFxRealtimeData(const FxIndex& index, int id) override;
    Json::Value GetBinaryData(const FxIndex& index, int id, int unused) override;
    Json::Value GetAmpCabRealTimeData(const FxIndex& index, int id, const std::string& cabType) override;
    std::string GetObjType(const FxIndex& index) override;
    float GetFxParameter(const FxIndex& index, int parameter) override;
    std::string GetFxParameterText(const FxIndex& index, int parameter) override;
    std::string GetAmpCabParameterText(const FxIndex& index, int parameter) override;
    float GetAmpParameter(const FxIndex& index, const std::string& blockId, int parameter) override;
    int SigpathPresetCount(int path) override;
    bool IsAmpPreset(const FxIndex& index) override;
    bool IsPedalPreset(const FxIndex& index) const override;
    void SetMixerParams(int id, float value, int& automation) override;
    void SetSplitterParams(int id, float value, int& automation) override;
    void ChangeFxPath(const FxIndex& from, const FxIndex& to) override;
    void Remove(const FxIndex& index) override;
    void SelectChannel(int channel) override;
    bool IsDualPath() const override;
    void ToggleDualPath(DUAL_SIGPATH_LEVEL level) override;
    void ToggleAmpOrFxAmp1(Json::Value& answer) override;
    void ToggleAmpOrFxAmp2(Json::Value& answer) override;
    void ToggleFxByName(const std::string& name, Json::Value& answer) override;
    void NewFx(const FxIndex& index, const std::string& descriptor, const std::string& ampId,
               const std::string& pedalId, bool replace, std::string uuid) override;
    void ReplaceAmp(const FxIndex& head, const FxIndex& cab, const Json::Value& request,
                    const std::string& uuid) override;
    bool SerializeToPresetFile(const std::string& path, const std::string& name, const std::string& version,
                               float bpm) override;
    std::string SerializeToString(const std::string& name, const std::string& version, float bpm) const override;
    Json::Value SerializeAmpCabDataToJson(const FxIndex& index) override;
    void SetAmpCabDataParameter(const FxIndex& index, int parameter, float value) override;
    bool ChangeAmpCabModule(const FxIndex& index, std::string& from, std::string& to) override;
    std::string GetAmpCabType(const FxIndex& index) override;
    void WillChangeAmpCab(const FxIndex& index) override;
    bool SwitchGlobalSettings(int type) override;
    bool ToggleOutputSettingStatus(bool on) override;
    bool SetAllGloableSettings(Json::Value settings) override;
    bool SetGlobalEqParam(int index, float value) override;
    bool SetGlobalEqEnable(bool on) override;
    bool SetBypassStatus(int module, bool on) override;
    bool GetOutputSettingEnableStatus() const override;
    Json::Value GetOutputSettingScenarioStatusByType(int type) const override;
    Json::Value GetCurrentGloableSettings() const override;
    Json::Value GetAllGloableSettings() const override;
    Json::Value GetOutputSettingFFTData() const override;
    std::string GetAmpIcon(const FxIndex& index) override;
    Json::Value GetAmpPanelData(const FxIndex& index) override;
    Json::Value GetAmpMetaData(const FxIndex& index, std::wstring& productId) override;
    Json::Value DisplayInfoOfWavFile(const FxIndex& index) override;
    std::string GetDistPedalIcon(const FxIndex& index) override;
    std::string GetDistCustomBackground(const FxIndex& index) override;
    Json::Value GetDistMetaData(const FxIndex& index) override;
    Json::Value GetDistPanelData(const FxIndex& index) override;
    FxIndex FindFirstOfDistPedalOnSigPathByPedalID(const std::string& pedalId) override;
    float GetDspParameterOfZEMAPedal(const FxIndex& index, const std::string& moduleId, int parameter) override;
    void SetDspParameterOfZEMAPedal(const FxIndex& index, const std::string& moduleId, int parameter,
                                    float value) override;
    std::string GetCurrentDelay1IdOfZEMAPedal(const FxIndex& index) override;
    std::string GetCurrentModIdOfZEMAPedal(const FxIndex& index) override;
    bool GetAmpBackgroundImgPath(std::string& first, std::string& second) override;
    void SetAmpBackgroundImgUrl(std::string& first, std::string& second) override;
    std::map<std::string, std::string> GetAllDistPedalBackgroundImgPathOnSigPath() override;
    void SetDistBackgroundImgUrl(const FxIndex& index, std::string& url) override;
    bool HasIRLoaderAmpOnSigPath() override;
    void ProcessMidi(int controller, int value, ParamSetCallback callback) override;
    std::wstring GetParameterNameIfFoundAutomation(int slot) override;
    int GetAutomationIfFound(const FxIndex& index, int parameter) override;
    float GetFirstAutomationValue(int slot) override;
    void ProcessAutomationIfNeed(int slot, float value, ParamSetCallback callback, bool& powerChanged) override;
    bool CheckAndSetAutomation(int slot, const FxIndex& index, int parameter) override;
    void ClearAutomation(int slot) override;
    bool IsAutomationSet(int slot) override;
    std::vector<int> GetPedalPresetByUuid(const FxIndex& index, const std::string& uuid) const override;
    void SetPanelStyle(const FxIndex& index, const Json::Value& style) override;
    void SetAmpName(const FxIndex& index, const std::string& name) override;
    void ChangePedalDspType(const FxIndex& index, const std::string& moduleId) override;
    bool IsExistAmpCabMapById(const FxIndex& index, const std::string& cabId, const std::string& moduleId) override;
    bool SplitMiddleFxOrMoveGroup(const FxIndex& index, int n) override;
    bool SplitDualPathOrMoveFxGroup(const FxIndex& index, int n) override;
    bool RemoveGroupWhenEmpty(int group) override;
    void CollapseSceneSlot() override;
    void ExpandSceneSlot() override;
    bool isSceneSlotExpanding() override;
    Json::Value LoadScene(int slot) override;
    int GetLatestEditedSceneSlot() const override;
    std::string GetSceneName(int slot) const override;
    void SetSceneName(int slot, std::string name) override;
    void SetSplitterParamsForScene(int slot, const FxIndex& index, int id, float value, int& automation) override;
    void SetMixerParamsForScene(int slot, const FxIndex& index, int id, float value, int& automation) override;
    void SetAmpCabParamForScene(int slot, const FxIndex& index, int parameter, float value) override;
    void SetFxParameterForScene(int slot, const FxIndex& index, int parameter, float value) override;
    void ToggleFxForScene(int slot, FxIndex index, bool on) override;
    void ClearScene(int slot) override;
    void ClearAllScene() override;
    void RenewSceneBaseSlot() override;
    void ResetFxParameterForScene(const FxIndex& index) override;
    void SetAllSceneSlotStatus(const Json::Value& scenes) override;
    int GetSceneCount() const override;
    Json::Value GetSceneStatus() override;
    BlockModel* getIRLoaderBlock(const FxIndex& index) override;
    bool setIRLoaderInfo(const FxIndex& index, const std::string& wavPath) override;
    int GetGroupSize() override;
    int GetFxSize(int group, int channel) override;
    void PrintFxName(FxIndex index) override;
    void ClearAndMergeGroup() override;
    std::string getUuid(FxIndex index) override;
    void SetFxModulePresetName(const FxIndex& index, std::string name) override;
    void DeserializeMidiData(const Json::Value& data) override;
    Json::Value SerializeMidiData() override;
    void ClearAllMidiData() override;
    void SetAmpLinkStatus(const FxIndex& index, bool linked) override;
    int GetAmpLinkStatus(const FxIndex& index) override;

    // --- what the preset helper needs of its host ---
    void SetStandaloneIRInfo(const std::string& uniqueId, const StandaloneIRInfo& info) override { setIRInfo(uniqueId, info); }
    bool GetStandaloneIRInfo(const std::string& uniqueId, StandaloneIRInfo& info) const override {
        return irInfo(uniqueId, info);
    }
    Json::Value GetSceneSlot(int slot) const override { return sceneSlot(slot); }
    void LockShared() override { enterReadWaiting(); }
    void UnlockShared() override { m_lock.exitRead(); }

    // --- the processor side ---
    void onSystemParamChanged(const ov::audioprocessor::SystemParam& param) override;
    bool Process(ov::audioprocessor::ProcessParam* param) override;
    std::string name() const override { return "RuvoSoundFlow"; }

    // --- helpers the preset helper, the engine and the tests use ---
    // The effect lookups with the path's log lines; callers hold the read side.
    CFx* GetFxFromSigPath(const FxIndex& index) const;
    CFx* GetFxFromSigPathNoDecay(const FxIndex& index) const;
    // The amp kind at a position ("ZemaAmp", "ZemaAmp2", "PackAmpHead", "PackAmpCab").
    CFx* GetAmpOnSigPath(const FxIndex& index, std::wstring& kind) const;
    // The system parameters last given to the live path (any thread).
    ov::audioprocessor::SystemParam ownSystemParam() const;
    ChannelSplitter& channelSplitter() const { return *m_channelSplitter; }

    // Impulse-response records, keyed by the block's uuid and its role ("" for a plain block,
    // "AmpHead" or "AmpCab" for the two halves of an amp that share one uuid).
    static std::string irKey(const std::string& uuid, const std::string& role);
    void setIRInfo(const std::string& key, const StandaloneIRInfo& info);
    bool irInfo(const std::string& key, StandaloneIRInfo& out) const;
    std::map<std::string, StandaloneIRInfo> irInfoMap() const;
    void clearIRInfo();
    void eraseIRInfo(const std::string& key);
    // The record key of a decorated block: its uuid plus its role.
    std::string irKeyOf(CFx* fx) const;

    // Scenes: the routines the scene operations and the preset writer share.
    Json::Value serializeSceneFxsToJson() const;
    static Json::Value BuildClearSceneSlotDataByReferenceBasePreset(const Json::Value& base);
    void DeserializeSceneSlotDataToSigPath(const Json::Value& slot);
    Json::Value& GetSceneSlotFx(int slot, const FxIndex& index, const std::string& purpose);
    void SetFxParameterForSceneInternal(int slot, const FxIndex& index, int parameter, float value);
    std::map<std::string, FxIndex> ExtractSlotFxDiffWithUuidMap(const Json::Value& slot) const;
    Json::Value MergeSceneSlotDiffDataByReferenceBasePreset(const Json::Value& base, int slot,
                                                            const std::map<std::string, FxIndex>& uids);
    static void CombineSceneSlotDataIntoBasePreset(Json::Value& a, const Json::Value& b);
    void ClearSceneRedundantData() override;
    // The scene store as the preset writer stores it: {"latestEditedSceneSlot", "slot"}; slots
    // keep their numbers (an empty slot before a filled one is written as null).
    Json::Value scenesForPreset();
    // A copy of the slot's value (null when it was never used); does not insert.
    Json::Value sceneSlot(int slot) const;

    // MIDI: one effect's part of a midi.json document.
    static void deserializeMidiDataForFx(ICFxMidi* midi, const std::string& uuid, const std::string& dspId,
                                         const Json::Value& map);
    // The page's view of one block (the view issue fills in the amp and pedal kinds).
    Json::Value serializeFxToJson(CFx* fx) const;

private:
    friend class ChannelSplitter;
    bool loadPresetText(const std::string& text, float& bpm, bool applyBypass);
    bool monoInput() const { return m_inputChannels.load(std::memory_order_acquire) == 1; }
    void applyMonoSplitRule();
    void afterStructureChange();
    bool placeAllowed(const FxIndex& index) const;
    void middleFxUpdate();
    std::string narrow(const std::wstring& w) const;
    Json::Value& slotRef(int slot); // inserts null; caller holds the scene mutex
    void applySlotLocked(const Json::Value& slot);
    void applyEntry(const Json::Value& entry, const FxIndex& at);
    std::string uniqueIdOf(ov::audioprocessor::AudioProcessor* p) const;
    Json::Value* findSlotEntryByUid(Json::Value& slot, const std::string& uid);
    Json::Value baseEntryAt(const FxIndex& index) const;
    ov::Splitter* firstSplitter() const;
    ov::Mixer* firstMixer() const;

    RuvoSoundFlowModel* m_ruvoSoundFlowModel;
    std::unique_ptr<RuvoGlobalSettingsManager> m_globalSettings;
    mutable ov::sigpath::ReadWriteLock m_lock;
    std::unique_ptr<IPresetConverter> m_presetConverter;

    mutable std::recursive_mutex m_sceneMutex;
public:
    // Guards the splitter's and the mixer's plain state (the link flag) between the threads that
    // set and read it; taken after the path's lock and the scene mutex, never before them.
    std::recursive_mutex& routingMutex() const { return m_routingMutex; }

private:
    mutable std::recursive_mutex m_routingMutex;
    std::map<int32_t, Json::Value> m_sceneSlots;
    int32_t m_latestEditedSceneSlot = -1;
    bool m_sceneSlotExpanding = false;

    std::unique_ptr<ChannelSplitter> m_channelSplitter;

    mutable std::mutex m_irMutex;
    std::map<std::string, StandaloneIRInfo> m_irInfoMap;

    // The live path's own parameters, as every thread may read them.
    std::atomic<int> m_sampleRate{44100};
    std::atomic<int> m_bufferSize{0};
    std::atomic<int> m_inputChannels{2};
    std::atomic<int> m_outputChannels{2};
    std::atomic<int> m_changeFlags{32};
    std::atomic<double> m_bpm{120.0};
    std::atomic<bool> m_dual{false}; // published by the editing threads for the audio thread
};

} // namespace ov::zema

using ov::zema::RuvoSigPathImpl;
