#include "libraries/IRLoaderNativeCommandHandler.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <filesystem>

#include "app/AmpHelpers.h"
#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/ProductHelper.h"
#include "app/ZemaZa2Helper.h"
#include "libraries/IrFileLibMgr.h"
#include "libraries/OVWaveFileErrorHandler.h"
#include "platform/paths/Paths.h"
#include "sigpath/IRuvoSigPath.h"

namespace fs = std::filesystem;
using P = IrFileLibMgr::PropertyNames;

namespace {

constexpr size_t kMaxStoredIrBytes = size_t(64) << 20;

void logResult(const Json::Value& result) {
  OVLOG(OV_LOG_LOG, "result: %s", ProductHelper::styledJson(result).c_str());
}

bool hasWavExtension(const juce::File& f) { return f.getFileExtension().equalsIgnoreCase(".wav"); }

// The *.wav files (any letter case) directly in dir; links are left alone, so nothing outside
// the library is read through them.
juce::Array<juce::File> wavFilesIn(const std::string& dir) {
  juce::Array<juce::File> out;
  const juce::File folder(juce::String::fromUTF8(dir.c_str()));
  if (dir.empty() || !folder.isDirectory()) return out;
  for (const auto& f : folder.findChildFiles(juce::File::findFiles, false, "*"))
    if (hasWavExtension(f) && !f.isSymbolicLink()) out.add(f);
  return out;
}

std::string userSettingPath() {
  return ProductHelper::pathConcat(ZemaZa2Helper().docPath(), ZemaZa2Helper::USER_SETTING_FILE_NAME);
}

std::vector<std::string> pathsOf(const Json::Value& v) {
  std::vector<std::string> out;
  if (!v.isArray() && !v.isObject()) return out;
  for (const Json::Value& e : v) out.push_back(ov::json::str(e));
  return out;
}

juce::File absoluteFile(const std::string& path) {
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return {};
  return juce::File(juce::String::fromUTF8(path.c_str()));
}

}  // namespace

IRLoaderNativeCommandHandler::IRLoaderNativeCommandHandler(IrFileLibMgr* factory, IrFileLibMgr* user, Services services,
                                                           std::unique_ptr<IFactoryIrDecoder> decoder)
    : m_factory(factory), m_user(user), m_services(std::move(services)), m_decoder(std::move(decoder)) {
  auto bind = [this](void (IRLoaderNativeCommandHandler::*f)(NativeContext&)) {
    return [this, f](NativeContext& ctx) { (this->*f)(ctx); };
  };
  using H = IRLoaderNativeCommandHandler;
  setCommands({
      {"GetFactoryIRLoaderCategory", bind(&H::GetFactoryIRLoaderCategory)},
      {"GetIRLoaderCategory", bind(&H::GetIRLoaderCategory)},
      {"AddIRLoaderCategory", bind(&H::AddIRLoaderCategory)},
      {"RenameIRLoaderCategory", bind(&H::RenameIRLoaderCategory)},
      {"RemoveIRLoaderCategory", bind(&H::RemoveIRLoaderCategory)},
      {"GetCurrentIRLoader", bind(&H::GetCurrentIRLoader)},
      {"GetFactoryIRFileListByCategory", bind(&H::GetFactoryIRFileListByCategory)},
      {"GetIRFileListByCategory", bind(&H::GetIRFileListByCategory)},
      {"RemoveIrByUuid", bind(&H::RemoveIrByUuid)},
      {"LoadIrByUuid", bind(&H::LoadIrByUuid)},
      {"parseIrFileAndImport", bind(&H::parseIrFileAndImport)},
      {"CheckIrFileFormatByCategory", bind(&H::CheckIrFileFormatByCategory)},
      {"CheckIrFileFormatByFileList", bind(&H::CheckIrFileFormatByFileList)},
      {"refreshIrFileList", bind(&H::refreshIrFileList)},
      {"refreshAllIrFileList", bind(&H::refreshAllIrFileList)},
      {"OpenIrLocation", bind(&H::OpenIrLocation)},
      {"GetPreviousImportIRPath", bind(&H::GetPreviousImportIRPath)},
  });
}

IRLoaderNativeCommandHandler::~IRLoaderNativeCommandHandler() {
  m_stopping = true;
  joinWorkers();
}

// ---- workers -------------------------------------------------------------------------------

void IRLoaderNativeCommandHandler::startWorker(std::function<void()> job) {
  std::lock_guard<std::mutex> g(m_workersMutex);
  // Finished workers are joined here, so the list stays short in a long session.
  for (auto it = m_workers.begin(); it != m_workers.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = m_workers.erase(it);
    } else {
      ++it;
    }
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  m_workers.push_back({std::thread([job = std::move(job), done] {
                         job();
                         done->store(true);
                       }),
                       done});
}

void IRLoaderNativeCommandHandler::joinWorkers() {
  std::vector<Worker> workers;
  {
    std::lock_guard<std::mutex> g(m_workersMutex);
    workers.swap(m_workers);
  }
  for (auto& w : workers)
    if (w.thread.joinable()) w.thread.join();
}

void IRLoaderNativeCommandHandler::post(const std::string& script) {
  if (m_stopping.load() || !m_services.postScript) return;
  m_services.postScript(script);
}

std::string IRLoaderNativeCommandHandler::alertScript(const std::string& message) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  b["emitUTF8"] = true;
  return "Native.onNativeNotify('ShowAlertMessage',{message:" + Json::writeString(b, Json::Value(message)) +
         ", size:'lg'})";
}

std::string IRLoaderNativeCommandHandler::userLibraryPath() {
  std::string p = m_user ? m_user->libraryPath() : std::string();
  return p.empty() ? ZemaZa2Helper().docIRWavLibs() : p;
}

ov::FxIndex IRLoaderNativeCommandHandler::fxIndexOf(const Json::Value& v) {
  ov::FxIndex i;
  const Json::Value& g = ov::json::member(v, "group");
  if (g.isInt()) {
    i.group = g.asInt();
  } else if (g.isDouble()) {
    const double d = g.asDouble();
    if (std::isfinite(d) && d == std::floor(d) && d >= -2147483648.0 && d <= 2147483647.0) i.group = int32_t(d);
  } else if (g.isUInt() && g.asUInt() <= unsigned(INT32_MAX)) {
    i.group = int32_t(g.asUInt());
  }
  i.channel = ov::json::integer(ov::json::member(v, "channel"));
  i.index = ov::json::integer(ov::json::member(v, "index"));
  return i;
}

// ---- categories and lists ------------------------------------------------------------------

void IRLoaderNativeCommandHandler::GetFactoryIRLoaderCategory(NativeContext& ctx) {
  ctx.result = m_factory ? m_factory->getIrCategoryList() : Json::Value(Json::arrayValue);
  logResult(ctx.result);
}

void IRLoaderNativeCommandHandler::GetIRLoaderCategory(NativeContext& ctx) {
  const Json::Value& load = ov::json::member(ctx.params, "loadFromDisk");
  if (m_user && load.isBool() && load.asBool()) m_user->syncCategoriesWithDisk();
  ctx.result = m_user ? m_user->getIrCategoryList() : Json::Value(Json::arrayValue);
  logResult(ctx.result);
}

void IRLoaderNativeCommandHandler::AddIRLoaderCategory(NativeContext& ctx) {
  const Json::Value& name = ov::json::member(ctx.params, "categoryName");
  const int index = (m_user && name.isString()) ? m_user->addCategory(name.asString()) : -1;
  Json::Value r(Json::objectValue);
  r["category_idx"] = index >= 0 ? index : 0;
  r["status"] = index >= 0 ? 1 : -1;
  ctx.result = r;
  logResult(ctx.result);
}

void IRLoaderNativeCommandHandler::RenameIRLoaderCategory(NativeContext& ctx) {
  const Json::Value& name = ov::json::member(ctx.params, "newName");
  const int index = ov::json::integer(ov::json::member(ctx.params, "category_idx"));
  ctx.result = m_user && name.isString() && m_user->renameCategory(index, name.asString());
  logResult(ctx.result);
}

void IRLoaderNativeCommandHandler::RemoveIRLoaderCategory(NativeContext& ctx) {
  const int index = ov::json::integer(ov::json::member(ctx.params, "category_idx"));
  ctx.result = m_user && m_user->removeCategory(index);
  logResult(ctx.result);
}

void IRLoaderNativeCommandHandler::GetFactoryIRFileListByCategory(NativeContext& ctx) {
  const int index = ov::json::integer(ov::json::member(ctx.params, "index"));
  if (index < 0) {
    OVLOG(OV_LOG_ERR, "categoryIndex < 0 !!!");
    ctx.result = Json::Value();
  } else {
    ctx.result = m_factory ? m_factory->getIrFileList(index) : Json::Value();
  }
  logResult(ctx.result);
}

void IRLoaderNativeCommandHandler::GetIRFileListByCategory(NativeContext& ctx) {
  const int index = ov::json::integer(ov::json::member(ctx.params, "index"));
  if (index < 0) {
    OVLOG(OV_LOG_ERR, "categoryIndex < 0 !!!");
    ctx.result = Json::Value();
  } else {
    ctx.result = m_user ? m_user->getIrFileList(index) : Json::Value();
  }
  logResult(ctx.result);
}

// ---- loading and selection -----------------------------------------------------------------

void IRLoaderNativeCommandHandler::LoadIrByUuid(NativeContext& ctx) {
  const std::string uuid = ov::json::str(ov::json::member(ctx.params, "uuid"));
  std::string path = m_factory ? m_factory->getIrFileFullPathByUuid(uuid) : std::string();
  if (path.empty() && m_user) {
    m_user->markSeen(uuid);
    path = m_user->getIrFileFullPathByUuid(uuid);
  }
  std::error_code ec;
  juce::File temp;
  if (path.empty() || !fs::exists(path, ec) || fs::is_directory(path, ec)) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
      OVLOG(OV_LOG_ERR, "no file extension: %s", path.c_str());
    } else {
      const std::string stored = path.substr(0, dot) + ".encrypted";
      const juce::File storedFile(juce::String::fromUTF8(stored.c_str()));
      const std::string stem = storedFile.getFileNameWithoutExtension().toStdString();
      std::string bytes;
      const bool read = storedFile.existsAsFile() && storedFile.getSize() <= juce::int64(kMaxStoredIrBytes) &&
                        ProductHelper::readFileAsData(stored, bytes);
      if (!read) {
        OVLOG(OV_LOG_ERR, "file can't all be read into memory !!");
      } else {
        std::vector<uint8_t> wav = m_decoder ? m_decoder->decode(std::vector<uint8_t>(bytes.begin(), bytes.end()))
                                             : std::vector<uint8_t>();
        if (wav.empty()) OVLOG(OV_LOG_ERR, "no data to write file: %s", stem.c_str());
        const juce::File dir = juce::File(juce::String::fromUTF8(ov::platform::tempDir().c_str()))
                                   .getChildFile("OrVane")
                                   .getChildFile("ZEMA_ZA2");
        dir.createDirectory();
        // A name of its own, so that two plug-in instances never share the file.
        const juce::File target = dir.getNonexistentChildFile(juce::String::fromUTF8(stem.c_str()), ".wav", true);
        if (ProductHelper::writeDataToFile(wav.data(), (unsigned long)wav.size(), target.getFullPathName().toStdString())) {
          temp = target;
        } else {
          OVLOG(OV_LOG_ERR, "fail to write file: %s", target.getFullPathName().toRawUTF8());
        }
      }
      if (temp == juce::File()) {
        OVLOG(OV_LOG_ERR, "Fail to decrypt factory IR: %s", stored.c_str());
        ctx.result = Json::Value(Json::objectValue);
        ctx.result["rc"] = false;
        return;
      }
      path = temp.getFullPathName().toStdString();
    }
  }
  const ov::FxIndex at = fxIndexOf(ov::json::member(ctx.params, "index"));
  ov::zema::IRuvoSigPath* sig = m_services.sigPath ? m_services.sigPath() : nullptr;
  bool ok = false;
  if (!sig) {
    OVLOG(OV_LOG_ERR, "core is null");
  } else {
    ok = sig->setIRLoaderInfo(at, path);
  }
  if (temp != juce::File()) temp.deleteFile();
  if (ok && m_user) m_user->setCurrentByUuid(uuid);
  ctx.result = Json::Value(Json::objectValue);
  ctx.result["rc"] = ok;
}

void IRLoaderNativeCommandHandler::GetCurrentIRLoader(NativeContext& ctx) {
  Json::Value record = m_user ? m_user->getCurrentIrFileIndexInfo() : Json::Value(Json::objectValue);
  const ov::FxIndex at = fxIndexOf(ov::json::member(ctx.params, "index"));
  std::string name;
  if (ov::zema::IRuvoSigPath* sig = m_services.sigPath ? m_services.sigPath() : nullptr) {
    const Json::Value info = sig->DisplayInfoOfWavFile(at);
    name = ov::json::str(ov::json::member(info, "wavFileName"));
  } else {
    OVLOG(OV_LOG_ERR, "core is null");
  }
  if (name == ov::json::str(record[P::IR_FILE_NAME])) {
    ctx.result = record;
  } else if (m_factory && m_factory->setCurrentIrFileIndexInfoByFileName(name)) {
    ctx.result = m_factory->getCurrentIrFileIndexInfo();
  } else if (m_user && m_user->setCurrentIrFileIndexInfoByFileName(name)) {
    ctx.result = m_user->getCurrentIrFileIndexInfo();
  } else {
    record[P::IR_FILE_NAME] = "";
    record[P::IR_FILE_UUID] = "";
    record["category_idx"] = -1;
    ctx.result = record;
  }
}

void IRLoaderNativeCommandHandler::RemoveIrByUuid(NativeContext& ctx) {
  const std::string uuid = ov::json::str(ov::json::member(ctx.params, "uuid"));
  bool result = false;
  if (m_user) {
    std::lock_guard<std::recursive_mutex> g(m_user->mutex());
    const std::string path = m_user->getIrFileFullPathByUuid(uuid);
    std::error_code ec;
    const auto st = path.empty() ? fs::file_status() : fs::symlink_status(path, ec);
    bool deleted = true;
    if (fs::is_directory(st)) {
      deleted = false;  // an entry never names a folder; nothing is deleted for it
    } else if (fs::exists(st)) {
      deleted = fs::remove(path, ec) && !ec;
    }
    if (!deleted) {
      OVLOG(OV_LOG_ERR, "ir not found: %s, path: %s", uuid.c_str(), path.c_str());
    } else {
      result = m_user->removeEntryByUuid(uuid);
    }
  }
  ctx.result = result;
  logResult(ctx.result);
}

void IRLoaderNativeCommandHandler::OpenIrLocation(NativeContext& ctx) {
  const int index = ov::json::integer(ov::json::member(ctx.params, "index"));
  const std::string folder = m_user ? m_user->categoryFolder(index) : std::string();
  if (folder.empty() || !ProductHelper::isSafePathComponent(folder)) {
    OVLOG(OV_LOG_ERR, "categoryIndex is not availabe: %d", index);
    ctx.result = false;
    return;
  }
  const fs::path list = fs::path(userLibraryPath()) / folder / P::IR_LIBRARY_IR_LIST_FILE_NAME;
  std::error_code ec;
  if (fs::exists(list, ec) && !fs::is_directory(list, ec)) {
    if (m_services.reveal) m_services.reveal(list.string());
    ctx.result = true;
    return;
  }
  fs::create_directories(list.parent_path(), ec);
  if (m_services.reveal) m_services.reveal(list.parent_path().string());
  OVLOG(OV_LOG_ERR, "no IRList.json, path: %s", list.c_str());
  ctx.result = false;
}

// ---- import and format checks --------------------------------------------------------------

void IRLoaderNativeCommandHandler::parseIrFileAndImport(NativeContext& ctx) {
  const int index = ov::json::integer(ov::json::member(ctx.params, "category_idx"));
  const std::vector<std::string> files = pathsOf(ov::json::member(ctx.params, "filesPath"));
  if (!files.empty()) {
    const juce::File first = absoluteFile(files.front());
    const juce::File folder = first.getParentDirectory();
    if (first != juce::File() && folder.isDirectory()) {
      const std::string settings = userSettingPath();
      Json::Value root(Json::objectValue);
      bool ok = true;
      std::error_code ec;
      if (fs::exists(settings, ec)) {
        std::string data;
        ok = ProductHelper::readFileAsData(settings, data) && ProductHelper::readJsonString(data, root) && root.isObject();
        // Other parts keep their keys in this file: one that does not parse is left as it is.
        if (!ok) OVLOG(OV_LOG_ERR, "user settings do not parse, kept and not written: %s", settings.c_str());
      }
      if (ok) {
        root[P::PREVIOUS_IMPORT_IR_FOLDER_PATH] = folder.getFullPathName().toStdString();
        ProductHelper::writeJsonToFile(root, settings);
      }
    }
  }
  startWorker([this, index, files] {
    const int valid = importFiles(index, files);
    Json::Value ev(Json::objectValue);
    ev["valid_count"] = valid;
    ev["category_idx"] = index;
    post("Native.onNativeNotify('IRLoader.parseIrFileAndImportDone'," + ProductHelper::styledJson(ev) + ")");
  });
  ctx.result = Json::Value(Json::objectValue);
  ctx.result["rc"] = true;
}

int IRLoaderNativeCommandHandler::importFiles(int index, const std::vector<std::string>& files) {
  std::lock_guard<std::mutex> ops(m_fileOpsMutex);
  OVWaveFileErrorHandler checker;
  const std::string folder = m_user ? m_user->categoryFolder(index) : std::string();
  const juce::File dest(juce::String::fromUTF8(
      (folder.empty() ? userLibraryPath() : ProductHelper::pathConcat(userLibraryPath(), folder)).c_str()));
  juce::Array<juce::File> imported;
  for (const std::string& p : files) {
    if (m_stopping.load()) return 0;
    const juce::File src = absoluteFile(p);
    if (src == juce::File()) continue;
    std::string name;
    if (checker.checkFile(src)) {
      name = src.getFileName().toStdString();
    } else if (checker.m_errorCode == OVWaveFileErrorHandler::kNameTooLong) {
      // The shortened name is held to every other rule before anything is copied.
      const std::string legal = ZemaAmp2Helper::createLegalIrFileName(src.getFileName().toStdString());
      if (legal.empty() || !checker.checkFileAs(src, legal)) continue;
      name = legal;
    } else {
      continue;
    }
    juce::File target = dest.getChildFile(juce::String::fromUTF8(name.c_str()));
    if (target.exists()) target = target.getNonexistentSibling(true);
    if (ProductHelper::copyItemAtPath(src.getFullPathName().toStdString(), target.getFullPathName().toStdString()))
      imported.add(target);
  }
  if (imported.isEmpty() || !m_user) return 0;
  return m_user->AddMultipleFile(index, imported);
}

void IRLoaderNativeCommandHandler::CheckIrFileFormatByCategory(NativeContext& ctx) {
  Json::Value r(Json::objectValue);
  r["isFileNameOver20Letter"] = false;
  const int index = ov::json::integer(ov::json::member(ctx.params, "category_idx"));
  const std::string folder = m_user ? m_user->categoryFolder(index) : std::string();
  if (m_user && index >= 0 && index < m_user->categoryCount()) {
    OVWaveFileErrorHandler checker;
    const std::string dir =
        ProductHelper::isSafePathComponent(folder) ? ProductHelper::pathConcat(userLibraryPath(), folder) : std::string();
    for (const auto& f : wavFilesIn(dir))
      if (!checker.checkFile(f) && checker.m_errorCode == OVWaveFileErrorHandler::kNameTooLong) {
        r["isFileNameOver20Letter"] = true;
        break;
      }
  } else {
    OVLOG(OV_LOG_ERR, "categoryIndex is not available: %d", index);
    r = Json::Value();
  }
  ctx.result = r;
  logResult(ctx.result);
}

void IRLoaderNativeCommandHandler::CheckIrFileFormatByFileList(NativeContext& ctx) {
  Json::Value r(Json::objectValue);
  r["isFileNameOver20Letter"] = false;
  const Json::Value& list = ov::json::member(ctx.params, "filesPath");
  if (list.isArray()) {
    OVWaveFileErrorHandler checker;
    for (const Json::Value& e : list) {
      const std::string text = ov::json::str(e);
      const juce::File f = absoluteFile(text);
      if (f == juce::File() || !f.existsAsFile()) {
        OVLOG(OV_LOG_ERR, "file doesn't exist, %s", text.c_str());
        continue;
      }
      if (!checker.checkFile(f) && checker.m_errorCode == OVWaveFileErrorHandler::kNameTooLong) {
        r["isFileNameOver20Letter"] = true;
        break;
      }
    }
  } else {
    OVLOG(OV_LOG_ERR, "filesPathList is empty, %s", ProductHelper::styledJson(list).c_str());
    r = Json::Value();
  }
  ctx.result = r;
  logResult(ctx.result);
}

void IRLoaderNativeCommandHandler::GetPreviousImportIRPath(NativeContext& ctx) {
  std::string path = ProductHelper::userDesktopPath();
  Json::Value root;
  std::string data;
  const std::string settings = userSettingPath();
  std::error_code ec;
  if (fs::is_regular_file(settings, ec) && ProductHelper::readFileAsData(settings, data) &&
      ProductHelper::readJsonString(data, root)) {
    const Json::Value& v = ov::json::member(root, P::PREVIOUS_IMPORT_IR_FOLDER_PATH.c_str());
    if (!v.isNull()) path = ov::json::str(v);
  }
  ctx.result = path;
}

// ---- rescans -------------------------------------------------------------------------------

void IRLoaderNativeCommandHandler::refreshIrFileList(NativeContext& ctx) {
  const int index = ov::json::integer(ov::json::member(ctx.params, "category_idx"));
  startWorker([this, index] {
    const bool changed = refreshIrFileListByCatefory(index);
    post(std::string("Native.onNativeNotify('IRLoader.refreshIrFileListDone',{need_to_reload:") + (changed ? "1" : "0") +
         "})");
  });
  ctx.result = Json::Value(Json::objectValue);
  ctx.result["rc"] = true;
}

void IRLoaderNativeCommandHandler::refreshAllIrFileList(NativeContext& ctx) {
  const int n = m_user ? m_user->categoryCount() : 0;
  startWorker([this, n] {
    bool changed = false;
    for (int i = 0; i < n && !m_stopping.load(); ++i) changed = refreshIrFileListByCatefory(i) || changed;
    post(std::string("Native.onNativeNotify('IRLoader.refreshAllIrFileListDone',{need_to_reload:") +
         (changed ? "1" : "0") + "})");
  });
  ctx.result = Json::Value(Json::objectValue);
  ctx.result["rc"] = true;
}

bool IRLoaderNativeCommandHandler::refreshIrFileListByCatefory(int index) {
  if (!m_user) return false;
  std::lock_guard<std::mutex> ops(m_fileOpsMutex);
  const std::string folder = m_user->categoryFolder(index);
  if (!folder.empty() && !ProductHelper::isSafePathComponent(folder)) return false;
  const std::string dir = folder.empty() ? userLibraryPath() : ProductHelper::pathConcat(userLibraryPath(), folder);
  Json::Value entries = m_user->getIrFileList(index);
  bool changed = false;

  // Entries whose file has gone.
  if (entries.isArray()) {
    Json::Value kept(Json::arrayValue);
    std::vector<Json::Value> rev;
    for (Json::ArrayIndex i = entries.size(); i-- > 0;) {
      const std::string name = ov::json::str(entries[i][P::IR_FILE_NAME]);
      std::error_code ec;
      const bool usable = ProductHelper::isSafePathComponent(name);
      if (usable && !fs::exists(fs::symlink_status(fs::path(dir) / name, ec))) {
        m_user->removeIrFileByName(index, name);
        changed = true;
      } else {
        rev.push_back(entries[i]);
      }
    }
    for (auto it = rev.rbegin(); it != rev.rend(); ++it) kept.append(*it);
    entries = kept;
    if (changed) m_user->updateListToFileSystem(index);
  }

  // New files.
  OVWaveFileErrorHandler checker;
  juce::Array<juce::File> accepted;
  int failed = 0;
  std::string failMessage;
  const juce::File dirFile(juce::String::fromUTF8(dir.c_str()));
  for (const juce::File& f : wavFilesIn(dir)) {
    if (m_stopping.load()) return changed;
    const std::string name = f.getFileName().toStdString();
    bool listed = false;
    if (entries.isArray())
      for (const Json::Value& e : entries)
        if (ov::json::str(e[P::IR_FILE_NAME]) == name) listed = true;
    if (listed) continue;
    if (checker.checkFile(f)) {
      accepted.add(f);
      continue;
    }
    if (checker.m_errorCode == OVWaveFileErrorHandler::kNameTooLong) {
      const std::string legal = ZemaAmp2Helper::createLegalIrFileName(name);
      if (!legal.empty() && checker.checkFileAs(f, legal)) {
        juce::File target = dirFile.getChildFile(juce::String::fromUTF8(legal.c_str()));
        if (target.exists()) target = target.getNonexistentSibling(true);
        if (f.moveFileTo(target)) accepted.add(target);
        continue;
      }
      if (checker.m_errorCode == OVWaveFileErrorHandler::kOk) continue;
    }
    const juce::File tmp = dirFile.getChildFile("tmp");
    tmp.createDirectory();
    const juce::File target = tmp.getChildFile(f.getFileName());
    if (!(tmp.isDirectory() && !tmp.isSymbolicLink() && f.moveFileTo(target)) && f.existsAsFile() &&
        m_services.moveToTrash)
      m_services.moveToTrash(f.getFullPathName().toStdString());
    ++failed;
    failMessage = checker.m_errorMessage;
  }
  if (failed == 1) post(alertScript(failMessage));
  if (failed > 1) post(alertScript("There are some files format error."));
  if (!accepted.isEmpty()) {
    const int rc = m_user->AddMultipleFile(index, accepted);
    changed = changed || rc != 0;
  }
  return changed;
}
