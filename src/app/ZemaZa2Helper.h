/*
 * Declares the product's own ProductHelper, which answers where its folders are, fills them from
 * the bundle and classifies effect ids through static tests that need no object.
 */
#pragma once
// The plug-in's own folders, hidden file names and first-run seeding.
#include <string>

#include "app/ProductHelper.h"

class ZemaZa2Helper : public ProductHelper {
public:
  static const std::string COMPANY_NAME;
  static const std::string PRODUCT_NAME;
  static const std::string USER_SETTING_FILE_NAME;
  static const std::string USER_PA_INFO_SETTING_FILE_NAME;
  static const std::string UPGRADE_LOCK_FILE;
  static const std::string QUICK_SNAP_FILE_NAME;
  static const std::string LOG_FILE_NAME;
  static const std::string BACKUP_LOG_FILE_NAME;
  static const std::string IR_LIB_FOLDER_NAME;

  ~ZemaZa2Helper() override {}

  std::string docPath() override;
  std::string docBackupPath() override;
  std::string cachePath() override;
  std::string appDataPath() override;
  std::string logFolderPath() override;
  std::string docModulePresets() override;
  std::string docGlobalPresets() override;
  std::string docQuickSnapPath(int index) override;
  // May be called repeatedly: a destination that exists is skipped whatever replace says.
  void setupBundleToDoc(bool replace) override;
  std::string docIRWavLibs();

  // Both overloads draw on one id table, so narrow and wide forms of an id get the same answer.
  static bool isExpansionPackAmp(const std::wstring& fxId);
  static bool isExpansionPackAmp(const std::string& fxId);
  static bool isExpansionCab(const std::wstring& fxId);
};
