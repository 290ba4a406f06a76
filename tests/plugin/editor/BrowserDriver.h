/*
 * Starts a chromedriver child on a free loopback port and drives it with JSON requests over HTTP,
 * so that a test can load pages and run scripts in a real browser. The constructor spawns the
 * child, polls until it answers and opens one session, whose id is part of the later request
 * paths. Page loads, scripts and polling all go through the private call(), which sends a body and
 * parses the answer. A test checks ok() before it uses the rest, and the destructor closes the
 * session before it ends the child.
 */
#pragma once
// Headless Chromium driven by chromedriver over its HTTP interface, for the page tests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <json/json.h>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "plugin/editor/EditorTestSupport.h"

extern char** environ;

namespace edtest {

inline std::string firstExisting(std::initializer_list<const char*> paths) {
  for (const char* p : paths)
    if (::access(p, X_OK) == 0) return p;
  return {};
}

// The port in the zeroed address is 0, which tells the kernel to choose an unused one; getsockname
// then reads the choice back. The socket is closed before returning so that the child can bind the
// same number.
inline int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

inline std::string compact(const Json::Value& v) {
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  return Json::writeString(w, v);
}

// A chromedriver child and one headless session.
class Driver {
public:
  Driver(const std::string& driverPath, const std::string& browserPath, const std::filesystem::path& profile) {
    port_ = freePort();
    std::vector<std::string> args = {driverPath, "--port=" + std::to_string(port_), "--silent"};
    // These pointers lead into the strings of args, so args must not grow or change until the
    // spawn is done. The null at the end marks the end of the list for posix_spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, driverPath.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
    // Up to 200 tries with 25 ms between them give the child about five seconds to start
    // listening. Until it answers with a JSON object, the parsed value is not an object and the
    // loop goes on. A failed spawn leaves pid_ at 0 and skips the wait.
    for (int i = 0; i < 200 && pid_; ++i) {
      if (call("GET", "/status", "").isObject()) break;
      ::usleep(25000);
    }
    Json::Value caps, opts;
    opts["binary"] = browserPath;
    for (const char* a : {"--headless", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
                          "--disable-sync", "--no-first-run", "--disable-dev-shm-usage"})
      opts["args"].append(a);
    // Chromium does not start as root with its sandbox on.
    if (::geteuid() == 0) opts["args"].append("--no-sandbox");
    opts["args"].append("--user-data-dir=" + profile.string());
    caps["capabilities"]["alwaysMatch"]["goog:chromeOptions"] = opts;
    caps["capabilities"]["alwaysMatch"]["timeouts"]["script"] = 20000;
    caps["capabilities"]["alwaysMatch"]["timeouts"]["pageLoad"] = 20000;
    const Json::Value r = call("POST", "/session", compact(caps));
    // Without an answer, or with one that has no session id, the lookups give null and asString()
    // an empty string, which is what ok() tests.
    session_ = r["value"]["sessionId"].asString();
  }
  ~Driver() {
    if (!session_.empty()) call("DELETE", "/session/" + session_, "");
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
  }
  bool ok() const { return !session_.empty(); }
  std::string error;

  void go(const std::string& url) {
    Json::Value b;
    b["url"] = url;
    call("POST", "/session/" + session_ + "/url", compact(b));
  }
  // Runs a script body in the page and returns its value.
  Json::Value exec(const std::string& body) {
    Json::Value b;
    b["script"] = body;
    b["args"] = Json::Value(Json::arrayValue);
    return call("POST", "/session/" + session_ + "/execute/sync", compact(b))["value"];
  }
  // Polls a boolean expression for up to ms.
  bool waitFor(const std::string& expr, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      // The double negation makes the reply a boolean whatever the expression yields. The catch
      // turns an exception, such as one from an element that does not exist yet, into false, so it
      // is simply polled again.
      const Json::Value v = exec("try { return !!(" + expr + "); } catch (e) { return false; }");
      if (v.isBool() && v.asBool()) return true;
      ::usleep(20000);
    }
    return false;
  }

private:
  Json::Value call(const std::string& method, const std::string& path, const std::string& body) {
    const auto r = httpRequest(port_, method, path, body, {"Content-Type: application/json"});
    Json::Value v;
    Json::Reader().parse(r.body, v);
    return v;
  }
  pid_t pid_ = 0;
  int port_ = 0;
  std::string session_;
};

}  // namespace edtest
