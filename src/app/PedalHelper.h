#pragma once
// Folders and lookups of the companion pedal product, and the pedal icon renderer.
#include <json/json.h>

#include <array>
#include <list>
#include <map>
#include <string>

#include "app/PedalTypes.h"
#include "app/ProductHelper.h"

namespace juce { class OutputStream; }

class ZemaDistortionHelper : public ProductHelper {
public:
  ~ZemaDistortionHelper() override {}

  std::string docPath() override;
  std::string docBackupPath() override;
  std::string cachePath() override;
  std::string appDataPath() override { return {}; }
  std::string logFolderPath() override { return {}; }
  std::string docModulePresets() override;
  std::string docGlobalPresets() override { return {}; }
  std::string docQuickSnapPath(int) override { return {}; }
  void setupBundleToDoc(bool) override {}

  static std::string folderOfPreset(const std::string& pedalId, int type);
  static bool legacyVersion();
  static Json::Value metaDictionaryOfAmpPack(const std::string& folder);
  static bool isZemaAmpWithId(const std::string& pedalId, const std::string& fileName);

  // Appends the processor's search folders (factory distortions, the user's folder when
  // present, every factory pedal folder).
  static void registerSearchFolders();

  // Pedal face: PNG 512 pixels high to out, or nothing when the layout cannot be used.
  static void createAmpIconStreamFromTemplateJson(Json::Value& tmpl, std::string& brand, juce::OutputStream& out,
                                                  std::string& variant);

  static std::list<std::string> m_distFolderNames;
  static std::list<bool> m_distFolderNameIsFullPath;
  static std::array<std::map<std::string, std::string>, 3> m_IdMappingFullPathTable;
};
