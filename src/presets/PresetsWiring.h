#pragma once
// How the plug-in shell puts the preset library in place: the project's live signal-path model,
// its connection to the engine's live path, and the editor's two preset handlers.
#include "commands/CommandManager.h"
#include "commands/EditorServices.h"
#include "commands/NativeCommandHandler.h"
#include "sigpath/IRuvoSigPath.h"

#include <functional>
#include <memory>
#include <string>

class OVModel;
class RuvoSigPathModel;

namespace ov::presets {

// Makes RuvoSigPathModel the project's live signal-path model (once per process; before the
// app model's init).
void installSigPathModelFactory();

struct ModelHooks {
  std::function<void()> bpmChanged;      // the model stored a new tempo
  std::function<void()> presetLoaded;    // "loadPresetDone"
  std::function<void(int)> autoParam;    // "onUpdateAutoParam" with the slot
};
// Connects the model to the live path, loads the user's preset menu and the default preset, and
// subscribes the hooks to the model's events. model is the project's "ruvoSigPath"; a model of
// another kind is left alone (false).
bool connectSigPathModel(OVModel* model, ov::zema::IRuvoSigPath* path, ModelHooks hooks);

// Reloads the user library's menu when its files changed on disk (the editor gaining focus).
void reloadUserMenu(OVModel* model);
// Puts every factory bank of the bundle back into the user library (each folder replaced whole)
// and reloads the menu; user banks stay. False when a bank could not be restored.
bool resetFactoryBanks(OVModel* model);

struct HandlerCollaborators {
  OVModel* model = nullptr;  // the project's "ruvoSigPath"
  std::shared_ptr<ov::commands::IEditorServices> editor;
  // Used when editor is null: hands a script to the page (any thread).
  std::function<void(const std::string&)> postScript;
  ov::commands::CommandManager* commandManager = nullptr;
  std::function<int()> getPresetViewType;
  std::function<void(int)> setPresetViewType;
};
// "RuvoPresets" or "FX1PresetMigration"; null for any other key or without a model.
std::unique_ptr<NativeCommandHandler> makeHandler(const std::string& key, const HandlerCollaborators& c);

}  // namespace ov::presets
