/*
 * Walks the "sigPath" list of a preset and turns its entries into processors, gathered in one
 * build context that owns the growing chain. The first registered component builder accepting an
 * entry's id handles it; the effect builder has the delegate create the effect, applies the
 * entry's values and then appends it. Splitter and mixer are also kept as plain pointers so that
 * later setters can reach them, and those setters have no effect while their target is not set. A
 * failed build returns an empty result and its partial chain is freed with the context.
 */
#include "engine/SigpathPresetBuilder.h"

#include "app/Log.h"
#include "dsp/framework/MultiChannelFx.h"
#include "engine/FxDescriptor.h"
#include "engine/PresetDesigns.h"
#include "engine/PresetJsonRead.h"

#include <algorithm>
#include <cmath>

using namespace ov::audioprocessor;
using ov::presetjson::member;

namespace ov {

namespace {

// A built chain deletes the children still in it when it goes.
struct BuiltChainDeleter {
    void operator()(CFxs* chain) const { DisposeChain(chain); }
};

// Knob values enter the effects inside 0..1; anything not finite is refused.
bool knobValue(float in, float& out) {
    // This check must come before the clamp, because std::clamp passes NaN through. So 1.3 becomes
    // 1.0, -0.2 becomes 0.0, and NaN leaves out unwritten.
    if (!std::isfinite(in)) return false;
    out = std::clamp(in, 0.0f, 1.0f);
    return true;
}

// A pooled effect comes back with whatever the previous preset left in it: parameters, name,
// unique id, types and amp link go back to their first state before the entry is applied.
void resetToDefaults(CFx& fx) {
    auto* deco = dynamic_cast<CFxMidiDeco*>(&fx);
    // Parameters belong to the wrapped effect when there is a decorator, while the uuid and
    // parameter types cleared below live on the decorator itself.
    CFx* inner = deco ? deco->wrapped().get() : &fx;
    if (const IFxDescriptor* d = fx.descriptor()) {
        std::vector<double> defaults;
        if (FxPool::sharedInstance().defaultParams(ov::engine::toUtf8(d->name()), defaults)) {
            // The shorter count wins: 8 stored defaults for an effect with 6 parameters write
            // indices 0 to 5.
            const int n = std::min(int(defaults.size()), inner->getNumParameters());
            for (int i = 0; i < n; ++i) inner->setParameter(i, float(defaults[size_t(i)]));
        }
    }
    if (deco) {
        deco->uuid.clear();
        deco->paramTypes.clear();
    }
    fx.setModulePresetName(std::string());
    if (auto* head = dynamic_cast<FxAmpHead*>(inner)) head->ampLink = true;
    if (auto* cab = dynamic_cast<FxAmpCab*>(inner)) cab->stereoOut = false;
}

} // namespace

void DisposeChain(CFxs* chain) {
    if (!chain) return;
    // The children are taken out under the chain's lock but deleted after it is released, so no
    // effect's destructor runs while this call holds that lock.
    for (AudioProcessor* p : TakeChildren(*chain)) delete p;
    delete chain;
}

std::vector<AudioProcessor*> TakeChildren(CFxs& built) {
    std::vector<AudioProcessor*> out;
    std::lock_guard<CppLock> g(built.lock);
    // Swapping with an empty vector hands over the pointers in order and leaves the chain empty in
    // one step; from here on the caller owns them.
    out.swap(built.items);
    return out;
}

// ---------------------------------------------------------------- builder

SigpathPresetZA2Builder::SigpathPresetZA2Builder(const SigpathFXDelegate* delegate) : m_delegate(delegate) {}
SigpathPresetZA2Builder::~SigpathPresetZA2Builder() = default;

void SigpathPresetZA2Builder::AppendComponentBuilder(std::unique_ptr<detail::SigpathComponentBuilder> builder) {
    if (!builder) return;
    for (auto& b : m_builders)
        if (b.get() == builder.get()) return;
    m_builders.push_back(std::move(builder));
}

bool SigpathPresetZA2Builder::BuildCompoent(detail::SigpathBuildingParam& param, const Json::Value& entry,
                                           const Json::Value& embedded) const {
    ScopeLogger scope(__FILE__, __LINE__, "SigpathPresetZA2Builder::BuildCompoent");
    const std::string id = presetjson::dspIdOf(entry);
    // The first accepting builder decides the result and later ones are not asked. An id that no
    // builder accepts is logged and counts as success, which drops the entry but lets the rest of
    // the preset load.
    for (auto& b : m_builders)
        if (b->IsAccept(id)) return b->Create(param, entry, embedded);
    OV_ENGINE_LOG(1, "SigpathPresetZA2Builder::BuildCompoent, dspId: %s not handled: ", id.c_str());
    return true;
}

SigpathPresetBuilder::BuildResult SigpathPresetZA2Builder::Create(const PresetDocumentZA2& document) const {
    ScopeLogger scope(__FILE__, __LINE__, "SigpathPresetZA2Builder::Create");
    // JsonCpp conversions throw when a value has an unsuitable type, such as asBool on a string;
    // the handler below turns that into a failed build.
    try {
        const Json::Value& root = document.RawContent();
        detail::SigpathBuildingParam param(m_delegate);
        const Json::Value& embedded = member(root, "embedded");
        const Json::Value& entries = member(root, "sigPath");
        if (entries.isObject() && !entries.empty()) {
            // A chain must be a list; an object has no order to build in.
            OV_ENGINE_LOG(2, "SigpathPresetZA2Builder::Create error, build component failed");
            return {};
        }
        for (Json::ArrayIndex i = 0; entries.isArray() && i < entries.size(); ++i) {
            const Json::Value& entry = entries[i];
            if (presetjson::dspIdOf(entry) == "ZA2.Mixer") {
                // The entries after the mixer become its own "sigPath", set on a copy since the
                // document is const. With [Amp, ZA2.Splitter, ZA2.Mixer, Delay, Reverb], i is 2
                // and rest gets entries 3 and 4, so the mixer's builder receives Delay and Reverb.
                // Without the break below they would be built a second time as entries of the main
                // list.
                Json::Value copy = entry;
                Json::Value rest(Json::arrayValue);
                for (Json::ArrayIndex j = i + 1; j < entries.size(); ++j) rest.append(entries[j]);
                copy["sigPath"] = rest;
                if (!BuildCompoent(param, copy, embedded)) {
                    OV_ENGINE_LOG(2, "SigpathPresetZA2Builder::Create error, build component failed");
                    return {};
                }
                break;
            }
            if (!BuildCompoent(param, entry, embedded)) {
                OV_ENGINE_LOG(2, "SigpathPresetZA2Builder::Create error, build component failed");
                return {};
            }
        }
        if (!param.IsAmpFound()) {
            OV_ENGINE_LOG(2, "SigpathPresetZA2Builder::Create error, no amp found in preset");
            return {};
        }
        return {param.GetSigpath(), param.GetSelectedFx()};
    } catch (const std::exception& e) {
        OV_ENGINE_LOG(2, "SigpathPresetZA2Builder::Create error, malformed preset: %s", e.what());
    }
    return {};
}

namespace detail {

// ---------------------------------------------------------------- build context

SigpathBuildingParam::SigpathBuildingParam(const SigpathFXDelegate* delegate)
    : m_delegate(delegate), m_sigPath(new CFxs(), BuiltChainDeleter()) {
    m_sigPath->Activate();
}

SigpathBuildingParam::~SigpathBuildingParam() = default;

void SigpathBuildingParam::SetSplitter(std::unique_ptr<Splitter>& splitter) {
    if (!splitter) return;
    // The pointer is taken before release() empties the caller's unique_ptr; from then on the
    // chain owns the splitter and m_splitter only refers to it.
    m_splitter = splitter.get();
    if (m_mixer) m_mixer->splitter = m_splitter;
    Append(splitter.release()->asFx());
}

void SigpathBuildingParam::SetMixer(std::unique_ptr<Mixer>& mixer) {
    if (!mixer) return;
    m_mixer = mixer.get();
    Append(mixer.release()->asFx());
    if (m_splitter) m_splitter->mixer = m_mixer;
}

void SigpathBuildingParam::Append(CFx* fx) {
    if (!fx) return;
    AudioProcessor* p = fx;
    m_sigPath->PushBack(p);
}

void SigpathBuildingParam::SetMixerMidiForParam(int controller, int parameter) {
    if (m_mixer) m_mixer->setMidiForParam(controller, parameter);
}

void SigpathBuildingParam::SetMixerAutomationForParam(int automation, int parameter) {
    if (m_mixer) m_mixer->setAutomationForParam(automation, parameter);
}

void SigpathBuildingParam::SetMixerLink(bool linked) {
    if (!m_mixer) return;
    m_mixer->linked = linked;
    // Parameters 0 and 3 are the gains of path 0 and path 1. Linking copies the first over the
    // second at once, so the two agree before the next gain change; unlinking leaves both as they
    // are.
    if (linked) m_mixer->stereoOutFx->setParameter(3, m_mixer->stereoOutFx->getParameter(0));
}

void SigpathBuildingParam::SetSplitterDspParameter(int index, float value) {
    float v = 0.0f;
    if (m_splitter && knobValue(value, v)) m_splitter->setParameter(index, v);
}

void SigpathBuildingParam::SetSplitterMidiParameter(int parameter, int controller) {
    if (m_splitter) m_splitter->setMidiForParam(controller, parameter);
}

void SigpathBuildingParam::SetSplitterAutomationParameter(int parameter, int automation) {
    if (m_splitter) m_splitter->setAutomationForParam(automation, parameter);
}

namespace {
// Unlike knobValue, which clamps, this refuses a value outside 0..1, so a pan of 1.2 changes
// nothing. NaN fails the comparisons and is refused as well.
bool mixerArgs(Mixer* m, int path, float value) { return m && (path == 0 || path == 1) && value >= 0.0f && value <= 1.0f; }
} // namespace

void SigpathBuildingParam::SetMixerPan(int path, float value) {
    // The setters address three parameters per path: gain, pan and delay at 0, 1 and 2 for path 0,
    // and at 3, 4 and 5 for path 1. Pan on path 1 is therefore 1 + 3 = 4.
    if (mixerArgs(m_mixer, path, value)) m_mixer->stereoOutFx->setParameter(path == 0 ? 1 : 4, value);
}

void SigpathBuildingParam::SetMixerGain(int path, float value) {
    if (!mixerArgs(m_mixer, path, value)) return;
    m_mixer->stereoOutFx->setParameter(path == 0 ? 0 : 3, value);
    // While linked, the other path follows, so the last call counts for both: 0.4 for path 0 and
    // then 0.7 for path 1 leaves both gains at 0.7.
    if (m_mixer->linked) m_mixer->stereoOutFx->setParameter(path == 0 ? 3 : 0, value);
}

void SigpathBuildingParam::SetMixerDelay(int path, float value) {
    if (mixerArgs(m_mixer, path, value)) m_mixer->stereoOutFx->setParameter(path == 0 ? 2 : 5, value);
}

void SigpathBuildingParam::SetSplitterEnabled(int path, bool enabled) {
    if (m_splitter && (path == 0 || path == 1)) m_splitter->pathEnabled[path] = enabled;
}

void SigpathBuildingParam::SetSplitterSigpathWithChannel(int path, CFxs* sigPath) {
    if (!sigPath) return;
    // The chain belongs to this call from the start, so each way out that does not insert it has
    // to dispose of it.
    if (!m_splitter || path < 0) {
        DisposeChain(sigPath);
        return;
    }
    // The position is capped at the present number of paths: path 1 on a splitter without paths is
    // inserted at position 0.
    const int pos = std::min(path, int(m_splitter->size()));
    AudioProcessor* p = sigPath;
    if (!m_splitter->Insert(pos, p)) DisposeChain(sigPath);
}

void SigpathBuildingParam::SetMixerSigpath(CFxs* sigPath) {
    if (!sigPath) return;
    AudioProcessor* p = sigPath;
    if (!m_mixer || !m_mixer->Insert(int(m_mixer->size()), p)) DisposeChain(sigPath);
}

bool SigpathBuildingParam::AppendSplitterMiddleFx(std::unique_ptr<MiddleFx> fx) {
    if (!m_splitter || !fx) return false;
    std::lock_guard<std::mutex> g(m_splitter->middleFxGroup.mutex);
    m_splitter->middleFxGroup.fxs.push_back(std::move(fx));
    return true;
}

// ---------------------------------------------------------------- predicators

bool ProductZemaAmpPredicator::IsKindOf(const Json::Value& entry) const {
    const Json::Value& id = member(entry, "dspId");
    return id.isString() && (id.asString() == "ZemaAmp" || id.asString() == "ZemaAmp2");
}

bool ProductZemaPedalPredicator::IsKindOf(const Json::Value& entry) const {
    if (!m_delegate) return false;
    const Json::Value& v = member(entry, "dspId");
    if (!v.isString()) return false;
    const std::string id = v.asString();
    return id == m_delegate->GetZemaDistortionProductId() || id == m_delegate->GetZemaDelayProductId() ||
           id == m_delegate->GetZemaModulationProductId();
}

std::string ProductZemaPedalPredicator::GetUuid(const Json::Value& entry) const {
    if (!m_delegate) return {};
    const Json::Value& v = member(entry, "dspId");
    if (!v.isString()) return {};
    const std::string id = v.asString();
    // Each pedal kind keeps its uuid under a key of its own. An entry matching no kind yields an
    // empty string, and so does a key whose value is not a string.
    const char* key = id == m_delegate->GetZemaDistortionProductId() ? "distortionId"
                      : id == m_delegate->GetZemaDelayProductId()    ? "delayId"
                      : id == m_delegate->GetZemaModulationProductId() ? "modId"
                                                                      : nullptr;
    if (!key) return {};
    const Json::Value& u = member(entry, key);
    return u.isString() ? u.asString() : std::string();
}

// ---------------------------------------------------------------- effect builder and applier

bool SigpathCFXBuilder::Create(SigpathBuildingParam& param, const Json::Value& entry, const Json::Value& embedded) const {
    const SigpathFXDelegate* delegate = param.GetFXDelegate();
    if (!delegate) {
        OV_ENGINE_LOG(2, "SigpathCFXBuilder::Create error, fxDelegate cannot be nullptr");
        return false;
    }
    const bool amp = ProductZemaAmpPredicator(delegate).IsKindOf(entry);
    std::unique_ptr<CFx> fx = delegate->CreateFX(entry);
    if (!fx) {
        OV_ENGINE_LOG(2, "SigpathCFXBuilder::Create error, delegate create fx failed");
        return false;
    }
    // Until release() below, the unique_ptr owns the effect, so a failure up to that point deletes
    // it and the chain never holds a half-set effect.
    if (!CFXParameterApplier(param)(*fx, entry, embedded)) {
        OV_ENGINE_LOG(2, "SigpathCFXBuilder::Create error, CFXParameterApplier failed");
        return false;
    }
    const Json::Value& selected = member(entry, "selected");
    // Stored only after the applier has succeeded, since a failing effect is deleted and the
    // pointer would dangle. A later selected entry replaces an earlier one.
    if (selected.isBool() && selected.asBool()) param.SetSelectedFx(fx.get());
    if (amp || delegate->IsFXAmp(*fx)) param.SetAmpFound();
    param.Append(fx.release());
    return true;
}

bool CFXParameterApplier::operator()(CFx& fx, const Json::Value& entry, const Json::Value& embedded) const {
    ScopeLogger scope(__FILE__, __LINE__, "CFXParameterApplier::operator()");
    OV_ENGINE_LOG(1, "CFXParameterApplier::operator(), dspID is: %s", presetjson::dspIdOf(entry).c_str());
    const SigpathFXDelegate* delegate = m_param.GetFXDelegate();
    if (!delegate) {
        OV_ENGINE_LOG(2, "CFXParameterApplier::operator() error, delegate cannot be nullptr");
        return false;
    }
    // The reset has to come first, because it clears the name, uuid, types and link that the steps
    // below write from the entry.
    resetToDefaults(fx);
    fx.Reset();
    // The module preset name and the amp link are the effect's own wherever it stands: the
    // writer writes them for path, middle and post-mixer effects too.
    if (presetjson::has(entry, "ModulePresetName")) fx.setModulePresetName(member(entry, "ModulePresetName").asString());
    if (presetjson::has(entry, "link")) {
        const bool link = member(entry, "link").asBool();
        if (auto* deco = dynamic_cast<CFxMidiDeco*>(&fx)) {
            CFx* inner = deco->wrapped().get();
            if (auto* a = dynamic_cast<EmbeddableAmp*>(inner)) a->setAmpLinkStatus(link);
            else if (auto* h = dynamic_cast<FxAmpHead*>(inner)) h->ampLink = link;
        }
    }
    const Json::Value& id = member(entry, "id");
    if (id.isString() && !delegate->SetCFXUniqueId(fx, id.asString()))
        OV_ENGINE_LOG(2, "ApplyCFXParameter error, SetCFXUniqueId failed");
    if (!delegate->SetCFXProductParameter(fx, entry, embedded)) {
        OV_ENGINE_LOG(2, "ApplyCFXParameter error, SetCFXProductParameter failed");
        OV_ENGINE_LOG(2, "CFXParameterApplier::operator() error, ApplyParameter to CFx failed");
        return false;
    }
    presetjson::forEachElement(member(entry, "param"), [&](const Json::Value& p) {
        const Json::Value& pid = member(p, "id");
        if (!presetjson::isIntegerValue(pid)) {
            // Without a usable index the value would land on parameter 0.
            OV_ENGINE_LOG(2, "CFXParameterApplier::operator() error, index not exist");
            OV_ENGINE_LOG(2, "ApplyCFXParameter error, ApplyMidiAutomationParameter failed");
            return;
        }
        const int index = pid.asInt();
        float value = 0.0f;
        // A value that is out of range or refused is logged and the loop carries on with the type,
        // so one bad parameter does not cost the whole effect.
        if (!valueInParamRange(fx, index, member(p, "value").asFloat(), value) ||
            !delegate->SetCFXDspParameter(fx, index, value))
            OV_ENGINE_LOG(2, "ApplyCFXParameter error, SetCFXDspParameter failed, index = %d, value = %f", index,
                          double(value));
        const Json::Value& t = member(p, "type");
        const int type = presetjson::isIntegerValue(t) ? t.asInt() : delegate->GetDefaultCFXTypeValue();
        if (!delegate->SetCFXType(fx, index, type)) OV_ENGINE_LOG(2, "ApplyCFXParameter error, SetCFXType failed");
    });
    const Json::Value& ir = member(entry, "IRBinaryData");
    if (presetjson::dspIdOf(entry) == "zema.IRLoader" && ir.isArray()) {
        // The delegate gets exactly 2048 samples whatever the array's length: 3 values are
        // followed by 2045 zeros, and 3000 values are cut to the first 2048. A non-finite sample
        // becomes 0.
        std::vector<float> samples(2048, 0.0f);
        const Json::ArrayIndex n = std::min<Json::ArrayIndex>(ir.size(), 2048);
        for (Json::ArrayIndex i = 0; i < n; ++i) {
            const float s = float(ir[i].asDouble());
            samples[i] = std::isfinite(s) ? s : 0.0f;
        }
        if (delegate->SetCFXIRLoaderData(fx, samples)) OV_ENGINE_LOG(4, "success to set impulse value to DSP");
    }
    // Activation comes last, once parameters, types and impulse data have been applied.
    if (member(entry, "active").asBool()) fx.Activate(false);
    else fx.Deactivate();
    return true;
}

} // namespace detail
} // namespace ov
