#pragma once
// Per-product folder interface plus the static path, file, folder and JSON utilities.
#include <json/json.h>

#include <initializer_list>
#include <string>

class ProductHelper {
public:
  virtual ~ProductHelper() = default;

  virtual std::string docPath() = 0;
  virtual std::string docBackupPath() = 0;
  virtual std::string cachePath() = 0;
  virtual std::string appDataPath() = 0;
  virtual std::string logFolderPath() = 0;
  virtual std::string docModulePresets() = 0;
  virtual std::string docGlobalPresets() = 0;
  virtual std::string docQuickSnapPath(int index) = 0;
  virtual void setupBundleToDoc(bool replace) = 0;

  // Path text.
  static void appendBackslashToPath(std::string& path);
  static std::string pathConcat(std::string a, std::string b);
  static std::string pathConcatV2(std::string base, std::initializer_list<std::string> parts);
  // True for a name from outside that may be used as one path component: not empty, no "/",
  // no NUL, not "." or "..".
  static bool isSafePathComponent(const std::string& name);
  // True for a relative path of one or more safe components separated by "/".
  static bool isSafeRelativePath(const std::string& path);

  // Platform folders.
  static std::string userDesktopPath();
  static std::string bundlePath();
  static std::string systemTempPath();
  static std::string bundleFactoryDefaultLocalPresets();

  static std::string getUUID();

  // Files and folders.
  static bool fileExistsAtPath(std::string path);
  static void createDirectoryAtPath(std::string path);
  static bool removeItemAtPath(std::string path);
  static bool copyItemAtPath(std::string from, std::string to);
  static void copyFolder(std::string from, std::string to, bool replace);
  static void copySubfolders(std::string from, std::string to, bool replace);
  // Adds every file and folder of from that is missing below to, recursing into folders that
  // exist on both sides; nothing that exists is replaced or deleted.
  static void copyFolderAddingMissing(const std::string& from, const std::string& to);

  static std::string dataWithContentsOfFile(std::string path);
  // True only when the whole file was read; out is untouched otherwise.
  static bool readFileAsData(std::string path, std::string& out);
  // Whole-file writes go to a temporary sibling that is renamed over the target: true only when
  // everything was written; on failure the old file is left as it was.
  static bool writeDataToFile(const std::string& text, const std::string& path);
  static bool writeDataToFile(const unsigned char* data, unsigned long size, const std::string& path);

  // JSON.
  static bool readJsonString(const std::string& text, Json::Value& out);
  static bool readJsonFile(std::string path, Json::Value& out);
  // Styled JSON (three-space indent, CR LF line ends), written atomically; false on failure.
  static bool writeJsonToFile(const Json::Value& value, const std::string& path);

  // Styled JSON text with line feeds (three-space indent, 74-column margin).
  static std::string styledJson(const Json::Value& value);

  // The atomic writer behind the writes above; logs nothing.
  static bool atomicWrite(const std::string& path, const void* data, size_t size, int* err = nullptr);
};
