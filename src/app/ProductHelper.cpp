#include "app/ProductHelper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <juce_core/juce_core.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/JsonSafe.h"
#include "app/Log.h"
#include "platform/paths/Paths.h"

namespace fs = std::filesystem;

// ---- path text -------------------------------------------------------------------------------

void ProductHelper::appendBackslashToPath(std::string& path) {
  if (path.empty() || path.back() != '/') path += '/';
}

std::string ProductHelper::pathConcat(std::string a, std::string b) {
  appendBackslashToPath(a);
  return a + b;
}

std::string ProductHelper::pathConcatV2(std::string base, std::initializer_list<std::string> parts) {
  appendBackslashToPath(base);
  for (const auto& p : parts) {
    base += p;
    appendBackslashToPath(base);
  }
  if (!base.empty()) base.pop_back();
  return base;
}

bool ProductHelper::isSafePathComponent(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

bool ProductHelper::isSafeRelativePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string comp = path.substr(start, end - start);
    // A trailing separator is tolerated; an empty inner component is not.
    if (comp.empty() && end == path.size() && start > 0) break;
    if (!isSafePathComponent(comp)) return false;
    start = end + 1;
  }
  return true;
}

// ---- platform folders --------------------------------------------------------------------------

std::string ProductHelper::userDesktopPath() { return ov::platform::desktopDir(); }

std::string ProductHelper::bundlePath() { return ov::platform::bundleResourcesDir(); }

std::string ProductHelper::systemTempPath() { return ov::platform::tempDir() + "/"; }

std::string ProductHelper::bundleFactoryDefaultLocalPresets() {
  std::string p = bundlePath();
  appendBackslashToPath(p);
  p += "HTML";
  appendBackslashToPath(p);
  p += "FactoryDefaultLocalPresets";
  appendBackslashToPath(p);
  p.pop_back();
  return p;
}

std::string ProductHelper::getUUID() {
  const std::string hex = juce::Uuid().toString().toStdString();
  std::string s = hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
                  "-" + hex.substr(20, 12);
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// ---- files and folders -------------------------------------------------------------------------

bool ProductHelper::fileExistsAtPath(std::string path) {
  if (path.empty()) return false;
  std::error_code ec;
  return fs::exists(path, ec);
}

void ProductHelper::createDirectoryAtPath(std::string path) {
  const juce::Result r = juce::File(juce::String::fromUTF8(path.c_str())).createDirectory();
  if (r.failed()) OVLOG(2, "create %s fail. err msg = %s", path.c_str(), r.getErrorMessage().toRawUTF8());
}

bool ProductHelper::removeItemAtPath(std::string path) {
  if (path.empty()) return true;
  std::error_code ec;
  fs::remove_all(path, ec);
  return !ec;
}

namespace {

// The process umask without changing it (umask() itself would race other threads).
mode_t currentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      try {
        return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8) & 0777);
      } catch (...) {
        break;
      }
    }
  }
  return 022;
}

// Writing through a symlink replaces what it points to, not the link.
fs::path resolveLinks(fs::path p) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
    const fs::path to = fs::read_symlink(p, ec);
    if (ec) return p;
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  return p;
}

constexpr size_t kTmpSuffix = 6;  // mkstemp's XXXXXX
constexpr auto kStaleAfter = std::chrono::minutes(10);

// Temporary siblings left by a write that was killed are removed by the next write beside them.
void removeStaleTemps(const fs::path& dir, const std::string& prefix) {
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() != prefix.size() + kTmpSuffix || name.compare(0, prefix.size(), prefix) != 0) continue;
    std::error_code e2;
    if (!it->is_regular_file(e2) || it->is_symlink(e2)) continue;
    const auto t = it->last_write_time(e2);
    if (!e2 && now - t > kStaleAfter) fs::remove(it->path(), e2);
  }
}

}  // namespace

bool ProductHelper::atomicWrite(const std::string& path, const void* data, size_t size, int* err) {
  auto fail = [&](int e) {
    if (err) *err = e;
    return false;
  };
  if (path.empty()) return fail(ENOENT);
  const fs::path target = resolveLinks(fs::path(path));
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // Names near the 255-byte limit get a short temporary name.
  const std::string base = target.filename().string();
  const std::string prefix = base.size() > 200 ? std::string(".tmp-") : "." + base + ".tmp-";
  removeStaleTemps(dir, prefix);
  std::string tmpl = (dir / (prefix + "XXXXXX")).string();
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return fail(errno);
  struct stat st{};
  if (::stat(target.c_str(), &st) == 0)
    ::fchmod(fd, st.st_mode & 07777);
  else
    ::fchmod(fd, 0666 & ~currentUmask());
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(tmpl.c_str());
      return fail(e);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int e = errno;
    ::unlink(tmpl.c_str());
    return fail(e);
  }
  if (::rename(tmpl.c_str(), target.c_str()) != 0) {
    const int e = errno;
    ::unlink(tmpl.c_str());
    return fail(e);
  }
  return true;
}

namespace {

// Copies one regular file through the atomic writer; a failed copy leaves any old target.
bool copyOneFile(const fs::path& from, const fs::path& to) {
  std::string bytes;
  if (!ProductHelper::readFileAsData(from.string(), bytes)) return false;
  return ProductHelper::atomicWrite(to.string(), bytes.data(), bytes.size());
}

bool copyTree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) return false;
  bool ok = true;
  for (auto it = fs::directory_iterator(from, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path dst = to / it->path().filename();
    std::error_code e2;
    if (fs::is_directory(it->path(), e2))
      ok = copyTree(it->path(), dst) && ok;
    else if (fs::is_regular_file(it->path(), e2))
      ok = copyOneFile(it->path(), dst) && ok;
  }
  return ok && !ec;
}

void copyChildren(const std::string& from, std::string to, bool replace, bool foldersOnly) {
  if (!ProductHelper::fileExistsAtPath(to)) {
    std::error_code ec;
    fs::create_directories(to, ec);
  }
  std::error_code ec;
  for (auto it = fs::directory_iterator(from, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code e2;
    const bool isDir = fs::is_directory(it->path(), e2);
    if (foldersOnly && !isDir) continue;
    const std::string target = ProductHelper::pathConcat(to, it->path().filename().string());
    if (replace && ProductHelper::fileExistsAtPath(target)) {
      if (!ProductHelper::removeItemAtPath(target)) OVLOG(2, "removeo file fail.");
    }
    if (ProductHelper::fileExistsAtPath(target)) continue;
    if (isDir)
      copyTree(it->path(), target);
    else
      copyOneFile(it->path(), target);
  }
}

void mergeMissing(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (!fs::is_directory(from, ec)) return;
  fs::create_directories(to, ec);
  for (auto it = fs::directory_iterator(from, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path dst = to / it->path().filename();
    std::error_code e2;
    if (fs::is_directory(it->path(), e2)) {
      if (!fs::exists(dst, e2))
        copyTree(it->path(), dst);
      else if (fs::is_directory(dst, e2))
        mergeMissing(it->path(), dst);
    } else if (!fs::exists(dst, e2)) {
      copyOneFile(it->path(), dst);
    }
  }
}

}  // namespace

void ProductHelper::copyFolderAddingMissing(const std::string& from, const std::string& to) { mergeMissing(from, to); }

bool ProductHelper::copyItemAtPath(std::string from, std::string to) {
  std::error_code ec;
  if (from.empty() || !fs::exists(from, ec) || fs::is_directory(from, ec)) {
    OVLOG(2, "copy fail. %s not exist", from.c_str());
    return false;
  }
  if (!copyOneFile(from, to)) {
    OVLOG(2, "copy fail. %s", to.c_str());
    return false;
  }
  return true;
}

void ProductHelper::copyFolder(std::string from, std::string to, bool replace) {
  copyChildren(from, std::move(to), replace, false);
}

void ProductHelper::copySubfolders(std::string from, std::string to, bool replace) {
  copyChildren(from, std::move(to), replace, true);
}

std::string ProductHelper::dataWithContentsOfFile(std::string path) {
  if (!fileExistsAtPath(path)) OVLOG(2, "file not exist. path = %s", path.c_str());
  std::string bytes;
  if (path.empty() || !readFileAsData(path, bytes)) return {};
  const juce::String text = juce::String::createStringFromData(bytes.data(), static_cast<int>(bytes.size()));
  std::string s = text.toStdString();
  if (auto nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
  return s;
}

bool ProductHelper::readFileAsData(std::string path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::error_code ec;
  if (fs::is_directory(path, ec)) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff len = in.tellg();
  if (len < 0) return false;
  in.seekg(0, std::ios::beg);
  std::string buf(static_cast<size_t>(len), '\0');
  in.read(buf.data(), len);
  if (in.gcount() != len) return false;  // a short read is a failure
  out.swap(buf);
  return true;
}

bool ProductHelper::writeDataToFile(const std::string& text, const std::string& path) {
  int err = 0;
  // Text with a NUL would be cut; that is a failed write, and the old file stays.
  if (text.find('\0') != std::string::npos) {
    err = EINVAL;
  } else if (atomicWrite(path, text.data(), text.size(), &err)) {
    return true;
  }
  OVLOG(4, "ProductHelper::writeDataToFile failure, path: %s, Error %d \n", path.c_str(), err);
  return false;
}

bool ProductHelper::writeDataToFile(const unsigned char* data, unsigned long size, const std::string& path) {
  if (!data) {
    OVLOG(4, "ProductHelper::writeDataToFile failure, data should not be nullptr\n");
    return false;
  }
  int err = 0;
  if (atomicWrite(path, data, size, &err)) return true;
  OVLOG(2, "Open file failure, path: %s, Error %d \n", path.c_str(), err);
  return false;
}

std::string ProductHelper::styledJson(const Json::Value& value) {
  // The classic styled form (three-space indent, "{" on the key's line), as StyledWriter writes it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Json::StyledWriter w;
  return w.write(value);
#pragma GCC diagnostic pop
}

// ---- JSON ----------------------------------------------------------------------------------------

bool ProductHelper::readJsonString(const std::string& text, Json::Value& out) {
  out = Json::Value();
  Json::CharReaderBuilder b;
  b["collectComments"] = false;
  b["allowComments"] = true;
  b["strictRoot"] = false;
  b["allowDroppedNullPlaceholders"] = false;
  b["allowNumericKeys"] = false;
  b["allowSingleQuotes"] = false;
  b["stackLimit"] = 1000;
  b["failIfExtra"] = false;
  b["rejectDupKeys"] = false;
  b["allowSpecialFloats"] = false;
  std::string errs;
  bool ok = false;
  try {
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    ok = reader->parse(text.data(), text.data() + text.size(), &out, &errs);
  } catch (const std::exception& e) {
    errs = e.what();
    ok = false;
  }
  if (!ok) OVLOG(2, "read fail. error message = %s", errs.c_str());
  return ok;
}

bool ProductHelper::readJsonFile(std::string path, Json::Value& out) {
  const std::string text = dataWithContentsOfFile(path);
  const bool ok = readJsonString(text, out);
  if (!ok) OVLOG(2, "read fail. path = %s", path.c_str());
  return ok;
}

bool ProductHelper::writeJsonToFile(const Json::Value& value, const std::string& path) {
  std::error_code ec;
  if (!path.empty()) {
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) fs::create_directories(parent, ec);
  }
  if (ov::json::hasUnwritableKey(value)) {
    OVLOG(2, "write json fail. %s: a key holds a NUL byte or is not UTF-8", path.c_str());
    return false;
  }
  std::string styled;
  try {
    styled = styledJson(value);
  } catch (const std::exception& e) {
    OVLOG(2, "write json fail. %s: %s", path.c_str(), e.what());
    return false;
  }
  std::string text;
  text.reserve(styled.size() + styled.size() / 8);
  for (char c : styled) {
    if (c == '\n') text += '\r';
    text += c;
  }
  int err = 0;
  if (!atomicWrite(path, text.data(), text.size(), &err)) {
    OVLOG(2, "write json fail. path = %s, Error %d", path.c_str(), err);
    return false;
  }
  return true;
}
