// The diagnostic pipe under concurrent clients: every reply reaches the session that asked, while
// garbage arrives on the shared pipe and servers close and reopen under busy clients.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

#include "app/AppTestSupport.h"
#include "app/PipeFraming.h"
#include "app/PipeServer.h"

using namespace apptest;

namespace {

// Pits many client threads against one echo server on the product pipe and checks that each reply
// is the echo of the text just sent. OnReceived prefixes the request with "echo:", so the client
// side can work out the answer it must get and count any other as wrong. The first test demands
// that no request fails while junk is written to the listening pipe. The second tolerates failed
// requests, because its server is destroyed and rebuilt under the clients. Both join their client
// threads before reading the counters.
class EchoServer : public ov::OVIPCPipeServer {
public:
  EchoServer() : ov::OVIPCPipeServer(2000, false) {}
  // Closed here and not left to the base, because once this destructor ends a virtual call no
  // longer reaches OnReceived.
  ~EchoServer() override { Close(); }
  void OnReceived(const ov::IPCMessage& m) override { m.Reply("echo:" + m.GetRequest()); }
};

void writeRaw(const std::string& fifo, const std::string& bytes) {
  // O_NONBLOCK makes the open fail at once when nobody reads the fifo; a plain write-only open
  // would wait for a reader and could hang the noise thread.
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd < 0) return;
  [[maybe_unused]] const auto n = ::write(fd, bytes.data(), bytes.size());
  ::close(fd);
}

}  // namespace

TEST(PipeServerStress, EveryReplyReachesItsOwnSession) {
  TempRoot t;
  MaskGuard quiet(0);
  EchoServer server;
  ASSERT_TRUE(server.Create(ov::kProductPipeName));
  const std::string listener = ov::OVIPCPipeServer::pipePath(ov::kProductPipeName).toStdString() + "_in";
  std::atomic<bool> done{false};
  std::thread noise([&] {
    const std::string junk[] = {std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8),
                                ov::pipe::encodeFrame("{\"SID\": \"x\", \"Command\": \"Bye\"}"),
                                ov::pipe::encodeFrame("not json")};
    // Runs until done is set, which happens only after the clients have been joined, so the noise
    // covers their whole run.
    for (int i = 0; !done; ++i) {
      writeRaw(listener, junk[i % 3]);
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  std::atomic<int> wrong{0}, failed{0};
  std::vector<std::thread> clients;
  // Six clients, four rounds and fifteen requests make 360 texts, no two alike. A reply meant for
  // another session, say "echo:c2-1-7" arriving at client 3, therefore shows up as wrong.
  for (int c = 0; c < 6; ++c)
    clients.emplace_back([&, c] {
      for (int round = 0; round < 4; ++round) {
        ov::OVIPCPipeClient client(3000);
        if (!client.open()) {
          ++failed;
          continue;
        }
        for (int k = 0; k < 15; ++k) {
          const std::string text = "c" + std::to_string(c) + "-" + std::to_string(round) + "-" + std::to_string(k);
          std::string reply;
          if (!client.request(text, reply))
            ++failed;
          else if (reply != "echo:" + text)
            ++wrong;
        }
      }
    });
  for (auto& th : clients) th.join();
  done = true;
  noise.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(failed.load(), 0);
  EXPECT_TRUE(server.isListening());
}

TEST(PipeServerStress, ServersCloseAndReopenUnderBusyClients) {
  TempRoot t;
  MaskGuard quiet(0);
  // Writing to a fifo whose reader has gone raises SIGPIPE, which ends the process by default;
  // ignored, it becomes a failed write.
  signal(SIGPIPE, SIG_IGN);
  auto server = std::make_unique<EchoServer>();
  ASSERT_TRUE(server->Create(ov::kProductPipeName));
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0}, served{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 4; ++c)
    clients.emplace_back([&, c] {
      int k = 0;
      while (!done) {
        ov::OVIPCPipeClient client(300);
        // A failed open is expected between two servers and is simply tried again.
        if (!client.open()) continue;
        for (int i = 0; i < 10 && !done; ++i, ++k) {
          const std::string text = std::to_string(c) + ":" + std::to_string(k);
          std::string reply;
          // Leaves before ++k, so the next client sends the same number again.
          if (!client.request(text, reply)) break;
          if (reply != "echo:" + text) ++wrong;
          ++served;
        }
      }
    });
  for (int i = 0; i < 6; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // The old server is closed before the new one is built; assignment alone would build the new
    // one first.
    server.reset();
    server = std::make_unique<EchoServer>();
    ASSERT_TRUE(server->Create(ov::kProductPipeName));
  }
  done = true;
  for (auto& th : clients) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(served.load(), 0);
  // The seventh server, created in the last round, must still answer a fresh client.
  ov::OVIPCPipeClient last;
  ASSERT_TRUE(last.open());
  std::string reply;
  ASSERT_TRUE(last.request("last", reply));
  EXPECT_EQ(reply, "echo:last");
}
