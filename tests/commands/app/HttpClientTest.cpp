/*
 * Checks the HTTP client over real TLS against a local service, with the shared limits changed for
 * one scope at a time. In these tests each failure, whether of status, size, certificate or time,
 * shows up as an empty string from the future, so the log and the service's recorded requests tell
 * the cases apart.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "app/AppTestSupport.h"
#include "commands/CommandsTestSupport.h"
#include "commands/app/FakeService.h"
#include "commands/app/HttpClient.h"

using namespace ov::commands;

namespace {

// Trusts one fake service's certificate and keeps time-outs short for the test's scope.
class TrustGuard {
public:
  // The old limits are copied before the body changes them. The destructor restores them before
  // the temporary folder with the certificate is removed, so caFile does not point into a deleted
  // folder.
  explicit TrustGuard(const std::string& pem, long totalMs = 3000) : old_(httpLimits()) {
    apptest::spit(root_.root / "ca.pem", pem);
    httpLimits().caFile = (root_.root / "ca.pem").string();
    httpLimits().connectTimeoutMs = 2000;
    httpLimits().totalTimeoutMs = totalMs;
  }
  ~TrustGuard() { httpLimits() = old_; }

private:
  apptest::TempRoot root_;
  HttpLimits old_;
};

std::string answer200(const std::string&) { return apptest::FakeService::answer("HTTP/1.1 200 OK", "{\"a\":1}"); }

}  // namespace

TEST(HttpStatus, FirstStatusLineOnly) {
  // A status needs three digits on the very first line: "20" and "abc" give -1, as does a status
  // line that follows another header. An interim 100 is reported as it stands, without looking on
  // to the 200.
  const struct {
    const char* headers;
    int status;
  } cases[] = {
      {"HTTP/2 200 \r\n", 200},       {"HTTP/1.1 404 Not Found\r\n", 404}, {"HTTP/1.1 abc\r\n", -1},
      {"", -1},                       {"X: y\r\nHTTP/1.1 200 OK\r\n", -1}, {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n", 100},
      {"HTTP/1.0 20", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(CurlConnectionHandler::getHeaderResponseStatus(c.headers), c.status) << c.headers;
}

TEST(HttpClient, AnswersBodyAndClearsTheSetUpAfterEachPerform) {
  apptest::FakeService service(answer200);
  TrustGuard trust(service.certPem());
  AsyncCurlConnectionHandler conn(service.base());
  conn.resource = "v3/x?y=1";
  // Method 1 goes out as POST and 0 as GET, as the recorded requests show.
  conn.method = 1;
  conn.body = "{}";
  conn.token = "sekrit";
  EXPECT_EQ(conn.Perform().get(), "{\"a\":1}");
  // The set-up lasts for one request, so a token cannot slip into the next one on the same
  // connection object.
  EXPECT_TRUE(conn.resource.empty() && conn.token.empty() && conn.body.empty());
  EXPECT_EQ(conn.method, 0);
  // With nothing set, the second request is a plain GET of the base address without an
  // Authorization header.
  EXPECT_EQ(conn.Perform().get(), "{\"a\":1}");
  const auto reqs = service.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].rfind("POST /v3/x?y=1 ", 0), 0u) << reqs[0];
  EXPECT_NE(reqs[0].find("Authorization: JWT sekrit\r\n"), std::string::npos);
  EXPECT_EQ(reqs[1].rfind("GET / ", 0), 0u) << reqs[1];
  EXPECT_EQ(reqs[1].find("Authorization"), std::string::npos);
}

TEST(HttpClient, RefusesWhatRulesOut) {
  apptest::CaptureLogger log;
  const struct {
    const char* name;
    std::string answer;
  } cases[] = {
      {"redirect to file", "HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n"},
      {"not found", apptest::FakeService::answer("HTTP/1.1 404 Not Found", "gone")},
      {"too large", apptest::FakeService::answer("HTTP/1.1 200 OK", std::string(5u << 20, 'x'))},
      {"letters", apptest::FakeService::answer("HTTP/1.1 2x0 OK", "{}")},
  };
  for (const auto& c : cases) {
    // A new service has a new certificate, so the trust file must be rewritten for each case too.
    // The too large case sends 5 << 20, or 5,242,880, bytes.
    apptest::FakeService service([&](const std::string&) { return c.answer; });
    TrustGuard trust(service.certPem());
    AsyncCurlConnectionHandler conn(service.base());
    EXPECT_EQ(conn.Perform().get(), "") << c.name;
  }
  EXPECT_TRUE(commandstest::logged(log, "Backend query Failed, status code 404"));
}

TEST(HttpClient, RefusesPlainHttpAndUntrustedCertificates) {
  apptest::FakeService service(answer200);
  {
    AsyncCurlConnectionHandler conn("http://127.0.0.1:1/");
    EXPECT_EQ(conn.Perform().get(), "");
  }
  apptest::FakeService other(answer200);
  TrustGuard trust(other.certPem());  // trusts another service's certificate only
  AsyncCurlConnectionHandler conn(service.base());
  EXPECT_EQ(conn.Perform().get(), "");
  // The handshake fails on the client's side, so no request text, and no token in it, ever reached
  // the service.
  EXPECT_TRUE(service.requests().empty());
}

TEST(HttpClient, AServiceThatNeverAnswersFailsWithinTheTotalTimeOut) {
  // The empty string makes the service accept the request and then keep silent, so only the
  // client's own limit can end the wait.
  apptest::FakeService service([](const std::string&) { return std::string(); });
  TrustGuard trust(service.certPem(), 800);
  AsyncCurlConnectionHandler conn(service.base());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(conn.Perform().get(), "");
  // The limit is 800 ms; the wide margin up to 3 s allows for slow machines.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}
