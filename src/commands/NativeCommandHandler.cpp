/*
 * Looks up operations by command name and runs them on the caller's thread, and builds the script
 * that settles a page promise. setCommands fills the table that processCommand reads, and an
 * operation answers through the context's result. One that finishes later goes through
 * performPromiseAction instead.
 */
#include "commands/NativeCommandHandler.h"

#include "app/Log.h"
#include "platform/webhost/IWebview.h"
#include "platform/webhost/PageServer.h"

void NativeCommandHandler::processCommand(NativeContext& context) {
  auto it = m_commands.find(context.command);
  // An entry holding an empty std::function counts as not found, because calling it would throw
  // std::bad_function_call.
  if (it == m_commands.end() || !it->second) {
    OVLOG(OV_LOG_ERR, "cmd not found. %s", context.command.c_str());
    return;
  }
  // The call runs on a copy, so the callable stays alive even if the table is replaced while it
  // runs.
  Command command = it->second;
  command(context);
}

std::vector<std::string> NativeCommandHandler::commandNames() const {
  std::vector<std::string> names;
  names.reserve(m_commands.size());
  for (const auto& [name, fn] : m_commands) names.push_back(name);
  return names;
}

void NativeCommandHandler::setCommands(std::vector<std::pair<std::string, Command>> commands) {
  std::map<std::string, Command> table;
  for (auto& [name, fn] : commands) table.emplace(name, std::move(fn));
  m_commands.swap(table);
}

std::string NativeCommandHandler::promiseActionScript(const std::string& action, int promiseId,
                                                      const Json::Value& data) {
  // The data is pasted in as JSON text, which the script reads as a literal: id 7, action ok and
  // data true give Native.promiseAction(7,"ok",true), with a line break before the closing
  // bracket.
  return "Native.promiseAction(" + std::to_string(promiseId) + "," + ov::webhost::jsonQuote(action) + "," +
         data.toStyledString() + ")";
}

void NativeCommandHandler::performPromiseAction(IWebview* webview, const std::string& action, int promiseId,
                                                const Json::Value& data) {
  OVLOG(OV_LOG_FUNC_FLOW, "--->\t%s", "performPromiseAction");
  const std::string script = promiseActionScript(action, promiseId, data);
  // The answer may carry a token: only the action and the promise id reach the log.
  OVLOG(OV_LOG_LOG, "promise action: %s %d", action.c_str(), promiseId);
  // Without a page the answer is dropped, although the action has been logged by then.
  if (webview) webview->evaluateScript(script);
  OVLOG(OV_LOG_FUNC_FLOW, "<---\t%s", "performPromiseAction");
}
