// The editor serves the RPC library's messages through its registry on the message thread, and
// refuses the commands outside channels never run.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "app/AppTestSupport.h"
#include "plugin/editor/EditorTestSupport.h"
#include "plugin/editor/OVAudioEditor.h"

namespace {

// Keeps JUCE initialised from before the first test until after the last, so no test has to set up
// the message thread itself.
class JuceEnv : public ::testing::Environment {
public:
  void SetUp() override { init = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
  void TearDown() override { init.reset(); }
  std::unique_ptr<juce::ScopedJuceInitialiser_GUI> init;
};
// The variable exists only to make the registration run during static initialisation, before the
// tests start. GoogleTest takes ownership of the environment and deletes it.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new JuceEnv);

struct Double {
  // The editor has loaded the same library by the time this is built, so deliveries go to the
  // editor's own server.
  Double() : handle(dlopen(OV_RPC_DOUBLE, RTLD_NOW)) {
    deliver = reinterpret_cast<void (*)(const char*, unsigned)>(dlsym(handle, "RpcDoubleDeliver"));
    replyCount = reinterpret_cast<int (*)()>(dlsym(handle, "RpcDoubleReplyCount"));
    reply = reinterpret_cast<const char* (*)(int)>(dlsym(handle, "RpcDoubleReply"));
  }
  ~Double() { dlclose(handle); }
  void send(const std::string& s) { deliver(s.data(), unsigned(s.size())); }
  void* handle;
  void (*deliver)(const char*, unsigned);
  int (*replyCount)();
  const char* (*reply)(int);
};

}  // namespace

TEST(EditorRpc, CommandsRunOnTheMessageThreadAndRefusedOnesAnswerNull) {
  apptest::TempRoot root;
  edtest::FakeHost host;
  // This and the counter are captured by reference in the handlers, so both are declared before
  // the editor and outlive it.
  std::thread::id ranOn;
  int tokenRuns = 0;
  host.handlers["AudioProcessorManager"] = [&] {
    auto h = std::make_unique<edtest::TableHandler>();
    h->add("GetBpm", [&](NativeContext& c) {
      ranOn = std::this_thread::get_id();
      c.result = 97.0;
    });
    h->add("GetAuthorizationToken", [&](NativeContext& c) {
      ++tokenRuns;
      // A real value, so a null reply cannot be mistaken for a handler that ran and wrote nothing;
      // tokenRuns confirms it.
      c.result = "secret";
    });
    return h;
  };
  // The file is never written, so the editor finds no debug setting that would start the server.
  auto editor = std::make_unique<OVAudioEditor>(host, util::DebugModeManager((root.root / "none.json").string()));
  EXPECT_FALSE(editor->hasRPCServer());  // no debug mode, no setting: idle
  ASSERT_TRUE(editor->startRPCServer(OV_RPC_DOUBLE));
  Double lib;
  // Each send returns only after its callback has finished, and the command itself needs the
  // message thread. The loop therefore has to run while the messages are sent, or both sides would
  // wait for each other.
  edtest::pumpWhile([&] {
    lib.send(R"({"commandType": "AudioProcessorManager", "commandName": "GetBpm", "param": {}})");
    lib.send(R"({"commandType": "AudioProcessorManager", "commandName": "GetAuthorizationToken"})");
    lib.send(R"({"commandType": "Nope", "commandName": "GetBpm"})");
  });
  ASSERT_EQ(lib.replyCount(), 3);
  EXPECT_EQ(std::string(lib.reply(0)), "97.0\n");
  EXPECT_EQ(std::string(lib.reply(1)), "null\n");
  EXPECT_EQ(std::string(lib.reply(2)), "null\n");
  // The test's own thread is the message thread, while the message came in on a thread of the
  // double's.
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(tokenRuns, 0);
  // Destroyed while the host and the library handle still exist, so the server is shut down with
  // its library loaded.
  editor.reset();
}
