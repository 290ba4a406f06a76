// Every command of the rig answers parameters it cannot use with its failure value and leaves the
// rig and the user's files as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "commands/CommandsTestSupport.h"

namespace {

using commandstest::at;
using commandstest::Rig;
using H = ov::commands::RuvoSigPathNativeCommandHandler;
namespace fs = std::filesystem;

// Feeds the rig's commands unusable parameters and compares the state before and after. The
// command list comes from the handler, so a new command is covered without a change here. files()
// maps the path of each regular file under a folder to its contents, so comparing two maps shows
// added, removed and altered files, though not empty directories; a missing folder gives an empty
// map. The other snapshots are the serialized path, the undo count and what host and view
// received.
std::map<std::string, std::string> files(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  if (!fs::exists(root, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file()) out[it->path().string()] = apptest::slurp(it->path());
  return out;
}

// Every key any command reads, each holding a value of the wrong kind or out of range.
Json::Value hostileMembers(const Json::Value& position) {
  Json::Value p(Json::objectValue);
  // The position keys share one value, so whichever of them a command reads, it meets the same bad
  // or good position.
  for (const char* k : {"index", "fxIndex", "headIndex", "cabIndex", "ampHeadIndex", "ampCabIndex", "fromIndex", "toIndex"})
    p[k] = position;
  p["id"] = Json::Value(Json::objectValue);
  // NaN passes a check for a number type, so a command has to test the value itself as well.
  p["value"] = std::nan("");
  p["slotIndex"] = "x";
  p["type"] = "t";
  p["enabled"] = "yes";
  p["active"] = 3;
  p["link"] = "true";
  p["enable"] = "x";
  p["name"] = 5;
  p["info"] = "x";
  p["from"] = 1;
  p["to"] = 2;
  p["blockId"] = 7;
  // This is a number but not a whole one. Cutting it down to 1 would turn a bad request into a
  // valid index.
  p["paramIndex"] = 1.5;
  p["promiseId"] = 5;
  p["dspId"] = "../x";
  p["dspID"] = 5;
  p["productName"] = 1;
  p["category"] = 2;
  p["isFavorite"] = "x";
  p["ModulePresetName"] = "../x";
  p["NewName"] = "a/b";
  p["oldModulePresetName"] = "..";
  p["newModulePresetName"] = "";
  p["selected_path"] = "x";
  p["channel"] = 1.5;
  p["cabType"] = 5;
  p["pid"] = "x";
  p["group"] = Json::Value(Json::arrayValue);
  return p;
}

// The first four values are not parameter objects at all. The rest are objects that differ in
// their position: wrong types, then well-formed positions where no block is.
std::vector<Json::Value> hostileObjects() {
  std::vector<Json::Value> out;
  out.push_back(Json::Value("text"));
  out.push_back(Json::Value(123));
  out.push_back(Rig::parse("[1, {\"action\": 5}]"));
  out.push_back(Json::Value(std::nan("")));
  out.push_back(hostileMembers(Json::Value("x")));
  out.push_back(hostileMembers(Rig::parse(R"({"group":0,"channel":"a","index":1.5})")));
  // The shape is right, but seed() adds just three blocks, so index 99 is past the end.
  out.push_back(hostileMembers(at(0, 0, 99)));
  out.push_back(hostileMembers(at(-1, -1, -1)));
  out.push_back(hostileMembers(at(7, 0, 0)));
  // 1e300 has no fractional part and still does not fit an int, so a check for whole numbers has
  // to include the range.
  out.push_back(hostileMembers(Rig::parse(R"({"group":0,"channel":0,"index":1e300})")));
  return out;
}

// Compares with the failure value the handler declares for this command. The kind of got is tested
// before its errorCode is read, since JsonCpp cannot look up a member in a value that is neither
// object nor null.
bool sameFailure(const std::string& name, const Json::Value& got) {
  const Json::Value want = H::failureValue(name);
  // Module presets tell refused names from missing files; both carry the error code.
  if (want.isObject() && want.isMember("errorMsg")) return got.isObject() && got["errorCode"] == -1;
  return got == want;
}

// Gives the commands something to damage: three blocks, a bound parameter, a list with an unset
// favourite and a stored preset. On an empty rig a wrongly accepted request might change nothing
// and go unnoticed.
void seed(Rig& r) {
  r.path.add("ZA2.Drive");
  r.path.add("PackAmpHead");
  r.path.add("PackAmpCab");
  r.path.automation[{"ZA2.Drive", 0}] = 3;
  apptest::spit(fs::path(r.docs()) / "FxList.json",
                R"({"ZEMA_FX_2":[{"category":"Drive","fxList":[{"dspId":"ZA2.Drive","isFavorite":false}]}]})");
  apptest::spit(fs::path(r.docs()) / "ModulePresets" / "ZA2.Drive" / "Clean.json", R"({"param":[]})");
}

TEST(MalformedParameters, EveryCommandAnswersItsFailureValueAndChangesNothing) {
  const auto hostile = hostileObjects();
  for (const auto& name : H::commandList()) {
    if (!H::readsParameters(name)) continue;
    for (size_t c = 0; c < hostile.size(); ++c) {
      // Each pair of command and value gets its own rig, so damage done by one cannot show up
      // under the name of another.
      Rig r;
      seed(r);
      // The snapshots must follow seed(), which itself adds blocks and writes files.
      const std::string before = r.model.serializeSigPathDataToString();
      const auto filesBefore = files(r.root.root);
      const Json::Value result = r.run(name, hostile[c]);
      // Workers may still be busy after the command returns, so they are joined before files, host
      // and view are looked at.
      r.handler.joinIconWorkers();
      EXPECT_TRUE(sameFailure(name, result)) << name << " case " << c << ": " << result.toStyledString();
      EXPECT_EQ(r.path.changes, 0) << name << " case " << c;
      EXPECT_EQ(r.model.serializeSigPathDataToString(), before) << name << " case " << c;
      EXPECT_EQ(files(r.root.root), filesBefore) << name << " case " << c;
      EXPECT_EQ(r.manager.undoCount(), 0) << name << " case " << c;
      EXPECT_TRUE(r.autoParams.empty()) << name << " case " << c;
      EXPECT_TRUE(r.host.taken().empty()) << name << " case " << c;
      EXPECT_TRUE(r.view.taken().empty()) << name << " case " << c;
    }
  }
}

// A real block, but every value around it unusable: nothing is written.
TEST(MalformedParameters, AnExistingBlockWithUnusableValuesIsLeftAlone) {
  // These commands need no more than a position. With the real one used below they have a valid
  // request and may act on it, so they are left out.
  const std::set<std::string> positionOnly = {"RemoveFx", "SelectFx", "ResetFxParameterForScene", "GetFx",
                                              "GetBinaryData", "GetAmpCabParams", "WillChangeAmpCab"};
  for (const auto& name : H::commandList()) {
    if (!H::readsParameters(name) || positionOnly.count(name)) continue;
    Rig r;
    seed(r);
    const std::string before = r.model.serializeSigPathDataToString();
    const auto filesBefore = files(r.root.root);
    // The position is that of ZA2.Drive, so the lookup of the block succeeds and the command has
    // to stop at the other values. The answer is not compared here, only the effects.
    r.run(name, hostileMembers(at(0, 0, 0)));
    r.handler.joinIconWorkers();
    EXPECT_EQ(r.path.changes, 0) << name;
    EXPECT_EQ(r.model.serializeSigPathDataToString(), before) << name;
    EXPECT_EQ(files(r.root.root), filesBefore) << name;
    EXPECT_EQ(r.manager.undoCount(), 0) << name;
    EXPECT_TRUE(r.host.taken().empty()) << name;
  }
}

// Commands without parameters ignore whatever arrives, and nothing crashes.
TEST(MalformedParameters, CommandsWithoutParametersIgnoreThem) {
  for (const auto& name : H::commandList()) {
    if (H::readsParameters(name)) continue;
    for (const auto& p : hostileObjects()) {
      Rig r;
      seed(r);
      Json::Value fine = r.run(name, Json::Value());
      // The second run has a rig of its own, because the first may have changed state that the
      // answer depends on.
      Rig again;
      seed(again);
      EXPECT_EQ(again.run(name, p), fine) << name;
    }
  }
}

TEST(MalformedParameters, WithoutALivePathNothingHappens) {
  Rig r;
  // The handler loses its path here, but r.path itself lives on, so its change counter can still
  // be read at the end.
  r.model.setSigPath(nullptr);
  for (const auto& name : H::commandList()) {
    const Json::Value result = r.run(name, hostileMembers(at(0, 0, 0)));
    if (H::readsParameters(name) && name != "GetAmpLinkStatus") {  // that one answers null here
      EXPECT_TRUE(sameFailure(name, result)) << name << ": " << result.toStyledString();
    }
  }
  EXPECT_EQ(r.path.changes, 0);
  // An absent path has three kinds of answer: an error code inside cab_params, an empty text for
  // the active blocks, and null for the link status.
  EXPECT_EQ(r.run("GetAmpCabParams", Rig::parse(R"({"index":{"index":0}})")), Rig::parse(R"({"cab_params":{"err_code":-1}})"));
  EXPECT_EQ(r.run("GetActiveBlocks"), Json::Value(""));
  EXPECT_EQ(r.run("GetAmpLinkStatus", at(0, 0, 0)), Json::Value());
}

}  // namespace
