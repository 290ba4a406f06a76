/*
 * Exercises the RPC bridge, the file chooser, the login handler, the inter-process handler and the
 * music page handler against doubles held in the test process. Commands go through run(), which
 * wraps one call in a NativeContext and hands back whatever the handler wrote. The RPC tests push
 * messages in through a loaded double library whose server and counters are globals of that image,
 * so the bridge and the test see the same state. Settings with process-wide effect, such as the
 * HTTP limits and the user centre address, are changed for one test and put back at its end.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/JsonSafe.h"
#include "commands/CommandsTestSupport.h"
#include "commands/app/AudioProcessorManagerNativeCommandHandler.h"
#include "commands/app/DialogHandlers.h"
#include "commands/app/FakeAppHost.h"
#include "commands/app/FakeService.h"
#include "commands/app/HttpClient.h"
#include "commands/app/OVRPCServer.h"
#include "commands/app/Settings.h"
#include "support/Eventually.h"

using namespace ov::commands;

namespace {

Json::Value parse(const std::string& text) {
  Json::Value v;
  EXPECT_TRUE(ov::json::parseQuiet(text, v)) << text;
  return v;
}

// The context holds a reference to result, so the handler's answer is in place when processCommand
// returns; a handler that writes nothing yields JSON null.
Json::Value run(NativeCommandHandler& h, const std::string& cmd, const Json::Value& params = {},
                IWebview* view = nullptr) {
  Json::Value result;
  NativeContext c{nullptr, nullptr, view, cmd, params, result};
  h.processCommand(c);
  return result;
}

// The double's controls, from the same loaded image the bridge uses.
struct Double {
  // Opening a library that is already loaded only raises its reference count, so these pointers
  // reach the very globals the bridge's server uses. They must not be called once this handle and
  // the bridge's are both closed.
  Double() : handle(dlopen(OV_RPC_DOUBLE, RTLD_NOW)) {
    deliver = reinterpret_cast<void (*)(const char*, unsigned)>(dlsym(handle, "RpcDoubleDeliver"));
    replyCount = reinterpret_cast<int (*)()>(dlsym(handle, "RpcDoubleReplyCount"));
    reply = reinterpret_cast<const char* (*)(int)>(dlsym(handle, "RpcDoubleReply"));
    counts = reinterpret_cast<void (*)(int*)>(dlsym(handle, "RpcDoubleCounts"));
    failCreate = reinterpret_cast<void (*)(bool)>(dlsym(handle, "RpcDoubleFailCreate"));
  }
  ~Double() { dlclose(handle); }
  void send(const std::string& s) { deliver(s.data(), unsigned(s.size())); }
  void* handle;
  void (*deliver)(const char*, unsigned);
  int (*replyCount)();
  const char* (*reply)(int);
  // Fills four ints in this order: creates, stops, deletes, callbacks. The caller's array must
  // have room for all of them.
  void (*counts)(int*);
  void (*failCreate)(bool);
};

}  // namespace

TEST(RpcBridge, RunsCommandsThroughTheRegistryAndRefusesSecrets) {
  apptest::TempRoot root;
  apptest::FakeAppHost host(root);
  // Differs from the host's default of 120 for every tempo, so a reply of 97 can only have come
  // from the preset tempo.
  host.presetTempo = 97;
  AudioProcessorManagerNativeCommandHandler h(host);
  Double lib;
  apptest::CaptureLogger log;
  apptest::MaskGuard mask(0xffff);
  OVRPCServer rpc(OV_RPC_DOUBLE);
  ASSERT_TRUE(rpc.Start());
  // Starting twice succeeds without a second server; the create count of 1 at the end confirms it.
  EXPECT_TRUE(rpc.Start());
  EXPECT_TRUE(commandstest::logged(log, "RPC Server has already been started!"));
  // Filled on the double's delivery thread and read here without a lock, which works because
  // send() joins that thread before it returns.
  std::vector<std::thread::id> threads;
  auto runOnOwner = [&](const std::string& key, const std::string& cmd, const Json::Value& params, Json::Value& result) {
    threads.push_back(std::this_thread::get_id());
    // The thread is recorded before this check, so the unknown type "Nope" adds an entry although
    // it runs nothing. GetBpm and "Nope" make the 2 entries expected below.
    if (key != "AudioProcessorManager" || !h.hasCommand(cmd)) return false;
    result = run(h, cmd, params);
    return true;
  };
  int second = 0;
  rpc.AddCallback([&](const std::string& msg) {
    std::string reply;
    // The predicate matches a substring, so a name with a prefix before GetAuthorizationToken is
    // refused too. A false return means there is nothing to send back.
    if (rpcReply(msg, runOnOwner, [](const std::string& n) { return n.find("GetAuthorizationToken") != std::string::npos; }, reply))
      rpc.AddMessage(reply);
  });
  rpc.AddCallback([&](const std::string&) { ++second; });
  lib.send(R"({"commandType": "AudioProcessorManager", "commandName": "GetBpm", "param": {}})");
  lib.send(R"({"commandType": "AudioProcessorManager", "commandName": "GetAuthorizationToken"})");
  lib.send(R"({"commandType": "Nope", "commandName": "GetBpm"})");
  lib.send("not json");
  // Four messages give three replies: the text that is not JSON gets none, while the refused and
  // the unknown command both get null.
  ASSERT_EQ(lib.replyCount(), 3);
  EXPECT_EQ(parse(lib.reply(0)).asDouble(), 97.0);
  EXPECT_STREQ(lib.reply(1), "null\n");
  EXPECT_STREQ(lib.reply(2), "null\n");
  // The second callback sees all four messages, even the malformed one, although the library
  // itself was given only one callback.
  EXPECT_EQ(second, 4);
  EXPECT_EQ(threads.size(), 2u);  // the refused command never ran
  int c[4];
  lib.counts(c);
  EXPECT_EQ(c[0], 1);  // one CreateServer
  EXPECT_EQ(c[3], 1);  // one AddServerCallback
}

TEST(RpcBridge, NoLibraryConfiguredStaysIdleAndSilent) {
  apptest::CaptureLogger log;
  apptest::MaskGuard mask(0xffff);
  // An empty path, a bare file name and an absolute path to a missing file must each make Start()
  // return false. The later calls must then do nothing harmful on a bridge that never started.
  for (const char* path : {"", "librpc.so", "/nonexistent/librpc.so"}) {
    OVRPCServer rpc(path);
    EXPECT_FALSE(rpc.Start()) << path;
    rpc.AddCallback([](const std::string&) {});
    rpc.AddMessage("x");
    rpc.Stop();
  }
  for (const auto& l : log.lines) EXPECT_EQ(l.find("RPC"), std::string::npos) << l;
}

TEST(RpcBridge, AFailedCreateStillDeletesAndUnloads) {
  // Held for the whole test so that the image, and with it the counters, stays loaded after the
  // bridge lets go of it.
  Double lib;
  int before[4], after[4];
  lib.counts(before);
  lib.failCreate(true);
  {
    // The inner scope destroys the bridge before the counters are read, so a delete made by the
    // destructor would be counted as well.
    OVRPCServer rpc(OV_RPC_DOUBLE);
    EXPECT_FALSE(rpc.Start());
  }
  // The flag is a global of the library, so it is cleared for whoever creates a server next.
  lib.failCreate(false);
  // Differences are compared, because earlier use of the same loaded image may have left the
  // counters above zero.
  lib.counts(after);
  EXPECT_EQ(after[2] - before[2], 1);  // DeleteServer with the empty handle
}

// ---- file chooser ------------------------------------------------------------------------------------

namespace {
struct FakeFiles : IFileDialogs {
  // Without a value the dialog was left without a choice, which the handler has to turn into null.
  std::optional<std::vector<std::string>> answer;
  int shown = 0;
  std::string filter;
  std::optional<std::vector<std::string>> chooseFiles(const std::string&, const std::string&, const std::string& f) override {
    ++shown;
    filter = f;
    return answer;
  }
};
}  // namespace

TEST(FileChooser, AnswersThePickedPathsOrNull) {
  auto files = std::make_shared<FakeFiles>();
  bool onMessageThread = true;
  int handedOver = 0;
  // Declared before it is built because the hand-over lambda captures it by reference and calls
  // back into it.
  std::unique_ptr<FileSystemNativeCommandHandler> h;
  h = std::make_unique<FileSystemNativeCommandHandler>(
      files,
      [&](const Json::Value& params, Json::Value& result) {
        ++handedOver;
        // The nested run must see itself on the message thread; otherwise the handler would hand
        // the command over again without end.
        onMessageThread = true;
        result = run(*h, "showMultipleFileChooser", params);
        onMessageThread = false;
        return true;
      },
      [&] { return onMessageThread; });
  files->answer = std::vector<std::string>{"/a/1.wav", "/a/2.wav", "/b/3.wav"};
  Json::Value r = run(*h, "showMultipleFileChooser", parse(R"({"filePath": "", "filter": "*.wav;*.aif"})"));
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[2].asString(), "/b/3.wav");
  onMessageThread = false;
  EXPECT_EQ(run(*h, "showMultipleFileChooser", parse(R"({"filter": ""})")).size(), 3u);
  // The first call ran directly and only the second was handed over, yet both reached the dialog,
  // hence 1 hand-over and 2 dialogs.
  EXPECT_EQ(handedOver, 1);
  EXPECT_EQ(files->shown, 2);
  files->answer.reset();
  EXPECT_TRUE(run(*h, "showMultipleFileChooser", parse("{}")).isNull());
  // A filter or start of another kind never reaches the dialog.
  const int shown = files->shown;
  // The three cases are a URL as filter, a relative start path and a filter with a line break,
  // which the JSON parser makes out of the escape.
  for (const char* bad : {R"({"filter": "file:///etc/*"})", R"({"filePath": "relative/x"})", R"({"filter": "*\n"})"})
    EXPECT_TRUE(run(*h, "showMultipleFileChooser", parse(bad)).isNull()) << bad;
  EXPECT_EQ(files->shown, shown);
}

// ---- social login --------------------------------------------------------------------------------------

namespace {
// Counts through pointers because the handler owns the dialog and may destroy it on closing, while
// the test still needs the numbers.
struct FakeDialog : ILoginDialog {
  int* fronts;
  int* closes;
  FakeDialog(int* f, int* c) : fronts(f), closes(c) {}
  void toFront() override { ++*fronts; }
  void setOpaque() override {}
  void closeSoon() override { ++*closes; }
};
}  // namespace

TEST(SocialLogin, TokenOnlyFromTheServiceOrigin) {
  // The final slash matters: without it, a host that merely begins with this name, like the fifth
  // case, would pass a prefix comparison.
  const std::string base = "https://account.example.invalid/";
  const struct {
    const char* url;
    const char* token;
  } cases[] = {
      {"https://account.example.invalid/cb?token=abc#_=_", "abc"},
      {"https://account.example.invalid/cb?x=1&token=abc", "abc"},
      {"https://account.example.invalid/login.php?token=t0k", "t0k"},
      {"https://evil.invalid/cb?token=abc#_=_", ""},
      {"https://account.example.invalid.evil.invalid/cb?token=abc", ""},
      {"http://account.example.invalid/cb?token=abc", ""},
      {"https://account.example.invalid/cb?mytoken=abc", ""},
      {"https://account.example.invalid/cb?token=#_=_", ""},
  };
  // The scheme, the host and the whole parameter name must match, so "mytoken" yields nothing. The
  // fragment is cut off: "token=abc#_=_" gives "abc", and "token=#_=_" gives an empty token.
  for (const auto& c : cases) EXPECT_EQ(FacebookNativeCommandHandler::tokenFrom(c.url, base), c.token) << c.url;
}

TEST(SocialLogin, AnswersTheFirstRequestsPromise) {
  apptest::TempRoot root;
  apptest::FakeAppHost host(root);
  apptest::CaptureLogger log;
  apptest::MaskGuard mask(0xffff);
  Services::overrideUserCenter("https://account.example.invalid/");
  int fronts = 0, closes = 0, opened = 0;
  std::string openedUrl;
  // Called once per dialog opened; the returned pointer passes ownership to the handler.
  FacebookNativeCommandHandler h(host, [&](const std::string& url) {
    ++opened;
    openedUrl = url;
    return std::make_unique<FakeDialog>(&fronts, &closes);
  });
  commandstest::RecordingWebview view;
  run(h, "Login", parse(R"({"deferredId": 4})"), &view);
  // While a dialog is open, another Login brings it to the front instead of opening a second one,
  // and the token later goes to promise 4.
  run(h, "Login", parse(R"({"deferredId": 5})"), &view);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(fronts, 1);
  EXPECT_EQ(openedUrl, "https://account.example.invalid/auth/facebook");
  // A page from another origin is ignored even with a token in its address, and the dialog stays
  // open.
  h.onPageLoaded("https://evil.invalid/cb?token=stolen");
  EXPECT_TRUE(h.dialogOpen());
  h.onPageLoaded("https://account.example.invalid/cb?token=secretTok#_=_");
  EXPECT_FALSE(h.dialogOpen());
  EXPECT_EQ(closes, 1);
  const auto s = host.scripts();
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0], "Native.keepPromise(4)");
  EXPECT_NE(s[2].find("Native.promiseAction(4,\"resolve\""), std::string::npos) << s[2];
  EXPECT_NE(s[2].find("\"token\" : \"secretTok\""), std::string::npos) << s[2];
  // The token may reach the page's script but no log line.
  for (const auto& l : log.lines) EXPECT_EQ(l.find("secretTok"), std::string::npos) << l;

  // Closing ended the first login, so a new request opens a dialog under its own promise, and the
  // close button rejects promise 6.
  run(h, "Login", parse(R"({"deferredId": 6})"), &view);
  h.onCloseButton();
  EXPECT_NE(host.scripts().back().find("Native.promiseAction(6,\"reject\""), std::string::npos);
  EXPECT_NE(host.scripts().back().find("pressCloseButton"), std::string::npos);
  // The override is static and would otherwise carry over into later tests.
  Services::overrideUserCenter("");
}

// ---- inter-process and music page ---------------------------------------------------------------------

TEST(IpcHandler, SavePresetOnlyLogs) {
  apptest::CaptureLogger log;
  apptest::MaskGuard mask(0xffff);
  IPCNativeCommandHandler h;
  // The answer is an empty object, not the null that run() starts with.
  EXPECT_EQ(run(h, "SavePreset"), Json::Value(Json::objectValue));
  EXPECT_TRUE(commandstest::logged(log, "uuid = null"));
}

TEST(MusicPage, SplitsAddressesAndChecksReplies) {
  const struct {
    const char *url, *base, *path;
  } cases[] = {{"https://h.invalid/a/b?c=1", "https://h.invalid/", "a/b?c=1"},
               {"https://h.invalid", "https://h.invalid", ""},
               {"https://h.invalid/", "https://h.invalid/", ""},
               {"a/b", "a/", "b"},
               {"", "", ""}};
  for (const auto& c : cases) {
    auto [b, p] = MusicPageNativeCommandHandler::splitUrl(c.url);
    EXPECT_EQ(b, c.base) << c.url;
    EXPECT_EQ(p, c.path) << c.url;
    // The split loses nothing: base and path joined give the input again. The cut comes after the
    // first slash that follows the scheme and host, so "a/b" becomes "a/" and "b".
    EXPECT_EQ(b + p, c.url);
  }
  // Valid JSON comes back unchanged, blanks included; anything else, even valid JSON with trailing
  // text, becomes empty.
  EXPECT_EQ(MusicPageNativeCommandHandler::jsonOrEmpty(" [1,2] "), " [1,2] ");
  EXPECT_EQ(MusicPageNativeCommandHandler::jsonOrEmpty("<html></html>"), "");
  EXPECT_EQ(MusicPageNativeCommandHandler::jsonOrEmpty("[1] x"), "");
}

TEST(MusicPage, QueriesResolveTheirPromises) {
  apptest::TempRoot root;
  apptest::FakeAppHost host(root);
  apptest::FakeService service([](const std::string& req) {
    // rfind at position 0 is a prefix test, and the blank after the target keeps "/list?x=10" from
    // matching.
    if (req.rfind("GET /list?x=1 ", 0) == 0) return apptest::FakeService::answer("HTTP/1.1 200 OK", "[1,2]");
    if (req.rfind("GET /page ", 0) == 0) return apptest::FakeService::answer("HTTP/1.1 200 OK", "<html/>");
    return apptest::FakeService::answer("HTTP/1.1 404 Not Found", "");
  });
  apptest::spit(root.root / "ca.pem", service.certPem());
  // Copied because httpLimits() returns a reference to shared settings that the next line changes.
  const HttpLimits old = httpLimits();
  httpLimits().caFile = (root.root / "ca.pem").string();
  MusicPageNativeCommandHandler h(host);
  run(h, "QueryByURL", parse(R"({"promiseId": "a", "url": ")" + service.base() + R"(list?x=1"})"));
  const void* first = h.connection();
  run(h, "QueryByURL", parse(R"({"promiseId": "b", "url": ")" + service.base() + R"(page"})"));
  // The second query has the same base address, so it must reuse the connection object; only the
  // pointer's identity is compared.
  EXPECT_EQ(h.connection(), first);
  run(h, "QueryByURL", parse(R"({"promiseId": "c", "url": "file:///etc/passwd"})"));
  // Queries finish asynchronously, so the limits are put back only after three scripts have
  // arrived.
  ovtest::eventually([&] { return host.scripts().size() >= 3; });
  httpLimits() = old;
  auto s = host.scripts();
  // The order of completion is not fixed; sorting puts the scripts in order of promise id.
  std::sort(s.begin(), s.end());
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0], "Native.resolve(\"a\", [1,2])");
  // The page answered with status 200, but its HTML is not JSON, so the promise resolves with
  // undefined instead of staying open.
  EXPECT_EQ(s[1], "Native.resolve(\"b\", undefined)");
  EXPECT_EQ(s[2], "Native.resolve(\"c\", undefined)");
}
