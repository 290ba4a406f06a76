#pragma once
// Folders and lookups of the two companion amp-designer products, their cab pictures and the
// amp icon renderers.
#include <json/json.h>

#include <map>
#include <string>

#include "app/ProductHelper.h"

namespace juce { class OutputStream; }

namespace ZemaAmp2HelperType {
struct Cab2TypeValue {
  int type = 0;
  int value = -1;
};
}  // namespace ZemaAmp2HelperType

class ZemaAmp2Helper : public ProductHelper {
public:
  static const std::string COMPANY_NAME;
  static const std::string PRODUCT_NAME;
  ~ZemaAmp2Helper() override {}

  std::string docPath() override;
  std::string docBackupPath() override { return {}; }
  std::string cachePath() override;
  std::string appDataPath() override;
  std::string logFolderPath() override;
  std::string docModulePresets() override;
  std::string docGlobalPresets() override;
  std::string docQuickSnapPath(int index) override;
  // Adds the factory amps and module presets that are missing; never replaces what exists.
  void setupBundleToDoc(bool replace) override;

  // When the user's category file is missing, adds the resources' "HTML/Amp2FactoryPresets"
  // into docPath() without replacing anything the user has. True when it ran.
  static bool seedFactoryAmpsIfMissing();

  static std::string bundleFactoryDefaultAmps();
  static std::map<std::string, std::string> getCategoryPathMap();
  static std::string decryptCateJson(const std::string& path);
  static std::string categoryPath(const std::string& ampId);
  static std::string docGlobalPresetItem(const std::string& categoryPath, const std::string& ampId);
  static Json::Value metaOfAmp(const std::string& ampFolder);
  static std::string idOfZemaAmpInPack(const std::string& ampFolder);
  static std::string versionOfZemaAmp(const std::string& ampFolder);
  static bool isBundleFxAmp(const std::string& ampId);
  static bool isZemaAmpWithId(const std::string& ampId, const std::string& fileName);
  static std::string createLegalIrFileName(const std::string& fileName);

  // Cab pictures (paths relative to the resources' "HTML" folder).
  static std::string GetCab2IconData(int index);
  static std::string GetCab2CelestionIconData(int index);
  static std::string GetKorvexCabIconData(int index);

  // Icon renderers: PNG bytes to out, or nothing when the brand layout cannot be read.
  static void createAmpHeadIconStreamFromTemplateJson(Json::Value& tmpl, std::string& ampName, juce::OutputStream& out);
  static void createAmpIconStreamFromTemplateJsonOLD(Json::Value& tmpl, std::string& ampName, juce::OutputStream& out);
  static void createCumuloAmpIconStreamFromTemplateJson(Json::Value& tmpl, std::string& ampName,
                                                        std::string& customBackground,
                                                        ZemaAmp2HelperType::Cab2TypeValue const& cab,
                                                        juce::OutputStream& out);
  // The cab picture of a second-generation cloud preview (relative to "HTML"), or empty.
  static std::string cumuloCabPicture(ZemaAmp2HelperType::Cab2TypeValue const& cab);
};

class ZemaAmpHelper : public ProductHelper {
public:
  ~ZemaAmpHelper() override {}

  std::string docPath() override;
  std::string docBackupPath() override { return {}; }
  std::string cachePath() override { return {}; }
  std::string appDataPath() override { return {}; }
  std::string logFolderPath() override { return {}; }
  std::string docModulePresets() override { return {}; }
  std::string docGlobalPresets() override;
  std::string docQuickSnapPath(int) override { return {}; }
  void setupBundleToDoc(bool) override {}

  static std::string bundleFactoryDefaultAmps();
  static std::string folderOfZemaAmp(const std::string& ampId);
  static Json::Value metaDictionaryOfAmpPack(const std::string& ampFolder);
  static std::string versionOfZemaAmpInPack(const std::string& ampFolder);

  static std::string getCabIconData(int index);

  static void createAmpHeadIconStreamFromTemplateJson(Json::Value& tmpl, std::string& ampName, juce::OutputStream& out);
  static void createAmpIconStreamFromTemplateJson(Json::Value& tmpl, std::string& ampName, juce::OutputStream& out);
  static void createCumuloAmpIconStreamFromTemplateJson(Json::Value& tmpl, std::string& ampName,
                                                        std::string& customBackground, int cabIndex,
                                                        juce::OutputStream& out);
  static std::string cumuloCabPicture(int cabIndex);
};
