#pragma once
// The per-user diagnostics switches ("debug.json" in the document folder) and the log file.
#include <memory>
#include <string>

#include "app/EncryptedLog.h"
#include "app/Singleton.h"

namespace util {

class DebugModeManager {
public:
  // Reads docPath()/debug.json of the plug-in.
  DebugModeManager();
  // Reads the given file (tests, tools).
  explicit DebugModeManager(const std::string& debugJsonPath);

  bool logEnabled() const { return logEnabled_; }
  bool ipcServerEnabled() const { return ipcServerEnabled_; }
  bool devSettingsEnabled() const { return devSettingsEnabled_; }
  const std::string& feInitUrl() const { return feInitUrl_; }

private:
  void load(const std::string& path);
  bool logEnabled_ = false;
  bool ipcServerEnabled_ = false;
  bool devSettingsEnabled_ = false;
  std::string feInitUrl_;
};

}  // namespace util

namespace ov {

constexpr long long kLogRollOverBytes = 5 * 1024 * 1024;  // 5,242,880

// Opens the log for a processor: rolls a log file above 5 MiB over to the backup name,
// creates the encrypted file logger on it, installs it process-wide and widens the mask when
// the debug-mode record asks for it. The caller keeps the returned logger.
std::shared_ptr<EncryptedFileLogger> openProductLog(const util::DebugModeManager& debugMode,
                                                    const std::string& publicKeyPem = juce::pub_rsa);
// Same, with the process-wide debug-mode record.
std::shared_ptr<EncryptedFileLogger> openProductLog();
// Logs the shutdown at "[INF]" and clears the process-wide logger.
void closeProductLog();

}  // namespace ov
