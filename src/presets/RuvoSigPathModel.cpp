/*
 * Keeps the live signal chain, the current preset and the tempo in step while rigs are loaded,
 * saved, previewed or swapped for quick snaps. File loads pass through loadPresetCore, and text
 * loads go straight to the chain. Two copies of the user's rig can stand beside the live chain: a
 * backup file during a preview, and the saved signal path that cancelling a quick snap returns to.
 * serializeToJson picks among them for the host, and deserializeJson restores what it wrote. The
 * mutex is recursive because locked methods call one another.
 */
#include "presets/RuvoSigPathModel.h"

#include "app/Log.h"
#include "app/ProductHelper.h"
#include "app/TextUtils.h"
#include "app/ZemaZa2Helper.h"
#include "commands/ListFiles.h"
#include "presets/ListFileUpdate.h"

using Lock = std::lock_guard<std::recursive_mutex>;

namespace {
// The system's temporary folder, made when missing (a moved root may not have one yet).
std::string tempFolder() {
  const std::string t = ProductHelper::systemTempPath();
  juce::File(juce::String::fromUTF8(t.c_str())).createDirectory();
  return t;
}
}  // namespace

RuvoSigPathModel::RuvoSigPathModel() { ov::updateListFilesAndRenames(); }

RuvoSigPathModel::~RuvoSigPathModel() = default;

OVProperties RuvoSigPathModel::defaults() const {
  // 120 is also the tempo each load starts from before the chain reads the document.
  return {{"PresetFile", __OVValue__(std::string("appDefault.Preset"))}, {"bpm", __OVValue__(120.0f)}};
}

void RuvoSigPathModel::setBpm(float bpm) {
  set("bpm", __OVValue__(bpm));
  // Called after the value is stored, so the callback can read it with getBpm. The load paths call
  // this with m_mutex held, so a callback that waits for another thread needing the model would
  // deadlock.
  if (bpmChangedCallback) bpmChangedCallback();
}

float RuvoSigPathModel::getBpm() const { return getFloat("bpm"); }

// Leaves presetMenu.currentPreset alone; callers decide which preset the loaded document belongs
// to. A failed chain load returns before the MIDI file, the event and the tempo are touched.
bool RuvoSigPathModel::loadPresetCore(const juce::File& data, const juce::File& midi, bool notify) {
  Lock g(m_mutex);
  if (!ruvoChain) return false;
  float tempo = 120.0f;
  if (!ruvoChain->loadPreset(data.getFullPathName().toStdString(), tempo)) return false;
  // The MIDI file is optional: with an empty path or no such file the load still succeeds and
  // DeserializeMidiData is not called.
  if (midi.getFullPathName().isNotEmpty() && midi.existsAsFile()) {
    Json::Value m;
    ProductHelper::readJsonFile(midi.getFullPathName().toStdString(), m);
    ruvoChain->DeserializeMidiData(m);
  }
  if (notify) trigger("loadPresetDone", {});
  setBpm(tempo);
  return true;
}

// Reloads the current preset when there is one; the built-in default is selected only when there
// is none. Sends no loadPresetDone.
void RuvoSigPathModel::loadDefaultPreset() {
  Lock g(m_mutex);
  ov::Preset* p = presetMenu.currentPreset;
  if (!p) {
    presetMenu.setCurrentPreset(ov::toUuid(std::string(DEFAULT_PRESET_UUID)));
    p = presetMenu.currentPreset;
  }
  // The lookup above can still leave no current preset, so the pointer is tested again.
  if (!p || !ruvoChain) return;
  loadPresetCore(p->getFile(ov::Preset::Data), p->getFile(ov::Preset::Midi), false);
}

// Returns 0 on success and -1 on failure. The current preset changes only after the chain has
// loaded, so a failed load keeps the old selection.
int RuvoSigPathModel::loadPresetInternal(const ov::Preset& preset) {
  Lock g(m_mutex);
  const juce::File data = preset.getFile(ov::Preset::Data);
  if (data.getFullPathName().isEmpty()) return -1;
  const juce::Uuid uuid = preset.uuid;  // the preset may be reloaded by a listener
  if (!loadPresetCore(data, preset.getFile(ov::Preset::Midi), true)) return -1;
  presetMenu.setCurrentPreset(uuid);
  return 0;
}

int RuvoSigPathModel::loadPresetByUuid(const std::string& uuidText) {
  Lock g(m_mutex);
  // An unknown UUID loads nothing: reloading the current preset in its place would answer a
  // request for another preset with success.
  ov::Preset* p = presetMenu.getPreset(ov::toUuid(uuidText));
  if (!p) return -1;
  return loadPresetInternal(*p);
}

std::string RuvoSigPathModel::serializeCurrentPreset() const {
  Lock g(m_mutex);
  if (!ruvoChain) return {};
  const std::string name = presetMenu.currentPreset ? presetMenu.currentPreset->name.toStdString() : std::string();
  return ruvoChain->SerializeToString(name, kDocumentVersion, getBpm());
}

bool RuvoSigPathModel::saveCurrentPresetAsFile(const juce::File& file, const std::string& name) {
  Lock g(m_mutex);
  if (!ruvoChain) return false;
  // Written beside the target and renamed over it, so a failed or interrupted write keeps the
  // old document.
  const std::string text = ruvoChain->SerializeToString(name, kDocumentVersion, getBpm());
  Json::Value check;
  // Text that does not parse as JSON never reaches the file, so the document already there
  // survives a bad serialization.
  if (text.empty() || !ProductHelper::readJsonString(text, check)) return false;
  return ProductHelper::writeDataToFile(text, file.getFullPathName().toStdString());
}

// didDeserializeJson goes out even when the load fails or there is no chain; the tempo changes
// only on success.
bool RuvoSigPathModel::deserializeSigPathDataFromString(const std::string& text) {
  Lock g(m_mutex);
  bool ok = false;
  if (ruvoChain) {
    float tempo = 120.0f;
    ok = ruvoChain->loadPresetFromString(text, tempo);
    if (ok) setBpm(tempo);
  }
  trigger("didDeserializeJson", {});
  return ok;
}

void RuvoSigPathModel::triggerAutoParam(int slot) {
  trigger("onUpdateAutoParam", {{"autoParamId", __OVValue__(int32_t(slot))}});
}

void RuvoSigPathModel::SetSplitterParams(int index, float value) {
  // Stays -1 unless the chain reports a parameter id, and then no event is sent.
  int id = -1;
  {
    // The lock ends with this block, so the event below is sent without this method holding the
    // model.
    Lock g(m_mutex);
    if (!ruvoChain) return;
    ruvoChain->SetSplitterParams(index, value, id);
  }
  if (id >= 0) triggerAutoParam(id);
}

std::string RuvoSigPathModel::currentSigpath() {
  Lock g(m_mutex);
  return currentSigpathValue.isString() ? currentSigpathValue.asString() : std::string();
}

// Takes the snapshot that cancelQuickSnap reloads, so it has to run before a snap replaces the
// chain. Without a chain it stores an empty string.
void RuvoSigPathModel::saveCurrentSigpath() {
  Lock g(m_mutex);
  currentSigpathValue = Json::Value(serializeCurrentPreset());
}

Json::Value RuvoSigPathModel::loadCurrentSigpathValue() const {
  Lock g(m_mutex);
  return currentSigpathValue;
}

void RuvoSigPathModel::deserializeJson(const Json::Value& json) {
  Lock g(m_mutex);
  const Json::Value* data = json.isObject() ? json.find("presetData", "presetData" + 10) : nullptr;
  if (data && !data->isNull()) {
    const std::string text = data->isString() ? data->asString() : std::string();
    // loadPresetCore reads from a file, so the text goes through a temporary one; the random name
    // keeps two restores from sharing it.
    const juce::File tmp =
        juce::File(juce::String::fromUTF8(tempFolder().c_str()))
            .getChildFile(juce::Uuid().toString());
    ProductHelper::writeDataToFile(text, tmp.getFullPathName().toStdString());
    const Json::Value* uuidValue = json.find("currentPresetUuid", "currentPresetUuid" + 17);
    const bool hasUuid = uuidValue && !uuidValue->isNull();
    const juce::Uuid uuid = hasUuid ? ov::toUuid(*uuidValue) : juce::Uuid::null();
    ov::Preset* named = hasUuid ? presetMenu.getPreset(uuid) : nullptr;
    const juce::File midi = named ? named->getFile(ov::Preset::Midi) : juce::File();
    if (loadPresetCore(tmp, midi, false)) {
      // A state without a UUID belongs to no library preset, so the selection is cleared rather
      // than left on an unrelated one.
      if (!hasUuid)
        presetMenu.currentPreset = nullptr;
      else if (named)
        presetMenu.currentPreset = named;
    } else {
      loadDefaultPreset();
    }
    tmp.deleteFile();
  } else {
    loadDefaultPreset();
  }
  trigger("didDeserializeJson", {});
  if (ruvoChain) {
    const Json::Value* gs = json.isObject() ? json.find("globalSettings", "globalSettings" + 14) : nullptr;
    ruvoChain->SetAllGloableSettings(gs ? *gs : Json::Value());
    const Json::Value* midi = json.isObject() ? json.find("midi", "midi" + 4) : nullptr;
    // Applied last, so the MIDI data stored in the state goes in after any read from the preset's
    // own file.
    if (midi && !midi->isNull()) ruvoChain->DeserializeMidiData(*midi);
  }
}

Json::Value RuvoSigPathModel::serializeToJson() const {
  Lock g(m_mutex);
  Json::Value j(Json::objectValue);
  if (const ov::Preset* p = presetMenu.currentPreset) {
    j["currentPresetUuid"] = ov::toStdString(p->uuid);
    j["currentPresetName"] = p->name.toStdString();
    // The host keeps the rig the user chose: during a preview the chain saved before it, with a
    // quick snap applied the signal path saved before the snaps. Nothing live changes.
    std::string doc;
    if (!previewBackupPath.empty()) ProductHelper::readFileAsData(previewBackupPath, doc);
    if (doc.empty() && quickSnapLoaded && currentSigpathValue.isString()) doc = currentSigpathValue.asString();
    // Also the fallback when the preview backup cannot be read or the saved signal path is empty.
    if (doc.empty()) doc = serializeCurrentPreset();
    j["presetData"] = doc;
    if (ruvoChain) j["midi"] = ruvoChain->SerializeMidiData();
  }
  j["globalSettings"] = ruvoChain ? ruvoChain->GetAllGloableSettings() : Json::Value();
  // The tempo the shell reads back for the host (the document in "presetData" carries it too).
  j["bpm"] = getBpm();
  return j;
}

bool RuvoSigPathModel::savePresetThumbnail(const std::string& base64) {
  Lock g(m_mutex);
  ov::Preset* p = presetMenu.currentPreset;
  if (!p) return false;
  const std::string bytes = crypto::Decryptor::Base64Decode(base64);
  const bool ok = ProductHelper::writeDataToFile(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                 bytes.size(),
                                                 p->getFile(ov::Preset::Thumbnail).getFullPathName().toStdString());
  p->modifiedTime = juce::Time::getCurrentTime();
  // saveMeta stands first so that the new modified time is stored even when the picture could not
  // be written; the result is true only if both succeed.
  return p->saveMeta() && ok;
}

bool RuvoSigPathModel::startPreview(const std::string& presetData) {
  Lock g(m_mutex);
  if (!ruvoChain) return false;
  // Only the first preview makes a backup. Previewing A and then B keeps the rig from before A,
  // and stopPreview returns to that, not to A.
  if (previewBackupPath.empty()) {
    const std::string path = ProductHelper::pathConcatV2(tempFolder(), {ProductHelper::getUUID() + ".tmp"});
    if (!saveCurrentPresetAsFile(juce::File(juce::String::fromUTF8(path.c_str())), "tmp")) {
      OVLOG(2, "preview not started: the live chain could not be backed up to %s", path.c_str());
      return false;
    }
    previewBackupPath = path;
  }
  float tempo = 120.0f;
  if (ruvoChain->loadPresetFromString(presetData, tempo)) setBpm(tempo);
  return true;
}

void RuvoSigPathModel::stopPreview() {
  Lock g(m_mutex);
  if (previewBackupPath.empty()) return;
  const juce::File f(juce::String::fromUTF8(previewBackupPath.c_str()));
  // The empty MIDI file means no MIDI data is read back; the backup holds only the chain document.
  loadPresetCore(f, juce::File(), false);
  f.deleteFile();
  previewBackupPath.clear();
}

bool RuvoSigPathModel::isPreviewing() const {
  Lock g(m_mutex);
  return !previewBackupPath.empty();
}

void RuvoSigPathModel::ProcessMidi(int controller, float value, ov::zema::ParamSetCallback callback) {
  Lock g(m_mutex);
  // The conversion drops the fraction: 63.9 reaches the chain as 63.
  if (ruvoChain) ruvoChain->ProcessMidi(controller, int(value), std::move(callback));
}

void RuvoSigPathModel::processAutomationIfNeed(int automationId, float value, ov::zema::ParamSetCallback callback) {
  Lock g(m_mutex);
  bool found = false;
  if (ruvoChain) ruvoChain->ProcessAutomationIfNeed(automationId, value, std::move(callback), found);
}

// ---- quick snaps -------------------------------------------------------------------------------

std::string RuvoSigPathModel::quickSnapFilePath() {
  std::string p = ZemaZa2Helper().docPath();
  ProductHelper::appendBackslashToPath(p);
  return p + ZemaZa2Helper::QUICK_SNAP_FILE_NAME;
}

// Works on its own copy, so the caller's document is unchanged. A document without "scenes" comes
// back as it was.
Json::Value RuvoSigPathModel::withoutScenes(Json::Value doc) {
  if (doc.isObject() && doc.isMember("scenes")) {
    Json::Value& s = doc["scenes"];
    if (!s.isObject()) s = Json::Value(Json::objectValue);
    s["latestEditedSceneSlot"] = -1;
    s["slot"] = Json::Value(Json::arrayValue);
  }
  return doc;
}

// Takes no lock, so the caller must hold it. The flag is set before reading, so a missing or
// unreadable file is not tried again until queryQuickSnapStatus resets it, and the slots in memory
// stay as they are.
void RuvoSigPathModel::readStoredSnapsOnce() {
  if (m_snapsRead) return;
  m_snapsRead = true;
  Json::Value stored;
  const std::string path = quickSnapFilePath();
  if (!ProductHelper::fileExistsAtPath(path)) return;
  if (!ov::commands::readForUpdate(path, stored) || !stored.isArray()) return;
  for (int i = 0; i < kQuickSnapSlots; ++i) {
    // A short file is padded: with two stored entries, slots 0 and 1 are read and any later slot
    // becomes null.
    const Json::Value& e = Json::ArrayIndex(i) < stored.size() ? stored[Json::ArrayIndex(i)] : Json::Value::nullSingleton();
    quickSnaps[size_t(i)] = e.isString() ? e : Json::Value();
  }
}

bool RuvoSigPathModel::clearAllQuickSnaps() {
  Lock g(m_mutex);
  m_snapsRead = true;  // nothing stored is kept
  quickSnapLoaded = false;
  for (Json::Value& s : quickSnaps) s = Json::Value();
  return SaveQuickSnapToFileSystem();
}

bool RuvoSigPathModel::SaveQuickSnapToFileSystem() {
  Json::Value a(Json::arrayValue);
  for (const Json::Value& s : quickSnaps) a.append(s);
  return ProductHelper::writeJsonToFile(a, quickSnapFilePath());
}

bool RuvoSigPathModel::saveQuickSnap(int index) {
  Lock g(m_mutex);
  if (index < 0 || index >= kQuickSnapSlots) {
    OVLOG(2, "index error");
    return false;
  }
  // The whole array is written back below, so the stored slots must be in memory first; otherwise
  // saving one would erase the others.
  readStoredSnapsOnce();
  Json::Value doc;
  const std::string text = serializeCurrentPreset();
  if (!ProductHelper::readJsonString(text, doc)) doc = Json::Value();
  quickSnaps[size_t(index)] = Json::Value(withoutScenes(doc).toStyledString());
  return SaveQuickSnapToFileSystem();
}

bool RuvoSigPathModel::loadQuickSnap(int index) {
  Lock g(m_mutex);
  if (index < 0 || index >= kQuickSnapSlots) {
    OVLOG(2, "index error");
    return false;
  }
  readStoredSnapsOnce();
  quickSnapLoaded = true;
  const Json::Value& s = quickSnaps[size_t(index)];
  deserializeSigPathDataFromString(s.isString() ? s.asString() : std::string());
  return true;
}

Json::Value RuvoSigPathModel::queryQuickSnapStatus() {
  Lock g(m_mutex);
  // Forces a fresh read, so the answer follows the file when it holds a readable array.
  m_snapsRead = false;
  readStoredSnapsOnce();
  Json::Value a(Json::arrayValue);
  // One boolean per slot, in slot order: a stored string gives true and a cleared slot, being
  // null, gives false.
  for (const Json::Value& s : quickSnaps) a.append(!(s.isNull() || ((s.isArray() || s.isObject()) && s.empty())));
  return a;
}

void RuvoSigPathModel::cancelQuickSnap() {
  Lock g(m_mutex);
  // Lowered before the reload, so serializeToJson no longer prefers the saved path by the time
  // didDeserializeJson goes out.
  quickSnapLoaded = false;
  deserializeSigPathDataFromString(currentSigpath());
}

// Empties the slot without touching the live chain. The loaded flag drops even for an index out of
// range, after which serializeToJson writes the live chain unless a preview is running.
void RuvoSigPathModel::clearQuickSnap(int index) {
  Lock g(m_mutex);
  quickSnapLoaded = false;
  if (index < 0 || index >= kQuickSnapSlots) return;
  readStoredSnapsOnce();
  quickSnaps[size_t(index)] = Json::Value();
  SaveQuickSnapToFileSystem();
}
