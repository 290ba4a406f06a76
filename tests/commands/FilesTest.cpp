// Commands that read and write the user's files: module presets, list files and favourites, and
// the cabinet list.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "app/AmpHelpers.h"
#include "app/PedalHelper.h"
#include "commands/CabNativeCommandHandler.h"
#include "commands/CommandsTestSupport.h"

namespace {

using commandstest::at;
using commandstest::Rig;
namespace fs = std::filesystem;

// Drives file-backed commands by name and checks both their answers and what they leave on disk.
// The tests fill a rig's documents folder with apptest::spit, run a command, then read the files
// back with apptest::slurp. Module preset tests start from PresetRig, whose one block supplies the
// live values to store or compare. The cabinet test has its own handler and passes it a
// NativeContext directly. Steps inside a test build on each other, since later checks use files
// written by earlier ones.
Json::Value obj(const char* json) { return Rig::parse(json); }

// The block added here sits at group 0, channel 0, index 0, the position that with() puts into the
// parameters, so the commands act on the block whose values are set below.
struct PresetRig : Rig {
  PresetRig() {
    path.add("ZA2.Drive");
    // Both values are exact in binary, so they can be compared with plain equality after going
    // through float and JSON text.
    path.groups[0][0][0].params = {{0, 0.5f}, {1, 0.25f}};
    path.groups[0][0][0].modulePresetName = "Clean";
  }
  // Presets are kept in one folder per dspId, so this path must carry the same name as the block
  // added in the constructor.
  fs::path folder() const { return fs::path(docs()) / "ModulePresets" / "ZA2.Drive"; }
  // Takes its argument by value, so the caller's object stays without the index. The argument has
  // to be an object or null, because JsonCpp cannot add a member to other kinds of value.
  Json::Value with(Json::Value p) {
    p["index"] = at(0, 0, 0);
    return p;
  }
};

TEST(ModulePresets, SaveNeedsTheFileSaveAsRefusesAnExistingOne) {
  PresetRig r;
  // No name is passed, so the command falls back on the block's own modulePresetName, Clean.
  // Clean.json is not there yet, and the refused save must not leave an empty folder behind
  // either.
  EXPECT_EQ(r.run("SaveModulePreset", r.with(obj("{}"))), obj(R"({"errorCode":-1,"errorMsg":"file not exist"})"));
  EXPECT_FALSE(fs::exists(r.folder()));
  EXPECT_TRUE(r.run("SaveAsModulePreset", r.with(obj(R"({"NewName":"Clean"})"))).isNull());
  ASSERT_TRUE(fs::exists(r.folder() / "Clean.json"));
  const Json::Value stored = Rig::parse(apptest::slurp(r.folder() / "Clean.json"));
  EXPECT_EQ(stored["dspId"], Json::Value("ZA2.Drive"));
  EXPECT_EQ(stored["ModulePresetName"], Json::Value("Clean"));
  EXPECT_EQ(stored["param"], obj(R"([{"id":0,"value":0.5},{"id":1,"value":0.25}])"));
  EXPECT_FALSE(stored.isMember("Parameters") || stored.isMember("uniqueid") || stored.isMember("descriptor"));
  EXPECT_EQ(stored["displayName"], Json::Value("Shown ZA2.Drive"));
  const std::string text = apptest::slurp(r.folder() / "Clean.json");
  // The live value has to change here. Otherwise the file text would be the same whether or not a
  // later command wrote it, and neither the refusal nor the overwrite below could be told from its
  // opposite.
  r.path.groups[0][0][0].params[0] = 0.9f;
  EXPECT_EQ(r.run("SaveAsModulePreset", r.with(obj(R"({"NewName":"Clean"})"))),
            obj(R"({"errorCode":-1,"errorMsg":"file already exist"})"));
  EXPECT_EQ(apptest::slurp(r.folder() / "Clean.json"), text);
  EXPECT_TRUE(r.run("SaveModulePreset", r.with(obj("{}"))).isNull());
  EXPECT_NE(apptest::slurp(r.folder() / "Clean.json"), text);
}

TEST(ModulePresets, NamesAreSinglePathComponents) {
  PresetRig r;
  // Covers a step upwards, the two directory names, a separator inside the name and an empty name.
  // The loop asks for both a write and a read, as a name refused for saving must not be usable for
  // reading.
  for (const char* name : {"../x", "..", ".", "a/b", ""}) {
    Json::Value p = r.with(Json::Value(Json::objectValue));
    p["NewName"] = name;
    EXPECT_EQ(r.run("SaveAsModulePreset", p)["errorCode"], Json::Value(-1)) << name;
    p["dspId"] = "ZA2.Drive";
    p["ModulePresetName"] = name;
    EXPECT_EQ(r.run("GetModulePresetData", p)["errorCode"], Json::Value(-1)) << name;
  }
  // Joined to docs/ModulePresets/ZA2.Drive, the name ../x would end up as
  // docs/ModulePresets/x.json. The level above that is checked as well.
  EXPECT_FALSE(fs::exists(fs::path(r.docs()) / "x.json"));
  EXPECT_FALSE(fs::exists(fs::path(r.docs()) / "ModulePresets" / "x.json"));
}

TEST(ModulePresets, ComparingUsesARelativeToleranceAndRefusesIdsOutsideTheTable) {
  // param is the JSON array stored in the preset file and live0 the value given to parameter 0 of
  // the block. Parameter 1 keeps the 0.25 from PresetRig in all rows.
  struct Case {
    const char* param;
    double live0;
    bool equal;
  };
  // Entries are matched by id and not by position, so the second row is equal with its entries
  // swapped. The ids 999 and -1 make the answer false instead of being skipped. In the fifth row
  // the number of entries is right, two for two parameters, but id 0 is given twice. An empty list
  // counts as equal.
  const std::vector<Case> cases = {
      {R"([{"id":0,"value":0.5},{"id":1,"value":0.25}])", 0.5001, false},
      {R"([{"id":1,"value":0.25},{"id":0,"value":0.5}])", 0.5, true},
      {R"([{"id":999,"value":0.5},{"id":1,"value":0.25}])", 0.5, false},
      {R"([{"id":-1,"value":0.5},{"id":1,"value":0.25}])", 0.5, false},
      {R"([{"id":0,"value":0.5},{"id":0,"value":0.25}])", 0.5, false},  // slot 1 never filled
      {R"([])", 0.5, true},
  };
  for (const auto& c : cases) {
    // A new rig per row gives the block its starting values again, so no row depends on the one
    // before.
    PresetRig r;
    apptest::spit(r.folder() / "P.json", std::string(R"({"param":)") + c.param + "}");
    r.path.groups[0][0][0].params[0] = static_cast<float>(c.live0);
    EXPECT_EQ(r.run("IsParametersEqualToModulePreset", r.with(obj(R"({"ModulePresetName":"P"})"))), Json::Value(c.equal))
        << c.param << " " << c.live0;
  }
  // The fake path keeps floats, so the closest doubles are checked on the comparison itself.
  EXPECT_TRUE(ov::commands::RuvoSigPathNativeCommandHandler::valuesEqual(0.5, 0.5000000000000001));
  // The difference is 0.0001, which relative to 0.5 is 0.0002, and that is already too much.
  EXPECT_FALSE(ov::commands::RuvoSigPathNativeCommandHandler::valuesEqual(0.5, 0.5001));
  // A tolerance scaled by the values shrinks to zero when both are zero, so a strict less-than
  // test alone would call 0 and 0 different.
  EXPECT_TRUE(ov::commands::RuvoSigPathNativeCommandHandler::valuesEqual(0, 0));
}

TEST(ModulePresets, LoadListRenameRemove) {
  PresetRig r;
  apptest::spit(r.folder() / "Crunch.json", R"({"param":[{"id":1,"value":0.75}]})");
  apptest::spit(r.folder() / "Clean.json", R"({"param":[]})");
  // A directory whose name ends in .json must not be taken for a preset. The list below has to
  // hold the two files and not a third entry named Folder.
  fs::create_directories(r.folder() / "Folder.json");
  Json::Value list = r.run("GetModulePresetList", obj(R"({"dspId":"ZA2.Drive"})"));
  // Collected in a set because directory iteration has no fixed order, so the test does not depend
  // on the order of the answer.
  std::set<std::string> names;
  for (const auto& n : list) names.insert(n.asString());
  EXPECT_EQ(names, (std::set<std::string>{"Clean", "Crunch"}));
  // The preset holds one entry, id 1 with 0.75, which replaces the live 0.25. The block must also
  // take over the preset's name.
  r.run("LoadModulePreset", r.with(obj(R"({"ModulePresetName":"Crunch","dspId":"ZA2.Drive"})")));
  EXPECT_FLOAT_EQ(r.path.groups[0][0][0].params[1], 0.75f);
  EXPECT_EQ(r.path.groups[0][0][0].modulePresetName, "Crunch");
  // Clean has no parameter entries, yet loading it still has to change the name on the block.
  r.run("LoadModulePreset", r.with(obj(R"({"ModulePresetName":"Clean","dspId":"ZA2.Drive"})")));
  EXPECT_EQ(r.path.groups[0][0][0].modulePresetName, "Clean");
  // The new name is already taken, and renaming replaces that file. Two presets become one, and
  // Clean then holds the 0.75 that came from Crunch, where the old Clean had an empty list.
  EXPECT_TRUE(r.run("RenameModulePreset", obj(R"({"dspId":"ZA2.Drive","oldModulePresetName":"Crunch","newModulePresetName":"Clean"})")).isNull());
  EXPECT_EQ(r.run("GetModulePresetList", obj(R"({"dspId":"ZA2.Drive"})")).size(), 1u);
  EXPECT_EQ(r.run("GetModulePresetData", obj(R"({"dspId":"ZA2.Drive","ModulePresetName":"Clean"})"))["param"][0]["value"],
            Json::Value(0.75));
  // The first removal answers null for success. The second finds the file gone and reports it,
  // which also proves that the first one deleted it.
  EXPECT_TRUE(r.run("RemoveModulePreset", obj(R"({"dspId":"ZA2.Drive","ModulePresetName":"Clean"})")).isNull());
  EXPECT_EQ(r.run("RemoveModulePreset", obj(R"({"dspId":"ZA2.Drive","ModulePresetName":"Clean"})"))["errorMsg"],
            Json::Value("file not exist"));
}

TEST(Lists, PresetFormatEntriesAreOnlyInTheWholeList) {
  Rig r;
  // Without a list file the two commands differ: this one answers null, the other an object whose
  // product key is present but null.
  EXPECT_TRUE(r.run("GetAvailableFxs").isNull());
  EXPECT_EQ(r.run("GetAllFxList"), obj(R"({"ZEMA_FX_2":null})"));
  // ZA2.One appears in two categories with different n. The available list is keyed by dspId, so
  // the later entry wins and n is 2. ZA2.Preset is flagged isPresetFormat and must be missing
  // there.
  apptest::spit(fs::path(r.docs()) / "FxList.json", R"({"ZEMA_FX_2":[
      {"category":"A","fxList":[{"dspId":"ZA2.One","n":1},{"dspId":"ZA2.Preset","isPresetFormat":true}]},
      {"category":"B","fxList":[{"dspId":"ZA2.One","n":2}]}]})");
  Json::Value available = r.run("GetAvailableFxs");
  EXPECT_FALSE(available.isMember("ZA2.Preset"));
  EXPECT_EQ(available["ZA2.One"]["n"], Json::Value(2));
  // The whole list keeps its categories, so the entry is nested and is looked for in the text
  // instead of by key.
  EXPECT_NE(r.run("GetAllFxList").toStyledString().find("ZA2.Preset"), std::string::npos);
}

TEST(Lists, AnUnchangedAmpListIsNotRewritten) {
  Rig r;
  const fs::path file = fs::path(r.docs()) / "AmpList.json";
  apptest::spit(file, R"({"ZEMA_FX_2":[]})");
  const fs::path cats = fs::path(ZemaAmp2Helper().docGlobalPresets()) / "cate.json";
  // The category names two amps, but a meta.json is written for A1 alone, under category_path and
  // id. Gone has no such file and is dropped, which leaves one amp in the answer.
  apptest::spit(cats, R"([{"category":"Mine","category_path":"mine","amps":[{"id":"A1"},{"id":"Gone"}]}])");
  apptest::spit(cats.parent_path() / "mine" / "A1" / "meta.json", R"({"displayName":"Mine A"})");
  Json::Value first = r.run("GetAllAmpList");
  EXPECT_EQ(first["ZEMA_AMP_2"][0]["ampList"].size(), 1u);
  // Stamp and text are taken after the first call, because that call answers with a ZEMA_AMP_2
  // group the seeded file did not have. The second call finds nothing new. The time is compared as
  // well as the text, since a rewrite with the same bytes would change only the time.
  const auto stamp = fs::last_write_time(file);
  const std::string text = apptest::slurp(file);
  EXPECT_EQ(r.run("GetAllAmpList"), first);
  EXPECT_EQ(fs::last_write_time(file), stamp);
  EXPECT_EQ(apptest::slurp(file), text);
}

TEST(Favourites, APedalFavouriteSurvivesANewPedal) {
  Rig r;
  const fs::path presets = fs::path(ZemaDistortionHelper().docPath()) / "Distortion" / "GlobalPresets";
  // bank.json names the folder that holds a bank's presets, and preset.json in that folder lists
  // them. The preset_uuid is what the favourite commands are later given as dspId.
  apptest::spit(presets / "bank.json", R"({"PedalBanks":[{"bank_name":"Mine","bank_folder":"b1"}]})");
  apptest::spit(presets / "b1" / "preset.json", R"({"PedalPresets":[{"preset_name":"Fuzz","preset_uuid":"U1"}]})");
  // Listing comes first, so that U1 is already known when SetPedalFavorite looks for it.
  r.run("GetAllPedalList");
  Json::Value set = obj(R"({"productName":"ZEMA_PEDAL","category":"Distortion","dspId":"U1","isFavorite":true})");
  r.run("SetPedalFavorite", set);
  // The bank now has a second pedal, so the next listing must take in U2 and still carry over the
  // mark of U1. The new pedal starts with false.
  apptest::spit(presets / "b1" / "preset.json",
                R"({"PedalPresets":[{"preset_name":"Fuzz","preset_uuid":"U1"},{"preset_name":"New","preset_uuid":"U2"}]})");
  Json::Value list = r.run("GetAllPedalList");
  ASSERT_EQ(list["ZEMA_PEDAL"][0]["list"].size(), 2u);
  EXPECT_EQ(list["ZEMA_PEDAL"][0]["list"][0]["isFavorite"], Json::Value(true));
  EXPECT_EQ(list["ZEMA_PEDAL"][0]["list"][1]["isFavorite"], Json::Value(false));
  // Without this member the true below can only come from the stored list and not from the
  // request.
  set.removeMember("isFavorite");
  EXPECT_EQ(r.run("GetPedalFavorite", set), Json::Value(true));
  // A type without a bank file is listed empty.
  EXPECT_EQ(list["ZEMA_PEDAL"][1]["list"].size(), 0u);
}

TEST(Favourites, MarksAreFoundInLaterCategoriesOfTheSameNameExceptForPedals) {
  Rig r;
  // Category names are compared with case. Y stands in amp and in the second Amp, and the first
  // Amp holds only X, so the search has to pass the first match by name and skip the lower-case
  // one before it marks the third group.
  apptest::spit(fs::path(r.docs()) / "AmpList.json", R"({"ZEMA_FX_2":[
      {"category":"Amp","ampList":[{"dspId":"X"}]},{"category":"amp","ampList":[{"dspId":"Y"}]},
      {"category":"Amp","ampList":[{"dspId":"Y","isFavorite":false}]}]})");
  Json::Value p = obj(R"({"productName":"ZEMA_FX_2","category":"Amp","dspId":"Y","isFavorite":true})");
  r.run("SetAmpFavorite", p);
  EXPECT_EQ(r.run("GetAmpFavorite", p), Json::Value(true));
  const Json::Value doc = Rig::parse(apptest::slurp(fs::path(r.docs()) / "AmpList.json"));
  EXPECT_FALSE(doc["ZEMA_FX_2"][1]["ampList"][0].isMember("isFavorite"));
  apptest::spit(fs::path(r.docs()) / "PedalList.json", R"({"ZEMA_PEDAL":[
      {"category":"Delay","list":[{"dspId":"X"}]},{"category":"Delay","list":[{"dspId":"Y"}]}]})");
  p["productName"] = "ZEMA_PEDAL";
  p["category"] = "Delay";
  r.run("SetPedalFavorite", p);
  // For pedals the search ends at the first category with the right name. That one holds X, so Y
  // in the second Delay is not found, the mark is not set and the answer is false.
  EXPECT_EQ(r.run("GetPedalFavorite", p), Json::Value(false));
}

TEST(Favourites, AListFileThatDoesNotParseIsKeptAside) {
  Rig r;
  const fs::path file = fs::path(r.docs()) / "FxList.json";
  apptest::spit(file, "{ \"ZEMA_FX_2\": [ broken");
  Json::Value p = obj(R"({"productName":"ZEMA_FX_2","category":"A","dspId":"X","isFavorite":true})");
  r.run("SetFxFavorite", p);
  EXPECT_FALSE(fs::exists(file));  // not replaced by a document without the user's lists
  int aside = 0;
  // The kept file has a varying ending after the prefix, so it is found by its start; rfind with
  // position 0 tests just that. There must be one such file, and it must hold the broken text byte
  // for byte.
  for (const auto& e : fs::directory_iterator(file.parent_path()))
    if (e.path().filename().string().rfind("FxList.json.broken-", 0) == 0) {
      ++aside;
      EXPECT_EQ(apptest::slurp(e.path()), "{ \"ZEMA_FX_2\": [ broken");
    }
  EXPECT_EQ(aside, 1);
}

TEST(Cabinets, TheAmpDesignerGroupIsAddedOnceAndMarksGoToTheUserCopy) {
  Rig r;
  const fs::path config = r.root.res / "HTML" / "Config";
  // The bundled list already has a cab_1 in lower case. It does not count as the CAB_1 group from
  // cabAmp1List.json, so that group is still appended and two entries become three.
  const std::string bundled = R"([{"type":"cab_1","cabs":[]},{"type":"CAB_2","cabs":[{"uuid":"c1","isFavorite":false}]}])";
  apptest::spit(config / "cabZa2List.json", bundled);
  apptest::spit(config / "cabAmp1List.json", R"({"type":"CAB_1","cabs":[{"uuid":"a1","isFavorite":false}]})");
  ov::commands::CabNativeCommandHandler cab;
  // Runs a command on the cabinet handler without a rig. The context refers to result, which
  // therefore has to be declared before it and outlive the call.
  auto run = [&](const char* name, const Json::Value& params) {
    Json::Value result;
    NativeContext ctx{nullptr, nullptr, nullptr, name, params, result};
    cab.processCommand(ctx);
    return result;
  };
  Json::Value list = run("GetAllCabList", Json::Value());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2]["type"], Json::Value("CAB_1"));
  const fs::path user = ov::commands::CabNativeCommandHandler::userListPath();
  const std::string text = apptest::slurp(user);
  // The group is in the user's copy by now, so a second listing must neither append it again nor
  // change the file.
  EXPECT_EQ(run("GetAllCabList", Json::Value()).size(), 3u);
  EXPECT_EQ(apptest::slurp(user), text);
  run("SetFavoriteCab", obj(R"({"type":"CAB_2","uuid":"c1","isFavorite":true})"));
  // An unknown uuid is ignored and must not disturb the mark set just before.
  run("SetFavoriteCab", obj(R"({"type":"CAB_2","uuid":"none","isFavorite":true})"));
  EXPECT_EQ(run("GetAllCabList", Json::Value())[1]["cabs"][0]["isFavorite"], Json::Value(true));
  EXPECT_EQ(apptest::slurp(config / "cabZa2List.json"), bundled);  // the bundle is never written
  // The type is a number here, so the request is refused. Had it been accepted by uuid alone, the
  // mark on c1 would have been cleared.
  run("SetFavoriteCab", obj(R"({"type":5,"uuid":"c1","isFavorite":false})"));
  EXPECT_EQ(run("GetAllCabList", Json::Value())[1]["cabs"][0]["isFavorite"], Json::Value(true));
}

}  // namespace
