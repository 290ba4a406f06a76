// The impulse-response library store: list files, categories and their folders.
#include <gtest/gtest.h>

#include "libraries/IrFileLibMgr.h"
#include "libraries/LibrariesTestSupport.h"

namespace {

namespace fs = std::filesystem;

// tree is declared before lib, so the store is built when the environment already points into the
// temporary tree, and it is destroyed before the tree puts TMPDIR back.
class IrStore : public ::testing::Test {
protected:
  // Tree's constructor copies the shipped libraries into the resources, not into the user library,
  // so the user folder is made here and a test starts without a category list unless it writes
  // one.
  void SetUp() override { fs::create_directories(tree.lib()); }
  void writeCategories(const Json::Value& cats) {
    Json::Value root(Json::objectValue);
    root["IrFileCategory"] = cats;
    ProductHelper::writeJsonToFile(root, (tree.lib() / "IrCategory.json").string());
  }
  static Json::Value cat(const std::string& name, const std::string& folder, int order) {
    Json::Value c(Json::objectValue);
    c["category_name"] = name;
    c["category_folder"] = folder;
    c["display_order"] = order;
    return c;
  }
  // Keeps the store's own order, so a comparison with names() checks the order of the categories
  // as well as which ones exist.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& v : lib.getIrCategoryList()) out.push_back(v.asString());
    return out;
  }
  libtest::Tree tree;
  IrFileLibMgr lib;
};

// display_order is more than a sort key. Orders 2, 0, 1 give c1, c2, c0, but 5, 1, 3 leave the
// three entries in file order, where a plain sort would also have given c1, c2, c0. The repeated 1
// in the first case keeps file order too.
TEST_F(IrStore, LoadOrdersByDisplayOrder) {
  struct Case {
    std::vector<int> orders;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{0, 1, 1}, {"c0", "c1", "c2"}},
      {{2, 0, 1}, {"c1", "c2", "c0"}},
      {{5, 1, 3}, {"c0", "c1", "c2"}},
  };
  for (const auto& c : cases) {
    Json::Value cats(Json::arrayValue);
    for (size_t i = 0; i < c.orders.size(); ++i)
      cats.append(cat("c" + std::to_string(i), "f" + std::to_string(i), c.orders[i]));
    writeCategories(cats);
    lib.loadInitDataFromFileSystem(false);
    EXPECT_EQ(names(), c.expected);
  }
}

TEST_F(IrStore, AddRenameRemoveCategories) {
  lib.loadInitDataFromFileSystem(false);
  EXPECT_EQ(lib.addCategory("Metal"), 0);
  const Json::Value list = libtest::readJson(tree.lib() / "metal" / "IRList.json");
  // The type is checked apart from the size because jsoncpp reports size 0 for a null value too; a
  // missing list would otherwise look like an empty one.
  ASSERT_TRUE(list["IRFile"].isArray());
  EXPECT_EQ(list["IRFile"].size(), 0u);
  EXPECT_EQ(libtest::readJson(tree.lib() / "IrCategory.json")["IrFileCategory"][0]["category_folder"], "metal");
  // Folder names are the category name in lower case, so "METAL" would claim the folder "metal"
  // that the first category already has.
  EXPECT_EQ(lib.addCategory("METAL"), -1);
  EXPECT_TRUE(lib.getIrFileList(0).isArray());
  // An index outside the list gives null, while a category without files gives an empty array, so
  // a caller can tell the two apart.
  EXPECT_TRUE(lib.getIrFileList(-1).isNull());
  EXPECT_TRUE(lib.getIrFileList(1).isNull());

  libtest::writeWav(tree.lib() / "metal" / "a.wav", {});
  juce::Array<juce::File> files;
  files.add(juce::File(juce::String::fromUTF8((tree.lib() / "metal" / "a.wav").c_str())));
  // The first import adds the file and returns 1. Repeating it returns 0 and leaves a single
  // entry, as the size check after the rename confirms, and a category index that does not exist
  // returns -2.
  EXPECT_EQ(lib.AddMultipleFile(0, files), 1);
  EXPECT_EQ(lib.AddMultipleFile(0, files), 0);
  EXPECT_EQ(lib.AddMultipleFile(5, files), -2);

  EXPECT_FALSE(lib.renameCategory(0, "metal"));
  EXPECT_FALSE(lib.renameCategory(-1, "X"));
  // Renaming moves the folder on disk together with its audio and list, so "metal" has to be gone
  // and "heavy" has to hold a.wav.
  EXPECT_TRUE(lib.renameCategory(0, "Heavy"));
  EXPECT_FALSE(fs::exists(tree.lib() / "metal"));
  EXPECT_TRUE(fs::exists(tree.lib() / "heavy" / "a.wav"));
  EXPECT_EQ(lib.getIrFileList(0).size(), 1u);
  const std::string uuid = lib.getIrFileList(0)[0]["ir_uuid"].asString();
  // The path found for a uuid follows the category's present folder; one remembered from before
  // the rename would still lead into "metal". An unknown uuid gives an empty string.
  EXPECT_EQ(lib.getIrFileFullPathByUuid(uuid), (tree.lib() / "heavy" / "a.wav").string());
  EXPECT_EQ(lib.getIrFileFullPathByUuid("nope"), "");

  EXPECT_EQ(lib.addCategory("Clean"), 1);
  EXPECT_TRUE(lib.removeCategory(0));
  EXPECT_FALSE(fs::exists(tree.lib() / "heavy"));
  // Removing the first category does not renumber the rest on disk: "Clean" moves to position 0
  // but keeps display_order 1. In memory it now answers to index 0, which the next removal uses.
  EXPECT_EQ(libtest::readJson(tree.lib() / "IrCategory.json")["IrFileCategory"][0]["display_order"], 1);
  EXPECT_TRUE(lib.removeCategory(0));
  const Json::Value cats = libtest::readJson(tree.lib() / "IrCategory.json");
  ASSERT_TRUE(cats["IrFileCategory"].isArray());
  EXPECT_EQ(cats["IrFileCategory"].size(), 0u);
}

TEST_F(IrStore, BadCategoryNamesTouchNothing) {
  lib.loadInitDataFromFileSystem(false);
  ASSERT_EQ(lib.addCategory("Keep"), 0);
  // Taken after "Keep" is stored, so the comparison covers the contents of the list files as well
  // as the set of folders.
  const auto before = libtest::snapshot(tree.root);
  // The explicit length 3 keeps the zero byte inside the name; built from the literal alone, the
  // string would end after "a" and be an acceptable name.
  for (const std::string& name : std::vector<std::string>{"..", ".", "a/b", "", std::string("a\0b", 3), "/abs"}) {
    EXPECT_EQ(lib.addCategory(name), -1);
    EXPECT_FALSE(lib.renameCategory(0, name));
  }
  EXPECT_EQ(libtest::snapshot(tree.root), before);
}

TEST_F(IrStore, HostileListEntriesStayInsideTheLibrary) {
  fs::create_directories(tree.root / "outside");
  apptest::spit(tree.root / "outside" / "precious.wav", "keep me");
  Json::Value cats(Json::arrayValue);
  cats.append(cat("Escape", "../../outside", 0));
  cats.append(cat("Plain", "plain", 1));
  writeCategories(cats);
  Json::Value list(Json::objectValue);
  Json::Value e(Json::objectValue);
  e["ir_name"] = "../../outside/precious.wav";
  e["ir_uuid"] = "U1";
  list["IRFile"].append(e);
  ProductHelper::writeJsonToFile(list, (tree.lib() / "plain" / "IRList.json").string());
  lib.loadInitDataFromFileSystem(false);
  // The category whose folder climbs out of the library is dropped on load, so "Plain" moves up to
  // index 0, and that is the one removed below.
  EXPECT_EQ(names(), std::vector<std::string>{"Plain"});
  // An entry whose name leads out of its category folder gets no path, although its uuid stands in
  // the list.
  EXPECT_EQ(lib.getIrFileFullPathByUuid("U1"), "");
  EXPECT_TRUE(lib.removeCategory(0));
  EXPECT_EQ(apptest::slurp(tree.root / "outside" / "precious.wav"), "keep me");
}

TEST_F(IrStore, UnreadableListFileIsKeptAndNeverOverwritten) {
  // The text stops in the middle of the array, so the file exists but does not parse. Adding and
  // syncing must both leave these bytes alone, since a save would replace whatever could still be
  // recovered from them.
  const std::string broken = "{\"IrFileCategory\": [ {\"category_name\": \"A\", ";
  apptest::spit(tree.lib() / "IrCategory.json", broken);
  lib.loadInitDataFromFileSystem(false);
  EXPECT_EQ(lib.addCategory("New"), -1);
  lib.syncCategoriesWithDisk();
  EXPECT_EQ(apptest::slurp(tree.lib() / "IrCategory.json"), broken);
  // Once it parses again the library works as before.
  writeCategories(Json::Value(Json::arrayValue));
  // The repaired file is loaded again before the next addition; the earlier refusal belongs to the
  // state left by the failed load.
  lib.loadInitDataFromFileSystem(false);
  EXPECT_EQ(lib.addCategory("New"), 0);
}

TEST_F(IrStore, CurrentRecord) {
  lib.loadInitDataFromFileSystem(false);
  Json::Value none = lib.getCurrentIrFileIndexInfo();
  EXPECT_EQ(none["ir_name"], "");
  EXPECT_EQ(none["ir_uuid"], "");
  EXPECT_EQ(none["category_idx"], -1);
  // Choosing a file name the library does not hold fails and leaves the record as it was: empty
  // name and uuid, category -1.
  EXPECT_FALSE(lib.setCurrentIrFileIndexInfoByFileName("x.wav"));
  EXPECT_EQ(lib.getCurrentIrFileIndexInfo(), none);
}

TEST_F(IrStore, SyncWithDisk) {
  lib.loadInitDataFromFileSystem(false);
  ASSERT_EQ(lib.addCategory("One"), 0);
  ASSERT_EQ(lib.addCategory("Two"), 1);
  // A list file that is absent is treated differently from one that does not parse: syncing writes
  // it anew with both categories.
  fs::remove(tree.lib() / "IrCategory.json");
  lib.syncCategoriesWithDisk();
  EXPECT_EQ(libtest::readJson(tree.lib() / "IrCategory.json")["IrFileCategory"].size(), 2u);
  // In the other direction the disk wins: a category whose folder has gone is dropped from memory
  // and from the list file.
  fs::remove_all(tree.lib() / "one");
  lib.syncCategoriesWithDisk();
  EXPECT_EQ(names(), std::vector<std::string>{"Two"});
  EXPECT_EQ(libtest::readJson(tree.lib() / "IrCategory.json")["IrFileCategory"].size(), 1u);
}

TEST_F(IrStore, ShippedLibraries) {
  IrFileLibMgr factory;
  // Loading with true selects the factory library, which refuses new categories with -1.
  factory.loadInitDataFromFileSystem(true);
  ASSERT_GE(factory.categoryCount(), 1);
  EXPECT_EQ(factory.addCategory("X"), -1);
  // Every factory entry has its stored audio; the default library ships two of two.
  for (int c = 0; c < factory.categoryCount(); ++c)
    for (const auto& e : factory.getIrFileList(c)) {
      std::string p = factory.getIrFileFullPathByUuid(e["ir_uuid"].asString());
      ASSERT_FALSE(p.empty());
      // The list names a file by its playable name while the audio lies beside it under another
      // extension, so a path ending in "x.wav" is looked up as "x.encrypted".
      p = p.substr(0, p.rfind('.')) + ".encrypted";
      EXPECT_TRUE(fs::is_regular_file(p)) << p;
    }
  // SetUp made an empty user library; it is removed so that the copy from the bundle starts as on
  // a first run.
  fs::remove_all(tree.lib());
  ZemaZa2Helper().setupBundleToDoc(false);
  lib.loadInitDataFromFileSystem(false);
  ASSERT_EQ(lib.categoryCount(), 2);
  for (int c = 0; c < 2; ++c) EXPECT_EQ(lib.getIrFileList(c).size(), 2u);
  EXPECT_TRUE(fs::exists(tree.lib() / "version.id"));
}

// The generated responses: 48 kHz, 24-bit, 2-8 k samples, accepted by the import checks, with
// the low-pass (4-6 kHz) and the 80 Hz high-pass of their recipe.
TEST_F(IrStore, ShippedResponsesFollowTheirRecipe) {
  const char* src = std::getenv("OV_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  juce::AudioFormatManager m;
  m.registerBasicFormats();
  int count = 0;
  for (auto& e : fs::recursive_directory_iterator(fs::path(src) / "resources" / "HTML")) {
    const std::string ext = e.path().extension().string();
    // The library is the folder two levels above the file, as in library/category/file, so audio
    // at another depth is not counted.
    const std::string lib = e.path().parent_path().parent_path().filename().string();
    if (lib != "FactoryDefaultIRLib" && lib != "BundleFactoryIRLib") continue;
    if (ext != ".wav" && ext != ".encrypted") continue;
    ++count;
    juce::WavAudioFormat wav;
    // The WAV format is used directly, so the extension plays no part in opening the file. The
    // reader takes over the stream, and the true argument deletes it when no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> r(
        wav.createReaderFor(new juce::FileInputStream(juce::File(juce::String::fromUTF8(e.path().c_str()))), true));
    ASSERT_TRUE(r) << e.path();
    EXPECT_EQ(r->sampleRate, 48000.0);
    EXPECT_EQ(r->bitsPerSample, 24u);
    EXPECT_GE(r->lengthInSamples, 2048);
    EXPECT_LE(r->lengthInSamples, 8192);
    juce::AudioBuffer<float> b(1, int(r->lengthInSamples));
    r->read(&b, 0, b.getNumSamples(), 0, true, false);
    // Magnitude of the response at one frequency, as a direct Fourier sum over the samples; f need
    // not fall on an FFT bin.
    auto level = [&](double f) {
      double re = 0, im = 0;
      for (int n = 0; n < b.getNumSamples(); ++n) {
        re += b.getSample(0, n) * std::cos(2 * M_PI * f * n / 48000.0);
        im -= b.getSample(0, n) * std::sin(2 * M_PI * f * n / 48000.0);
      }
      return std::sqrt(re * re + im * im);
    };
    // Band averages of the magnitude (noise is ragged, so several bins per band).
    auto band = [&](double lo, double hi) {
      double s = 0;
      // 24 points with both ends included: for 500 to 2000 Hz the step is 1500 / 23, about 65 Hz.
      for (int k = 0; k < 24; ++k) s += level(lo + (hi - lo) * k / 23.0);
      return s / 24.0;
    };
    const double mid = band(500, 2000), high = band(16000, 20000), low = band(10, 30);
    // A factor of 0.1 demands at least 20 dB below the middle band; the 0.25 for the low end
    // demands about 12 dB.
    EXPECT_LT(high, mid * 0.1) << e.path();
    EXPECT_LT(low, mid * 0.25) << e.path();  // short responses smear the low end over ~20 Hz bins
    EXPECT_LE(b.getMagnitude(0, b.getNumSamples()), 1.0f);
  }
  // Guards the loop itself: with a wrong folder or extension it would check nothing and still
  // pass.
  EXPECT_EQ(count, 8);
}

}  // namespace
