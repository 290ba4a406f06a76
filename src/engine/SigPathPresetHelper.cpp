/*
 * Turns a preset document into the running effect chain and writes the running chain back as a
 * document. A load first builds a complete second chain and swaps it into the live path once
 * nothing in the document can fail it any more. A save walks the live chain under the host's read
 * lock, writes the entries in chain order, then adds the designs of the amps and pedals it met.
 * The helper hands itself to the builder, the serializer and the two predicators, which reach
 * product-specific work through its delegate methods. What an effect carries beyond its parameters
 * (unique id, types, automation) sits in the CFxMidiDeco that CreateFX wraps around it, so many
 * methods begin with a cast to that type. Scenes and impulse-response records live in the host,
 * which may be null.
 */
#include "engine/SigPathPresetHelper.h"

#include "app/AmpHelpers.h"
#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/ZemaZa2Helper.h"
#include "dsp/framework/MultiChannelFx.h"
#include "engine/CFxMidiDeco.h"
#include "engine/DualPath.h"
#include "engine/EffectCatalogue.h"
#include "engine/MiddleFx.h"
#include "engine/PresetDesigns.h"
#include "engine/PresetJsonRead.h"
#include "engine/RuvoSoundFlowModel.h"
#include "engine/SigpathPresetBuilder.h"
#include "engine/SigpathSerializer.h"

#include <cmath>
#include <stdexcept>

using namespace ov::audioprocessor;
using ov::presetjson::member;

namespace ov {

namespace {

// An effect without a descriptor gives an empty string, which matches neither the amp nor the
// pedal products, so it is handled as a plain effect.
std::string productOf(const CFx& fx) {
    const IFxDescriptor* d = fx.descriptor();
    return d ? ov::engine::toUtf8(d->productId()) : std::string();
}

std::string descriptorName(const CFx& fx) {
    const IFxDescriptor* d = fx.descriptor();
    return d ? ov::engine::toUtf8(d->name()) : std::string();
}

bool isAmpProduct(const std::string& p) { return p == "ZemaAmp" || p == "ZemaAmp2"; }
bool isPedalProduct(const std::string& p) { return p == "ZemaDistortion" || p == "ZemaDelay" || p == "ZemaModulation"; }

// Null when the effect is not wrapped, so callers test the result before they use it.
CFxMidiDeco* decoOf(CFx& fx) { return dynamic_cast<CFxMidiDeco*>(&fx); }
const CFxMidiDeco* decoOf(const CFx& fx) { return dynamic_cast<const CFxMidiDeco*>(&fx); }

// Ties the host's read lock to a scope, so that an early return or an exception during a save
// still releases it. A null host means there is no lock to take or release.
struct SharedLock {
    explicit SharedLock(SigPathPresetHost* h) : host(h) {
        if (host) host->LockShared();
    }
    ~SharedLock() {
        if (host) host->UnlockShared();
    }
    SigPathPresetHost* host;
};

// The position in both tables is the mixer's parameter number: 0 to 2 are gain, pan and delay of
// the first path, 3 to 5 the same for the second. SerializeMixerParam indexes both with one
// counter, so they must keep the same order.
const char* const kMixerMidiKeys[6] = {"midi_cc_gain1", "midi_cc_pan1", "midi_cc_delay1",
                                       "midi_cc_gain2", "midi_cc_pan2", "midi_cc_delay2"};
const char* const kMixerAutomationKeys[6] = {"automation_gain1", "automation_pan1", "automation_delay1",
                                             "automation_gain2", "automation_pan2", "automation_delay2"};

// Under the mixer's own mutex when it has a splitter (its getter answers 0 without one).
float mixerParam(Mixer& m, int i) {
    if (m.splitter) return m.getParameter(i);
    std::lock_guard<std::mutex> g(m.mutex);
    return m.stereoOutFx->getParameter(i);
}

// The impulse-response loader entries of the chain and of the splitter's own paths.
void collectIRLoaderEntries(const Json::Value& root, std::vector<const Json::Value*>& out) {
    // No filtering by effect happens here: plain entries and those inside a splitter's paths all
    // go into `out`, and LoadPreset picks the loaders by dspId. The pointers refer into `root`,
    // which must stay alive and unchanged while they are used.
    presetjson::forEachElement(member(root, "sigPath"), [&](const Json::Value& entry) {
        if (presetjson::has(entry, "sigPath")) {
            const Json::Value& groups = member(entry, "sigPath");
            // A missing or empty group list becomes the shared null value, so there is no indexing
            // into an empty array and the loop below finds no paths.
            const Json::Value& first = groups.isArray() && !groups.empty() ? groups[0] : presetjson::nullValue();
            presetjson::forEachElement(member(first, "sigPaths"), [&](const Json::Value& path) {
                presetjson::forEachElement(member(path, "Fx"), [&](const Json::Value& e) { out.push_back(&e); });
            });
        } else {
            out.push_back(&entry);
        }
    });
}

} // namespace

// ---------------------------------------------------------------- host

Json::Value StandaloneIRInfo::Serialize() const {
    // LoadPreset reads these same four keys from a zema.IRLoader entry, so a key renamed here must
    // be renamed there too or the record is lost on the next load.
    Json::Value v(Json::objectValue);
    v["name"] = name;
    v["wavFileName"] = wavFileName;
    v["wavSampleRate"] = double(wavSampleRate);
    v["wavBitDepth"] = wavBitDepth;
    return v;
}

void BasicSigPathPresetHost::SetStandaloneIRInfo(const std::string& uniqueId, const StandaloneIRInfo& info) {
    // This mutex is separate from the shared lock behind LockShared, so a save can call these
    // accessors while it holds that lock. It is not recursive, so a method that holds it must not
    // call another one that takes it.
    std::lock_guard<std::mutex> g(m_mutex);
    m_irInfo[uniqueId] = info;
}

bool BasicSigPathPresetHost::GetStandaloneIRInfo(const std::string& uniqueId, StandaloneIRInfo& info) const {
    std::lock_guard<std::mutex> g(m_mutex);
    auto it = m_irInfo.find(uniqueId);
    // On a miss `info` keeps what the caller had in it; the return value tells the two cases
    // apart.
    if (it == m_irInfo.end()) return false;
    info = it->second;
    return true;
}

size_t BasicSigPathPresetHost::IRInfoCount() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_irInfo.size();
}

void BasicSigPathPresetHost::SetAllSceneSlotStatus(const Json::Value& scenes) {
    std::lock_guard<std::mutex> g(m_mutex);
    const Json::Value& latest = member(scenes, "latestEditedSceneSlot");
    // LoadPreset calls this after the chain has been swapped and outside its try block, so an
    // exception here would leave the load half reported. The type test sends a missing or
    // non-integer value to -1 instead of into asInt.
    m_latest = presetjson::isIntegerValue(latest) ? latest.asInt() : -1;
    const Json::Value& slots = member(scenes, "slot");
    // All four slots are overwritten, so nothing of the previous preset's scenes survives. A
    // document with two slots fills 0 and 1 and sets 2 and 3 to null; elements after the fourth
    // are ignored.
    for (int i = 0; i < 4; ++i)
        m_slots[i] = slots.isArray() && Json::ArrayIndex(i) < slots.size() ? slots[Json::ArrayIndex(i)] : Json::Value();
}

Json::Value BasicSigPathPresetHost::GetSceneSlot(int slot) const {
    std::lock_guard<std::mutex> g(m_mutex);
    // A number outside 0..3 gives null, the same answer as an empty slot.
    return slot >= 0 && slot < 4 ? m_slots[slot] : Json::Value();
}

int BasicSigPathPresetHost::GetLatestEditedSceneSlot() const {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_latest;
}

void BasicSigPathPresetHost::SetSceneSlot(int slot, const Json::Value& v) {
    std::lock_guard<std::mutex> g(m_mutex);
    if (slot >= 0 && slot < 4) m_slots[slot] = v;
}

void BasicSigPathPresetHost::SetLatestEditedSceneSlot(int slot) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_latest = slot;
}

// ---------------------------------------------------------------- creation

std::unique_ptr<SigPathPresetHelper> SigPathPresetHelper::Create(SigPathPresetHost* host, RuvoSigPath* sigPath,
                                                                 FxDescriptorManager* provider) {
    // The constructor reports a null path or provider by throwing; callers of Create see a null
    // pointer and a log line instead.
    try {
        return std::make_unique<ConcreteSigPathPresetHelper>(host, sigPath, provider);
    } catch (const std::exception& e) {
        OV_ENGINE_LOG(2, "SigPathPresetHelper::Create, an exception has been caught, what = %s", e.what());
    } catch (...) {
        OV_ENGINE_LOG(2, "SigPathPresetHelper::Create, an unknow exception has been caught");
    }
    return nullptr;
}

ConcreteSigPathPresetHelper::ConcreteSigPathPresetHelper(SigPathPresetHost* host, RuvoSigPath* sigPath,
                                                         FxDescriptorManager* provider)
    : m_host(host), m_sigPath(sigPath), m_provider(provider) {
    if (!sigPath || !provider) throw std::logic_error("sigpath or fx descriptior providor cannot be nullptr");
    m_ampPredicator = std::make_unique<detail::ProductZemaAmpPredicator>(this);
    m_pedalPredicator = std::make_unique<detail::ProductZemaPedalPredicator>(this);
    m_builder = std::make_unique<SigpathPresetZA2Builder>(this);
    // The builder and the serializer are given the same three kinds in the same order. A kind
    // added to one needs its counterpart in the other, or a saved document will not load back.
    m_builder->AppendComponentBuilder(std::make_unique<detail::SigpathSplitterBuilder>());
    m_builder->AppendComponentBuilder(std::make_unique<detail::SigpathMixerBuilder>());
    m_builder->AppendComponentBuilder(std::make_unique<detail::SigpathCFXBuilder>());
    m_serializer = std::make_unique<detail::ConcreteSigpathSerializer>(this);
    m_serializer->AppendComponentSerializer(std::make_unique<detail::SigpathSplitterSerializer>());
    m_serializer->AppendComponentSerializer(std::make_unique<detail::SigpathMixerSerializer>());
    m_serializer->AppendComponentSerializer(std::make_unique<detail::SigpathCFXSerializer>());
}

// Defined here because the header only forward-declares the types owned by the four unique_ptr
// members, and deleting them needs the complete types. The serializer and the builder go before
// the predicators, the reverse of their construction.
ConcreteSigPathPresetHelper::~ConcreteSigPathPresetHelper() {
    m_serializer.reset();
    m_builder.reset();
    m_pedalPredicator.reset();
    m_ampPredicator.reset();
}

// ---------------------------------------------------------------- load

bool ConcreteSigPathPresetHelper::LoadPreset(const std::string& text, float& bpm) const {
    ScopeLogger scope(__FILE__, __LINE__, "ConcreteSigPathPresetHelper::LoadPreset");
    Json::Value root;
    if (!ov::json::parseQuiet(text, root)) {
        OV_ENGINE_LOG(2, "ConcreteSigPathPresetHelper::LoadPreset error, LoadPresetByTryingToConvertAsZa2Format failed");
        return false;
    }
    // Results collect in these locals first. The caller's `bpm` and the host are written after the
    // swap, which is how a failed load leaves them as they were.
    SigpathPresetBuilder::BuildResult built;
    // The tempo of a document without "bpm"; the caller's earlier value is not carried over.
    float newBpm = 120.0f;
    Json::Value scenes;
    std::vector<std::pair<std::string, StandaloneIRInfo>> irInfos;
    // Everything that reads the document runs before the running chain is touched, so that a
    // value of the wrong type fails the load with the old chain still playing.
    try {
        built = m_builder->Create(ConcretePresetDocumentZA2(root));
        if (!built.sigPath) {
            OV_ENGINE_LOG(2, "ConcreteSigPathPresetHelper::LoadPreset error, sigpathBuilder create sipath failed");
            return false;
        }
        scenes = member(root, "scenes");
        if (presetjson::has(root, "bpm")) newBpm = member(root, "bpm").asFloat();
        // The test is on the converted float: 1e40 is a finite double but lies beyond the range of
        // a float. The throw lands in the catch below, so the load fails before the swap.
        if (!std::isfinite(newBpm)) throw std::invalid_argument("bpm is not a finite number");
        std::vector<const Json::Value*> entries;
        collectIRLoaderEntries(root, entries);
        for (const Json::Value* e : entries) {
            if (presetjson::dspIdOf(*e) != "zema.IRLoader") continue;
            StandaloneIRInfo info;
            // A missing member reads as an empty string or 0, so a loader entry without file
            // information gives an empty record. A member of an unconvertible type, such as an
            // object for the name, throws and fails the load.
            info.name = member(*e, "name").asString();
            info.wavFileName = member(*e, "wavFileName").asString();
            info.wavBitDepth = member(*e, "wavBitDepth").asInt();
            info.wavSampleRate = float(member(*e, "wavSampleRate").asInt());
            // Keyed by the entry's "id"; SerializeProductFX looks the record up again by the
            // wrapper's uuid.
            irInfos.emplace_back(member(*e, "id").asString(), info);
        }
    } catch (const std::exception& e) {
        OV_ENGINE_LOG(2, "ConcreteSigPathPresetHelper::LoadPreset error, malformed preset: %s", e.what());
        return false;
    }

    // Take the running chain down; the flow passes audio unprocessed meanwhile.
    m_sigPath->selected = nullptr;
    {
        // The selection is already null when the observers are told, so one that asks for it does
        // not get an effect that clearFxs is about to remove.
        auto observers = m_sigPath->observers();
        for (auto* o : observers) o->SelectedProcessorChanged(3);
    }
    auto* grapher = m_sigPath->grapher;
    // Null when the path is not itself an audio processor; the deactivate and activate steps are
    // then skipped.
    auto* flow = dynamic_cast<AudioProcessor*>(m_sigPath);
    // The grapher has to let go of the chain before clearFxs empties it, and the flow has to be
    // inactive while effects are taken out and put in.
    if (grapher) grapher->SetProcessorGroup(nullptr);
    if (flow) flow->Deactivate();
    m_sigPath->clearFxs(false);
    // Move the new chain in.
    for (AudioProcessor* p : TakeChildren(*built.sigPath)) m_sigPath->chain->PushBack(p);
    // The effects were moved out by the loop above, so this destroys the emptied container and not
    // the new chain. built.selected is still used below and has to point at one of the moved
    // effects.
    built.sigPath.reset();
    // The steps run in the reverse sense of the teardown: the grapher gets the chain once it is
    // filled, then the flow starts, and the selection comes last so that it refers to an effect
    // already in the running chain.
    if (grapher) grapher->SetProcessorGroup(m_sigPath->chain);
    if (flow) flow->Activate();
    m_sigPath->SetSelectedProcessor(built.selected, 4);

    bpm = newBpm;
    if (m_host) {
        for (auto& [id, info] : irInfos) m_host->SetStandaloneIRInfo(id, info);
        m_host->SetAllSceneSlotStatus(scenes);
    }
    return true;
}

// ---------------------------------------------------------------- save

std::string ConcreteSigPathPresetHelper::SerializeToString(const std::string& name, const std::string& version, float bpm) const {
    // Taken before the walk and held until the text is made, because SerializeToJsonUnlocked reads
    // the live chain without locking.
    SharedLock lock(m_host);
    try {
        Json::Value root = SerializeToJsonUnlocked(name, version, bpm);
        // A null root is how the walk reports an entry it could not write; the caller gets an
        // empty string, not a partial preset.
        if (root.isNull()) return {};
        return root.toStyledString();
    } catch (const std::exception& e) {
        OV_ENGINE_LOG(2, "ConcreteSigPathPresetHelper::SerializeToString error, %s", e.what());
    }
    return {};
}

Json::Value ConcreteSigPathPresetHelper::SerializeToJsonUnlocked(const std::string& name, const std::string& version,
                                                                 float bpm) const {
    Json::Value root(Json::objectValue);
    Json::Value sigPath(Json::arrayValue);
    std::list<const CFx*> amps, pedals;
    CFxs* chain = m_sigPath->chain;
    const int n = chain ? int(chain->size()) : 0;
    // One entry that cannot be written gives up the whole document, since a preset with a gap
    // would load as a different chain. For effects after a mixer the logged number is the position
    // inside the mixer's group.
    auto failed = [](int i, const CFx& fx) {
        OV_ENGINE_LOG(2, "ConcreteSigPathPresetHelper::SerializeToString error, entry %d (%s) cannot be written", i,
                      fx.name().c_str());
        return Json::Value();
    };
    for (int i = 0; i < n; ++i) {
        auto* fx = dynamic_cast<CFx*>(chain->at(i));
        if (!fx) continue;
        Json::Value entry = m_serializer->Serialize(*fx, i);
        if (IsFailedEntry(entry)) return failed(i, *fx);
        sigPath.append(entry);
        const std::string product = productOf(*fx);
        // The lists gather the effects whose designs may have to travel with the document; they
        // are turned into "embedded" after the walk.
        if (isAmpProduct(product)) {
            amps.push_back(fx);
        } else if (isPedalProduct(product)) {
            pedals.push_back(fx);
        } else if (fx->isSplitter()) {
            // This loop does not descend into the splitter's paths, so the call receives both
            // lists for the amps and pedals found there.
            detail::SigpathSplitterSerializer().GetEmbeddedObj(*this, *fx, i, amps, pedals);
        } else if (fx->isMixer()) {
            auto* group = dynamic_cast<AudioProcessorGroup*>(fx);
            // A mixer's first child holds the effects that follow the mix. They are written flat,
            // right after the mixer's own entry: a chain of A, splitter, mixer holding X and Y,
            // then B gives the entries A, splitter, mixer, X, Y, B.
            auto* post = group && group->size() > 0 ? dynamic_cast<CFxs*>(group->at(0)) : nullptr;
            for (int j = 0; post && j < int(post->size()); ++j) {
                auto* e = dynamic_cast<CFx*>(post->at(j));
                if (!e) continue;
                Json::Value pe = m_serializer->Serialize(*e, j);
                if (IsFailedEntry(pe)) return failed(j, *e);
                sigPath.append(pe);
                if (isPedalProduct(productOf(*e))) pedals.push_back(e);
            }
        }
    }
    Json::Value embedded(Json::arrayValue);
    for (const CFx* a : amps) {
        Json::Value obj = SerializeEmbeddedAmp(a);
        // An amp in the list that is not a decorated head gives null and adds no element.
        if (!obj.isNull()) embedded.append(obj);
    }
    for (const CFx* p : pedals) SerializeEmbeddedPedal(embedded, p);
    if (!embedded.empty()) root["embedded"] = embedded;
    root["sigPath"] = sigPath;
    root["name"] = name;
    root["description"] = "";
    root["category"] = "";
    root["version"] = version;

    Json::Value scenes(Json::objectValue);
    Json::Value slots(Json::arrayValue);
    int latest = -1;
    if (m_host) {
        // Must come before the slots are read, so that the cleaned state is what gets saved.
        m_host->ClearSceneRedundantData();
        latest = m_host->GetLatestEditedSceneSlot();
        // Empty slots stay in place as null, so that a later slot keeps its number.
        int last = -1;
        Json::Value values[4];
        for (int s = 0; s < 4; ++s) {
            values[s] = m_host->GetSceneSlot(s);
            if (!values[s].isNull()) last = s;
        }
        // With values in slots 0 and 2, `last` is 2 and the array is value, null, value. With four
        // empty slots `last` stays -1 and the array is empty.
        for (int s = 0; s <= last; ++s) slots.append(values[s]);
    }
    scenes["latestEditedSceneSlot"] = latest;
    scenes["slot"] = slots;
    root["scenes"] = scenes;
    root["bpm"] = double(bpm);
    return root;
}

// ---------------------------------------------------------------- effects

std::unique_ptr<CFx> ConcreteSigPathPresetHelper::CreateFX(const Json::Value& entry) const {
    const std::string id = presetjson::dspIdOf(entry);
    // The routing effects of the dual path read four channels: as a plain effect in a chain they
    // would read buffers that are not there.
    static const char* const kRouting[] = {"ZA2.Splitter", "ZA2.Mixer", "ZA2.MixerStereoOut", "ZA2.MiddleFxInputRouting",
                                           "ZA2.MiddleFxOutputRouting", "RUVE.Splitter", "RUVE.Mixer", "Splitter", "Mixer"};
    for (const char* r : kRouting)
        if (id == r) {
            OV_ENGINE_LOG(2, "ConcreteSigPathPresetHelper::CreateFX error, %s routes the dual path and is no chain effect", id.c_str());
            return nullptr;
        }
    // Effects are looked up by their dspId, except amps, whose catalogue key names both the amp
    // and its part: ampId "X" with AmpType "AmpHead" gives "X@@AmpHead".
    std::string key = id;
    if (id == "ZemaAmp") {
        key = member(entry, "ampId").asString() + "@@" + member(entry, "AmpType").asString();
    } else if (id == "ZemaAmp2") {
        const std::string ampId = member(entry, "ampId").asString();
        // An amp that is not a bundle one carries an extra mark in its key, such as
        // "X##AMP2@@AmpHead". SerializeProductFX removes both marks when it saves an installed
        // amp, so the two places must agree.
        key = ZemaAmp2Helper::isBundleFxAmp(ampId) ? ampId + "@@" + member(entry, "AmpType").asString()
                                                   : ampId + "##AMP2" + "@@" + member(entry, "AmpType").asString();
    }
    IFxDescriptor* d = m_provider->getFxProvider(key);
    const bool pedal = m_pedalPredicator->IsKindOf(entry);
    if (!d && pedal) {
        // The installed pedal of the entry's design id, when there is one.
        const std::string pedalId = m_pedalPredicator->GetUuid(entry);
        if (!pedalId.empty()) {
            IFxDescriptor* installed = m_provider->getFxProvider(pedalId);
            // The installed pedal must be of the entry's own product. SetCFXProductParameter picks
            // the design keys by the product of the created effect, so a delay entry resolved to a
            // distortion pedal would be searched for the wrong data.
            if (installed && isPedalProduct(ov::engine::toUtf8(installed->productId())) &&
                ov::engine::toUtf8(installed->productId()) == id)
                d = installed;
        }
    }
    if (!d) {
        // The last resort is the flow's default effect of the same kind, onto which
        // SetCFXProductParameter can then load the design from the document. When the path is not
        // a RuvoSoundFlowModel there are no defaults and the creation fails below.
        auto* flow = dynamic_cast<RuvoSoundFlowModel*>(m_sigPath);
        if (id == "ZemaAmp" || id == "ZemaAmp2") {
            const bool second = id == "ZemaAmp2";
            // The part is read from the key, so an amp entry without an AmpType, whose key ends in
            // "@@", matches neither branch and gets no effect.
            if (key.find("@@AmpHead") != std::string::npos) d = flow ? (second ? flow->defaultAmpHead : flow->defaultZemaAmpHead) : nullptr;
            else if (key.find("@@AmpCab") != std::string::npos) d = flow ? (second ? flow->defaultAmpCab : flow->defaultZemaAmpCab) : nullptr;
            else OV_ENGINE_LOG(2, "descriptor not defined");
        } else if (id == GetZemaDistortionProductId()) {
            d = flow ? flow->defaultDist : nullptr;
        } else if (id == GetZemaDelayProductId()) {
            d = flow ? flow->defaultDelay : nullptr;
        } else if (id == GetZemaModulationProductId()) {
            d = flow ? flow->defaultModulation : nullptr;
        } else {
            OV_ENGINE_LOG(2, "descriptor not defined");
        }
    }
    if (!d) {
        OV_ENGINE_LOG(2, "ConcreteSigPathPresetHelper::CreateFX error, cannot get provider via GetFxProvider");
        return nullptr;
    }
    std::shared_ptr<CFx> fx;
    try {
        fx = FxPool::sharedInstance().CreateFx(d, false);
    } catch (const std::exception& e) {
        OV_ENGINE_LOG(2, "ConcreteSigPathPresetHelper::CreateFX error, %s", e.what());
        return nullptr;
    }
    if (!fx) {
        OV_ENGINE_LOG(2, "ConcreteSigPathPresetHelper::CreateFX error, descriptor created no effect for %s", key.c_str());
        return nullptr;
    }
    std::string pedalId;
    // The id is given to pedals alone; amps and other effects are wrapped with an empty one.
    if (!m_ampPredicator->IsKindOf(entry) && pedal) pedalId = m_pedalPredicator->GetUuid(entry);
    // The wrapper is what the other methods of this class cast to; an effect added to the chain
    // without it would fail in SetCFXUniqueId, SetCFXType and SerializeProductFX.
    return std::make_unique<CFxMidiDeco>(fx, pedalId);
}

bool ConcreteSigPathPresetHelper::IsFXAmp(const CFx& fx) const {
    const CFxMidiDeco* d = decoOf(fx);
    return d && d->isFxAmp;
}

bool ConcreteSigPathPresetHelper::SetCFXAutomationParameter(CFx& fx, int parameter, int automation) const {
    CFxMidiDeco* d = decoOf(fx);
    if (!d) {
        OV_ENGINE_LOG(2, "ConcreteSigPathPresetHelper::SetCFXAutomationParameter error, dynamic_cast to CFxMidiDeco failed");
        return false;
    }
    // The wrapper takes the automation number first and the parameter second, the reverse of this
    // method's order. Both are ints, so the compiler does not notice a swap.
    d->setAutomationForParam(automation, parameter);
    return true;
}

bool ConcreteSigPathPresetHelper::SetCFXUniqueId(CFx& fx, const std::string& id) const {
    CFxMidiDeco* d = decoOf(fx);
    if (!d) {
        OV_ENGINE_LOG(2, "ConcreteSigPathPresetHelper::SetCFXUniqueId error, dynamic_cast to CFxMidiDeco failed");
        return false;
    }
    d->uuid = id;
    return true;
}

std::string ConcreteSigPathPresetHelper::GetCFXUniqueId(const CFx& fx) const {
    const CFxMidiDeco* d = decoOf(fx);
    if (!d) {
        OV_ENGINE_LOG(2, "ConcreteSigPathPresetHelper::GetCFXUniqueId error, dynamic_cast to CFxMidiDeco failed");
        return {};
    }
    return d->uuid;
}

bool ConcreteSigPathPresetHelper::SetCFXProductParameter(CFx& fx, const Json::Value& entry, const Json::Value& embedded) const {
    CFxMidiDeco* d = decoOf(fx);
    if (!d) {
        OV_ENGINE_LOG(2, "ConcreteSigPathPresetHelper::SetCFXProductParameter error, dynamic_cast to CFxMidiDeco failed");
        return false;
    }
    const std::string product = productOf(fx);
    OV_ENGINE_LOG(4, "product id = %s", product.c_str());
    if (isAmpProduct(product)) return restoreAmpDesign(*d, entry, embedded);
    // Other effects have no design to restore, which counts as success.
    if (!isPedalProduct(product)) return true;
    // Indexes both tables below, so their order is fixed: "ZemaDelay" gives 1, hence delayId,
    // delayData and "Delay". The last case can be 2 without a test because just three products get
    // past the check above.
    const int kind = product == "ZemaDistortion" ? 0 : product == "ZemaDelay" ? 1 : 2;
    static const PedalFxSavedParam kKeys[3] = {{"distortionId", "distortionData"}, {"delayId", "delayData"}, {"modId", "modData"}};
    static const char* const kNames[3] = {"Dist", "Delay", "Mod"};
    Json::Value design = findEmbeddedPedalData(entry, embedded);
    if (design.isNull()) {
        // No design travels with the document: the pedal installed under the entry's id plays
        // as it loaded from its folder.
        const std::string pedalId = m_pedalPredicator->GetUuid(entry);
        // The name tells whether CreateFX found the installed pedal or fell back to the default
        // one. With the default the names differ, ApplyPedalFx receives a null design and its
        // false result is passed on.
        if (!pedalId.empty() && descriptorName(fx) == pedalId) return true;
    }
    if (!ApplyPedalFx(*d, entry, kKeys[kind], kNames[kind], design)) {
        OV_ENGINE_LOG(2, "ConcreteSigPathPresetHelper::SetCFXProductParameter error, ApplyPedalFx %s failed", kNames[kind]);
        return false;
    }
    return true;
}

bool ConcreteSigPathPresetHelper::SetCFXDspParameter(CFx& fx, int index, float value) const {
    const std::string product = productOf(fx);
    // Index 6 of these two products is reported as handled but not set, so the caller does not
    // take it for a failure.
    if (index == 6 && (product == "ZemaDelay" || product == "ZemaModulation")) return true;
    fx.setParameter(index, value);
    return true;
}

bool ConcreteSigPathPresetHelper::SetCFXIRLoaderData(CFx& fx, const std::vector<float>& samples) const {
    // The size is passed in bytes, not samples: 2048 samples are 8192. The const_cast is there
    // because setBinaryData takes a non-const pointer.
    return fx.setBinaryData(0, const_cast<float*>(samples.data()), int(samples.size() * sizeof(float)), 0) != 0;
}

bool ConcreteSigPathPresetHelper::SetCFXType(CFx& fx, int index, int type) const {
    CFxMidiDeco* d = decoOf(fx);
    if (!d) {
        OV_ENGINE_LOG(2, "ConcreteSigPathPresetHelper::SetCFXType error, dynamic_cast to CFxMidiDeco failed");
        return false;
    }
    // -1 is GetDefaultCFXTypeValue. It is kept as 0, which SerializeMidiParam leaves out, so a
    // parameter that had no type is saved without one; a type of 3 comes back as 3. Values below
    // -1 change nothing.
    if (type == -1) d->paramTypes[index] = 0;
    else if (type > -1) d->paramTypes[index] = type;
    return true;
}

bool ConcreteSigPathPresetHelper::IsCurrentSelected(const CFx& fx) const {
    AudioProcessor* sel = m_sigPath->selected;
    if (!sel) return false;
    // The selection may be the effect itself or a MiddleFx that stands for it. For a MiddleFx the
    // comparison of the inner pointer is final; otherwise the processors' own equality decides.
    if (sel == static_cast<const AudioProcessor*>(&fx)) return true;
    if (auto* m = dynamic_cast<MiddleFx*>(sel)) return m->CastToCFx() == &fx;
    return *sel == fx;
}

bool ConcreteSigPathPresetHelper::SerializeProductFX(Json::Value& entry, const CFx& cfx) const {
    // Starts from null, so a false return leaves nothing half written. An effect that fits none of
    // the branches returns true with the entry still null, meaning it has no product members.
    entry = Json::Value();
    const CFxMidiDeco* d = decoOf(cfx);
    if (!d) {
        OV_ENGINE_LOG(2, "ConcreteSigPathPresetHelper::SerializeProductFX error, dynamic_cast to CFxMidiDeco failed");
        return false;
    }
    CFx& fx = const_cast<CFx&>(cfx);
    const std::string product = productOf(fx);
    CFx* inner = d->wrapped().get();
    if (isAmpProduct(product)) {
        entry["dspId"] = product;
        auto* amp = dynamic_cast<EmbeddableAmp*>(inner);
        const Json::Value meta = amp ? amp->getMetaData() : Json::Value();
        // An amp playing a loaded design is saved under that design's id, not under the name of
        // the descriptor it was created from.
        if (!meta.isNull()) {
            entry["ampId"] = member(meta, "id").asString();
        } else {
            // The installed amp's id, so that the entry finds the same amp again.
            std::string id = descriptorName(fx);
            // "X##AMP2@@AmpHead" becomes "X##AMP2" here and "X" after the erase; CreateFX puts the
            // marks back. A name without "@@" is kept whole, since substr accepts npos as its
            // length.
            id = id.substr(0, id.find("@@"));
            const auto mark = id.find("##AMP2");
            if (mark != std::string::npos) id.erase(mark);
            entry["ampId"] = id;
        }
        // 0 is a head and 1 a cab. When the wrapped effect is not an EmbeddableAmp the descriptor
        // answers instead, and -1 leaves the entry without an AmpType.
        int part = amp ? amp->ampPart() : -1;
        if (!amp)
            if (auto* zd = dynamic_cast<const ZemaAmpDescriptorBase*>(fx.descriptor())) part = zd->isCab() ? 1 : 0;
        if (part == 0) {
            entry["AmpType"] = "AmpHead";
            // The link belongs to the head alone and counts as on when the amp cannot be asked.
            entry["link"] = amp ? amp->ampLinkStatus() : true;
        } else if (part == 1) {
            entry["AmpType"] = "AmpCab";
        }
        return true;
    }
    if (isPedalProduct(product)) {
        // The same keys as in SetCFXProductParameter; a pedal saved under other names would not
        // find its design on the next load.
        static const PedalFxSavedParam kKeys[3] = {{"distortionId", "distortionData"}, {"delayId", "delayData"}, {"modId", "modData"}};
        const int kind = product == "ZemaDistortion" ? 0 : product == "ZemaDelay" ? 1 : 2;
        entry = SerializePedalFx(const_cast<CFxMidiDeco&>(*d), kKeys[kind]);
        return true;
    }
    const std::wstring wname = fx.descriptor() ? fx.descriptor()->name() : std::wstring();
    // Expansion amps and cabs are recognised by the descriptor's name, not by the product id.
    if (ZemaZa2Helper::isExpansionPackAmp(wname)) {
        entry["AmpType"] = "PackAmpHead";
        auto* head = dynamic_cast<FxAmpHead*>(inner);
        entry["link"] = head ? head->ampLink : true;
    } else if (ZemaZa2Helper::isExpansionCab(wname)) {
        entry["AmpType"] = "PackAmpCab";
        if (product == "zema.IRLoader") {
            // The response goes into the document whether or not its file information is known
            // (a loader in a middle section has none): without it the next load would fall back
            // to the default response. Unknown information is written as the empty record a
            // load reads from it, so a saved document saves the same again.
            StandaloneIRInfo info;
            // Cleared again on a miss, because a host may have written into `info` before it
            // returned false.
            if (!m_host || !m_host->GetStandaloneIRInfo(d->uuid, info)) info = StandaloneIRInfo{};
            const Json::Value rec = info.Serialize();
            for (const auto& k : rec.getMemberNames()) entry[k] = rec[k];
            // 2048 floats are the 8192 bytes requested below, so the two numbers must change
            // together. What the call does not fill stays 0, and the entry gets 2048 values either
            // way.
            std::vector<float> buffer(2048, 0.0f);
            if (fx.getBinaryData(0, buffer.data(), 8192, 0) > 0) {
                Json::Value ir(Json::arrayValue);
                for (float s : buffer) ir.append(double(s));
                entry["IRBinaryData"] = ir;
            }
        }
    }
    return true;
}

bool ConcreteSigPathPresetHelper::SerializeMidiParam(Json::Value& param, const CFx& fx, int index) const {
    const CFxMidiDeco* d = decoOf(fx);
    if (!d) {
        OV_ENGINE_LOG(2, "ConcreteSigPathPresetHelper::SerializeMidiParam error, dynamic_cast to CFxMidiDeco failed");
        return false;
    }
    // A type a preset gave the parameter goes back into it; 0 is what a missing type reads as.
    auto it = d->paramTypes.find(index);
    // The isObject test keeps a plain number or a null from being indexed by name, and find reads
    // the map without adding an entry for the parameter.
    if (param.isObject() && it != d->paramTypes.end() && it->second != 0) param["type"] = it->second;
    return true;
}

bool ConcreteSigPathPresetHelper::SerializeMixerParam(Json::Value& entry, const CFx& fx) const {
    auto* mixer = dynamic_cast<Mixer*>(const_cast<CFx*>(&fx));
    if (!mixer) {
        OV_ENGINE_LOG(2, "ConcreteSigPathPresetHelper::SerializeMixerParam error, dynamic_cast to mixer failed");
        return false;
    }
    Json::Value assigned(Json::objectValue);
    for (int k = 0; k < 6; ++k) {
        const int cc = mixer->midiForParamter(k);
        // -1 stands for "not assigned" in both lookups. Such keys are left out, and "param" itself
        // is missing when nothing is assigned.
        if (cc != -1) assigned[kMixerMidiKeys[k]] = cc;
        const int automation = mixer->getFirstAutomationByIndex(k);
        if (automation != -1) assigned[kMixerAutomationKeys[k]] = automation;
    }
    if (!assigned.empty()) entry["param"] = assigned;
    entry["linked"] = mixer->linked;
    // One channel per path of the dual path; the mixer always joins two.
    const int paths = std::max(2, mixer->splitter ? int(mixer->splitter->size()) : 0);
    Json::Value channels(Json::arrayValue);
    for (int i = 0; i < paths; ++i) {
        Json::Value c(Json::objectValue);
        c["index"] = i;
        // Channel 0 reads parameters 0, 1 and 2, channel 1 reads 3, 4 and 5, in the order of the
        // key tables at the top.
        c["gain"] = i < 2 ? double(mixerParam(*mixer, i == 0 ? 0 : 3)) : 0.0;
        c["pan"] = i < 2 ? double(mixerParam(*mixer, i == 0 ? 1 : 4)) : 0.0;
        c["delay"] = i < 2 ? double(mixerParam(*mixer, i == 0 ? 2 : 5)) : 0.0;
        channels.append(c);
    }
    entry["channels"] = channels;
    return true;
}

} // namespace ov
