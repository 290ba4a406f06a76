#include <gtest/gtest.h>
#include <thread>
#include <chrono>
#include <sys/stat.h>

#include "AppTestSupport.h"
#include "app/DebugMode.h"
#include "app/PipeServer.h"
#include "app/ProductHelper.h"

using namespace apptest;

namespace {

class EchoServer : public ov::OVIPCPipeServer {
public:
  EchoServer() : ov::OVIPCPipeServer(2000, false) {}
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

TEST(PipeServer, CommandReceiverRunsTheNamedCommand) {
  TempRoot t;
  MaskGuard quiet(0);
  ov::OVCommandPipeServer server(2000, [](const std::string& cmd, const Json::Value& param) {
    Json::Value r;
    r["cmd"] = cmd;
    r["param"] = param;
    return r;
  });
  ASSERT_TRUE(server.Create(ov::kProductPipeName));
  ov::OVIPCPipeClient c;
  ASSERT_TRUE(c.open());
  std::string reply;
  ASSERT_TRUE(c.request("junk {\"cmd\": \"Native.MACAddress\", \"param\": {\"x\": 1}} tail", reply));
  Json::Value v;
  ASSERT_TRUE(ProductHelper::readJsonString(reply, v));
  EXPECT_EQ(v["result"]["cmd"].asString(), "Native.MACAddress");
  EXPECT_EQ(v["result"]["param"]["x"].asInt(), 1);
  ASSERT_TRUE(c.request("not json", reply));
  ASSERT_TRUE(ProductHelper::readJsonString(reply, v));
  EXPECT_TRUE(v.isMember("result"));
  EXPECT_TRUE(v["result"].isNull());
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
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << out;
  Json::Value v;
  ASSERT_TRUE(ProductHelper::readJsonString(out, v)) << out;
  EXPECT_EQ(v["result"].asString(), "Native.ping:7");
}
