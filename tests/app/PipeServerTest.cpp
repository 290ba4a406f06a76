#include <fcntl.h>
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <malloc.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <thread>

#include "AppTestSupport.h"
#include "app/DebugMode.h"
#include "app/PipeFraming.h"
#include "app/PipeServer.h"
#include "app/ProductHelper.h"

using namespace apptest;

namespace {

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point t) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// Runs the message loop on this (the message) thread until done() or the time is up.
void pumpUntil(const std::function<bool()>& done, int maxMs = 5000) {
  auto* mm = juce::MessageManager::getInstance();
  const auto start = Clock::now();
  while (!done() && msSince(start) < maxMs) mm->runDispatchLoopUntil(5);
}

// Writes bytes to a pipe end as a client would, without the client class.
bool writeRaw(const juce::String& fifo, const std::string& bytes) {
  const int fd = ::open(fifo.toRawUTF8(), O_WRONLY | O_NONBLOCK);
  if (fd < 0) return false;
  const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  return ok;
}

// The same, waiting up to ms for room in the pipe.
bool writeRawFully(const juce::String& fifo, const std::string& bytes, int ms) {
  const int fd = ::open(fifo.toRawUTF8(), O_WRONLY | O_NONBLOCK);
  if (fd < 0) return false;
  size_t done = 0;
  const auto start = Clock::now();
  while (done < bytes.size() && msSince(start) < ms) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0)
      done += static_cast<size_t>(n);
    else if (n < 0 && errno != EAGAIN)
      break;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ::close(fd);
  return done == bytes.size();
}

std::string frame(const std::string& payload) { return ov::pipe::encodeFrame(payload); }

std::string header(uint32_t word, uint32_t length) {
  std::string h;
  for (uint32_t v : {word, length})
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  return h;
}

juce::String listenerIn() { return ov::OVIPCPipeServer::pipePath(ov::kProductPipeName) + "_in"; }
// The end a client's requests travel on.
juce::String sessionOut(const ov::OVIPCPipeClient& c) {
  return ov::OVIPCPipeServer::pipePath("client-" + juce::String(c.sessionId())) + "_out";
}

void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

class EchoServer : public ov::OVIPCPipeServer {
public:
  explicit EchoServer(int timeoutMs = 2000) : ov::OVIPCPipeServer(timeoutMs, false) {}
  ~EchoServer() override { Close(); }
  void OnReceived(const ov::IPCMessage& m) override { m.Reply("echo:" + m.GetRequest()); }
};

}  // namespace

TEST(PipeServer, ClientSessionGetsAckAndAnswers) {
  TempRoot t;
  MaskGuard quiet(0);
  EchoServer server;
  ASSERT_TRUE(server.Create(ov::kProductPipeName));
  EXPECT_EQ(server.serverId().size(), 32u);
  const juce::String path = ov::OVIPCPipeServer::pipePath(ov::kProductPipeName);
  struct stat st{};
  ASSERT_EQ(lstat((path + "_in").toRawUTF8(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u);
  EXPECT_EQ(path.toStdString().rfind(t.home().string() + "/run/", 0), 0u);

  ov::OVIPCPipeClient a, b;
  ASSERT_TRUE(a.open());
  ASSERT_TRUE(b.open());
  std::string reply;
  ASSERT_TRUE(a.request("one", reply));
  EXPECT_EQ(reply, "echo:one");
  ASSERT_TRUE(b.request("two", reply));
  EXPECT_EQ(reply, "echo:two");
  ASSERT_TRUE(a.request("three", reply));
  EXPECT_EQ(reply, "echo:three");
}

// Commands run on the message thread, never on the pipe's reading thread.
TEST(PipeServer, CommandReceiverRunsTheNamedCommandOnTheMessageThread) {
  TempRoot t;
  MaskGuard quiet(0);
  juce::MessageManager::getInstance();
  std::atomic<int> offThread{0};
  ov::OVCommandPipeServer server(2000, [&](const std::string& cmd, const Json::Value& param) {
    if (!juce::MessageManager::existsAndIsCurrentThread()) ++offThread;
    Json::Value r;
    r["cmd"] = cmd;
    r["param"] = param;
    return r;
  });
  ASSERT_TRUE(server.Create(ov::kProductPipeName));
  std::string first, second;
  bool ok1 = false, ok2 = false;
  std::atomic<bool> done{false};
  std::thread client([&] {
    ov::OVIPCPipeClient c;
    if (c.open()) {
      ok1 = c.request("junk {\"cmd\": \"Native.MACAddress\", \"param\": {\"x\": 1}} tail", first);
      ok2 = c.request("not json", second);
    }
    done = true;
  });
  pumpUntil([&] { return done.load(); });
  client.join();
  ASSERT_TRUE(ok1);
  Json::Value v;
  ASSERT_TRUE(ProductHelper::readJsonString(first, v));
  EXPECT_EQ(v["result"]["cmd"].asString(), "Native.MACAddress");
  EXPECT_EQ(v["result"]["param"]["x"].asInt(), 1);
  ASSERT_TRUE(ok2);
  ASSERT_TRUE(ProductHelper::readJsonString(second, v));
  EXPECT_TRUE(v.isMember("result"));
  EXPECT_TRUE(v["result"].isNull());
  EXPECT_EQ(offThread.load(), 0);
}

// A session left idle for longer than the reply time-out still answers, and so does the server.
TEST(PipeServer, IdleSessionsKeepServing) {
  TempRoot t;
  MaskGuard quiet(0);
  EchoServer server;
  ASSERT_TRUE(server.Create(ov::kProductPipeName));
  ov::OVIPCPipeClient c(500);
  ASSERT_TRUE(c.open());
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // past both time-outs
  std::string reply;
  ASSERT_TRUE(c.request("late", reply));
  EXPECT_EQ(reply, "echo:late");
  EXPECT_TRUE(server.isListening());
  ov::OVIPCPipeClient d(500);
  ASSERT_TRUE(d.open()) << "the listener still accepts sessions";
  ASSERT_TRUE(d.request("new", reply));
  EXPECT_EQ(reply, "echo:new");
}

TEST(PipeServer, FarewellReachesOpenSessions) {
  TempRoot t;
  MaskGuard quiet(0);
  auto server = std::make_unique<EchoServer>();
  ASSERT_TRUE(server->Create(ov::kProductPipeName));
  const std::string id = server->serverId();
  ov::OVIPCPipeClient c;
  ASSERT_TRUE(c.open());
  std::string reply;
  ASSERT_TRUE(c.request("hello", reply)); // the session is open on the server's side too
  server.reset();
  Json::Value bye;
  ASSERT_TRUE(c.next(bye));
  EXPECT_EQ(bye["SID"].asString(), id);
  EXPECT_EQ(bye["Command"].asString(), "Bye");
}

TEST(PipeServer, DebugModeOffMeansNoPipe) {
  TempRoot t;
  MaskGuard quiet(0);
  spit(t.root / "off.json", R"({"DEBUG_IPC_SERVER_ENABLE": false})");
  spit(t.root / "on.json", R"({"DEBUG_IPC_SERVER_ENABLE": true})");
  const juce::String path = ov::OVIPCPipeServer::pipePath(ov::kProductPipeName);
  {
    EchoServer server;
    EXPECT_FALSE(server.CreateIfEnabled(util::DebugModeManager((t.root / "off.json").string()), ov::kProductPipeName));
    EXPECT_FALSE(server.isListening());
    EXPECT_FALSE(juce::File(path + "_in").exists());
    ov::OVIPCPipeClient c(200);
    EXPECT_FALSE(c.open());
  }
  EchoServer server;
  EXPECT_TRUE(server.CreateIfEnabled(util::DebugModeManager((t.root / "on.json").string()), ov::kProductPipeName));
  EXPECT_TRUE(juce::File(path + "_in").exists());
}

TEST(PipeServer, ForeignEndpointsAreRefused) {
  TempRoot t;
  MaskGuard quiet(0);
  const juce::String path = ov::OVIPCPipeServer::pipePath(ov::kProductPipeName);
  // Something that is not our FIFO sits where the pipe goes.
  spit((path + "_in").toStdString(), "plain file");
  EchoServer server;
  EXPECT_FALSE(server.Create(ov::kProductPipeName));
  fs::remove((path + "_in").toStdString());
  // Names that are not one component never become pipe paths.
  EXPECT_TRUE(ov::OVIPCPipeServer::pipePath("../x").isEmpty());
  EXPECT_TRUE(ov::OVIPCPipeServer::pipePath("/tmp/x").isEmpty());
  // A folder with group or other access is not private.
  chmod((t.home() / "run").c_str(), 0755);
  EXPECT_TRUE(ov::OVIPCPipeServer::pipeFolder().isEmpty());
  EXPECT_FALSE(server.Create(ov::kProductPipeName));
}

TEST(PipeServer, ClientToolSpeaksTheProtocol) {
  const char* bin = std::getenv("OV_BINARY_DIR");
  const fs::path tool = bin ? fs::path(bin) / "tools" / "pipeclient" / "ov_pipeclient" : fs::path();
  if (tool.empty() || !fs::exists(tool)) GTEST_SKIP() << "ov_pipeclient not built";
  TempRoot t;
  MaskGuard quiet(0);
  ov::OVCommandPipeServer server(2000, [](const std::string& cmd, const Json::Value& param) {
    return Json::Value(cmd + ":" + param["n"].asString());
  });
  ASSERT_TRUE(server.Create(ov::kProductPipeName));
  const std::string cmd = "'" + tool.string() + "' Native.ping '{\"n\": \"7\"}' 2>&1";
  std::string out;
  int status = -1;
  std::atomic<bool> done{false};
  std::thread run([&] {
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[256];
      while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
      status = pclose(p);
    }
    done = true;
  });
  pumpUntil([&] { return done.load(); }, 10000);
  run.join();
  EXPECT_EQ(status, 0) << out;
  Json::Value v;
  ASSERT_TRUE(ProductHelper::readJsonString(out, v)) << out;
  EXPECT_EQ(v["result"].asString(), "Native.ping:7");
}

// Outside bytes in a connect request are checked as UTF-8 before they become a name: the
// overlong NUL (C0 80) once corrupted the heap here.
TEST(PipeServer, ConnectRequestsWithBadNamesAreRefused) {
  TempRoot t;
  MaskGuard quiet(0);
  EchoServer server;
  ASSERT_TRUE(server.Create(ov::kProductPipeName));
  for (const std::string& name : {std::string("client-\xC0\x80"), std::string("client-\xC0\x80\xC0\x80xxxxxxxxxxxxxxxx"),
                                 std::string("\xED\xA0\x80"), std::string("../x"), std::string("nowhere")})
    ASSERT_TRUE(writeRaw(listenerIn(), frame("{\"SID\": \"s\", \"Command\": \"Req\", \"ClientPipeName\": \"" + name + "\"}")));
  settle();
  EXPECT_TRUE(server.isListening());
  ov::OVIPCPipeClient c(1000);
  ASSERT_TRUE(c.open());
  std::string reply;
  ASSERT_TRUE(c.request("after", reply));
  EXPECT_EQ(reply, "echo:after");
}

// A frame with a wrong header or a length above the cap closes only its own session, at once and
// without reserving what it announces; on the shared listening pipe it is skipped.
TEST(PipeServer, BadAndOversizedFramesCloseOnlyTheirConnection) {
  TempRoot t;
  MaskGuard quiet(0);
  EchoServer server;
  ASSERT_TRUE(server.Create(ov::kProductPipeName));
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"wrong header", header(0x12345678u, 4) + "abcd"},
      {"2 GiB frame", header(ov::kPipeMessageHeader, 0x80000000u)},
      {"frame just above the cap", header(ov::kPipeMessageHeader, uint32_t(ov::pipe::kMaxFrameBytes + 1))},
  };
  ov::OVIPCPipeClient keeper(2000);
  ASSERT_TRUE(keeper.open());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // On the listening pipe: the listener goes on.
    ASSERT_TRUE(writeRaw(listenerIn(), c.bytes));
    // On a session: that session ends, the others do not.
    ov::OVIPCPipeClient victim(2000);
    ASSERT_TRUE(victim.open());
    ASSERT_TRUE(writeRaw(sessionOut(victim), c.bytes));
    settle();
    EXPECT_LT(mallinfo2().hblkhd, size_t(256) << 20) << "the announced size was reserved";
    std::string reply;
    const auto start = Clock::now();
    EXPECT_FALSE(victim.request("after", reply));
    EXPECT_LT(msSince(start), 1000) << "the session should be closed, not waiting for the rest of the frame";
    ASSERT_TRUE(keeper.request("still", reply));
    EXPECT_EQ(reply, "echo:still");
    EXPECT_TRUE(server.isListening());
    ov::OVIPCPipeClient fresh(2000);
    ASSERT_TRUE(fresh.open()) << "the listener still accepts sessions";
    ASSERT_TRUE(fresh.request("new", reply));
    EXPECT_EQ(reply, "echo:new");
  }
  // A frame of exactly the cap is served.
  const std::string big(ov::pipe::kMaxFrameBytes - 200, 'x');
  std::string reply;
  ASSERT_TRUE(keeper.request(big, reply));
  EXPECT_EQ(reply.size(), big.size() + 5);
}

// A control frame that is never finished would swallow every later connect request: it is
// dropped once it is older than the time-out.
TEST(PipeServer, AnUnfinishedControlFrameIsDropped) {
  TempRoot t;
  MaskGuard quiet(0);
  EchoServer server(500);
  ASSERT_TRUE(server.Create(ov::kProductPipeName));
  ASSERT_TRUE(writeRaw(listenerIn(), header(ov::kPipeMessageHeader, 5000) + "{\"SID\""));
  std::this_thread::sleep_for(std::chrono::milliseconds(2200));
  ov::OVIPCPipeClient c(1000);
  ASSERT_TRUE(c.open());
  std::string reply;
  ASSERT_TRUE(c.request("x", reply));
  EXPECT_EQ(reply, "echo:x");
}

// A session is its connection: messages naming another session's id are refused, and neither a
// connect request nor a farewell on the shared pipe can take over or end someone else's session.
TEST(PipeServer, SessionsAreBoundToTheirConnection) {
  TempRoot t;
  MaskGuard quiet(0);
  EchoServer server;
  ASSERT_TRUE(server.Create(ov::kProductPipeName));
  ov::OVIPCPipeClient a(400), b(400);
  ASSERT_TRUE(a.open());
  ASSERT_TRUE(b.open());
  const std::string foreign = "{\"SID\": \"" + a.sessionId() + "\", \"Msg\": \"stolen\"}";
  ASSERT_TRUE(writeRaw(sessionOut(b), frame(foreign)));
  Json::Value m;
  EXPECT_FALSE(a.next(m)) << "a reply reached the session the message named";
  EXPECT_FALSE(b.next(m)) << "a message naming another session was served";
  // A connect request reusing A's id, or B's pipe, is refused.
  const std::string takeover = "{\"SID\": \"" + a.sessionId() + "\", \"Command\": \"Req\", \"ClientPipeName\": \"client-" +
                               b.sessionId() + "\"}";
  ASSERT_TRUE(writeRaw(listenerIn(), frame(takeover)));
  // A farewell naming A on the shared pipe does not end A.
  ASSERT_TRUE(writeRaw(listenerIn(), frame("{\"SID\": \"" + a.sessionId() + "\", \"Command\": \"Bye\"}")));
  settle();
  std::string reply;
  ASSERT_TRUE(a.request("mine", reply));
  EXPECT_EQ(reply, "echo:mine");
  ASSERT_TRUE(b.request("mine too", reply));
  EXPECT_EQ(reply, "echo:mine too");
  // A session's own farewell ends it.
  b.close();
  settle();
  ASSERT_TRUE(a.request("again", reply));
  EXPECT_EQ(reply, "echo:again");
}

// Close() returns within the time-out while a command waits for the message thread: the queued
// command is dropped, never run against a closed server.
TEST(PipeServer, CloseReturnsWithARequestInFlight) {
  TempRoot t;
  MaskGuard quiet(0);
  juce::MessageManager::getInstance();
  std::atomic<int> ran{0};
  auto server = std::make_unique<ov::OVCommandPipeServer>(1000, [&](const std::string&, const Json::Value&) {
    ++ran;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    return Json::Value("slow");
  });
  ASSERT_TRUE(server->Create(ov::kProductPipeName));
  std::atomic<bool> opened{false}, answered{true};
  std::thread client([&] {
    ov::OVIPCPipeClient c(1500);
    opened = c.open();
    std::string reply;
    answered = c.request("{\"cmd\": \"x\"}", reply);
  });
  const auto wait = Clock::now();
  while (!opened && msSince(wait) < 2000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(opened.load());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the request reached the server
  const auto start = Clock::now();
  server.reset();
  EXPECT_LT(msSince(start), 1000);
  client.join();
  EXPECT_FALSE(answered.load());
  juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
  EXPECT_EQ(ran.load(), 0) << "a command ran after its server closed";
}

// A client that sends but never reads: the reply time-out ends its session, the others are
// served meanwhile, and Close() does not wait on it.
TEST(PipeServer, CloseReturnsWithAClientThatNeverReads) {
  TempRoot t;
  MaskGuard quiet(0);
  auto server = std::make_unique<EchoServer>(500);
  ASSERT_TRUE(server->Create(ov::kProductPipeName));
  // A session opened by hand, whose reading end is held open but never read.
  const juce::String path = ov::OVIPCPipeServer::pipePath("client-deaf");
  ASSERT_EQ(mkfifo((path + "_in").toRawUTF8(), 0600), 0);
  ASSERT_EQ(mkfifo((path + "_out").toRawUTF8(), 0600), 0);
  const int held = ::open((path + "_in").toRawUTF8(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(held, 0);
  ASSERT_TRUE(writeRaw(listenerIn(), frame(R"({"SID": "deaf", "Command": "Req", "ClientPipeName": "client-deaf"})")));
  const auto wait = Clock::now();
  // The acknowledgement is there once the pipe holds bytes (never read).
  while (msSince(wait) < 2000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int pending = 0;
    if (ioctl(held, FIONREAD, &pending) == 0 && pending > 0) break;
  }
  const std::string req = frame(R"({"SID": "deaf", "Msg": ")" + std::string(30000, 'x') + "\"}");
  // Whole requests, until the replies fill its pipe and one of them waits.
  signal(SIGPIPE, SIG_IGN);
  for (int i = 0; i < 4; ++i) writeRawFully(path + "_out", req, 300);
  ov::OVIPCPipeClient other(1500);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(other.open());
  std::string reply;
  ASSERT_TRUE(other.request("meanwhile", reply)) << "other sessions wait behind a client that never reads";
  EXPECT_EQ(reply, "echo:meanwhile");
  // Close on a thread of its own, so that a hang shows as a failure.
  std::atomic<bool> closed{false};
  const auto start = Clock::now();
  std::thread closer([s = server.release(), &closed] {
    delete s;
    closed = true;
  });
  while (!closed && msSince(start) < 3000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_LT(msSince(start), 500);
  if (closed) {
    closer.join();
  } else {
    ADD_FAILURE() << "Close() did not return";
    closer.detach();
  }
  ::close(held);
}

// The framing reads whole frames however the bytes arrive, refuses a bad header or a length above
// the cap as soon as the header is in, and finds the next frame after a bad one.
TEST(PipeFraming, DecoderFramesSplitsRefusesAndResyncs) {
  using R = ov::pipe::FrameDecoder::Result;
  const std::string two = frame("one") + frame("") + frame(std::string("a\0b", 3));
  for (size_t step : {size_t(1), size_t(3), size_t(8), two.size()}) {
    ov::pipe::FrameDecoder d;
    std::vector<std::string> got;
    std::string p;
    for (size_t at = 0; at < two.size(); at += step) {
      d.feed(two.data() + at, std::min(step, two.size() - at));
      while (d.next(p) == R::Frame) got.push_back(p);
    }
    ASSERT_EQ(got.size(), 3u) << step;
    EXPECT_EQ(got[0], "one");
    EXPECT_EQ(got[1], "");
    EXPECT_EQ(got[2], std::string("a\0b", 3));
    EXPECT_EQ(d.buffered(), 0u);
  }
  struct Case {
    std::string bytes;
    R first;
  };
  const Case cases[] = {
      {header(0x12345678u, 0), R::BadHeader},
      {header(ov::kPipeMessageHeader, 0xffffffffu), R::TooLarge},
      {header(ov::kPipeMessageHeader, uint32_t(ov::pipe::kMaxFrameBytes) + 1), R::TooLarge},
      {header(ov::kPipeMessageHeader, uint32_t(ov::pipe::kMaxFrameBytes)), R::NeedMore},
  };
  for (const auto& c : cases) {
    ov::pipe::FrameDecoder d;
    d.feed(c.bytes.data(), c.bytes.size());
    std::string p;
    EXPECT_EQ(d.next(p), c.first);
    if (c.first == R::NeedMore) continue;
    const std::string after = frame("next");
    d.feed(after.data(), after.size());
    d.resync();
    ASSERT_EQ(d.next(p), R::Frame);
    EXPECT_EQ(p, "next");
  }
}
