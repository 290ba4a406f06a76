#pragma once
// Doubles for the editor tests: a bare processor, a host that records what the editor asks of
// it, a web view that records scripts, a raw loopback HTTP client, and message-loop pumping.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/webhost/IWebview.h"
#include "plugin/editor/EditorHost.h"
#include "plugin/editor/NativeCommandHandler.h"

namespace edtest {

class BareProcessor : public juce::AudioProcessor {
public:
  BareProcessor()
      : juce::AudioProcessor(BusesProperties()
                                 .withInput("In", juce::AudioChannelSet::stereo(), true)
                                 .withOutput("Out", juce::AudioChannelSet::stereo(), true)) {}
  const juce::String getName() const override { return "bare"; }
  void prepareToPlay(double, int) override {}
  void releaseResources() override {}
  void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
  double getTailLengthSeconds() const override { return 0; }
  bool acceptsMidi() const override { return false; }
  bool producesMidi() const override { return false; }
  juce::AudioProcessorEditor* createEditor() override { return nullptr; }
  bool hasEditor() const override { return false; }
  int getNumPrograms() override { return 1; }
  int getCurrentProgram() override { return 0; }
  void setCurrentProgram(int) override {}
  const juce::String getProgramName(int) override { return {}; }
  void changeProgramName(int, const juce::String&) override {}
  void getStateInformation(juce::MemoryBlock&) override {}
  void setStateInformation(const void*, int) override {}
};

// A handler whose commands are given by the test.
class TableHandler : public NativeCommandHandler {
public:
  void add(const std::string& name, Command c) { m_commands[name] = std::move(c); }
};

class FakeHost : public IEditorHost {
public:
  juce::AudioProcessor& audioProcessor() override { return proc; }
  double currentSampleRate() const override { return 48000.0; }
  std::unique_ptr<NativeCommandHandler> makeHandler(const std::string& key, OVAudioEditor&) override {
    auto it = handlers.find(key);
    if (it == handlers.end()) return nullptr;
    return it->second();
  }
  void setMidiLearnCallback(std::function<void(const juce::MidiMessage&)> cb) override { learn = std::move(cb); }
  void setMidiNotifyCallback(std::function<void(int, int)> cb) override { notify = std::move(cb); }
  void endMidiLearn() override { ++learnEnded; }
  void processMidi(int cc, float v, const std::function<void(const ov::FxIndex&, int, float)>& onChange) override {
    ++midiApplied;
    if (onChange) onChange(ov::FxIndex{0, 0, 0}, cc, v / 127.f);
  }
  bool editorFocusGained() override { return midiChangedOnDisk; }
  float outputLevelDb(int) override { return -100.f; }

  BareProcessor proc;
  std::map<std::string, std::function<std::unique_ptr<NativeCommandHandler>()>> handlers;
  std::function<void(const juce::MidiMessage&)> learn;
  std::function<void(int, int)> notify;
  int learnEnded = 0, midiApplied = 0;
  bool midiChangedOnDisk = false;
};

class FakeWebview : public IWebview {
public:
  void create(juce::Component*, const std::string& u, bool) override { url = u; ++created; }
  void resize(int w, int h) override { width = w, height = h; }
  std::string evaluateScript(const std::string& s) override {
    std::lock_guard<std::mutex> g(m);
    scripts.push_back(s);
    return {};
  }
  void setDelegte(IWebviewDelegate* d) override { del = d; }
  void reload() override { ++reloads; }
  void repaint() override { ++repaints; }
  IWebviewDelegate* delegate() override { return del; }
  void setVisible(bool v) override { visible = v; }
  void handleJuceCommandMessage(int id) override { commands.push_back(id); }
  std::vector<std::string> taken() {
    std::lock_guard<std::mutex> g(m);
    return scripts;
  }
  std::mutex m;
  std::vector<std::string> scripts;
  std::vector<int> commands;
  std::string url;
  IWebviewDelegate* del = nullptr;
  int created = 0, reloads = 0, repaints = 0, width = 0, height = 0;
  bool visible = false;
};

struct HttpReply {
  int status = 0;
  std::string head, body;
};

// One request on a fresh connection; raw is sent as it stands.
inline HttpReply rawHttp(int port, const std::string& raw) {
  HttpReply r;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return r;
  }
  ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
  std::string all;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    all.append(buf, static_cast<size_t>(n));
    // Stop at the end of a body of known length (a peer may keep the connection open).
    const size_t e = all.find("\r\n\r\n");
    if (e == std::string::npos) continue;
    std::string lowerHead = all.substr(0, e);
    for (auto& ch : lowerHead) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const size_t cl = lowerHead.find("content-length:");
    if (cl != std::string::npos && all.size() >= e + 4 + std::strtoul(lowerHead.c_str() + cl + 15, nullptr, 10)) break;
  }
  ::close(fd);
  const size_t e = all.find("\r\n\r\n");
  if (e == std::string::npos) return r;
  r.head = all.substr(0, e);
  r.body = all.substr(e + 4);
  if (r.head.size() > 12) r.status = std::atoi(r.head.c_str() + 9);
  return r;
}

inline HttpReply httpRequest(int port, const std::string& method, const std::string& path, const std::string& body = "",
                             const std::vector<std::string>& headers = {}, bool defaultHost = true) {
  std::string raw = method + " " + path + " HTTP/1.1\r\n";
  if (defaultHost) raw += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& h : headers) raw += h + "\r\n";
  if (!body.empty() || method == "POST") raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  raw += "Connection: close\r\n\r\n" + body;
  return rawHttp(port, raw);
}

// Runs work on a worker thread while this (the message) thread dispatches messages.
inline void pumpWhile(const std::function<void()>& work) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    work();
    done = true;
  });
  while (!done) juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
  t.join();
}

inline void pumpFor(int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil(ms); }

// The limit of the waits below only ends a hung test: a loaded or sanitised machine may take
// seconds to schedule a thread or fire a timer.
inline constexpr std::chrono::seconds kPatience{60};

// Runs the message loop until the predicate holds.
template <typename F>
bool pumpUntil(F&& done) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pumpFor(10);
  }
}

// Polls until the predicate holds, without running the message loop.
template <typename F>
bool pollFor(F&& done) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace edtest
