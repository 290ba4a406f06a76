#pragma once
// The loopback HTTP server that shows the editor page to its own view only: 127.0.0.1 on a
// random port, a random secret as the first path segment of every URL, Host and Origin checked.
// It serves the files of one folder, injects the bridge script into the documents under the
// start page's folder, answers the bridge's synchronous requests and streams scripts to the page
// in order (server-sent events).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ov::webhost {

// The MIME type of a file name's extension, compared with its letter case; the default
// "application/octet-stream" for an unknown or missing extension.
std::string mimeTypeForPath(const std::string& path);

// Decodes %XX escapes; false for a malformed escape or a decoded NUL.
bool percentDecode(const std::string& in, std::string& out);

// Text as a JavaScript/JSON string literal, quotes included.
std::string jsonQuote(const std::string& text);

class PageServer {
public:
  struct Handlers {
    // The page's ObjCCallBack.nativeCommand(cmd, param); runs on a connection thread and may
    // block until the command ran. An empty optional answer means "undefined" for the page.
    std::function<bool(const std::string& cmd, const std::string& param, std::string& reply)> command;
    std::function<void(const std::string& text)> log;      // ObjCCallBack.log(text)
    std::function<void(const std::string& url)> loaded;    // the page loaded and listens
    std::function<void(const std::string& line)> diag;     // server's own log lines
  };

  // root: the folder whose files are served; startPage: a path below it ("index.html").
  PageServer(std::string root, std::string startPage, Handlers handlers);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // Serves the pages of a development server on this machine instead of a folder: requests
  // under the secret are fetched from http://host:port + basePath (which ends in "/"), and its
  // documents get the bridge like local ones. Call before start.
  void setUpstream(const std::string& host, int port, const std::string& basePath);

  bool start();
  // Stops listening, ends every connection and releases requests waiting for a command.
  void stop();
  bool stopping() const { return stopping_.load(); }

  int port() const { return port_; }
  const std::string& secret() const { return secret_; }
  // "http://127.0.0.1:PORT"
  std::string origin() const;
  // origin + "/SECRET/"
  std::string baseUrl() const;
  std::string startUrl() const;

  // Queues one script for the page; any thread, never blocks on the network.
  void post(const std::string& script);
  // Whether the page shows itself; the bridge hides the document until told.
  void setPageVisible(bool visible);

  // Counters for tests and diagnostics.
  uint64_t commandsRun() const { return commandsRun_.load(); }
  uint64_t requestsRefused() const { return refused_.load(); }
  int streamsOpen() const { return streams_.load(); }

  // Kept scripts for a stream that reconnects.
  static constexpr size_t kBacklog = 8192;

private:
  struct Conn;
  void acceptLoop();
  void serve(Conn& c);
  void streamEvents(int fd, uint64_t after);
  std::string shimScript() const;
  void reap(bool all);
  void diag(const std::string& s) const;
  bool fetchUpstream(const std::string& path, int& status, std::string& type, std::string& body) const;

  std::string root_, rootReal_, startPage_, startDir_;
  std::string upHost_, upBase_;
  int upPort_ = 0;
  Handlers h_;
  std::string secret_;
  int port_ = 0;
  int listenFd_ = -1;
  std::thread acceptThread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> visible_{false};
  std::atomic<uint64_t> commandsRun_{0}, refused_{0};
  std::atomic<int> streams_{0};

  std::mutex connMutex_;
  std::list<std::unique_ptr<Conn>> conns_;

  mutable std::mutex evMutex_;
  std::condition_variable evCv_;
  std::deque<std::pair<uint64_t, std::string>> events_;
  uint64_t nextSeq_ = 1;
};

}  // namespace ov::webhost
