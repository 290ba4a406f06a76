// The generated resources in the repository work with the renderers and the first-run copy.
#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <sys/stat.h>

#include "AppTestSupport.h"
#include "app/AmpHelpers.h"
#include "app/PedalHelper.h"
#include "app/ZemaZa2Helper.h"
#include "platform/paths/Paths.h"

using namespace apptest;

namespace {
fs::path shipped() {
  const char* src = std::getenv("OV_SOURCE_DIR");
  return src ? fs::path(src) / "resources" : fs::path();
}
}  // namespace

TEST(ShippedResources, IconsRenderFromGeneratedPictures) {
  if (shipped().empty() || !fs::exists(shipped() / "HTML")) GTEST_SKIP() << "OV_SOURCE_DIR not set";
  TempRoot t;
  MaskGuard quiet(0);
  setenv("OV_RESOURCES_DIR", shipped().c_str(), 1);
  Json::Value tmpl;
  tmpl["case_material"] = "case_material_tolex.png";
  tmpl["cover"] = "cover_OV.png";
  tmpl["panel"] = "panel_plain.png";
  tmpl["brand"] = "OV";
  tmpl["elements"]["items"][0]["res"] = "KnobChrome";
  std::string name = "Lead 100", bg;
  juce::MemoryOutputStream cloud, pedal;
  ZemaAmp2Helper::createCumuloAmpIconStreamFromTemplateJson(tmpl, name, bg, {3, 13}, cloud);
  const juce::Image c = juce::ImageFileFormat::loadFrom(cloud.getData(), cloud.getDataSize());
  ASSERT_TRUE(c.isValid());
  EXPECT_EQ(c.getBounds(), juce::Rectangle<int>(0, 0, 300, 248));
  Json::Value ptmpl;
  ptmpl["panelStyle"] = "Classic";
  ptmpl["Box"] = "Box.Red.png";
  ptmpl["elements"]["items"][0]["res"] = "KnobBlack";
  std::string variant = "Delay";
  ZemaDistortionHelper::createAmpIconStreamFromTemplateJson(ptmpl, name, pedal, variant);
  const juce::Image p = juce::ImageFileFormat::loadFrom(pedal.getData(), pedal.getDataSize());
  ASSERT_TRUE(p.isValid());
  EXPECT_EQ(p.getHeight(), 512);
  EXPECT_EQ(p.getWidth(), 384);
  if (const char* dump = std::getenv("OV_ICON_DUMP")) {
    juce::File(juce::String(dump) + "/cloud.png").replaceWithData(cloud.getData(), cloud.getDataSize());
    juce::File(juce::String(dump) + "/pedal.png").replaceWithData(pedal.getData(), pedal.getDataSize());
  }
}

TEST(ShippedResources, FirstRunFromTheBundleSeedsTheListFiles) {
  if (shipped().empty() || !fs::exists(shipped() / "HTML")) GTEST_SKIP() << "OV_SOURCE_DIR not set";
  TempRoot t;
  MaskGuard quiet(0);
  setenv("OV_RESOURCES_DIR", shipped().c_str(), 1);
  ZemaZa2Helper().setupBundleToDoc(false);
  const fs::path D = t.docs() / "OrVane" / "ZEMA_ZA2";
  for (const char* n : {"FxList.json", "AmpList.json", "PedalList.json", "cabZa2List.json"}) {
    Json::Value v;
    EXPECT_TRUE(ProductHelper::readJsonFile((D / n).string(), v)) << n;
  }
}

TEST(BundleLookup, OverrideAndWalkFromTheBinary) {
  TempRoot t;
  EXPECT_EQ(ProductHelper::bundlePath(), t.res.string());
  EXPECT_TRUE(fs::exists(ov::platform::loadedBinaryPath()));
  struct Case { const char* binary; const char* resources; };
  const Case cases[] = {
      {"ZEMA FX 2.vst3/Contents/x86_64-linux/ZEMA FX 2.so", "ZEMA FX 2.vst3/Contents/Resources"},
      {"ZEMA FX 2.lv2/libZEMA FX 2.so", "ZEMA FX 2.lv2/Resources"},
      {"Standalone/ZEMA FX 2", "Standalone/Resources"},
  };
  for (const auto& c : cases) {
    spit(t.root / c.binary, "elf");
    fs::create_directories(t.root / c.resources / "HTML");
    EXPECT_EQ(ov::platform::bundleResourcesDirFor((t.root / c.binary).string()), (t.root / c.resources).string());
  }
  spit(t.root / "lonely" / "bin", "elf");
  EXPECT_EQ(ov::platform::bundleResourcesDirFor((t.root / "lonely" / "bin").string()), "");
}

TEST(PlatformFolders, EverythingMovesWithTheRoot) {
  TempRoot t;
  for (const std::string& p : {ov::platform::documentsDir(), ov::platform::appDataDir(), ov::platform::tempDir(),
                               ov::platform::logDir(), ov::platform::desktopDir(), ov::platform::runtimeDir(true)})
    EXPECT_EQ(p.rfind(t.home().string() + "/", 0), 0u) << p;
  struct stat st{};
  ASSERT_EQ(stat(ov::platform::runtimeDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}
