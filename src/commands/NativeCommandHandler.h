#pragma once
// What a command handler sees of one command, and the base of every handler: a table from
// command name to the operation of the same name, filled once by the subclass's constructor.
#include <json/json.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace juce { class AudioProcessor; }
class IWebview;
class OVAudioEditor;

// One command in flight, built by the dispatcher on its stack. A command that answers later
// copies what it needs out of it before it returns.
struct NativeContext {
  juce::AudioProcessor* processor = nullptr;
  OVAudioEditor* editor = nullptr;
  IWebview* webview = nullptr;  // may be null (no page yet, or a pipe request)
  std::string command;
  const Json::Value& params;
  Json::Value& result;
};

class NativeCommandHandler {
public:
  using Command = std::function<void(NativeContext&)>;
  virtual ~NativeCommandHandler() = default;
  // Runs the entry named by the context's command on the caller's thread; an unknown name is
  // logged ("cmd not found. %s") and leaves the result as it was.
  virtual void processCommand(NativeContext& context);
  bool hasCommand(const std::string& name) const { return m_commands.count(name) != 0; }
  size_t commandCount() const { return m_commands.size(); }
  std::vector<std::string> commandNames() const;

  // Settles a page promise: "Native.promiseAction(<id>,<action>,<data>)". The action is written as
  // a JSON string, so no text from outside can end the call early.
  static void performPromiseAction(IWebview* webview, const std::string& action, int promiseId,
                                   const Json::Value& data);
  // The script performPromiseAction evaluates.
  static std::string promiseActionScript(const std::string& action, int promiseId, const Json::Value& data);

protected:
  // Makes the table from the list in one step; a name given twice keeps its first entry.
  void setCommands(std::vector<std::pair<std::string, Command>> commands);

  std::map<std::string, Command> m_commands;
};
