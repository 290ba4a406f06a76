#pragma once
// The undoable edits of the signal path, each run through the command manager.
#include "commands/CommandManager.h"
#include "engine/SigpathGroup.h"

namespace ov::commands {

class InsertFxCommand : public BaseCommand {
public:
  using BaseCommand::BaseCommand;
  void executeNativeCmd() override;
};

class RemoveFxCommand : public BaseCommand {
public:
  using BaseCommand::BaseCommand;
  void executeNativeCmd() override;
};

class ReplaceFxCommand : public BaseCommand {
public:
  using BaseCommand::BaseCommand;
  void executeNativeCmd() override;
};

class ReplaceAmpCommand : public BaseCommand {
public:
  using BaseCommand::BaseCommand;
  void executeNativeCmd() override;
};

class RepositionItemCommand : public BaseCommand {
public:
  using BaseCommand::BaseCommand;
  void executeNativeCmd() override;
};

class ToggleDualPathCommand : public BaseCommand {
public:
  using BaseCommand::BaseCommand;
  void executeNativeCmd() override;
};

class ClearSigpathCommand : public BaseCommand {
public:
  using BaseCommand::BaseCommand;
  void executeNativeCmd() override;
};

// Records one entry from the state the page saved earlier to the state now.
class ApplyCurrentSigpathCommand : public BaseCommand {
public:
  using BaseCommand::BaseCommand;
  void preExecute() override;
  void executeNativeCmd() override {}
};

// Marks the state before an amp/cab change; "NotifyAmpCabChanged" fills in the state after.
class WillChangeAmpCabCommand : public BaseCommand {
public:
  using BaseCommand::BaseCommand;
  void postExecute() override {}
  void executeNativeCmd() override;
};

// Sets every parameter of the block at a position to the values the effect pool noted for id.
void resetToDefaultParameters(ISigPathModel& model, const ov::FxIndex& at, const std::string& id);

// Power switch parameter of every effect.
constexpr int kPowerParameter = 997;

}  // namespace ov::commands
