#pragma once
// Pieces of the "Native" handler that are not about the window: opening product files with the
// platform, the network hardware address, and carrying a command over to the message thread.
#include <json/json.h>
#include <juce_events/juce_events.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ov::commands {

// Opens an absolute path with the platform (xdg-open, an argument vector, no shell) when it
// resolves inside one of roots; false otherwise or when nothing could be started.
bool openProductPath(const std::string& path, const std::vector<std::string>& roots);
// True when path resolves (symbolic links followed) inside one of roots.
bool isInsideRoots(const std::string& path, const std::vector<std::string>& roots);

// "aa:bb:cc:dd:ee:ff" of the primary interface; nullopt (with one "[ERR]" line) when none.
std::optional<std::string> macAddressText();

// Commands that arrive off the message thread, queued and run there in arrival order in one
// pass; dropped unrun when the queue goes first.
class AsyncNativeCommandExecutor : private juce::AsyncUpdater {
public:
  struct CommandEvent {
    std::string command;
    Json::Value params;
  };
  using Runner = std::function<void(const CommandEvent&)>;
  explicit AsyncNativeCommandExecutor(Runner run) : m_run(std::move(run)) {}
  ~AsyncNativeCommandExecutor() override;
  void enqueue(CommandEvent event);
  // How many passes ran (tests).
  int passes() const { return m_passes; }

private:
  void handleAsyncUpdate() override;
  Runner m_run;
  juce::CriticalSection m_lock;
  std::deque<CommandEvent> m_queue;
  int m_passes = 0;
};

}  // namespace ov::commands
