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
#include "platform/webhost/MessageThreadCall.h"

extern char** environ;

namespace ov::webhost {

namespace {

bool isExecutable(const std::string& p) {
  struct stat st{};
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
  if (q != std::string::npos) rest.resize(q);
  std::string decoded;
  if (!percentDecode(rest, decoded)) return {};
  return decoded;
}

}  // namespace

// The helper program: its stdin is our pipe (closing it, or our death, ends it); its stdout
// reports the window it shows ("PLUG <id>").
class HelperProcess {
public:
  HelperProcess(const std::string& path, const std::string& url, std::function<void(unsigned long)> onPlug) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    const std::string parent = std::to_string(::getpid());
    std::vector<std::string> args = {path, "--url", url, "--parent-pid", parent};
    if (std::getenv("OV_PAGEHOST_WINDOW")) args.push_back("--window");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
      ::close(in[1]);
      ::close(out[0]);
      OVLOG(OV_LOG_ERR, "page helper could not start: %s", std::strerror(rc));
      return;
    }
    pid_ = pid;
    toChild_ = in[1];
    fromChild_ = out[0];
    reader_ = std::thread([this, onPlug = std::move(onPlug)] {
      std::string buf;
      char tmp[256];
      for (;;) {
        const ssize_t r = ::read(fromChild_, tmp, sizeof tmp);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        buf.append(tmp, static_cast<size_t>(r));
        size_t nl;
        while ((nl = buf.find('\n')) != std::string::npos) {
          const std::string line = buf.substr(0, nl);
          buf.erase(0, nl + 1);
          if (line.rfind("PLUG ", 0) == 0) {
            const unsigned long id = std::strtoul(line.c_str() + 5, nullptr, 10);
            plug_ = id;
            if (id && onPlug) onPlug(id);
          }
        }
      }
    });
  }

  ~HelperProcess() {
    if (pid_ > 0) {
      if (toChild_ >= 0) {
        const char q[] = "quit\n";
        [[maybe_unused]] auto w = ::write(toChild_, q, sizeof q - 1);
        ::close(toChild_);
      }
      int status = 0;
      bool gone = false;
      for (int i = 0; i < 100 && !gone; ++i) {  // up to 2 s, then it is ended
        if (::waitpid(pid_, &status, WNOHANG) == pid_) gone = true;
        else ::usleep(20000);
      }
      if (!gone) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
    }
    if (reader_.joinable()) reader_.join();
    if (fromChild_ >= 0) ::close(fromChild_);
  }

  int pid() const { return pid_; }
  unsigned long plug() const { return plug_; }

private:
  int pid_ = 0;
  int toChild_ = -1, fromChild_ = -1;
  std::atomic<unsigned long> plug_{0};
  std::thread reader_;
};

PageHostWebview::PageHostWebview() : alive_(std::make_shared<int>(0)) {}

PageHostWebview::~PageHostWebview() {
  alive_.reset();  // queued calls into this view now do nothing
  delegate_ = nullptr;
  helper_.reset();
  if (embed_) {
    if (auto* p = embed_->getParentComponent()) p->removeChildComponent(embed_.get());
    embed_.reset();
  }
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
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0) return false;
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
  if (serveAssets && !file.empty()) {
    const size_t slash = file.rfind('/');
    std::weak_ptr<int> alive = alive_;
    PageServer::Handlers h;
    h.command = [this, alive](const std::string& cmd, const std::string& param, std::string& reply) {
      struct Out {
        std::string reply;
        bool answered = false;
      };
      auto out = std::make_shared<Out>();
      PageServer* srv = server_.get();
      const bool ran = callOnMessageThread(
          [this, alive, out, cmd, param] {
            if (!alive.lock() || !delegate_) return;
            out->reply = delegate_->executeNativeCommand(cmd, param);
            out->answered = true;
          },
          -1, [srv] { return srv->stopping(); });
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
    server_ = std::make_unique<PageServer>(file.substr(0, slash), file.substr(slash + 1), std::move(h));
    if (server_->start()) {
      url_ = server_->startUrl();
    } else {
      OVLOG(OV_LOG_ERR, "page server could not start for %s", file.c_str());
      server_.reset();
    }
  }
  if (helperWanted()) {
    const std::string path = helperPath();
    if (path.empty()) {
      OVLOG(OV_LOG_ERR, "page helper not found");
    } else {
      std::weak_ptr<int> alive = alive_;
      helper_ = std::make_unique<HelperProcess>(path, url_, [this, alive](unsigned long id) {
        juce::MessageManager::callAsync([this, alive, id] {
          if (alive.lock()) embed(id);
        });
      });
    }
  }
}

void PageHostWebview::embed(unsigned long window) {
  plug_ = window;
  if (!parent_ || std::getenv("OV_PAGEHOST_WINDOW")) return;
  auto x = std::make_unique<juce::XEmbedComponent>(window, true, false);
  parent_->addAndMakeVisible(*x);
  x->setBounds(parent_->getLocalBounds());
  embed_ = std::move(x);
}

void PageHostWebview::resize(int width, int height) {
  if (embed_) embed_->setSize(width, height);
}

std::string PageHostWebview::evaluateScript(const std::string& script) {
  if (server_) server_->post(script);
  return {};
}

void PageHostWebview::reload() {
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
unsigned long PageHostWebview::plugWindow() const { return helper_ ? helper_->plug() : 0; }

}  // namespace ov::webhost
