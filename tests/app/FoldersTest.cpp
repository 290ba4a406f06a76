#include <gtest/gtest.h>

#include <set>

#include "AppTestSupport.h"
#include "app/ZemaZa2Helper.h"

using namespace apptest;

namespace {

void makeFactory(const TempRoot& t) {
  spit(t.res / "HTML" / "FactoryDefaultLocalPresets" / "fxA" / "p.json", "{}");
  spit(t.res / "HTML" / "FactoryDefaultLocalPresets" / "fxB" / "p.json", "{}");
  spit(t.res / "HTML" / "FactoryDefaultLocalPresets" / "loose.json", "{}");
  spit(t.res / "HTML" / "FactoryDefaultIRLib" / "list.json", "[]");
  for (const char* n : {"FxList.json", "AmpList.json", "PedalList.json", "cabZa2List.json"})
    spit(t.res / "HTML" / "Config" / n, std::string("{\"factory\": \"") + n + "\"}");
}

std::set<std::string> children(const fs::path& p) {
  std::set<std::string> s;
  for (auto& e : fs::directory_iterator(p)) s.insert(e.path().filename().string());
  return s;
}

}  // namespace

TEST(ProductFolders, PathsLieUnderTheRoot) {
  TempRoot t;
  ZemaZa2Helper h;
  const std::string docs = t.docs().string();
  EXPECT_EQ(h.docPath(), docs + "/OrVane/ZEMA_ZA2");
  EXPECT_EQ(h.docModulePresets(), docs + "/OrVane/ZEMA_ZA2/ModulePresets");
  EXPECT_EQ(h.docGlobalPresets(), docs + "/OrVane/ZEMA_ZA2/GlobalPresets");
  EXPECT_EQ(h.docIRWavLibs(), docs + "/OrVane/ZEMA_ZA2/ImpulseResponseLib");
  for (const std::string& p : {h.cachePath(), h.appDataPath(), h.logFolderPath()}) {
    EXPECT_EQ(p.rfind(t.home().string() + "/", 0), 0u) << p;
    EXPECT_NE(p.back(), '/');
  }
  const std::string b1 = h.docBackupPath(), b2 = h.docBackupPath();
  EXPECT_NE(b1, b2);
  EXPECT_EQ(b1.rfind(docs + "/OrVane/ZEMA_ZA2_BACKUP-", 0), 0u);
  for (int i : {0, 3, -1}) EXPECT_EQ(h.docQuickSnapPath(i), "");
}

TEST(ProductFolders, FirstRunSeedsExactlyTheListedItems) {
  TempRoot t;
  makeFactory(t);
  ZemaZa2Helper().setupBundleToDoc(false);
  const fs::path D = t.docs() / "OrVane" / "ZEMA_ZA2";
  EXPECT_EQ(children(D), (std::set<std::string>{"ModulePresets", "ImpulseResponseLib", "FxList.json", "AmpList.json",
                                                "PedalList.json", "cabZa2List.json"}));
  EXPECT_EQ(children(D / "ModulePresets"), (std::set<std::string>{"fxA", "fxB"}));
  EXPECT_TRUE(fs::exists(D / "ImpulseResponseLib" / "list.json"));
}

TEST(ProductFolders, SecondRunKeepsEditsAndRestoresDeletedSeeds) {
  TempRoot t;
  makeFactory(t);
  ZemaZa2Helper h;
  h.setupBundleToDoc(false);
  const fs::path D = t.docs() / "OrVane" / "ZEMA_ZA2";
  spit(D / "FxList.json", "{\"edited\": true}");
  fs::remove(D / "AmpList.json");
  fs::remove_all(D / "ModulePresets" / "fxB");
  h.setupBundleToDoc(false);
  EXPECT_EQ(slurp(D / "FxList.json"), "{\"edited\": true}");
  EXPECT_EQ(slurp(D / "AmpList.json"), "{\"factory\": \"AmpList.json\"}");
  EXPECT_FALSE(fs::exists(D / "ModulePresets" / "fxB")) << "the test is on the folder, not its content";
}

TEST(ProductFolders, UsersExistingFolderIsNeverOverwritten) {
  TempRoot t;
  makeFactory(t);
  const fs::path D = t.docs() / "OrVane" / "ZEMA_ZA2";
  spit(D / "ModulePresets" / "fxA" / "mine.json", "{\"user\": 1}");
  spit(D / "ImpulseResponseLib" / "list.json", "[\"mine\"]");
  ZemaZa2Helper().setupBundleToDoc(true);
  EXPECT_EQ(children(D / "ModulePresets" / "fxA"), (std::set<std::string>{"mine.json"}));
  EXPECT_EQ(slurp(D / "ImpulseResponseLib" / "list.json"), "[\"mine\"]");
}

TEST(ProductFolders, MissingFactoryPiecesAreLoggedAndTheRestSeeded) {
  TempRoot t;
  makeFactory(t);
  fs::remove_all(t.res / "HTML" / "FactoryDefaultIRLib");
  fs::remove(t.res / "HTML" / "Config" / "PedalList.json");
  MaskGuard errs(2);
  CaptureLogger cap;
  ZemaZa2Helper().setupBundleToDoc(false);
  const fs::path D = t.docs() / "OrVane" / "ZEMA_ZA2";
  EXPECT_TRUE(fs::is_empty(D / "ImpulseResponseLib"));
  EXPECT_FALSE(fs::exists(D / "PedalList.json"));
  EXPECT_TRUE(fs::exists(D / "cabZa2List.json"));
  ASSERT_EQ(cap.lines.size(), 1u);
  EXPECT_NE(cap.lines[0].find("copy fail."), std::string::npos);
}

TEST(ProductFolders, ExpansionIds) {
  EXPECT_TRUE(ZemaZa2Helper::isExpansionPackAmp(std::string("ZA2.JCClean")));
  EXPECT_FALSE(ZemaZa2Helper::isExpansionPackAmp(std::string("za2.jcclean")));
  EXPECT_FALSE(ZemaZa2Helper::isExpansionPackAmp(std::string("ZA2.HDEngineCab")));
  for (const char* id : {"ZA2.JCClean", "ZA2.InsaneIII", "ZA2.JC120Tarn", "zema.cab", "x"}) {
    const std::string s(id);
    EXPECT_EQ(ZemaZa2Helper::isExpansionPackAmp(s), ZemaZa2Helper::isExpansionPackAmp(std::wstring(s.begin(), s.end())));
  }
  EXPECT_TRUE(ZemaZa2Helper::isExpansionCab(L"zema.cab"));
  EXPECT_TRUE(ZemaZa2Helper::isExpansionCab(L"ZA2.KorvexCab"));
  EXPECT_FALSE(ZemaZa2Helper::isExpansionCab(L"ZA2.HDEngineCab"));
}
