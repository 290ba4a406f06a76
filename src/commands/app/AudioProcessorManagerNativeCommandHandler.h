#pragma once
// The page's application requests: tempo and system parameters, tuner, mute, bottom bar,
// front-end data, settings, announcements, the credential, automatic input level, and what the
// plug-in runs in.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/NativeCommandHandler.h"
#include "commands/app/AppHost.h"

namespace ov::commands {

class Announcements;
class AsyncCurlConnectionHandler;

// "Native.resolve(<id>, <value>)": the id JSON-quoted, the value as compact JSON (empty: none).
std::string resolvePromiseScript(const std::string& promiseId, const Json::Value& value, bool hasValue = true);

class AudioProcessorManagerNativeCommandHandler : public NativeCommandHandler {
public:
  explicit AudioProcessorManagerNativeCommandHandler(IAppHost& host);
  ~AudioProcessorManagerNativeCommandHandler() override;

  // Level events come this often; a timed detection finishes after this long.
  static constexpr int kDetectPeriodMs = 100;
  static constexpr int kDetectTimeMs = 4000;

  // Host-fact helpers.
  static double loadPercent(double load);
  static std::string hostVersionOf(const std::string& path);
  static std::string hostNameOf(const std::string& path);
  static std::string appFormatOf(int wrapperType);
  static std::string osVersion();

private:
  void startDetection(bool timeLimit);
  void detect(bool timeLimit, unsigned generation);
  void joinFinishedDetections(bool all);

  IAppHost& m_host;
  std::shared_ptr<Announcements> m_announcements;
  std::unique_ptr<AsyncCurlConnectionHandler> m_backend;
  std::string m_backendBase;
  // Detection workers: each runs while its generation is current and the handler lives.
  std::mutex m_detectLock;
  std::vector<std::thread> m_detections;
  std::atomic<unsigned> m_generation{0};
  std::atomic<bool> m_closing{false};
};

}  // namespace ov::commands
