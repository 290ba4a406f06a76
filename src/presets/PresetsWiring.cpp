#include "presets/PresetsWiring.h"

#include "model/AppModels.h"
#include "presets/PresetMigration.h"
#include "presets/RuvoPresetsNativeCommandHandler.h"
#include "presets/RuvoSigPathModel.h"

#include <mutex>

namespace ov::presets {

namespace {
class ScriptPoster : public ov::commands::IEditorServices {
public:
  explicit ScriptPoster(std::function<void(const std::string&)> f) : m_post(std::move(f)) {}
  void showAlert(const std::string&, const std::string&, const std::string&) override {}
  void wakeNotifyThread() override {}
  void postScript(const std::string& script) override {
    if (m_post) m_post(script);
  }

private:
  std::function<void(const std::string&)> m_post;
};
}  // namespace

void installSigPathModelFactory() {
  static std::once_flag once;
  std::call_once(once, [] { ProjectModel::ruvoSigPathFactory = [] { return static_cast<OVModel*>(new RuvoSigPathModel()); }; });
}

bool connectSigPathModel(OVModel* model, ov::zema::IRuvoSigPath* path, ModelHooks hooks) {
  auto* m = dynamic_cast<RuvoSigPathModel*>(model);
  if (!m) return false;
  {
    std::lock_guard<std::recursive_mutex> g(m->mutex());
    m->bpmChangedCallback = hooks.bpmChanged;
    m->ruvoChain = path;
    m->presetMenu.load(false);
    m->loadDefaultPreset();
  }
  if (hooks.presetLoaded) {
    auto f = hooks.presetLoaded;
    m->on("loadPresetDone", m, [f](std::string, void*, const OVArgs&) { f(); });
  }
  if (hooks.autoParam) {
    auto f = hooks.autoParam;
    m->on("onUpdateAutoParam", m, [f](std::string, void*, const OVArgs& args) {
      const auto v = OVDictionaryGet(args, "autoParamId");
      if (v) f(v->toInt32());
    });
  }
  return true;
}

std::unique_ptr<NativeCommandHandler> makeHandler(const std::string& key, const HandlerCollaborators& c) {
  auto* m = dynamic_cast<RuvoSigPathModel*>(c.model);
  if (!m) return nullptr;
  if (key == "RuvoPresets") {
    auto h = std::make_unique<RuvoPresetsNativeCommandHandler>();
    h->m_ruvoSigPathModel = m;
    h->editor = c.editor ? c.editor : std::make_shared<ScriptPoster>(c.postScript);
    h->commandManager = c.commandManager;
    h->getPresetViewType = c.getPresetViewType;
    h->setPresetViewType = c.setPresetViewType;
    return h;
  }
  if (key == "FX1PresetMigration") {
    auto state = std::make_unique<PresetMigrationNativeCommandHandler::PresetMigrationImp>();
    state->reloadMenu = [m] {
      std::lock_guard<std::recursive_mutex> g(m->mutex());
      m->presetMenu.load(false);
    };
    return std::make_unique<PresetMigrationNativeCommandHandler>(std::move(state));
  }
  return nullptr;
}

}  // namespace ov::presets
