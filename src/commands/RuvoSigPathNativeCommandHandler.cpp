/*
 * Registers the signal path commands by name and guards the way to them. processCommand first
 * checks the shape of the parameters; a known command with unusable ones gets its failureValue,
 * and the rest go to the base class, which runs the table entry made in the constructor. The
 * operations reach the signal path through path(), which may be null, and runRecorded runs command
 * objects and turns model errors into a boolean. A shared alive flag tells icon threads and queued
 * parameter writes that the handler is going away.
 */
#include "commands/RuvoSigPathNativeCommandHandler.h"

#include <set>

#include "app/Log.h"
#include "commands/CommandManager.h"
#include "commands/EditorServices.h"
#include "commands/SigPathModel.h"
#include "sigpath/IRuvoSigPath.h"

namespace ov::commands {

// The names in the order of the constructor's table. The two lists are kept by hand, so a new
// command has to be added to both; commandNames() of the base reads the real table and gives the
// names sorted instead. The vector is built on the first call and lives to the end of the program,
// so the reference stays valid.
const std::vector<std::string>& RuvoSigPathNativeCommandHandler::commandList() {
  static const std::vector<std::string> names = {
      "NotifySigPathUpdate",
      "GetCurrentModIdOfZEMAPedal",
      "GetCurrentDelay1IdOfZEMAPedal",
      "GetDspParameterOfZEMAPedal",
      "SetDspParameterOfZEMAPedal",
      "BackgroundImgUrlOfZemaPedal",
      "DataUrlOfZemaPedalIcon",
      "BackgroundImgUrlOfDistPedal",
      "DataUrlOfDistPedalIcon",
      "MetaOfDistPedal",
      "PanelOfZemaPedal",
      "PanelOfDistPedal",
      "GetBinaryData",
      "DisplayInfoOfWavFile",
      "GetAmpCabType",
      "DataUrlOfAmpIcon",
      "BackgroundImgUrlOfAmp",
      "MetaOfAmp",
      "PanelOfAmp",
      "SwitchOutputSettingScenarioType",
      "ToggleOutputSettingStatus",
      "SetOutputSettingAmpModuleStatus",
      "SetGlobalEQEnable",
      "SetGlobalEQParam",
      "GetOutputSettingToggleStatus",
      "GetOutputSettingScenarioStatusByType",
      "GetOutputSettingCurrentScenarioStatus",
      "GetOutputSettingAllScenarioStatus",
      "GetOutputSettingFFTData",
      "ChangeAmpCabModule",
      "SetAmpCabParam",
      "GetAmpCabParams",
      "GetFxPanelData",
      "GetAvailableFxs",
      "GetAllFxList",
      "GetAllAmpList",
      "GetAllPedalList",
      "GetAmpIcon",
      "GetAmp2Icon",
      "SetMixerParams",
      "SetSplitterParams",
      "GetAmpCabParameterText",
      "GetFxRealTimeData",
      "GetFxParameterText",
      "SetFxParameter",
      "ToggleDualPath",
      "SelectChannel",
      "ReplaceFx",
      "SelectFx",
      "RepositionItem",
      "GetActiveBlocks",
      "GetFx",
      "GetFxs",
      "RemoveFx",
      "GetAmpCabRealTimeData",
      "InsertFx",
      "GetAmpParameter",
      "ClearSigpath",
      "Undo",
      "Redo",
      "EnableAutoTakeUndoRedoSnapshot",
      "SetFxFavorite",
      "GetFxFavorite",
      "SetAmpFavorite",
      "GetAmpFavorite",
      "SetPedalFavorite",
      "GetPedalFavorite",
      "ReplaceAmp",
      "CollapseSceneSlot",
      "ExpandSceneSlot",
      "LoadScene",
      "GetLatestEditedSceneSlot",
      "GetSceneName",
      "SetSplitterParamsForScene",
      "SetMixerParamsForScene",
      "SetAmpCabParamForScene",
      "SetFxParameterForScene",
      "DeactiveFxForScene",
      "ActiveFxForScene",
      "RenameScene",
      "ClearScene",
      "ResetFxParameterForScene",
      "GetSceneCount",
      "GetSceneStatus",
      "ClearAllScenes",
      "GetSigpathObjType",
      "GetModulePresetList",
      "SaveModulePreset",
      "SaveAsModulePreset",
      "LoadModulePreset",
      "RemoveModulePreset",
      "RenameModulePreset",
      "IsParametersEqualToModulePreset",
      "GetModulePresetData",
      "DumpCurrentSigPath",
      "WillChangeAmpCab",
      "NotifyAmpCabChanged",
      "GetDspIDs",
      "GetDspParameters",
      "SetAmpLinkStatus",
      "GetAmpLinkStatus"};
  return names;
}

// The alive flag lives on the heap under shared ownership, so threads and queued calls that
// outlast the handler can still read it.
RuvoSigPathNativeCommandHandler::RuvoSigPathNativeCommandHandler()
    : m_ampListUpdater(std::make_unique<AmpListUpdater>()), m_alive(std::make_shared<std::atomic<bool>>(true)) {
// Makes one table entry whose key is the method's own name: Undo becomes {"Undo", a lambda that
// calls Undo(c)}, so name and method cannot drift apart. The lambdas capture this, which ties the
// table to this very object; a copy of the table in another handler would still call this one.
#define OV_SIGPATH_CMD(name) {#name, [this](NativeContext& c) { name(c); }}
  // An entry without a method of the same name does not compile, whereas a method left out here
  // compiles and is then answered as an unknown command.
  setCommands({
      OV_SIGPATH_CMD(NotifySigPathUpdate),
      OV_SIGPATH_CMD(GetCurrentModIdOfZEMAPedal),
      OV_SIGPATH_CMD(GetCurrentDelay1IdOfZEMAPedal),
      OV_SIGPATH_CMD(GetDspParameterOfZEMAPedal),
      OV_SIGPATH_CMD(SetDspParameterOfZEMAPedal),
      OV_SIGPATH_CMD(BackgroundImgUrlOfZemaPedal),
      OV_SIGPATH_CMD(DataUrlOfZemaPedalIcon),
      OV_SIGPATH_CMD(BackgroundImgUrlOfDistPedal),
      OV_SIGPATH_CMD(DataUrlOfDistPedalIcon),
      OV_SIGPATH_CMD(MetaOfDistPedal),
      OV_SIGPATH_CMD(PanelOfZemaPedal),
      OV_SIGPATH_CMD(PanelOfDistPedal),
      OV_SIGPATH_CMD(GetBinaryData),
      OV_SIGPATH_CMD(DisplayInfoOfWavFile),
      OV_SIGPATH_CMD(GetAmpCabType),
      OV_SIGPATH_CMD(DataUrlOfAmpIcon),
      OV_SIGPATH_CMD(BackgroundImgUrlOfAmp),
      OV_SIGPATH_CMD(MetaOfAmp),
      OV_SIGPATH_CMD(PanelOfAmp),
      OV_SIGPATH_CMD(SwitchOutputSettingScenarioType),
      OV_SIGPATH_CMD(ToggleOutputSettingStatus),
      OV_SIGPATH_CMD(SetOutputSettingAmpModuleStatus),
      OV_SIGPATH_CMD(SetGlobalEQEnable),
      OV_SIGPATH_CMD(SetGlobalEQParam),
      OV_SIGPATH_CMD(GetOutputSettingToggleStatus),
      OV_SIGPATH_CMD(GetOutputSettingScenarioStatusByType),
      OV_SIGPATH_CMD(GetOutputSettingCurrentScenarioStatus),
      OV_SIGPATH_CMD(GetOutputSettingAllScenarioStatus),
      OV_SIGPATH_CMD(GetOutputSettingFFTData),
      OV_SIGPATH_CMD(ChangeAmpCabModule),
      OV_SIGPATH_CMD(SetAmpCabParam),
      OV_SIGPATH_CMD(GetAmpCabParams),
      OV_SIGPATH_CMD(GetFxPanelData),
      OV_SIGPATH_CMD(GetAvailableFxs),
      OV_SIGPATH_CMD(GetAllFxList),
      OV_SIGPATH_CMD(GetAllAmpList),
      OV_SIGPATH_CMD(GetAllPedalList),
      OV_SIGPATH_CMD(GetAmpIcon),
      OV_SIGPATH_CMD(GetAmp2Icon),
      OV_SIGPATH_CMD(SetMixerParams),
      OV_SIGPATH_CMD(SetSplitterParams),
      OV_SIGPATH_CMD(GetAmpCabParameterText),
      OV_SIGPATH_CMD(GetFxRealTimeData),
      OV_SIGPATH_CMD(GetFxParameterText),
      OV_SIGPATH_CMD(SetFxParameter),
      OV_SIGPATH_CMD(ToggleDualPath),
      OV_SIGPATH_CMD(SelectChannel),
      OV_SIGPATH_CMD(ReplaceFx),
      OV_SIGPATH_CMD(SelectFx),
      OV_SIGPATH_CMD(RepositionItem),
      OV_SIGPATH_CMD(GetActiveBlocks),
      OV_SIGPATH_CMD(GetFx),
      OV_SIGPATH_CMD(GetFxs),
      OV_SIGPATH_CMD(RemoveFx),
      OV_SIGPATH_CMD(GetAmpCabRealTimeData),
      OV_SIGPATH_CMD(InsertFx),
      OV_SIGPATH_CMD(GetAmpParameter),
      OV_SIGPATH_CMD(ClearSigpath),
      OV_SIGPATH_CMD(Undo),
      OV_SIGPATH_CMD(Redo),
      OV_SIGPATH_CMD(EnableAutoTakeUndoRedoSnapshot),
      OV_SIGPATH_CMD(SetFxFavorite),
      OV_SIGPATH_CMD(GetFxFavorite),
      OV_SIGPATH_CMD(SetAmpFavorite),
      OV_SIGPATH_CMD(GetAmpFavorite),
      OV_SIGPATH_CMD(SetPedalFavorite),
      OV_SIGPATH_CMD(GetPedalFavorite),
      OV_SIGPATH_CMD(ReplaceAmp),
      OV_SIGPATH_CMD(CollapseSceneSlot),
      OV_SIGPATH_CMD(ExpandSceneSlot),
      OV_SIGPATH_CMD(LoadScene),
      OV_SIGPATH_CMD(GetLatestEditedSceneSlot),
      OV_SIGPATH_CMD(GetSceneName),
      OV_SIGPATH_CMD(SetSplitterParamsForScene),
      OV_SIGPATH_CMD(SetMixerParamsForScene),
      OV_SIGPATH_CMD(SetAmpCabParamForScene),
      OV_SIGPATH_CMD(SetFxParameterForScene),
      OV_SIGPATH_CMD(DeactiveFxForScene),
      OV_SIGPATH_CMD(ActiveFxForScene),
      OV_SIGPATH_CMD(RenameScene),
      OV_SIGPATH_CMD(ClearScene),
      OV_SIGPATH_CMD(ResetFxParameterForScene),
      OV_SIGPATH_CMD(GetSceneCount),
      OV_SIGPATH_CMD(GetSceneStatus),
      OV_SIGPATH_CMD(ClearAllScenes),
      OV_SIGPATH_CMD(GetSigpathObjType),
      OV_SIGPATH_CMD(GetModulePresetList),
      OV_SIGPATH_CMD(SaveModulePreset),
      OV_SIGPATH_CMD(SaveAsModulePreset),
      OV_SIGPATH_CMD(LoadModulePreset),
      OV_SIGPATH_CMD(RemoveModulePreset),
      OV_SIGPATH_CMD(RenameModulePreset),
      OV_SIGPATH_CMD(IsParametersEqualToModulePreset),
      OV_SIGPATH_CMD(GetModulePresetData),
      OV_SIGPATH_CMD(DumpCurrentSigPath),
      OV_SIGPATH_CMD(WillChangeAmpCab),
      OV_SIGPATH_CMD(NotifyAmpCabChanged),
      OV_SIGPATH_CMD(GetDspIDs),
      OV_SIGPATH_CMD(GetDspParameters),
      OV_SIGPATH_CMD(SetAmpLinkStatus),
      OV_SIGPATH_CMD(GetAmpLinkStatus),
  });
#undef OV_SIGPATH_CMD
}

RuvoSigPathNativeCommandHandler::~RuvoSigPathNativeCommandHandler() {
  // The flag is cleared before the join, so icon threads still fetching drop their answers instead
  // of posting them. In the other order the destructor would wait for each fetch and let it post.
  m_alive->store(false);
  // Has to happen while the members still exist; destroying a std::thread that is still joinable
  // ends the program through std::terminate.
  joinIconWorkers();
}

// Lists the commands that ignore their parameters, so processCommand lets them run with parameters
// of any shape. A name not listed, even an unknown one, counts as reading them; a new command is
// therefore checked strictly until it is added here.
bool RuvoSigPathNativeCommandHandler::readsParameters(const std::string& name) {
  static const std::set<std::string> none = {
      "NotifySigPathUpdate", "GetOutputSettingToggleStatus", "GetOutputSettingCurrentScenarioStatus",
      "GetOutputSettingAllScenarioStatus", "GetOutputSettingFFTData", "GetAvailableFxs", "GetAllFxList",
      "GetAllAmpList", "GetAllPedalList", "GetActiveBlocks", "GetFxs", "ClearSigpath", "Undo", "Redo",
      "CollapseSceneSlot", "ExpandSceneSlot", "GetLatestEditedSceneSlot", "GetSceneCount", "GetSceneStatus",
      "ClearAllScenes", "DumpCurrentSigPath", "NotifyAmpCabChanged", "GetDspIDs"};
  return !none.count(name);
}

// The answer for a known command whose parameters cannot be used, with the type chosen by command
// so that the page can read it like a normal one. GetSceneName gives an empty string,
// GetFxFavorite gives false, GetFxRealTimeData gives 0.0, and a command named nowhere here gives
// null.
Json::Value RuvoSigPathNativeCommandHandler::failureValue(const std::string& name) {
  static const std::set<std::string> text = {
      "GetCurrentModIdOfZEMAPedal", "GetCurrentDelay1IdOfZEMAPedal", "BackgroundImgUrlOfZemaPedal",
      "DataUrlOfZemaPedalIcon", "BackgroundImgUrlOfDistPedal", "DataUrlOfDistPedalIcon", "DisplayInfoOfWavFile",
      "GetAmpCabType", "DataUrlOfAmpIcon", "GetAmpCabParameterText", "GetFxParameterText", "GetSigpathObjType",
      "GetSceneName"};
  static const std::set<std::string> no = {"ReplaceFx", "ReplaceAmp", "EnableAutoTakeUndoRedoSnapshot",
                                           "GetFxFavorite", "GetAmpFavorite", "GetPedalFavorite"};
  // These commands report the failure as an error code together with the message "invalid name".
  static const std::set<std::string> invalidName = {
      "LoadModulePreset", "RemoveModulePreset", "RenameModulePreset", "GetModulePresetData",
      "IsParametersEqualToModulePreset", "SaveAsModulePreset"};
  if (text.count(name)) return std::string();
  if (no.count(name)) return false;
  if (name == "GetDspParameterOfZEMAPedal" || name == "GetFxRealTimeData") return 0.0;
  // An empty array, so a page that loops over the list simply finds no entries.
  if (name == "GetModulePresetList") return Json::Value(Json::arrayValue);
  // Filled only by the branches that return it; when none matches, it is dropped and null is
  // returned at the end.
  Json::Value v(Json::objectValue);
  if (name == "GetAmpCabParams") {
    // Indexing a missing member creates it, so this one line builds the nested object. The key is
    // err_code here but errorCode in the branches below; both spellings are part of the answers.
    v["cab_params"]["err_code"] = -1;
    return v;
  }
  if (name == "GetAmpLinkStatus") {
    v["errorCode"] = -1;
    return v;
  }
  if (name == "SaveModulePreset") {
    v["errorCode"] = -1;
    v["errorMsg"] = "file not exist";
    return v;
  }
  if (invalidName.count(name)) {
    v["errorCode"] = -1;
    v["errorMsg"] = "invalid name";
    return v;
  }
  // Reached by commands without an entry above, such as SetFxParameter.
  return Json::Value();
}

// Stops parameters of the wrong shape before an operation sees them, so most operations can look
// up fields without checking for an object first.
void RuvoSigPathNativeCommandHandler::processCommand(NativeContext& ctx) {
  // Objects and null pass for every command, null standing for no parameters. Two commands take
  // another shape: GetFxPanelData a string and RepositionItem an array. With the array [1,2],
  // RepositionItem and Undo run, the latter because it reads no parameters, while GetFx is refused
  // and answers null.
  const bool usable = ctx.params.isObject() || ctx.params.isNull() || !readsParameters(ctx.command) ||
                      (ctx.command == "GetFxPanelData" && ctx.params.isString()) ||
                      (ctx.command == "RepositionItem" && ctx.params.isArray());
  // An unknown name is passed on even with bad parameters, so the base class logs it as not found
  // and the result stays as it was.
  if (!usable && hasCommand(ctx.command)) {
    OVLOG(OV_LOG_ERR, "malformed parameters. %s", ctx.command.c_str());
    ctx.result = failureValue(ctx.command);
    return;
  }
  // The qualified name calls the base version; a plain processCommand would dispatch back to this
  // override without end.
  NativeCommandHandler::processCommand(ctx);
}

// Asked anew by each command and not stored, because the model may have no path at one moment and
// one at the next. Null means no model or no path, and callers test for it before use.
ov::zema::IRuvoSigPath* RuvoSigPathNativeCommandHandler::path() const {
  return sigPathModel ? sigPathModel->sigPath() : nullptr;
}

// Runs a command object through the command manager and returns false when the model rejects it
// with an AmpModelExceptionType. Callers can pass that on as the outcome; exceptions of other
// types are not caught here.
bool RuvoSigPathNativeCommandHandler::runRecorded(const std::shared_ptr<BaseCommand>& command) {
  // Without a manager the command is executed directly and counts as done.
  if (!commandManager) {
    command->executeNativeCmd();
    return true;
  }
  try {
    commandManager->executeCmd(command);
    return true;
  } catch (AmpModelExceptionType code) {
    // Each code ends in false; the cases differ only in what is reported.
    switch (code) {
      case AmpModelExceptionTypeNeedNewVersion:
        OVLOG(OV_LOG_ERR, "AmpModelExceptionTypeNeedNewVersion");
        // Only this case is shown to the user, as it is the one a newer version can solve, and
        // only when an editor is there to show the alert. The log line is written either way.
        if (editor)
          editor->showAlert("Incompatible version",
                            "The preset you are trying to load requires newer version of ZEMA.", "ok");
        break;
      case AmpModelExceptionTypeInvalidFileFormat:
        OVLOG(OV_LOG_ERR, "AmpModelExceptionTypeInvalidFileFormat");
        break;
      // Catches codes without a case of their own, so a newly added one is still logged and
      // reported as a failure.
      default:
        OVLOG(OV_LOG_ERR, "not defined switch case.");
        break;
    }
    return false;
  }
}

}  // namespace ov::commands
