/*
 * Reads the user's JSON lists and moves aside those that do not parse. A command that only looks
 * uses readListFile, which leaves the disk as it is. One that will write back uses readForUpdate,
 * which adds the rename and tells the caller whether to go on.
 */
#include "commands/ListFiles.h"

#include <chrono>
#include <filesystem>

#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/ProductHelper.h"
#include "app/ZemaZa2Helper.h"

namespace ov::commands {

ListRead readListFile(const std::string& path, Json::Value& out) {
  out = Json::Value();
  // The error-code overload makes a failed file query count as Missing instead of throwing.
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return ListRead::Missing;
  std::string text;
  if (!ProductHelper::readFileAsData(path, text)) return ListRead::Broken;
  if (!ov::json::parseQuiet(text, out)) {
    out = Json::Value();
    return ListRead::Broken;
  }
  return ListRead::Parsed;
}

bool keepAside(const std::string& path) {
  // The time in milliseconds keeps copies set aside at different moments apart.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  const std::string aside = path + ".broken-" + std::to_string(ms);
  std::error_code ec;
  std::filesystem::rename(path, aside, ec);
  if (ec) {
    OVLOG(OV_LOG_ERR, "list file %s does not parse and could not be kept aside: %s", path.c_str(),
          ec.message().c_str());
    return false;
  }
  OVLOG(OV_LOG_ERR, "list file %s does not parse; kept as %s", path.c_str(), aside.c_str());
  return true;
}

bool readForUpdate(const std::string& path, Json::Value& out) {
  switch (readListFile(path, out)) {
    case ListRead::Missing: return true;
    case ListRead::Parsed: return true;
    // Fails even when the rename worked. The next call then finds no file and may start a new one.
    case ListRead::Broken: keepAside(path); return false;
  }
  return false;
}

std::string userListPath(const std::string& name) {
  return ProductHelper::pathConcatV2(ZemaZa2Helper().docPath(), {name});
}

}  // namespace ov::commands
