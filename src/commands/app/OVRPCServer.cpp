/*
 * Binds six C entry points of a library loaded at run time and drives one server object through
 * them. Start must succeed before callbacks or messages have any effect. Incoming data passes
 * through one static function, which finds the implementation object by its context pointer and
 * hands the text to the registered callbacks. rpcReply is independent of the server: it turns one
 * message text into a command call and a reply text.
 */
#include "commands/app/OVRPCServer.h"

#include <dlfcn.h>

#include <mutex>

#include "app/JsonSafe.h"
#include "app/Log.h"

namespace ov::commands {

namespace {
using FnServerCbType = void (*)(const char* data, unsigned int count, void* context);
struct EntryPoints {
  void* (*CreateServer)() = nullptr;
  void (*DeleteServer)(void*) = nullptr;
  bool (*StartServer)(void*) = nullptr;
  void (*StopServer)(void*) = nullptr;
  void (*AddServerCallback)(void*, FnServerCbType, void*) = nullptr;
  void (*AddServerMessage)(void*, const char*, unsigned int) = nullptr;
};
template <typename T>
bool bind(void* handle, const char* name, T& out) {
  out = reinterpret_cast<T>(::dlsym(handle, name));
  return out != nullptr;
}
}  // namespace

class OVRPCServer::OVRPCServerImpl {
public:
  explicit OVRPCServerImpl(std::string path) : path(std::move(path)) {}
  // The library knows only a C function and a context, so this trampoline stands in for the whole
  // callback list. The bytes are copied by count and need no end byte; null data becomes an empty
  // text whatever the count.
  static void FnServerCb(const char* data, unsigned int count, void* context) {
    if (!context) {
      OVLOG(OV_LOG_ERR, "RPC Server callback error, no context pointer is provided");
      return;
    }
    auto* self = static_cast<OVRPCServerImpl*>(context);
    const std::string text(data ? data : "", data ? count : 0);
    for (const auto& cb : self->callbacks) cb(text);
  }

  std::string path;
  void* handle = nullptr;
  std::unique_ptr<EntryPoints> table;
  void* server = nullptr;
  std::vector<Callback> callbacks;
};

OVRPCServer::OVRPCServer(std::string libraryPath) : m_impl(std::make_unique<OVRPCServerImpl>(std::move(libraryPath))) {}

bool OVRPCServer::Start() {
  auto& d = *m_impl;
  if (d.handle) {
    OVLOG(OV_LOG_LOG, "RPC Server has already been started!");
    return true;
  }
  // Only an absolute path that a setting names; never a search of the library path.
  if (d.path.empty() || d.path[0] != '/') return false;
  void* h = ::dlopen(d.path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!h) return false;
  auto t = std::make_unique<EntryPoints>();
  // All six names must resolve. If one is missing the library is unloaded and the handle stays
  // null, so a later Start tries afresh.
  if (!bind(h, "CreateServer", t->CreateServer) || !bind(h, "DeleteServer", t->DeleteServer) ||
      !bind(h, "StartServer", t->StartServer) || !bind(h, "StopServer", t->StopServer) ||
      !bind(h, "AddServerCallback", t->AddServerCallback) || !bind(h, "AddServerMessage", t->AddServerMessage)) {
    ::dlclose(h);
    return false;
  }
  d.handle = h;
  d.table = std::move(t);
  d.server = d.table->CreateServer();
  if (!d.server) return false;
  return d.table->StartServer(d.server);
}

void OVRPCServer::AddCallback(Callback callback) {
  auto& d = *m_impl;
  // A callback added before the server exists is dropped, not kept for later.
  if (!d.handle || !d.server) return;
  d.callbacks.push_back(std::move(callback));
  // Only the first callback registers the trampoline. Registering it again for a second one would
  // risk running the whole list twice per message.
  if (d.callbacks.size() == 1) d.table->AddServerCallback(d.server, &OVRPCServerImpl::FnServerCb, m_impl.get());
}

void OVRPCServer::AddMessage(const std::string& text) {
  auto& d = *m_impl;
  if (d.handle && d.server) d.table->AddServerMessage(d.server, text.data(), static_cast<unsigned int>(text.size()));
}

void OVRPCServer::Stop() {
  auto& d = *m_impl;
  if (d.handle && d.server) d.table->StopServer(d.server);
}

OVRPCServer::~OVRPCServer() {
  auto& d = *m_impl;
  Stop();
  // The entry points live in the library, so the server has to be deleted before dlclose. The
  // callback context, m_impl, is destroyed only after this body ends.
  if (d.table) d.table->DeleteServer(d.server);
  if (d.handle) ::dlclose(d.handle);
}

bool rpcReply(const std::string& message,
              const std::function<bool(const std::string&, const std::string&, const Json::Value&, Json::Value&)>& run,
              const std::function<bool(const std::string&)>& refused, std::string& reply) {
  Json::Value msg;
  if (!json::parseQuiet(message, msg)) {
    OVLOG(OV_LOG_ERR, "read fail. error message = %s", "not a JSON text");
    return false;
  }
  // A commandType of "A" and a commandName of "B" are checked by refused as "A.B" but passed to
  // run separately.
  const std::string key = json::str(json::member(msg, "commandType"));
  const std::string command = json::str(json::member(msg, "commandName"));
  const Json::Value params = json::member(msg, "param");
  Json::Value result;
  if (refused && refused(key + "." + command))
    OVLOG(OV_LOG_ERR, "RPC command refused: %s.%s", key.c_str(), command.c_str());
  else if (!run(key, command, params, result))
    result = Json::Value();
  // After a refusal or a failed run the result is null, so the sender still gets an answer; reply
  // is left untouched only when the parse fails.
  reply = result.toStyledString();
  return true;
}

}  // namespace ov::commands
