/*
 * Connects the library command handlers to the live engine and editor. A key picks the handler,
 * which is given callbacks instead of direct engine pointers: scripts go to the web view through
 * the message thread, and the engine block is looked up again at each use. The guitar-modelling
 * handler also owns the adapter through which it reads and writes that block. At start-up the
 * lists are loaded first, then the temporary preset is filled from the block's current parameter
 * values.
 */
#include "libraries/LibraryWiring.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/Log.h"
#include "engine/ZemaBlock.h"
#include "libraries/FileBrowser.h"
#include "libraries/GuitarModelingLists.h"
#include "libraries/GuitarModelingNativeCommandHandler.h"
#include "libraries/IRLoaderNativeCommandHandler.h"
#include "plugin/editor/OVAudioEditor.h"
#include "sigpath/RuvoSigPathImpl.h"

namespace ov::libraries {
namespace {

// The engine's guitar-modelling block as the commands see it.
class EngineGuitarModelingBlock : public IGuitarModelingBlock {
public:
  // Holds a way to find the block, not the block itself, so a block that does not exist yet reads
  // as zeros and ignores writes. The ready flag belongs to the caller and must outlive this
  // adapter.
  EngineGuitarModelingBlock(std::function<ov::zema::IBlock*()> block, std::atomic<bool>* ready)
      : m_block(std::move(block)), m_ready(ready) {}
  int paramCount() override { return b() ? b()->paramCount() : 0; }
  float paramValue(int i) override { return b() ? b()->paramValue(i) : 0.0f; }
  void setParam(int i, float v) override {
    if (b()) b()->setParam(i, v);
  }
  int getBinaryDataSize(int ch) override { return b() ? b()->getBinaryDataSize(ch) : 0; }
  bool getBinaryData(int ch, float* buf, int bytes) override { return b() && b()->getBinaryData(ch, buf, bytes) != 0; }
  bool setBinaryData(int ch, const float* data, int bytes) override {
    return b() && b()->setBinaryData(ch, const_cast<float*>(data), bytes) != 0;
  }
  void setReady() override {
    if (m_ready) m_ready->store(true);
  }
  bool isReady() override { return m_ready && m_ready->load(); }
  int realtimeDataSize(int id) override { return b() ? b()->realtimeDataSize(id) : 0; }
  void getRealtimeData(int id, float* buf, int bytes) override {
    if (b()) b()->getRealtimeData(id, buf, bytes);
  }
  float inputPeak() override {
    // A cast from null gives null, so a missing block and a block of another type both report a
    // peak of 0.
    auto* g = dynamic_cast<ov::zema::GuitarModelingImpl*>(b());
    return g ? g->inputPeak() : 0.0f;
  }

private:
  ov::zema::IBlock* b() { return m_block ? m_block() : nullptr; }
  std::function<ov::zema::IBlock*()> m_block;
  std::atomic<bool>* m_ready;
};

// The guitar-modelling handler with the block adapter it uses, which lives as long as it does.
class EngineGuitarModelingHandler : public GuitarModelingNativeCommandHandler {
public:
  // The base is built before m_block, so block.get() is read while the parameter still owns the
  // adapter; the move into m_block keeps the same address valid for the base.
  EngineGuitarModelingHandler(GuitarModelingMgr* m, std::unique_ptr<EngineGuitarModelingBlock> block, Services s)
      : GuitarModelingNativeCommandHandler(m, block.get(), std::move(s)), m_block(std::move(block)) {}
  // m_block is destroyed before the base destructor runs, so the monitor has to stop here, while
  // the adapter the base points to still exists.
  ~EngineGuitarModelingHandler() override { stopMonitor(); }

private:
  std::unique_ptr<EngineGuitarModelingBlock> m_block;
};

std::function<void(const std::string&)> poster(OVAudioEditor& editor) {
  // Made here on the message thread; workers only copy it, the message thread checks it.
  juce::Component::SafePointer<OVAudioEditor> view(&editor);
  // The script is copied into the queued call, and a script that arrives after the editor is gone,
  // or before it has a web view, is dropped.
  return [view](const std::string& script) {
    juce::MessageManager::callAsync([view, script] {
      if (OVAudioEditor* e = view.getComponent())
        if (IWebview* w = e->webview()) w->evaluateScript(script);
    });
  };
}

}  // namespace

std::unique_ptr<NativeCommandHandler> makeLibraryHandler(const std::string& key, OVAudioEditor& editor,
                                                         juce::AudioProcessor* processor, const LibraryCollaborators& c) {
  if (key == "IRLoader") {
    IRLoaderNativeCommandHandler::Services s;
    s.postScript = poster(editor);
    s.sigPath = c.sigPath;
    s.reveal = revealInFileBrowser;
    s.moveToTrash = moveToTrash;
    auto h = std::make_unique<IRLoaderNativeCommandHandler>(c.factoryIrLibrary, c.userIrLibrary, std::move(s));
    h->m_processor = processor;
    return h;
  }
  // Without a guitar-modelling manager this key falls through to null, like an unknown one.
  if (key == "GuitarModeling" && c.guitarModeling) {
    GuitarModelingNativeCommandHandler::Services s;
    s.postScript = poster(editor);
    // Copied out of c so that the callback, which outlives this call, keeps no reference to the
    // caller's struct.
    auto sigPath = c.sigPath;
    s.setRigBypass = [sigPath](bool bypass) {
      auto* impl = dynamic_cast<ov::zema::RuvoSigPathImpl*>(sigPath ? sigPath() : nullptr);
      RuvoSoundFlowModel* flow = impl ? impl->soundFlowModel() : nullptr;
      if (!flow) {
        OVLOG(OV_LOG_ERR, "pRuvoSigPathImpl or RuvoSoundFlowModel is nullptr !!");
        return;
      }
      // Bypassing the rig means deactivating the whole sound flow; bypass false activates it
      // again.
      if (bypass)
        flow->Deactivate();
      else
        flow->Activate();
    };
    return std::make_unique<EngineGuitarModelingHandler>(
        c.guitarModeling, std::make_unique<EngineGuitarModelingBlock>(c.guitarBlock, c.guitarParametersReady), std::move(s));
  }
  return nullptr;
}

void loadGuitarModeling(GuitarModelingMgr& manager, ov::zema::IBlock* block) {
  manager.loadAll();
  Json::Value params(Json::arrayValue);
  // A null block gives an empty array, and the preset is still initialised. With two parameters at
  // 0.5 and 1.0 the array is [{"id":0,"value":0.5},{"id":1,"value":1.0}].
  const int n = block ? block->paramCount() : 0;
  for (int i = 0; i < n; ++i) {
    Json::Value p(Json::objectValue);
    p["id"] = i;
    p["value"] = double(block->paramValue(i));
    params.append(p);
  }
  manager.InitTempPresetInfo(params);
}

}  // namespace ov::libraries
