/*
 * Turns a prepared back-end request into a blocking curl transfer on a detached worker thread.
 * Perform copies the set-up fields and the shared limits, empties the fields and hands the copies
 * to run, which collects headers and body into two capped sinks and judges the outcome by curl's
 * result and the status line. The text goes to the optional callback first and becomes ready in
 * the future after it. An empty 200 answer looks the same to callers as a failure.
 */
#include "commands/app/HttpClient.h"

#include <curl/curl.h>

#include <mutex>
#include <cctype>
#include <thread>

#include "app/Log.h"

namespace ov::commands {

// One mutable object without a lock; Perform copies it, so a change reaches only requests started
// afterwards.
HttpLimits& httpLimits() {
  static HttpLimits limits;
  return limits;
}

namespace {

// Workers may get here together; call_once makes late ones wait until curl's global set-up has
// finished.
void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  std::string text;
  size_t cap = 0;
  bool overflow = false;
};

// The cap is tested before the append, so the text never grows past it: with a cap of 10 and 8
// bytes held, a chunk of 3 is refused whole.
size_t writeData(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (sink->text.size() + n > sink->cap) {
    sink->overflow = true;
    return 0;  // ends the transfer with a write error
  }
  sink->text.append(data, n);
  return n;
}

bool isHttps(const std::string& url) {
  return url.size() > 8 && (url.compare(0, 8, "https://") == 0 || url.compare(0, 8, "HTTPS://") == 0);
}

}  // namespace

int CurlConnectionHandler::getHeaderResponseStatus(const std::string& headers) {
  // "HTTP/" digit, optionally "." digit, then white space, at the very start of the text: only
  // the first status line of the transfer counts.
  auto digit = [&](size_t i) { return i < headers.size() && headers[i] >= '0' && headers[i] <= '9'; };
  size_t i = 5;
  bool match = headers.compare(0, 5, "HTTP/") == 0 && digit(i);
  if (match) {
    ++i;
    // "HTTP/1.1 200" takes i from 6 to 8, so the code is read from 9; "HTTP/2 200" has no minor
    // digit, so i stays at 6 and the code is read from 7.
    if (i + 1 < headers.size() && headers[i] == '.' && digit(i + 1)) i += 2;
    match = i < headers.size() && std::isspace(static_cast<unsigned char>(headers[i]));
  }
  if (!match) {
    OVLOG(OV_LOG_ERR, "http response error: %s", headers.c_str());
    return -1;
  }
  // i is inside the text here, so i + 1 is at most its length and substr cannot throw; a cut-off
  // code just comes out short.
  const std::string code = headers.substr(i + 1, 3);
  if (code.size() != 3) return -1;
  int status = 0;
  for (char c : code) {
    if (c < '0' || c > '9') return -1;
    status = status * 10 + (c - '0');
  }
  return status;
}

std::string CurlConnectionHandler::run(const Request& r, const HttpLimits& limits) {
  globalInit();
  if (!isHttps(r.url)) {
    OVLOG(OV_LOG_ERR, "Backend query refused, not an https address, query: %s", r.resource.c_str());
    return {};
  }
  Sink body{{}, limits.maxBodyBytes};
  Sink headers{{}, limits.maxHeaderBytes};
  CURL* h = curl_easy_init();
  if (!h) {
    OVLOG(OV_LOG_ERR, "Failed to set curl method, invalid handle");
    OVLOG(OV_LOG_ERR, "Failed to perform curl query, invalid handle");
    OVLOG(OV_LOG_ERR, "Backend query Failed, status code %d, query: %s, response: %s", -1, r.resource.c_str(), "");
    return {};
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeData);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, writeData);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &headers);
  curl_easy_setopt(h, CURLOPT_URL, r.url.c_str());
  static const char* const kMethods[] = {"GET", "POST", "PUT"};
  if (r.method >= 0 && r.method <= 2) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, kMethods[r.method]);
  if (!r.body.empty()) {
    // curl keeps this pointer without copying the bytes, so r.body must outlive the transfer. The
    // explicit size lets the body hold zero bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, r.body.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, long(r.body.size()));
  }
  curl_easy_setopt(h, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // A 3xx answer is therefore final and fails the 200 test below.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!limits.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, limits.caFile.c_str());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, limits.totalTimeoutMs);
  // Keeps curl from using signals for its time-outs, since transfers run on several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_slist* list = nullptr;
  if (!r.token.empty()) list = curl_slist_append(list, ("Authorization: JWT " + r.token).c_str());
  if (list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
  const CURLcode rc = curl_easy_perform(h);
  // The transfer reads this list, so it is freed only after perform; a null list is fine.
  curl_slist_free_all(list);
  curl_easy_cleanup(h);

  const int status = getHeaderResponseStatus(headers.text);
  // Both tests are needed: a time-out halfway through the body leaves status 200 with an
  // incomplete text.
  if (rc == CURLE_OK && status == 200) return body.text;
  // The resource may carry a query but never the token; the body is cut short for the log.
  const std::string shown = body.text.substr(0, 512);
  OVLOG(OV_LOG_ERR, "Backend query Failed, status code %d, query: %s, response: %s%s", status, r.resource.c_str(),
        shown.c_str(), body.overflow ? " (answer too large)" : rc != CURLE_OK ? curl_easy_strerror(rc) : "");
  return {};
}

std::shared_future<std::string> AsyncCurlConnectionHandler::Perform(std::function<void(const std::string&)> then) {
  CurlConnectionHandler::Request r{m_base + resource, body, token, resource, method};
  resource.clear();
  body.clear();
  token.clear();
  method = 0;
  const HttpLimits limits = httpLimits();
  // The worker holds copies only, so the connection may go away while it runs.
  std::packaged_task<std::string()> task([r, limits, then] {
    std::string text = CurlConnectionHandler::run(r, limits);
    if (then) then(text);
    return text;
  });
  // Unlike a future from std::async, this one does not block when dropped, so callers may ignore
  // it.
  std::shared_future<std::string> f = task.get_future().share();
  std::thread(std::move(task)).detach();
  return f;
}

}  // namespace ov::commands
