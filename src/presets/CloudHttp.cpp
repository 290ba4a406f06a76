/*
 * Sends the cloud requests over libcurl: one call fetches an address into a file, the other posts
 * an image as a form and hands back the reply. Both check the address first, then share one set of
 * transfer options and a size-capped memory buffer. The server base comes from the first source
 * that offers one, and the two settings behind it share a mutex. Each request uses its own handle
 * and blocks the calling thread until it ends or times out.
 */
#include "presets/CloudHttp.h"

#include "app/Log.h"
#include "app/ProductHelper.h"
#include "app/ServerUrls.h"

#include <curl/curl.h>

#include <cstdlib>
#include <mutex>

namespace ov::cloud {

namespace {

std::mutex g_overrideMutex;
std::string g_override;
std::function<std::string()> g_source;

// curl_global_init has to run before any handle is made; call_once lets several threads arrive
// here first together.
void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

struct Sink {
  std::string data;
  size_t cap = 0;
  bool overflow = false;
};

// Called by curl for each piece received. Exactly cap bytes still fit; one more sets overflow,
// which lets the caller tell an oversized body from other write errors.
size_t writeSink(char* ptr, size_t size, size_t n, void* user) {
  auto* s = static_cast<Sink*>(user);
  const size_t bytes = size * n;
  if (s->data.size() + bytes > s->cap) {
    s->overflow = true;
    return 0;  // ends the transfer
  }
  s->data.append(ptr, bytes);
  return bytes;
}

// curl keeps a pointer to the sink, so it must stay alive and in place until the transfer is over.
void common(CURL* h, const std::string& url, long timeoutMs, Sink& sink) {
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https,http");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_IPRESOLVE, long(CURL_IPRESOLVE_V4));
  // Connecting may take at most 5 seconds and never longer than the whole request: a limit of
  // 10000 ms gives 5000 here, one of 3000 gives 3000.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeoutMs, 5000L));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
  // Keeps curl from using signals for timeouts, which matters in a process with several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeSink);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  // Makes an HTTP status of 400 or above a failed transfer, so an error page is not taken for the
  // content.
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
}

std::string hostOf(const std::string& url) {
  const auto s = url.find("://");
  if (s == std::string::npos) return {};
  std::string rest = url.substr(s + 3);
  const auto end = rest.find_first_of("/?#");
  if (end != std::string::npos) rest.resize(end);
  // Any user part is cut off only after the path has gone, so an "@" in the path has no effect.
  // What remains loses its port: "user@host:8080" gives "host", and "[::1]:8080" keeps its
  // brackets as "[::1]".
  const auto at = rest.rfind('@');
  if (at != std::string::npos) rest = rest.substr(at + 1);
  if (!rest.empty() && rest.front() == '[') return rest.substr(0, rest.find(']') + 1);
  return rest.substr(0, rest.find(':'));
}

}  // namespace

// Order of choice: the override, the environment variable, the source callback, then the
// production address. Only the callback's answer must begin with https here; the others meet
// allowedUrl when a request is made.
std::string apiBase() {
  {
    std::lock_guard<std::mutex> g(g_overrideMutex);
    if (!g_override.empty()) return g_override;
  }
  if (const char* e = std::getenv("OV_CLOUD_API_BASE"); e && *e) return e;
  std::function<std::string()> source;
  {
    std::lock_guard<std::mutex> g(g_overrideMutex);
    // The callback is copied and run outside the lock, because one that called a setter here would
    // otherwise deadlock on the mutex.
    source = g_source;
  }
  if (source) {
    const std::string base = source();
    if (base.rfind("https://", 0) == 0) return base;
  }
  return ov::ServerUrls::apiBase(ov::Production);
}

void setApiBaseSource(std::function<std::string()> source) {
  std::lock_guard<std::mutex> g(g_overrideMutex);
  g_source = std::move(source);
}

void setApiBaseOverride(const std::string& base) {
  std::lock_guard<std::mutex> g(g_overrideMutex);
  g_override = base;
}

// Plain http is accepted only for this machine's own loopback names; https needs no more than a
// non-empty host. The scheme test is case-sensitive.
bool allowedUrl(const std::string& url) {
  if (url.rfind("https://", 0) == 0) return !hostOf(url).empty();
  if (url.rfind("http://", 0) == 0) {
    const std::string h = hostOf(url);
    return h == "127.0.0.1" || h == "localhost" || h == "[::1]";
  }
  return false;
}

bool downloadToFile(const std::string& url, const std::string& path, long timeoutMs, size_t maxBytes) {
  if (!allowedUrl(url)) {
    OVLOG(2, "download refused, not an https address");
    return false;
  }
  globalInit();
  CURL* h = curl_easy_init();
  if (!h) return false;
  Sink sink;
  sink.cap = maxBytes;
  common(h, url, timeoutMs, sink);
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  const CURLcode rc = curl_easy_perform(h);
  curl_easy_cleanup(h);
  if (rc != CURLE_OK || sink.overflow) {
    OVLOG(2, "download failed: %s", sink.overflow ? "too large" : curl_easy_strerror(rc));
    return false;
  }
  // The file is written only after the whole body has arrived, so a failed transfer leaves an
  // existing file untouched.
  return ProductHelper::writeDataToFile(reinterpret_cast<const unsigned char*>(sink.data.data()), sink.data.size(),
                                        path);
}

bool postImage(const std::string& url, const std::string& imagePath, const std::string& token, std::string& reply,
               long timeoutMs) {
  reply.clear();
  if (!allowedUrl(url)) {
    OVLOG(2, "upload refused, not an https address");
    return false;
  }
  globalInit();
  CURL* h = curl_easy_init();
  if (!h) return false;
  curl_mime* form = curl_mime_init(h);
  curl_mimepart* part = curl_mime_addpart(form);
  curl_mime_name(part, "imageupload");
  curl_mime_filedata(part, imagePath.c_str());
  part = curl_mime_addpart(form);
  curl_mime_name(part, "image_name");
  curl_mime_data(part, "background", CURL_ZERO_TERMINATED);
  part = curl_mime_addpart(form);
  curl_mime_name(part, "unique_name");
  curl_mime_data(part, "1", CURL_ZERO_TERMINATED);
  // An "Expect:" line with no value stops curl from sending that header and waiting for the
  // server's go-ahead before the body.
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  headers = curl_slist_append(headers, ("Authorization: JWT " + token).c_str());
  Sink sink;
  sink.cap = 1 << 20;
  common(h, url, timeoutMs, sink);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_MIMEPOST, form);
  OVLOG(4, "upload image to cloud url:%s", url.c_str());
  const CURLcode rc = curl_easy_perform(h);
  curl_easy_cleanup(h);
  // The form and header list are not copied by curl, so they are released only after the transfer.
  curl_mime_free(form);
  curl_slist_free_all(headers);
  if (rc != CURLE_OK || sink.overflow) return false;
  // Filled only on success; it was cleared on entry, so a failed call leaves it empty.
  reply = sink.data;
  return true;
}

}  // namespace ov::cloud
