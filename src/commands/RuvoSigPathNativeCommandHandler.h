#pragma once
// The page's interface to the live signal path, under the handler key "RuvoSigPath".
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/NativeCommandHandler.h"
#include "engine/SigpathGroup.h"
#include "presets/AmpListUpdater.h"

namespace ov::zema { class IRuvoSigPath; }

namespace ov::commands {

class ISigPathModel;
class CommandManager;
class IEditorServices;
class BaseCommand;

using ov::AmpListUpdater;

class RuvoSigPathNativeCommandHandler : public NativeCommandHandler {
public:
  RuvoSigPathNativeCommandHandler();
  ~RuvoSigPathNativeCommandHandler() override;

  // Collaborators, set once before the first command (none owned).
  ISigPathModel* sigPathModel = nullptr;
  std::shared_ptr<IEditorServices> editor;  // shared with the icon workers
  juce::AudioProcessor* processor = nullptr;
  CommandManager* commandManager = nullptr;

  // The icon of a first- and a second-generation amp by id (a data URL, or empty); until the
  // amp models provide them no icon is found.
  std::function<std::string(const std::string&)> ampIconSource;
  std::function<std::string(const std::string&)> amp2IconSource;

  // The table's names in registration order.
  static const std::vector<std::string>& commandList();
  // Whether a command reads its parameters (the others ignore whatever the page sends).
  static bool readsParameters(const std::string& name);
  // What a command answers to parameters it cannot use (it then changes nothing).
  static Json::Value failureValue(const std::string& name);

  // Parameters that are not an object (or null, or the text and list forms two commands take)
  // get the command's failure value without running it.
  void processCommand(NativeContext& ctx) override;

  // Notification
  void NotifySigPathUpdate(NativeContext& ctx);
  // Product pedals
  void GetCurrentModIdOfZEMAPedal(NativeContext& ctx);
  void GetCurrentDelay1IdOfZEMAPedal(NativeContext& ctx);
  void GetDspParameterOfZEMAPedal(NativeContext& ctx);
  void SetDspParameterOfZEMAPedal(NativeContext& ctx);
  void BackgroundImgUrlOfZemaPedal(NativeContext& ctx);
  void DataUrlOfZemaPedalIcon(NativeContext& ctx);
  void BackgroundImgUrlOfDistPedal(NativeContext& ctx);
  void DataUrlOfDistPedalIcon(NativeContext& ctx);
  void MetaOfDistPedal(NativeContext& ctx);
  void PanelOfZemaPedal(NativeContext& ctx);
  void PanelOfDistPedal(NativeContext& ctx);
  // Effect data
  void GetBinaryData(NativeContext& ctx);
  void DisplayInfoOfWavFile(NativeContext& ctx);
  // Amps
  void GetAmpCabType(NativeContext& ctx);
  void DataUrlOfAmpIcon(NativeContext& ctx);
  void BackgroundImgUrlOfAmp(NativeContext& ctx);
  void MetaOfAmp(NativeContext& ctx);
  void PanelOfAmp(NativeContext& ctx);
  // Output settings and global EQ
  void SwitchOutputSettingScenarioType(NativeContext& ctx);
  void ToggleOutputSettingStatus(NativeContext& ctx);
  void SetOutputSettingAmpModuleStatus(NativeContext& ctx);
  void SetGlobalEQEnable(NativeContext& ctx);
  void SetGlobalEQParam(NativeContext& ctx);
  void GetOutputSettingToggleStatus(NativeContext& ctx);
  void GetOutputSettingScenarioStatusByType(NativeContext& ctx);
  void GetOutputSettingCurrentScenarioStatus(NativeContext& ctx);
  void GetOutputSettingAllScenarioStatus(NativeContext& ctx);
  void GetOutputSettingFFTData(NativeContext& ctx);
  // Amp-cab module
  void ChangeAmpCabModule(NativeContext& ctx);
  void SetAmpCabParam(NativeContext& ctx);
  void GetAmpCabParams(NativeContext& ctx);
  // Catalogues and lists
  void GetFxPanelData(NativeContext& ctx);
  void GetAvailableFxs(NativeContext& ctx);
  void GetAllFxList(NativeContext& ctx);
  void GetAllAmpList(NativeContext& ctx);
  void GetAllPedalList(NativeContext& ctx);
  void GetAmpIcon(NativeContext& ctx);
  void GetAmp2Icon(NativeContext& ctx);
  // Splitter, mixer and parameters
  void SetMixerParams(NativeContext& ctx);
  void SetSplitterParams(NativeContext& ctx);
  void GetAmpCabParameterText(NativeContext& ctx);
  void GetFxRealTimeData(NativeContext& ctx);
  void GetFxParameterText(NativeContext& ctx);
  void SetFxParameter(NativeContext& ctx);
  // Structure
  void ToggleDualPath(NativeContext& ctx);
  void SelectChannel(NativeContext& ctx);
  void ReplaceFx(NativeContext& ctx);
  void SelectFx(NativeContext& ctx);
  void RepositionItem(NativeContext& ctx);
  void GetActiveBlocks(NativeContext& ctx);
  void GetFx(NativeContext& ctx);
  void GetFxs(NativeContext& ctx);
  void RemoveFx(NativeContext& ctx);
  void GetAmpCabRealTimeData(NativeContext& ctx);
  void InsertFx(NativeContext& ctx);
  void GetAmpParameter(NativeContext& ctx);
  void ClearSigpath(NativeContext& ctx);
  // Undo and redo
  void Undo(NativeContext& ctx);
  void Redo(NativeContext& ctx);
  void EnableAutoTakeUndoRedoSnapshot(NativeContext& ctx);
  // Favourites
  void SetFxFavorite(NativeContext& ctx);
  void GetFxFavorite(NativeContext& ctx);
  void SetAmpFavorite(NativeContext& ctx);
  void GetAmpFavorite(NativeContext& ctx);
  void SetPedalFavorite(NativeContext& ctx);
  void GetPedalFavorite(NativeContext& ctx);
  // Amp replacement
  void ReplaceAmp(NativeContext& ctx);
  // Scenes
  void CollapseSceneSlot(NativeContext& ctx);
  void ExpandSceneSlot(NativeContext& ctx);
  void LoadScene(NativeContext& ctx);
  void GetLatestEditedSceneSlot(NativeContext& ctx);
  void GetSceneName(NativeContext& ctx);
  void SetSplitterParamsForScene(NativeContext& ctx);
  void SetMixerParamsForScene(NativeContext& ctx);
  void SetAmpCabParamForScene(NativeContext& ctx);
  void SetFxParameterForScene(NativeContext& ctx);
  void DeactiveFxForScene(NativeContext& ctx);
  void ActiveFxForScene(NativeContext& ctx);
  void RenameScene(NativeContext& ctx);
  void ClearScene(NativeContext& ctx);
  void ResetFxParameterForScene(NativeContext& ctx);
  void GetSceneCount(NativeContext& ctx);
  void GetSceneStatus(NativeContext& ctx);
  void ClearAllScenes(NativeContext& ctx);
  // Block type
  void GetSigpathObjType(NativeContext& ctx);
  // Module presets
  void GetModulePresetList(NativeContext& ctx);
  void SaveModulePreset(NativeContext& ctx);
  void SaveAsModulePreset(NativeContext& ctx);
  void LoadModulePreset(NativeContext& ctx);
  void RemoveModulePreset(NativeContext& ctx);
  void RenameModulePreset(NativeContext& ctx);
  void IsParametersEqualToModulePreset(NativeContext& ctx);
  void GetModulePresetData(NativeContext& ctx);
  // Diagnostics, amp/cab change recording and amp link
  void DumpCurrentSigPath(NativeContext& ctx);
  void WillChangeAmpCab(NativeContext& ctx);
  void NotifyAmpCabChanged(NativeContext& ctx);
  void GetDspIDs(NativeContext& ctx);
  void GetDspParameters(NativeContext& ctx);
  void SetAmpLinkStatus(NativeContext& ctx);
  void GetAmpLinkStatus(NativeContext& ctx);

  // The parameter write on the calling thread (SetFxParameter hands it to the message thread).
  void SetFxParameterInternal(NativeContext& ctx);
  // Waits for the icon workers that are still running.
  void joinIconWorkers();

  // Comparison of a stored and a live parameter value.
  static bool valuesEqual(double a, double b);

private:
  ov::zema::IRuvoSigPath* path() const;
  // Runs an undoable command; amp-model failures are logged (and alerted) and answer false.
  bool runRecorded(const std::shared_ptr<BaseCommand>& command);
  void startIconWorker(NativeContext& ctx, bool secondGeneration);
  void pedalBackground(NativeContext& ctx, bool byTables);
  void setFavorite(NativeContext& ctx, const char* file, const char* items, bool firstCategoryOnly);
  void getFavorite(NativeContext& ctx, const char* file, const char* items, bool firstCategoryOnly);
  void automatedScene(NativeContext& ctx, bool splitter);

  std::unique_ptr<AmpListUpdater> m_ampListUpdater;
  std::mutex m_workerMutex;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> m_workers;
  std::shared_ptr<std::atomic<bool>> m_alive;
};

// The failure codes that loading an amp model throws.
enum AmpModelExceptionType : int {
  AmpModelExceptionTypeNeedNewVersion = 0,
  AmpModelExceptionTypeInvalidFileFormat = 1,
};

}  // namespace ov::commands
