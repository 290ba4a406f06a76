// Module presets through the command console on a temporary root: the whole processor, editor and
// live path, with the page's bridge.
#include <gtest/gtest.h>
#include <json/json.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "app/AppTestSupport.h"
#include "support/ConsoleSession.h"

namespace {

namespace fs = std::filesystem;

// Runs the built console as a separate process on a temporary root, then checks its answers
// against each other and against the preset files on disk. Console::run turns pairs of command and
// parameters into one command line, and the printed text is parsed back into one result per
// command. The live path does not carry over from one run to the next but the files do, so each
// run starts with kInsert, and result 0 belongs to that insertion. The raw text is kept to explain
// a wrong number of answers.
struct Answer {
  std::vector<Json::Value> results;
  std::string text;
};

class Console {
public:
  Console() {
    res = root.root / "res";
    fs::create_directories(res / "HTML");
  }
  // Runs the commands in one console session; the answers in order.
  Answer run(const std::vector<std::pair<std::string, std::string>>& commands) {
    // The shell sees each part in single quotes, so paths and parameters must not contain one.
    // OV_CONSOLE has to be a string literal, as it is joined to its neighbours at compile time.
    std::string cmd = "OV_RESOURCES_DIR='" + res.string() + "' '" OV_CONSOLE "' --root '" + root.home().string() + "'";
    for (const auto& [name, params] : commands) cmd += " " + name + " '" + params + "'";
    Answer a;
    a.text = ovtest::consoleOutput(cmd);
    a.results = ovtest::answersIn(a.text);
    return a;
  }
  // The last directory is the descriptor of the block that kInsert puts in.
  fs::path presets() const { return root.docs() / "OrVane" / "ZEMA_ZA2" / "ModulePresets" / "Noisegate"; }

  apptest::TempRoot root;
  fs::path res;
};

const std::pair<std::string, std::string> kInsert = {
    "RuvoSigPath.InsertFx", R"({"index":{"group":0,"channel":0,"index":0},"info":{"descriptor":"Noisegate"}})"};

Json::Value parse(const std::string& s) {
  Json::Value v;
  Json::Reader().parse(s, v);
  return v;
}

TEST(Console, ModulePresetsOnTheLivePath) {
  Console c;
  // The order carries the test: saving without a named preset fails, the first "Clean" succeeds,
  // the second finds the file present, and the comparison then runs on an unchanged block.
  const Answer a = c.run({kInsert,
                          {"RuvoSigPath.SaveModulePreset", R"({"index":{"index":0}})"},
                          {"RuvoSigPath.SaveAsModulePreset", R"({"index":{"index":0},"NewName":"Clean"})"},
                          {"RuvoSigPath.SaveAsModulePreset", R"({"index":{"index":0},"NewName":"Clean"})"},
                          {"RuvoSigPath.SaveAsModulePreset", R"({"index":{"index":0},"NewName":"../x"})"},
                          {"RuvoSigPath.IsParametersEqualToModulePreset", R"({"index":{"index":0},"ModulePresetName":"Clean"})"},
                          {"Cab.GetAllCabList", "null"}});
  // An assertion, because the lines below index up to 6.
  ASSERT_EQ(a.results.size(), 7u) << a.text;
  EXPECT_TRUE(a.results[6].isArray());  // both keys are in the editor's registry
  EXPECT_EQ(a.results[1], parse(R"({"errorCode":-1,"errorMsg":"file not exist"})"));
  EXPECT_TRUE(a.results[2].isNull());
  EXPECT_EQ(a.results[3], parse(R"({"errorCode":-1,"errorMsg":"file already exist"})"));
  EXPECT_EQ(a.results[4]["errorCode"], Json::Value(-1));
  EXPECT_EQ(a.results[5], Json::Value(true));
  ASSERT_TRUE(fs::exists(c.presets() / "Clean.json"));
  // "../x" would have led from the Noisegate directory to this file one level up.
  EXPECT_FALSE(fs::exists(c.root.docs() / "OrVane" / "ZEMA_ZA2" / "ModulePresets" / "x.json"));

  // Stored values next to the live ones: a relative difference of one part in 10^16 is equal,
  // 10^-4 is not, and an index outside the table is not.
  const Json::Value stored = parse(apptest::slurp(c.presets() / "Clean.json"));
  ASSERT_TRUE(stored["param"].isArray() && stored["param"].size() > 1);
  struct Case {
    const char* name;
    int step;  // 0 the same value, 1 the next double, 2 a difference of 10^-4
    int id;
    bool equal;
  };
  // Near and Far change only the value; Wide keeps the value but names parameter 999.
  const std::vector<Case> cases = {{"Near", 1, 0, true}, {"Far", 2, 0, false}, {"Wide", 0, 999, false}};
  std::vector<std::pair<std::string, std::string>> compare = {kInsert};
  for (const auto& k : cases) {
    Json::Value v = stored;
    const double live = v["param"][0]["value"].asDouble();
    // The step is taken from the stored value, which equals the live one because the next run
    // inserts the same block with the same defaults. From 0.5, nextafter moves up by about
    // 1.1e-16, while Far gives 0.5001.
    v["param"][0]["value"] = k.step == 1 ? std::nextafter(live, 2.0) : k.step == 2 ? live + 0.0001 : live;
    // An id of 0 in the case means that the stored id is left as it is.
    if (k.id != 0) v["param"][0]["id"] = k.id;
    // Written straight to the preset directory, so the console meets these files as if saved
    // earlier.
    apptest::spit(c.presets() / (std::string(k.name) + ".json"), v.toStyledString());
    compare.push_back({"RuvoSigPath.IsParametersEqualToModulePreset",
                       std::string(R"({"index":{"index":0},"ModulePresetName":")") + k.name + "\"}"});
  }
  const std::string before = apptest::slurp(c.presets() / "Clean.json");
  const Answer b = c.run(compare);
  ASSERT_EQ(b.results.size(), cases.size() + 1) << b.text;
  // Shifted by one, because the first answer is that of the insertion.
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(b.results[i + 1], Json::Value(cases[i].equal)) << cases[i].name;
  // Comparing must only read: the preset has the same bytes as before the run.
  EXPECT_EQ(apptest::slurp(c.presets() / "Clean.json"), before);
}

}  // namespace
