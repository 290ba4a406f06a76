/*
 * Connects the preset library's live model to the rest of the plug-in. The model arrives as a
 * plain OVModel pointer, is cast to the signal-path kind and is refused when it is something else.
 * Work on its menu is done under the model's recursive mutex, because handlers and worker threads
 * reach the same menu. Installing the factory comes first, then connecting the model, and only
 * then do reloads, the factory reset and the handlers have a loaded menu to work on.
 */
#include "presets/PresetsWiring.h"

#include "model/AppModels.h"
#include "presets/PresetMenuManager.h"
#include "presets/PresetMigration.h"
#include "presets/RuvoPresetsNativeCommandHandler.h"
#include "presets/RuvoSigPathModel.h"

#include "app/Log.h"
#include "app/ProductHelper.h"

#include <deque>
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
    // The tempo callback and the live path are set before the default preset loads, so both are in
    // place during that first load.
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
      // An event without an autoParamId is dropped, so the hook gets a slot number only when one
      // was sent.
      if (v) f(v->toInt32());
    });
  }
  return true;
}

void reloadUserMenu(OVModel* model) {
  auto* m = dynamic_cast<RuvoSigPathModel*>(model);
  if (!m) return;
  std::lock_guard<std::recursive_mutex> g(m->mutex());
  m->presetMenu.load(false);
}

bool resetFactoryBanks(OVModel* model) {
  auto* m = dynamic_cast<RuvoSigPathModel*>(model);
  if (!m) return false;
  std::lock_guard<std::recursive_mutex> g(m->mutex());
  // A second menu, loaded from the bundle, serves only as the list of banks to restore; the live
  // menu is brought up to date further down.
  ov::PresetMenuManager factory;
  factory.load(true);
  bool ok = true;
  for (const juce::Uuid& u : factory.bankOrder) {
    const ov::Bank* b = factory.getBank(u);
    if (!b || !b->isFactory) continue;
    const juce::File from = b->getPath(true), to = b->getPath(false);
    // Copied beside, then swapped in, so an interrupted reset leaves one whole folder.
    const juce::File fresh = to.getSiblingFile(to.getFileName() + ".partial-" + juce::Uuid().toString());
    const juce::File old = to.getSiblingFile(to.getFileName() + ".old-" + juce::Uuid().toString());
    // The steps run in order and stop at the first failure. If the copy fails, the user's folder
    // has not been touched; if the last move fails, the old folder is already aside and is moved
    // back below. One failed bank does not stop the others.
    if (!from.copyDirectoryTo(fresh) || (to.exists() && !to.moveFileTo(old)) || !fresh.moveFileTo(to)) {
      fresh.deleteRecursively();
      if (!to.exists() && old.exists()) old.moveFileTo(to);
      ok = false;
      continue;
    }
    old.deleteRecursively();
  }
  ov::PresetMenuManager& menu = m->presetMenu;
  const bool hadCurrent = menu.currentPreset != nullptr;
  const juce::Uuid current = hadCurrent ? menu.currentPreset->uuid : juce::Uuid();
  bool reloadCurrent = false;
  for (const juce::Uuid& u : std::deque<juce::Uuid>(menu.bankOrder)) {
    ov::Bank* bank = menu.getBank(u);
    if (!bank || !bank->isFactory) continue;
    // Must be asked before the bank reloads, while the old preset objects still exist. Only the
    // UUID is carried over the reload.
    if (hadCurrent && bank->getPreset(current)) {
      reloadCurrent = true;
      menu.currentPreset = nullptr;  // its object goes with the reload
    }
    bank->load(false);
    // Every preset of a reloaded factory bank loses its favourite mark here, so the reset clears
    // those marks too.
    for (const juce::Uuid& p : bank->order) menu.removePresetFromFavorite(p);
  }
  // Favourites of presets the restored banks no longer hold go too; the rest are re-resolved,
  // since a reloaded bank made new preset objects.
  menu.pruneFavorites();
  for (auto& f : menu.favorites) f.second = menu.getPreset(f.first);
  if (reloadCurrent) {
    // If the restored bank no longer holds the preset, no preset is current afterwards and this is
    // only logged.
    if (ov::Preset* p = menu.getPreset(current)) {
      menu.currentPreset = p;
      m->loadPresetCore(p->getFile(ov::Preset::Data), p->getFile(ov::Preset::Midi), false);
    } else {
      OVLOG(2, "current preset has not been set");
    }
  }
  m->clearAllQuickSnaps();
  // The factory library's version goes with its banks.
  const juce::File version = ov::PresetMenuManager::getPath(true).getChildFile("version.id");
  std::string text;
  if (!ProductHelper::readFileAsData(version.getFullPathName().toStdString(), text) ||
      !ProductHelper::atomicWrite(ov::PresetMenuManager::getPath(false).getChildFile("version.id").getFullPathName().toStdString(),
                                  text.data(), text.size())) {
    OVLOG(2, "cannot restore the factory version file");
    ok = false;
  }
  // Factory banks the user had removed are listed again.
  menu.load(false);
  return ok;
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
    // The migration worker calls this, so it takes the mutex itself. It holds a bare pointer: the
    // model has to outlive the handler.
    state->reloadMenu = [m] {
      std::lock_guard<std::recursive_mutex> g(m->mutex());
      m->presetMenu.load(false);
    };
    return std::make_unique<PresetMigrationNativeCommandHandler>(std::move(state));
  }
  return nullptr;
}

}  // namespace ov::presets
