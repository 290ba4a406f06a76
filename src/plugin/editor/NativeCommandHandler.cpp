/*
 * Runs the handler stored under the context's exact command name; an unknown name is only logged.
 */
#include "plugin/editor/NativeCommandHandler.h"

#include "app/Log.h"

void NativeCommandHandler::processCommand(NativeContext& context) {
  auto it = m_commands.find(context.command);
  if (it == m_commands.end()) {
    OVLOG(OV_LOG_ERR, "cmd not found. %s", context.command.c_str());
    return;
  }
  it->second(context);
}
