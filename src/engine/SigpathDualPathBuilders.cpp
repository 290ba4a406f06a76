/*
 * Builds the parallel part of a preset's signal graph from JSON: the splitter with its paths, the
 * middle sections, and the mixer with the chain after it. Results are stored in the shared
 * SigpathBuildingParam, so the splitter builder has to run before the mixer builder, which takes
 * the splitter from there. Effects come from the delegate, get their parameters and join a chain
 * that a local pointer holds until it is complete. An effect or path that fails returns false or
 * null up to the builder, which then fails as a whole.
 */
#include "engine/SigpathPresetBuilder.h"

#include "engine/PresetJsonRead.h"

using namespace ov::audioprocessor;
using ov::presetjson::member;

namespace ov::detail {

namespace {

// An effect of a path, middle section or post-mixer chain: created and set up, selection noted.
// Null, with the caller's message, when either step fails.
std::unique_ptr<CFx> createPathFx(SigpathBuildingParam& param, const SigpathFXDelegate& delegate,
                                  const Json::Value& entry, const Json::Value& embedded, const char* createFailed,
                                  const char* applyFailed) {
    std::unique_ptr<CFx> fx = delegate.CreateFX(entry);
    if (!fx) {
        OV_ENGINE_LOG(2, createFailed, presetjson::dspIdOf(entry).c_str());
        return nullptr;
    }
    if (!CFXParameterApplier(param)(*fx, entry, embedded)) {
        OV_ENGINE_LOG(2, "%s", applyFailed);
        return nullptr;
    }
    return fx;
}

// Remembers the selection before a section is built and puts it back when the section is
// dropped, so that the result never names an effect outside the graph.
class SelectionGuard {
public:
    // Construct it before the first effect of a chain is made; the selection at that moment is
    // what comes back.
    explicit SelectionGuard(SigpathBuildingParam& p) : m_param(p), m_before(p.GetSelectedFx()) {}
    ~SelectionGuard() {
        if (!m_kept) m_param.SetSelectedFx(m_before);
    }
    void keep() { m_kept = true; }

private:
    SigpathBuildingParam& m_param;
    CFx* m_before;
    bool m_kept = false;
};

// The position in both tables is the parameter number given to the mixer setters, 0 to 2 for the
// names ending in 1 and 3 to 5 for those ending in 2. Reordering a table would send assignments to
// the wrong parameter.
const char* const kMixerAutomationKeys[6] = {"automation_gain1", "automation_pan1", "automation_delay1",
                                             "automation_gain2", "automation_pan2", "automation_delay2"};
const char* const kMixerMidiKeys[6] = {"midi_cc_gain1", "midi_cc_pan1", "midi_cc_delay1",
                                       "midi_cc_gain2", "midi_cc_pan2", "midi_cc_delay2"};

float numberOr(const Json::Value& v, float fallback) { return v.isNumeric() ? v.asFloat() : fallback; }

} // namespace

// ---------------------------------------------------------------- mixer

bool SigpathMixerBuilder::Create(SigpathBuildingParam& param, const Json::Value& entry, const Json::Value& embedded) const {
    if (param.GetMixer()) return false;
    // A mixer joins the splitter's paths: without a splitter before it the document cannot be
    // written back in a form that loads again (the effects after it would become its chain).
    if (!param.GetSplitter()) {
        OV_ENGINE_LOG(2, "SigpathMixerBuilder::Create error, mixer without splitter");
        return false;
    }
    auto mixer = std::make_unique<Mixer>(param.GetSplitter());
    mixer->Activate();
    param.SetMixer(mixer);
    // The writer marks a selected mixer or splitter like any block; the selection comes back.
    if (const Json::Value& sel = member(entry, "selected"); sel.isBool() && sel.asBool())
        param.SetSelectedFx(param.GetMixer()->asFx());

    // Automation at the entry's top level (older documents) and MIDI and automation inside
    // "param", where the writer puts them.
    const Json::Value& assigned = member(entry, "param");
    // The value under "param" is applied after the top-level one and so wins when both exist. With
    // automation_pan1 as 3 at the top and 5 inside, parameter 1 is set to 3 and then to 5.
    for (int k = 0; k < 6; ++k) {
        const Json::Value& top = member(entry, kMixerAutomationKeys[k]);
        if (presetjson::isIntegerValue(top)) param.SetMixerAutomationForParam(top.asInt(), k);
        const Json::Value& a = member(assigned, kMixerAutomationKeys[k]);
        if (presetjson::isIntegerValue(a)) param.SetMixerAutomationForParam(a.asInt(), k);
        const Json::Value& m = member(assigned, kMixerMidiKeys[k]);
        if (presetjson::isIntegerValue(m)) param.SetMixerMidiForParam(m.asInt(), k);
    }
    const Json::Value& linked = member(entry, "linked");
    param.SetMixerLink(linked.isBool() && linked.asBool());
    presetjson::forEachElement(member(entry, "channels"), [&](const Json::Value& c) {
        const Json::Value& idx = member(c, "index");
        int path = -1;
        if (presetjson::isIntegerValue(idx) && idx.asInt() >= 0) {
            path = idx.asInt();
        } else {
            if (presetjson::isIntegerValue(idx)) path = idx.asInt();
            OV_ENGINE_LOG(2, "SetupMixer, wrong channel number: %d", path);
        }
        param.SetMixerPan(path, numberOr(member(c, "pan"), 0.5f));
        param.SetMixerGain(path, numberOr(member(c, "gain"), 1.0f));
        param.SetMixerDelay(path, numberOr(member(c, "delay"), 0.0f));
    });

    const Json::Value& post = member(entry, "sigPath");
    // A mixer without a chain after it is complete here and needs no delegate.
    if (!post.isArray()) return true;
    const SigpathFXDelegate* delegate = param.GetFXDelegate();
    if (!delegate) {
        OV_ENGINE_LOG(2, "SplitterParameterApplier::operator() error, delegate cannot be nullptr");
        OV_ENGINE_LOG(2, "SigpathMixerBuilder::Create error, MixerParameterApplier apply failed");
        return false;
    }
    // Declared before the chain, so on an early return the chain is disposed of first and the old
    // selection is put back after it.
    SelectionGuard selection(param);
    std::unique_ptr<CFxs, void (*)(CFxs*)> path(CreateSigpath().release(), &DisposeChain);
    for (Json::ArrayIndex i = 0; i < post.size(); ++i) {
        const Json::Value& e = post[i];
        std::unique_ptr<CFx> fx = createPathFx(param, *delegate, e, embedded,
                                               "SplitterParameterApplier::CreateSigpath error, create cfx: %s failed",
                                               "SplitterParameterApplier::CreateSigpath error, apply CFX parameter failed");
        // A post-mixer effect that cannot be made fails the preset: dropping the chain would
        // lose its effects at the next save.
        if (!fx) {
            OV_ENGINE_LOG(2, "SigpathMixerBuilder::Create error, MixerParameterApplier apply failed");
            return false;
        }
        // The pointer has to be read before release() empties fx. When several effects are marked,
        // the last one wins.
        if (member(e, "selected").asBool()) param.SetSelectedFx(fx.get());
        AudioProcessor* p = fx.release();
        path->PushBack(p);
    }
    // Reached with every effect in place; an early return from the loop leaves the guard to
    // restore the selection.
    selection.keep();
    path->Activate();
    param.SetMixerSigpath(path.release());
    return true;
}

// ---------------------------------------------------------------- splitter

bool SigpathSplitterBuilder::Create(SigpathBuildingParam& param, const Json::Value& entry, const Json::Value& embedded) const {
    if (param.GetSplitter()) {
        OV_ENGINE_LOG(2, "SigpathSplitterBuilder::Create error, splitter cannot be nullptr");
        return false;
    }
    auto splitter = std::make_unique<Splitter>();
    splitter->Activate();
    // Stored before the applier runs, because the applier sets parameters and paths through param
    // and is given no splitter.
    param.SetSplitter(splitter);
    if (const Json::Value& sel = member(entry, "selected"); sel.isBool() && sel.asBool())
        param.SetSelectedFx(param.GetSplitter()->asFx());
    if (!SplitterParameterApplier(param)(entry, embedded)) {
        OV_ENGINE_LOG(2, "SigpathSplitterBuilder::Create error, SplitterParameterApplier apply failed");
        return false;
    }
    // Set for both document forms. Flat paths have each been checked for an amp by then; grouped
    // paths are built without that demand.
    param.SetAmpFound();
    return true;
}

// Applies the splitter's own parameters, then its paths, which come in two forms. An array under
// "sigPaths" lists the paths directly and takes precedence; otherwise "sigPath" must list groups,
// the outer paths first and the middle sections after them.
bool SplitterParameterApplier::operator()(const Json::Value& entry, const Json::Value& embedded) const {
    presetjson::forEachElement(member(entry, "param"), [&](const Json::Value& p) {
        m_param.SetSplitterDspParameter(member(p, "id").asInt(), member(p, "value").asFloat());
    });
    const SigpathFXDelegate* delegate = m_param.GetFXDelegate();
    const Json::Value& flat = member(entry, "sigPaths");
    if (flat.isArray()) {
        if (!delegate) {
            OV_ENGINE_LOG(2, "SplitterParameterApplier::operator() error, delegate cannot be nullptr");
            return false;
        }
        for (Json::ArrayIndex i = 0; i < flat.size(); ++i) {
            std::unique_ptr<CFxs> path = CreateAndApplySigpath(*delegate, flat[i], embedded, true);
            // A path that cannot be built whole fails the preset rather than vanish from it.
            if (!path) return false;
            if (!ApplySigpathIntoSplitter(std::move(path), flat[i])) return false;
        }
        return true;
    }
    if (!delegate) {
        OV_ENGINE_LOG(2, "SplitterParameterApplier::operator() error, delegate cannot be nullptr");
        return false;
    }
    return CreateGroups(*delegate, member(entry, "sigPath"), embedded);
}

// Group 0 holds the outer paths; later groups are appended to the middle section in document
// order. A failure part way returns false without taking back what was already stored in param.
bool SplitterParameterApplier::CreateGroups(const SigpathFXDelegate& delegate, const Json::Value& groups,
                                            const Json::Value& embedded) const {
    if (!groups.isArray() || groups.empty()) {
        OV_ENGINE_LOG(2, "SplitterParameterApplier::CreateGroups() error, invalid sigpath group parameter");
        return false;
    }
    const Json::Value& dual = member(groups[0], "sigPaths");
    // Null passes and counts as an empty list, since size() of a null value is 0; other non-arrays
    // fail.
    if (!dual.isNull() && !dual.isArray()) {
        OV_ENGINE_LOG(2, "SplitterParameterApplier::CreateGroups() error, invalid sigpath group parameter");
        return false;
    }
    for (Json::ArrayIndex i = 0; i < dual.size(); ++i) {
        std::unique_ptr<CFxs> path = CreateAndApplySigpath(delegate, dual[i], embedded, false);
        if (!path) return false;
        if (!ApplySigpathIntoSplitter(std::move(path), dual[i])) return false;
    }
    for (Json::ArrayIndex g = 1; g < groups.size(); ++g) {
        const Json::Value& group = groups[g];
        const Json::Value& typeValue = member(group, "type");
        // A type that is not a string, or is neither name below, skips the group without failing.
        const std::string type = typeValue.isString() ? typeValue.asString() : std::string();
        if (type == "dualPath") {
            const Json::Value& paths = member(group, "sigPaths");
            // A middle split has two paths; a list of more (or not a list) addresses slots it lacks.
            if (!(paths.isArray() || paths.isNull()) || paths.size() > 2) {
                OV_ENGINE_LOG(2, "SplitterParameterApplier::CreateGroups() error, invalid sigpath group parameter");
                return false;
            }
            auto middle = std::make_unique<MiddleFxSplitter>();
            // The slot is the position in the list, 0 or 1; an "index" member, as the outer paths
            // use, is not read here.
            for (Json::ArrayIndex j = 0; j < paths.size(); ++j) {
                std::unique_ptr<CFxs> path = CreateAndApplySigpath(delegate, paths[j], embedded, false);
                if (!path) return false;
                AudioProcessor* p = path.release();
                // The replaced empty path is deleted by the group.
                middle->ownsItems = true;
                const bool placed = middle->Replace(int(j), p);
                middle->ownsItems = false;
                // The earlier release() left p without an owner, so a refused path has to be
                // disposed of by hand.
                if (!placed) {
                    DisposeChain(static_cast<CFxs*>(p));
                    return false;
                }
            }
            if (!m_param.AppendSplitterMiddleFx(std::move(middle))) return false;
        } else if (type == "middleFx") {
            // A mixer entry opens the section and one entry per effect follows, so a group with
            // two effects appends three entries.
            m_param.AppendSplitterMiddleFx(std::make_unique<MiddleFxMixer>());
            const Json::Value& fxs = member(group, "Fx");
            bool ok = presetjson::allElements(fxs, [&](const Json::Value& e) {
                std::unique_ptr<CFx> fx = createPathFx(
                    m_param, delegate, e, embedded, "SplitterParameterApplier::CreateMiddleFxPathGroup error, create cfx: %s failed",
                    "SplitterParameterApplier::CreateMiddleFxPathGroup error, apply CFX parameter failed");
                if (!fx) return false;
                // Kept because fx is emptied below, while the selection has to name the effect
                // itself and not its wrapper.
                CFx* raw = fx.get();
                std::unique_ptr<MiddleFx> middle;
                // Ownership has three outcomes. On success the wrapper has the effect and fx lets
                // go below; on an exception the factory has it, so fx must let go to avoid a
                // second delete; on null fx still owns it and deletes it on return.
                try {
                    middle = MiddleFxFactory().Create(raw);
                } catch (const std::exception& ex) {
                    // The factory took the effect over before it failed.
                    fx.release();
                    OV_ENGINE_LOG(2, "SplitterParameterApplier::CreateMiddleFxPathGroup error, %s", ex.what());
                    return false;
                }
                if (!middle) {
                    OV_ENGINE_LOG(2, "SplitterParameterApplier::CreateMiddleFxPathGroup error, AppendSplitterMiddleFx failed");
                    return false;
                }
                fx.release(); // now the middle effect's
                if (member(e, "selected").asBool()) m_param.SetSelectedFx(raw);
                if (!m_param.AppendSplitterMiddleFx(std::move(middle))) {
                    OV_ENGINE_LOG(2, "SplitterParameterApplier::CreateMiddleFxPathGroup error, AppendSplitterMiddleFx failed");
                    return false;
                }
                return true;
            });
            if (!ok) return false;
        }
    }
    return true;
}

// Builds one path from its "Fx" list and returns it activated, or null with its effects disposed
// of and the selection put back. The caller becomes the owner and has to pass the path on or
// dispose of it.
std::unique_ptr<CFxs> SplitterParameterApplier::CreateAndApplySigpath(const SigpathFXDelegate& delegate, const Json::Value& pathObject,
                                                                      const Json::Value& embedded, bool requireAmp) const {
    SelectionGuard selection(m_param);
    std::unique_ptr<CFxs, void (*)(CFxs*)> path(CreateSigpath().release(), &DisposeChain);
    bool amp = false;
    const ProductZemaAmpPredicator ampPredicator(&delegate);
    bool ok = presetjson::allElements(member(pathObject, "Fx"), [&](const Json::Value& e) {
        std::unique_ptr<CFx> fx = createPathFx(m_param, delegate, e, embedded,
                                               "SplitterParameterApplier::CreateSigpath error, create cfx: %s failed",
                                               "SplitterParameterApplier::CreateSigpath error, apply CFX parameter failed");
        if (!fx) return false;
        if (member(e, "selected").asBool()) m_param.SetSelectedFx(fx.get());
        // One amp is enough for the path, so testing stops after the first. Either the entry or
        // the finished effect can qualify, and the effect must be tested before release().
        if (!amp) amp = ampPredicator.IsKindOf(e) || delegate.IsFXAmp(*fx);
        AudioProcessor* p = fx.release();
        path->PushBack(p);
        return true;
    });
    if (!ok) return nullptr;
    if (requireAmp && !amp) {
        OV_ENGINE_LOG(2, "SplitterParameterApplier::CreateSigpath error, no amp in sigpath");
        return nullptr;
    }
    // Comes after the amp check, so a path refused for lacking one also gives the selection back.
    selection.keep();
    path->Activate();
    return std::unique_ptr<CFxs>(path.release());
}

// Takes the path over in both outcomes: it is either stored in the splitter or disposed of. The
// channel comes from "index", not from the list position, so paths listed as 1 then 0 still land
// in their own channels.
bool SplitterParameterApplier::ApplySigpathIntoSplitter(std::unique_ptr<CFxs> sigPath, const Json::Value& pathObject) const {
    const Json::Value& idx = member(pathObject, "index");
    if (!presetjson::isIntegerValue(idx) || idx.asInt() < 0) {
        OV_ENGINE_LOG(2, "SplitterParameterApplier::ApplySigpathIntoSplitter, wrong channel number");
        DisposeChain(sigPath.release());
        return false;
    }
    const int number = idx.asInt();
    const Json::Value& enabled = member(pathObject, "enabled");
    // A document without a boolean here gets an enabled path.
    m_param.SetSplitterEnabled(number, enabled.isBool() ? enabled.asBool() : true);
    m_param.SetSplitterSigpathWithChannel(number, sigPath.release());
    return true;
}

} // namespace ov::detail
