#pragma once
// The page's "GuitarModeling" commands on instruments, profiles and guitar-modelling presets.
// The effect is reached through a narrow block interface, so the handler builds and is tested
// without the audio engine. Malformed parameters answer the command's failure value; no JSON
// exception leaves a command.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/NativeCommandHandler.h"

namespace ov::libraries {

class GuitarModelingMgr;

// What the commands use of the guitar-modelling block and its model.
class IGuitarModelingBlock {
public:
  virtual ~IGuitarModelingBlock() = default;
  virtual int paramCount() = 0;
  virtual float paramValue(int index) = 0;
  virtual void setParam(int index, float value) = 0;
  virtual int getBinaryDataSize(int channel) = 0;
  virtual bool getBinaryData(int channel, float* buffer, int bytes) = 0;
  virtual bool setBinaryData(int channel, const float* data, int bytes) = 0;
  // Marks the model's parameters as committed by the page.
  virtual void setReady() {}
  virtual bool isReady() { return false; }
  // The effect's realtime values; the audio thread writes them, each one float.
  virtual int realtimeDataSize(int id) { return 0; }
  virtual void getRealtimeData(int id, float* buffer, int bytes) {}
  // The largest absolute sample of the latest audio block's first input channel.
  virtual float inputPeak() { return 0.0f; }
};

class MonitorInputSoundQualityThread;

class GuitarModelingNativeCommandHandler : public NativeCommandHandler {
public:
  struct Services {
    // Evaluates a script in the page, later, on the message thread; callable from any thread.
    std::function<void(const std::string&)> postScript;
    // Takes the rest of the rig out of the path while a profile is learned (true), or puts it back.
    std::function<void(bool)> setRigBypass;
  };

  GuitarModelingNativeCommandHandler(GuitarModelingMgr* manager, IGuitarModelingBlock* block, Services services = {});
  // Stops and joins the input monitor.
  ~GuitarModelingNativeCommandHandler() override;
  void processCommand(NativeContext& context) override;

protected:
  // Stops and joins the monitor: a subclass that owns the block calls it before the block goes.
  void stopMonitor();

private:
  void AddInstrument(NativeContext& ctx);
  void SetInstrument(NativeContext& ctx);
  void DeleteInstrument(NativeContext& ctx);
  void GetInstrumentList(NativeContext& ctx);
  void FinishProfiling(NativeContext& ctx);
  void LoadProfilingData(NativeContext& ctx);
  void SavePreset(NativeContext& ctx);
  void SaveAsPreset(NativeContext& ctx);
  void GetPresetList(NativeContext& ctx);
  void LoadPreset(NativeContext& ctx);
  void DeletePreset(NativeContext& ctx);
  void GetCurrentPreset(NativeContext& ctx);
  void SaveTempPreset(NativeContext& ctx);
  void LoadTempPreset(NativeContext& ctx);
  void IsFxParameterReady(NativeContext& ctx);
  void GetFxParameter(NativeContext& ctx);
  void SetFxParameter(NativeContext& ctx);
  void GetRealTimeData(NativeContext& ctx);
  void GetWaveformData(NativeContext& ctx);
  void StartMonitorInputSound(NativeContext& ctx);
  void StopMonitorInputSound(NativeContext& ctx);
  void GetSkipInstructionPage(NativeContext& ctx);
  void SetSkipInstructionPage(NativeContext& ctx);

  void AddDefaultProfiling(const std::string& instrumentId, NativeContext& ctx, int position);
  Json::Value readChannel(int channel);
  Json::Value snapshot();
  void applyProfile(int pickupType, const Json::Value& profile);
  void setParams(const Json::Value& params);

  GuitarModelingMgr* m_manager;
  IGuitarModelingBlock* m_block;
  Services m_services;
  std::unique_ptr<MonitorInputSoundQualityThread> m_monitor;
};

}  // namespace ov::libraries
