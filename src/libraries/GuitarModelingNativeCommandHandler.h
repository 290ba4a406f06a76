#pragma once
// The page's "GuitarModeling" commands on instruments, profiles and guitar-modelling presets.
// The effect is reached through a narrow block interface, so the handler builds and is tested
// without the audio engine. Malformed parameters answer the command's failure value; no JSON
// exception leaves a command.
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
};

class GuitarModelingNativeCommandHandler : public NativeCommandHandler {
public:
  GuitarModelingNativeCommandHandler(GuitarModelingMgr* manager, IGuitarModelingBlock* block);
  void processCommand(NativeContext& context) override;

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

  void AddDefaultProfiling(const std::string& instrumentId, NativeContext& ctx, int position);
  Json::Value readChannel(int channel);
  Json::Value snapshot();
  void applyProfile(int pickupType, const Json::Value& profile);
  void setParams(const Json::Value& params);

  GuitarModelingMgr* m_manager;
  IGuitarModelingBlock* m_block;
};

}  // namespace ov::libraries
