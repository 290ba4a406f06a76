/*
 * Backs the application host interface with plain public fields, so a test sets the inputs
 * directly, runs a command and reads back what it changed. Scripts posted by handlers are the
 * exception: they are collected behind a lock in a shared list, which may be filled from other
 * threads. File paths all lie under the test's temporary root, and nothing here creates those
 * files.
 */
#pragma once
// The processor, engine and models as the application commands see them, in memory.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/AppTestSupport.h"
#include "commands/app/AppHost.h"

namespace apptest {

class FakeAppHost : public ov::commands::IAppHost {
public:
  explicit FakeAppHost(const TempRoot& root) : root_(root.root.string()) {}
  bool bpmIsGlobal() override { return global; }
  void setBpmIsGlobal(bool g) override { global = g; }
  double globalBpm() override { return globalTempo; }
  void setGlobalBpm(double b) override { globalTempo = b; }
  float presetBpm() override { return presetTempo; }
  void setPresetBpm(float b) override { presetTempo = b; }
  // Keeps a floor of 40 and has no upper limit: 20 is stored as 40, while 133 stays 133. The
  // preset and global setters store their value as given.
  void managerSetBpm(double b) override { managerTempo = b < 40.0 ? 40.0 : b; }
  double dawBpm() override { return daw; }
  int monoStereoStatus() override { return mono; }
  void setSystemParam(int rate, int, int) override { systemRate = rate; }
  Json::Value& frontEndData() override { return frontEnd; }
  void markFrontEndDataChanged() override { frontEndChanged = true; }
  void clearUndoHistory() override { ++undoCleared; }
  // The index is not checked; the array has room for 0 to 2.
  float inputParam(int i) override { return input[i].load(); }
  void setInputParam(int i, float v) override { input[i] = v; }
  bool setBoundInputLevel(float level) override {
    bound = level;
    return true;
  }
  int wrapperType() override { return wrapper; }
  double dspLoad() override { return load; }
  std::string hostPath() override { return host; }
  ScriptPoster scriptPoster() override {
    // The poster holds its own reference to the list, so it can still be called after this host is
    // gone.
    auto s = scripts_;
    return [s](const std::string& script) {
      std::lock_guard<std::mutex> g(s->lock);
      s->list.push_back(script);
    };
  }
  std::vector<std::string> scripts() {
    // Returns a copy taken under the lock, so the caller's snapshot does not change when later
    // scripts arrive.
    std::lock_guard<std::mutex> g(scripts_->lock);
    return scripts_->list;
  }
  std::string settingsMenuPath() override { return root_ + "/settingsMenu.json"; }
  std::string userSettingsPath() override { return root_ + "/settings.json"; }
  std::string announcementStatePath() override { return root_ + "/pa_state"; }

  bool global = false;
  double globalTempo = 120, managerTempo = 120, daw = 0;
  float presetTempo = 120;
  int mono = 0, undoCleared = 0, wrapper = 0, systemRate = 0;
  double load = 0;
  std::string host;
  Json::Value frontEnd{Json::objectValue};
  bool frontEndChanged = false;
  std::atomic<float> input[3] = {0.f, 0.f, 0.f};
  std::atomic<float> bound{-1.f};

private:
  struct Scripts {
    std::mutex lock;
    std::vector<std::string> list;
  };
  std::string root_;
  std::shared_ptr<Scripts> scripts_ = std::make_shared<Scripts>();
};

}  // namespace apptest
