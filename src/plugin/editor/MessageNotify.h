#pragma once
// The editor's notify queue: events raised on other threads wait here and one thread hands them
// to the page in order; parameter changes are coalesced (the last value of each wins).
#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class IWebview;

class OVMessage {
public:
  virtual ~OVMessage() = default;
  // The script that tells the page.
  virtual std::string script() const = 0;
};

class MessageNotifyData {
public:
  void push(std::shared_ptr<OVMessage> m);
  void updateParam(int fx, int param, float value);
  void clear();
  void wake();

  std::recursive_mutex lock;
  std::deque<std::shared_ptr<OVMessage>> queue;
  std::map<std::pair<int, int>, float> params;
  std::mutex wakeLock;
  std::condition_variable wakeCv;
  bool woken = false;
};

class MessageNotifyThread : public juce::Thread {
public:
  MessageNotifyThread(MessageNotifyData& data, IWebview& view);
  void run() override;
  std::atomic<bool> running{true};

private:
  MessageNotifyData& data_;
  IWebview& view_;
};
