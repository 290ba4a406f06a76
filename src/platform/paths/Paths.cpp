/*
 * Works out per-user folders, the bundle's resources folder and a network hardware address from
 * the environment and the file system. Each folder getter tries OV_ROOT first, then its own
 * variable, then a default, and reads the environment afresh on every call because nothing is
 * cached. Failures come back as an empty string or false. Only runtimeDir can create a folder, and
 * only on request.
 */
#include "platform/paths/Paths.h"

#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace ov::platform {
namespace {

// A variable set to an empty string reads as unset, so callers test only empty().
std::string envOr(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : std::string();
}

// Stops at one character so that the root "/" survives; "/a//" becomes "/a".
std::string stripTrailing(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string root() { return stripTrailing(envOr("OV_ROOT")); }

// Never empty: HOME, then the password database, then /tmp.
std::string home() {
  std::string h = envOr("HOME");
  if (h.empty()) {
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) h = pw->pw_dir;
  }
  return stripTrailing(h.empty() ? std::string("/tmp") : h);
}

// Reads one XDG user folder ("XDG_DOCUMENTS_DIR") from the environment or user-dirs.dirs.
std::string xdgUserDir(const char* key, const char* fallback) {
  std::string v = envOr(key);
  if (!v.empty()) return stripTrailing(v);
  std::string cfg = envOr("XDG_CONFIG_HOME");
  if (cfg.empty()) cfg = home() + "/.config";
  std::ifstream in(cfg + "/user-dirs.dirs");
  std::string line;
  const std::string prefix = std::string(key) + "=";
  while (std::getline(in, line)) {
    // The key must start the line, so commented-out entries are passed over.
    if (line.rfind(prefix, 0) != 0) continue;
    std::string val = line.substr(prefix.size());
    if (val.size() >= 2 && val.front() == '"' && val.back() == '"') val = val.substr(1, val.size() - 2);
    // Drops the five characters of "$HOME": "$HOME/Docs" with home /u gives "/u/Docs".
    if (val.rfind("$HOME", 0) == 0) val = home() + val.substr(5);
    // A value that is still not absolute is ignored and the scan goes on.
    if (!val.empty() && val.front() == '/') return stripTrailing(val);
  }
  return home() + "/" + fallback;
}

// A relative value is ignored in favour of the fallback below home.
std::string xdgBase(const char* key, const char* fallbackBelowHome) {
  std::string v = envOr(key);
  if (!v.empty() && v.front() == '/') return stripTrailing(v);
  return home() + "/" + fallbackBelowHome;
}

// A folder that only this user can reach: created 0700 if missing, refused when it exists
// with another owner or with group/other access.
bool ensurePrivateDir(const std::string& p) {
  struct stat st{};
  // lstat does not follow a symbolic link, so a link at this path fails the directory test below
  // even when its target is a folder.
  if (lstat(p.c_str(), &st) != 0) {
    std::error_code ec;
    fs::create_directories(fs::path(p).parent_path(), ec);
    // EEXIST is let through because another process may have made the folder since the first
    // lstat; the second lstat fetches what is there now, for the same checks.
    if (mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (lstat(p.c_str(), &st) != 0) return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
  // Mode 0700 leaves 0 here; 0750 leaves 050 and is refused.
  if ((st.st_mode & 077) != 0) return false;
  return true;
}

bool readSmallFile(const fs::path& p, std::string& out) {
  std::ifstream in(p);
  if (!in) return false;
  std::getline(in, out);
  return true;
}

// out is written only once all six fields have parsed; text after the sixth is ignored.
bool parseMac(const std::string& text, unsigned char out[6]) {
  unsigned v[6];
  if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
    return false;
  for (int i = 0; i < 6; ++i) out[i] = static_cast<unsigned char>(v[i]);
  return true;
}

}  // namespace

std::string documentsDir() {
  if (auto r = root(); !r.empty()) return r + "/Documents";
  return xdgUserDir("XDG_DOCUMENTS_DIR", "Documents");
}

std::string desktopDir() {
  if (auto r = root(); !r.empty()) return r + "/Desktop";
  return xdgUserDir("XDG_DESKTOP_DIR", "Desktop");
}

std::string appDataDir() {
  if (auto r = root(); !r.empty()) return r + "/AppData";
  return xdgBase("XDG_DATA_HOME", ".local/share");
}

std::string logDir() {
  if (auto r = root(); !r.empty()) return r + "/Logs";
  return xdgBase("XDG_STATE_HOME", ".local/state");
}

std::string tempDir() {
  if (auto r = root(); !r.empty()) return r + "/tmp";
  std::string t = envOr("TMPDIR");
  return (t.empty() || t.front() != '/') ? std::string("/tmp") : stripTrailing(t);
}

// Without create the path is only computed, so the folder may not exist. With create, an empty
// result means the checks in ensurePrivateDir failed.
std::string runtimeDir(bool create) {
  std::string dir;
  if (auto r = root(); !r.empty())
    dir = r + "/run";
  else if (std::string x = envOr("XDG_RUNTIME_DIR"); !x.empty() && x.front() == '/')
    dir = stripTrailing(x);
  else
    dir = tempDir() + "/ov-runtime-" + std::to_string(getuid());
  if (create && !ensurePrivateDir(dir)) return {};
  return dir;
}

std::string loadedBinaryPath() {
  Dl_info info{};
  // Looking up this function's own address names the shared object that holds it, where
  // /proc/self/exe would name the host program of a plug-in.
  if (dladdr(reinterpret_cast<void*>(&loadedBinaryPath), &info) == 0 || !info.dli_fname) return {};
  std::error_code ec;
  fs::path p = fs::canonical(info.dli_fname, ec);
  if (ec) {
    // An executable started through PATH may report a bare name.
    p = fs::canonical("/proc/self/exe", ec);
    if (ec) return {};
  }
  return p.string();
}

std::string bundleResourcesDir() {
  if (std::string o = envOr("OV_RESOURCES_DIR"); !o.empty()) return stripTrailing(o);
  return bundleResourcesDirFor(loadedBinaryPath());
}

std::string bundleResourcesDirFor(const std::string& bin) {
  if (bin.empty()) return {};
  std::error_code ec;
  fs::path dir = fs::path(bin).parent_path();
  // Looks in the binary's folder and up to three parents. For /p/Contents/arch/x.so, level 0 tries
  // /p/Contents/arch and level 1 finds /p/Contents/Resources.
  for (int level = 0; level < 4 && !dir.empty(); ++level) {
    for (const char* name : {"Resources", "resources"}) {
      fs::path cand = dir / name;
      if (fs::is_directory(cand / "HTML", ec)) return cand.string();
    }
    if (dir == dir.root_path()) break;
    dir = dir.parent_path();
  }
  return {};
}

bool primaryMacAddressFrom(const std::string& netClassDir, unsigned char out[6]) {
  std::error_code ec;
  std::vector<std::string> names;
  for (auto it = fs::directory_iterator(netClassDir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    names.push_back(it->path().filename().string());
  // Directory iteration has no defined order; sorting keeps the choice the same from run to run.
  std::sort(names.begin(), names.end());
  bool haveFallback = false;
  unsigned char fallback[6]{};
  for (const auto& n : names) {
    if (n == "lo") continue;
    fs::path d = fs::path(netClassDir) / n;
    std::string addr, type, state;
    if (!readSmallFile(d / "address", addr)) continue;
    unsigned char mac[6];
    if (!parseMac(addr, mac)) continue;
    if (std::all_of(mac, mac + 6, [](unsigned char b) { return b == 0; })) continue;
    // The result is not checked: a missing type file leaves type empty, and the interface stays a
    // candidate.
    readSmallFile(d / "type", type);
    if (!type.empty() && type != "1") continue;  // ARPHRD_ETHER only
    readSmallFile(d / "operstate", state);
    if (state == "up") {
      std::memcpy(out, mac, 6);
      return true;
    }
    // Keeps the first candidate that is not up. With eth0 down and wlan0 up, wlan0 is returned;
    // with both down, eth0 is.
    if (!haveFallback) {
      std::memcpy(fallback, mac, 6);
      haveFallback = true;
    }
  }
  // When nothing was found, out is left untouched.
  if (haveFallback) std::memcpy(out, fallback, 6);
  return haveFallback;
}

bool primaryMacAddress(unsigned char out[6]) { return primaryMacAddressFrom("/sys/class/net", out); }

}  // namespace ov::platform
