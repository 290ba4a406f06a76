/*
 * Reads debug switches from a JSON file and opens or closes the product log accordingly. The log
 * goes to a file logger installed in the global output manager; the logging switch only widens the
 * mask and adds the stderr echo, so the logger is installed either way.
 */
#include "app/DebugMode.h"

#include <json/json.h>

#include "app/Log.h"
#include "app/ZemaZa2Helper.h"

namespace util {

DebugModeManager::DebugModeManager() {
  std::string p = ZemaZa2Helper().docPath();
  ProductHelper::appendBackslashToPath(p);
  load(p + "debug.json");
}

DebugModeManager::DebugModeManager(const std::string& debugJsonPath) { load(debugJsonPath); }

void DebugModeManager::load(const std::string& path) {
  Json::Value doc;
  // The object test must come first, because looking up a key in an array or a number throws.
  if (!ProductHelper::readJsonFile(path, doc) || !doc.isObject()) return;
  auto flag = [&](const char* key, bool& out) {
    const Json::Value& v = doc[key];
    // Only a real JSON boolean counts; a missing key or the text "true" leaves the default.
    if (v.isBool()) out = v.asBool();
  };
  flag("DEBUG_LOG_ENABLE", logEnabled_);
  flag("DEBUG_IPC_SERVER_ENABLE", ipcServerEnabled_);
  flag("DEBUG_DEV_SETTINGS_ENABLE", devSettingsEnabled_);
  if (const Json::Value& v = doc["DEBUG_FE_INIT_URL"]; v.isString()) feInitUrl_ = v.asString();
}

}  // namespace util

namespace ov {

std::shared_ptr<EncryptedFileLogger> openProductLog(const util::DebugModeManager& debugMode,
                                                    const std::string& publicKeyPem) {
  ZemaZa2Helper h;
  const juce::File folder(juce::String::fromUTF8(h.logFolderPath().c_str()));
  const juce::File logFile = folder.getChildFile(juce::String::fromUTF8(ZemaZa2Helper::LOG_FILE_NAME.c_str()));
  if (logFile.existsAsFile() && logFile.getSize() > kLogRollOverBytes) {
    const juce::File backup = folder.getChildFile(juce::String::fromUTF8(ZemaZa2Helper::BACKUP_LOG_FILE_NAME.c_str()));
    logFile.moveFileTo(backup);
    // If the move fails, this removes the oversized file so that logging still starts afresh;
    // after a successful move there is nothing left to delete.
    logFile.deleteFile();
  }
  auto logger = std::make_shared<EncryptedFileLogger>(logFile, juce::String(), kLogRollOverBytes, publicKeyPem);
  gDebugOutputManager.setLogger(logger);
  if (debugMode.logEnabled()) {
    gDebugOutputManager.mask |= 109u;
    gDebugOutputManager.echoToStderr = true;
  }
  return logger;
}

std::shared_ptr<EncryptedFileLogger> openProductLog() {
  return openProductLog(Singleton<util::DebugModeManager>::GetInstance());
}

void closeProductLog() {
  // Logged before the logger is detached, or the line would not reach the file.
  OVLOG(1, "processor shut down");
  gDebugOutputManager.setLogger(nullptr);
}

}  // namespace ov
