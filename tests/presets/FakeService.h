/*
 * Listens on a loopback port picked by the system and serves one connection at a time on a
 * background thread, from the constructor until the destructor. A request is read up to its blank
 * line and then up to its declared length, recorded, and answered from the registered paths or
 * with the fixed POST reply. The mutex guards the path table and the request record, which the
 * test thread and the serving thread share.
 */
#pragma once
// A loopback HTTP service for the cloud exchange tests: answers GET with the bytes registered
// for a path (404 otherwise) and POST with a fixed JSON reply, and records every request.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace presetstest {

class FakeService {
public:
  struct Request {
    std::string method, path, headers, body;
  };

  FakeService() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the system for a free port; getsockname below reads back which one it gave, for
    // base().
    a.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeService() {
    // Set before the shutdown wakes the blocked accept, so the serving loop ends. The join comes
    // last because the thread uses the members until it returns.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  void get(const std::string& path, const std::string& body) {
    std::lock_guard<std::mutex> g(m_);
    // The key is compared with the request target as sent, so it starts with a slash and includes
    // any query.
    files_[path] = body;
  }
  std::string postReply = "{\"image_url\": \"https://cdn.example.invalid/bg.png\"}";
  std::vector<Request> requests() {
    std::lock_guard<std::mutex> g(m_);
    return requests_;
  }

private:
  void serve() {
    while (!stop_) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      handle(c);
      ::close(c);
    }
  }
  void handle(int c) {
    std::string in;
    char buf[4096];
    size_t headerEnd = std::string::npos;
    while (headerEnd == std::string::npos) {
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      in.append(buf, size_t(n));
      headerEnd = in.find("\r\n\r\n");
    }
    Request r;
    r.headers = in.substr(0, headerEnd);
    r.method = r.headers.substr(0, r.headers.find(' '));
    const auto p = r.headers.find(' ') + 1;
    r.path = r.headers.substr(p, r.headers.find(' ', p) - p);
    size_t length = 0;
    const auto cl = r.headers.find("Content-Length: ");
    if (cl != std::string::npos) length = std::stoul(r.headers.substr(cl + 16));
    // The read that found the blank line may already have brought part of the body; the loop below
    // fetches the rest.
    r.body = in.substr(headerEnd + 4);
    while (r.body.size() < length) {
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      r.body.append(buf, size_t(n));
    }
    std::string status = "404 Not Found", body;
    {
      std::lock_guard<std::mutex> g(m_);
      // Recorded before the reply is sent, so a client that has its answer finds its request in
      // requests().
      requests_.push_back(r);
      if (r.method == "GET" && files_.count(r.path)) {
        status = "200 OK";
        body = files_[r.path];
      } else if (r.method == "POST") {
        status = "200 OK";
        body = postReply;
      }
    }
    const std::string out = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\nConnection: close\r\n\r\n" + body;
    ::send(c, out.data(), out.size(), MSG_NOSIGNAL);
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex m_;
  std::map<std::string, std::string> files_;
  std::vector<Request> requests_;
};

}  // namespace presetstest
