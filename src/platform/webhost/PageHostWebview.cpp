/*
 * Shows a page by serving it from a local PageServer and starting a helper process whose window is
 * embedded in the parent component. create sets up the server first and the helper second, because
 * the helper is given the server's start URL. Scripts reach the page through the server's event
 * queue; commands and load reports come in on connection threads and are passed to the message
 * thread. Posted callbacks hold a weak reference to alive_, which the destructor drops first, so
 * that a late one leaves the view alone.
 */
#include "platform/webhost/PageHostWebview.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "app/Log.h"
#include "platform/paths/Paths.h"
#include "platform/webhost/HelperProcess.h"
#include "platform/webhost/MessageThreadCall.h"

extern char** environ;

namespace ov::webhost {

namespace {

bool isExecutable(const std::string& p) {
  struct stat st{};
  // Relative paths are refused, so the result does not depend on the process's working directory.
  return !p.empty() && p[0] == '/' && ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

std::string dirOf(const std::string& p) {
  const size_t s = p.rfind('/');
  return s == std::string::npos ? std::string() : p.substr(0, s);
}

// The path of a file URL, percent-decoded; empty for any other URL.
std::string filePathOf(const std::string& url) {
  if (url.rfind("file://", 0) != 0) return {};
  std::string rest = url.substr(7);
  if (rest.empty() || rest[0] != '/') return {};  // file://host/... is not ours
  const size_t q = rest.find_first_of("?#");
  // Cut before decoding, so that an escaped %3F stays part of the file name.
  if (q != std::string::npos) rest.resize(q);
  std::string decoded;
  if (!percentDecode(rest, decoded)) return {};
  return decoded;
}

// A plain-http page on this machine (a development server): host, port, folder and page.
bool loopbackPage(const std::string& url, std::string& host, int& port, std::string& folder, std::string& page) {
  if (url.rfind("http://", 0) != 0) return false;
  const std::string rest = url.substr(7);
  const size_t slash = rest.find('/');
  const std::string authority = rest.substr(0, slash);
  std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
  // User info could imitate a local host: in localhost:80@other the text before the colon is
  // localhost, yet the host is other.
  if (authority.find('@') != std::string::npos) return false;
  std::string portText;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') portText = authority.substr(close + 2);
  } else {
    const size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string::npos) portText = authority.substr(colon + 1);
  }
  if (host != "127.0.0.1" && host != "localhost" && host != "::1") return false;
  port = portText.empty() ? 80 : std::atoi(portText.c_str());
  if (port <= 0 || port > 65535) return false;
  const size_t hash = path.find('#');
  if (hash != std::string::npos) path.resize(hash);
  const size_t q = path.find('?');
  // The backward search for the last slash starts at the query, so slashes inside the query do not
  // count: /app/index.html?x=a/b gives the folder /app/ and the page index.html?x=a/b.
  const size_t last = path.rfind('/', q == std::string::npos ? std::string::npos : q);
  folder = path.substr(0, last + 1);
  page = path.substr(last + 1);
  return true;
}

}  // namespace

PageHostWebview::PageHostWebview() : alive_(std::make_shared<int>(0)) {}

PageHostWebview::~PageHostWebview() {
  alive_.reset();  // queued calls into this view now do nothing
  delegate_ = nullptr;
  helper_.reset();
  if (embed_) {
    if (auto* p = embed_->getParentComponent()) p->removeChildComponent(embed_.get());
    embed_.reset();
  }
  // A connection thread may be waiting for the message thread to run a command. stop sets the
  // stopping flag which that wait checks, so the wait ends and the thread can be joined.
  if (server_) server_->stop();
}

std::string PageHostWebview::helperPath() {
  if (const char* e = std::getenv("OV_PAGEHOST_PATH"); e && isExecutable(e)) return e;
  const std::string beside = dirOf(ov::platform::loadedBinaryPath()) + "/zemafx2-pagehost";
  if (isExecutable(beside)) return beside;
  const std::string res = ov::platform::bundleResourcesDir();
  if (!res.empty() && isExecutable(res + "/zemafx2-pagehost")) return res + "/zemafx2-pagehost";
  return {};
}

bool PageHostWebview::helperWanted() {
  const char* off = std::getenv("OV_PAGEHOST_HELPER");
  if (off && std::strcmp(off, "0") == 0) return false;
  const char* d = std::getenv("DISPLAY");
  return d && *d;
}

bool PageHostWebview::openExternal(const std::string& url) {
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return false;
  for (unsigned char c : url)
    if (c < 0x21 || c == 0x7f) return false;
  std::vector<std::string> args = {"xdg-open", url};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must stay unchanged until the spawn call
  // returns.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0) return false;
  // Waiting for the child on a separate thread collects its exit status, so no zombie stays behind
  // and the caller is not held up.
  std::thread([pid] {
    int st = 0;
    ::waitpid(pid, &st, 0);
  }).detach();  // holds nothing but the child's id
  return true;
}

void PageHostWebview::create(juce::Component* parent, const std::string& url, bool serveAssets) {
  parent_ = parent;
  url_ = url;
  const std::string file = filePathOf(url);
  std::string upHost, upFolder, upPage;
  int upPort = 0;
  const bool upstream = file.empty() && loopbackPage(url, upHost, upPort, upFolder, upPage);
  if (serveAssets && (!file.empty() || upstream)) {
    const size_t slash = file.rfind('/');
    std::weak_ptr<int> alive = alive_;
    PageServer::Handlers h;
    h.command = [this, alive](const std::string& cmd, const std::string& param, std::string& reply) {
      struct Out {
        std::string reply;
        bool answered = false;
      };
      // Shared ownership, because the posted function may still write to it after the wait was
      // cancelled.
      auto out = std::make_shared<Out>();
      PageServer* srv = server_.get();
      // No time limit: the page's call is synchronous and lasts as long as the command takes. Only
      // the server's stopping flag ends the wait early.
      const bool ran = callOnMessageThread(
          [this, alive, out, cmd, param] {
            if (!alive.lock() || !delegate_) return;
            out->reply = delegate_->executeNativeCommand(cmd, param);
            out->answered = true;
          },
          -1, [srv] { return srv->stopping(); });
      // A view without a delegate ends here too; the server turns false into an empty 204 answer.
      if (!ran || !out->answered) return false;
      reply = out->reply;
      return true;
    };
    h.log = [](const std::string& t) { OVLOG(OV_LOG_LOG, "JSLog: %s", t.c_str()); };
    h.loaded = [this, alive](const std::string& loadedUrl) {
      juce::MessageManager::callAsync([this, alive, loadedUrl] {
        if (alive.lock() && delegate_) delegate_->onPageLoaded(this, loadedUrl);
      });
    };
    h.diag = [](const std::string& s) { OVLOG(OV_LOG_LOG, "%s", s.c_str()); };
    if (upstream) {
      server_ = std::make_unique<PageServer>(std::string(), upPage, std::move(h));
      server_->setUpstream(upHost, upPort, upFolder);
    } else {
      // /opt/ui/index.html is split into the folder /opt/ui, which becomes the served root, and
      // the start page index.html.
      server_ = std::make_unique<PageServer>(file.substr(0, slash), file.substr(slash + 1), std::move(h));
    }
    if (server_->start()) {
      url_ = server_->startUrl();
    } else {
      // Without a server url_ keeps the address given to create, and the helper opens that one.
      OVLOG(OV_LOG_ERR, "page server could not start for %s", upstream ? url.c_str() : file.c_str());
      server_.reset();
    }
  }
  if (helperWanted()) {
    const std::string path = helperPath();
    if (path.empty()) {
      OVLOG(OV_LOG_ERR, "page helper not found");
    } else {
      std::weak_ptr<int> alive = alive_;
      std::vector<std::string> args = {"--parent-pid", std::to_string(::getpid())};
      if (std::getenv("OV_PAGEHOST_WINDOW")) args.push_back("--window");
      auto plug = plugId_;
      // The line "PLUG 4711" stores 4711 in plugId_ at once, on the thread that delivers the line.
      // The embedding is posted, because JUCE components belong to the message thread.
      helper_ = std::make_unique<HelperProcess>(path, args, url_, [this, alive, plug](const std::string& line) {
        if (line.rfind("PLUG ", 0) != 0) return;
        const unsigned long id = std::strtoul(line.c_str() + 5, nullptr, 10);
        *plug = id;
        if (!id) return;
        juce::MessageManager::callAsync([this, alive, id] {
          if (alive.lock()) embed(id);
        });
      });
    }
  }
}

void PageHostWebview::embed(unsigned long window) {
  if (!parent_ || std::getenv("OV_PAGEHOST_WINDOW")) return;
  auto x = std::make_unique<juce::XEmbedComponent>(window, true, false);
  parent_->addAndMakeVisible(*x);
  x->setBounds(parent_->getLocalBounds());
  embed_ = std::move(x);
}

void PageHostWebview::resize(int width, int height) {
  // Before the helper's window is embedded there is nothing to size; embed takes the parent's
  // bounds as they are at that moment.
  if (embed_) embed_->setSize(width, height);
}

std::string PageHostWebview::evaluateScript(const std::string& script) {
  if (server_) server_->post(script);
  return {};
}

void PageHostWebview::reload() {
  // Names the address instead of reloading the current one, so a page that navigated elsewhere
  // comes back to the start. jsonQuote makes the URL a valid script string.
  if (server_) server_->post("location.replace(" + jsonQuote(url_) + ")");
}

void PageHostWebview::repaint() {
  if (embed_) embed_->repaint();
}

void PageHostWebview::setVisible(bool visible) {
  visible_ = visible;
  if (server_) server_->setPageVisible(visible);
}

void PageHostWebview::handleJuceCommandMessage(int commandId) {
  const char* action = nullptr;
  switch (commandId) {
    case 0x1003: action = "cut"; break;
    case 0x1004: action = "copy"; break;
    case 0x1005: action = "paste"; break;
    case 0x1006: action = "selectAll"; break;
    default: return;
  }
  evaluateScript(std::string("document.execCommand('") + action + "')");
}

int PageHostWebview::helperPid() const { return helper_ ? helper_->pid() : 0; }
unsigned long PageHostWebview::plugWindow() const { return helper_ ? plugId_->load() : 0; }

}  // namespace ov::webhost
