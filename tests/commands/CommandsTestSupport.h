#pragma once
// Doubles for the command tests: a web view that records scripts, an editor that records alerts,
// and log checks.
#include <mutex>
#include <string>
#include <vector>

#include "app/AppTestSupport.h"
#include "platform/webhost/IWebview.h"

namespace commandstest {

class RecordingWebview : public IWebview {
public:
  void create(juce::Component*, const std::string&, bool) override {}
  void resize(int, int) override {}
  std::string evaluateScript(const std::string& script) override {
    std::lock_guard<std::mutex> g(mutex);
    scripts.push_back(script);
    return {};
  }
  void setDelegte(IWebviewDelegate*) override {}
  void reload() override {}
  void repaint() override {}
  IWebviewDelegate* delegate() override { return nullptr; }
  void setVisible(bool) override {}
  void handleJuceCommandMessage(int) override {}
  std::vector<std::string> taken() {
    std::lock_guard<std::mutex> g(mutex);
    auto s = scripts;
    scripts.clear();
    return s;
  }
  std::mutex mutex;
  std::vector<std::string> scripts;
};

inline bool logged(apptest::CaptureLogger& log, const std::string& text) {
  const juce::ScopedLock g(log.lock);
  for (const auto& l : log.lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace commandstest
