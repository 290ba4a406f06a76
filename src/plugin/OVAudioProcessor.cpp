/*
 * Joins the host to the amp engine: audio, MIDI, automation, tempo, saved state and editor windows
 * meet here. The audio callback runs host blocks through the engine in chunks and puts MIDI into
 * m_events, where host automation goes too; the job worker drains that queue and applies both.
 * Changed slots are marked dirty, and handleAsyncUpdate brings the slot cache into line with the
 * live path on the message thread and announces the changes. m_slotPending decides whether the
 * host's value or the path's wins meanwhile. Shutdown stops the worker first, then the message
 * callbacks, the editor and the engine.
 */
#include "plugin/OVAudioProcessor.h"

#include "commands/app/Settings.h"
#include "presets/CloudHttp.h"

#include "app/AmpHelpers.h"
#include "app/DebugMode.h"
#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/PedalHelper.h"
#include "app/PedalTypes.h"
#include "app/ZemaZa2Helper.h"
#include "dsp/framework/LibCommon.h"
#include "dsp/framework/MultiChannelFx.h"
#include "engine/ZemaAmpFx.h"
#include "engine/ZemaPedalFx.h"
#include "plugin/BuildInfo.h"
#include "plugin/AppRigModel.h"
#include "plugin/HostSlotParameter.h"
#include "plugin/ManagerEngine.h"
#include "plugin/PluginDescription.h"
#include "plugin/editor/OVAudioEditor.h"
#include "plugin/editor/PageEditor.h"
#include "commands/CommandManager.h"
#include "commands/EditorWiring.h"
#include "commands/app/AppEditorWiring.h"
#include "commands/SigPathModel.h"
#include "model/OVModel.h"
#include "platform/webhost/IWebview.h"
#include "libraries/IrFileLibMgr.h"
#include "libraries/GuitarModelingLists.h"
#include "libraries/LibraryWiring.h"
#include "presets/PresetsWiring.h"
#include "plugin/GuitarModelingState.h"
#include "plugin/StandIns.h"
#include "midi/MidiNativeCommandHandler.h"
#include "midi/RigMidiProcessor.h"
#include "midi/device/KestNativeCommandHandler.h"
#include "plugin/MidiEditorHandlers.h"
#include "presets/RuvoSigPathModel.h"
#include "sigpath/manager/AudioProcessorManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

using namespace ov::plugin;
using ov::audioprocessor::kMaxBlock;
using ov::audioprocessor::SystemParam;

#ifndef OV_PLUGIN_FX_ID
#define OV_PLUGIN_FX_ID "ZA2.AutoGain"
#endif

// Shared by all instances of the process. The constructor builds its engine at this rate, before
// prepareToPlay has been told one, so a second instance starts at the rate last prepared and the
// first one at 44100.
std::atomic<float> OVAudioProcessor::currentSampleRate{44100.f};
std::atomic<int> OVAudioProcessor::currentWrapperType{int(juce::AudioProcessor::wrapperType_Undefined)};

const std::array<BehaviourId, 22> OVAudioProcessor::kBehaviours = {{
    {"preset.preset+", BehaviourArgs::None},
    {"preset.preset-", BehaviourArgs::None},
    {"preset.bank+", BehaviourArgs::None},
    {"preset.bank-", BehaviourArgs::None},
    {"switch.amp1", BehaviourArgs::None},
    {"switch.amp2", BehaviourArgs::None},
    {"switch.ch1", BehaviourArgs::None},
    {"switch.ch2", BehaviourArgs::None},
    {"switch.ch12", BehaviourArgs::None},
    {"utility.tuner", BehaviourArgs::None},
    {"utility.tap_bpm", BehaviourArgs::None},
    {"switch.fx", BehaviourArgs::EffectName},
    {"preset.goto", BehaviourArgs::BankAndPreset},
    {"switch.scene1", BehaviourArgs::None},
    {"switch.scene2", BehaviourArgs::None},
    {"switch.scene3", BehaviourArgs::None},
    {"switch.scene4", BehaviourArgs::None},
    {"toggle.looper_play", BehaviourArgs::None},
    {"toggle.looper_replay", BehaviourArgs::None},
    {"toggle.looper_clear", BehaviourArgs::None},
    {"toggle.looper_rec_dub", BehaviourArgs::None},
    {"toggle.looper_undo_redo", BehaviourArgs::None},
}};

namespace {

// Host state larger than this is not ours; refused before parsing.
constexpr int kMaxStateBytes = 64 << 20;

// One DSP rate for a host rate: the supported rates as they are, anything else as 44100.
float dspRateOf(double hostRate) {
    // NaN, infinity and rates outside 1 to 1e7 never reach dspRateFor. Fractions are cut off
    // before the call: 48000.7 is passed on as 48000.
    if (!std::isfinite(hostRate) || hostRate < 1.0 || hostRate > 1.0e7) return 44100.f;
    return DSPLib::dspRateFor(std::trunc(hostRate));
}

// Compares whole hertz, as dspRateOf does. prepareToPlay uses the answer for a log line; the rate
// the engine gets comes from dspRateOf.
bool isSupportedRate(double hostRate) {
    for (float r : DSPLib::kSupportedRates)
        if (std::isfinite(hostRate) && double(r) == std::trunc(hostRate)) return true;
    return false;
}

// The process-wide lists of pedal and amp folders are filled once per process, and the
// catalogue's pedal and amp descriptors learn to make designed pedals and amps once.
void registerProductFoldersOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        ZemaDistortionHelper::registerSearchFolders();
        ZEMADistortion::installFactory();
        ZemaAmpEffects::installFactory();
    });
}

// One log writer per process, shared by the instances alive.
std::mutex g_logLock;
// The pointer and the user count change only under g_logLock: the first instance opens the log and
// the last one closes it.
std::shared_ptr<ov::EncryptedFileLogger> g_sharedLogger;
int g_logUsers = 0;

// JUCE's LV2 manifest writer builds one instance at build time, in the build user's
// environment; that instance reads and writes no user file.
bool inManifestWriter() {
    static const bool writer =
        juce::File::getSpecialLocation(juce::File::hostApplicationPath).getFileName() == "juce_lv2_helper";
    return writer;
}

// Null stands for a missing, an unreadable and an unparsable file alike. A caller that must tell a
// missing file from a broken one looks for the file itself, as the destructor does before it
// writes the settings.
Json::Value readJsonQuiet(const std::string& path) {
    Json::Value v;
    std::string text;
    if (!ProductHelper::fileExistsAtPath(path) || !ProductHelper::readFileAsData(path, text)) return Json::Value();
    if (!ov::json::parseQuiet(text, v)) return Json::Value();
    return v;
}

} // namespace

OVAudioProcessor::OVAudioProcessor() : OVAudioProcessor(Collaborators{}) {}

// The steps depend on each other. The MIDI processor is made before the engine and looks it up
// later; the signal-path model and the level blocks are taken from the finished engine; the slot
// cache is filled once the live path is attached. A collaborator left empty gets the built-in
// part.
OVAudioProcessor::OVAudioProcessor(Collaborators c)
    : juce::AudioProcessor(BusesProperties()
                               .withInput(description::inputBusName, juce::AudioChannelSet::stereo(), true)
                               .withOutput(description::outputBusName, juce::AudioChannelSet::stereo(), true)),
      m_pendingBpm(std::numeric_limits<float>::quiet_NaN()) {
    // The job worker runs since m_jobs was built; MIDI and automation reach it through the
    // preallocated queue, which it drains whenever it is signalled.
    m_jobs.SetSignalHandler([this] {
        drainHostEvents();
        ov::engine::reportGuardTrips();
    });
    // Reserved up front, so that ordinary batches are collected without allocating.
    m_midiBatch.ensureSize(4096);
    for (int i = 0; i < kSlots; ++i) {
        // addParameter takes ownership and m_params only points at the same objects. Adding them
        // in slot order makes the host's parameter index equal the slot number.
        auto* p = new HostSlotParameter(*this, i);
        m_params[size_t(i)] = p;
        addParameter(p);
    }

    if (c.midi) {
        m_midi = c.midi();
    } else {
        // The engine is looked up on each call, because m_engine is still null at this point. With
        // an engine other than ManagerEngine there is no manager and the answer stays null.
        auto host = std::make_unique<ov::midi::ManagerMidiHost>([this]() -> ov::zema::IAudioProcessorManager* {
            auto* e = dynamic_cast<ManagerEngine*>(m_engine.get());
            return e ? &e->manager() : nullptr;
        });
        // "preset.goto" finds and loads presets in the preset library's menu, under the model's
        // lock (MIDI runs on the job worker).
        host->hasPresetFn = [this](const std::string& id) {
            auto* m = presetLibrary();
            if (!m) return false;
            std::lock_guard<std::recursive_mutex> g(m->mutex());
            return m->presetMenu.getPreset(ov::toUuid(id)) != nullptr;
        };
        host->loadPresetFn = [this](const std::string& id) {
            auto* m = presetLibrary();
            if (m && m->loadPresetByUuid(id) != 0) OVLOG(2, "MIDI preset load failed: %s", id.c_str());
        };
        m_midi = std::make_unique<ov::midi::RigMidiProcessor>(std::move(host));
    }
    m_midi->setFxMidiCallback([this](int controller, int value) { processFxMidi(controller, value); });
    initMidiProcessor();

    m_touchesFiles = !inManifestWriter();
    if (m_touchesFiles) seedUserFolders();
    // The back-end addresses and server mode the user chose hold from the start, for the preset
    // cloud exchange too.
    if (m_touchesFiles) ov::commands::Services::applyStoredSettings();
    ov::cloud::setApiBaseSource([] { return ov::commands::Services::apiBase(); });
    registerProductFoldersOnce();
    currentWrapperType.store(int(wrapperType));

    // The manifest writer only reads buses and parameters: the engine, which seeds folders, is
    // not built there.
    const float rate = currentSampleRate.load();
    if (c.engine)
        m_engine = c.engine(rate);
    else if (m_touchesFiles)
        m_engine = makeEngine(rate, OV_PLUGIN_FX_ID);
    else
        m_engine = std::make_unique<StandInEngine>(rate, OV_PLUGIN_FX_ID);

    const std::string logFolder = ZemaZa2Helper().logFolderPath();
    if (m_touchesFiles && !logFolder.empty() && !ProductHelper::fileExistsAtPath(logFolder))
        ProductHelper::createDirectoryAtPath(logFolder);

    m_commandManager = std::make_unique<ov::commands::CommandManager>(10);
    m_sigPathEvents = std::make_unique<OVModel>();
    m_sigPathModel = std::make_unique<ov::commands::LiveSigPathModel>(m_engine->ruvoSigPath(), m_sigPathEvents.get());

    m_model = c.model ? c.model() : std::make_unique<AppRigModel>();
    m_model->init();
    m_model->attachLevelBlocks(m_engine->inputBlock(), m_engine->outputBlock());
    IRigModel::Listeners listeners;
    listeners.presetLoaded = [this] {
        // The flag goes up before the trigger. The other way round, the update could run in
        // between, find nothing to announce, and leave the loaded preset unannounced until some
        // later trigger.
        m_announceAll.store(true);
        m_calls.triggerUpdate();
    };
    listeners.autoParamUpdated = [this](int slot) {
        if (slot < 0 || slot >= kSlots) return;
        m_slotDirty[size_t(slot)].store(true);
        m_calls.triggerUpdate();
    };
    listeners.bpmRefresh = [this] { refreshBpm(); };
    m_model->setListeners(std::move(listeners));
    if (m_touchesFiles) m_model->attachLivePath(m_engine->ruvoSigPath());
    m_factoryIrLib = std::make_unique<IrFileLibMgr>();
    m_userIrLib = std::make_unique<IrFileLibMgr>();
    m_guitarModeling = std::make_unique<ov::libraries::GuitarModelingMgr>();
    m_guitarModelingState = std::make_unique<ov::plugin::LibraryGuitarModelingState>(*m_guitarModeling);
    m_model->attachGuitarModelingState(m_guitarModelingState.get());
    if (m_touchesFiles) {
        m_factoryIrLib->loadInitDataFromFileSystem(true);
        m_userIrLib->loadInitDataFromFileSystem(false);
        auto* engine = dynamic_cast<ManagerEngine*>(m_engine.get());
        ov::libraries::loadGuitarModeling(*m_guitarModeling, engine ? engine->manager().guitarModeling() : nullptr);
    }
    // Filled without telling the host, so that getValue answers with the engine's values from the
    // first read on.
    for (int i = 0; i < kSlots; ++i) m_slotCache[size_t(i)].store(m_engine->firstAutomationValue(i));

    if (m_touchesFiles) openLog();
    OVLOG(1, "Running 64-bits plug-in");
    OVLOG(1, "\nZema Plugin version %s commit: %s\nBuilt at %s %s\t", ov::plugin::buildVersion(),
          ov::plugin::buildCommit(), ov::plugin::buildTime(), ov::plugin::buildDate());

    // The device link; discovery starts when someone starts its connection timer (the editor).
    m_kest = std::make_unique<KestManager>();

    // What follows reads the app model and the user's settings, so an instance that touches no
    // files ends here.
    if (!m_touchesFiles) return;
    std::string appModelText;
    if (ProductHelper::readFileAsData(
            ProductHelper::pathConcatV2(ProductHelper::bundlePath(), {"HTML", "Config", "defaultAppModel.json"}), appModelText))
        m_model->readAppModelFile(appModelText);
    ZemaZa2Helper helper;
    const Json::Value settings = readJsonQuiet(ProductHelper::pathConcatV2(helper.docPath(), {ZemaZa2Helper::USER_SETTING_FILE_NAME}));
    m_frontEndData = ov::json::member(settings, "FrontEndData");
}

OVAudioProcessor::~OVAudioProcessor() {
    // The worker goes first: its queued MIDI and automation jobs use everything below, and it
    // triggers the message thread's announcements.
    m_jobs.Stop();
    // Waits for a callback already running on the message thread; none starts after this.
    m_calls.close();
    m_kest->connection().stop();
    m_pageEditor.reset();
    m_editor.store(nullptr);
    // The model holds pointers to the engine's level blocks and to m_guitarModelingState. It has
    // to let go of them here, since the engine is destroyed next while the model lives on to the
    // end of this function.
    m_model->attachLevelBlocks(nullptr, nullptr);
    m_model->attachGuitarModelingState(nullptr);
    m_engine.reset();
    OVLOG(1, "~OVAudioProcessor");

    if (m_frontEndDataChanged && m_touchesFiles) {
        const std::string path =
            ProductHelper::pathConcatV2(ZemaZa2Helper().docPath(), {ZemaZa2Helper::USER_SETTING_FILE_NAME});
        // Read again just before writing, because other settings in the file may have changed
        // since the constructor read it. Only the FrontEndData member is replaced; the rest goes
        // back as it was found.
        Json::Value doc = readJsonQuiet(path);
        if (ProductHelper::fileExistsAtPath(path) && !doc.isObject()) {
            // A settings file we cannot read is kept as it is, not overwritten.
            OVLOG(2, "user settings do not parse; front-end data not saved");
        } else {
            if (!doc.isObject()) doc = Json::Value(Json::objectValue);
            doc["FrontEndData"] = m_frontEndData;
            if (!ProductHelper::writeJsonToFile(doc, path)) OVLOG(2, "user settings not written");
        }
    }
    if (m_touchesFiles) closeLog();
    m_model.reset();
    m_midi.reset();
}

// First use: factory amp presets and per-type pedal presets go into the user's documents when
// their marker files are missing; nothing the user has is replaced.
void OVAudioProcessor::seedUserFolders() {
    ZemaZa2Helper().setupBundleToDoc(false);
    ZemaAmp2Helper::seedFactoryAmpsIfMissing();
    const std::string res = ProductHelper::bundlePath();
    const std::string pedalDoc = ZemaDistortionHelper().docPath();
    for (const char* type : {"Delay", "Distortion", "Modulation"}) {
        const std::string marker = ProductHelper::pathConcatV2(pedalDoc, {type, "GlobalPresets", "bank.json"});
        // The marker alone decides. With bank.json in place, other files missing from that type's
        // folder are not put back.
        if (ProductHelper::fileExistsAtPath(marker)) continue;
        const std::string from = ProductHelper::pathConcatV2(res, {"HTML", "PedalFactoryPresets", type});
        // A type the bundle has no factory presets for is passed over, and the remaining types are
        // still seeded.
        if (!ProductHelper::fileExistsAtPath(from)) continue;
        ProductHelper::copyFolderAddingMissing(from, ProductHelper::pathConcatV2(pedalDoc, {type}));
    }
}

void OVAudioProcessor::openLog() {
    std::lock_guard<std::mutex> g(g_logLock);
    // The second condition tries again when an earlier instance counted itself as a user but got
    // no logger. Each instance keeps its own reference in m_logger.
    if (g_logUsers++ == 0 || !g_sharedLogger) g_sharedLogger = ov::openProductLog();
    m_logger = g_sharedLogger;
}

void OVAudioProcessor::closeLog() {
    std::lock_guard<std::mutex> g(g_logLock);
    m_logger.reset();
    // The log is closed while the lock is still held, so an instance starting at that moment waits
    // and then opens a new one.
    if (--g_logUsers == 0) {
        ov::closeProductLog();
        g_sharedLogger.reset();
    }
}

const juce::String OVAudioProcessor::getName() const { return description::name; }

// The output has to be stereo whatever the input is: mono to stereo and stereo to stereo pass,
// mono to mono does not.
bool OVAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const {
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    if (layouts.getMainInputChannels() > description::maxChannels ||
        layouts.getMainOutputChannels() > description::maxChannels)
        return false;
    return (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo()) &&
           out == juce::AudioChannelSet::stereo();
}

// Takes the channel counts from m_inputChannels and m_outputChannels, so callers update those
// first. It also asks the engine for its tempo and therefore needs the engine to exist.
SystemParam OVAudioProcessor::systemParamFor(double hostRate) const {
    SystemParam p;
    p.sampleRate = int(dspRateOf(hostRate));
    p.bufferSize = 0;
    p.inputChannels = m_inputChannels;
    p.outputChannels = m_outputChannels;
    p.changeFlags = 32;
    // Tempos below 40 are raised: an engine at 30 is given 40, one at 120 keeps 120.
    p.bpm = std::max(40.0, m_engine->getBpm());
    return p;
}

// All channels share one block of storage, the inputs first and the outputs after them. With a
// chunk of 512, input 2 starts at sample 1024 and output 0 at kChannelBuffers * 512. The storage
// is replaced only when the chunk size changes, but the views are set up again each time, because
// runChunk leaves the count of its last chunk in them.
void OVAudioProcessor::prepareBuffers(int block) {
    const int chunk = std::clamp(block, 1, kMaxBlock);
    if (chunk != m_chunk) {
        m_bufferStorage.assign(size_t(2 * kChannelBuffers) * size_t(chunk), 0.f);
        m_chunk = chunk;
    }
    // The buffers are views into the storage: setting a block's count never allocates.
    for (int i = 0; i < kChannelBuffers; ++i) {
        for (auto* set : {&m_inBuffers, &m_outBuffers}) {
            AutoBuffer& b = (*set)[size_t(i)];
            b.release();
            const size_t base = size_t(set == &m_inBuffers ? i : kChannelBuffers + i) * size_t(chunk);
            b.data = m_bufferStorage.data() + base;
            b.count = chunk;
            // The memory belongs to m_bufferStorage; a view must not free it.
            b.owned = false;
        }
    }
}

void OVAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) {
    OVLOG(4, "OVAudioProcessor prepareToPlay, sampleRate=%f", sampleRate);
    if (isSupportedRate(sampleRate)) OVLOG(4, "%f is a supported sample rate", sampleRate);
    const float dspRate = dspRateOf(sampleRate);
    OVLOG(4, "actual sample rate set to dsp is %d", int(dspRate));
    // A host that gives no block size gets the largest chunk. Larger sizes than kMaxBlock are
    // clamped in prepareBuffers, and processBlock splits the host's blocks to fit.
    prepareBuffers(maximumExpectedSamplesPerBlock > 0 ? maximumExpectedSamplesPerBlock : kMaxBlock);

    m_inputChannels = std::min(getTotalNumInputChannels(), kChannelBuffers);
    m_outputChannels = std::min(getTotalNumOutputChannels(), kChannelBuffers);
    OVLOG(4, "Set sigpath channels, input:%d, output:%d", m_inputChannels, m_outputChannels);
    // Without channels the shared rate, the host rate and the engine keep their earlier settings.
    if (m_inputChannels <= 0 && m_outputChannels <= 0) return;

    currentSampleRate.store(dspRate);
    m_hostRate = sampleRate;
    // Has to follow the channel counts above, which systemParamFor reads from the members.
    m_engine->setGlobalSystemParam(systemParamFor(sampleRate));
    m_load.reset(sampleRate, std::max(1, maximumExpectedSamplesPerBlock));
}

void OVAudioProcessor::numChannelsChanged() {
    // Both counts are 0 until prepareToPlay has set them. Bus changes before that need no
    // handling, since prepareToPlay reads the final counts itself.
    if (m_inputChannels == 0 && m_outputChannels == 0) {
        OVLOG(4, "numChannelsChanged: Skip first channel change");
        return;
    }
    const int in = std::min(getTotalNumInputChannels(), kChannelBuffers);
    const int out = std::min(getTotalNumOutputChannels(), kChannelBuffers);
    // The host may report a change that leaves the usable counts as they were, for example when
    // both the old and the new count are cut to kChannelBuffers. The engine is not set up again
    // for that.
    if (in == m_inputChannels && out == m_outputChannels) {
        OVLOG(4, "numChannelsChanged: Skip channel change");
        return;
    }
    m_inputChannels = in;
    m_outputChannels = out;
    if (in <= 0 && out <= 0) return;
    OVLOG(4, "numChannelsChanged: set new channels num to input:%d, output:%d", in, out);
    // The host's current rate; before the wrapper has told it, the one of the last prepare.
    const SystemParam p = systemParamFor(getSampleRate() > 0.0 ? getSampleRate() : m_hostRate);
    if (auto* editor = m_editor.load()) editor->channelCountChanged(in);
    m_engine->setGlobalSystemParam(p);
}

// Runs on the audio thread, so work that may wait or log is left to others: MIDI goes to the job
// worker, and tempo news for the editor waits in m_pendingBpm for the timer.
void OVAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) {
    juce::AudioProcessLoadMeasurer::ScopedTimer timer(m_load, buffer.getNumSamples());
    sendQueuedAnnouncements();

    // MIDI is interpreted on the job worker: the block's events go into the preallocated queue.
    if (!midi.isEmpty()) {
        // drainHostEvents only compares this number for equality, to tell the events of one block
        // from those of the next.
        const uint32_t block = ++m_blockSerial;
        for (const auto meta : midi) {
            if (meta.numBytes <= 0 || meta.numBytes > HostEvent::kMaxMidiBytes) {
                m_events.countDropped();
                continue;
            }
            HostEvent e;
            e.kind = HostEvent::Kind::Midi;
            e.size = uint8_t(meta.numBytes);
            e.samplePosition = meta.samplePosition;
            e.block = block;
            std::memcpy(e.bytes, meta.data, size_t(meta.numBytes));
            // The result needs no check: push counts a refused event itself, and the worker logs
            // the total.
            m_events.push(e);
        }
        // One signal after the whole block is enough, because the worker empties the queue each
        // time it wakes.
        m_jobs.Signal();
    }

    // MIDI is already queued here, so it is handled even when the layout has no audio channels.
    const int ins = std::min(getTotalNumInputChannels(), kChannelBuffers);
    const int outs = std::min(getTotalNumOutputChannels(), kChannelBuffers);
    if (ins == 0 || outs == 0) return;

    if (auto* head = getPlayHead()) {
        // A play head without a usable tempo counts as 120. With no play head at all the engine is
        // told nothing.
        double tempo = 120.0;
        if (const auto pos = head->getPosition())
            if (const auto bpm = pos->getBpm(); bpm && std::isfinite(*bpm) && *bpm > 0.0) tempo = *bpm;
        // setBpmFromDaw stands first so that the engine hears the tempo with or without an editor;
        // the conditions after it only decide whether the editor is told. A newer tempo overwrites
        // one the timer has not fetched yet.
        if (m_engine->setBpmFromDaw(tempo) && m_editor.load() != nullptr && m_bpmIsGlobal)
            m_pendingBpm.store(float(tempo));
    }

    const int samples = buffer.getNumSamples();
    // m_chunk is 0 until prepareBuffers has run. Without this test the loop below would add 0 to
    // start and never end.
    if (buffer.getNumChannels() == 0 || samples == 0 || m_chunk == 0) return;
    // Fading tails reach denormal numbers, which many processors handle far more slowly than
    // normal ones.
    juce::FloatVectorOperations::disableDenormalisedNumberSupport(true);
    // The buffer may carry fewer channels than the bus layout names; asking it for the missing
    // ones would read or write outside it.
    const int usedIns = std::min(ins, buffer.getNumChannels());
    const int usedOuts = std::min(outs, buffer.getNumChannels());
    // Host blocks larger than the prepared block are run in chunks.
    for (int start = 0; start < samples; start += m_chunk)
        runChunk(buffer, start, std::min(m_chunk, samples - start), usedIns, usedOuts);
    // An effect reset by its guard is logged by the job worker, never from here.
    if (DSPLib::guardReportPending()) m_jobs.Signal();
}

// Runs one piece of the host block through the engine. A block of 1000 samples with m_chunk 512
// arrives as start 0 with n 512 and then start 512 with n 488. n must not exceed m_chunk, the
// space behind each view.
void OVAudioProcessor::runChunk(juce::AudioBuffer<float>& buffer, int start, int n, int ins, int outs) {
    const size_t bytes = sizeof(float) * size_t(n);
    for (int i = 0; i < kChannelBuffers; ++i) {
        m_inBuffers[size_t(i)].count = n;
        m_outBuffers[size_t(i)].count = n;
    }
    // JUCE uses the same buffer for input and output, so the input is copied out before anything
    // is written back.
    for (int i = 0; i < ins; ++i) std::memcpy(m_inBuffers[size_t(i)].data, buffer.getReadPointer(i, start), bytes);

    ov::audioprocessor::ProcessParam p;
    p.channels = ins;
    p.outputChannels = outs;
    p.in = m_inBuffers.data();
    p.out = m_outBuffers.data();
    m_engine->Process(&p);

    // Muting clears the result after Process has run, so the engine still receives the input while
    // the output is silent.
    if (m_engine->getMuteState())
        for (int i = 0; i < outs; ++i) std::memset(m_outBuffers[size_t(i)].data, 0, bytes);
    for (int i = 0; i < outs; ++i) std::memcpy(buffer.getWritePointer(i, start), m_outBuffers[size_t(i)].data, bytes);
}

// The hooks are filled in once, on the first call, and capture this processor and its members. The
// page editor must therefore go before the members they use, which the destructor sees to.
juce::AudioProcessorEditor* OVAudioProcessor::createEditor() {
    // One page editor for the processor's life; each host window only wraps it.
    if (!m_pageEditor) {
        ov::editor::ProcessorHooks hooks;
        hooks.sampleRate = [] { return double(OVAudioProcessor::currentSampleRate.load()); };
        hooks.attach = [this](IEditorLink* link) { setEditorLink(link); };
        // With a live path the page's callback goes along, so that it hears which parameters
        // moved. The engine's own call has no place for a callback and serves when there is no
        // path.
        hooks.applyMidi = [this](int controller, int value, const ov::editor::ProcessorHooks::ParamChanged& changed) {
            if (ov::zema::IRuvoSigPath* path = m_engine->ruvoSigPath())
                path->ProcessMidi(controller, value, changed);
            else
                m_engine->processMidi(controller, value);
        };
        hooks.setMidiLearnCallback = [this](std::function<void(const juce::MidiMessage&)> cb) {
            m_midi->setMidiLearnCallback(std::move(cb));
        };
        hooks.endMidiLearn = [this] { m_midi->endMidiLearn(); };
        hooks.ruvoSigPath = [this] { return m_engine ? m_engine->ruvoSigPath() : nullptr; };
        // The project's live signal-path model, when it is the preset library's, serves the rig's
        // handlers and carries the events; otherwise the processor's own model does.
        hooks.makeHandler = [this](const std::string& key, OVAudioEditor& editor) -> std::unique_ptr<NativeCommandHandler> {
            ov::presets::HandlerCollaborators c;
            c.model = m_model->sigPathModel();
            c.postScript = [&editor](const std::string& s) {
                if (IWebview* w = editor.webview()) w->evaluateScript(s);
            };
            c.commandManager = m_commandManager.get();
            c.getPresetViewType = [this] { return m_presetViewType; };
            c.setPresetViewType = [this](int t) { m_presetViewType = t; };
            if (auto h = ov::presets::makeHandler(key, c)) return h;
            ov::libraries::LibraryCollaborators libs{m_factoryIrLib.get(), m_userIrLib.get(),
                                                     [this] { return m_engine->ruvoSigPath(); }, m_guitarModeling.get(),
                                                     [this]() -> ov::zema::IBlock* {
                                                         auto* e = dynamic_cast<ManagerEngine*>(m_engine.get());
                                                         return e ? e->manager().guitarModeling() : nullptr;
                                                     },
                                                     &m_guitarParametersReady};
            if (auto h = ov::libraries::makeLibraryHandler(key, editor, this, libs)) return h;
            // These two keys end the search here even when makeMidiHandler returns null, so the
            // rig and app factories are never asked for them.
            if (key == "MIDIControl" || key == "Kest") return makeMidiHandler(key, editor);
            auto* live = dynamic_cast<ov::commands::ISigPathModel*>(c.model);
            if (auto h = ov::commands::makeRigHandler(key, editor, this, live ? live : m_sigPathModel.get(),
                                                      m_commandManager.get()))
                return h;
            return ov::commands::makeAppHandler(key, editor, *this);
        };
        // The user's presets and MIDI map may have been changed on disk by another instance.
        hooks.focusGained = [this] {
            m_guitarModeling->reloadChanged();
            ov::presets::reloadUserMenu(m_model->sigPathModel());
            return m_midi->reloadIfChangedOnDisk();
        };
        hooks.focusLost = [this] { m_midi->saveIfChanged(); };
        hooks.resetToFactoryDefault = [this] {
            ov::presets::resetFactoryBanks(m_model->sigPathModel());
            // The undo history is emptied together with the banks, so that no step can be undone
            // across the reset.
            m_commandManager->cleanUndoRedoHistory();
        };
        // Has to make the same choice as makeHandler above: handlers working on one model while
        // events come from the other would leave the page out of step. The fallback,
        // m_sigPathEvents, is the object m_sigPathModel was built with.
        hooks.sigPathModel = [this]() -> OVModel* {
            OVModel* live = m_model->sigPathModel();
            return dynamic_cast<ov::commands::ISigPathModel*>(live) ? live : m_sigPathEvents.get();
        };
        m_pageEditor = std::make_unique<ov::editor::PageEditor>(*this, std::move(hooks));
        // The device link polls from now on (message thread); the processor stops it.
        m_kest->connection().start();
    }
    return m_pageEditor->createWrapper();
}

void OVAudioProcessor::setEditorLink(IEditorLink* editor) {
    // Stored before initMidiProcessor runs, because that reads m_editor to register the behaviours
    // with the new link.
    m_editor.store(editor);
    if (editor) {
        initMidiProcessor();
        // Every 50 ms the timer passes on a tempo left by the audio thread. Without an editor
        // nobody needs it, so the timer stops.
        m_calls.startTimerHz(20);
    } else {
        m_calls.stopTimer();
    }
}

void OVAudioProcessor::timerCallback() {
    // NaN means that no tempo is waiting. The exchange takes the value and clears it in one step,
    // so a tempo stored by the audio thread at the same moment is kept for the next tick.
    const float bpm = m_pendingBpm.exchange(std::numeric_limits<float>::quiet_NaN());
    if (std::isnan(bpm)) return;
    if (auto* editor = m_editor.load()) editor->notifyBpmChanged(bpm);
}

// ---- MIDI

RuvoSigPathModel* OVAudioProcessor::presetLibrary() {
    // Null when the rig model brings no preset library, so each caller tests for it. Those that
    // look into the preset menu also hold the library's mutex while doing so.
    return m_model ? dynamic_cast<RuvoSigPathModel*>(m_model->sigPathModel()) : nullptr;
}

// Wraps the two device handlers in ForwardingCommandHandler, so that the registry can run their
// operations by name. The script callback holds a reference to the editor, which must outlive the
// handler.
std::unique_ptr<NativeCommandHandler> OVAudioProcessor::makeMidiHandler(const std::string& key, OVAudioEditor& editor) {
    if (key == "Kest") {
        auto kest = std::make_unique<KestNativeCommandHandler>(*m_kest, [&editor](const std::string& script) {
            if (IWebview* w = editor.webview()) w->evaluateScript(script);
        });
        return std::make_unique<ov::plugin::ForwardingCommandHandler<KestNativeCommandHandler>>(std::move(kest));
    }
    // A MIDI processor supplied by a collaborator may be of another type. There is then no rig to
    // operate on, and the key gets no handler.
    auto* rig = dynamic_cast<ov::midi::RigMidiProcessor*>(m_midi.get());
    if (key != "MIDIControl" || !rig) return nullptr;
    MidiNativeCommandHandler::Services services;
    // A changed assignment tells the host the slot's value at once.
    services.tellHost = [this](int slot, float value) {
        if (slot < 0 || slot >= kSlots || std::isnan(value)) return;
        // The cache is set before the host is told, so that a host reading the parameter from
        // within the notification already gets the new value.
        m_slotCache[size_t(slot)].store(value);
        m_params[size_t(slot)]->sendValueChangedMessageToListeners(value);
    };
    services.currentPresetMidiFile = [this]() -> std::string {
        auto* m = presetLibrary();
        if (!m) return {};
        std::lock_guard<std::recursive_mutex> g(m->mutex());
        const ov::Preset* p = m->presetMenu.currentPreset;
        return p ? p->getFile(ov::Preset::Midi).getFullPathName().toStdString() : std::string();
    };
    auto midi = std::make_unique<MidiNativeCommandHandler>(rig->processor(), rig->host(), std::move(services));
    return std::make_unique<ov::plugin::ForwardingCommandHandler<MidiNativeCommandHandler>>(std::move(midi));
}

// Called by the constructor, without an editor, and again each time an editor link is set. The
// second call registers the behaviours with that link and reads the stored assignments anew.
void OVAudioProcessor::initMidiProcessor() {
    std::string path = ZemaZa2Helper().docPath();
    ProductHelper::appendBackslashToPath(path);
    path += "midi.json";
    IEditorLink* editor = m_editor.load();
    for (const auto& b : kBehaviours) m_midi->registerBehaviour(b, editor);
    m_midi->loadSetting(path);
}

void OVAudioProcessor::processFxMidi(int controller, int value) {
    if (auto* editor = m_editor.load()) {
        // The editor's way also notifies the page; with no editor the controller goes straight to
        // the engine.
        editor->processMidiAndNotify(controller, value);
    } else {
        m_engine->processMidi(controller, value);
    }
    // A controller may move parameters the host automates: refresh every slot.
    for (auto& d : m_slotDirty) d.store(true);
    // Marking slots that did not move is harmless, because handleAsyncUpdate announces a dirty
    // slot only if its value differs from the cached one.
    m_calls.triggerUpdate();
}

// ---- host parameters and automation

float OVAudioProcessor::slotValue(int slot) const {
    // Answers from the cache without a lock and without touching the engine, so a read neither
    // waits for the worker nor depends on how far it has come.
    return (slot >= 0 && slot < kSlots) ? m_slotCache[size_t(slot)].load(std::memory_order_relaxed) : 0.f;
}

void OVAudioProcessor::queueAutomation(int slot, float value) {
    // NaN is refused before the clamp, since std::clamp would let it through.
    if (slot < 0 || slot >= kSlots || std::isnan(value)) return;
    value = std::clamp(value, 0.f, 1.f);
    // Counted as pending before the cache takes the value, so that no refresh on the message
    // thread can put the live path's older value back over it.
    m_slotPending[size_t(slot)].fetch_add(1, std::memory_order_acq_rel);
    m_slotCache[size_t(slot)].store(value, std::memory_order_relaxed);
    HostEvent e;
    e.kind = HostEvent::Kind::Automation;
    e.slot = slot;
    e.value = value;
    if (m_events.push(e)) {
        m_jobs.Signal();
    } else {
        // The event was refused, so no worker will lower the count for it. Left raised, it would
        // keep handleAsyncUpdate from ever taking the live path's value for this slot again.
        m_slotPending[size_t(slot)].fetch_sub(1, std::memory_order_acq_rel);
    }
}

// For values that did not come through queueAutomation. The pending count was never raised for
// them, so it must not be lowered either.
void OVAudioProcessor::processFxAutomation(int slot, float value) { processFxAutomation(slot, value, false); }

void OVAudioProcessor::processFxAutomation(int slot, float value, bool queuedByHost) {
    // This returns without lowering the pending count. Queued values do not end here, because
    // queueAutomation applies the same test before it counts them.
    if (slot < 0 || slot >= kSlots || std::isnan(value)) return;
    value = std::clamp(value, 0.f, 1.f);
    // With the page loaded, the parameters the slot moves are shown there too.
    IEditorLink* editor = m_editor.load();
    ov::zema::IRuvoSigPath* path = m_engine->ruvoSigPath();
    // Calling the path directly is worth it only when an editor gives a reporter; the engine's
    // processAutomation passes none.
    auto report = editor && path ? editor->parameterReporter() : nullptr;
    if (report) {
        bool powerChanged = false;
        path->ProcessAutomationIfNeed(slot, value, report, powerChanged);
    } else {
        m_engine->processAutomation(slot, value);
    }
    // Applied: from here the cache may follow the live path again.
    if (queuedByHost) m_slotPending[size_t(slot)].fetch_sub(1, std::memory_order_acq_rel);
    // Marked after the pending count was lowered. In the other order an update could see the slot
    // dirty but still pending, clear the mark and keep the old value, with nothing left to make it
    // look again.
    m_slotDirty[size_t(slot)].store(true);
    m_calls.triggerUpdate();
}

// Runs on the job worker, the queue's single consumer. Producers push first and signal afterwards,
// so a woken worker finds the event. MIDI of one block is gathered into a batch, and automation
// between MIDI events splits it: two notes, a slot value and a third note become a batch of two,
// the slot change and a batch of one.
void OVAudioProcessor::drainHostEvents() {
    HostEvent e;
    while (m_events.pop(e)) {
        if (e.kind == HostEvent::Kind::Midi) {
            // Sample positions count from the start of their own block and MidiBuffer sorts by
            // them. In a shared batch, an event at position 0 of the next block would move ahead
            // of one at position 100 of this block.
            if (!m_midiBatch.isEmpty() && e.block != m_batchBlock) flushMidi();
            m_batchBlock = e.block;
            m_midiBatch.addEvent(e.bytes, e.size, e.samplePosition);
        } else {
            // MIDI that arrived earlier must take effect before the slot changes.
            flushMidi();
            processFxAutomation(e.slot, e.value, true);
        }
    }
    // The last batch has no later event to push it out, so it is sent once the queue is empty.
    flushMidi();
    // Drops are only counted where they happen, which may be the audio thread, and logged here for
    // all producers together.
    if (const size_t dropped = m_events.takeDropped()) OVLOG(2, "%zu host MIDI or automation events dropped", dropped);
}

void OVAudioProcessor::flushMidi() {
    if (m_midiBatch.isEmpty()) return;
    m_midi->processMidi(m_midiBatch);
    // Clearing keeps the buffer's storage, so the next batch can reuse it.
    m_midiBatch.clear();
}

// Message thread: the cached slot values follow the live path after automation and loads; a
// finished preset load tells the host every slot, 0 to 39 in order.
void OVAudioProcessor::handleAsyncUpdate() {
    // Both this flag and the dirty marks are cleared before the values are read. A change that
    // comes in meanwhile sets them again and triggers another update, so it is not lost.
    const bool all = m_announceAll.exchange(false);
    for (int i = 0; i < kSlots; ++i) {
        const bool dirty = m_slotDirty[size_t(i)].exchange(false);
        if (!all && !dirty) continue;
        // A host value still queued is newer than the live path: the cache keeps it (the
        // worker marks the slot again once it applied it). The exchange only succeeds if no
        // host value came in since the check.
        float old = m_slotCache[size_t(i)].load();
        float v = old;
        if (m_slotPending[size_t(i)].load(std::memory_order_acquire) == 0) {
            v = m_engine->firstAutomationValue(i);
            // If a host value slipped in, the exchange fails and loads that value into old; v then
            // takes it too. Old and new are equal afterwards, and the host is not sent back a
            // value it has just set.
            if (!m_slotCache[size_t(i)].compare_exchange_strong(old, v)) v = old;
        }
        // With 0.2 cached and 0.5 on the live path, 0.5 is stored and announced. With 0.5 on both
        // sides a merely dirty slot stays quiet, while a preset load announces it all the same.
        if (!all && old == v) continue;
        if (wrapperType == wrapperType_LV2) {
            // Under LV2 the value is left for processBlock to announce. The order counts: value,
            // then the slot's flag, then the common flag. If the common flag came first, the audio
            // thread could clear it, find no slot waiting, and leave this one until the next
            // announcement.
            m_announceValue[size_t(i)].store(v, std::memory_order_relaxed);
            m_announcePending[size_t(i)].store(true, std::memory_order_release);
            m_announceAny.store(true, std::memory_order_release);
        } else {
            m_params[size_t(i)]->sendValueChangedMessageToListeners(v);
        }
    }
}

void OVAudioProcessor::sendQueuedAnnouncements() {
    // In the usual block nothing is waiting, and this single test spares the audio thread the walk
    // over all slots.
    if (!m_announceAny.exchange(false, std::memory_order_acq_rel)) return;
    for (int i = 0; i < kSlots; ++i)
        if (m_announcePending[size_t(i)].exchange(false, std::memory_order_acq_rel))
            m_params[size_t(i)]->sendValueChangedMessageToListeners(m_announceValue[size_t(i)].load(std::memory_order_relaxed));
}

// ---- tempo

void OVAudioProcessor::setBpmSettings(double bpm, bool isGlobal) {
    // A tempo that is not finite leaves the old one in place, but the choice between global and
    // preset tempo is still taken over.
    if (std::isfinite(bpm)) m_bpm = bpm;
    m_bpmIsGlobal = isGlobal;
    refreshBpm();
}

void OVAudioProcessor::refreshBpm() {
    // m_bpm counts only while the tempo is global; otherwise the loaded preset's own tempo is
    // used. The engine and the editor are both given the one chosen here.
    const double tempo = m_bpmIsGlobal ? m_bpm : m_model->presetBpm();
    m_engine->setBpm(tempo);
    if (auto* editor = m_editor.load()) editor->notifyBpmChanged(float(tempo));
}

void OVAudioProcessor::setFrontEndData(const Json::Value& v) {
    m_frontEndData = v;
    // Nothing is written to disk yet. The destructor saves the data when this flag is set, so an
    // unchanged session leaves the settings file alone.
    m_frontEndDataChanged = true;
}

// ---- host state

void OVAudioProcessor::getStateInformation(juce::MemoryBlock& destData) {
    // The member names have to match those setStateInformation reads, since its list of known keys
    // also decides whether a state is accepted at all.
    Json::Value doc(Json::objectValue);
    doc["appModel"] = m_model->serializeForHostState();
    doc["tunerA4"] = double(m_engine->tunerGetA4Freq());
    doc["m_init_mute_state"] = m_engine->getMuteState();
    doc["m_preset_view_type"] = m_presetViewType;
    const double engineBpm = m_engine->getBpm(), dawBpm = m_engine->getDawBpm();
    // The tempo is stored when it departs from the host's: with engine and host both at 120 it is
    // left out, with the engine at 98 it is written. A NaN on either side counts as a difference.
    if (std::isnan(engineBpm) || std::isnan(dawBpm) || engineBpm != dawBpm) doc["bpm"] = m_bpm;
    doc["bpmIsGlobal"] = m_bpmIsGlobal.load();
    const int mono = m_engine->getEnableMonoStereoStatus();
    // Status 1 or 2 is saved as true plus the channel number, any other status as false without a
    // channel.
    doc["MonoStereo"] = mono == 1 || mono == 2;
    if (mono == 1 || mono == 2) doc["MonoChannel"] = mono;

    const std::string text = ProductHelper::styledJson(doc);
    // One byte more for the closing NUL, which setStateInformation strips again.
    const size_t need = text.size() + 1;
    if (destData.getSize() < need) destData.setSize(need, false);
    std::memcpy(destData.getData(), text.c_str(), need);
}

// A state that cannot be read as a whole changes nothing but the ready flags at the end. In a
// readable one each member is judged separately, so a bad tunerA4 does not keep the appModel from
// being restored.
void OVAudioProcessor::setStateInformation(const void* data, int sizeInBytes) {
    OVLOG(4, "setStateInformation called, sizeInBytes=[%d]", sizeInBytes);

    if (data == nullptr || sizeInBytes <= 0 || sizeInBytes > kMaxStateBytes) {
        OVLOG(2, "parse fail");
    } else {
        // Copied with its length, because the host's data need not end in a NUL. NULs at the end
        // are removed; one left in the middle makes the state unreadable.
        std::string text(static_cast<const char*>(data), size_t(sizeInBytes));
        while (!text.empty() && text.back() == '\0') text.pop_back();
        Json::Value doc;
        static const char* const keys[] = {"appModel", "tunerA4", "m_init_mute_state", "m_preset_view_type",
                                           "bpm", "bpmIsGlobal", "MonoStereo", "MonoChannel"};
        const bool parsed = text.find('\0') == std::string::npos && ov::json::parseQuiet(text, doc);
        // One known member is enough: {"bpm": 98} is accepted, while an empty object or another
        // program's JSON is refused.
        const bool ours = parsed && doc.isObject() &&
                          std::any_of(std::begin(keys), std::end(keys), [&](const char* k) { return doc.isMember(k); });
        if (!ours) {
            OVLOG(2, "parse fail");
        } else {

            // A member that is there but null is treated as absent and passed over without a log
            // entry.
            auto present = [&](const char* k) { return !ov::json::member(doc, k).isNull(); };
            auto skip = [](const char* k) { OVLOG(2, "host state: member \"%s\" of the wrong type skipped", k); };

            m_restoredMuteState = ov::json::member(doc, "m_init_mute_state");
            m_presetViewType = ov::json::integer(ov::json::member(doc, "m_preset_view_type"));

            if (present("tunerA4")) {
                const Json::Value& a4 = doc["tunerA4"];
                // Accepts numbers strictly between 0 and 1000. 442 is set; 0, 1000 and the text
                // "440" are skipped and logged.
                if (a4.isNumeric() && std::isfinite(a4.asDouble()) && a4.asDouble() > 0.0 && a4.asDouble() < 1000.0)
                    m_engine->tunerSetA4Freq(float(a4.asDouble()));
                else
                    skip("tunerA4");
            }
            if (present("MonoStereo")) {
                const Json::Value& ms = doc["MonoStereo"];
                if (ms.isBool() || ms.isNumeric()) {
                    int mode = 0;
                    if (ms.asBool()) {
                        const Json::Value& ch = ov::json::member(doc, "MonoChannel");
                        if (ch.isNull()) {
                            mode = 1;
                        } else {
                            const int c = ov::json::integer(ch);
                            // True with channel 2 gives mode 2, and true without a channel gives
                            // 1, so a state that lacks MonoChannel still loads as mono. True with
                            // channel 5 gives 0, the same as false.
                            mode = (c == 1 || c == 2) ? c : 0;
                        }
                    }
                    m_engine->setEnableMonoStereoStatus(mode);
                } else {
                    skip("MonoStereo");
                }
            }
            // Restored before the tempo, because a tempo that is not global is read from the
            // model's preset just below.
            if (present("appModel")) {
                const Json::Value& app = doc["appModel"];
                if (!app.isObject() || !m_model->deserializeJson(app)) skip("appModel");
            }
            if (present("bpm")) {
                const Json::Value& bpm = doc["bpm"];
                if (bpm.isNumeric() && std::isfinite(bpm.asDouble())) {
                    m_bpm = bpm.asDouble();
                    const Json::Value& global = ov::json::member(doc, "bpmIsGlobal");
                    // A state without the flag, or with one that is not a boolean, makes the
                    // stored tempo the global one.
                    m_bpmIsGlobal = global.isBool() ? global.asBool() : true;
                    const double tempo = m_bpmIsGlobal ? m_bpm : m_model->presetBpm();
                    m_engine->setBpm(tempo);
                    if (auto* editor = m_editor.load()) editor->notifyBpmChanged(float(m_bpm));
                } else {
                    skip("bpm");
                }
            }
        }
    }
    // Reached after a refused state as well, so that whatever waits for the parameters is not held
    // up by a bad one.
    m_model->setParametersReady();
    m_guitarParametersReady.store(true);
}
