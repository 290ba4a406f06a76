/*
 * Writes a live processor graph back out as the JSON entries of a preset.
 * ConcreteSigpathSerializer runs the registered serializers that accept an effect; the one for a
 * splitter in turn uses the effect serializer for the effects on its paths and in its middle
 * sections. Component serializers put an entry together in a local value and hand it out only when
 * complete, so a failure deep inside rises to the caller instead of leaving a shortened entry.
 * GetEmbeddedObj walks the same structure to collect amps and pedals.
 */
#include "engine/SigpathSerializer.h"

#include "engine/CFxMidiDeco.h"
#include "engine/CFxs.h"
#include "engine/DualPath.h"
#include "engine/FxDescriptor.h"
#include "engine/MiddleFx.h"

using namespace ov::audioprocessor;

namespace ov {

namespace {

std::string productOf(const CFx& fx) {
    const IFxDescriptor* d = fx.descriptor();
    return d ? ov::engine::toUtf8(d->productId()) : std::string();
}

bool isAmpProduct(const std::string& p) { return p == "ZemaAmp" || p == "ZemaAmp2"; }
bool isPedalProduct(const std::string& p) { return p == "ZemaDistortion" || p == "ZemaDelay" || p == "ZemaModulation"; }

// The paths of a group as {"type": "dualPath", "sigPaths": [...]}; false when an effect fails.
Json::Value serializeDualPath(AudioProcessorGroup& group, const SigpathFXDelegate& delegate) {
    Json::Value v;
    detail::SigpathCFXSerializer fxSerializer;
    for (int pos = 0; pos < int(group.size()); ++pos) {
        auto* path = dynamic_cast<CFxs*>(group.at(pos));
        if (!path) continue;
        Json::Value p(Json::objectValue);
        // The index is the child's position in the group, so a child that is not a chain leaves a
        // gap: chains at 0 and 2 are written with indices 0 and 2.
        p["index"] = pos;
        Json::Value fxs(Json::arrayValue);
        for (int i = 0; i < int(path->size()); ++i) {
            auto* fx = dynamic_cast<CFx*>(path->at(i));
            if (!fx) continue;
            Json::Value e;
            // A boolean marks failure because callers can tell it from the object of a finished
            // group with isObject or isBool.
            if (!fxSerializer.SerializeToJson(e, delegate, *fx, i)) return Json::Value(false);
            fxs.append(e);
        }
        p["Fx"] = fxs;
        v["sigPaths"].append(p);
    }
    v["type"] = "dualPath";
    return v;
}

// The middle list's two ends, read under its mutex; the walk runs without it.
std::pair<MiddleFxGroup::List::iterator, MiddleFxGroup::List::iterator> middleRange(Splitter& s) {
    std::lock_guard<std::mutex> g(s.middleFxGroup.mutex);
    return {s.middleFxGroup.fxs.begin(), s.middleFxGroup.fxs.end()};
}

} // namespace

namespace detail {

void ConcreteSigpathSerializer::AppendComponentSerializer(std::unique_ptr<SigpathComponentSerializer> s) {
    if (!s) return;
    for (auto& e : m_serializers)
        if (e.get() == s.get()) return;
    m_serializers.push_back(std::move(s));
}

Json::Value ConcreteSigpathSerializer::Serialize(const CFx& fx, int index) const {
    Json::Value entry(Json::objectValue);
    if (!m_delegate) return Json::Value("");
    // Each accepting serializer gets the same entry, and those below replace it whole, so with
    // several the last one counts. Failure gives an empty string value instead of an object; when
    // none accepts, the entry stays an empty object.
    for (auto& s : m_serializers)
        if (s->IsAccept(fx) && !s->SerializeToJson(entry, *m_delegate, fx, index)) return Json::Value("");
    return entry;
}

bool SigpathCFXSerializer::SerializeToJson(Json::Value& out, const SigpathFXDelegate& delegate, const CFx& cfx, int) const {
    Json::Value entry;
    if (!delegate.SerializeProductFX(entry, cfx)) return false;
    CFx& fx = const_cast<CFx&>(cfx);
    if (!entry.isMember("dspId")) entry["dspId"] = fx.name();
    entry["ModulePresetName"] = fx.getModulePresetName();
    entry["active"] = fx.IsActive();
    entry["selected"] = delegate.IsCurrentSelected(fx);
    Json::Value params;
    const int n = fx.getNumParameters();
    for (int i = 0; i < n; ++i) {
        Json::Value p(Json::objectValue);
        p["id"] = i;
        p["value"] = double(fx.getParameter(i));
        delegate.SerializeMidiParam(p, fx, i);
        params.append(p);
    }
    const std::string product = productOf(fx);
    // Delay and modulation pedals get one more element, for index 6, if the delegate fills one in.
    // It holds just what the delegate wrote, as no id or value is added here.
    if (product == delegate.GetZemaDelayProductId() || product == delegate.GetZemaModulationProductId()) {
        Json::Value extra;
        if (delegate.SerializeMidiParam(extra, fx, 6) && !extra.isNull()) params.append(extra);
    }
    entry["param"] = params;
    entry["id"] = delegate.GetCFXUniqueId(fx);
    out = entry;
    return true;
}

bool SigpathMixerSerializer::SerializeToJson(Json::Value& out, const SigpathFXDelegate& delegate, const CFx& fx, int) const {
    Json::Value entry;
    if (!delegate.SerializeMixerParam(entry, fx)) return false;
    // These keys are set after the delegate's call, so they replace whatever it may have put under
    // the same names.
    entry["active"] = fx.IsActive();
    entry["selected"] = delegate.IsCurrentSelected(fx);
    entry["dspId"] = fx.name();
    out = entry;
    return true;
}

bool SigpathSplitterSerializer::SerializeToJson(Json::Value& out, const SigpathFXDelegate& delegate, const CFx& fx, int) const {
    auto* splitter = dynamic_cast<Splitter*>(const_cast<CFx*>(&fx));
    if (!splitter) return false;
    Json::Value entry(Json::objectValue);
    entry["dspId"] = "ZA2.Splitter";
    entry["active"] = splitter->IsActive();
    entry["selected"] = delegate.IsCurrentSelected(fx);
    Json::Value params(Json::arrayValue);
    for (int i = 0; i < 4; ++i) {
        Json::Value p(Json::objectValue);
        p["id"] = i;
        p["value"] = double(splitter->getParameter(i));
        params.append(p);
    }
    entry["param"] = params;

    Json::Value groups(Json::arrayValue);
    Json::Value dual = serializeDualPath(*splitter, delegate);
    // A path that cannot be written whole fails the splitter; a partial one would lose effects.
    if (!dual.isObject()) return false;
    // The lookup creates a null "sigPaths" member when the group had no paths; the loop then does
    // nothing and the null is removed again below.
    Json::Value& paths = dual["sigPaths"];
    // Paths 0 and 1 carry their own enable flag; further ones are written as disabled.
    for (Json::ArrayIndex p = 0; paths.isArray() && p < paths.size(); ++p)
        paths[p]["enabled"] = p < 2 ? splitter->pathEnabled[p].load() : false;
    if (dual["sigPaths"].isNull()) dual.removeMember("sigPaths");
    groups.append(dual);

    // Middle sections: from a mix input to the next split output.
    Json::Value kept(Json::arrayValue);
    bool failed = false;
    // Take a middle list of mix input, A, B, split output, C, mix input, D. It becomes a section
    // with A and B, the paths of the split, and a section with D; C stands before a mix input and
    // is left out.
    auto [it, end] = middleRange(*splitter);
    SigpathCFXSerializer fxSerializer;
    // The paths of a middle split, or false when one of its effects cannot be written.
    auto splitPaths = [&](MiddleFx* m) {
        auto* middleSplit = dynamic_cast<detail::MiddleFxSplitter*>(m);
        return middleSplit ? serializeDualPath(*middleSplit->group(), delegate) : Json::Value();
    };
    while (it != end && !failed) {
        // Middle effects before a mix input are not written; a middle split there is, so that
        // its paths survive the next load.
        while (it != end && !(*it)->IsMixInput()) {
            if ((*it)->IsSplitOutput()) {
                Json::Value d = splitPaths(it->get());
                // The bool is the failure mark from serializeDualPath; null means this split
                // output is not a MiddleFxSplitter and has no paths to write.
                if (d.isBool()) failed = true;
                else if (!d.isNull()) kept.append(d);
            }
            ++it;
        }
        if (it == end || failed) break;
        ++it;
        Json::Value section(Json::objectValue);
        section["type"] = "middleFx";
        Json::Value fxs(Json::arrayValue);
        while (it != end && !(*it)->IsSplitOutput()) {
            if ((*it)->IsMixInput()) break; // a mix input without its split output: a new section
            CFx* inner = (*it)->CastToCFx();
            Json::Value e;
            if (inner && !fxSerializer.SerializeToJson(e, delegate, *inner, 0)) {
                failed = true;
                break;
            }
            // A middle effect that does not cast to a CFx leaves a null element, so those after it
            // keep their position in the section.
            fxs.append(inner ? e : Json::Value());
            ++it;
        }
        if (failed) break;
        section["Fx"] = fxs;
        kept.append(section);
        // The loop above stops at a split output, at the next mix input or at the end. Only a
        // split output is consumed here; a mix input is left for the next round, which opens a new
        // section with it.
        if (it != end && (*it)->IsSplitOutput()) {
            Json::Value d = splitPaths(it->get());
            if (d.isBool()) {
                failed = true;
                break;
            }
            if (!d.isNull()) kept.append(d);
            ++it;
        }
    }
    // A failing middle effect fails the splitter: the next load would lose the sections.
    if (failed) return false;
    // The splitter's own paths stay at the front, followed by middle sections and middle splits in
    // list order.
    for (auto& k : kept) groups.append(k);
    entry["sigPath"] = groups;
    out = entry;
    return true;
}

void SigpathSplitterSerializer::GetEmbeddedObj(const SigpathFXDelegate&, const CFx& fx, int, std::list<const CFx*>& amps,
                                               std::list<const CFx*>& pedals) const {
    auto* splitter = dynamic_cast<Splitter*>(const_cast<CFx*>(&fx));
    if (!splitter) return;
    std::vector<AudioProcessorGroup*> groups;
    auto [it, end] = middleRange(*splitter);
    for (; it != end; ++it) {
        MiddleFx* m = it->get();
        if (m->IsSplitOutput() || m->IsMixInput()) {
            if (auto* g = dynamic_cast<AudioProcessorGroup*>(m)) groups.push_back(g);
            continue;
        }
        // Only pedals are picked from the single middle effects; amps are collected from the paths
        // of the groups alone.
        std::shared_ptr<CFx> inner = m->DecayToCFx();
        if (inner && isPedalProduct(productOf(*inner))) pedals.push_back(inner.get());
    }
    // Added last, so effects on middle groups come before those on the splitter's own paths in
    // both output lists.
    groups.push_back(splitter);
    for (AudioProcessorGroup* g : groups)
        for (int k = 0; k < int(g->size()); ++k) {
            auto* path = dynamic_cast<CFxs*>(g->at(k));
            if (!path) continue;
            for (int i = 0; i < int(path->size()); ++i) {
                auto* e = dynamic_cast<CFx*>(path->at(i));
                if (!e) continue;
                const std::string product = productOf(*e);
                if (isAmpProduct(product)) amps.push_back(e);
                else if (isPedalProduct(product)) pedals.push_back(e);
            }
        }
}

} // namespace detail
} // namespace ov
