// The "IRLoader" handler through the command console: the whole processor, which owns and loads
// both libraries, and its editor, which registers the handler.
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>

#include "app/AppTestSupport.h"
#include "support/ConsoleSession.h"

namespace {

namespace fs = std::filesystem;

// The answers of one console session, in order.
std::vector<Json::Value> runConsole(const apptest::TempRoot& root, const std::vector<std::pair<std::string, std::string>>& cmds) {
  std::string cmd = "OV_RESOURCES_DIR='" + root.res.string() + "' '" OV_CONSOLE "' --root '" + root.home().string() + "'";
  for (const auto& [name, params] : cmds) cmd += " " + name + " '" + params + "'";
  return ovtest::consoleAnswers(cmd);
}

TEST(IrConsole, LibrariesLoadWithTheProcessor) {
  apptest::TempRoot root;
  const char* src = std::getenv("OV_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  for (const char* lib : {"FactoryDefaultIRLib", "BundleFactoryIRLib"})
    fs::copy(fs::path(src) / "resources" / "HTML" / lib, root.res / "HTML" / lib, fs::copy_options::recursive);
  const auto a = runConsole(root, {{"IRLoader.GetFactoryIRLoaderCategory", "{}"},
                                   {"IRLoader.GetIRLoaderCategory", "{}"},
                                   {"IRLoader.AddIRLoaderCategory", R"({"categoryName":"Metal"})"},
                                   {"IRLoader.AddIRLoaderCategory", R"({"categoryName":"METAL"})"},
                                   {"IRLoader.GetIRFileListByCategory", R"({"index":0})"},
                                   {"IRLoader.RemoveIrByUuid", R"({"uuid":"no such uuid"})"}});
  ASSERT_EQ(a.size(), 6u);
  EXPECT_EQ(a[0].size(), 2u);
  EXPECT_EQ(a[1].size(), 2u);  // the default library, copied on first run
  EXPECT_EQ(a[2]["category_idx"], 2);
  EXPECT_EQ(a[2]["status"], 1);
  EXPECT_EQ(a[3]["status"], -1);
  EXPECT_EQ(a[4].size(), 2u);
  EXPECT_EQ(a[5], false);
  EXPECT_TRUE(fs::is_directory(root.docs() / "OrVane" / "ZEMA_ZA2" / "ImpulseResponseLib" / "metal"));
  // A second session finds what the first one made.
  const auto b = runConsole(root, {{"IRLoader.GetIRLoaderCategory", "{}"}});
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].size(), 3u);
}

}  // namespace

namespace {

// The guitar-modelling lists load with the processor; the engine's block is a stand-in without
// parameters or responses until the effect lands, so only the list side answers fully here.
TEST(GuitarModelingConsole, ListsAndCommandsThroughTheEditor) {
  apptest::TempRoot root;
  const auto a = runConsole(root, {{"GuitarModeling.GetInstrumentList", "{}"},
                                   {"GuitarModeling.AddInstrument", R"({"nickName":"Tele","type":1,"pickupList":{}})"},
                                   {"GuitarModeling.GetInstrumentList", "{}"},
                                   {"GuitarModeling.SavePreset", R"({"presetId":"unknown"})"},
                                   {"GuitarModeling.IsFxParameterReady", "{}"},
                                   {"GuitarModeling.StartMonitorInputSound", "{}"},
                                   {"GuitarModeling.StopMonitorInputSound", "{}"}});
  ASSERT_EQ(a.size(), 7u);
  EXPECT_EQ(a[0], Json::Value(Json::arrayValue));
  EXPECT_EQ(a[1]["isSuccess"], true);
  EXPECT_EQ(a[1]["instrumentId"].asString().size(), 36u);
  ASSERT_EQ(a[2].size(), 1u);
  EXPECT_EQ(a[2][0]["nickName"], "Tele");
  EXPECT_EQ(a[3]["isSuccess"], false);
  EXPECT_EQ(a[4], false);
  EXPECT_EQ(a[5], true);
  EXPECT_EQ(a[6], true);
  // The next instance loads the instrument from its file.
  const auto b = runConsole(root, {{"GuitarModeling.GetInstrumentList", "{}"}});
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].size(), 1u);
}

}  // namespace
