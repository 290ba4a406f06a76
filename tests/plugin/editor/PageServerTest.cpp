// The page server on its own: who it answers, which files it serves and how, and the order of
// the scripts it streams.
#include <json/json.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "plugin/editor/EditorTestSupport.h"
#include "platform/webhost/PageServer.h"

namespace fs = std::filesystem;
using ov::webhost::PageServer;
using edtest::httpRequest;

namespace {

void write(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}

class PageServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ov_pageserver_XXXXXX";
    dir = mkdtemp(tmpl);
    html = dir / "HTML";
    write(html / "index.html", "<!DOCTYPE html><html><head><title>t</title></head><body>x</body></html>");
    write(html / "a b" / "c.js", "var c = 1;");
    write(html / "css" / "x.css", "body{}");
    write(html / "page.HTML", "<html><head></head></html>");
    write(html / "data.json", "{}");
    write(dir / "Config" / "secret.json", "SECRET-CONTENT");
    fs::create_directory_symlink(dir / "Config", html / "link");
    PageServer::Handlers h;
    h.command = [this](const std::string& cmd, const std::string& param, std::string& reply) {
      std::lock_guard<std::mutex> g(m);
      ran.push_back(cmd + "|" + param);
      if (cmd == "undefined") return false;
      reply = "reply:" + cmd;
      return true;
    };
    server = std::make_unique<PageServer>(html.string(), "index.html", h);
    ASSERT_TRUE(server->start());
    port = server->port();
    base = "/" + server->secret() + "/";
  }
  void TearDown() override {
    server.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::vector<std::string> bridgeHeaders() const {
    return {"Origin: http://127.0.0.1:" + std::to_string(port), "X-OV-Bridge: 1",
            "Content-Type: application/x-www-form-urlencoded"};
  }
  static std::string headerValue(const std::string& head, const std::string& name) {
    std::istringstream in(head);
    std::string line;
    while (std::getline(in, line)) {
      if (line.size() > name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 && line[name.size()] == ':') {
        std::string v = line.substr(name.size() + 1);
        while (!v.empty() && (v.front() == ' ')) v.erase(0, 1);
        while (!v.empty() && (v.back() == '\r')) v.pop_back();
        return v;
      }
    }
    return {};
  }

  fs::path dir, html;
  std::unique_ptr<PageServer> server;
  int port = 0;
  std::string base;
  std::mutex m;
  std::vector<std::string> ran;
};

}  // namespace

TEST_F(PageServerTest, ServesAssetsByTheRulesAndRefusesTraversal) {
  struct Case {
    std::string path;
    int status;
    std::string type;  // prefix of Content-Type
    bool shim;
  };
  const std::vector<Case> cases = {
      {"index.html", 200, "text/html", true},
      {"", 200, "text/html", true},
      {"a%20b/c.js", 200, "application/javascript", false},
      {"css/x.css", 200, "text/css", false},
      {"data.json", 200, "application/json", false},
      {"page.HTML", 200, "application/octet-stream", true},  // the type keeps the letter case
      {"../Config/secret.json", 404, "", false},
      {"%2e%2e/Config/secret.json", 404, "", false},
      {"%2E%2E%2FConfig%2Fsecret.json", 404, "", false},
      {"css/..%2f..%2fConfig/secret.json", 404, "", false},
      {"link/secret.json", 404, "", false},
      {"./index.html", 404, "", false},
      {"css//x.css", 404, "", false},
      {"nosuch.html", 404, "", false},
      {"%zz", 404, "", false},
      {"index.html%00.js", 404, "", false},
      {"css", 404, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto r = httpRequest(port, "GET", base + c.path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body.find("SECRET-CONTENT"), std::string::npos);
    if (c.status != 200) continue;
    EXPECT_EQ(headerValue(r.head, "Content-Type").rfind(c.type, 0), 0u) << headerValue(r.head, "Content-Type");
    EXPECT_EQ(headerValue(r.head, "Cache-Control"), "no-store");
    const bool hasShim = r.body.find("__bridge/shim.js") != std::string::npos;
    EXPECT_EQ(hasShim, c.shim);
  }
  // The bridge script comes first in the head, before the page's own scripts.
  const auto idx = httpRequest(port, "GET", base + "index.html");
  EXPECT_LT(idx.body.find("__bridge/shim.js"), idx.body.find("<title>"));
  EXPECT_GT(idx.body.find("__bridge/shim.js"), idx.body.find("<head>"));
}

TEST_F(PageServerTest, RefusesWrongSecretHostOrOriginAndRunsNothing) {
  const std::string p = std::to_string(port);
  struct Case {
    const char* what;
    std::string path;
    std::vector<std::string> headers;
    bool defaultHost;
  };
  const std::vector<Case> cases = {
      {"no secret", "/index.html", {}, true},
      {"wrong secret", "/" + std::string(server->secret().size(), 'a') + "/index.html", {}, true},
      {"short secret", "/" + server->secret().substr(1) + "/index.html", {}, true},
      {"foreign host", base + "index.html", {"Host: attacker.example:" + p}, false},
      {"host without port", base + "index.html", {"Host: 127.0.0.1"}, false},
      {"no host", base + "index.html", {}, false},
      {"foreign origin", base + "index.html", {"Origin: http://attacker.example"}, true},
      {"null origin", base + "index.html", {"Origin: null"}, true},
      {"other port", base + "index.html", {"Origin: http://127.0.0.1:1"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(httpRequest(port, "GET", c.path, "", c.headers, c.defaultHost).status, 403);
  }
  // Commands: a foreign origin, a missing bridge mark, a wrong secret or a GET run nothing.
  const std::string body = "cmd=Native.Open&param=x";
  const std::vector<std::pair<const char*, edtest::HttpReply>> refused = {
      {"foreign origin", httpRequest(port, "POST", base + "__bridge/command", body,
                                     {"Origin: http://evil.example", "X-OV-Bridge: 1"})},
      {"no mark", httpRequest(port, "POST", base + "__bridge/command", body, {"Origin: " + server->origin()})},
      {"wrong secret", httpRequest(port, "POST", "/x/__bridge/command", body, bridgeHeaders())},
      {"get", httpRequest(port, "GET", base + "__bridge/command?" + body, "", bridgeHeaders())},
      {"preflight", httpRequest(port, "OPTIONS", base + "__bridge/command", "", bridgeHeaders())},
  };
  for (const auto& [what, r] : refused) {
    SCOPED_TRACE(what);
    EXPECT_EQ(r.status, 403);
  }
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(server->commandsRun(), 0u);
  EXPECT_GE(server->requestsRefused(), cases.size() + refused.size());
}

TEST_F(PageServerTest, CommandsAnswerSynchronously) {
  auto r = httpRequest(port, "POST", base + "__bridge/command", "cmd=DSP.getInfo&param=%7B%22a%22%3A%22%C3%A9%20%26%22%7D",
                       bridgeHeaders());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "reply:DSP.getInfo");
  r = httpRequest(port, "POST", base + "__bridge/command", "cmd=undefined", bridgeHeaders());
  EXPECT_EQ(r.status, 204);  // undefined for the page
  r = httpRequest(port, "POST", base + "__bridge/command", "cmd=%zz", bridgeHeaders());
  EXPECT_EQ(r.status, 400);
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[0], "DSP.getInfo|{\"a\":\"\xC3\xA9 &\"}");
  EXPECT_EQ(ran[1], "undefined|");
  // Without a Host, a localhost authority is ours too; a second Host header is refused.
  EXPECT_EQ(httpRequest(port, "GET", base + "index.html", "", {"Host: localhost:" + std::to_string(port)}, false).status, 200);
  EXPECT_EQ(httpRequest(port, "GET", base + "index.html", "", {"Host: evil.example"}).status, 400);
}

namespace {
// Reads server-sent events until n data lines arrived; returns the decoded scripts.
std::vector<std::string> readEvents(int fd, size_t n, std::vector<uint64_t>* ids = nullptr) {
  std::vector<std::string> out;
  std::string buf;
  char tmp[8192];
  while (out.size() < n) {
    const ssize_t r = ::recv(fd, tmp, sizeof tmp, 0);
    if (r <= 0) break;
    buf.append(tmp, static_cast<size_t>(r));
    size_t e;
    while ((e = buf.find("\n\n")) != std::string::npos) {
      const std::string ev = buf.substr(0, e);
      buf.erase(0, e + 2);
      std::istringstream in(ev);
      std::string line;
      while (std::getline(in, line)) {
        if (line.rfind("id: ", 0) == 0 && ids) ids->push_back(std::stoull(line.substr(4)));
        if (line.rfind("data: ", 0) == 0) {
          Json::Value v;
          Json::Reader().parse(line.substr(6), v);
          out.push_back(v.asString());
        }
      }
    }
  }
  return out;
}

int openStream(int port, const std::string& path, const std::string& extra = "") {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  const std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extra + "\r\n";
  ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
  return fd;
}
}  // namespace

TEST_F(PageServerTest, ScriptsFromAWorkerArriveInOrderAndEarlierOnesAreDropped) {
  server->post("before any page listened");
  const int fd = openStream(port, base + "__bridge/events");
  ASSERT_GE(fd, 0);
  edtest::pollFor([&] { return server->streamsOpen() > 0; });
  ASSERT_EQ(server->streamsOpen(), 1);
  std::thread worker([this] {
    for (int i = 0; i < 1000; ++i) server->post("s(" + std::to_string(i) + ", 'it\\'s \"q\" </script>\n')");
  });
  std::vector<uint64_t> ids;
  const auto got = readEvents(fd, 1000, &ids);
  worker.join();
  ::close(fd);
  ASSERT_EQ(got.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(got[static_cast<size_t>(i)], "s(" + std::to_string(i) + ", 'it\\'s \"q\" </script>\n')");
  // A stream that comes back with its last id gets what it missed, in order.
  server->post("missed 1");
  server->post("missed 2");
  const int again = openStream(port, base + "__bridge/events", "Last-Event-ID: " + std::to_string(ids.back()) + "\r\n");
  const auto resumed = readEvents(again, 2);
  ::close(again);
  EXPECT_EQ(resumed, (std::vector<std::string>{"missed 1", "missed 2"}));
}

TEST_F(PageServerTest, StopEndsStreamsAndWaitingCommands) {
  PageServer::Handlers h;
  std::atomic<bool> entered{false};
  PageServer* self = nullptr;
  h.command = [&](const std::string&, const std::string&, std::string&) {
    entered = true;
    while (!self->stopping()) usleep(1000);  // a command that waits for the message thread
    return false;
  };
  PageServer slow(html.string(), "index.html", h);
  self = &slow;
  ASSERT_TRUE(slow.start());
  const int fd = openStream(slow.port(), "/" + slow.secret() + "/__bridge/events");
  std::thread req([&] {
    httpRequest(slow.port(), "POST", "/" + slow.secret() + "/__bridge/command", "cmd=x",
                {"X-OV-Bridge: 1", "Origin: " + slow.origin()});
  });
  EXPECT_TRUE(edtest::pollFor([&] { return entered && slow.streamsOpen() > 0; }));
  const auto t0 = std::chrono::steady_clock::now();
  slow.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
  req.join();
  ::close(fd);
}

TEST(PageServerText, JsonQuoteRoundTripsAndNeverEndsAScript) {
  const std::vector<std::string> texts = {"", "it's", "a \"b\" \\ c", "line\nbreak\r\t", "</script><script>x()</script>",
                                          std::string("nul\x01\x1f", 5), "\xE2\x80\xA8 and \xE2\x80\xA9", "\xC3\xA9\xE2\x82\xAC"};
  for (const auto& t : texts) {
    const std::string q = ov::webhost::jsonQuote(t);
    EXPECT_EQ(q.find('\n'), std::string::npos);
    EXPECT_EQ(q.find("</"), std::string::npos);
    EXPECT_EQ(q.find("\xE2\x80\xA8"), std::string::npos);
    Json::Value v;
    ASSERT_TRUE(Json::Reader().parse(q, v)) << q;
    EXPECT_EQ(v.asString(), t);
  }
}

TEST(PageServerText, PercentDecodeAndMime) {
  struct Case {
    const char* in;
    bool ok;
    const char* out;
  };
  for (const Case& c : std::vector<Case>{{"a%20b", true, "a b"}, {"%2e%2E", true, ".."}, {"%", false, ""},
                                         {"%4", false, ""}, {"%zz", false, ""}, {"%00", false, ""}, {"plain", true, "plain"}}) {
    std::string out;
    EXPECT_EQ(ov::webhost::percentDecode(c.in, out), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(out, c.out);
    }
  }
  EXPECT_EQ(ov::webhost::mimeTypeForPath("x/index.html"), "text/html");
  EXPECT_EQ(ov::webhost::mimeTypeForPath("a.htm"), "text/html");
  EXPECT_EQ(ov::webhost::mimeTypeForPath("app.js"), "application/javascript");
  EXPECT_EQ(ov::webhost::mimeTypeForPath("INDEX.HTML"), "application/octet-stream");
  EXPECT_EQ(ov::webhost::mimeTypeForPath("noext"), "application/octet-stream");
  EXPECT_EQ(ov::webhost::mimeTypeForPath(".hidden"), "application/octet-stream");
}

TEST_F(PageServerTest, DevelopmentServerPagesGetTheBridgeThroughTheProxy) {
  PageServer proxy(std::string(), "index.html", {});
  proxy.setUpstream("127.0.0.1", port, base);
  ASSERT_TRUE(proxy.start());
  const std::string pbase = "/" + proxy.secret() + "/";
  EXPECT_EQ(proxy.startUrl(), proxy.baseUrl() + "index.html");
  auto r = httpRequest(proxy.port(), "GET", pbase + "index.html");
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.body.find("/" + proxy.secret() + "/__bridge/shim.js"), std::string::npos);
  r = httpRequest(proxy.port(), "GET", pbase + "css/x.css");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "body{}");
  EXPECT_EQ(r.body.find("shim.js"), std::string::npos);
  EXPECT_EQ(httpRequest(proxy.port(), "GET", pbase + "%2e%2e/Config/secret.json").status, 404);
  EXPECT_EQ(httpRequest(proxy.port(), "GET", "/x/index.html").status, 403);
  // The upstream's own refusals come back as they are.
  EXPECT_EQ(httpRequest(proxy.port(), "GET", pbase + "nosuch.html").status, 404);
  PageServer dead(std::string(), "index.html", {});
  dead.setUpstream("127.0.0.1", 1, "/");
  ASSERT_TRUE(dead.start());
  EXPECT_EQ(httpRequest(dead.port(), "GET", "/" + dead.secret() + "/index.html").status, 502);
}
