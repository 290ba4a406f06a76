#pragma once
// The application-level model of the live signal path: the current preset of the user library,
// the tempo, loads of library presets into the live chain, the chain written back as a preset
// document, preview restore, quick snaps and the host-state member "ruvoSigPath".
//
// Callers on several threads (message thread, host state thread, the processor's job thread)
// are serialised by one recursive lock of the model; a load replaces the chain under the live
// path's own write lock.
#include "commands/SigPathModel.h"
#include "model/OVModel.h"
#include "presets/PresetMenuManager.h"
#include "sigpath/IRuvoSigPath.h"

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

class RuvoSigPathModel : public OVModel, public ov::commands::ISigPathModel {
public:
  static constexpr const char* kDocumentVersion = "1.8";
  static constexpr const char* DEFAULT_PRESET_UUID = "4F6AA75C-2606-4D99-A7B9-38FDF7557BC8";
  static constexpr int kQuickSnapSlots = 8;

  // Brings the user's list files up to date and runs the renames they call for.
  RuvoSigPathModel();
  ~RuvoSigPathModel() override;

  OVProperties defaults() const override;
  std::string description() const override { return "RuvoSigPathModel"; }
  void deserializeJson(const Json::Value& json) override;
  Json::Value serializeToJson() const override;

  // ISigPathModel
  ov::zema::IRuvoSigPath* sigPath() override { return ruvoChain; }
  std::string serializeSigPathDataToString() override { return serializeCurrentPreset(); }
  bool deserializeSigPathDataFromString(const std::string& text) override;
  void triggerAutoParam(int slot) override;
  std::string currentSigpath() override;
  void SetSplitterParams(int index, float value) override;

  bool loadPresetCore(const juce::File& data, const juce::File& midi, bool notify);
  void loadDefaultPreset();
  int loadPresetInternal(const ov::Preset& preset);
  int loadPresetByUuid(const std::string& uuidText);
  std::string serializeCurrentPreset() const;
  bool saveCurrentPresetAsFile(const juce::File& file, const std::string& name);
  // Decodes Base64 PNG bytes into the current preset's "thumbnail.png"; false on failure.
  bool savePresetThumbnail(const std::string& base64);

  // Preview: the live chain is written to a temporary backup first; without a written backup
  // the preview does not start (false). A second start keeps the first backup.
  bool startPreview(const std::string& presetData);
  void stopPreview();
  bool isPreviewing() const;

  void setBpm(float bpm);
  float getBpm() const;
  void ProcessMidi(int controller, float value, ov::zema::ParamSetCallback callback);
  void processAutomationIfNeed(int automationId, float value, ov::zema::ParamSetCallback callback);

  // Quick snaps. Slots are read from the store before the first change, so saving or clearing
  // one slot never wipes the others.
  bool saveQuickSnap(int index);
  bool loadQuickSnap(int index);
  Json::Value queryQuickSnapStatus();
  void cancelQuickSnap();
  void clearQuickSnap(int index);
  // Empties all eight slots and writes the store.
  bool clearAllQuickSnaps();
  bool SaveQuickSnapToFileSystem();
  static std::string quickSnapFilePath();

  void saveCurrentSigpath();
  Json::Value loadCurrentSigpathValue() const;

  // Cloud exchange. A downloaded preset is created in a bank of the library (rename on conflict
  // gives Name(2), Name(3) ...), its thumbnail fetched over HTTPS; an upload sends the chain's
  // background images to the image endpoint and assembles the reply for the page.
  Json::Value saveDownloadPreset(const Json::Value& request, bool renameOnConflict);
  Json::Value saveDownloadPreset(ov::Bank* bank, const std::string& name, const std::string& document,
                                 const Json::Value& meta, const std::string& thumbnailUrl);
  static Json::Value getSaveDownloadPresetResult(int code, const std::string& uuid);
  static std::string numberedName(const ov::Bank& bank, const std::string& name);
  std::string uploadImage(const std::string& imagePath, const std::string& token);
  Json::Value getUploadPreset(const std::string& token, const std::string& document, const std::string& meta);
  // {"slot_index", "slot_name"} per scene slot of a document; [] without slots.
  static Json::Value slotNames(const Json::Value& document);

  // A document of scenes emptied: latestEditedSceneSlot -1, no slots.
  static Json::Value withoutScenes(Json::Value document);

  std::function<void()> bpmChangedCallback;
  std::array<Json::Value, kQuickSnapSlots> quickSnaps;
  Json::Value currentSigpathValue;
  std::atomic<bool> quickSnapLoaded{false};
  ov::zema::IRuvoSigPath* ruvoChain = nullptr;
  ov::PresetMenuManager presetMenu;
  std::string previewBackupPath;

  // The lock every caller of the model and its menu takes (recursive).
  std::recursive_mutex& mutex() const { return m_mutex; }

private:
  void readStoredSnapsOnce();
  mutable std::recursive_mutex m_mutex;
  bool m_snapsRead = false;
};
