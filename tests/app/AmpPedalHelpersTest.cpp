/*
 * Checks the amp, cab picture and pedal helpers against small folder trees written for each test.
 * The file tests build a TempRoot first, write JSON with spit, and then call the mostly static
 * lookups, which find their folders through that root. MaskGuard and CaptureLogger set which log
 * records pass and count them. The pedal search tables are static and outlive a test, so the pedal
 * test clears them before and after use.
 */
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "app/AmpHelpers.h"
#include "app/PedalHelper.h"

using namespace apptest;

namespace {
// B is listed first under an empty path and again under "Clean", A under two named paths, X under
// a path that climbs out of the folder, and the last entry has the wrong types throughout.
const char* kCate = R"([
  {"category_path": "", "amps": [{"id": "B"}]},
  {"category_path": "Clean", "amps": [{"id": "A"}, {"id": "B"}]},
  {"category_path": "Drive", "amps": [{"id": "A"}]},
  {"category_path": "../../etc", "amps": [{"id": "X"}]},
  {"category_path": 5, "amps": "not an array"}
])";
}

// The two lookups treat an empty path differently: the map keeps B's first entry, "", while
// categoryPath passes over it and finds "Clean". For A both stop at "Clean", ahead of "Drive".
TEST(Amp2Helper, CategoriesFirstMatchWins) {
  TempRoot t;
  MaskGuard quiet(0);
  ZemaAmp2Helper h;
  spit(fs::path(h.docGlobalPresets()) / "cate.json", kCate);
  const auto m = ZemaAmp2Helper::getCategoryPathMap();
  EXPECT_EQ(m.at("A"), "Clean");
  EXPECT_EQ(m.at("B"), "");
  EXPECT_EQ(ZemaAmp2Helper::categoryPath("A"), "Clean");
  EXPECT_EQ(ZemaAmp2Helper::categoryPath("B"), "Clean") << "an empty category path keeps the search going";
  EXPECT_EQ(ZemaAmp2Helper::categoryPath("none"), "");
  EXPECT_EQ(ZemaAmp2Helper::docGlobalPresetItem("Clean", "A"), h.docGlobalPresets() + "/Clean/A");
  EXPECT_EQ(ZemaAmp2Helper::docGlobalPresetItem("", "A"), "");
  // X is listed in the category file with exactly this path, so being listed is not enough: a path
  // with ".." is refused, as is an id with ".." on the next line.
  EXPECT_EQ(ZemaAmp2Helper::docGlobalPresetItem("../../etc", "X"), "");
  EXPECT_EQ(ZemaAmp2Helper::docGlobalPresetItem("Clean", "../A"), "");
  // The positive case needs the file on disk. B has the category "Clean" as well but no data.json
  // there, so it fails below.
  spit(fs::path(h.docGlobalPresets()) / "Clean" / "A" / "data.json", "{}");
  EXPECT_TRUE(ZemaAmp2Helper::isZemaAmpWithId("A", "data.json"));
  EXPECT_FALSE(ZemaAmp2Helper::isZemaAmpWithId("A", "../A/data.json"));
  EXPECT_FALSE(ZemaAmp2Helper::isZemaAmpWithId("B", "data.json"));
  EXPECT_FALSE(ZemaAmp2Helper::isZemaAmpWithId("X", "data.json"));
  EXPECT_EQ(h.docQuickSnapPath(3), h.docPath() + "/snap/3.json");
  // The number goes into the name unchecked, so -1 gives a path too.
  EXPECT_EQ(h.docQuickSnapPath(-1), h.docPath() + "/snap/-1.json");
  // Overwriting the file changes the next answer, so the map is read from disk again; a parse
  // failure gives an empty map.
  spit(fs::path(h.docGlobalPresets()) / "cate.json", "{ broken");
  EXPECT_TRUE(ZemaAmp2Helper::getCategoryPathMap().empty());
}

TEST(Amp2Helper, MetaAndFactoryLookups) {
  TempRoot t;
  MaskGuard errs(2);
  spit(t.root / "amp" / "meta.json", R"({"id": "A1", "version": "1.2"})");
  // An id that is a number is not converted to text: it reads as an empty string.
  spit(t.root / "bad" / "meta.json", R"({"id": 5})");
  EXPECT_EQ(ZemaAmp2Helper::idOfZemaAmpInPack((t.root / "amp").string()), "A1");
  EXPECT_EQ(ZemaAmp2Helper::versionOfZemaAmp((t.root / "amp").string()), "1.2");
  EXPECT_EQ(ZemaAmp2Helper::idOfZemaAmpInPack((t.root / "bad").string()), "");
  {
    CaptureLogger cap;
    // A missing folder gives the version "-1.0" instead of an empty string, and two log records.
    EXPECT_EQ(ZemaAmp2Helper::versionOfZemaAmp((t.root / "none").string()), "-1.0");
    EXPECT_EQ(cap.lines.size(), 2u);
  }
  // The amp without an id in the second category must not match or upset the search for F2.
  spit(t.res / "HTML" / "FactoryDefaultAmps" / "cate.json", R"([{"amps": [{"id": "F1"}]}, {"amps": [{}]}])");
  EXPECT_TRUE(ZemaAmp2Helper::isBundleFxAmp("F1"));
  EXPECT_FALSE(ZemaAmp2Helper::isBundleFxAmp("F2"));
}

// Long names are shortened in the stem and keep their extension: 26 letters plus ".wav" come back
// as 20 plus ".wav", 24 characters together. A name without a dot stays whole at 30 characters. In
// the last case the extension alone has 31 characters, so the stem "a" is dropped entirely.
TEST(Amp2Helper, LegalIrFileNames) {
  struct Case { std::string in, out; };
  const Case cases[] = {
      {std::string(24, 'a'), std::string(24, 'a')},
      {std::string(26, 'a') + ".wav", std::string(20, 'a') + ".wav"},
      {std::string(30, 'a'), std::string(30, 'a')},
      {"." + std::string(25, 'a'), "." + std::string(25, 'a')},
      {"a." + std::string(30, 'x'), "." + std::string(30, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(ZemaAmp2Helper::createLegalIrFileName(c.in), c.out) << c.in;
  std::string wide;
  // This letter takes two bytes in UTF-8. The stem of 30 letters is cut to 20 letters, or 40
  // bytes, so the limit counts characters and does not split one.
  for (int i = 0; i < 30; ++i) wide += "\xC3\xA9";
  std::string want;
  for (int i = 0; i < 20; ++i) want += "\xC3\xA9";
  EXPECT_EQ(ZemaAmp2Helper::createLegalIrFileName(wide + ".wav"), want + ".wav");
  // Overlong "." and "/" (C0 AE, C0 AF) pass the one-component check but are refused here.
  std::string sneaky;
  for (int i = 0; i < 2; ++i) sneaky += "\xC0\xAE\xC0\xAE\xC0\xAF";
  sneaky += std::string(30, 'a') + ".wav";
  ASSERT_TRUE(ProductHelper::isSafePathComponent(sneaky));
  EXPECT_EQ(ZemaAmp2Helper::createLegalIrFileName(sneaky), "");
}

// Amp A exists on both sides with different content, F only in the factory set and U only with the
// user, which covers keep, add and leave alone in a single run.
TEST(Amp2Helper, FactorySeedNeverReplacesUserAmps) {
  TempRoot t;
  MaskGuard quiet(0);
  ZemaAmp2Helper h;
  spit(t.res / "HTML" / "Amp2FactoryPresets" / "GlobalPresets" / "cate.json", "[]");
  spit(t.res / "HTML" / "Amp2FactoryPresets" / "GlobalPresets" / "Clean" / "A" / "data.json", "{\"factory\":1}");
  spit(t.res / "HTML" / "Amp2FactoryPresets" / "GlobalPresets" / "Clean" / "F" / "data.json", "{\"factory\":1}");
  spit(fs::path(h.docGlobalPresets()) / "Clean" / "A" / "data.json", "{\"user\":1}");
  spit(fs::path(h.docGlobalPresets()) / "Mine" / "U" / "data.json", "{\"user\":1}");
  // The user already has amps but no cate.json, and the missing category file is what lets the
  // seeding run.
  EXPECT_TRUE(ZemaAmp2Helper::seedFactoryAmpsIfMissing());
  const fs::path G = h.docGlobalPresets();
  EXPECT_EQ(slurp(G / "Clean" / "A" / "data.json"), "{\"user\":1}");
  EXPECT_EQ(slurp(G / "Mine" / "U" / "data.json"), "{\"user\":1}");
  EXPECT_EQ(slurp(G / "Clean" / "F" / "data.json"), "{\"factory\":1}");
  EXPECT_TRUE(fs::exists(G / "cate.json"));
  EXPECT_FALSE(ZemaAmp2Helper::seedFactoryAmpsIfMissing()) << "the category file is there now";
  // The helper's own seeding adds missing amps only, whatever the switch says.
  spit(t.res / "HTML" / "FactoryDefaultAmps" / "A" / "data.json", "{\"factory\":2}");
  spit(t.res / "HTML" / "FactoryDefaultAmps" / "N" / "data.json", "{\"factory\":2}");
  // These amps lie directly in the presets folder, without a category folder, so this A is a
  // different one from Clean/A above.
  spit(G / "A" / "data.json", "{\"user\":2}");
  // Even with true passed, the user's A keeps its content, while N, which was missing, is copied.
  h.setupBundleToDoc(true);
  EXPECT_EQ(slurp(G / "A" / "data.json"), "{\"user\":2}");
  EXPECT_EQ(slurp(G / "N" / "data.json"), "{\"factory\":2}");
}

TEST(AmpHelper, FactoryFolderWinsAndMissingLogs) {
  TempRoot t;
  MaskGuard errs(2);
  ZemaAmpHelper h;
  EXPECT_EQ(h.docPath(), t.docs().string() + "/Zema");
  spit(t.res / "HTML" / "FactoryDefaultAmps" / "A" / "meta.json", R"({"version": "2.0"})");
  spit(fs::path(h.docGlobalPresets()) / "A" / "meta.json", R"({"version": "9.0"})");
  // U has a folder but an unreadable meta.json: the folder is still found, and only the version
  // comes back empty.
  spit(fs::path(h.docGlobalPresets()) / "U" / "meta.json", "{broken");
  // A is in both places; version "2.0" on the next line proves that the bundle's copy was taken
  // and not the user's "9.0".
  EXPECT_EQ(ZemaAmpHelper::folderOfZemaAmp("A"), ZemaAmpHelper::bundleFactoryDefaultAmps() + "/A");
  EXPECT_EQ(ZemaAmpHelper::versionOfZemaAmpInPack(ZemaAmpHelper::folderOfZemaAmp("A")), "2.0");
  EXPECT_EQ(ZemaAmpHelper::versionOfZemaAmpInPack(ZemaAmpHelper::folderOfZemaAmp("U")), "");
  // Capturing starts after the broken file was read, so the count of two covers just the two
  // failed folder lookups.
  CaptureLogger cap;
  EXPECT_EQ(ZemaAmpHelper::folderOfZemaAmp("none"), "");
  EXPECT_EQ(ZemaAmpHelper::folderOfZemaAmp(".."), "");
  EXPECT_EQ(cap.lines.size(), 2u);
}

TEST(CabPictures, Tables) {
  MaskGuard quiet(0);
  const std::string base = "images/SigPath/Cab/CabTypes/";
  EXPECT_EQ(ZemaAmpHelper::getCabIconData(0), base + "BlockControlPanel.cab.Studio.png");
  EXPECT_EQ(ZemaAmp2Helper::GetCab2IconData(0), base + "BlockControlPanel.cab.Studio.png");
  EXPECT_EQ(ZemaAmp2Helper::GetCab2CelestionIconData(0), base + "BlockControlPanel.cab.Studio.png");
  EXPECT_EQ(ZemaAmp2Helper::GetKorvexCabIconData(0), base + "BlockControlPanel.cab.VurevuDazuda.png");
  EXPECT_EQ(ZemaAmp2Helper::GetCab2IconData(29), base + "BlockControlPanel.cab.Engl.png");
  EXPECT_EQ(ZemaAmp2Helper::GetCab2IconData(45), base + "BlockControlPanel.cab.BassSuperbEight.png");
  // 51 is the last index with a picture in this table; 52 and -1 lie just outside it.
  EXPECT_EQ(ZemaAmp2Helper::GetCab2IconData(51), base + "BlockControlPanel.cab.1965A.png");
  for (int i : {52, -1, 98, 99}) EXPECT_EQ(ZemaAmp2Helper::GetCab2IconData(i), "") << i;
  EXPECT_EQ(ZemaAmp2Helper::GetCab2CelestionIconData(1),
            base + "Celestion/BlockControlPanel.Cab.G12M-Greenback.png");
  // Different choices may share a picture, so a picture does not identify its index.
  EXPECT_EQ(ZemaAmp2Helper::GetCab2CelestionIconData(3), ZemaAmp2Helper::GetCab2CelestionIconData(1));
  EXPECT_EQ(ZemaAmp2Helper::GetCab2CelestionIconData(5),
            base + "Celestion/BlockControlPanel.Cab.G12H-75-Creamback.png");
  EXPECT_EQ(ZemaAmp2Helper::GetCab2CelestionIconData(30), base + "Celestion/BlockControlPanel.Cab.A-Type.png");
  EXPECT_EQ(ZemaAmp2Helper::GetCab2CelestionIconData(31), "");
  EXPECT_EQ(ZemaAmp2Helper::GetKorvexCabIconData(17), base + "BlockControlPanel.cab.BoogieIV.png");
  EXPECT_EQ(ZemaAmp2Helper::GetKorvexCabIconData(18), "");
  // In this table 98 and 99 are aliases of 20 and 16, whereas GetCab2IconData above gives nothing
  // for them.
  EXPECT_EQ(ZemaAmpHelper::getCabIconData(98), ZemaAmpHelper::getCabIconData(20));
  EXPECT_EQ(ZemaAmpHelper::getCabIconData(99), ZemaAmpHelper::getCabIconData(16));
  EXPECT_EQ(ZemaAmpHelper::getCabIconData(50), "");
  // This guard nests inside the first one. They are destroyed in reverse order, so the mask goes
  // back to 0 and then to its value before the test.
  MaskGuard logs(4);
  CaptureLogger cap;
  ZemaAmpHelper::getCabIconData(7);
  ZemaAmpHelper::getCabIconData(98);
  ASSERT_EQ(cap.lines.size(), 2u);
  // The record names the index that was asked for, 98, not the 20 whose picture it shares.
  EXPECT_NE(cap.lines[1].find("cabType = 98"), std::string::npos);
}

TEST(PedalHelper, FoldersAndSearch) {
  TempRoot t;
  ZemaDistortionHelper h;
  EXPECT_EQ(h.docPath(), t.docs().string() + "/ZEMA_Pedal");
  EXPECT_EQ(h.docModulePresets(), h.docPath() + "/ModulePresets");
  EXPECT_EQ(h.docQuickSnapPath(0), "");
  EXPECT_EQ(h.appDataPath(), "");
  const std::string b1 = h.docBackupPath(), b2 = h.docBackupPath();
  EXPECT_NE(b1, b2);
  EXPECT_EQ(b1.rfind(t.docs().string() + "/ZEMA_PD_BACKUP-", 0), 0u);
  // The pedal folder counts as legacy until its "Distortion" subfolder exists: true with no
  // folder, true with an empty one, false after the subfolder is made.
  EXPECT_TRUE(ZemaDistortionHelper::legacyVersion());
  fs::create_directories(t.docs() / "ZEMA_Pedal");
  EXPECT_TRUE(ZemaDistortionHelper::legacyVersion());
  fs::create_directories(t.docs() / "ZEMA_Pedal" / "Distortion");
  EXPECT_FALSE(ZemaDistortionHelper::legacyVersion());

  spit(t.res / "HTML" / "FactoryDefaultDistortions" / "P1" / "meta.json", R"({"version": "1"})");
  spit(t.docs() / "ZEMA_Pedal" / "GlobalPresets" / "P1" / "data.json", "{}");
  spit(t.docs() / "ZEMA_Pedal" / "GlobalPresets" / "P2" / "data.json", "{}");
  spit(t.res / "HTML" / "FactoryDefaultPedals" / "Delay" / "D1" / "data.json", "{}");
  // Entries left by an earlier test in the same process would change both the folder count and the
  // search results.
  ZemaDistortionHelper::m_distFolderNames.clear();
  ZemaDistortionHelper::m_distFolderNameIsFullPath.clear();
  for (auto& m : ZemaDistortionHelper::m_IdMappingFullPathTable) m.clear();
  ZemaDistortionHelper::registerSearchFolders();
  EXPECT_EQ(ZemaDistortionHelper::m_distFolderNames.size(), 3u);
  // P1 exists in the bundle and in the user's folder, and the bundle wins; P2 exists only with the
  // user and is found there.
  EXPECT_EQ(ZemaDistortionHelper::folderOfPreset("P1", 3),
            ZemaDistortionHelper::bundlePath() + "/HTML/FactoryDefaultDistortions/P1");
  EXPECT_EQ(ZemaDistortionHelper::folderOfPreset("P2", 0), h.docPath() + "/GlobalPresets/P2");
  EXPECT_EQ(ZemaDistortionHelper::folderOfPreset("D1", 1),
            ZemaDistortionHelper::bundlePath() + "/HTML/FactoryDefaultPedals/Delay/D1");
  EXPECT_EQ(ZemaDistortionHelper::folderOfPreset("..", 3), "");
  // A mapped path beats the folder search, but only for the table it was entered in: type 1 gets
  // it and type 3 does not. The path need not exist on disk.
  ZemaDistortionHelper::m_IdMappingFullPathTable[1]["P1"] = "/mapped/P1";
  EXPECT_EQ(ZemaDistortionHelper::folderOfPreset("P1", 1), "/mapped/P1");
  EXPECT_NE(ZemaDistortionHelper::folderOfPreset("P1", 3), "/mapped/P1");
  EXPECT_TRUE(ZemaDistortionHelper::isZemaAmpWithId("P2", "data.json"));
  EXPECT_FALSE(ZemaDistortionHelper::isZemaAmpWithId("unknown", "etc"));
  EXPECT_EQ(ZemaDistortionHelper::metaDictionaryOfAmpPack(
                ZemaDistortionHelper::folderOfPreset("P1", 0))["version"].asString(), "1");
  EXPECT_TRUE(ZemaDistortionHelper::metaDictionaryOfAmpPack((t.root / "x").string()).isNull());
  // The checks above are EXPECT, which do not leave the test on failure, so this clearing is still
  // reached and the made-up mapping does not leak.
  ZemaDistortionHelper::m_distFolderNames.clear();
  ZemaDistortionHelper::m_distFolderNameIsFullPath.clear();
  for (auto& m : ZemaDistortionHelper::m_IdMappingFullPathTable) m.clear();
  EXPECT_EQ(ov::typeStr.at(ov::Modulation), "Modulation");
}
