#pragma once
// The page's commands on the preset library ("RuvoPresets"): lists, create, rename, move, copy,
// delete, save, favourites, loads, preview, downloads and uploads, quick snaps, the saved signal
// path, meta fields and the factory upgrade. Every command holds the model's lock, so commands
// from the page, the diagnostic pipe and the worker threads never overlap on the library.
#include "commands/CommandManager.h"
#include "commands/EditorServices.h"
#include "commands/NativeCommandHandler.h"
#include "presets/FactoryUpgrade.h"
#include "presets/RuvoSigPathModel.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RuvoPresetsNativeCommandHandler : public NativeCommandHandler {
public:
  RuvoPresetsNativeCommandHandler();
  // Joins the upgrade and download workers before anything they use goes.
  ~RuvoPresetsNativeCommandHandler() override;

  // Collaborators, set once before the first command (none owned).
  RuvoSigPathModel* m_ruvoSigPathModel = nullptr;
  std::shared_ptr<ov::commands::IEditorServices> editor;
  ov::commands::CommandManager* commandManager = nullptr;
  // The processor's preset view type.
  std::function<int()> getPresetViewType;
  std::function<void(int)> setPresetViewType;

  static const std::vector<std::string>& commandList();

  // Before the host state is written: ends a running preview (no script to the page).
  void stopPreviewForHost();
  // Waits for the running workers (tests, teardown).
  void joinWorkers();

  std::string previewPresetId;

  void GetSupportPresetVersion(NativeContext& ctx);
  void GetPresetVersion(NativeContext& ctx);
  void UpgradeFactoryPreset(NativeContext& ctx);
  void GetUploadPreset(NativeContext& ctx);
  void GetUploadPresetById(NativeContext& ctx);
  void GetRawPresetDataById(NativeContext& ctx);
  void SaveDownloadPreset(NativeContext& ctx);
  void SaveDownloadPresetToCloudBank(NativeContext& ctx);
  void SaveDownloadMultiplePreset(NativeContext& ctx);
  void StopPreview(NativeContext& ctx);
  void IsPreviewing(NativeContext& ctx);
  void StartPreview(NativeContext& ctx);
  void GetCurrentBankAndPresetName(NativeContext& ctx);
  void LoadPresetByBankIdAndPresetId(NativeContext& ctx);
  void LoadPresetThumbnailByBankIdAndPresetId(NativeContext& ctx);
  void CopyPreset(NativeContext& ctx);
  void RenamePreset(NativeContext& ctx);
  void MovePresetTo(NativeContext& ctx);
  void DeletePreset(NativeContext& ctx);
  void SaveAsPreset(NativeContext& ctx);
  void SavePreset(NativeContext& ctx);
  void RenameBank(NativeContext& ctx);
  void MoveBankTo(NativeContext& ctx);
  void DeleteBank(NativeContext& ctx);
  void NewBank(NativeContext& ctx);
  void MoveFavorTo(NativeContext& ctx);
  void RemoveFromFavorByBankIdAndPresetId(NativeContext& ctx);
  void AddToFavorByBankIdAndPresetId(NativeContext& ctx);
  void LoadQuickSnap(NativeContext& ctx);
  void SaveQuickSnap(NativeContext& ctx);
  void QueryQuickSnapStatus(NativeContext& ctx);
  void GetPresetsList(NativeContext& ctx);
  void GetBanksList(NativeContext& ctx);
  void GetFavoritesList(NativeContext& ctx);
  void CancelQuickSnap(NativeContext& ctx);
  void ClearQuickSnap(NativeContext& ctx);
  void LoadCurrentSigpath(NativeContext& ctx);
  void SaveCurrentSigpath(NativeContext& ctx);
  void GetPresetViewType(NativeContext& ctx);
  void SetPresetViewType(NativeContext& ctx);
  void GetPresetIsNew(NativeContext& ctx);
  void SetPresetIsNew(NativeContext& ctx);
  void ApplyCurrentSigpath(NativeContext& ctx);
  void RenameAuthor(NativeContext& ctx);
  void SetPresetCloudId(NativeContext& ctx);
  void SetBankCloudId(NativeContext& ctx);
  void SetPresetSyncTime(NativeContext& ctx);
  void SetBankSyncTime(NativeContext& ctx);

private:
  struct Address {
    ov::Bank* bank = nullptr;
    ov::Preset* preset = nullptr;
  };
  // "preset_id" (and "bank_id" in the position form); none for an unknown UUID or a position
  // outside its order.
  Address presetAddress(const Json::Value& params) const;
  // "bank_id" alone, position or UUID text.
  ov::Bank* bankAddress(const Json::Value& v) const;
  ov::Bank* bankAt(const Json::Value& v) const;
  ov::PresetMenuManager& menu() const { return m_ruvoSigPathModel->presetMenu; }
  void sendScript(NativeContext& ctx, const std::string& script);
  bool loadReplacement(ov::Preset* p);

  ov::FactoryUpgradeWorker m_upgrade;
  std::mutex m_downloadsMutex;
  std::vector<std::thread> m_downloads;
  std::atomic<bool> m_stopping{false};
};
