#pragma once
// The amp list's two designer sections ("ZEMA_AMP", "ZEMA_AMP_2") rebuilt from the companion amp
// designers' category files and amp preset folders. Every amp file read is kept with its
// modification time, so a rebuild rereads only what changed and reports a change only then.
#include <json/json.h>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

namespace ov {

class AmpListUpdater {
public:
  enum class FileID { Data = 0, Meta = 1 };
  struct FileIDHash {
    size_t operator()(FileID id) const { return std::hash<int>()(int(id)); }
  };
  struct AmpPresetFile {
    Json::Value json;
    int64_t modTime = 0;  // ms since the epoch when read
    std::string path;
  };
  using FileMap = std::unordered_map<FileID, AmpPresetFile, FileIDHash>;
  using AmpMap = std::map<std::string, FileMap>;    // amp id -> its files
  using Store = std::map<std::string, AmpMap>;      // category -> amps

  // Guards one category file: the folder check runs once per change of the file.
  class CateConfigChecker {
  public:
    // Drops amps whose folder is gone, renumbers "display_order" per category and writes the
    // file back when it dropped any. Ids and sub-folders that are not safe names are left alone.
    void RemoveNonExistAmps(const std::string& configPath, Json::Value& config, const std::string& presetFolder);
    int64_t time = 0;
  };

  // Reads the cab descriptions from the bundle's "cabZa2List.json".
  AmpListUpdater();

  // (Re)loads an amp's "data.json" and "meta.json" when their modification time changed; true
  // when either was read.
  static bool LoadAmpPreset(AmpMap& amps, const std::string& ampId, const std::string& folder);
  // Replaces section with the store's categories and amps, keeping the section's favourites.
  void UpdateAmpList(const Store& store, Json::Value& section) const;
  // Whether the amp's data has an active tone-matching block with a non-zero curve.
  static bool HasToneMatching(const Json::Value& data);
  // The description of the amp's cab, or empty.
  std::string CabDescription(const Json::Value& data) const;

  // One rebuild cycle: both designers' files are checked and loaded; when doc (the amp list
  // document, an object) is given, the sections of the generations that changed are rebuilt in
  // it. True when a section was rebuilt.
  bool rebuild(Json::Value* doc);

  const Store& firstStore() const { return m_first; }
  const Store& secondStore() const { return m_second; }

private:
  bool scan(const std::string& configPath, const std::string& presetFolder, CateConfigChecker& checker, Store& store);

  Store m_first, m_second;
  CateConfigChecker m_firstChecker, m_secondChecker;
  std::unordered_map<int32_t, std::string> m_cabs, m_celestionCabs;
};

}  // namespace ov
