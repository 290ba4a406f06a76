#pragma once
// Diagnostic named-pipe command server (and its client). Transport only: what a request means
// is decided by OnReceived. The pipe lives in the user's private runtime folder and is only
// created when the debug-mode file enables it (CreateIfEnabled).
//
// The server serves until Close(): one thread reads the listening pipe and every session; a
// session is bound to its client's own pipe and answers only messages naming it; a frame above
// pipe::kMaxFrameBytes or with a wrong header closes its session (on the shared listening pipe
// it is skipped). Receivers run one at a time, on the message thread when asked for, otherwise
// on a thread of the server's own, never on the reading thread.
#include <json/json.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>

namespace util { class DebugModeManager; }

namespace ov {

namespace ControlPayload {
inline constexpr const char* SessionIDField = "SID";
inline constexpr const char* CommandField = "Command";
inline constexpr const char* CommandRequesConnect = "Req";
inline constexpr const char* CommandAcceptConnect = "Ack";
inline constexpr const char* CommandDisconnect = "Bye";
inline constexpr const char* ClientPipeNameField = "ClientPipeName";
inline constexpr const char* MessageFiled = "Msg";
}  // namespace ControlPayload

inline constexpr juce::uint32 kPipeMessageHeader = 0xf2b49e2c;
inline constexpr const char* kProductPipeName = "ZEMA FX 2";

class IPCMessage {
public:
  virtual ~IPCMessage() = default;
  virtual const std::string& GetRequest() const = 0;
  virtual bool Reply(const std::string& reply) const = 0;
};

class OVIPCPipeServer {
public:
  // timeoutMs bounds how long a reply or an acknowledgement may wait for the client to read.
  OVIPCPipeServer(int timeoutMs, bool callbacksOnMessageThread);
  virtual ~OVIPCPipeServer();
  OVIPCPipeServer(const OVIPCPipeServer&) = delete;
  OVIPCPipeServer& operator=(const OVIPCPipeServer&) = delete;

  // Creates the named pipe (a bare name, placed in pipeFolder()) and starts listening.
  // Refuses a pre-existing pipe that is not ours.
  bool Create(const juce::String& pipeName);
  // Creates the pipe only when the debug-mode record enables the pipe server.
  bool CreateIfEnabled(const util::DebugModeManager& debugMode, const juce::String& pipeName);
  // Says farewell to every session and closes the pipe. Subclasses call it in their destructor
  // so that no request reaches a half-destroyed receiver; the base destructor calls it too.
  // Requests not yet run are dropped and a reply still waiting for its client is ended; only a
  // receiver already running on another thread is waited for.
  void Close();

  virtual void OnReceived(const IPCMessage& message) = 0;

  const std::string& serverId() const;
  bool isListening() const;
  // Requests handed to their receiver's thread and not yet run.
  int waitingRequests() const;

  // The user-private folder that holds the pipes (created 0700); empty when it cannot be private.
  static juce::String pipeFolder();
  // The path of a pipe named by one component, or empty when the name is not a single component.
  static juce::String pipePath(const juce::String& pipeName);

  class OVIPCPipeServerImpl;

private:
  std::shared_ptr<OVIPCPipeServerImpl> m_impl;
};

// A server whose receiver runs a native command: the request's JSON object (first "{" to last
// "}") names the command in "cmd" with its parameters in "param"; the reply is the styled JSON of
// {"result": the command's result}. Commands run on the message thread.
class OVCommandPipeServer : public OVIPCPipeServer {
public:
  using Runner = std::function<Json::Value(const std::string& cmd, const Json::Value& param)>;
  OVCommandPipeServer(int timeoutMs, Runner runner) : OVIPCPipeServer(timeoutMs, true), runner_(std::move(runner)) {}
  ~OVCommandPipeServer() override { Close(); }
  void OnReceived(const IPCMessage& message) override;

private:
  Runner runner_;
};

// The client side of the protocol: its own pipe in the same private folder, one session.
class OVIPCPipeClient {
public:
  explicit OVIPCPipeClient(int timeoutMs = 2000);
  ~OVIPCPipeClient();
  // Opens a session with the server pipe; true once the "Ack" arrived.
  bool open(const juce::String& serverPipeName = kProductPipeName);
  // Sends one request and waits for its reply text; false on time-out.
  bool request(const std::string& text, std::string& reply);
  void close();
  const std::string& sessionId() const { return sid_; }
  // Waits for the next message on the client's pipe (parsed); false on time-out.
  bool next(Json::Value& message);

  class Impl;

private:
  std::unique_ptr<Impl> impl_;
  std::string sid_;
  int timeoutMs_;
};

}  // namespace ov
