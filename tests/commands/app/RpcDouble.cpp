// A double of the RPC library: the six entry points the bridge binds, plus controls for the test
// (deliver a message from a thread of its own, read the replies and the call counts).
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {
using Cb = void (*)(const char*, unsigned int, void*);
// The lock guards replies only; the callback and its context are set before any message is
// delivered.
struct Server {
  Cb cb = nullptr;
  void* context = nullptr;
  std::vector<std::string> replies;
  std::mutex lock;
};
// The server created last, which is the one the controls below act on; null when none exists or it
// has been deleted.
Server* gServer = nullptr;
// Kept outside Server so that the counts survive its deletion. They last as long as the library
// stays loaded.
int gCreates = 0, gStops = 0, gDeletes = 0, gCallbacks = 0;
bool gFailCreate = false;
}  // namespace

extern "C" {
__attribute__((visibility("default"))) void* CreateServer() {
  // Counted before the failure check, so a failed create is included.
  ++gCreates;
  if (gFailCreate) return nullptr;
  gServer = new Server;
  return gServer;
}
__attribute__((visibility("default"))) void DeleteServer(void* s) {
  ++gDeletes;
  // Deleting null does nothing in C++, but the call has been counted by then, which is how the
  // failed create test sees it.
  delete static_cast<Server*>(s);
  if (s == gServer) gServer = nullptr;
}
__attribute__((visibility("default"))) bool StartServer(void*) { return true; }
__attribute__((visibility("default"))) void StopServer(void*) { ++gStops; }
__attribute__((visibility("default"))) void AddServerCallback(void* s, Cb cb, void* context) {
  ++gCallbacks;
  // There is one slot, so a second registration would replace the first.
  static_cast<Server*>(s)->cb = cb;
  static_cast<Server*>(s)->context = context;
}
__attribute__((visibility("default"))) void AddServerMessage(void* s, const char* data, unsigned int n) {
  auto* server = static_cast<Server*>(s);
  std::lock_guard<std::mutex> g(server->lock);
  // Copies exactly n bytes, so the data needs no terminator and may be released after the call.
  server->replies.emplace_back(data, n);
}

// Controls.
__attribute__((visibility("default"))) void RpcDoubleDeliver(const char* text, unsigned int n) {
  if (!gServer || !gServer->cb) return;
  std::string copy(text, n);
  // Runs the callback on another thread but joins it, so every reply made inside the callback is
  // there when this returns. The lock is not held meanwhile, since the callback may call
  // AddServerMessage, which takes it.
  std::thread([copy] { gServer->cb(copy.data(), static_cast<unsigned int>(copy.size()), gServer->context); }).join();
}
__attribute__((visibility("default"))) int RpcDoubleReplyCount() {
  if (!gServer) return 0;
  std::lock_guard<std::mutex> g(gServer->lock);
  return int(gServer->replies.size());
}
__attribute__((visibility("default"))) const char* RpcDoubleReply(int i) {
  std::lock_guard<std::mutex> g(gServer->lock);
  // The index must lie below the reply count. The pointer holds only until another reply is added
  // or the server is deleted.
  return gServer->replies[size_t(i)].c_str();
}
__attribute__((visibility("default"))) void RpcDoubleCounts(int* out) {
  out[0] = gCreates;
  out[1] = gStops;
  out[2] = gDeletes;
  out[3] = gCallbacks;
}
__attribute__((visibility("default"))) void RpcDoubleFailCreate(bool fail) { gFailCreate = fail; }
}
