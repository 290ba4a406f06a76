#pragma once
// The back-end client: one connection per base address, a one-request set-up, and Perform, which
// runs the request on a worker and yields the body (empty text on any failure). Requests are
// https only, TLS 1.2 or later with verification, bounded in time and size, never redirected.
#include <functional>
#include <future>
#include <memory>
#include <string>

namespace ov::commands {

struct HttpLimits {
  long connectTimeoutMs = 5000;
  long totalTimeoutMs = 15000;
  size_t maxBodyBytes = 4u << 20;
  size_t maxHeaderBytes = 64u << 10;
  // A CA bundle to trust instead of the system's (tests point it at their own certificate).
  std::string caFile;
};

// Process-wide limits for new requests (tests shorten the time-outs and add their CA).
HttpLimits& httpLimits();

class ConnectionHandlerBase {
public:
  explicit ConnectionHandlerBase(std::string base) : m_base(std::move(base)) {}
  virtual ~ConnectionHandlerBase() = default;
  // Starts the request and returns at once; then, when given, runs on the request's worker with
  // the body once the request has ended.
  virtual std::shared_future<std::string> Perform(std::function<void(const std::string&)> then = {}) = 0;
  const std::string& base() const { return m_base; }

  // One request's set-up; Perform empties it again.
  std::string resource;
  std::string body;
  std::string token;
  int method = 0;  // 0 GET, 1 POST, 2 PUT

protected:
  std::string m_base;
};

class AsyncCurlConnectionHandler : public ConnectionHandlerBase {
public:
  using ConnectionHandlerBase::ConnectionHandlerBase;
  std::shared_future<std::string> Perform(std::function<void(const std::string&)> then = {}) override;
};

// One running request.
class CurlConnectionHandler {
public:
  struct Request {
    std::string url, body, token, resource;
    int method = 0;
  };
  // Runs it on the caller's thread: the body on a 200 answer, else empty text and one log line.
  static std::string run(const Request& request, const HttpLimits& limits);
  // The status of the first status line of the header text, or -1.
  static int getHeaderResponseStatus(const std::string& headers);
};

}  // namespace ov::commands
