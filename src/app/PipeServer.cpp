#include "app/PipeServer.h"

#include <juce_events/juce_events.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "app/DebugMode.h"
#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/ProductHelper.h"
#include "platform/paths/Paths.h"

namespace ov {
namespace {

class OVIPCConnection : public juce::InterprocessConnection {
public:
  using Callback = std::function<void(const juce::MemoryBlock&)>;
  OVIPCConnection(bool onMessageThread, Callback cb)
      : juce::InterprocessConnection(onMessageThread, kPipeMessageHeader), cb_(std::move(cb)) {}
  ~OVIPCConnection() override { disconnect(); }
  void connectionMade() override {}
  void connectionLost() override {}
  void messageReceived(const juce::MemoryBlock& m) override {
    if (cb_) cb_(m);
  }

private:
  Callback cb_;
};

// JUCE ends a connection's reader once a read waits longer than the pipe's time-out, so a
// session left idle that long would go deaf while it still looks open. Connections read without
// a time-out (a close ends the wait); the time-out given to the server and the client bounds only
// how long a side waits for an answer.
constexpr int kReadUntilClosed = -1;

std::string payloadText(const juce::MemoryBlock& m) {
  const char* p = static_cast<const char*>(m.getData());
  size_t n = 0;
  while (n < m.getSize() && p[n] != '\0') ++n;
  return std::string(p, n);
}

bool sendJson(OVIPCConnection& c, const Json::Value& v) {
  const std::string text = ProductHelper::styledJson(v);
  return c.sendMessage(juce::MemoryBlock(text.data(), text.size()));
}

// Our own FIFO, or nothing at all, is acceptable at a pipe path.
bool fifoAcceptable(const juce::String& path, bool mustExist) {
  struct stat st{};
  if (lstat(path.toRawUTF8(), &st) != 0) return !mustExist && errno == ENOENT;
  return S_ISFIFO(st.st_mode) && st.st_uid == getuid();
}

bool pipeAcceptable(const juce::String& path, bool mustExist) {
  return fifoAcceptable(path + "_in", mustExist) && fifoAcceptable(path + "_out", mustExist);
}

}  // namespace

class ConcreteIPCMessage : public IPCMessage {
public:
  ConcreteIPCMessage(std::shared_ptr<OVIPCConnection> c, std::string sid, std::string req)
      : connection_(std::move(c)), sid_(std::move(sid)), request_(std::move(req)) {}
  const std::string& GetRequest() const override { return request_; }
  bool Reply(const std::string& reply) const override {
    if (!connection_) {
      OVLOG(2, "error, connection already terminated");
      return false;
    }
    Json::Value v;
    v[ControlPayload::SessionIDField] = sid_;
    v[ControlPayload::MessageFiled] = reply;
    return sendJson(*connection_, v);
  }

private:
  std::shared_ptr<OVIPCConnection> connection_;
  std::string sid_;
  std::string request_;
};

class OVIPCPipeServer::OVIPCPipeServerImpl {
public:
  juce::String pipeName;
  std::string id;
  int timeoutMs = 2000;
  bool onMessageThread = false;
  std::function<void(const IPCMessage&)> receive;
  std::shared_ptr<OVIPCConnection> listener;
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<OVIPCConnection>> sessions;
  bool closed = false;

  void onControl(const juce::MemoryBlock& m) {
    try {
      Json::Value v;
      if (!json::parseQuiet(payloadText(m), v)) return;
      const Json::Value& sid = json::member(v, ControlPayload::SessionIDField);
      const Json::Value& cmd = json::member(v, ControlPayload::CommandField);
      if (!sid.isString() || !cmd.isString()) return;
      const std::string command = cmd.asString();
      if (command == ControlPayload::CommandRequesConnect) {
        const Json::Value& client = json::member(v, ControlPayload::ClientPipeNameField);
        if (!client.isString()) return;
        openSession(sid.asString(), juce::String::fromUTF8(client.asCString()));
      } else if (command == ControlPayload::CommandDisconnect) {
        std::shared_ptr<OVIPCConnection> gone;
        {
          std::lock_guard<std::mutex> g(mutex);
          OVLOG(4, "On session: %s closing", sid.asCString());
          if (auto it = sessions.find(sid.asString()); it != sessions.end()) {
            gone = std::move(it->second);
            sessions.erase(it);
          }
        }
        if (gone) gone->disconnect();
      } else {
        OVLOG(1, "OVIPCPipeServer::OnServerMessage, recived unknow commnad: %s", command.c_str());
      }
    } catch (...) {
      // a broken control message is ignored
    }
  }

  void openSession(const std::string& sid, const juce::String& clientPipe) {
    // The client's pipe must be ours, in the same private folder.
    const juce::String path = OVIPCPipeServer::pipePath(clientPipe);
    if (path.isEmpty() || !pipeAcceptable(path, true)) return;
    auto conn = std::make_shared<OVIPCConnection>(onMessageThread, [this](const juce::MemoryBlock& b) { onSession(b); });
    if (!conn->connectToPipe(path, kReadUntilClosed)) return;
    Json::Value ack;
    ack[ControlPayload::SessionIDField] = sid;
    ack[ControlPayload::CommandField] = ControlPayload::CommandAcceptConnect;
    if (!sendJson(*conn, ack)) return;
    std::shared_ptr<OVIPCConnection> replaced;
    {
      std::lock_guard<std::mutex> g(mutex);
      if (closed) return;
      auto& slot = sessions[sid];
      replaced = std::move(slot);
      slot = conn;
    }
    if (replaced) replaced->disconnect();
  }

  void onSession(const juce::MemoryBlock& m) {
    std::lock_guard<std::mutex> g(mutex);
    try {
      Json::Value v;
      if (!json::parseQuiet(payloadText(m), v)) return;
      const Json::Value& sid = json::member(v, ControlPayload::SessionIDField);
      const Json::Value& msg = json::member(v, ControlPayload::MessageFiled);
      if (sid.isNull() || msg.isNull() || json::member(v, ControlPayload::CommandField).isString()) return;
      const std::string sessionId = json::str(sid);
      const std::string request = json::str(msg);
      auto it = sessions.find(sessionId);
      if (closed || it == sessions.end() || !it->second) return;
      ConcreteIPCMessage message(it->second, sessionId, request);
      if (receive) receive(message);
    } catch (const std::exception& e) {
      OVLOG(2, "OVIPCPipeServer::OnServerMessage, an exception has been caught: %s", e.what());
    } catch (...) {
      OVLOG(2, "OVIPCPipeServer::OnServerMessage, an unknow exception has been caught");
    }
  }

  void close() {
    std::shared_ptr<OVIPCConnection> l;
    {
      std::lock_guard<std::mutex> g(mutex);
      l = std::move(listener);
    }
    l.reset();  // no new control message after this
    Json::Value bye;
    bye[ControlPayload::SessionIDField] = id;
    bye[ControlPayload::CommandField] = ControlPayload::CommandDisconnect;
    std::vector<std::shared_ptr<OVIPCConnection>> all;
    {
      std::lock_guard<std::mutex> g(mutex);
      closed = true;
      receive = nullptr;
      for (auto& [sid, c] : sessions) {
        if (c) sendJson(*c, bye);
        all.push_back(std::move(c));
      }
      sessions.clear();
    }
    for (auto& c : all)
      if (c) c->disconnect();
  }
};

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
  return m_impl->listener != nullptr;
}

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
  auto conn = std::make_shared<OVIPCConnection>(m_impl->onMessageThread, [impl = m_impl.get()](const juce::MemoryBlock& b) {
    impl->onControl(b);
  });
  if (!conn->createPipe(path, kReadUntilClosed, false)) return false;
  chmod((path + "_in").toRawUTF8(), 0600);
  chmod((path + "_out").toRawUTF8(), 0600);
  std::lock_guard<std::mutex> g(m_impl->mutex);
  m_impl->id = juce::Uuid().toString().toStdString();
  m_impl->pipeName = pipeName;
  m_impl->listener = std::move(conn);
  m_impl->closed = false;
  return true;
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
  std::unique_ptr<OVIPCConnection> own;     // server end of the client's pipe
  std::unique_ptr<OVIPCConnection> server;  // client end of the server's pipe
  std::mutex m;
  std::deque<std::string> inbox;
  juce::WaitableEvent arrived;
  juce::String ownName;

  void push(const juce::MemoryBlock& b) {
    {
      std::lock_guard<std::mutex> g(m);
      inbox.push_back(payloadText(b));
    }
    arrived.signal();
  }
};

OVIPCPipeClient::OVIPCPipeClient(int timeoutMs) : impl_(std::make_unique<Impl>()), timeoutMs_(timeoutMs) {}

OVIPCPipeClient::~OVIPCPipeClient() { close(); }

bool OVIPCPipeClient::next(Json::Value& message) {
  const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs_);
  for (;;) {
    {
      std::lock_guard<std::mutex> g(impl_->m);
      if (!impl_->inbox.empty()) {
        const std::string t = impl_->inbox.front();
        impl_->inbox.pop_front();
        return json::parseQuiet(t, message);
      }
    }
    const auto now = juce::Time::getMillisecondCounter();
    if (now >= deadline) return false;
    impl_->arrived.wait(static_cast<int>(deadline - now));
  }
}

bool OVIPCPipeClient::open(const juce::String& serverPipeName) {
  sid_ = juce::Uuid().toString().toStdString();
  impl_->ownName = "client-" + juce::String(sid_);
  const juce::String ownPath = OVIPCPipeServer::pipePath(impl_->ownName);
  const juce::String serverPath = OVIPCPipeServer::pipePath(serverPipeName);
  if (ownPath.isEmpty() || serverPath.isEmpty()) return false;
  if (!pipeAcceptable(serverPath, true)) return false;
  impl_->own = std::make_unique<OVIPCConnection>(false, [impl = impl_.get()](const juce::MemoryBlock& b) { impl->push(b); });
  if (!impl_->own->createPipe(ownPath, kReadUntilClosed, true)) return false;
  chmod((ownPath + "_in").toRawUTF8(), 0600);
  chmod((ownPath + "_out").toRawUTF8(), 0600);
  impl_->server = std::make_unique<OVIPCConnection>(false, nullptr);
  if (!impl_->server->connectToPipe(serverPath, kReadUntilClosed)) return false;
  Json::Value req;
  req[ControlPayload::SessionIDField] = sid_;
  req[ControlPayload::CommandField] = ControlPayload::CommandRequesConnect;
  req[ControlPayload::ClientPipeNameField] = impl_->ownName.toStdString();
  if (!sendJson(*impl_->server, req)) return false;
  Json::Value ack;
  return next(ack) && json::str(json::member(ack, ControlPayload::CommandField)) == ControlPayload::CommandAcceptConnect &&
         json::str(json::member(ack, ControlPayload::SessionIDField)) == sid_;
}

bool OVIPCPipeClient::request(const std::string& text, std::string& reply) {
  if (!impl_->own) return false;
  Json::Value req;
  req[ControlPayload::SessionIDField] = sid_;
  req[ControlPayload::MessageFiled] = text;
  if (!sendJson(*impl_->own, req)) return false;
  Json::Value m;
  while (next(m)) {
    if (json::member(m, ControlPayload::MessageFiled).isString()) {
      reply = json::str(json::member(m, ControlPayload::MessageFiled));
      return true;
    }
  }
  return false;
}

void OVIPCPipeClient::close() {
  if (impl_->server) {
    Json::Value bye;
    bye[ControlPayload::SessionIDField] = sid_;
    bye[ControlPayload::CommandField] = ControlPayload::CommandDisconnect;
    sendJson(*impl_->server, bye);
  }
  impl_->server.reset();
  impl_->own.reset();
}

}  // namespace ov
