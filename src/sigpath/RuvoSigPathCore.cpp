// Construction, preset load and save, the processor side and the impulse-response records.
#include "sigpath/RuvoSigPathImpl.h"

#include "app/ProductHelper.h"
#include "engine/CFxMidiDeco.h"
#include "engine/DualPath.h"
#include "engine/EngineLog.h"
#include "sigpath/LockGuards.h"
#include "sigpath/RuvoGlobalSettingsManager.h"

#include <fstream>
#include <sstream>

using namespace ov::audioprocessor;

namespace ov::zema {

const FxIndex RuvoSigPathImpl::ChannelSplitter::DefaultSplitIndex{-1, -1, -1};

// Group 1, channel 0, index 2 becomes "1:0:2".
std::string ToStdString(const FxIndex& index) {
    return std::to_string(index.group) + ":" + std::to_string(index.channel) + ":" + std::to_string(index.index);
}

bool SameFxIndex(const FxIndex& a, const FxIndex& b) {
    return a.group == b.group && a.channel == b.channel && a.index == b.index;
}

// The converter is the one part allowed to fail: an exception is logged and the pointer stays
// null. The path can then still be used, but loadPresetText returns false and SerializeToString
// returns an empty string.
RuvoSigPathImpl::RuvoSigPathImpl(RuvoSoundFlowModel& model)
    : m_ruvoSoundFlowModel(&model), m_channelSplitter(std::make_unique<ChannelSplitter>(this)) {
    m_globalSettings = std::make_unique<RuvoGlobalSettingsManager>(m_ruvoSoundFlowModel);
    try {
        auto helper = std::make_unique<ov::ConcreteSigPathPresetHelper>(this, m_ruvoSoundFlowModel,
                                                                          m_ruvoSoundFlowModel->descriptorManager());
        m_presetConverter = std::make_unique<PresetConverterAdapter<ov::ConcreteSigPathPresetHelper>>(std::move(helper));
    } catch (const std::exception& e) {
        OV_ENGINE_LOG(2, "SigPathPresetHelper::Create, an exception has been caught, what = %s", e.what());
    } catch (...) {
        OV_ENGINE_LOG(2, "SigPathPresetHelper::Create, an unknow exception has been caught");
    }
}

// The channel splitter and the preset helper were given a pointer to this object, so they are
// released here, while the other members still exist.
RuvoSigPathImpl::~RuvoSigPathImpl() {
    clearIRInfo();
    m_channelSplitter.reset();
    {
        std::lock_guard<std::recursive_mutex> g(m_sceneMutex);
        m_sceneSlots.clear();
    }
    m_presetConverter.reset();
    m_globalSettings.reset();
}

void RuvoSigPathImpl::setPresetConverter(std::unique_ptr<IPresetConverter> converter) {
    // Loading holds the write side and saving the read side, so the old converter is not destroyed
    // while either is using it.
    WriteGuard w(*this);
    m_presetConverter = std::move(converter);
}

// Reads the atomics instead of the plain systemParam, so it may run beside onSystemParamChanged.
// Each acquire load pairs with a release store there, but the fields are loaded one by one and are
// not a joint snapshot.
SystemParam RuvoSigPathImpl::ownSystemParam() const {
    SystemParam p;
    p.sampleRate = m_sampleRate.load(std::memory_order_acquire);
    p.bufferSize = m_bufferSize.load(std::memory_order_acquire);
    p.inputChannels = m_inputChannels.load(std::memory_order_acquire);
    p.outputChannels = m_outputChannels.load(std::memory_order_acquire);
    p.changeFlags = m_changeFlags.load(std::memory_order_acquire);
    p.bpm = m_bpm.load(std::memory_order_acquire);
    return p;
}

namespace {

bool readWholeFile(const std::string& path, std::string& out) {
    // Binary mode keeps the line ends as they are in the file.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

// Every line end becomes CR LF, whatever the text had.
std::string withCrLf(const std::string& text) {
    std::string out;
    // Leaves room for about one added character in sixteen; text with shorter lines just makes the
    // string grow.
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            // Skips the LF of an existing CR LF, so the pair is not turned into two line ends. A
            // lone CR, also as the last character, becomes CR LF as well.
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\r\n";
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

bool RuvoSigPathImpl::loadPreset(const std::string& path, float& bpm) {
    std::string text;
    readWholeFile(path, text); // a missing file gives empty text, which the converter refuses
    return loadPresetText(text, bpm, true);
}

// Differs from loading a file in one point: the global settings' amp switches are not applied to
// the new chain.
bool RuvoSigPathImpl::loadPresetFromString(const std::string& text, float& bpm) {
    return loadPresetText(text, bpm, false);
}

// Runs wholly under the write side: save the scene store, let the converter replace the chain,
// then either restore the store and return false, or publish the new structure, renew the scene
// base and split the channels. Exceptions are caught around the converter and around the last
// steps, and bpm is written only on success.
bool RuvoSigPathImpl::loadPresetText(const std::string& text, float& bpm, bool applyBypass) {
    WriteGuard w(*this);
    if (!m_presetConverter) {
        OV_ENGINE_LOG(2, "RuvoSigPathImpl::loadPreset error, no preset converter");
        return false;
    }
    // A failed load leaves the scene store as it was, whatever the converter got to.
    std::map<int32_t, Json::Value> savedSlots;
    int32_t savedLatest;
    {
        std::lock_guard<std::recursive_mutex> g(m_sceneMutex);
        savedSlots = m_sceneSlots;
        savedLatest = m_latestEditedSceneSlot;
    }
    // The converter works on a copy, so a failed load leaves the caller's bpm alone.
    float loaded = bpm;
    bool ok = false;
    try {
        // The converter frees the old chain, splitter paths included, in place: no block may
        // run meanwhile, so the audio thread waits for the swap at the top of the flow.
        std::lock_guard<CppLock> audio(m_ruvoSoundFlowModel->flowChain().lock);
        // The audio lock lasts only for this block; restoring scenes and the follow-up work below
        // do not hold up the audio thread through it.
        ok = m_presetConverter->LoadPreset(text, loaded);
    } catch (const std::exception& e) {
        OV_ENGINE_LOG(2, "RuvoSigPathImpl::loadPreset error, %s", e.what());
        ok = false;
    } catch (...) {
        OV_ENGINE_LOG(2, "RuvoSigPathImpl::loadPreset error, unknown exception");
        ok = false;
    }
    if (!ok) {
        std::lock_guard<std::recursive_mutex> g(m_sceneMutex);
        m_sceneSlots = std::move(savedSlots);
        m_latestEditedSceneSlot = savedLatest;
        return false;
    }
    // From here on the new chain is in place and the load counts as successful.
    bpm = loaded;
    afterStructureChange();
    {
        // The base belongs to the chain that was playing; the next scene load must see this one.
        std::lock_guard<std::recursive_mutex> g(m_sceneMutex);
        auto it = m_sceneSlots.find(-1);
        // Slot -1 is the base. It is renewed while scenes are expanded or when a base was
        // recorded; otherwise there is none to go stale.
        if (m_sceneSlotExpanding || (it != m_sceneSlots.end() && !it->second.isNull())) RenewSceneBaseSlot();
    }
    // The chain is already swapped, so an exception here is logged and the result stays true.
    try {
        if (applyBypass && m_globalSettings) m_globalSettings->applyBypassStatus();
        // Only a single path fed with a mono input is split here.
        if (!IsDualPath() && monoInput()) m_channelSplitter->Split();
    } catch (const std::exception& e) {
        OV_ENGINE_LOG(2, "RuvoSigPathImpl::loadPreset error, %s", e.what());
    }
    return true;
}

namespace {

class ViewDelegate : public ov::SigpathGroupGrapherSerializeDelegate {
public:
    // Keeps a reference, so the path must outlive the delegate; SerializeRuvoSigPathToJson uses it
    // as a local.
    explicit ViewDelegate(const RuvoSigPathImpl& p) : path(p) {}
    Json::Value Serialize(const AudioProcessor& p) const override {
        // The const is cast away because serializeFxToJson takes a non-const CFx. A processor that
        // is no CFx gives a null value.
        auto* fx = dynamic_cast<CFx*>(const_cast<AudioProcessor*>(&p));
        return fx ? path.serializeFxToJson(fx) : Json::Value();
    }
    const RuvoSigPathImpl& path;
};

} // namespace

// The splitter and the mixer serialize themselves and only get "selected" added; a decorated
// processor is written out field by field. Null or any other kind gives a null value, not an empty
// object.
Json::Value RuvoSigPathImpl::serializeFxToJson(CFx* fx) const {
    Json::Value v(Json::objectValue);
    if (!fx) return Json::Value();
    const AudioProcessor* selected = m_ruvoSoundFlowModel->selected;
    // Locked only for a splitter or mixer and then held until the return, as their state is
    // guarded by the routing mutex.
    std::unique_lock<std::recursive_mutex> rg(m_routingMutex, std::defer_lock);
    if (fx->isSplitter() || fx->isMixer()) rg.lock();
    if (auto* s = dynamic_cast<ov::Splitter*>(fx)) {
        v = s->Serialize();
        // The selection is kept as a base-class pointer, and the object can be reached through two
        // bases with different addresses, so both are compared.
        v["selected"] = selected == s->asProcessor() || selected == static_cast<AudioProcessor*>(s->asFx());
        return v;
    }
    if (auto* m = dynamic_cast<ov::Mixer*>(fx)) {
        v = m->Serialize();
        v["selected"] = selected == m->asProcessor() || selected == static_cast<AudioProcessor*>(m->asFx());
        return v;
    }
    auto* deco = dynamic_cast<CFxMidiDeco*>(fx);
    if (!deco) return Json::Value();
    const IFxDescriptor* d = deco->descriptor();
    v["descriptor"] = d ? narrow(d->name()) : std::string();
    v["uniqueid"] = deco->uuid;
    // A processor without a pedalDspId is identified by its name.
    v["dspId"] = deco->pedalDspId.empty() ? deco->name() : deco->pedalDspId;
    v["displayName"] = deco->name();
    v["active"] = deco->IsActive();
    v["selected"] = selected == static_cast<AudioProcessor*>(deco);
    if (!deco->getModulePresetName().empty()) v["ModulePresetName"] = deco->getModulePresetName();
    Json::Value params(Json::arrayValue);
    const int n = deco->getNumParameters();
    for (int i = 0; i < n; ++i) {
        Json::Value e(Json::objectValue);
        e["index"] = i;
        e["value"] = double(deco->getParameter(i));
        // Uses find, not [], so that looking for a controller does not add an entry to the map
        // under the read side. Both a missing entry and -1 mean unassigned, and the key is left
        // out.
        auto it = deco->midiMap.find(i);
        if (it != deco->midiMap.end() && it->second != -1) e["midi_cc"] = it->second;
        const int slot = deco->getFirstAutomationByIndex(i);
        if (slot != -1) e["automation"] = slot;
        const int type = deco->typeOfParameter(i);
        // An unknown type, -1, is written as 0.
        e["type"] = type == -1 ? 0 : type;
        params.append(e);
    }
    v["Parameters"] = params;
    return v;
}

Json::Value RuvoSigPathImpl::SerializeRuvoSigPathToJson() {
    ReadGuard r(*this);
    ViewDelegate delegate(*this);
    ov::SigpathGroupGrapherSerializer serializer(delegate);
    Json::Value groups = serializer.Serialize(*m_ruvoSoundFlowModel->grapher);
    // Readers of the view can rely on "Fxs" being an array, also when the serializer returns
    // something else.
    if (!groups.isArray()) groups = Json::Value(Json::arrayValue);
    Json::Value out(Json::objectValue);
    out["iTonesPreset"]["Fxs"] = groups;
    return out;
}

// The text is built under the locks, the file is written after they are released, so a slow disk
// does not keep editors waiting. An empty path, empty text or failed write gives false.
bool RuvoSigPathImpl::SerializeToPresetFile(const std::string& path, const std::string& name,
                                            const std::string& version, float bpm) {
    if (path.empty()) return false;
    std::string text;
    {
        ReadGuard r(*this);
        std::lock_guard<std::recursive_mutex> g(m_sceneMutex);
        // The preset must hold the base values, not those of the scene being edited. With slot 2
        // edited last, the chain goes to slot -1, is written, and returns to slot 2; the scene
        // mutex is held throughout so that no scene change comes between.
        if (m_sceneSlotExpanding) applySlotLocked(slotRef(-1));
        // Takes the read side and the scene mutex again, which works because both are re-entrant
        // on this thread. It turns standard exceptions into empty text, so the edited slot is
        // still put back.
        text = SerializeToString(name, version, bpm);
        if (m_sceneSlotExpanding) applySlotLocked(slotRef(m_latestEditedSceneSlot));
    }
    if (text.empty()) {
        OV_ENGINE_LOG(2, "RuvoSigPathImpl::SerializeToPresetFile error, save file: %s failed", path.c_str());
        return false;
    }
    const std::string data = withCrLf(text);
    if (!ProductHelper::atomicWrite(path, data.data(), data.size())) {
        OV_ENGINE_LOG(2, "RuvoSigPathImpl::SerializeToPresetFile error, save file: %s failed", path.c_str());
        return false;
    }
    return true;
}

std::string RuvoSigPathImpl::SerializeToString(const std::string& name, const std::string& version, float bpm) const {
    ReadGuard r(*this);
    // Tested under the read side, since setPresetConverter may replace the pointer under the write
    // side.
    if (!m_presetConverter) {
        OV_ENGINE_LOG(2, "RuvoSigPathImpl::SerializeToString error, no preset converter");
        return std::string();
    }
    // The writer reads the scene store and the mixer's link: the same order as every reader.
    std::lock_guard<std::recursive_mutex> sg(m_sceneMutex);
    std::lock_guard<std::recursive_mutex> rg(m_routingMutex);
    try {
        return m_presetConverter->SerializeToString(name, version, bpm);
    } catch (const std::exception& e) {
        OV_ENGINE_LOG(2, "RuvoSigPathImpl::SerializeToString error, %s", e.what());
        return std::string();
    }
}

// Takes no lock of the path itself; a preset load keeps the audio thread out through the flow
// chain's lock instead.
bool RuvoSigPathImpl::Process(ProcessParam* param) { return m_ruvoSoundFlowModel->Process(param); }

void RuvoSigPathImpl::onSystemParamChanged(const SystemParam& param) {
    systemParam = param;
    m_sampleRate.store(param.sampleRate, std::memory_order_release);
    m_bufferSize.store(param.bufferSize, std::memory_order_release);
    m_outputChannels.store(param.outputChannels, std::memory_order_release);
    m_changeFlags.store(param.changeFlags, std::memory_order_release);
    m_bpm.store(param.bpm, std::memory_order_release);
    m_inputChannels.store(param.inputChannels, std::memory_order_release);
    // The grapher is not walked here (this may be the audio thread): the split that the last
    // edit published is applied under the write side of the path's lock, now when it is free,
    // else by the operation that holds it as it lets go.
    m_channelSplitter->markPending();
    applyPendingParams();
}

void RuvoSigPathImpl::applyPendingParams() const {
    // Without a pending split this returns before touching the lock, which keeps the call cheap at
    // the end of every guard.
    if (!m_channelSplitter || !m_channelSplitter->pending()) return;
    // Only from outside every section of the lock (the write guard applies them as it lets go),
    // so that no other lock is held meanwhile.
    if (m_lock.held()) return;
    // Tries once and never waits, as the caller may be the audio thread. If the lock is taken, the
    // mark stays set and the holder's guard comes back here after letting go.
    if (!m_lock.tryEnterWrite()) return;
    m_channelSplitter->drainPending();
    // Enter and exit are called directly because a WriteGuard would wait for the lock and call
    // this method again from its destructor.
    m_lock.exitWrite();
}

// Lets one processor own several records: uuid "a1" with role "cab" gives "a1@@cab", and without a
// role the key is the uuid alone.
std::string RuvoSigPathImpl::irKey(const std::string& uuid, const std::string& role) {
    return role.empty() ? uuid : uuid + "@@" + role;
}

// The records have their own mutex, independent of the path's lock. An existing record under the
// key is overwritten.
void RuvoSigPathImpl::setIRInfo(const std::string& key, const StandaloneIRInfo& info) {
    std::lock_guard<std::mutex> g(m_irMutex);
    m_irInfoMap[key] = info;
}

bool RuvoSigPathImpl::irInfo(const std::string& key, StandaloneIRInfo& out) const {
    std::lock_guard<std::mutex> g(m_irMutex);
    auto it = m_irInfoMap.find(key);
    // On a miss, out is left as the caller passed it.
    if (it == m_irInfoMap.end()) return false;
    out = it->second;
    return true;
}

// Returns a copy, so the caller can walk it without the mutex while records are added or erased;
// later changes do not show in it.
std::map<std::string, RuvoSigPathImpl::StandaloneIRInfo> RuvoSigPathImpl::irInfoMap() const {
    std::lock_guard<std::mutex> g(m_irMutex);
    return m_irInfoMap;
}

void RuvoSigPathImpl::clearIRInfo() {
    std::lock_guard<std::mutex> g(m_irMutex);
    m_irInfoMap.clear();
}

void RuvoSigPathImpl::eraseIRInfo(const std::string& key) {
    std::lock_guard<std::mutex> g(m_irMutex);
    // Erasing a key that is not there does nothing.
    m_irInfoMap.erase(key);
}

} // namespace ov::zema
