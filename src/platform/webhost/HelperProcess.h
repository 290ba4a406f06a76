#pragma once
// The bundle's page helper as a child process: its stdin is our pipe (closing it, or our death,
// ends it) and every line it prints on stdout goes to a callback on a reader thread.
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ov::webhost {

class HelperProcess {
public:
  // Starts path with args and hands it url as its first stdin line ("URL <url>"), so that the
  // address (which may carry a secret) never shows in the argument list every local user reads.
  // onLine gets each output line (reader thread); onEnd once the helper's output ends.
  HelperProcess(const std::string& path, const std::vector<std::string>& args, const std::string& url,
                std::function<void(const std::string&)> onLine, std::function<void()> onEnd = {});
  // Asks the helper to quit, waits up to 2 s, then ends it.
  ~HelperProcess();
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;

  int pid() const { return pid_; }
  bool running() const { return pid_ > 0 && !ended_; }
  // Sends one command line; false when the helper is gone or the line holds a line break.
  bool send(const std::string& line);

private:
  bool writeLine(const std::string& line);
  int pid_ = 0;
  int toChild_ = -1, fromChild_ = -1;
  std::atomic<bool> ended_{false};
  std::thread reader_;
};

}  // namespace ov::webhost
