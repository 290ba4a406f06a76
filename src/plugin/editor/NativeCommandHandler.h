#pragma once
// What a command handler sees of one command, and the base of every handler: a table from
// command name to the operation of the same name.
#include <json/json.h>

#include <functional>
#include <map>
#include <string>

namespace juce { class AudioProcessor; }
class IWebview;
class OVAudioEditor;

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

protected:
  std::map<std::string, Command> m_commands;
};
