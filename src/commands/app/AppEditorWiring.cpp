/*
 * Connects the application's command handlers to the running plug-in: it wraps the processor, its
 * engine and its models in the interface the handlers expect, and builds the handler for a key.
 * Handlers that need that interface get a host object of their own, stored in the same object so
 * that their lifetimes match. Work for the page or the bottom bar is queued to the message thread
 * and carries only a weak link to the host's editor pointer. Once the host is destroyed, queued
 * work finds that link dead and does nothing.
 */
#include "commands/app/AppEditorWiring.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/AmpHelpers.h"
#include "app/PedalHelper.h"
#include "commands/CommandManager.h"
#include "commands/app/AudioProcessorManagerNativeCommandHandler.h"
#include "commands/app/DialogHandlers.h"
#include "engine/AudioProcessor.h"
#include "engine/ZemaBlock.h"
#include "model/AmpModels.h"
#include "model/AppModels.h"
#include "model/DistortionModel.h"
#include "plugin/AppRigModel.h"
#include "plugin/BuildInfo.h"
#include "plugin/OVAudioProcessor.h"
#include "plugin/editor/OVAudioEditor.h"
#include "platform/webhost/LoginWindow.h"

namespace ov::commands {
namespace {

// The processor and its engine as the application commands see them. Scripts go to the editor's
// page on the message thread and are dropped once this host (owned by its handler) is gone.
class ProcessorAppHost : public IAppHost {
public:
  // The editor pointer sits in a shared atomic so that queued callbacks can hold a weak reference
  // to it instead of to this host.
  ProcessorAppHost(OVAudioEditor& editor, OVAudioProcessor& p)
      : m_editor(std::make_shared<std::atomic<OVAudioEditor*>>(&editor)), m_p(p) {}
  // A callback may have locked the shared pointer just before the host lets go of it, so expiry
  // alone is not enough: clearing the value makes that callback see null as well.
  ~ProcessorAppHost() override { m_editor->store(nullptr); }

  bool bpmIsGlobal() override { return m_p.bpmIsGlobal(); }
  // The processor takes tempo and flag together, so each of the two setters passes the other value
  // back unchanged.
  void setBpmIsGlobal(bool g) override { m_p.setBpmSettings(m_p.bpm(), g); }
  double globalBpm() override { return m_p.bpm(); }
  void setGlobalBpm(double b) override { m_p.setBpmSettings(b, m_p.bpmIsGlobal()); }
  float presetBpm() override { return float(m_p.model().presetBpm()); }
  // The tempo belongs to the signal path model of the current project. If a link of that chain is
  // missing, the value is silently dropped.
  void setPresetBpm(float b) override {
    if (AppModel* m = app())
      if (ProjectModel* project = m->project())
        if (OVModel* path = project->ruvoSigPath()) path->set("bpm", __OVValue__(b));
  }
  bool previewing() override { return app() && app()->getBool("previewing"); }
  // Answers a null value when there is no application model or no bottom bar.
  Json::Value bottomBar() override {
    AppModel* m = app();
    return m && m->bottomBar() ? m->bottomBar()->serializeToJson() : Json::Value();
  }
  void setBottomBar(const Json::Value& v) override {
    if (AppModel* m = app(); m && m->bottomBar()) m->bottomBar()->deserializeJson(v);
  }
  void settingsModelFromTemplate(const Json::Value& menu) override {
    if (AppModel* m = app(); m && m->project() && m->project()->settings()) m->project()->settings()->deserializeJson(menu);
  }
  // True means that the write was queued, not that it has happened; the level changes when the
  // message thread gets to it, and is dropped if the editor or the bottom bar is gone by then.
  bool setBoundInputLevel(float level) override {
    // The bottom bar's input level is bound to its block; from a worker the write goes through
    // the message thread.
    std::weak_ptr<std::atomic<OVAudioEditor*>> editor = m_editor;
    // A raw pointer that the callback touches only after it has found the editor still registered.
    OVAudioProcessor* p = &m_p;
    juce::MessageManager::callAsync([editor, p, level] {
      auto e = editor.lock();
      if (!e || !e->load()) return;
      if (auto* rig = dynamic_cast<ov::plugin::AppRigModel*>(&p->model()))
        if (BottomBarModel* bar = rig->appModel().bottomBar())
          if (LevelControlModel* in = bar->inputLevel()) {
            // Only "level" is passed, so the document names no other setting of the control.
            Json::Value v;
            v["level"] = level;
            in->deserializeJson(v);
          }
    });
    return true;
  }
  void managerSetBpm(double b) override { m_p.engine().setBpm(b); }
  double dawBpm() override { return m_p.engine().getDawBpm(); }
  // The caller chooses rate, block size and input channels; the remaining fields are constants,
  // including two outputs and a tempo of 120. No range is checked here, because the SetSystemParam
  // command refuses unsupported values before it calls this.
  void setSystemParam(int sampleRate, int bufferSize, int channels) override {
    ov::audioprocessor::SystemParam sp;
    sp.sampleRate = sampleRate;
    sp.bufferSize = bufferSize;
    sp.inputChannels = channels;
    sp.outputChannels = 2;
    sp.changeFlags = 32;
    sp.bpm = 120.0;
    m_p.engine().setGlobalSystemParam(sp);
  }
  bool isTunerOn() override { return m_p.engine().isTunerOn(); }
  void tunerOn() override { m_p.engine().tunerOn(); }
  void tunerOff() override { m_p.engine().tunerOff(); }
  float tunerGetCent() override { return m_p.engine().tunerGetCent(); }
  std::string tunerGetKey() override { return m_p.engine().tunerGetKey(); }
  void tunerToggleMuteOutput() override { m_p.engine().tunerToggleMuteOutput(); }
  bool tunerGetMuteStatus() override { return m_p.engine().tunerGetMuteStatus(); }
  int channelNum() override { return m_p.engine().getChannelNum(); }
  void muteOutput(bool mute) override { m_p.engine().muteOutput(mute); }
  std::string ampFolder(const std::string& id) override { return ZemaAmpHelper::folderOfZemaAmp(id); }
  std::string ampIconDataUrl(int generation, const std::string& id) override {
    // Generation 1 uses the first model; any other number falls to the second.
    return generation == 1 ? AmpModel::iconOfAmpWithId(id) : Amp2Model::iconOfAmpWithId(id);
  }
  std::string pedalIconDataUrl(const std::string& id) override {
    AppModel* m = app();
    DistortionModel* pedals = m && m->project() ? m->project()->distortion() : nullptr;
    if (!pedals) return {};
    // Kind is the index of the first of three tables that knows the id, and 3 when none does. An
    // id found only in the second table gives 1. The loop stops at the first hit, so the table
    // order decides for an id that appears twice.
    int kind = 3;
    for (int i = 0; i < 3; ++i)
      if (ZemaDistortionHelper::m_IdMappingFullPathTable[size_t(i)].count(id)) {
        kind = i;
        break;
      }
    return pedals->iconOfPresetWithId(id, kind);
  }
  float tunerGetA4Freq() override { return m_p.engine().tunerGetA4Freq(); }
  void tunerSetA4Freq(float f) override { m_p.engine().tunerSetA4Freq(f); }
  int monoStereoStatus() override { return m_p.engine().getEnableMonoStereoStatus(); }
  // Refreshes m_frontEnd from the processor on every call and hands out a reference to that copy.
  // Edits reach the processor only through markFrontEndDataChanged, and another call to this
  // method before then overwrites them.
  Json::Value& frontEndData() override {
    m_frontEnd = m_p.frontEndData();
    return m_frontEnd;
  }
  void markFrontEndDataChanged() override { m_p.setFrontEndData(m_frontEnd); }
  void clearUndoHistory() override { m_p.commandManager().cleanUndoRedoHistory(); }
  // With no input block, or an index at or past its parameter count, a read gives 0 and a write is
  // ignored.
  float inputParam(int i) override {
    auto* b = m_p.engine().inputBlock();
    return b && i < b->paramCount() ? b->paramValue(i) : 0.f;
  }
  void setInputParam(int i, float v) override {
    if (auto* b = m_p.engine().inputBlock(); b && i < b->paramCount()) b->setParam(i, v);
  }
  int wrapperType() override { return int(m_p.wrapperType); }
  double dspLoad() override { return m_p.dspLoad(); }
  int xRunCount() override { return m_p.xRunCount(); }
  std::string hostPath() override {
    return juce::File::getSpecialLocation(juce::File::hostApplicationPath).getFullPathName().toStdString();
  }
  std::string hostDescription() override { return juce::PluginHostType().getHostDescription(); }
  std::string bundleVersion() override { return ov::plugin::buildVersion(); }
  // The returned function captures nothing but the weak link, which is why it may outlive this
  // host. The editor and its web view are looked up when the queued call runs, not when the script
  // is posted, so a page that has closed in between is simply skipped.
  ScriptPoster scriptPoster() override {
    std::weak_ptr<std::atomic<OVAudioEditor*>> editor = m_editor;
    return [editor](const std::string& script) {
      juce::MessageManager::callAsync([editor, script] {
        if (auto e = editor.lock())
          if (OVAudioEditor* ed = e->load())
            if (IWebview* view = ed->webview()) view->evaluateScript(script);
      });
    };
  }

private:
  // Null when the processor's model is not an AppRigModel; the methods above that go through it
  // must therefore test the result.
  AppModel* app() {
    auto* rig = dynamic_cast<ov::plugin::AppRigModel*>(&m_p.model());
    return rig ? &rig->appModel() : nullptr;
  }
  std::shared_ptr<std::atomic<OVAudioEditor*>> m_editor;
  OVAudioProcessor& m_p;
  Json::Value m_frontEnd;
};

// The host lives as long as the handler that uses it.
struct HostHolder {
  std::unique_ptr<ProcessorAppHost> host;
};
// The base order is essential. HostHolder comes first, so the host exists before H is constructed
// with a reference to it, and H is destroyed before the host. A destructor of H that waits for its
// threads can thus still rely on the host.
template <typename H>
class Owning : private HostHolder, public H {
public:
  // H is given *host, the member already filled by HostHolder, because h itself is empty after the
  // move.
  template <typename... A>
  Owning(std::unique_ptr<ProcessorAppHost> h, A&&... a) : HostHolder{std::move(h)}, H(*host, std::forward<A>(a)...) {}
};

class JuceFileDialogs : public IFileDialogs {
public:
  // Blocks until the dialog closes. A cancelled dialog gives nullopt, which keeps it distinct from
  // a list of files; an empty start opens the user's documents folder.
  std::optional<std::vector<std::string>> chooseFiles(const std::string& title, const std::string& start,
                                                      const std::string& filter) override {
    const juce::File from = start.empty() ? juce::File::getSpecialLocation(juce::File::userDocumentsDirectory)
                                          : juce::File(juce::String::fromUTF8(start.c_str()));
    juce::FileChooser chooser(title, from, juce::String::fromUTF8(filter.c_str()), true, false, nullptr);
    if (!chooser.browseForMultipleFilesToOpen()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& f : chooser.getResults()) out.push_back(f.getFullPathName().toStdString());
    return out;
  }
};

// The social login's dialog: the page helper's sign-in window.
class HelperLoginDialog : public ILoginDialog {
public:
  HelperLoginDialog(const std::string& url, std::function<void(const std::string&)> loaded, std::function<void()> closed)
      : m_window(url, std::move(loaded), std::move(closed)) {}
  void toFront() override { m_window.toFront(); }
  void setOpaque() override { m_window.setOpaque(); }
  void closeSoon() override { m_window.close(); }

private:
  ov::webhost::LoginWindow m_window;
};

}  // namespace

std::unique_ptr<NativeCommandHandler> makeAppHandler(const std::string& key, OVAudioEditor& editor,
                                                     OVAudioProcessor& processor) {
  if (key == "AudioProcessorManager")
    return std::make_unique<Owning<AudioProcessorManagerNativeCommandHandler>>(
        std::make_unique<ProcessorAppHost>(editor, processor));
  if (key == "MusicPage")
    return std::make_unique<Owning<MusicPageNativeCommandHandler>>(std::make_unique<ProcessorAppHost>(editor, processor));
  if (key == "IPC") return std::make_unique<IPCNativeCommandHandler>();
  if (key == "Facebook") {
    // The window's events reach the handler that owns it; they stop with the window.
    auto self = std::make_shared<FacebookNativeCommandHandler*>(nullptr);
    // The dialog factory has to be passed in before the handler exists, so its callbacks share a
    // slot that is filled right after construction. Until then the slot holds null and window
    // events are ignored.
    auto h = std::make_unique<Owning<FacebookNativeCommandHandler>>(
        std::make_unique<ProcessorAppHost>(editor, processor),
        [self](const std::string& url) -> std::unique_ptr<ILoginDialog> {
          return std::make_unique<HelperLoginDialog>(
              url, [self](const std::string& u) { if (*self) (*self)->onPageLoaded(u); },
              [self] { if (*self) (*self)->onCloseButton(); });
        });
    *self = h.get();
    return h;
  }
  if (key == "FileSystem") {
    // The file handler needs no host. It gets the dialogs, a way to run the chooser by name
    // through the editor's message loop, and a test for already being on the message thread. The
    // editor is captured as a plain pointer, so it must outlive the handler.
    OVAudioEditor* ed = &editor;
    return std::make_unique<FileSystemNativeCommandHandler>(
        std::make_shared<JuceFileDialogs>(),
        [ed](const Json::Value& params, Json::Value& result) {
          return ed->RunInMessageLoop("FileSystem.showMultipleFileChooser", params, result);
        },
        [] { return juce::MessageManager::existsAndIsCurrentThread(); });
  }
  return nullptr;
}

}  // namespace ov::commands
