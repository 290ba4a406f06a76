/*
 * Hands a path to the desktop's file browser and moves files into a trash folder under the
 * application's data folder. Both entry points check the path first and answer false on failure,
 * and the file queries take error codes so that they do not throw. Trashing has two steps, the
 * info record and then the rename, and the record's name decides the file's name.
 */
#include "libraries/FileBrowser.h"

#include "app/DesktopOpen.h"


#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "app/Log.h"
#include "platform/paths/Paths.h"


namespace fs = std::filesystem;

namespace ov::libraries {

bool revealInFileBrowser(const std::string& path) {
  std::error_code ec;
  if (path.empty() || path[0] != '/' || !fs::exists(path, ec)) return false;
  // Read as unsigned, so UTF-8 bytes from 0x80 up pass and only control characters are refused.
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7f) return false;
  return ov::openWithDesktop(fs::is_directory(path, ec) ? path : fs::path(path).parent_path().string());
}

namespace {

std::string percentEncode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned bytes keep both hex indexes within 0 to 15: a space, 0x20, becomes %20.
  for (unsigned char c : s) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace

bool moveToTrash(const std::string& path) {
  std::error_code ec;
  // The status is that of the link itself, so a dangling link can be moved too.
  if (path.empty() || !fs::exists(fs::symlink_status(path, ec))) return false;
  const fs::path trash = fs::path(ov::platform::appDataDir()) / "Trash";
  const fs::path files = trash / "files", info = trash / "info";
  fs::create_directories(files, ec);
  fs::create_directories(info, ec);
  const fs::path src = fs::absolute(path, ec);
  const std::string stem = src.stem().string(), ext = src.extension().string();
  for (int n = 1; n < 10000; ++n) {
    // With "a.txt" taken, the next names tried are "a.2.txt" and "a.3.txt".
    const std::string name = n == 1 ? src.filename().string() : stem + "." + std::to_string(n) + ext;
    const fs::path infoFile = info / (name + ".trashinfo");
    // The info file is made exclusively first: it reserves the name.
    FILE* f = std::fopen(infoFile.c_str(), "wx");
    if (!f) continue;
    char date[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);
    std::fprintf(f, "[Trash Info]\nPath=%s\nDeletionDate=%s\n", percentEncode(src.string()).c_str(), date);
    std::fclose(f);
    fs::rename(src, files / name, ec);
    // A failed rename gives the reserved name back, so no record stays without its file.
    if (ec) {
      fs::remove(infoFile, ec);
      OVLOG(OV_LOG_ERR, "move to trash fail: %s", src.c_str());
      return false;
    }
    return true;
  }
  return false;
}

}  // namespace ov::libraries
