/*
 * Serves a page folder, or a development server's pages, over HTTP on a loopback port picked by
 * the system, and carries the bridge between page and program. An accept thread gives each
 * connection a thread of its own, which reads one request, answers it and ends. serve checks host,
 * origin and the secret path prefix before it tells bridge calls from assets. The shim script put
 * into HTML documents opens an event stream; post numbers scripts into a backlog guarded by
 * evMutex_, and the streams pass them on. start must succeed before the URLs are usable, and stop
 * joins the threads.
 */
#include "platform/webhost/PageServer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace ov::webhost {

namespace {

// Tested before each read of at most 4096 bytes, so the buffer can grow to 20480 bytes before a
// request is turned away.
constexpr size_t kMaxHeader = 16 * 1024;
// Limits a request body to 8 MiB. fetchUpstream stops reading once an answer passes four times
// this size.
constexpr size_t kMaxBody = 8 * 1024 * 1024;
// Follows the secret in a bridge path. serve looks for it before it looks for assets, so a page
// folder of this name cannot be reached.
constexpr const char* kBridge = "__bridge/";

// Extension to type, after the Apache HTTP server's public list; only the entries a page uses.
const std::map<std::string, std::string>& mimeTable() {
  static const std::map<std::string, std::string> t = {
      {"html", "text/html"},          {"htm", "text/html"},
      {"js", "application/javascript"}, {"mjs", "application/javascript"},
      {"css", "text/css"},            {"json", "application/json"},
      {"map", "application/json"},    {"txt", "text/plain"},
      {"xml", "application/xml"},     {"svg", "image/svg+xml"},
      {"png", "image/png"},           {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},         {"gif", "image/gif"},
      {"webp", "image/webp"},         {"ico", "image/x-icon"},
      {"bmp", "image/bmp"},           {"woff", "font/woff"},
      {"woff2", "font/woff2"},        {"ttf", "font/ttf"},
      {"otf", "font/otf"},            {"eot", "application/vnd.ms-fontobject"},
      {"wav", "audio/x-wav"},         {"mp3", "audio/mpeg"},
      {"ogg", "audio/ogg"},           {"mp4", "video/mp4"},
      {"webm", "video/webm"},         {"wasm", "application/wasm"},
      {"pdf", "application/pdf"},     {"zip", "application/zip"},
  };
  return t;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string extensionOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // Only the last path component counts: a.b/c.tar.gz gives gz, while .profile, name. and a.b/c
  // give an empty extension.
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
  return name.substr(dot + 1);
}

bool sendAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // could end the whole process. send may take only part of the data, hence the loop.
    const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}
bool sendAll(int fd, const std::string& s) { return sendAll(fd, s.data(), s.size()); }

const char* reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 502: return "Bad Gateway";
    default: return "Error";
  }
}

void respond(int fd, int status, const std::string& type, const std::string& body, bool head = false) {
  std::string r = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
  if (!type.empty()) r += "Content-Type: " + type + "\r\n";
  // The length is that of the full body even for HEAD, where the body itself is left out, so both
  // methods report the same headers.
  r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  r += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n"
       "Connection: close\r\n\r\n";
  if (!head) r += body;
  sendAll(fd, r);
}

struct Request {
  std::string method, target, path, query;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  const std::string* header(const char* name) const {
    auto it = headers.find(name);
    return it == headers.end() ? nullptr : &it->second;
  }
};

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

// Reads one request; false on a malformed or oversized one (status set) or a closed socket (0).
bool readRequest(int fd, Request& req, int& status) {
  std::string buf;
  char tmp[4096];
  size_t end = std::string::npos;
  status = 0;
  while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
    if (buf.size() > kMaxHeader) {
      status = 413;
      return false;
    }
    const ssize_t r = ::recv(fd, tmp, sizeof tmp, 0);
    if (r < 0 && errno == EINTR) continue;
    // A peer that closed or stayed silent past the receive timeout leaves status at 0, and serve
    // then ends the connection without an answer.
    if (r <= 0) return false;
    buf.append(tmp, static_cast<size_t>(r));
  }
  std::istringstream head(buf.substr(0, end));
  std::string line;
  if (!std::getline(head, line)) {
    status = 400;
    return false;
  }
  line = trim(line);
  std::istringstream rl(line);
  std::string version;
  // Needs all three parts of the request line and a target in path form; a full URL as target, as
  // sent to a proxy, is answered with 400.
  if (!(rl >> req.method >> req.target >> version) || req.target.empty() || req.target[0] != '/') {
    status = 400;
    return false;
  }
  while (std::getline(head, line)) {
    line = trim(line);
    const size_t c = line.find(':');
    if (c == std::string::npos) continue;
    const std::string name = lower(trim(line.substr(0, c)));
    if (req.headers.count(name)) {  // a repeated Host or Origin is a confused or hostile client
      if (name == "host" || name == "origin") {
        status = 400;
        return false;
      }
      // For other repeated headers the first value counts.
      continue;
    }
    req.headers[name] = trim(line.substr(c + 1));
  }
  const size_t q = req.target.find('?');
  // The target /a/b.js?v=2 becomes the path /a/b.js and the query v=2. Both stay percent-encoded
  // here; serve decodes the path later.
  req.path = q == std::string::npos ? req.target : req.target.substr(0, q);
  req.query = q == std::string::npos ? "" : req.target.substr(q + 1);
  if (const auto* cl = req.header("content-length")) {
    char* e = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(cl->c_str(), &e, 10);
    // The whole value must be consumed: "12x" leaves e at the x and is refused. errno reports a
    // number too large for the type.
    if (errno || !e || *e || cl->empty()) {
      status = 400;
      return false;
    }
    if (n > kMaxBody) {
      status = 413;
      return false;
    }
    // The reads for the header may already have brought in part of the body, so that part is taken
    // over before more is received.
    req.body = buf.substr(end + 4);
    while (req.body.size() < n) {
      const ssize_t r = ::recv(fd, tmp, sizeof tmp, 0);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      req.body.append(tmp, static_cast<size_t>(r));
    }
    // Drops bytes beyond the stated length. They are not kept for a second request, since a
    // connection serves just one.
    req.body.resize(n);
  }
  return true;
}

bool constantTimeEqual(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // Collects the differences of all bytes instead of stopping at the first, so the time taken does
  // not tell how much of a guessed secret was right. Only a length mismatch returns early.
  unsigned char d = 0;
  for (size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
  return d == 0;
}

// Parses "a=..&b=.." with percent escapes.
std::map<std::string, std::string> parseForm(const std::string& body, bool& ok) {
  // "cmd=open&param=a%26b" gives cmd = open and param = a&b, because the text is split before it
  // is decoded. A key without "=" gets an empty value, and a repeated key keeps its last one. A
  // plus sign stays a plus sign; the shim's encodeURIComponent writes spaces as %20.
  std::map<std::string, std::string> out;
  ok = true;
  size_t pos = 0;
  while (pos <= body.size()) {
    size_t amp = body.find('&', pos);
    if (amp == std::string::npos) amp = body.size();
    const std::string pair = body.substr(pos, amp - pos);
    if (!pair.empty()) {
      const size_t eq = pair.find('=');
      std::string k, v;
      if (!percentDecode(pair.substr(0, eq), k) ||
          !percentDecode(eq == std::string::npos ? "" : pair.substr(eq + 1), v)) {
        ok = false;
        return {};
      }
      out[k] = v;
    }
    pos = amp + 1;
  }
  return out;
}

std::string randomSecret() {
  unsigned char bytes[24];
  size_t got = 0;
  // getrandom may return fewer bytes than asked for or be interrupted, so the loop goes on until
  // all 24 are filled.
  while (got < sizeof bytes) {
    const ssize_t r = getrandom(bytes + got, sizeof bytes - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      std::abort();  // no randomness: never serve with a guessable secret
    }
    got += static_cast<size_t>(r);
  }
  static const char* hex = "0123456789abcdef";
  std::string s;
  // Each byte becomes two digits, high half first, so 0xAF gives "af" and the secret is 48
  // characters that need no escaping in a URL.
  for (unsigned char b : bytes) {
    s += hex[b >> 4];
    s += hex[b & 15];
  }
  return s;
}

std::string injectShim(const std::string& html, const std::string& tag) {
  // The lower-case copy is only searched. It changes no lengths, so a position found in it is
  // valid in html as well. Tags beyond the first 64 KiB are not found.
  const std::string l = lower(html.substr(0, std::min<size_t>(html.size(), 64 * 1024)));
  for (const char* mark : {"<head", "<html"}) {
    size_t p = l.find(mark);
    while (p != std::string::npos) {
      // The character after the mark must end the tag name; otherwise "<header>" would be taken
      // for "<head". A mark at the very end of the searched text does not count either.
      const char next = p + std::strlen(mark) < l.size() ? l[p + std::strlen(mark)] : '\0';
      if (next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r') break;
      p = l.find(mark, p + 1);
    }
    if (p == std::string::npos) continue;
    const size_t gt = l.find('>', p);
    if (gt == std::string::npos) continue;
    // Placing the tag right behind the opening one lets the shim run before the page's scripts
    // further down, which may use the bridge at once.
    return html.substr(0, gt + 1) + tag + html.substr(gt + 1);
  }
  // Neither tag was found, as in an HTML fragment, so the script goes in front of everything.
  return tag + html;
}

}  // namespace

std::string mimeTypeForPath(const std::string& path) {
  const auto& t = mimeTable();
  auto it = t.find(extensionOf(path));
  return it == t.end() ? "application/octet-stream" : it->second;
}

bool percentDecode(const std::string& in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  auto hexv = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      // Both digits must be there: "%2F" gives 2 * 16 + 15 = 47, a slash, while "%2" at the end
      // fails. After a failure out holds only the part decoded so far and must not be used.
      if (i + 2 >= in.size()) return false;
      const int a = hexv(in[i + 1]), b = hexv(in[i + 2]);
      if (a < 0 || b < 0) return false;
      c = static_cast<char>(a * 16 + b);
      i += 2;
    }
    // Refuses "%00" as well as a raw zero byte: file functions that take C strings would end the
    // name there and open something other than what was checked.
    if (c == '\0') return false;
    out += c;
  }
  return true;
}

std::string jsonQuote(const std::string& text) {
  std::string o = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': o += "\\\""; break;
      case '\\': o += "\\\\"; break;
      case '\n': o += "\\n"; break;
      case '\r': o += "\\r"; break;
      case '\t': o += "\\t"; break;
      case '<': o += "\\u003c"; break;  // never closes a script element
      default:
        if (c < 0x20) {
          char b[8];
          std::snprintf(b, sizeof b, "\\u%04x", c);
          o += b;
        } else {
          o += static_cast<char>(c);
        }
    }
  }
  // U+2028 and U+2029 end lines in older script engines.
  for (const char* sep : {"\xE2\x80\xA8", "\xE2\x80\xA9"}) {
    size_t p = 0;
    while ((p = o.find(sep, p)) != std::string::npos) {
      o.replace(p, 3, sep[2] == '\xA8' ? "\\u2028" : "\\u2029");
      // Skips the six characters of the escape just written, which replaced three bytes.
      p += 6;
    }
  }
  return o + "\"";
}

// One accepted connection. conns_ owns it; its thread sets done as its last act, and reap joins
// that thread before closing fd.
struct PageServer::Conn {
  int fd = -1;
  std::thread thread;
  std::atomic<bool> done{false};
};

PageServer::PageServer(std::string root, std::string startPage, Handlers handlers)
    : root_(std::move(root)), startPage_(std::move(startPage)), h_(std::move(handlers)) {
  const size_t slash = startPage_.rfind('/');
  // Keeps the final slash: web/index.html gives web/, and index.html gives an empty folder, which
  // as a prefix matches every path.
  startDir_ = slash == std::string::npos ? "" : startPage_.substr(0, slash + 1);
}

PageServer::~PageServer() { stop(); }

void PageServer::diag(const std::string& s) const {
  if (h_.diag) h_.diag(s);
}

std::string PageServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
std::string PageServer::baseUrl() const { return origin() + "/" + secret_ + "/"; }
// Usable only after start, which sets the port and the secret. A folder page is encoded byte by
// byte, so "my page.html" becomes my%20page.html; slashes stay as they are.
std::string PageServer::startUrl() const {
  if (upPort_ != 0) return baseUrl() + startPage_;  // the development server's own URL text
  // The start page path is ours, but keep it a valid URL path.
  std::string enc;
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char c : startPage_) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      enc += static_cast<char>(c);
    } else {
      enc += '%';
      enc += hex[c >> 4];
      enc += hex[c & 15];
    }
  }
  return baseUrl() + enc;
}

// Call this before start: a non-zero port makes start skip the page folder, and the connection
// threads read these fields without a lock.
void PageServer::setUpstream(const std::string& host, int port, const std::string& basePath) {
  upHost_ = host;
  upPort_ = port;
  upBase_ = basePath.empty() ? "/" : basePath;
}

bool PageServer::fetchUpstream(const std::string& path, int& status, std::string& type, std::string& body) const {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  // localhost is pinned to the IPv4 loopback address, so the result does not depend on how the
  // machine resolves the name.
  if (getaddrinfo(upHost_ == "localhost" ? "127.0.0.1" : upHost_.c_str(), std::to_string(upPort_).c_str(), &hints, &res) != 0)
    return false;
  int fd = -1;
  // Tries the resolved addresses in turn until one accepts; a failed connect resets fd to -1,
  // which keeps the loop going.
  for (addrinfo* a = res; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(res);
  if (fd < 0) return false;
  // An IPv6 address needs brackets in the Host header: ::1 with port 5173 becomes [::1]:5173.
  const std::string hostHeader = (upHost_.find(':') != std::string::npos ? "[" + upHost_ + "]" : upHost_) + ":" + std::to_string(upPort_);
  // Version 1.0 with Connection: close asks the server to end the connection after its answer, so
  // the read loop can take the end of the stream as the end of the body.
  const std::string req = "GET " + path + " HTTP/1.0\r\nHost: " + hostHeader + "\r\nConnection: close\r\n\r\n";
  std::string all;
  if (sendAll(fd, req)) {
    char tmp[8192];
    for (;;) {
      const ssize_t r = ::recv(fd, tmp, sizeof tmp, 0);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      all.append(tmp, static_cast<size_t>(r));
      if (all.size() > kMaxBody * 4) break;
    }
  }
  ::close(fd);
  const size_t end = all.find("\r\n\r\n");
  if (end == std::string::npos || all.rfind("HTTP/", 0) != 0) return false;
  status = std::atoi(all.c_str() + all.find(' ') + 1);
  std::istringstream head(all.substr(0, end));
  std::string line;
  bool chunked = false;
  std::getline(head, line);
  while (std::getline(head, line)) {
    const size_t c = line.find(':');
    if (c == std::string::npos) continue;
    const std::string name = lower(trim(line.substr(0, c)));
    const std::string value = trim(line.substr(c + 1));
    if (name == "content-type") type = value;
    if (name == "transfer-encoding" && lower(value).find("chunked") != std::string::npos) chunked = true;
  }
  body = all.substr(end + 4);
  if (chunked) {  // some servers answer a 1.0 request in chunks all the same
    std::string plain;
    size_t p = 0;
    while (p < body.size()) {
      const size_t nl = body.find("\r\n", p);
      if (nl == std::string::npos) break;
      // In "5\r\nhello\r\n0\r\n\r\n" the first size line ends at 1, so five bytes are taken from
      // position 3 and p moves to 10, where the size 0 ends the loop. strtoul stops at the first
      // character that is no hex digit, so an extension after the size does no harm. A last chunk
      // that was cut short is left out.
      const unsigned long n = std::strtoul(body.c_str() + p, nullptr, 16);
      if (n == 0 || nl + 2 + n > body.size()) break;
      plain.append(body, nl + 2, n);
      p = nl + 2 + n + 2;
    }
    body = plain;
  }
  return true;
}

bool PageServer::start() {
  // A second call while the server is running changes nothing; port and secret stay valid.
  if (listenFd_ >= 0) return true;
  char real[PATH_MAX];
  if (upPort_ == 0) {
    if (!realpath(root_.c_str(), real)) {
      diag("page folder not found: " + root_);
      return false;
    }
    // The resolved form, without links, is what serve compares resolved asset paths with.
    rootReal_ = real;
  }
  // Each start makes a new secret, so URLs from before a stop no longer work.
  secret_ = randomSecret();
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one; getsockname then reports which, and port_ takes it
  // from there.
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 64) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  port_ = ntohs(a.sin_port);
  // Cleared before the thread starts, since acceptLoop would otherwise leave at once after an
  // earlier stop.
  stopping_ = false;
  acceptThread_ = std::thread([this] { acceptLoop(); });
  return true;
}

// The order matters: the flag is set first, then the accept thread is joined so that no new
// connection can appear, and only then are the open ones shut down and joined. It must not be
// called from a handler, which runs on a connection thread that would have to join itself.
void PageServer::stop() {
  if (listenFd_ < 0) return;
  stopping_ = true;
  ::shutdown(listenFd_, SHUT_RDWR);
  if (acceptThread_.joinable()) acceptThread_.join();
  ::close(listenFd_);
  listenFd_ = -1;
  {
    // Taking the lock for a moment closes a gap: a stream that has just found stopping_ false
    // still holds it until it is really waiting, so the notification below cannot slip past it.
    std::lock_guard<std::mutex> g(evMutex_);
  }
  evCv_.notify_all();
  {
    std::lock_guard<std::mutex> g(connMutex_);
    // Wakes threads blocked in recv or send. The descriptors stay open until reap has joined their
    // threads.
    for (auto& c : conns_) ::shutdown(c->fd, SHUT_RDWR);
  }
  reap(true);
}

void PageServer::reap(bool all) {
  // Connections are moved out of the list under the lock but joined outside it, so a slow join
  // does not hold connMutex_. Closing after the join keeps the descriptor number from being reused
  // while its thread still works with it.
  std::list<std::unique_ptr<Conn>> finished;
  {
    std::lock_guard<std::mutex> g(connMutex_);
    for (auto it = conns_.begin(); it != conns_.end();) {
      if (all || (*it)->done) {
        finished.push_back(std::move(*it));
        it = conns_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : finished) {
    if (c->thread.joinable()) c->thread.join();
    ::close(c->fd);
  }
}

void PageServer::acceptLoop() {
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    // Wakes at least every 200 ms even without a client, so that finished connections are
    // collected and stopping_ is noticed.
    const int r = ::poll(&p, 1, 200);
    reap(false);
    if (r <= 0 || stopping_) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Limits each single recv to ten seconds, so a client that connects and sends nothing does not
    // hold its thread forever.
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    auto c = std::make_unique<Conn>();
    c->fd = fd;
    Conn* raw = c.get();
    std::lock_guard<std::mutex> g(connMutex_);
    // stop may have begun since the poll, so the flag is looked at once more before a thread is
    // started.
    if (stopping_) {
      ::close(fd);
      break;
    }
    conns_.push_back(std::move(c));
    // raw stays valid for the whole thread, because the list owns the Conn and reap joins before
    // it frees one. The lock is held until the thread member is set, so no one can see the entry
    // without it.
    raw->thread = std::thread([this, raw] {
      serve(*raw);
      ::shutdown(raw->fd, SHUT_RDWR);  // the peer sees the end now; the descriptor goes at reaping
      raw->done = true;
    });
  }
}

void PageServer::post(const std::string& script) {
  {
    std::lock_guard<std::mutex> g(evMutex_);
    // The number grows with every script and is the event id that a stream resumes from. Beyond
    // kBacklog the oldest scripts are dropped, so a page that connects very late can miss them.
    events_.emplace_back(nextSeq_++, script);
    while (events_.size() > kBacklog) events_.pop_front();
  }
  evCv_.notify_all();
}

void PageServer::setPageVisible(bool visible) {
  visible_ = visible;
  // Stored for pages whose shim is yet to be built, and posted for a page already open. The test
  // in front makes the script do nothing where the shim is absent.
  post(std::string("window.__ovBridgeShow&&window.__ovBridgeShow(") + (visible ? "true" : "false") + ")");
}

std::string PageServer::shimScript() const {
  const std::string base = "/" + secret_ + "/" + kBridge;
  std::string s;
  s += "(function(){\n";
  s += "\"use strict\";\n";
  s += "var base=" + jsonQuote(base) + ";\n";
  s += "var shown=" + std::string(visible_ ? "true" : "false") + ";\n";
  uint64_t since;
  {
    std::lock_guard<std::mutex> g(evMutex_);
    // The number of the last script posted so far. With nextSeq_ at 8 this is 7, and the page's
    // stream begins with script 8.
    since = nextSeq_ - 1;
  }
  // The document gets every script sent after its bridge was served, even those sent before
  // its stream connected.
  s += "var since=" + std::to_string(since) + ";\n";
  // The rest is fixed text. nativeCommand sends a synchronous request and returns the reply only
  // for status 200, otherwise undefined. "loaded" is reported once, and only when the event stream
  // is open and the window has loaded, whichever comes last. Scripts from the stream run through
  // an indirect eval, so in the page's global scope.
  s += R"JS(
var style=document.createElement("style");
style.textContent="html{visibility:hidden !important}";
function applyShown(){ if(shown){ if(style.parentNode) style.parentNode.removeChild(style); } else if(!style.parentNode){ (document.head||document.documentElement).appendChild(style); } }
applyShown();
Object.defineProperty(window,"__ovBridgeShow",{value:function(v){ shown=!!v; applyShown(); },writable:false,configurable:false});
function send(what,body,sync){
  var x=new XMLHttpRequest();
  x.open("POST",base+what,!sync);
  x.setRequestHeader("Content-Type","application/x-www-form-urlencoded");
  x.setRequestHeader("X-OV-Bridge","1");
  x.send(body);
  return x;
}
function text(v){ if(v===undefined||v===null) return ""; if(typeof v==="string") return v; try{ return JSON.stringify(v); }catch(e){ return String(v); } }
var bridge=Object.freeze({
  nativeCommand:function(cmd,param){
    try{
      var x=send("command","cmd="+encodeURIComponent(String(cmd))+"&param="+encodeURIComponent(text(param)),true);
      return x.status===200 ? x.responseText : undefined;
    }catch(e){ return undefined; }
  },
  log:function(t){ try{ send("log","text="+encodeURIComponent(String(t)),false); }catch(e){} }
});
Object.defineProperty(window,"ObjCCallBack",{value:bridge,writable:false,configurable:false});
Object.defineProperty(window,"hostType",{value:"MacPlugin",writable:false,configurable:false});
var opened=false, ready=document.readyState==="complete", told=false;
function tell(){ if(told||!opened||!ready) return; told=true; try{ send("loaded","url="+encodeURIComponent(location.href),false); }catch(e){} }
var es=new EventSource(base+"events?since="+since);
es.onopen=function(){ opened=true; tell(); };
es.onerror=function(){ try{ console.error("bridge: event stream interrupted"); }catch(e){} };
es.onmessage=function(e){ var s; try{ s=JSON.parse(e.data); }catch(err){ return; } try{ (0,eval)(s); }catch(err){ try{ console.error(err); }catch(e2){} } };
window.addEventListener("load",function(){ ready=true; tell(); });
})();
)JS";
  return s;
}

void PageServer::streamEvents(int fd, uint64_t after) {
  // Chunked, so that every client hands each event on as it arrives.
  auto chunk = [fd](const std::string& data) {
    char size[32];
    // A chunk is its length in hex, the data and a line end: 26 bytes of data are announced as 1a.
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return sendAll(fd, std::string(size) + data + "\r\n");
  };
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\nCache-Control: no-store\r\n"
      "X-Content-Type-Options: nosniff\r\nTransfer-Encoding: chunked\r\nConnection: keep-alive\r\n\r\n";
  // A comment of padding first: some clients hold back the first bytes of a response (content
  // sniffing) and would keep the first events until more arrived.
  if (!sendAll(fd, head) || !chunk(":" + std::string(2048, ' ') + "\nretry: 300\n\n")) return;
  // Counts this stream in streams_ for as long as the function runs, whichever return ends it.
  struct Count {
    std::atomic<int>& n;
    explicit Count(std::atomic<int>& c) : n(c) { ++n; }
    ~Count() { --n; }
  } count(streams_);
  uint64_t last = after;
  while (!stopping_) {
    std::vector<std::pair<uint64_t, std::string>> batch;
    {
      std::unique_lock<std::mutex> lk(evMutex_);
      // Wakes for a newer script or for stopping. After ten quiet seconds it returns with nothing
      // new, and the comment line sent then shows whether the client is still there.
      evCv_.wait_for(lk, std::chrono::seconds(10), [&] {
        return stopping_.load() || (!events_.empty() && events_.back().first > last);
      });
      if (stopping_) return;
      for (const auto& e : events_)
        if (e.first > last) batch.push_back(e);
    }
    // Sent after the lock is released, from the copy in batch, so a slow client cannot hold up
    // post.
    std::string out;
    if (batch.empty()) out = ": keep-alive\n\n";
    for (const auto& e : batch) {
      // jsonQuote escapes line breaks, so even a script of many lines fits the single data line an
      // event gets here. The browser remembers the id and sends it back as Last-Event-ID when it
      // reconnects.
      out += "id: " + std::to_string(e.first) + "\ndata: " + jsonQuote(e.second) + "\n\n";
      last = e.first;
    }
    if (!chunk(out)) return;
  }
}

void PageServer::serve(Conn& c) {
  const int fd = c.fd;
  Request req;
  int status = 0;
  if (!readRequest(fd, req, status)) {
    if (status) respond(fd, status, "text/plain", reason(status));
    return;
  }
  // Counts and logs the refusal with method and reason only; the path, which can contain the
  // secret, stays out of the log.
  auto refuse = [&](int st, const std::string& why) {
    ++refused_;
    diag("page server refused " + req.method + " (" + why + ")");
    respond(fd, st, "text/plain", reason(st));
  };
  // Only our own view on this machine: the exact loopback authority, never a rebound name.
  const std::string portText = std::to_string(port_);
  const std::string* host = req.header("host");
  if (!host || (*host != "127.0.0.1:" + portText && *host != "localhost:" + portText))
    return refuse(403, "host");
  // Only checked when present, because browsers send no Origin with many plain GET requests.
  if (const std::string* o = req.header("origin")) {
    if (*o != origin() && *o != "http://localhost:" + portText) return refuse(403, "origin");
  }
  const std::string prefix = "/" + secret_ + "/";
  // The length is tested first, so that substr yields a full prefix to compare.
  if (req.path.size() < prefix.size() || !constantTimeEqual(req.path.substr(0, prefix.size()), prefix))
    return refuse(403, "secret");
  const std::string rest = req.path.substr(prefix.size());

  if (rest.rfind(kBridge, 0) == 0) {
    const std::string what = rest.substr(std::strlen(kBridge));
    if (what == "shim.js") {
      if (req.method != "GET" && req.method != "HEAD") return refuse(405, "method");
      return respond(fd, 200, "application/javascript; charset=utf-8", shimScript(), req.method == "HEAD");
    }
    if (what == "events") {
      if (req.method != "GET") return refuse(405, "method");
      uint64_t after;
      {
        std::lock_guard<std::mutex> g(evMutex_);
        after = nextSeq_ - 1;
      }
      if (req.query.rfind("since=", 0) == 0) {
        char* e = nullptr;
        const unsigned long long v = std::strtoull(req.query.c_str() + 6, &e, 10);
        // A number above the last one posted is ignored, and the stream starts from now. With 9
        // scripts posted, since=7 replays 8 and 9.
        if (e && !*e && req.query.size() > 6 && v <= after) after = v;
      }
      // Read after the query, so it wins: a reconnecting browser repeats the URL with its old
      // since value, and going by that would run scripts a second time.
      if (const std::string* id = req.header("last-event-id")) {
        char* e = nullptr;
        const unsigned long long v = std::strtoull(id->c_str(), &e, 10);
        if (e && !*e && !id->empty() && v <= after) after = v;
      }
      return streamEvents(fd, after);
    }
    // The bridge's calls carry a header that a foreign page cannot add without a preflight,
    // and no preflight is ever answered.
    const std::string* mark = req.header("x-ov-bridge");
    if (req.method != "POST" || !mark || *mark != "1") return refuse(403, "bridge call");
    bool ok = false;
    auto form = parseForm(req.body, ok);
    if (!ok) return respond(fd, 400, "text/plain", "bad request");
    if (what == "command") {
      std::string reply;
      bool answered = false;
      ++commandsRun_;
      if (h_.command) answered = h_.command(form["cmd"], form["param"], reply);
      // 204 makes nativeCommand return undefined, while a command that answered with empty text
      // gets 200 and returns an empty string.
      if (!answered) return respond(fd, 204, "", "");
      return respond(fd, 200, "text/plain; charset=utf-8", reply);
    }
    if (what == "log") {
      if (h_.log) h_.log(form["text"]);
      return respond(fd, 204, "", "");
    }
    if (what == "loaded") {
      if (h_.loaded) h_.loaded(form["url"]);
      return respond(fd, 204, "", "");
    }
    return respond(fd, 404, "text/plain", "not found");
  }

  if (req.method != "GET" && req.method != "HEAD") return refuse(405, "method");
  // Assets: percent-decoded, one safe component at a time, and the resolved file must stay
  // inside the page folder (links included).
  std::string rel;
  // Decoded before the split, so that escaped dots and slashes are judged as what they stand for:
  // a/%2e%2e/b becomes a/../b and fails on its second component.
  if (!percentDecode(rest, rel)) return respond(fd, 404, "text/plain", "not found");
  if (rel.empty()) rel = startPage_;
  std::vector<std::string> parts;
  {
    size_t p = 0;
    while (p <= rel.size()) {
      size_t s = rel.find('/', p);
      if (s == std::string::npos) s = rel.size();
      const std::string part = rel.substr(p, s - p);
      if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string::npos)
        return respond(fd, 404, "text/plain", "not found");
      parts.push_back(part);
      p = s + 1;
    }
  }
  if (upPort_ != 0) {
    // The development server's answer, with the bridge in its documents.
    int st = 0;
    std::string type, body;
    // Forwards the text as it came, still encoded; the decoded form was only needed for the
    // checks. The base /app/ with main.js and the query v=2 gives /app/main.js?v=2.
    const std::string path = upBase_ + rest + (req.query.empty() ? "" : "?" + req.query);
    if (!fetchUpstream(path, st, type, body)) return respond(fd, 502, "text/plain", "upstream unavailable");
    // Goes by the type the server reports, not by the extension, since a development server may
    // answer a path without one with HTML.
    if (lower(type).rfind("text/html", 0) == 0)
      body = injectShim(body, "<script src=\"/" + secret_ + "/" + kBridge + "shim.js\"></script>");
    return respond(fd, st, type, body, req.method == "HEAD");
  }
  std::string full = rootReal_;
  for (const auto& part : parts) full += "/" + part;
  char real[PATH_MAX];
  struct stat st{};
  // realpath follows links, so the prefix test sees where the file really lies. The added slash
  // matters: without it /srv/page-old would pass as being inside /srv/page. Folders fail the
  // regular-file test.
  if (!realpath(full.c_str(), real) || std::string(real).rfind(rootReal_ + "/", 0) != 0 || ::stat(real, &st) != 0 ||
      !S_ISREG(st.st_mode))
    return respond(fd, 404, "text/plain", "not found");
  std::ifstream in(real, std::ios::binary);
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return respond(fd, 404, "text/plain", "not found");
  std::string type = mimeTypeForPath(rel);
  const std::string ext = lower(extensionOf(rel));
  // Only documents in the start page's folder or below get the bridge: with the start page
  // web/index.html, web/help/a.html has it and docs/a.html does not.
  if ((ext == "html" || ext == "htm") && rel.rfind(startDir_, 0) == 0) {
    body = injectShim(body, "<script src=\"/" + secret_ + "/" + kBridge + "shim.js\"></script>");
  }
  if (type.rfind("text/", 0) == 0 || type == "application/javascript" || type == "application/json")
    type += "; charset=utf-8";
  respond(fd, 200, type, body, req.method == "HEAD");
}

}  // namespace ov::webhost
