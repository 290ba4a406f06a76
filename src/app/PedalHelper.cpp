#include "app/PedalHelper.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "app/JsonSafe.h"
#include "platform/paths/Paths.h"

namespace ov {
const std::vector<std::string> typeStr = {"Distortion", "Delay", "Modulation"};
}

std::list<std::string> ZemaDistortionHelper::m_distFolderNames;
std::list<bool> ZemaDistortionHelper::m_distFolderNameIsFullPath;
std::array<std::map<std::string, std::string>, 3> ZemaDistortionHelper::m_IdMappingFullPathTable;

std::string ZemaDistortionHelper::docPath() { return pathConcatV2(ov::platform::documentsDir(), {"ZEMA_Pedal"}); }
std::string ZemaDistortionHelper::docBackupPath() {
  return pathConcatV2(ov::platform::documentsDir(), {"ZEMA_PD_BACKUP-" + getUUID()});
}
std::string ZemaDistortionHelper::cachePath() { return pathConcatV2(ov::platform::tempDir(), {"ZEMA_Pedal", "Cache"}); }
std::string ZemaDistortionHelper::docModulePresets() { return pathConcatV2(docPath(), {"ModulePresets"}); }

std::string ZemaDistortionHelper::folderOfPreset(const std::string& pedalId, int type) {
  if (type >= 0 && type <= 2) {
    const auto& m = m_IdMappingFullPathTable[static_cast<size_t>(type)];
    if (auto it = m.find(pedalId); it != m.end()) return it->second;
  }
  if (!isSafePathComponent(pedalId)) return {};
  auto flag = m_distFolderNameIsFullPath.begin();
  for (auto name = m_distFolderNames.begin(); name != m_distFolderNames.end(); ++name) {
    const bool full = flag != m_distFolderNameIsFullPath.end() && *flag;
    if (flag != m_distFolderNameIsFullPath.end()) ++flag;
    const std::string candidate = full ? *name : pathConcatV2(ov::platform::documentsDir(), {*name, "GlobalPresets"});
    const std::string p = pathConcatV2(candidate, {pedalId});
    if (fileExistsAtPath(p)) return p;
  }
  return {};
}

bool ZemaDistortionHelper::legacyVersion() {
  return !fileExistsAtPath(pathConcatV2(ov::platform::documentsDir(), {"ZEMA_Pedal", "Distortion"}));
}

Json::Value ZemaDistortionHelper::metaDictionaryOfAmpPack(const std::string& folder) {
  const std::string path = pathConcatV2(folder, {"meta.json"});
  if (!fileExistsAtPath(path)) return {};
  std::string text;
  readFileAsData(path, text);
  Json::Value v;
  ov::json::parseQuiet(text, v);
  return v;
}

bool ZemaDistortionHelper::isZemaAmpWithId(const std::string& pedalId, const std::string& fileName) {
  if (!isSafePathComponent(fileName)) return false;
  const std::string folder = folderOfPreset(pedalId, 0);
  if (folder.empty()) return false;
  return fileExistsAtPath(pathConcatV2(folder, {fileName}));
}

void ZemaDistortionHelper::registerSearchFolders() {
  const std::string R = bundlePath();
  m_distFolderNames.push_back(pathConcatV2(R, {"HTML", "FactoryDefaultDistortions"}));
  m_distFolderNameIsFullPath.push_back(true);
  if (fileExistsAtPath(ZemaDistortionHelper().docPath())) {
    m_distFolderNames.push_back("ZEMA_Pedal");
    m_distFolderNameIsFullPath.push_back(false);
  }
  const std::string pedals = pathConcatV2(R, {"HTML", "FactoryDefaultPedals"});
  if (fileExistsAtPath(pedals)) {
    std::vector<std::string> subs;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(pedals, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
      std::error_code e2;
      if (std::filesystem::is_directory(it->path(), e2)) subs.push_back(it->path().string());
    }
    for (const auto& s : subs) {
      m_distFolderNames.push_back(s);
      m_distFolderNameIsFullPath.push_back(true);
    }
  }
}
