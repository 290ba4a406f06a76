#pragma once
// What the application commands need of the processor, its engine and models, behind a narrow
// interface so that the handler builds and is tested without a window or a host.
#include <json/json.h>

#include <functional>
#include <string>

class IWebview;

namespace ov::commands {

class IAppHost {
public:
  virtual ~IAppHost() = default;

  // Tempo: the processor's global flag and tempo, the preset's tempo, the manager's tempo.
  virtual bool bpmIsGlobal() = 0;
  virtual void setBpmIsGlobal(bool global) = 0;
  virtual double globalBpm() = 0;
  virtual void setGlobalBpm(double bpm) = 0;
  virtual float presetBpm() = 0;
  virtual void setPresetBpm(float bpm) = 0;
  virtual void managerSetBpm(double bpm) = 0;
  virtual double dawBpm() = 0;
  virtual void setSystemParam(int sampleRate, int bufferSize, int channels) {}

  // Tuner and output.
  virtual bool isTunerOn() { return false; }
  virtual void tunerOn() {}
  virtual void tunerOff() {}
  virtual float tunerGetCent() { return 0.f; }
  virtual std::string tunerGetKey() { return {}; }
  virtual void tunerToggleMuteOutput() {}
  virtual bool tunerGetMuteStatus() { return false; }
  virtual float tunerGetA4Freq() { return 440.f; }
  virtual void tunerSetA4Freq(float) {}
  virtual int channelNum() { return 2; }
  virtual void muteOutput(bool) {}
  virtual int monoStereoStatus() { return 0; }

  // Models and stored page data.
  virtual bool previewing() { return false; }
  virtual Json::Value bottomBar() { return {}; }
  virtual void setBottomBar(const Json::Value&) {}
  virtual Json::Value& frontEndData() = 0;
  virtual void markFrontEndDataChanged() {}
  virtual void settingsModelFromTemplate(const Json::Value&) {}
  virtual void clearUndoHistory() {}
  virtual std::string ampFolder(const std::string& id) { return {}; }
  // Icons as data URLs: generation 1 or 2 amps, and pedal presets; empty when unknown.
  virtual std::string ampIconDataUrl(int generation, const std::string& id) { return {}; }
  virtual std::string pedalIconDataUrl(const std::string& id) { return {}; }

  // The engine's input block (automatic gain): parameters 0 switch, 1 time, 2 level; and the
  // block bound to the bottom bar's input level (false when none is bound).
  virtual float inputParam(int index) { return 0.f; }
  virtual void setInputParam(int index, float value) {}
  virtual bool setBoundInputLevel(float level) { return false; }

  // Host facts.
  virtual int wrapperType() { return 0; }
  virtual double dspLoad() { return 0.0; }
  virtual int xRunCount() { return 0; }
  virtual std::string hostPath() { return {}; }
  // The plug-in framework's name for the host application; "Unknown" when not recognised.
  virtual std::string hostDescription() { return "Unknown"; }
  virtual std::string bundleVersion() { return {}; }

  // Page side: scripts go to the editor's page on the message thread, later, and are dropped
  // once the editor is gone. Callable from any thread.
  using ScriptPoster = std::function<void(const std::string&)>;
  // A poster that may be kept and called after this host is gone (it then drops the script).
  virtual ScriptPoster scriptPoster() = 0;
  void postScript(const std::string& script) { scriptPoster()(script); }
  // Files of the product (the tests' temporary root in tests).
  virtual std::string settingsMenuPath();
  virtual std::string userSettingsPath();
  virtual std::string announcementStatePath();
};

}  // namespace ov::commands
