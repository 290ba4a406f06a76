/*
 * Answers the page's preset commands by reading ctx.params and writing ctx.result. The constructor
 * wraps each method so that it runs with a live model and under the model's mutex, which is why
 * the methods neither check nor lock. Banks and presets are first resolved from a position or a
 * UUID, then the menu changes the library and the model loads or saves the sound. Factory upgrades
 * and multiple downloads go on after their command has returned, take the mutex themselves and
 * resolve a promise in the page. joinWorkers has to end them before the handler goes.
 */
#include "presets/RuvoPresetsNativeCommandHandler.h"

#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/ProductHelper.h"
#include "app/TextUtils.h"
#include "commands/CommandParams.h"
#include "commands/SigPathCommands.h"
#include "platform/webhost/IWebview.h"

#include <limits>

using ov::json::member;
using Lock = std::lock_guard<std::recursive_mutex>;

namespace {

// A whole JSON number from 0 to 4294967295 names a position; anything else is UUID text.
bool isPosition(const Json::Value& v, unsigned& pos) {
  // Examples: 3 and 3.0 are positions; 2.5, -1, 5000000000 and the string "3" are not, and the
  // callers that accept UUIDs then read them as text. pos is written only on success.
  if (v.isUInt() || (v.isInt() && v.asInt() >= 0)) {
    const Json::UInt64 u = v.asUInt64();
    if (u > 4294967295ull) return false;
    pos = unsigned(u);
    return true;
  }
  if (v.isDouble()) {
    const double d = v.asDouble();
    if (d >= 0 && d <= 4294967295.0 && d == double(Json::UInt64(d))) {
      pos = unsigned(d);
      return true;
    }
  }
  return false;
}

std::string textOf(const Json::Value& v) { return ov::commands::lenientText(v).value_or(std::string()); }
// Unusable input becomes -1, which moveIndexes refuses as a negative index.
int intOf(const Json::Value& v) { return ov::commands::lenientInt(v).value_or(-1); }

std::string styled(const Json::Value& v) { return v.toStyledString(); }

Json::Value pageList(const ov::Bank& b) {
  Json::Value list(Json::arrayValue);
  unsigned i = 0;
  for (const juce::Uuid& u : b.order) {
    auto it = b.presets.find(u);
    // An id in the order without a preset in the map is left out and uses up no number, so the
    // numbers sent to the page have no gaps.
    if (it == b.presets.end()) continue;
    Json::Value e = ov::fe::toJson(it->second);
    e["display_order"] = i++;
    list.append(e);
  }
  return list;
}

// A move inside an order of n: both indexes in 0..n-1 and different.
bool moveIndexes(const Json::Value& params, unsigned n, unsigned& i, unsigned& j) {
  // With n = 3, indexes 0 and 2 pass, while 3 is out of range and 1 with 1 is no move. With n = 0
  // nothing passes. i and j are left alone on refusal.
  const int a = intOf(member(params, "index1")), b = intOf(member(params, "index2"));
  if (a < 0 || b < 0 || unsigned(a) >= n || unsigned(b) >= n || a == b) return false;
  i = unsigned(a);
  j = unsigned(b);
  return true;
}

}  // namespace

// The constructor pairs these names with its method table by position alone. A new command must be
// put at the same place in both lists.
const std::vector<std::string>& RuvoPresetsNativeCommandHandler::commandList() {
  static const std::vector<std::string> names = {
      "GetSupportPresetVersion", "GetPresetVersion", "UpgradeFactoryPreset", "GetUploadPreset",
      "GetUploadPresetById", "GetRawPresetDataById", "SaveDownloadPreset", "SaveDownloadPresetToCloudBank",
      "SaveDownloadMultiplePreset", "StopPreview", "IsPreviewing", "StartPreview", "GetCurrentBankAndPresetName",
      "LoadPresetByBankIdAndPresetId", "LoadPresetThumbnailByBankIdAndPresetId", "CopyPreset", "RenamePreset",
      "MovePresetTo", "DeletePreset", "SaveAsPreset", "SavePreset", "RenameBank", "MoveBankTo", "DeleteBank",
      "NewBank", "MoveFavorTo", "RemoveFromFavorByBankIdAndPresetId", "AddToFavorByBankIdAndPresetId",
      "LoadQuickSnap", "SaveQuickSnap", "QueryQuickSnapStatus", "GetPresetsList", "GetBanksList",
      "GetFavoritesList", "CancelQuickSnap", "ClearQuickSnap", "LoadCurrentSigpath", "SaveCurrentSigpath",
      "GetPresetViewType", "SetPresetViewType", "GetPresetIsNew", "SetPresetIsNew", "ApplyCurrentSigpath",
      "RenameAuthor", "SetPresetCloudId", "SetBankCloudId", "SetPresetSyncTime", "SetBankSyncTime"};
  return names;
}

RuvoPresetsNativeCommandHandler::RuvoPresetsNativeCommandHandler() {
  using H = RuvoPresetsNativeCommandHandler;
  using M = void (H::*)(NativeContext&);
  static const M methods[] = {
      &H::GetSupportPresetVersion, &H::GetPresetVersion, &H::UpgradeFactoryPreset, &H::GetUploadPreset,
      &H::GetUploadPresetById, &H::GetRawPresetDataById, &H::SaveDownloadPreset, &H::SaveDownloadPresetToCloudBank,
      &H::SaveDownloadMultiplePreset, &H::StopPreview, &H::IsPreviewing, &H::StartPreview,
      &H::GetCurrentBankAndPresetName, &H::LoadPresetByBankIdAndPresetId, &H::LoadPresetThumbnailByBankIdAndPresetId,
      &H::CopyPreset, &H::RenamePreset, &H::MovePresetTo, &H::DeletePreset, &H::SaveAsPreset, &H::SavePreset,
      &H::RenameBank, &H::MoveBankTo, &H::DeleteBank, &H::NewBank, &H::MoveFavorTo,
      &H::RemoveFromFavorByBankIdAndPresetId, &H::AddToFavorByBankIdAndPresetId, &H::LoadQuickSnap,
      &H::SaveQuickSnap, &H::QueryQuickSnapStatus, &H::GetPresetsList, &H::GetBanksList, &H::GetFavoritesList,
      &H::CancelQuickSnap, &H::ClearQuickSnap, &H::LoadCurrentSigpath, &H::SaveCurrentSigpath,
      &H::GetPresetViewType, &H::SetPresetViewType, &H::GetPresetIsNew, &H::SetPresetIsNew,
      &H::ApplyCurrentSigpath, &H::RenameAuthor, &H::SetPresetCloudId, &H::SetBankCloudId, &H::SetPresetSyncTime,
      &H::SetBankSyncTime};
  // Fixes the length of the method table, which the loop below indexes by the number of names. It
  // says nothing about their order, so the count is raised along with both lists.
  static_assert(sizeof(methods) / sizeof(methods[0]) == 48);
  std::vector<std::pair<std::string, Command>> table;
  for (size_t i = 0; i < commandList().size(); ++i) {
    const M m = methods[i];
    table.emplace_back(commandList()[i], [this, m](NativeContext& ctx) {
      // Tested before locking, since the mutex belongs to the model. The methods rely on this test
      // and use the pointer directly.
      if (!m_ruvoSigPathModel) {
        OVLOG(2, "RuvoPresets: no live signal-path model for %s", ctx.command.c_str());
        return;
      }
      // Held for the whole command, so a worker never sees a half-changed menu. The mutex is
      // recursive, so code that locks it again on this thread does not block.
      Lock g(m_ruvoSigPathModel->mutex());
      (this->*m)(ctx);
    });
  }
  setCommands(std::move(table));
}

// The download threads read m_stopping through this object, so they must have ended before its
// members are destroyed.
RuvoPresetsNativeCommandHandler::~RuvoPresetsNativeCommandHandler() { joinWorkers(); }

// Must not be called while holding the model's mutex, so not from inside a command: a download
// waiting for that mutex could never finish, and the join would never return.
void RuvoPresetsNativeCommandHandler::joinWorkers() {
  // Downloads look at the flag between items, so the one being saved is completed and the rest are
  // dropped.
  m_stopping = true;
  std::vector<std::thread> downloads;
  {
    std::lock_guard<std::mutex> g(m_downloadsMutex);
    // The threads are moved out under the lock and joined outside it, so m_downloadsMutex is not
    // held during the wait.
    downloads.swap(m_downloads);
  }
  for (auto& t : downloads)
    if (t.joinable()) t.join();
  m_upgrade.join();
  // Cleared again so that downloads started after this call are not cut short at their first item.
  m_stopping = false;
}

// The page that sent the command comes first; the editor's services are used only when the context
// has no web view. With neither, the script is dropped.
void RuvoPresetsNativeCommandHandler::sendScript(NativeContext& ctx, const std::string& script) {
  if (ctx.webview)
    ctx.webview->evaluateScript(script);
  else if (editor)
    editor->postScript(script);
}

// Takes positions only: a UUID gives null here without a log entry, while a position past the end
// is logged.
ov::Bank* RuvoPresetsNativeCommandHandler::bankAt(const Json::Value& v) const {
  unsigned pos = 0;
  if (!isPosition(v, pos)) return nullptr;
  if (pos >= menu().bankOrder.size()) {
    OVLOG(2, "bank position %u out of range", pos);
    return nullptr;
  }
  return menu().getBank(menu().bankOrder[pos]);
}

ov::Bank* RuvoPresetsNativeCommandHandler::bankAddress(const Json::Value& v) const {
  unsigned pos = 0;
  // A value that counts as a position is never tried as a UUID, even when it is out of range.
  if (isPosition(v, pos)) return bankAt(v);
  return menu().getBank(ov::toUuid(textOf(v)));
}

// Returns both the bank and the preset or neither, so callers test a.preset alone and may then use
// a.bank.
RuvoPresetsNativeCommandHandler::Address RuvoPresetsNativeCommandHandler::presetAddress(const Json::Value& params) const {
  Address a;
  const Json::Value& pid = member(params, "preset_id");
  unsigned pos = 0;
  if (isPosition(pid, pos)) {
    const Json::Value& bid = member(params, "bank_id");
    // A position without bank_id counts in the first bank: preset_id 2 alone means the third
    // preset of bank 0.
    a.bank = bankAt(bid.isNull() ? Json::Value(0) : bid);
    if (!a.bank) return {};
    if (pos >= a.bank->order.size()) {
      OVLOG(2, "preset position %u out of range", pos);
      return {};
    }
    a.preset = a.bank->getPreset(a.bank->order[pos]);
    if (!a.preset) return {};
    return a;
  }
  // A UUID is looked up in the whole menu and its owner bank is found from it, so bank_id plays no
  // part in this branch.
  a.preset = menu().getPreset(ov::toUuid(textOf(pid)));
  if (!a.preset) return {};
  a.bank = menu().getOwnerBank(a.preset->uuid);
  if (!a.bank) return {};
  return a;
}

// ---- versions and upgrade ----------------------------------------------------------------------

void RuvoPresetsNativeCommandHandler::GetSupportPresetVersion(NativeContext& ctx) { ctx.result = "1.8"; }

void RuvoPresetsNativeCommandHandler::GetPresetVersion(NativeContext& ctx) {
  ctx.result = Json::Value(Json::objectValue);
  ctx.result["userDocPresetVersion"] = ov::userPresetVersion();
  ctx.result["bundlePresetVersion"] = ov::bundlePresetVersion();
}

void RuvoPresetsNativeCommandHandler::UpgradeFactoryPreset(NativeContext& ctx) {
  const std::string promiseId = textOf(member(ctx.params, "promiseId"));
  RuvoSigPathModel* model = m_ruvoSigPathModel;
  // The callback holds its own reference to the services and the model pointer, not this handler,
  // so the answer does not go through the handler's members.
  auto services = editor;
  const bool started = m_upgrade.start([model, services, promiseId](bool ok) {
    if (ok) {
      // The menu is rebuilt from the new library; the current preset is found again by UUID.
      Lock g(model->mutex());
      model->presetMenu.load(false);
    }
    Json::Value answer(Json::objectValue);
    answer["isSuccess"] = ok;
    answer["errorCode"] = Json::Value();
    // The id is written as a JSON string, so page text cannot end the call early.
    if (services)
      services->postScript("Native.resolve(" + Json::Value(promiseId).toStyledString() + "," + answer.toStyledString() +
                           ")");
  });
  // Tells only whether the upgrade was started. Its outcome reaches the page later, through the
  // promise.
  ctx.result["rc"] = started;
}

// ---- preview -----------------------------------------------------------------------------------

void RuvoPresetsNativeCommandHandler::StartPreview(NativeContext& ctx) {
  const std::string data = textOf(member(ctx.params, "preset_data"));
  const std::string id = textOf(member(ctx.params, "preset_id"));
  // The id is stored only after the model accepted the data, so a refused start leaves the earlier
  // preview id as it was.
  if (!m_ruvoSigPathModel->startPreview(data)) {
    ctx.result["result"] = false;
    return;
  }
  previewPresetId = id;
  Json::Value msg(Json::objectValue);
  msg["action"] = "previewStarted";
  msg["param"]["id"] = previewPresetId;
  sendScript(ctx, "Native.onCumuloPostMessage(" + msg.toStyledString() + ")");
  ctx.result["result"] = true;
}

void RuvoPresetsNativeCommandHandler::StopPreview(NativeContext& ctx) {
  previewPresetId.clear();
  m_ruvoSigPathModel->stopPreview();
  sendScript(ctx, "Native.onCumuloPostMessage({'action':'previewStopped'})");
}

// This is not in the command table, so it makes the model check and takes the lock itself. Unlike
// StopPreview it sends the page no message.
void RuvoPresetsNativeCommandHandler::stopPreviewForHost() {
  if (!m_ruvoSigPathModel) {
    std::printf("[%s][%d] nullptr == m_ruvoSigPathModel\n", __FILE__, __LINE__);
    return;
  }
  Lock g(m_ruvoSigPathModel->mutex());
  previewPresetId.clear();
  m_ruvoSigPathModel->stopPreview();
}

void RuvoPresetsNativeCommandHandler::IsPreviewing(NativeContext& ctx) {
  // There is no separate flag: a non-empty id means a preview is running, so every way of stopping
  // has to clear the id.
  ctx.result["result"]["is_previewing"] = !previewPresetId.empty();
  ctx.result["result"]["preset_id"] = previewPresetId;
}

// ---- loads -------------------------------------------------------------------------------------

void RuvoPresetsNativeCommandHandler::GetCurrentBankAndPresetName(NativeContext& ctx) {
  Json::Value r(Json::objectValue);
  r["valid"] = false;
  r["bankName"] = "";
  r["presetName"] = "";
  if (ov::Preset* p = menu().currentPreset) {
    const ov::Bank* b = menu().getOwnerBank(p->uuid);
    r["bankName"] = b ? b->name.toStdString() : std::string();
    r["presetName"] = p->name.toStdString();
    // Valid needs an owner bank and two non-empty names. A current preset without an owner still
    // reports its own name, but with valid false.
    r["valid"] = b && b->name.isNotEmpty() && p->name.isNotEmpty();
  }
  ctx.result = r;
}

void RuvoPresetsNativeCommandHandler::LoadPresetByBankIdAndPresetId(NativeContext& ctx) {
  const Address a = presetAddress(ctx.params);
  // The answer is the model's own load code, or -1 when the address names no preset.
  ctx.result["result"] = a.preset ? m_ruvoSigPathModel->loadPresetInternal(*a.preset) : -1;
  if (commandManager) commandManager->cleanUndoRedoHistory(ctx.webview);
}

void RuvoPresetsNativeCommandHandler::LoadPresetThumbnailByBankIdAndPresetId(NativeContext& ctx) {
  const Address a = presetAddress(ctx.params);
  ctx.result["result"] = a.preset ? a.preset->getThumbnail() : std::string();
}

// ---- library -----------------------------------------------------------------------------------

void RuvoPresetsNativeCommandHandler::CopyPreset(NativeContext& ctx) {
  const Address a = presetAddress(ctx.params);
  ov::Bank* target = bankAddress(member(ctx.params, "target_bank_id"));
  if (!a.preset || !target) {
    ctx.result["result"] = -1;
    return;
  }
  // The copy gets its own UUID, which is returned so that the page can address it.
  const auto [ok, u] = target->copyFrom(*a.preset);
  ctx.result["result"] = ok ? 1 : -1;
  ctx.result["preset_uuid"] = ov::toStdString(u);
}

void RuvoPresetsNativeCommandHandler::RenamePreset(NativeContext& ctx) {
  const Address a = presetAddress(ctx.params);
  const juce::String name = juce::String::fromUTF8(textOf(member(ctx.params, "new_name")).c_str());
  // The name must be free within the bank. The preset itself is among those checked, so renaming
  // it to its present name is refused as well.
  if (!a.preset || a.bank->hasPresetNamed(name)) {
    ctx.result["result"] = -1;
    return;
  }
  a.preset->name = name;
  a.preset->modifiedTime = juce::Time::getCurrentTime();
  // The bank's list is saved only after the preset's own meta was written.
  const bool ok = a.preset->saveMeta() && a.preset->saveBank();
  ctx.result["result"] = ok ? 1 : -1;
}

void RuvoPresetsNativeCommandHandler::MovePresetTo(NativeContext& ctx) {
  ov::Bank* b = bankAddress(member(ctx.params, "bank_id"));
  unsigned i = 0, j = 0;
  if (!b || !moveIndexes(ctx.params, unsigned(b->order.size()), i, j)) {
    ctx.result["result"] = false;
    return;
  }
  // Only the order list changes; the presets in the map and their files stay where they are.
  ov::detail::updateOrder(b->order, i, j);
  ctx.result["result"] = b->saveMeta();
}

// Shared by the two deletes. The preset is made current before its files load, and null, meaning
// nothing is left to load, gives false.
bool RuvoPresetsNativeCommandHandler::loadReplacement(ov::Preset* p) {
  if (!p) return false;
  menu().setCurrentPreset(p->uuid);
  return m_ruvoSigPathModel->loadPresetCore(p->getFile(ov::Preset::Data), p->getFile(ov::Preset::Midi), false);
}

void RuvoPresetsNativeCommandHandler::DeletePreset(NativeContext& ctx) {
  const Address a = presetAddress(ctx.params);
  if (!a.preset) {
    ctx.result["result"] = false;
    return;
  }
  // The UUID, the current mark and the position are taken now, because a.preset must not be used
  // once removePreset has run.
  const juce::Uuid u = a.preset->uuid;
  const bool wasCurrent = menu().currentPreset == a.preset;
  const unsigned k = a.bank->getPresetOrder(u);
  // The favourites list holds a pointer to the preset beside its UUID, so the entry goes before
  // the preset does.
  if (menu().isFavorite(u)) menu().removePresetFromFavorite(u);
  // The deleted preset never stays current, whatever follows.
  if (wasCurrent) menu().currentPreset = nullptr;
  const bool removed = a.bank->removePreset(u);
  if (!removed || !wasCurrent) {
    ctx.result["result"] = removed;
    return;
  }
  ov::Preset* next = nullptr;
  if (!a.bank->order.empty())
    next = a.bank->getPreset(a.bank->order[k < a.bank->order.size() ? k : 0]);
  else if (ov::Bank* first = menu().getFirstBank())
    next = first->getFirstPreset();
  // For the current preset the answer tells whether the replacement loaded; for any other it tells
  // whether the removal worked.
  ctx.result["result"] = loadReplacement(next);
}

void RuvoPresetsNativeCommandHandler::SaveAsPreset(NativeContext& ctx) {
  ov::Bank* b = bankAddress(member(ctx.params, "bank_id"));
  const juce::String name = juce::String::fromUTF8(textOf(member(ctx.params, "new_name")).c_str());
  // A default-constructed juce::Uuid is a new random id, not a null one.
  const juce::Uuid u;
  const juce::File dir = b ? b->getPath(false).getChildFile(juce::String(ov::toStdString(u))) : juce::File();
  // Noted before createPreset runs, so the clean-up can tell a folder made by this command from
  // one that was there already.
  const bool existed = b && dir.exists();
  if (!b || !b->createPreset(u, name)) {
    // Nothing of a refused preset stays behind: not in memory, and no folder this command made.
    if (b && b->presets.count(u)) {
      b->order.erase(std::remove(b->order.begin(), b->order.end(), u), b->order.end());
      b->presets.erase(u);
      if (!existed) dir.deleteRecursively();
      b->saveMeta();
    }
    ctx.result["result"] = -1;
    return;
  }
  // The new preset becomes current first, since the live sound is then written into that preset's
  // data file.
  menu().setCurrentPreset(u);
  ov::Preset* p = menu().getCurrentPreset();
  if (!p || !m_ruvoSigPathModel->saveCurrentPresetAsFile(p->getFile(ov::Preset::Data), name.toStdString())) {
    ctx.result["result"] = -1;
    return;
  }
  ctx.result["result"] = 1;
  ctx.result["preset_uuid"] = ov::toStdString(u);
  OVLOG(4, "result = %s", styled(ctx.result).c_str());
  const Json::Value& thumb = member(ctx.params, "base64_thumbnail");
  // The answer is already set at this point, so a thumbnail that cannot be saved does not change
  // it; SavePreset does count it.
  if (thumb.isString()) m_ruvoSigPathModel->savePresetThumbnail(thumb.asString());
}

void RuvoPresetsNativeCommandHandler::SavePreset(NativeContext& ctx) {
  ov::Preset* p = menu().currentPreset;
  // The old document is replaced only by a complete new one: a failed write keeps it.
  bool ok = p && m_ruvoSigPathModel->saveCurrentPresetAsFile(p->getFile(ov::Preset::Data), p->name.toStdString());
  const Json::Value& thumb = member(ctx.params, "base64_thumbnail");
  // The thumbnail is written only after the document was saved, and its failure turns the answer
  // into -1.
  if (ok && thumb.isString()) ok = m_ruvoSigPathModel->savePresetThumbnail(thumb.asString());
  ctx.result["result"] = ok ? 1 : -1;
  OVLOG(4, "result = %s", styled(ctx.result).c_str());
}

void RuvoPresetsNativeCommandHandler::RenameBank(NativeContext& ctx) {
  const Json::Value& id = member(ctx.params, "bank_id");
  unsigned pos = 0;
  // Tested ahead of the lookup so that a position past the end gets its own code, -2. An unknown
  // UUID or a name in use gives -1.
  if (isPosition(id, pos) && pos >= menu().bankOrder.size()) {
    ctx.result["result"] = -2;
    return;
  }
  ov::Bank* b = bankAddress(id);
  const juce::String name = juce::String::fromUTF8(textOf(member(ctx.params, "new_name")).c_str());
  bool taken = false;
  // Compares with every bank, the renamed one included, so its present name counts as taken.
  for (const auto& [k, other] : menu().banks) taken |= other.name == name;
  if (!b || taken) {
    ctx.result["result"] = -1;
    return;
  }
  b->name = name;
  b->saveMenu();
  b->saveMeta();
  ctx.result["result"] = 1;
}

void RuvoPresetsNativeCommandHandler::MoveBankTo(NativeContext& ctx) {
  unsigned i = 0, j = 0;
  if (!moveIndexes(ctx.params, unsigned(menu().bankOrder.size()), i, j)) {
    ctx.result["result"] = false;
    return;
  }
  ov::detail::updateOrder(menu().bankOrder, i, j);
  ctx.result["result"] = menu().saveMeta();
}

void RuvoPresetsNativeCommandHandler::DeleteBank(NativeContext& ctx) {
  ov::Bank* b = bankAddress(member(ctx.params, "bank_id"));
  if (!b) {
    ctx.result["result"] = false;
    return;
  }
  // Must be read before removeBank, after which neither the bank nor its presets may be used.
  const bool heldCurrent = menu().currentPreset && b->presets.count(menu().currentPreset->uuid);
  const bool removed = menu().removeBank(b->uuid);
  if (!removed || !heldCurrent) {
    ctx.result["result"] = removed;
    return;
  }
  // With no bank left, or a first bank without presets, nothing is loaded and the answer is false.
  ov::Bank* first = menu().bankOrder.empty() ? nullptr : menu().getFirstBank();
  ctx.result["result"] = first && !first->order.empty() && loadReplacement(first->getFirstPreset());
}

void RuvoPresetsNativeCommandHandler::NewBank(NativeContext& ctx) {
  // This random id names the bank in the menu and is sent back as bank_uuid, also when the command
  // fails.
  const juce::Uuid u;
  ctx.result["bank_uuid"] = ov::toStdString(u);
  const juce::String name = juce::String::fromUTF8(textOf(member(ctx.params, "bank_name")).c_str());
  const juce::String user = juce::String::fromUTF8(textOf(member(ctx.params, "user_id")).c_str());
  const bool cloud = ov::commands::lenientBool(member(ctx.params, "is_cloud")).value_or(false);
  if (!menu().addBank(u, name, user, false, cloud, {}, {})) {
    ctx.result["result"] = 0;
    return;
  }
  ov::Bank* b = menu().getBank(u);
  const juce::File dir = b->getPath(false);
  // The folder must be new: one that already exists is refused, so its contents are never taken
  // over by this bank.
  if (dir.isDirectory() || !dir.createDirectory()) {
    ctx.result["result"] = 0;
    return;
  }
  ctx.result["result"] = (b->saveMeta() && menu().saveMeta()) ? 1 : 0;
}

void RuvoPresetsNativeCommandHandler::MoveFavorTo(NativeContext& ctx) {
  unsigned i = 0, j = 0;
  if (!moveIndexes(ctx.params, unsigned(menu().favorites.size()), i, j)) {
    ctx.result["result"] = false;
    return;
  }
  // favorites is an ordered list of UUID and preset pairs, so a pair moves as one.
  ov::detail::updateOrder(menu().favorites, i, j);
  ctx.result["result"] = menu().saveMeta();
}

void RuvoPresetsNativeCommandHandler::RemoveFromFavorByBankIdAndPresetId(NativeContext& ctx) {
  const Address a = presetAddress(ctx.params);
  ctx.result["result"] = a.preset && menu().removePresetFromFavorite(a.preset->uuid);
}

void RuvoPresetsNativeCommandHandler::AddToFavorByBankIdAndPresetId(NativeContext& ctx) {
  const Address a = presetAddress(ctx.params);
  ctx.result["result"] = a.preset && menu().addPresetToFavorite(a.preset->uuid);
}

void RuvoPresetsNativeCommandHandler::GetPresetsList(NativeContext& ctx) {
  const Json::Value& pos = member(ctx.params, "display_order");
  // A missing display_order means the first bank. A UUID or a position out of range gives an empty
  // list, so the page gets an array in every case.
  ov::Bank* b = bankAt(pos.isNull() ? Json::Value(0) : pos);
  ctx.result = Json::Value(Json::objectValue);
  ctx.result["RuvoPresets"] = b ? pageList(*b) : Json::Value(Json::arrayValue);
}

void RuvoPresetsNativeCommandHandler::GetBanksList(NativeContext& ctx) {
  Json::Value list(Json::arrayValue);
  unsigned i = 0;
  for (const juce::Uuid& u : menu().bankOrder) {
    const ov::Bank* b = menu().getBank(u);
    if (!b) continue;
    Json::Value e(Json::objectValue);
    e["bank_folder"] = ov::toStdString(u);
    e["bank_name"] = b->name.toStdString();
    e["is_factory"] = b->isFactory;
    e["is_cloud"] = b->isCloud;
    e["user_id"] = b->userId.toStdString();
    // These two keys are sent only when set, so the page must treat them as optional.
    if (b->cloudId.isNotEmpty()) e["cloud_id"] = b->cloudId.toStdString();
    if (b->syncTime.isNotEmpty()) e["sync_time"] = b->syncTime.toStdString();
    e["modified_time"] = ov::toTimeText(b->presetsTime);
    e["display_order"] = i++;
    list.append(e);
  }
  ctx.result = Json::Value(Json::objectValue);
  ctx.result["RuvoBanks"] = list;
}

void RuvoPresetsNativeCommandHandler::GetFavoritesList(NativeContext& ctx) {
  Json::Value list(Json::arrayValue);
  unsigned i = 0;
  for (const auto& [u, p] : menu().favorites) {
    // Looked up again by UUID instead of using the stored pointer. A favourite whose preset is
    // gone is skipped and takes no number.
    const ov::Preset* live = menu().getPreset(u);
    if (!live) continue;
    Json::Value e = ov::fe::toJson(*live);
    e["display_order"] = i++;
    list.append(e);
  }
  ctx.result = Json::Value(Json::objectValue);
  ctx.result["Favorites"] = list;
}

// ---- quick snaps and the saved signal path -----------------------------------------------------

void RuvoPresetsNativeCommandHandler::SaveQuickSnap(NativeContext& ctx) {
  // A missing or unusable index reaches the model as -1.
  m_ruvoSigPathModel->saveQuickSnap(intOf(member(ctx.params, "index")));
}

void RuvoPresetsNativeCommandHandler::LoadQuickSnap(NativeContext& ctx) {
  ctx.result["result"] = m_ruvoSigPathModel->loadQuickSnap(intOf(member(ctx.params, "index")));
}

void RuvoPresetsNativeCommandHandler::QueryQuickSnapStatus(NativeContext& ctx) {
  ctx.result = m_ruvoSigPathModel->queryQuickSnapStatus();
}

void RuvoPresetsNativeCommandHandler::CancelQuickSnap(NativeContext&) { m_ruvoSigPathModel->cancelQuickSnap(); }

void RuvoPresetsNativeCommandHandler::ClearQuickSnap(NativeContext& ctx) {
  m_ruvoSigPathModel->clearQuickSnap(intOf(member(ctx.params, "index")));
}

void RuvoPresetsNativeCommandHandler::LoadCurrentSigpath(NativeContext& ctx) {
  ctx.result = m_ruvoSigPathModel->loadCurrentSigpathValue();
}

void RuvoPresetsNativeCommandHandler::SaveCurrentSigpath(NativeContext&) { m_ruvoSigPathModel->saveCurrentSigpath(); }

void RuvoPresetsNativeCommandHandler::ApplyCurrentSigpath(NativeContext& ctx) {
  // Cleared even without a command manager. With one, the change is made through a command,
  // carrying the caller's context.
  m_ruvoSigPathModel->quickSnapLoaded = false;
  if (!commandManager) return;
  commandManager->executeCmd(std::make_shared<ov::commands::ApplyCurrentSigpathCommand>(
      m_ruvoSigPathModel, ov::commands::CommandContext::of(ctx)));
}

// ---- view type and meta fields -----------------------------------------------------------------

void RuvoPresetsNativeCommandHandler::GetPresetViewType(NativeContext& ctx) {
  ctx.result = getPresetViewType ? getPresetViewType() : 0;
}

void RuvoPresetsNativeCommandHandler::SetPresetViewType(NativeContext& ctx) {
  const auto v = ov::commands::lenientInt(member(ctx.params, "PresetViewType"));
  // A value that cannot be read as a number leaves the setting as it was.
  if (v && setPresetViewType) setPresetViewType(*v);
}

void RuvoPresetsNativeCommandHandler::GetPresetIsNew(NativeContext& ctx) {
  const Address a = presetAddress(ctx.params);
  ctx.result = a.preset ? a.preset->isNew : false;
}

void RuvoPresetsNativeCommandHandler::SetPresetIsNew(NativeContext& ctx) {
  const Address a = presetAddress(ctx.params);
  const auto v = ov::commands::lenientBool(member(ctx.params, "IsNew"));
  // Both the preset and a readable value are needed; otherwise nothing is changed or saved. The
  // setters below follow the same rule.
  if (!a.preset || !v) return;
  a.preset->isNew = *v;
  a.preset->modifiedTime = juce::Time::getCurrentTime();
  a.preset->saveMeta();
}

void RuvoPresetsNativeCommandHandler::RenameAuthor(NativeContext& ctx) {
  const Address a = presetAddress(ctx.params);
  const auto v = ov::commands::lenientText(member(ctx.params, "author"));
  if (!a.preset || !v) return;
  a.preset->author = juce::String::fromUTF8(v->c_str());
  a.preset->modifiedTime = juce::Time::getCurrentTime();
  a.preset->saveMeta();
}

void RuvoPresetsNativeCommandHandler::SetPresetCloudId(NativeContext& ctx) {
  const Address a = presetAddress(ctx.params);
  const auto v = ov::commands::lenientText(member(ctx.params, "cloud_id"));
  if (!a.preset || !v) return;
  a.preset->cloudId = juce::String::fromUTF8(v->c_str());
  a.preset->modifiedTime = juce::Time::getCurrentTime();
  a.preset->saveMeta();
}

void RuvoPresetsNativeCommandHandler::SetPresetSyncTime(NativeContext& ctx) {
  const Address a = presetAddress(ctx.params);
  const auto v = ov::commands::lenientText(member(ctx.params, "sync_time"));
  if (!a.preset || !v) return;
  a.preset->syncTime = juce::String::fromUTF8(v->c_str());
  // modifiedTime is left alone here, unlike in the setters above, so recording a sync does not
  // make the preset look edited.
  a.preset->saveMeta();
}

void RuvoPresetsNativeCommandHandler::SetBankCloudId(NativeContext& ctx) {
  ov::Bank* b = bankAddress(member(ctx.params, "bank_id"));
  const auto v = ov::commands::lenientText(member(ctx.params, "cloud_id"));
  if (!b || !v) return;
  b->cloudId = juce::String::fromUTF8(v->c_str());
  // A bank's cloud id and sync time are saved through the menu, whereas a preset saves its own
  // meta.
  menu().saveMeta();
}

void RuvoPresetsNativeCommandHandler::SetBankSyncTime(NativeContext& ctx) {
  ov::Bank* b = bankAddress(member(ctx.params, "bank_id"));
  const auto v = ov::commands::lenientText(member(ctx.params, "sync_time"));
  if (!b || !v) return;
  b->syncTime = juce::String::fromUTF8(v->c_str());
  menu().saveMeta();
}

// ---- cloud -------------------------------------------------------------------------------------

void RuvoPresetsNativeCommandHandler::GetRawPresetDataById(NativeContext& ctx) {
  // Takes a UUID only. A number that would be a position elsewhere is read as text here.
  ov::Preset* p = menu().getPreset(ov::toUuid(textOf(member(ctx.params, "preset_id"))));
  Json::Value data;
  // The document is parsed, not passed on as raw bytes, so an unreadable or malformed file gives
  // an empty object.
  if (!p || !ProductHelper::readJsonFile(p->getFile(ov::Preset::Data).getFullPathName().toStdString(), data)) {
    ctx.result = Json::Value(Json::objectValue);
    return;
  }
  Json::Value r(Json::objectValue);
  r["preset_data"] = styled(data);
  r["preset_meta"] = styled(p->getMeta());
  r["preset_version"] = RuvoSigPathModel::kDocumentVersion;
  r["all_slot_name"] = RuvoSigPathModel::slotNames(data);
  ctx.result = r;
}

void RuvoPresetsNativeCommandHandler::GetUploadPreset(NativeContext& ctx) {
  ov::Preset* p = menu().currentPreset;
  // Serializes the live state, so edits not yet saved are included. GetUploadPresetById reads the
  // stored file instead.
  const std::string doc = p ? m_ruvoSigPathModel->serializeCurrentPreset() : std::string();
  Json::Value check;
  if (!p || !ProductHelper::readJsonString(doc, check)) {
    ctx.result = Json::Value(Json::objectValue);
    return;
  }
  ctx.result = m_ruvoSigPathModel->getUploadPreset(textOf(member(ctx.params, "token")), doc, styled(p->getMeta()));
}

void RuvoPresetsNativeCommandHandler::GetUploadPresetById(NativeContext& ctx) {
  const Address a = presetAddress(ctx.params);
  Json::Value data;
  if (!a.preset ||
      !ProductHelper::readJsonFile(a.preset->getFile(ov::Preset::Data).getFullPathName().toStdString(), data)) {
    ctx.result = Json::Value(Json::objectValue);
    return;
  }
  ctx.result = m_ruvoSigPathModel->getUploadPreset(textOf(member(ctx.params, "token")), styled(data),
                                                   styled(a.preset->getMeta()));
}

void RuvoPresetsNativeCommandHandler::SaveDownloadPreset(NativeContext& ctx) {
  ctx.result["result"] = m_ruvoSigPathModel->saveDownloadPreset(ctx.params, false);
}

void RuvoPresetsNativeCommandHandler::SaveDownloadPresetToCloudBank(NativeContext& ctx) {
  const Json::Value& meta = member(ctx.params, "preset_meta");
  const std::string cloudId = textOf(member(meta, "cloud_id"));
  if (!ctx.params.isObject() || !ctx.params.isMember("bank_id")) {
    ctx.result["result"] = RuvoSigPathModel::getSaveDownloadPresetResult(-6, "");
    return;
  }
  ov::Bank* b = bankAddress(member(ctx.params, "bank_id"));
  // Without a cloud id nothing can be matched: replacing "every preset without one" would wipe
  // the bank's local presets.
  if (!b || cloudId.empty()) {
    // The codes tell the cases apart: -6 for a missing or unknown bank, -7 for a missing cloud id,
    // and -2 below for unusable text or an empty document.
    ctx.result["result"] = RuvoSigPathModel::getSaveDownloadPresetResult(b ? -7 : -6, "");
    return;
  }
  const std::string name = textOf(member(ctx.params, "preset_name"));
  // Refused before the matches go: JUCE text from bytes that are not UTF-8 would overrun, and
  // without a document nothing would take their place.
  if (!ov::isValidUtf8(name) || !ov::isValidUtf8(cloudId) || textOf(member(ctx.params, "preset_data")).empty()) {
    ctx.result["result"] = RuvoSigPathModel::getSaveDownloadPresetResult(-2, "");
    return;
  }
  // Collected first, because removePreset changes the bank's order and must not run while that
  // order is being walked.
  std::vector<juce::Uuid> same;
  for (const juce::Uuid& u : b->order)
    if (b->presets.at(u).cloudId == juce::String::fromUTF8(cloudId.c_str())) same.push_back(u);
  bool replacedCurrent = false;
  for (const juce::Uuid& u : same) {
    if (menu().currentPreset && menu().currentPreset->uuid == u) {
      replacedCurrent = true;
      // Cleared before the removal, so the menu does not keep a pointer to a preset that is gone.
      menu().currentPreset = nullptr;
    }
    menu().removePresetFromFavorite(u);
    b->removePreset(u);
  }
  ctx.result["result"] = m_ruvoSigPathModel->saveDownloadPreset(b, name, textOf(member(ctx.params, "preset_data")), meta,
                                                                textOf(member(ctx.params, "preset_thumbnail")));
  // The replacement is found by name and marked current, without loading its sound. If several
  // presets share the name, the last one in the order is taken.
  if (replacedCurrent)
    for (const juce::Uuid& u : b->order)
      if (b->presets.at(u).name == juce::String::fromUTF8(name.c_str())) menu().setCurrentPreset(u);
}

void RuvoPresetsNativeCommandHandler::SaveDownloadMultiplePreset(NativeContext& ctx) {
  const Json::Value& list = member(ctx.params, "download_list");
  if (!list.isArray()) {
    OVLOG(2, "invalid parameter: %s", styled(ctx.params).c_str());
    ctx.result["is_success"] = false;
    return;
  }
  const std::string promiseId = textOf(member(ctx.params, "promiseId"));
  RuvoSigPathModel* model = m_ruvoSigPathModel;
  auto services = editor;
  // Guards the thread list against joinWorkers, which swaps it out under the same mutex.
  std::lock_guard<std::mutex> g(m_downloadsMutex);
  // The list and the promise id are copied into the thread, since ctx belongs to a command that
  // returns before the work is done.
  m_downloads.emplace_back([this, model, services, promiseId, list] {
    Json::Value kept;
    bool success = true;
    for (const Json::Value& item : list) {
      if (m_stopping) {
        success = false;
        break;
      }
      {
        // Locked for one item at a time, so other commands can run between two downloads. The
        // first item waits until this command has released the mutex.
        Lock lock(model->mutex());
        kept = model->saveDownloadPreset(item, true);
      }
      // A result without a readable returnCode counts as -99, a failure. The first failure ends
      // the run, and presets saved before it stay.
      if (ov::commands::lenientInt(member(kept, "returnCode")).value_or(-99) < 0) {
        success = false;
        break;
      }
    }
    // The page gets the last item's result with is_success added. An empty list leaves kept null,
    // so it becomes an empty object and reports success.
    if (!kept.isObject()) kept = Json::Value(Json::objectValue);
    kept["is_success"] = success;
    if (services)
      services->postScript("Native.resolve(" + Json::Value(promiseId).toStyledString() + "," + kept.toStyledString() + ")");
  });
  // Means only that the download was accepted; the final outcome comes through the promise.
  ctx.result["is_success"] = true;
}
