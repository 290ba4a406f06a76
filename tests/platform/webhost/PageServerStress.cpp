// Scripts posted from many threads while pages connect, reconnect and send commands, and the
// server stopped in the middle of it: every stream sees its scripts in order, nothing hangs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/webhost/PageServer.h"
#include "support/Eventually.h"

namespace fs = std::filesystem;
using ov::webhost::PageServer;

namespace {

// The caller owns the returned descriptor; on failure it is closed here and -1 comes back. The 5 s
// receive timeout lets a reader on a silent connection return and notice the stop flag, so the
// joins can finish.
int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The server may drop the connection at any moment. Without MSG_NOSIGNAL, writing to it would
// raise SIGPIPE and end the test process; a failed send is left to show up in the following recv.
void sendText(int fd, const std::string& s) { ::send(fd, s.data(), s.size(), MSG_NOSIGNAL); }

}  // namespace

TEST(PageServerStress, PostersStreamsAndCommandsTogether) {
  char tmpl[] = "/tmp/ov_webhost_stress_XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  fs::create_directories(dir / "HTML");
  std::ofstream(dir / "HTML" / "index.html") << "<html><head></head><body></body></html>";

  std::atomic<int> commands{0};
  PageServer::Handlers h;
  // The counter is atomic because the main thread reads it while commands are still being handled.
  h.command = [&](const std::string& cmd, const std::string&, std::string& reply) {
    ++commands;
    reply = cmd;
    return true;
  };
  auto server = std::make_unique<PageServer>((dir / "HTML").string(), "index.html", h);
  ASSERT_TRUE(server->start());
  const int port = server->port();
  const std::string base = "/" + server->secret() + "/";
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";

  std::atomic<bool> stop{false};
  std::atomic<int> ordered{0}, disorder{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Posts made before any stream listens are dropped, so on a loaded machine the posters go
      // on until a stream has seen some.
      for (int i = 0; !stop && (i < 20000 || ordered.load() == 0); ++i)
        server->post("p" + std::to_string(t) + "." + std::to_string(i));
    });
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&] {
      while (!stop) {
        const int fd = connectTo(port);
        if (fd < 0) continue;
        sendText(fd, "GET " + base + "__bridge/events HTTP/1.1\r\n" + host + "\r\n");
        std::string buf;
        char tmp[4096];
        // Order is judged within one connection: each reconnect starts again from -1.
        long long last = -1;
        // At most 20 reads per connection, so streams keep coming and going while scripts are
        // posted.
        for (int reads = 0; reads < 20; ++reads) {
          const ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
          if (n <= 0) break;
          buf.append(tmp, static_cast<size_t>(n));
          size_t p;
          // A read can end inside a line. If "id: 1" arrives first and "7" with its newline later,
          // the text waits in buf and is parsed once, as 17. A repeated id counts as disorder.
          while ((p = buf.find("id: ")) != std::string::npos) {
            const size_t e = buf.find('\n', p);
            if (e == std::string::npos) break;
            const long long id = std::stoll(buf.substr(p + 4, e - p - 4));
            (id > last ? ordered : disorder)++;
            last = id;
            buf.erase(0, e + 1);
          }
        }
        ::close(fd);
      }
    });
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&] {
      while (!stop) {
        const int fd = connectTo(port);
        if (fd < 0) continue;
        const std::string body = "cmd=X.Y";
        sendText(fd, "POST " + base + "__bridge/command HTTP/1.1\r\n" + host +
                         "X-OV-Bridge: 1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        char tmp[1024];
        // The reply's content is not needed; reading goes on until the server closes the
        // connection or the timeout expires.
        while (::recv(fd, tmp, sizeof tmp, 0) > 0) {
        }
        ::close(fd);
      }
    });
  // At least 1.5 s of traffic, and on a loaded machine until every kind has got through once.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ovtest::eventually([&] { return ordered.load() > 0 && commands.load() > 0; }, std::chrono::milliseconds(50));
  // The server stops before the flag is set, so posters, streams and commands are all still
  // running against it.
  server->stop();  // with everything in flight
  stop = true;
  // The posters call through the server pointer and the threads use this function's locals by
  // reference, so all must be joined before the server is destroyed.
  for (auto& th : threads) th.join();
  server.reset();
  // Without this check, a run in which no stream saw a script would pass the disorder test.
  EXPECT_GT(ordered.load(), 0);
  EXPECT_EQ(disorder.load(), 0);
  EXPECT_GT(commands.load(), 0);
  std::error_code ec;
  fs::remove_all(dir, ec);
}
