#pragma once
// Commands the outside channels (diagnostic pipe, RPC bridge) never run: those that return
// secrets and those that delete or reset stored user data.
#include <string>

namespace ov::editor {

// True when a command name arriving from an outside channel is refused.
bool isRefusedOutsideCommand(const std::string& name);

}  // namespace ov::editor
