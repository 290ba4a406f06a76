// Dispatch of the rig's commands: every name of the table reaches the member of that name, and
// positions are read the same way everywhere.
#include <gtest/gtest.h>

#include <map>

#include "commands/CommandParams.h"
#include "commands/CommandsTestSupport.h"

namespace {

using commandstest::at;
using commandstest::Rig;
using H = ov::commands::RuvoSigPathNativeCommandHandler;

// Parameters every command can use: positions of existing blocks and plain values.
Json::Value wellFormed() {
  // One object serves all commands, so it holds the union of their keys, including near twins such
  // as "dspId" and "dspID". A command that reads a new key needs it added here, or both runs in
  // the dispatch test will only see its refusal.
  Json::Value p(Json::objectValue);
  // These point at the first block and the two below at the second. Both exist in the path that
  // runOnce builds, and a move from fromIndex to toIndex has two different ends.
  for (const char* k : {"index", "fxIndex", "headIndex", "cabIndex", "ampHeadIndex", "fromIndex"}) p[k] = at(0, 0, 0);
  p["ampCabIndex"] = at(0, 0, 1);
  p["toIndex"] = at(0, 0, 1);
  // Ids may come as decimal text. Parameter 0 is the one that FakeSigPath::add gives to each
  // block.
  p["id"] = "0";
  p["value"] = 0.5;
  p["slotIndex"] = 1;
  p["type"] = 1;
  p["enabled"] = true;
  p["active"] = true;
  p["link"] = true;
  p["enable"] = true;
  p["name"] = "Verse";
  p["info"]["descriptor"] = "ZA2.Chorus";
  p["from"] = "a";
  p["to"] = "b";
  p["blockId"] = "b";
  p["paramIndex"] = 0;
  p["promiseId"] = "7";
  p["dspId"] = "ZA2.Drive";
  p["dspID"] = "ZA2.Drive";
  p["productName"] = "ZEMA_FX_2";
  p["category"] = "Drive";
  p["isFavorite"] = true;
  p["ModulePresetName"] = "Clean";
  p["NewName"] = "Crunch";
  p["oldModulePresetName"] = "Clean";
  p["newModulePresetName"] = "Lead";
  p["cabType"] = "c";
  p["pid"] = 0;
  p["channel"] = 0;
  return p;
}

// What one command left behind: its answer, the changes the fake path logged in order, and the
// scripts the view received.
struct Outcome {
  Json::Value result;
  std::vector<std::string> calls;
  std::vector<std::string> scripts;
};

// Runs one command on a rig of its own, so nothing carries over from an earlier run. With a null
// member the name is looked up by processCommand; otherwise the member is called directly and the
// lookup is skipped. Name and parameters are the same either way.
Outcome runOnce(const std::string& name, void (H::*member)(NativeContext&)) {
  Rig r;
  // Two blocks, a drive at index 0 and an amp head at index 1, to match the positions in
  // wellFormed.
  r.path.add("ZA2.Drive");
  r.path.add("PackAmpHead");
  const Json::Value params = wellFormed();
  Json::Value result;
  NativeContext ctx{nullptr, nullptr, &r.view, name, params, result};
  if (member) (r.handler.*member)(ctx);
  else r.handler.processCommand(ctx);
  // Scripts from icon workers have to be in before they are taken, or their number would depend on
  // timing.
  r.handler.joinIconWorkers();
  return Outcome{result, r.path.calls, r.view.taken()};
}

TEST(Dispatch, EveryNameOfTheTableReachesTheMemberOfThatName) {
  // Each row pairs a name with the member it must reach, so the two have to be kept alike. The
  // loop below walks commandList and not this map: a command without a row fails the test, while a
  // row without a command goes unnoticed.
  const std::map<std::string, void (H::*)(NativeContext&)> members = {
      {"NotifySigPathUpdate", &H::NotifySigPathUpdate},
      {"GetCurrentModIdOfZEMAPedal", &H::GetCurrentModIdOfZEMAPedal},
      {"GetCurrentDelay1IdOfZEMAPedal", &H::GetCurrentDelay1IdOfZEMAPedal},
      {"GetDspParameterOfZEMAPedal", &H::GetDspParameterOfZEMAPedal},
      {"SetDspParameterOfZEMAPedal", &H::SetDspParameterOfZEMAPedal},
      {"BackgroundImgUrlOfZemaPedal", &H::BackgroundImgUrlOfZemaPedal},
      {"DataUrlOfZemaPedalIcon", &H::DataUrlOfZemaPedalIcon},
      {"BackgroundImgUrlOfDistPedal", &H::BackgroundImgUrlOfDistPedal},
      {"DataUrlOfDistPedalIcon", &H::DataUrlOfDistPedalIcon},
      {"MetaOfDistPedal", &H::MetaOfDistPedal},
      {"PanelOfZemaPedal", &H::PanelOfZemaPedal},
      {"PanelOfDistPedal", &H::PanelOfDistPedal},
      {"GetBinaryData", &H::GetBinaryData},
      {"DisplayInfoOfWavFile", &H::DisplayInfoOfWavFile},
      {"GetAmpCabType", &H::GetAmpCabType},
      {"DataUrlOfAmpIcon", &H::DataUrlOfAmpIcon},
      {"BackgroundImgUrlOfAmp", &H::BackgroundImgUrlOfAmp},
      {"MetaOfAmp", &H::MetaOfAmp},
      {"PanelOfAmp", &H::PanelOfAmp},
      {"SwitchOutputSettingScenarioType", &H::SwitchOutputSettingScenarioType},
      {"ToggleOutputSettingStatus", &H::ToggleOutputSettingStatus},
      {"SetOutputSettingAmpModuleStatus", &H::SetOutputSettingAmpModuleStatus},
      {"SetGlobalEQEnable", &H::SetGlobalEQEnable},
      {"SetGlobalEQParam", &H::SetGlobalEQParam},
      {"GetOutputSettingToggleStatus", &H::GetOutputSettingToggleStatus},
      {"GetOutputSettingScenarioStatusByType", &H::GetOutputSettingScenarioStatusByType},
      {"GetOutputSettingCurrentScenarioStatus", &H::GetOutputSettingCurrentScenarioStatus},
      {"GetOutputSettingAllScenarioStatus", &H::GetOutputSettingAllScenarioStatus},
      {"GetOutputSettingFFTData", &H::GetOutputSettingFFTData},
      {"ChangeAmpCabModule", &H::ChangeAmpCabModule},
      {"SetAmpCabParam", &H::SetAmpCabParam},
      {"GetAmpCabParams", &H::GetAmpCabParams},
      {"GetFxPanelData", &H::GetFxPanelData},
      {"GetAvailableFxs", &H::GetAvailableFxs},
      {"GetAllFxList", &H::GetAllFxList},
      {"GetAllAmpList", &H::GetAllAmpList},
      {"GetAllPedalList", &H::GetAllPedalList},
      {"GetAmpIcon", &H::GetAmpIcon},
      {"GetAmp2Icon", &H::GetAmp2Icon},
      {"SetMixerParams", &H::SetMixerParams},
      {"SetSplitterParams", &H::SetSplitterParams},
      {"GetAmpCabParameterText", &H::GetAmpCabParameterText},
      {"GetFxRealTimeData", &H::GetFxRealTimeData},
      {"GetFxParameterText", &H::GetFxParameterText},
      {"SetFxParameter", &H::SetFxParameter},
      {"ToggleDualPath", &H::ToggleDualPath},
      {"SelectChannel", &H::SelectChannel},
      {"ReplaceFx", &H::ReplaceFx},
      {"SelectFx", &H::SelectFx},
      {"RepositionItem", &H::RepositionItem},
      {"GetActiveBlocks", &H::GetActiveBlocks},
      {"GetFx", &H::GetFx},
      {"GetFxs", &H::GetFxs},
      {"RemoveFx", &H::RemoveFx},
      {"GetAmpCabRealTimeData", &H::GetAmpCabRealTimeData},
      {"InsertFx", &H::InsertFx},
      {"GetAmpParameter", &H::GetAmpParameter},
      {"ClearSigpath", &H::ClearSigpath},
      {"Undo", &H::Undo},
      {"Redo", &H::Redo},
      {"EnableAutoTakeUndoRedoSnapshot", &H::EnableAutoTakeUndoRedoSnapshot},
      {"SetFxFavorite", &H::SetFxFavorite},
      {"GetFxFavorite", &H::GetFxFavorite},
      {"SetAmpFavorite", &H::SetAmpFavorite},
      {"GetAmpFavorite", &H::GetAmpFavorite},
      {"SetPedalFavorite", &H::SetPedalFavorite},
      {"GetPedalFavorite", &H::GetPedalFavorite},
      {"ReplaceAmp", &H::ReplaceAmp},
      {"CollapseSceneSlot", &H::CollapseSceneSlot},
      {"ExpandSceneSlot", &H::ExpandSceneSlot},
      {"LoadScene", &H::LoadScene},
      {"GetLatestEditedSceneSlot", &H::GetLatestEditedSceneSlot},
      {"GetSceneName", &H::GetSceneName},
      {"SetSplitterParamsForScene", &H::SetSplitterParamsForScene},
      {"SetMixerParamsForScene", &H::SetMixerParamsForScene},
      {"SetAmpCabParamForScene", &H::SetAmpCabParamForScene},
      {"SetFxParameterForScene", &H::SetFxParameterForScene},
      {"DeactiveFxForScene", &H::DeactiveFxForScene},
      {"ActiveFxForScene", &H::ActiveFxForScene},
      {"RenameScene", &H::RenameScene},
      {"ClearScene", &H::ClearScene},
      {"ResetFxParameterForScene", &H::ResetFxParameterForScene},
      {"GetSceneCount", &H::GetSceneCount},
      {"GetSceneStatus", &H::GetSceneStatus},
      {"ClearAllScenes", &H::ClearAllScenes},
      {"GetSigpathObjType", &H::GetSigpathObjType},
      {"GetModulePresetList", &H::GetModulePresetList},
      {"SaveModulePreset", &H::SaveModulePreset},
      {"SaveAsModulePreset", &H::SaveAsModulePreset},
      {"LoadModulePreset", &H::LoadModulePreset},
      {"RemoveModulePreset", &H::RemoveModulePreset},
      {"RenameModulePreset", &H::RenameModulePreset},
      {"IsParametersEqualToModulePreset", &H::IsParametersEqualToModulePreset},
      {"GetModulePresetData", &H::GetModulePresetData},
      {"DumpCurrentSigPath", &H::DumpCurrentSigPath},
      {"WillChangeAmpCab", &H::WillChangeAmpCab},
      {"NotifyAmpCabChanged", &H::NotifyAmpCabChanged},
      {"GetDspIDs", &H::GetDspIDs},
      {"GetDspParameters", &H::GetDspParameters},
      {"SetAmpLinkStatus", &H::SetAmpLinkStatus},
      {"GetAmpLinkStatus", &H::GetAmpLinkStatus}};
  // Both the static list and the handler's own count are pinned, so adding a command means
  // changing the two numbers and adding a row above.
  ASSERT_EQ(H::commandList().size(), 101u);
  // A bare handler without model or editor, used here only to count and look up names.
  H h;
  EXPECT_EQ(h.commandCount(), 101u);
  for (const auto& name : H::commandList()) {
    ASSERT_TRUE(h.hasCommand(name)) << name;
    auto it = members.find(name);
    ASSERT_NE(it, members.end()) << name;
    // The same command through the table and directly. If the table led to another member, the
    // answer, the logged changes or the number of scripts would have to differ for it to be seen.
    const Outcome viaTable = runOnce(name, nullptr);
    const Outcome direct = runOnce(name, it->second);
    EXPECT_EQ(viaTable.result, direct.result) << name;
    EXPECT_EQ(viaTable.calls, direct.calls) << name;
    // Only the number of scripts is compared, not their text.
    EXPECT_EQ(viaTable.scripts.size(), direct.scripts.size()) << name;
  }
}

TEST(Dispatch, OtherLetterCaseAndOtherHandlersNamesAreNotFound) {
  apptest::CaptureLogger log;
  Rig r;
  // The first two are GetDspIDs in another letter case; the last two are names this handler does
  // not have.
  for (const char* name : {"getdspids", "GETDSPIDS", "GetBanksList", "GetAllCabList"}) {
    // The result goes in as "kept" and must come out the same: an unknown command leaves it alone
    // and does not set it to null.
    EXPECT_EQ(r.run(name, Json::Value(), Json::Value("kept")), Json::Value("kept")) << name;
    EXPECT_TRUE(commandstest::logged(log, std::string("cmd not found. ") + name)) << name;
  }
  EXPECT_TRUE(r.run("GetDspIDs").isArray() || r.run("GetDspIDs").isNull());
}

// The group is read leniently and the rest strictly. A group that is no integer counts as 0, so
// 1.5 or "3" gives group 0, whereas a channel of 1.5 or an index of "2" refuses the whole
// position.
TEST(Dispatch, PositionsReadGroupOnlyWhenIntegral) {
  struct Case {
    const char* json;
    bool ok;
    // Looked at only when ok is true; the refused cases fill them with zeros.
    int group, channel, index;
  };
  // Whole numbers written as reals count as integers, so 2.0 reads as 2. 4294967295 does not fit
  // an int and falls back to group 0, but an index of 1e300 is refused. A missing channel is 0.
  // Group -2 is passed on as it is, so whoever uses a position still has to check its range.
  // Anything but an object is refused.
  const std::vector<Case> cases = {
      {R"({"channel":1,"index":2})", true, 0, 1, 2},
      {R"({"group":1.5,"channel":1,"index":2})", true, 0, 1, 2},
      {R"({"group":"3","channel":1,"index":2})", true, 0, 1, 2},
      {R"({"group":2.0,"channel":1.0,"index":3.0})", true, 2, 1, 3},
      {R"({"group":4294967295,"index":1})", true, 0, 0, 1},
      {R"({"group":-2,"index":1})", true, -2, 0, 1},
      {R"({"group":1,"channel":1.5,"index":0})", false, 0, 0, 0},
      {R"({"group":1,"channel":0,"index":"2"})", false, 0, 0, 0},
      {R"({"index":1e300})", false, 0, 0, 0},
      {R"([0,0,0])", false, 0, 0, 0},
      {R"("0,0,0")", false, 0, 0, 0},
      {R"(null)", false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    auto at = ov::commands::fxIndex(Rig::parse(c.json));
    // An assertion, because the optional is dereferenced further down.
    ASSERT_EQ(at.has_value(), c.ok) << c.json;
    if (!c.ok) continue;
    EXPECT_EQ(at->group, c.group) << c.json;
    EXPECT_EQ(at->channel, c.channel) << c.json;
    EXPECT_EQ(at->index, c.index) << c.json;
  }
}

TEST(Dispatch, ParameterIdsReadLikeTheCLibrary) {
  // Text is read as atoi would: leading spaces and a sign are accepted, reading stops at the first
  // character that is no digit, and text without digits gives 0. Unlike atoi, a number too large
  // for an int is refused.
  struct Case {
    const char* json;
    // The loop turns an empty optional into -1, so this table cannot express a real id of -1.
    int id;  // -1: refused
  };
  // "12ab" stops at the a and gives 12, and "  -3z" gives -3. Without inner quotes the text is a
  // JSON value of its own: the integer 7 is taken, null counts as 0, and a fraction, object, array
  // or boolean is refused.
  const std::vector<Case> cases = {{R"("12ab")", 12}, {R"("x")", 0}, {"7", 7}, {"null", 0}, {R"("  -3z")", -3},
                                   {R"("99999999999")", -1}, {"1.5", -1}, {"{}", -1}, {"[1]", -1}, {"true", -1}};
  for (const auto& c : cases) {
    Json::Value v = Rig::parse(c.json);
    // Sets the null value directly, so this case does not depend on how the reader treats a bare
    // null.
    if (std::string(c.json) == "null") v = Json::Value();
    auto id = ov::commands::decimalId(v);
    EXPECT_EQ(id.value_or(-1), c.id) << c.json;
  }
}

}  // namespace
