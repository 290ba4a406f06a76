#include "app/PipeServer.h"

#include <fcntl.h>
#include <juce_events/juce_events.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "app/DebugMode.h"
#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/PipeFraming.h"
#include "app/ProductHelper.h"
#include "app/TextUtils.h"
#include "platform/paths/Paths.h"

// The transport is our own over the FIFO pair (<path>_in, <path>_out) and the header-and-length
// framing, so that a bad or oversized frame can be refused without ending the listener, a read
// never waits with a time-out that also bounds writes, and every wait can be ended by Close().
// The side that creates a pipe reads <path>_in and writes <path>_out; the side that connects
// does the opposite.

namespace ov {
static_assert(kPipeMessageHeader == pipe::kFrameHeader, "one header word on the wire");

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point after(int ms) { return Clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms); }

int msUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Opens one end of a FIFO that must be ours (never through a link).
int openFifo(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != getuid()) {
    ::close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

bool stopped(int stopFd, int waitMs) {
  if (stopFd < 0) {
    if (waitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    return false;
  }
  pollfd p{stopFd, POLLIN, 0};
  return poll(&p, 1, waitMs) > 0 && (p.revents & POLLIN);
}

// The write end opens once the other side reads; until the deadline or a stop.
int openWriter(const std::string& path, Clock::time_point deadline, int stopFd) {
  for (;;) {
    const int fd = openFifo(path, O_WRONLY);
    if (fd >= 0) return fd;
    if (errno != ENXIO || Clock::now() >= deadline) return -1;
    if (stopped(stopFd, std::min(2, msUntil(deadline)))) return -1;
  }
}

// A write to a FIFO nobody reads raises SIGPIPE; in a host that would end the process. The
// signal is blocked for the calling thread during the write and a pending one taken back.
class SigpipeBlock {
public:
  SigpipeBlock() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    wasPending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~SigpipeBlock() {
    if (raised_ && !wasPending_) {
      const timespec zero{0, 0};
      while (sigtimedwait(&set_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  void raised() { raised_ = true; }

private:
  sigset_t set_, old_;
  bool wasPending_ = false, raised_ = false;
};

// Writes every byte before the deadline; a stop ends the wait.
bool writeAll(int fd, const std::string& bytes, Clock::time_point deadline, int stopFd) {
  if (fd < 0) return false;
  SigpipeBlock guard;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      if (errno == EPIPE) guard.raised();
      return false;
    }
    const int wait = msUntil(deadline);
    if (wait == 0) return false;
    pollfd p[2] = {{fd, POLLOUT, 0}, {stopFd, POLLIN, 0}};
    const int r = poll(p, stopFd >= 0 ? 2 : 1, wait);
    if (r < 0 && errno != EINTR) return false;
    if (stopFd >= 0 && (p[1].revents & POLLIN)) return false;
    if (p[0].revents & (POLLERR | POLLNVAL)) return false;
  }
  return true;
}

// Reads what is there (a bounded amount per call) into the decoder; false when the end broke.
bool readSome(int fd, pipe::FrameDecoder& decoder) {
  char buf[65536];
  for (int round = 0; round < 16; ++round) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      decoder.feed(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;  // end of file or an error
  }
  return true;
}

std::string payloadText(const std::string& m) { return m.substr(0, m.find('\0')); }

std::string frameOf(const Json::Value& v) { return pipe::encodeFrame(ProductHelper::styledJson(v)); }

// Our own FIFO, or nothing at all, is acceptable at a pipe path.
bool fifoAcceptable(const juce::String& path, bool mustExist) {
  struct stat st{};
  if (lstat(path.toRawUTF8(), &st) != 0) return !mustExist && errno == ENOENT;
  return S_ISFIFO(st.st_mode) && st.st_uid == getuid();
}

bool pipeAcceptable(const juce::String& path, bool mustExist) {
  return fifoAcceptable(path + "_in", mustExist) && fifoAcceptable(path + "_out", mustExist);
}

bool makeFifo(const std::string& path, bool mustNotExist) {
  return mkfifo(path.c_str(), 0600) == 0 || (!mustNotExist && errno == EEXIST);
}

// Outside text that goes into a log line.
const char* printable(const std::string& s) { return isValidUtf8(s) && s.size() <= 200 ? s.c_str() : "(not shown)"; }

// One client's session, bound to the connection its own pipe carries.
struct PipeSession {
  std::string sid;
  std::string path;  // the client's pipe
  int readFd = -1;   // the I/O thread's alone
  int writeFd = -1;
  std::mutex writeMutex;
  std::atomic<bool> open{true};
  pipe::FrameDecoder decoder;

  ~PipeSession() {
    closeFd(readFd);
    closeFd(writeFd);
  }
  bool send(const Json::Value& v, Clock::time_point deadline, int stopFd) {
    std::lock_guard<std::mutex> g(writeMutex);
    return open && writeAll(writeFd, frameOf(v), deadline, stopFd);
  }
};

}  // namespace

class OVIPCPipeServer::OVIPCPipeServerImpl : public std::enable_shared_from_this<OVIPCPipeServerImpl> {
public:
  struct Job {
    std::shared_ptr<PipeSession> session;
    std::string request;
  };

  juce::String pipeName;
  std::string path;
  std::string id;
  int timeoutMs = 2000;
  bool onMessageThread = false;
  std::function<void(const IPCMessage&)> receive;

  std::mutex mutex;  // sessions and listening
  std::vector<std::shared_ptr<PipeSession>> sessions;
  bool listening = false;

  int listenFd = -1;
  int stopRead = -1, stopWrite = -1;
  pipe::FrameDecoder listenDecoder;
  std::thread io;
  std::atomic<bool> stopping{false};

  // Receivers run under the gate; Close() takes it to know that none runs any more.
  std::recursive_mutex gate;
  bool closed = false;

  std::thread worker;  // runs receivers when they are not handed to the message thread
  std::mutex queueMutex;
  std::condition_variable queueWake;
  std::deque<Job> queue;
  std::atomic<int> waiting{0};  // requests handed over and not yet run
  static constexpr int kMaxWaiting = 64;

  // A partial frame that stays on the shared listening pipe longer than the time-out is dropped.
  Clock::time_point partialSince{};

  ~OVIPCPipeServerImpl() { closeFds(); }

  void closeFds() {
    closeFd(listenFd);
    closeFd(stopRead);
    closeFd(stopWrite);
  }

  bool start(const juce::String& name, const juce::String& pipePath) {
    const std::string p = pipePath.toStdString();
    if (!makeFifo(p + "_in", false) || !makeFifo(p + "_out", false)) return false;
    listenFd = openFifo(p + "_in", O_RDWR);
    int fds[2];
    if (listenFd < 0 || pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
      closeFd(listenFd);
      return false;
    }
    stopRead = fds[0];
    stopWrite = fds[1];
    path = p;
    pipeName = name;
    id = juce::Uuid().toString().toStdString();
    listenDecoder = pipe::FrameDecoder();
    waiting = 0;
    stopping = false;
    {
      std::lock_guard<std::recursive_mutex> g(gate);
      closed = false;
    }
    {
      std::lock_guard<std::mutex> g(mutex);
      listening = true;
    }
    io = std::thread([this] { serve(); });
    if (!onMessageThread) worker = std::thread([this] { work(); });
    return true;
  }

  // ---- the I/O thread ----

  void serve() {
    auto nextSweep = after(1000);
    while (!stopping) {
      std::vector<std::shared_ptr<PipeSession>> live;
      {
        std::lock_guard<std::mutex> g(mutex);
        live = sessions;
      }
      std::vector<pollfd> fds{{stopRead, POLLIN, 0}, {listenFd, POLLIN, 0}};
      for (auto it = live.begin(); it != live.end();) {
        if ((*it)->open) {
          fds.push_back({(*it)->readFd, POLLIN, 0});
          ++it;
        } else {
          drop(*it);  // a reply it did not take
          it = live.erase(it);
        }
      }
      const int r = poll(fds.data(), fds.size(), msUntil(nextSweep));
      if (r < 0 && errno != EINTR) {
        OVLOG(2, "pipe: poll failed (%d), the pipe stops serving", errno);
        break;
      }
      if (stopping || (fds[0].revents & POLLIN)) break;
      if (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) serveListener();
      for (size_t i = 0; i < live.size(); ++i)
        if (fds[i + 2].revents) serveSession(live[i]);
      if (Clock::now() >= nextSweep) {
        dropDeparted();
        dropStalePartial();
        nextSweep = after(1000);
      }
    }
    std::lock_guard<std::mutex> g(mutex);
    listening = false;
  }

  void serveListener() {
    const bool wasEmpty = listenDecoder.buffered() == 0;
    if (!readSome(listenFd, listenDecoder)) {
      OVLOG(2, "pipe: the listening end failed, the pipe stops serving");
      stopping = true;
      return;
    }
    bool progressed = false;
    std::string payload;
    for (;;) {
      const auto r = listenDecoder.next(payload);
      if (r == pipe::FrameDecoder::Result::NeedMore) break;
      progressed = true;
      if (r == pipe::FrameDecoder::Result::Frame) {
        onControl(payloadText(payload));
        continue;
      }
      // The listening pipe is shared by every client: skip to the next frame.
      OVLOG(2, "pipe: refused a control frame (%s)", r == pipe::FrameDecoder::Result::TooLarge ? "too large" : "bad header");
      listenDecoder.resync();
    }
    if (listenDecoder.buffered() != 0 && (wasEmpty || progressed)) partialSince = Clock::now();
  }

  void dropStalePartial() {
    if (listenDecoder.buffered() == 0) return;
    if (Clock::now() - partialSince < std::chrono::milliseconds(std::max(timeoutMs, 1000))) return;
    OVLOG(2, "pipe: a partial control frame was not completed in time, dropped");
    listenDecoder.resync();
    partialSince = Clock::now();
  }

  void serveSession(const std::shared_ptr<PipeSession>& s) {
    if (!s->open) return;
    if (!readSome(s->readFd, s->decoder)) {
      drop(s);
      return;
    }
    std::string payload;
    for (;;) {
      const auto r = s->decoder.next(payload);
      if (r == pipe::FrameDecoder::Result::NeedMore) return;
      if (r != pipe::FrameDecoder::Result::Frame) {
        OVLOG(2, "pipe: refused a frame (%s), session closed",
              r == pipe::FrameDecoder::Result::TooLarge ? "too large" : "bad header");
        drop(s);
        return;
      }
      onSession(s, payloadText(payload));
      if (!s->open) return;
    }
  }

  void onControl(const std::string& text) {
    try {
      Json::Value v;
      if (!json::parseQuiet(text, v)) return;
      const Json::Value& sid = json::member(v, ControlPayload::SessionIDField);
      const Json::Value& cmd = json::member(v, ControlPayload::CommandField);
      if (!sid.isString() || !cmd.isString()) return;
      const std::string command = cmd.asString();
      if (command == ControlPayload::CommandRequesConnect) {
        const Json::Value& client = json::member(v, ControlPayload::ClientPipeNameField);
        if (!client.isString()) return;
        const std::string name = client.asString();
        const std::string session = sid.asString();
        if (!isValidUtf8(name) || !isValidUtf8(session) || session.empty() || session.size() > 200) {
          OVLOG(2, "pipe: refused a connect request whose session id or pipe name is not valid text");
          return;
        }
        openSession(session, juce::String::fromUTF8(name.data(), static_cast<int>(name.size())));
      } else if (command == ControlPayload::CommandDisconnect) {
        // A farewell on the shared pipe cannot show whose it is: only sessions whose client
        // pipe is gone end here; a session ends itself over its own connection.
        dropDeparted();
      } else {
        OVLOG(1, "OVIPCPipeServer::OnServerMessage, recived unknow commnad: %s", printable(command));
      }
    } catch (...) {
      // a broken control message is ignored
    }
  }

  void openSession(const std::string& sid, const juce::String& clientPipe) {
    // The client's pipe must be ours, in the same private folder.
    const juce::String p = OVIPCPipeServer::pipePath(clientPipe);
    if (p.isEmpty() || !pipeAcceptable(p, true)) {
      OVLOG(2, "pipe: refused a connect request naming pipe %s", printable(clientPipe.toStdString()));
      return;
    }
    auto s = std::make_shared<PipeSession>();
    s->sid = sid;
    s->path = p.toStdString();
    {
      std::lock_guard<std::mutex> g(mutex);
      for (const auto& other : sessions)
        if (other->sid == sid || other->path == s->path) {
          OVLOG(2, "pipe: refused a connect request for a session or pipe already in use");
          return;
        }
    }
    // The client opened its reading end before it asked; the I/O thread does not wait long.
    const auto deadline = after(std::min(timeoutMs, 200));
    s->writeFd = openWriter(s->path + "_in", deadline, stopRead);
    s->readFd = openFifo(s->path + "_out", O_RDWR);
    if (s->writeFd < 0 || s->readFd < 0) return;
    Json::Value ack;
    ack[ControlPayload::SessionIDField] = sid;
    ack[ControlPayload::CommandField] = ControlPayload::CommandAcceptConnect;
    if (!s->send(ack, deadline, stopRead)) return;
    std::lock_guard<std::mutex> g(mutex);
    if (!stopping) sessions.push_back(std::move(s));
  }

  void onSession(const std::shared_ptr<PipeSession>& s, const std::string& text) {
    try {
      Json::Value v;
      if (!json::parseQuiet(text, v)) return;
      if (json::str(json::member(v, ControlPayload::SessionIDField)) != s->sid) {
        OVLOG(2, "pipe: refused a message naming another session");
        return;
      }
      const Json::Value& cmd = json::member(v, ControlPayload::CommandField);
      if (cmd.isString()) {
        if (cmd.asString() == ControlPayload::CommandDisconnect) {
          OVLOG(4, "On session: %s closing", printable(s->sid));
          drop(s);
        }
        return;
      }
      const Json::Value& msg = json::member(v, ControlPayload::MessageFiled);
      if (msg.isNull()) return;
      dispatch(Job{s, json::str(msg)});
    } catch (const std::exception& e) {
      OVLOG(2, "OVIPCPipeServer::OnServerMessage, an exception has been caught: %s", e.what());
    } catch (...) {
      OVLOG(2, "OVIPCPipeServer::OnServerMessage, an unknow exception has been caught");
    }
  }

  void drop(const std::shared_ptr<PipeSession>& s) {
    s->open = false;
    closeFd(s->readFd);
    std::lock_guard<std::mutex> g(mutex);
    sessions.erase(std::remove(sessions.begin(), sessions.end(), s), sessions.end());
  }

  // Sessions whose client removed its pipe (it closed or ended) are dropped.
  void dropDeparted() {
    std::vector<std::shared_ptr<PipeSession>> live;
    {
      std::lock_guard<std::mutex> g(mutex);
      live = sessions;
    }
    for (auto& s : live) {
      struct stat st{};
      if (lstat((s->path + "_in").c_str(), &st) != 0 && errno == ENOENT) drop(s);
    }
  }

  // ---- receivers ----

  void dispatch(Job job) {
    if (waiting.load() >= kMaxWaiting) {
      OVLOG(2, "pipe: %d requests are waiting, request refused", kMaxWaiting);
      return;
    }
    ++waiting;
    if (onMessageThread) {
      if (juce::MessageManager::getInstanceWithoutCreating() == nullptr) {
        OVLOG(2, "pipe: no message thread, request refused");
        return;
      }
      std::weak_ptr<OVIPCPipeServerImpl> self = weak_from_this();
      juce::MessageManager::callAsync([self, job = std::move(job)] {
        if (auto impl = self.lock()) impl->run(job);
      });  // a call that never runs leaves its count: the server is gone with the message thread
      return;
    }
    {
      std::lock_guard<std::mutex> g(queueMutex);
      queue.push_back(std::move(job));
    }
    queueWake.notify_one();
  }

  void work() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> g(queueMutex);
        queueWake.wait(g, [this] { return stopping || !queue.empty(); });
        if (stopping) return;
        job = std::move(queue.front());
        queue.pop_front();
      }
      run(job);
    }
  }

  void run(const Job& job);

  // ---- closing ----

  void close() {
    if (!io.joinable() && !worker.joinable()) return;
    stopping = true;
    if (stopWrite >= 0) {
      const char c = 0;
      [[maybe_unused]] const auto n = ::write(stopWrite, &c, 1);
    }
    queueWake.notify_all();
    if (io.joinable()) io.join();
    if (worker.joinable()) worker.join();
    {
      std::lock_guard<std::recursive_mutex> g(gate);  // waits for a receiver running elsewhere
      closed = true;
    }
    std::vector<std::shared_ptr<PipeSession>> all;
    {
      std::lock_guard<std::mutex> g(mutex);
      all.swap(sessions);
      listening = false;
    }
    {
      std::lock_guard<std::mutex> g(queueMutex);
      queue.clear();
    }
    // Farewells are brief: a client that does not read gets none.
    Json::Value bye;
    bye[ControlPayload::SessionIDField] = id;
    bye[ControlPayload::CommandField] = ControlPayload::CommandDisconnect;
    const auto deadline = after(std::min(timeoutMs, 100));
    for (auto& s : all) {
      s->send(bye, deadline, -1);
      s->open = false;
    }
    all.clear();
    closeFds();
    if (!path.empty()) {
      unlink((path + "_in").c_str());
      unlink((path + "_out").c_str());
    }
  }
};

namespace {

class ConcreteIPCMessage : public IPCMessage {
public:
  ConcreteIPCMessage(std::shared_ptr<PipeSession> s, int timeoutMs, int stopFd, std::string req)
      : session_(std::move(s)), timeoutMs_(timeoutMs), stopFd_(stopFd), request_(std::move(req)) {}
  const std::string& GetRequest() const override { return request_; }
  bool Reply(const std::string& reply) const override {
    if (!session_ || !session_->open) {
      OVLOG(2, "error, connection already terminated");
      return false;
    }
    Json::Value v;
    v[ControlPayload::SessionIDField] = session_->sid;
    v[ControlPayload::MessageFiled] = reply;
    if (session_->send(v, after(timeoutMs_), stopFd_)) return true;
    OVLOG(2, "pipe: a reply was not taken in time, session closed");
    session_->open = false;  // the I/O thread drops it with its next wake
    return false;
  }

private:
  std::shared_ptr<PipeSession> session_;
  int timeoutMs_;
  int stopFd_;
  std::string request_;
};

}  // namespace

void OVIPCPipeServer::OVIPCPipeServerImpl::run(const Job& job) {
  --waiting;
  std::lock_guard<std::recursive_mutex> g(gate);
  if (closed || stopping || !job.session->open || !receive) return;
  ConcreteIPCMessage message(job.session, timeoutMs, stopRead, job.request);
  try {
    receive(message);
  } catch (const std::exception& e) {
    OVLOG(2, "pipe: a receiver threw: %s", e.what());
  } catch (...) {
    OVLOG(2, "pipe: a receiver threw");
  }
}

OVIPCPipeServer::OVIPCPipeServer(int timeoutMs, bool callbacksOnMessageThread)
    : m_impl(std::make_shared<OVIPCPipeServerImpl>()) {
  m_impl->timeoutMs = timeoutMs;
  m_impl->onMessageThread = callbacksOnMessageThread;
  m_impl->receive = [this](const IPCMessage& m) { OnReceived(m); };
}

OVIPCPipeServer::~OVIPCPipeServer() { Close(); }

void OVIPCPipeServer::Close() {
  if (m_impl) m_impl->close();
}

const std::string& OVIPCPipeServer::serverId() const { return m_impl->id; }

bool OVIPCPipeServer::isListening() const {
  std::lock_guard<std::mutex> g(m_impl->mutex);
  return m_impl->listening;
}

int OVIPCPipeServer::waitingRequests() const { return m_impl->waiting.load(); }

juce::String OVIPCPipeServer::pipeFolder() {
  const std::string run = ov::platform::runtimeDir(true);
  if (run.empty()) return {};
  const std::string dir = run + "/orvane-zemafx2";
  struct stat st{};
  if (lstat(dir.c_str(), &st) != 0) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    if (lstat(dir.c_str(), &st) != 0) return {};
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0) return {};
  return juce::String::fromUTF8(dir.c_str());
}

juce::String OVIPCPipeServer::pipePath(const juce::String& pipeName) {
  if (!ProductHelper::isSafePathComponent(pipeName.toStdString())) return {};
  const juce::String folder = pipeFolder();
  if (folder.isEmpty()) return {};
  return folder + "/" + pipeName;
}

bool OVIPCPipeServer::Create(const juce::String& pipeName) {
  const juce::String path = pipePath(pipeName);
  if (path.isEmpty()) {
    OVLOG(2, "pipe folder is not private, pipe refused");
    return false;
  }
  if (!pipeAcceptable(path, false)) {
    OVLOG(2, "a pipe that is not ours exists at %s, refused", path.toRawUTF8());
    return false;
  }
  m_impl->close();
  return m_impl->start(pipeName, path);
}

bool OVIPCPipeServer::CreateIfEnabled(const util::DebugModeManager& debugMode, const juce::String& pipeName) {
  if (!debugMode.ipcServerEnabled()) return false;
  const bool ok = Create(pipeName);
  if (ok)
    OVLOG(1, "create pipe success.");
  else
    OVLOG(2, "create pipe failure!");
  return ok;
}

// ---- command receiver ----------------------------------------------------------------------------

void OVCommandPipeServer::OnReceived(const IPCMessage& message) {
  const std::string& req = message.GetRequest();
  Json::Value reply;
  const size_t a = req.find('{'), b = req.rfind('}');
  Json::Value doc;
  if (a != std::string::npos && b != std::string::npos && b > a && json::parseQuiet(req.substr(a, b - a + 1), doc) &&
      doc.isObject()) {
    const Json::Value& cmd = json::member(doc, "cmd");
    reply["result"] = runner_ ? runner_(json::str(cmd), json::member(doc, "param")) : Json::Value();
  } else {
    OVLOG(2, "error, parse failed");
    reply["result"] = Json::Value();
  }
  message.Reply(ProductHelper::styledJson(reply));
}

// ---- client --------------------------------------------------------------------------------------

class OVIPCPipeClient::Impl {
public:
  std::string ownPath;
  int readFd = -1;   // <own>_in: what the server sends
  int writeFd = -1;  // <own>_out: requests
  bool made = false;
  bool broken = false;
  pipe::FrameDecoder decoder;
  std::deque<std::string> inbox;

  ~Impl() { reset(); }

  void reset() {
    closeFd(readFd);
    closeFd(writeFd);
    if (made) {
      unlink((ownPath + "_in").c_str());
      unlink((ownPath + "_out").c_str());
    }
    made = false;
    broken = false;
    decoder = pipe::FrameDecoder();
    inbox.clear();
  }

  // Waits for the next frame until the deadline.
  bool take(std::string& text, Clock::time_point deadline) {
    for (;;) {
      if (!inbox.empty()) {
        text = std::move(inbox.front());
        inbox.pop_front();
        return true;
      }
      if (readFd < 0 || broken) return false;
      pollfd p{readFd, POLLIN, 0};
      const int r = poll(&p, 1, msUntil(deadline));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      if (!readSome(readFd, decoder)) broken = true;
      std::string payload;
      for (;;) {
        const auto res = decoder.next(payload);
        if (res == pipe::FrameDecoder::Result::Frame) {
          inbox.push_back(payloadText(payload));
          continue;
        }
        if (res != pipe::FrameDecoder::Result::NeedMore) broken = true;
        break;
      }
    }
  }
};

OVIPCPipeClient::OVIPCPipeClient(int timeoutMs) : impl_(std::make_unique<Impl>()), timeoutMs_(timeoutMs) {}

OVIPCPipeClient::~OVIPCPipeClient() { close(); }

bool OVIPCPipeClient::next(Json::Value& message) {
  std::string text;
  return impl_->take(text, after(timeoutMs_)) && json::parseQuiet(text, message);
}

bool OVIPCPipeClient::open(const juce::String& serverPipeName) {
  close();
  sid_ = juce::Uuid().toString().toStdString();
  const juce::String ownName = "client-" + juce::String(sid_);
  const juce::String ownPath = OVIPCPipeServer::pipePath(ownName);
  const juce::String serverPath = OVIPCPipeServer::pipePath(serverPipeName);
  if (ownPath.isEmpty() || serverPath.isEmpty()) return false;
  if (!pipeAcceptable(serverPath, true)) return false;
  Impl& d = *impl_;
  d.ownPath = ownPath.toStdString();
  if (!makeFifo(d.ownPath + "_in", true)) return false;
  d.made = true;
  if (!makeFifo(d.ownPath + "_out", true)) return false;
  d.readFd = openFifo(d.ownPath + "_in", O_RDWR);
  if (d.readFd < 0) return false;
  const auto deadline = after(timeoutMs_);
  int server = openWriter(serverPath.toStdString() + "_in", deadline, -1);
  if (server < 0) return false;
  Json::Value req;
  req[ControlPayload::SessionIDField] = sid_;
  req[ControlPayload::CommandField] = ControlPayload::CommandRequesConnect;
  req[ControlPayload::ClientPipeNameField] = ownName.toStdString();
  const bool sent = writeAll(server, frameOf(req), deadline, -1);
  closeFd(server);
  std::string text;
  Json::Value ack;
  if (!sent || !d.take(text, deadline) || !json::parseQuiet(text, ack)) return false;
  if (json::str(json::member(ack, ControlPayload::CommandField)) != ControlPayload::CommandAcceptConnect ||
      json::str(json::member(ack, ControlPayload::SessionIDField)) != sid_)
    return false;
  // The server reads the client's _out end before it acknowledges.
  d.writeFd = openWriter(d.ownPath + "_out", deadline, -1);
  return d.writeFd >= 0;
}

bool OVIPCPipeClient::request(const std::string& text, std::string& reply) {
  if (impl_->writeFd < 0) return false;
  Json::Value req;
  req[ControlPayload::SessionIDField] = sid_;
  req[ControlPayload::MessageFiled] = text;
  const auto deadline = after(timeoutMs_);
  if (!writeAll(impl_->writeFd, frameOf(req), deadline, -1)) return false;
  std::string t;
  while (impl_->take(t, deadline)) {
    Json::Value m;
    if (!json::parseQuiet(t, m)) continue;
    if (json::member(m, ControlPayload::MessageFiled).isString()) {
      reply = json::str(json::member(m, ControlPayload::MessageFiled));
      return true;
    }
    if (json::str(json::member(m, ControlPayload::CommandField)) == ControlPayload::CommandDisconnect) return false;
  }
  return false;
}

void OVIPCPipeClient::close() {
  if (impl_->writeFd >= 0) {
    Json::Value bye;
    bye[ControlPayload::SessionIDField] = sid_;
    bye[ControlPayload::CommandField] = ControlPayload::CommandDisconnect;
    writeAll(impl_->writeFd, frameOf(bye), after(std::min(timeoutMs_, 250)), -1);
  }
  impl_->reset();
}

}  // namespace ov
