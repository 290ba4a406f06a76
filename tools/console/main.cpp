// The command console: builds the processor and its editor without a window or a page server,
// in the product root OV_ROOT (or --root DIR), and runs page commands through the same bridge the
// page uses. For each command it prints the answer and the scripts the page would receive.
//
//   ovconsole [--root DIR] [--log] KEY.Command [JSON] [KEY.Command [JSON]] ...
//
// A JSON argument is any argument that does not look like "KEY.Command"; a command without one
// gets null.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/Log.h"
#include "platform/webhost/IWebview.h"
#include "plugin/OVAudioProcessor.h"
#include "plugin/editor/OVAudioEditor.h"
#include "sigpath/manager/standins/StandIns.h"

namespace {

// The page as the console sees it: scripts are collected, commands go to the delegate.
class ConsoleWebview : public IWebview {
public:
  void create(juce::Component*, const std::string&, bool) override {}
  void resize(int, int) override {}
  std::string evaluateScript(const std::string& script) override {
    std::lock_guard<std::mutex> g(mutex);
    scripts.push_back(script);
    return {};
  }
  void setDelegte(IWebviewDelegate* d) override { delegate_ = d; }
  void reload() override {}
  void repaint() override {}
  IWebviewDelegate* delegate() override { return delegate_; }
  void setVisible(bool) override {}
  void handleJuceCommandMessage(int) override {}

  std::vector<std::string> take() {
    std::lock_guard<std::mutex> g(mutex);
    auto s = std::move(scripts);
    scripts.clear();
    return s;
  }

private:
  std::mutex mutex;
  std::vector<std::string> scripts;
  IWebviewDelegate* delegate_ = nullptr;
};

bool isCommandName(const std::string& s) {
  const size_t dot = s.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == s.size()) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_')) return false;
  return true;
}

void pump(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> commands;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--root" && i + 1 < argc) {
      setenv("OV_ROOT", argv[++i], 1);
    } else if (a == "--log") {
      gDebugOutputManager.mask |= 0x7f;
      gDebugOutputManager.echoToStderr = true;
    } else if (a == "--help" || a == "-h") {
      std::printf("usage: ovconsole [--root DIR] [--log] KEY.Command [JSON] ...\n");
      return 0;
    } else if (isCommandName(a)) {
      commands.emplace_back(a, "null");
    } else if (!commands.empty()) {
      commands.back().second = a;
    } else {
      std::fprintf(stderr, "ovconsole: parameters before a command: %s\n", a.c_str());
      return 2;
    }
  }
  if (commands.empty()) {
    std::fprintf(stderr, "usage: ovconsole [--root DIR] [--log] KEY.Command [JSON] ...\n");
    return 2;
  }

  if (!ov::standins::kEngineStandInsRegistered) {
    std::fprintf(stderr, "ovconsole: the engine stand-ins are missing\n");
    return 1;
  }
  juce::ScopedJuceInitialiser_GUI gui;
  ConsoleWebview* view = nullptr;
  OVAudioEditor::setWebviewFactory([&view] {
    auto v = std::make_unique<ConsoleWebview>();
    view = v.get();
    return v;
  });
  int status = 0;
  {
    auto processor = std::make_unique<OVAudioProcessor>();
    std::unique_ptr<juce::AudioProcessorEditor> window(processor->createEditor());
    for (int i = 0; i < 200 && !(view && view->delegate()); ++i) pump(10);
    if (!view || !view->delegate()) {
      std::fprintf(stderr, "ovconsole: the editor made no page bridge\n");
      status = 1;
    } else {
      view->take();
      for (const auto& [cmd, param] : commands) {
        const std::string reply = view->delegate()->executeNativeCommand(cmd, param);
        pump(20);  // answers that come later (promises, queued events)
        std::printf("> %s %s\n%s", cmd.c_str(), param.c_str(), reply.c_str());
        for (const auto& s : view->take()) std::printf("script: %s\n", s.c_str());
      }
    }
    window.reset();
    processor.reset();
  }
  OVAudioEditor::setWebviewFactory({});
  std::fflush(stdout);
  return status;
}
