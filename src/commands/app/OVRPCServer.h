#pragma once
// The bridge to the optional RPC library: loads it from the absolute path a setting names (and
// from nowhere else), creates and starts one server in it, and carries messages and replies.
#include <json/json.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ov::commands {

class OVRPCServer {
public:
  using Callback = std::function<void(const std::string&)>;
  // An empty or relative path leaves the bridge idle for good.
  explicit OVRPCServer(std::string libraryPath);
  ~OVRPCServer();
  bool Start();
  void AddCallback(Callback callback);
  void AddMessage(const std::string& text);
  void Stop();

  class OVRPCServerImpl;

private:
  std::unique_ptr<OVRPCServerImpl> m_impl;
};

// The reply to one message (styled JSON text, "null\n" for no result), or nullopt-like false when
// the message is not JSON. run executes (key, command, params, result) where commands belong (the
// message thread) and returns false when it could not; refused names answer null unrun.
bool rpcReply(const std::string& message,
              const std::function<bool(const std::string& key, const std::string& command, const Json::Value& params,
                                       Json::Value& result)>& run,
              const std::function<bool(const std::string& fullName)>& refused, std::string& reply);

}  // namespace ov::commands
