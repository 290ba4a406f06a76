/*
 * Builds the product's folder paths from the platform's base folders, seeds the documents folder
 * from the bundle and recognises certain effect ids. The preset and impulse-response paths are
 * derived from docPath, so a change there moves them and the seeding targets together. Seeding
 * runs under a lock and tests each destination separately, so a later run fills in whichever
 * folder or list is absent. The id tests are exact matches against fixed tables.
 */
#include "app/ZemaZa2Helper.h"

#include <mutex>
#include <set>

#include "platform/paths/Paths.h"

// These strings are built during static initialisation, so a static initialiser in another source
// file must not call the path methods: the names may not exist yet.
const std::string ZemaZa2Helper::COMPANY_NAME = "OrVane";
const std::string ZemaZa2Helper::PRODUCT_NAME = "ZEMA_ZA2";
const std::string ZemaZa2Helper::USER_SETTING_FILE_NAME = ".ovzemafx2_user_setting";
const std::string ZemaZa2Helper::USER_PA_INFO_SETTING_FILE_NAME = ".ovzemafx2_pa_info_setting";
const std::string ZemaZa2Helper::UPGRADE_LOCK_FILE = ".ov_upgrade_lock";
const std::string ZemaZa2Helper::QUICK_SNAP_FILE_NAME = ".quick_snap";
const std::string ZemaZa2Helper::LOG_FILE_NAME = "zemafx2_logv2.log";
const std::string ZemaZa2Helper::BACKUP_LOG_FILE_NAME = "zemafx2_logv2_backup.log";
const std::string ZemaZa2Helper::IR_LIB_FOLDER_NAME = "ImpulseResponseLib";

std::string ZemaZa2Helper::docPath() {
  return pathConcatV2(ov::platform::documentsDir(), {COMPANY_NAME, PRODUCT_NAME});
}
// getUUID is asked again on each call, so a caller that needs the same folder twice should keep
// the returned text.
std::string ZemaZa2Helper::docBackupPath() {
  return pathConcatV2(ov::platform::documentsDir(), {COMPANY_NAME, "ZEMA_ZA2_BACKUP-" + getUUID()});
}
// Sits directly under the product name, without the company folder that the document, data and log
// paths have.
std::string ZemaZa2Helper::cachePath() { return pathConcatV2(ov::platform::tempDir(), {PRODUCT_NAME, "Cache"}); }
std::string ZemaZa2Helper::appDataPath() {
  return pathConcatV2(ov::platform::appDataDir(), {COMPANY_NAME, PRODUCT_NAME});
}
std::string ZemaZa2Helper::logFolderPath() {
  return pathConcatV2(ov::platform::logDir(), {COMPANY_NAME, PRODUCT_NAME});
}
std::string ZemaZa2Helper::docModulePresets() { return pathConcatV2(docPath(), {"ModulePresets"}); }
std::string ZemaZa2Helper::docGlobalPresets() { return pathConcatV2(docPath(), {"GlobalPresets"}); }
std::string ZemaZa2Helper::docQuickSnapPath(int) { return {}; }
std::string ZemaZa2Helper::docIRWavLibs() { return pathConcatV2(docPath(), {IR_LIB_FOLDER_NAME}); }

void ZemaZa2Helper::setupBundleToDoc(bool replace) {
  // An engine being built while the factory-preset upgrade seeds: one seeding at a time.
  static std::mutex seeding;
  // The mutex is shared by every helper object and held across tests and copies, so two threads
  // cannot both find a folder absent and copy into it together.
  std::lock_guard<std::mutex> g(seeding);
  const std::string R = bundlePath();
  const std::string D = docPath();
  // Each step tests only its own destination; nothing that exists is touched.
  if (!fileExistsAtPath(docModulePresets()))
    copySubfolders(bundleFactoryDefaultLocalPresets(), docModulePresets(), replace);
  // The folder's existence is the whole test: one that is there but incomplete is not topped up.
  // replace has no effect here, as this copy passes false.
  if (!fileExistsAtPath(docIRWavLibs()))
    copyFolder(pathConcatV2(R, {"HTML", "FactoryDefaultIRLib"}), docIRWavLibs(), false);
  // Tested one by one, so removing a single list brings just that one back on the next run.
  for (const char* name : {"FxList.json", "AmpList.json", "PedalList.json", "cabZa2List.json"}) {
    const std::string dst = pathConcatV2(D, {name});
    if (!fileExistsAtPath(dst)) copyItemAtPath(pathConcatV2(R, {"HTML", "Config", name}), dst);
  }
}

namespace {
// Both isExpansionPackAmp overloads build their sets from this table, so an id added here is known
// to both.
const char* const kExpansionAmps[] = {
    "ZA2.JC120Tarn",   "ZA2.ENGLTarn",         "ZA2.ENGLOlvek",     "ZA2.EvhOlvek",     "ZA2.RectifierTaldo",
    "ZA2.TwinTaldo",   "ZA2.Bassman50Silver",  "ZA2.JTM45",         "ZA2.SV20C",        "ZA2.DualShowman",
    "ZA2.SC100MkIII",  "ZA2.Sunn100s",         "ZA2.Zaderod",       "ZA2.ZozoziDirodeze", "ZA2.VurevuDazuda",
    "ZA2.ACChime",     "ZA2.JCClean",          "ZA2.MatchDC",       "ZA2.BritishBreaker", "ZA2.BritishLead800",
    "ZA2.DieselVH4",   "ZA2.RetroSonicSampler", "ZA2.BlackFace",    "ZA2.PlexiLead",    "ZA2.SorvikArch",
    "ZA2.BritishRock", "ZA2.BoogieIV",         "ZA2.SLO",           "ZA2.BE101",        "ZA2.Treadplate",
    "ZA2.InsaneIII"};
const char* const kAmpCabs[] = {"zema.cab", "zema.cab2", "zema.cab2celestion", "zema.IRLoader", "ZA2.KorvexCab"};

// Widens char by char with no decoding, which is right for ASCII ids only; a multi-byte UTF-8
// character would become several wide ones.
std::wstring widen(const char* s) { return std::wstring(s, s + std::char_traits<char>::length(s)); }
}  // namespace

bool ZemaZa2Helper::isExpansionPackAmp(const std::string& fxId) {
  // Built on the first call and then reused. The match is case-sensitive and covers the whole id,
  // prefix included: "ZA2.JTM45" is found, "JTM45" is not.
  static const std::set<std::string> ids(std::begin(kExpansionAmps), std::end(kExpansionAmps));
  return ids.count(fxId) != 0;
}

bool ZemaZa2Helper::isExpansionPackAmp(const std::wstring& fxId) {
  static const std::set<std::wstring> ids = [] {
    std::set<std::wstring> s;
    for (const char* id : kExpansionAmps) s.insert(widen(id));
    return s;
  }();
  return ids.count(fxId) != 0;
}

bool ZemaZa2Helper::isExpansionCab(const std::wstring& fxId) {
  for (const char* id : kAmpCabs)
    if (fxId == widen(id)) return true;
  return false;
}
