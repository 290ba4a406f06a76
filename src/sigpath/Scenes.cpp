// Scenes: the scene store, the scene form of the chain, and the diff, merge and clean-up of
// slots against the base. Slot data comes from preset documents, so every read checks types.
#include "app/ZemaZa2Helper.h"
#include "engine/CFxMidiDeco.h"
#include "engine/DualPath.h"
#include "engine/EngineLog.h"
#include "sigpath/DesignerAmpAccess.h"
#include "sigpath/LockGuards.h"
#include "sigpath/RuvoSigPathImpl.h"

#include <algorithm>
#include <cmath>

using namespace ov::audioprocessor;

namespace ov::zema {

namespace {

// One shared null that outlives its callers, so the readers below can return a reference even when
// nothing is there, and lookups can be chained without a check at each level.
const Json::Value& nullValue() {
    static const Json::Value v;
    return v;
}

// Reads without inserting: a value that is not an object, or lacks the key, gives the shared null.
// The result refers into v, so v must live as long as the result is used.
const Json::Value& member(const Json::Value& v, const char* key) {
    if (!v.isObject()) return nullValue();
    const Json::Value* m = v.find(key, key + std::strlen(key));
    return m ? *m : nullValue();
}

// A negative index, one past the end, or a value that is not an array gives the shared null, so
// positions taken from an FxIndex can be tried against data of another shape.
const Json::Value& element(const Json::Value& v, int i) {
    if (!v.isArray() || i < 0 || i >= int(v.size())) return nullValue();
    return v[Json::ArrayIndex(i)];
}

bool has(const Json::Value& v, const char* key) { return v.isObject() && v.isMember(key); }

// Makes v an object (or array) before it is written into.
Json::Value& obj(Json::Value& v) {
    // A value of another type is discarded here, not converted: a string or an array found where
    // an object is expected is replaced by an empty object.
    if (!v.isObject()) v = Json::Value(Json::objectValue);
    return v;
}
Json::Value& arr(Json::Value& v) {
    if (!v.isArray()) v = Json::Value(Json::arrayValue);
    return v;
}
// Creates the member as null when it is missing. The reference points into v and is meant to be
// written through, unlike the result of member().
Json::Value& objKey(Json::Value& v, const char* key) { return obj(v)[key]; }
// Grows the array with nulls up to i, so position 2 in an empty array yields [null, null, null]
// and a reference to the last one.
Json::Value& arrAt(Json::Value& v, int i) {
    arr(v);
    while (int(v.size()) <= i) v.append(Json::Value());
    return v[Json::ArrayIndex(i)];
}

// Numbers and booleans are not turned into text; whatever is not a string reads as empty.
std::string str(const Json::Value& v) { return v.isString() ? v.asString() : std::string(); }
// Documents may hold a flag as a number: 1 and 0.5 read as true, 0 as false. Strings, null and
// missing members read as false.
bool boolOf(const Json::Value& v) { return v.isBool() ? v.asBool() : (v.isNumeric() ? v.asDouble() != 0.0 : false); }

// "Size" of a value: elements of an array, members of an object, 0 otherwise.
int sizeOf(const Json::Value& v) { return (v.isArray() || v.isObject()) ? int(v.size()) : 0; }

// Follows iTonesPreset, then Fxs, the place where both the base and the scene slots keep their
// groups. Gives null when either level is missing.
const Json::Value& groupsOf(const Json::Value& slot) { return member(member(slot, "iTonesPreset"), "Fxs"); }

// Turns one processor of the chain into its scene entry: an identity, the on/off state and the
// parameter values. The identity ties entries of a slot to entries of the base, so it must be
// unique within the chain.
class SceneDelegate : public ov::SigpathGroupGrapherSerializeDelegate {
public:
    explicit SceneDelegate(const RuvoSigPathImpl& p) : path(p) {}
    Json::Value Serialize(const AudioProcessor& ap) const override {
        auto* p = const_cast<AudioProcessor*>(&ap);
        // Deferred, since only the splitter and the mixer have state guarded by this mutex. Once
        // taken, it is held until their Serialize has returned.
        std::unique_lock<std::recursive_mutex> rg(path.routingMutex(), std::defer_lock);
        if (p->isSplitter() || p->isMixer()) rg.lock();
        if (auto* s = dynamic_cast<ov::Splitter*>(p)) {
            Json::Value v = s->Serialize();
            v["uniqueid"] = "ZA2.Splitter";
            return v;
        }
        if (auto* m = dynamic_cast<ov::Mixer*>(p)) {
            Json::Value v = m->Serialize();
            v["uniqueid"] = "ZA2.Mixer";
            return v;
        }
        auto* deco = dynamic_cast<CFxMidiDeco*>(p);
        // A processor that is neither splitter, mixer nor decorated effect has no identity to
        // store and is written as null.
        if (!deco) return Json::Value();
        Json::Value v(Json::objectValue);
        const std::wstring product = deco->descriptor() ? deco->descriptor()->productId() : std::wstring();
        // The head and the cab of one amp share a uuid, so the role is appended to tell them
        // apart: uuid "abc" gives "abc@@AmpHead" and "abc@@AmpCab". With the bare uuid, a lookup
        // would find the same entry for both halves.
        if (product == L"ZemaAmp" || product == L"ZemaAmp2") {
            if (auto* amp = dynamic_cast<ov::sigpath::IDesignerAmp*>(deco->wrapped().get())) {
                if (amp->ampPart() == 1) v["uniqueid"] = deco->uuid + "@@AmpCab";
                else if (amp->ampPart() == 0) v["uniqueid"] = deco->uuid + "@@AmpHead";
            }
        } else if (ZemaZa2Helper::isExpansionPackAmp(product)) {
            v["uniqueid"] = deco->uuid + "@@AmpHead";
        } else if (ZemaZa2Helper::isExpansionCab(product)) {
            v["uniqueid"] = deco->uuid + "@@AmpCab";
        }
        v["active"] = deco->IsActive();
        Json::Value params(Json::arrayValue);
        const int n = deco->getNumParameters();
        for (int i = 0; i < n; ++i) {
            // Each value carries its own index, because applyEntry and the scene setters find a
            // parameter by that index and not by its place in the array.
            Json::Value e(Json::objectValue);
            e["index"] = i;
            e["value"] = double(deco->getParameter(i));
            params.append(e);
        }
        v["Parameters"] = params;
        // The fallback for plain effects, and for an amp whose part could not be told above.
        if (!v.isMember("uniqueid")) v["uniqueid"] = deco->uuid;
        return v;
    }
    const RuvoSigPathImpl& path;
};

// A scene's value for parameter index, held to that parameter's own range in fx. Without an
// effect (SetFxParameter then logs and skips it) a finite value is only held to 0..1.
bool sceneValue(CFx* fx, int index, const Json::Value& v, float& out) {
    // Set first, so that out is defined even when the value is refused. Without an effect, a
    // stored 1.7 becomes 1.0 and -0.2 becomes 0.0.
    out = 0.0f;
    if (!v.isNumeric() || !std::isfinite(v.asDouble())) return false;
    const double d = v.asDouble();
    if (fx) return valueInParamRange(*fx, index, float(d), out);
    out = float(std::clamp(d, 0.0, 1.0));
    return true;
}

} // namespace

// The read side is held for the whole walk, since the chain's structure changes under the write
// side. The result is the object that callers store under iTonesPreset, and its Fxs is an array
// even when the serializer gives something else.
Json::Value RuvoSigPathImpl::serializeSceneFxsToJson() const {
    ReadGuard r(*this);
    SceneDelegate delegate(*this);
    ov::SigpathGroupGrapherSerializer serializer(delegate);
    Json::Value groups = serializer.Serialize(*m_ruvoSoundFlowModel->grapher);
    if (!groups.isArray()) groups = Json::Value(Json::arrayValue);
    Json::Value out(Json::objectValue);
    out["Fxs"] = groups;
    return out;
}

// A cleared slot is a full copy of the base with its own name and edited set to false. Without a
// base it is an object with just those two members.
Json::Value RuvoSigPathImpl::BuildClearSceneSlotDataByReferenceBasePreset(const Json::Value& base) {
    Json::Value v = base.isObject() ? base : Json::Value(Json::objectValue);
    v["slotName"] = "Untitled";
    v["edited"] = false;
    return v;
}

Json::Value& RuvoSigPathImpl::slotRef(int slot) { return m_sceneSlots[slot]; }

Json::Value RuvoSigPathImpl::sceneSlot(int slot) const {
    std::lock_guard<std::recursive_mutex> g(m_sceneMutex);
    auto it = m_sceneSlots.find(slot);
    return it == m_sceneSlots.end() ? Json::Value() : it->second;
}

// Puts one stored entry onto the live effect at a position. An entry without "active" counts as
// off, which is why LoadScene lays a slot over the base before applying it: a bare placeholder
// would switch its effect off.
void RuvoSigPathImpl::applyEntry(const Json::Value& entry, const FxIndex& at) {
    if (!entry.isObject()) return;
    // An effect already off is left alone: switching it off again fades the signal through it
    // down and up, a dropout on every scene load.
    if (boolOf(member(entry, "active"))) ActivateFx(at);
    else if (IsActive(at)) DeactivateFx(at);
    const Json::Value& params = member(entry, "Parameters");
    if (!params.isArray()) return;
    // Looked up for its parameter ranges; it may be missing, in which case sceneValue falls back
    // to 0..1.
    CFx* fx = GetFxFromSigPathNoDecay(at);
    for (const Json::Value& p : params) {
        const Json::Value& index = member(p, "index");
        if (!index.isInt()) continue; // an index past int would throw on reading
        float value = 0.0f;
        // A refused value skips this parameter alone; those after it are still set.
        if (!sceneValue(fx, index.asInt(), member(p, "value"), value)) {
            OV_ENGINE_LOG(2, "RuvoSigPathImpl scene error, parameter %d has no usable value", index.asInt());
            continue;
        }
        SetFxParameter(at, index.asInt(), value);
    }
}

// Positions in the slot are used directly as positions in the chain, so the slot must be laid out
// like the chain. Skipped groups still count: with a null first group, the next one is applied to
// group 1.
void RuvoSigPathImpl::DeserializeSceneSlotDataToSigPath(const Json::Value& slot) {
    ReadGuard r(*this);
    const Json::Value& groups = groupsOf(slot);
    if (!groups.isArray()) return;
    for (int g = 0; g < int(groups.size()); ++g) {
        const Json::Value& group = groups[Json::ArrayIndex(g)];
        if (!has(group, "Fxs")) continue;
        const std::string purpose = str(member(group, "purpose"));
        OV_ENGINE_LOG(4, "group purpose =  %s", purpose.c_str());
        const Json::Value& fxs = member(group, "Fxs");
        if (!fxs.isArray()) continue;
        // A "single" group lists its effects directly, so the channel is 0. Other groups hold one
        // list per path: the third entry of the second path in group 2 goes to {2, 1, 2}.
        if (purpose == "single") {
            for (int i = 0; i < int(fxs.size()); ++i) applyEntry(fxs[Json::ArrayIndex(i)], FxIndex{g, 0, i});
        } else {
            for (int c = 0; c < int(fxs.size()); ++c) {
                const Json::Value& path = fxs[Json::ArrayIndex(c)];
                if (!path.isArray()) continue;
                for (int i = 0; i < int(path.size()); ++i) applyEntry(path[Json::ArrayIndex(i)], FxIndex{g, c, i});
            }
        }
    }
}

// Callers hold the path's read side and the scene mutex, so the store cannot change between
// choosing the slot and applying it.
void RuvoSigPathImpl::applySlotLocked(const Json::Value& slot) {
    const Json::Value copy = slot; // the walk may not hold a reference into the store
    DeserializeSceneSlotDataToSigPath(copy);
}

// The base is kept in the scene store under slot -1. The entry is returned as a copy, so it stays
// valid when the store changes afterwards; no base or no such position gives null. The caller
// holds the scene mutex.
Json::Value RuvoSigPathImpl::baseEntryAt(const FxIndex& index) const {
    auto it = m_sceneSlots.find(-1);
    if (it == m_sceneSlots.end()) return Json::Value();
    const Json::Value& group = element(groupsOf(it->second), index.group);
    const Json::Value& fxs = member(group, "Fxs");
    if (str(member(group, "purpose")) == "single") return element(fxs, index.index);
    return element(element(fxs, index.channel), index.index);
}

// The first entry with this identity wins, and an empty identity matches nothing, since entries
// lacking one would all read as empty. The lookups use the inserting operator of jsoncpp, so null
// members may be added to the slot even when nothing is found.
Json::Value* RuvoSigPathImpl::findSlotEntryByUid(Json::Value& slot, const std::string& uid) {
    if (uid.empty() || !slot.isObject()) return nullptr;
    Json::Value& tones = slot["iTonesPreset"];
    if (!tones.isObject() || !tones["Fxs"].isArray()) return nullptr;
    for (Json::Value& group : tones["Fxs"]) {
        if (!group.isObject() || !group["Fxs"].isArray()) continue;
        const bool single = str(group["purpose"]) == "single";
        for (Json::Value& item : group["Fxs"]) {
            if (single) {
                if (item.isObject() && str(item["uniqueid"]) == uid) return &item;
            } else if (item.isArray()) {
                for (Json::Value& e : item)
                    if (e.isObject() && str(e["uniqueid"]) == uid) return &e;
            }
        }
    }
    return nullptr;
}

// Returns the writable entry of a slot for the effect at a base position, creating it if needed.
// The reference points into the store and the lock taken here ends on return, so the caller must
// hold the scene mutex itself while it uses the entry.
Json::Value& RuvoSigPathImpl::GetSceneSlotFx(int slot, const FxIndex& index, const std::string& purpose) {
    std::lock_guard<std::recursive_mutex> g(m_sceneMutex);
    Json::Value& s = slotRef(slot);
    // A clean-up drops empty paths and groups, so positions in a slot need not be the base's:
    // the entry is found by the identity of the base's effect at that position.
    const Json::Value base = baseEntryAt(index);
    const std::string uid = str(member(base, "uniqueid"));
    if (!uid.empty()) {
        Json::Value* e = findSlotEntryByUid(s, uid);
        // The slot has data but not this effect, for instance because a clean-up removed its
        // placeholder. A slot without groups has nothing to keep and goes straight to the creation
        // by position below.
        if (!e && sizeOf(groupsOf(s)) > 0) {
            // Lay the slot out as the base again, keeping what it stores.
            auto bit = m_sceneSlots.find(-1);
            const Json::Value baseSlot = bit == m_sceneSlots.end() ? Json::Value() : bit->second;
            // The map gives where each stored entry sits in the slot now; the merge then walks the
            // base's order and places those entries at the base's positions.
            Json::Value rebuilt = MergeSceneSlotDiffDataByReferenceBasePreset(baseSlot, slot, ExtractSlotFxDiffWithUuidMap(s));
            Json::Value& again = slotRef(slot);
            const Json::Value name = member(again, "slotName");
            again = rebuilt;
            if (!name.isNull()) again["slotName"] = name;
            e = findSlotEntryByUid(again, uid);
        }
        if (e) {
            // A placeholder holds nothing of its own: start from the base's values.
            if (has(*e, "for_display") || !has(*e, "Parameters")) {
                Json::Value full(Json::objectValue);
                full["uniqueid"] = uid;
                // The base's on/off state goes first; the entry's own is used when the base has
                // none.
                full["active"] = member(base, "active").isNull() ? Json::Value(member(*e, "active")) : member(base, "active");
                full["Parameters"] = member(base, "Parameters");
                if (!full["Parameters"].isArray()) full["Parameters"] = Json::Value(Json::arrayValue);
                *e = full;
            }
            return *e;
        }
    }
    // Reached when the base has no identity for this position, or the entry was not found by it.
    // The entry is then addressed by position and each missing level is created: {1, 0, 2} in a
    // single group grows the groups to two and that group's Fxs to three.
    Json::Value& groupV = arrAt(objKey(objKey(s, "iTonesPreset"), "Fxs"), index.group);
    Json::Value& fxs = objKey(groupV, "Fxs");
    Json::Value& entry = purpose == "single" ? arrAt(fxs, index.index) : arrAt(arrAt(fxs, index.channel), index.index);
    if (!uid.empty()) objKey(entry, "uniqueid") = uid;
    return entry;
}

// Records one value in a slot without touching the live effect. The value is stored as given; the
// range of the parameter is applied when applyEntry reads it back.
void RuvoSigPathImpl::SetFxParameterForSceneInternal(int slot, const FxIndex& index, int parameter, float value) {
    std::lock_guard<std::recursive_mutex> g(m_sceneMutex);
    auto bit = m_sceneSlots.find(-1);
    // Without a base there is no layout to place the value in, so nothing is recorded in the slot.
    if (bit == m_sceneSlots.end() || bit->second.isNull()) {
        if (bit == m_sceneSlots.end()) m_sceneSlots[-1] = Json::Value();
        return;
    }
    const std::string purpose = str(member(element(groupsOf(bit->second), index.group), "purpose"));
    Json::Value& entry = GetSceneSlotFx(slot, index, purpose);
    Json::Value& params = objKey(entry, "Parameters");
    bool matched = false;
    if (params.isArray()) {
        for (Json::Value& p : params)
            if (p.isObject() && p["index"] == Json::Value(parameter)) {
                p["value"] = double(value);
                matched = true;
                break;
            }
    }
    if (!matched) {
        Json::Value e(Json::objectValue);
        e["index"] = parameter;
        e["value"] = double(value);
        // A new entry may have no parameter list yet, or one that is not an array; arr() makes it
        // an array before the append.
        arr(params).append(e);
    }
    // Marks the slot as having content of its own. Without the flag, ExpandSceneSlot would replace
    // it with a clean copy of the base and the change would be lost.
    objKey(slotRef(slot), "edited") = true;
}

// Maps the identity of each entry that has values of its own to its position in this slot, which
// may differ from its position in the base. If an identity occurs twice, the later position wins.
std::map<std::string, FxIndex> RuvoSigPathImpl::ExtractSlotFxDiffWithUuidMap(const Json::Value& slot) const {
    std::map<std::string, FxIndex> map;
    const Json::Value& groups = groupsOf(slot);
    if (!groups.isArray()) return map;
    auto scan = [&](const Json::Value& list, int g, int c) {
        if (!list.isArray()) return;
        for (int i = 0; i < int(list.size()); ++i) {
            const Json::Value& e = list[Json::ArrayIndex(i)];
            const Json::Value& params = member(e, "Parameters");
            // Either a non-empty parameter list or an on/off state is enough. A placeholder with
            // just "uniqueid" and "for_display" has neither and is left out.
            const bool counts = (!params.isNull() && sizeOf(params) > 0) || !member(e, "active").isNull();
            if (counts) map[str(member(e, "uniqueid"))] = FxIndex{g, c, i};
        }
    };
    for (int g = 0; g < int(groups.size()); ++g) {
        const Json::Value& group = groups[Json::ArrayIndex(g)];
        if (!has(group, "Fxs")) continue;
        const Json::Value& fxs = member(group, "Fxs");
        if (str(member(group, "purpose")) == "single") {
            scan(fxs, g, 0);
        } else if (fxs.isArray()) {
            for (int c = 0; c < int(fxs.size()); ++c) scan(fxs[Json::ArrayIndex(c)], g, c);
        }
    }
    return map;
}

// Builds a new form of the slot in the base's layout: groups, paths and entries follow the base,
// and stored entries are brought in by identity. An entry whose effect is no longer in the base
// drops out. The positions in uids must come from the slot as it is stored now; the result is
// returned and the store keeps the old form until the caller writes it.
Json::Value RuvoSigPathImpl::MergeSceneSlotDiffDataByReferenceBasePreset(const Json::Value& base, int slot,
                                                                         const std::map<std::string, FxIndex>& uids) {
    std::lock_guard<std::recursive_mutex> g(m_sceneMutex);
    const Json::Value stored = slotRef(slot);
    const bool edited = boolOf(member(stored, "edited"));
    Json::Value out(Json::objectValue);
    out["slotName"] = member(stored, "slotName");
    out["edited"] = member(stored, "edited");
    Json::Value groupsOut(Json::arrayValue);
    const Json::Value& storedGroups = groupsOf(stored);

    auto merge = [&](const Json::Value& baseList, Json::Value& outList) {
        for (const Json::Value& s : baseList) {
            const std::string uid = str(member(s, "uniqueid"));
            Json::Value entry;
            auto it = uids.find(uid);
            if (it != uids.end()) {
                const FxIndex p = it->second;
                const Json::Value& sg = element(storedGroups, p.group);
                const Json::Value& sf = member(sg, "Fxs");
                entry = str(member(sg, "purpose")) == "single" ? element(sf, p.index)
                                                                : element(element(sf, p.channel), p.index);
                // Stored values count only if there are as many as the base has. With 5 stored
                // against 6 in the base, the whole entry, its on/off state included, is taken from
                // the base.
                if (sizeOf(member(entry, "Parameters")) != sizeOf(member(s, "Parameters"))) {
                    obj(entry);
                    entry["uniqueid"] = member(s, "uniqueid");
                    entry["Parameters"] = member(s, "Parameters");
                    entry["active"] = member(s, "active");
                }
            } else if (edited) {
                entry = Json::Value(Json::objectValue);
                entry["uniqueid"] = member(s, "uniqueid");
                entry["Parameters"] = member(s, "Parameters");
                entry["active"] = member(s, "active");
            } else {
                entry = Json::Value(Json::objectValue);
                entry["uniqueid"] = member(s, "uniqueid");
                entry["for_display"] = true;
            }
            outList.append(entry);
        }
    };

    const Json::Value& baseGroups = groupsOf(base);
    for (int i = 0; baseGroups.isArray() && i < int(baseGroups.size()); ++i) {
        const Json::Value& bg = baseGroups[Json::ArrayIndex(i)];
        if (!has(bg, "Fxs")) continue;
        // Written at the base's own index, so a base group skipped above leaves a null before the
        // next one and later groups keep their numbers.
        Json::Value& ng = arrAt(groupsOut, i);
        ng = Json::Value(Json::objectValue);
        ng["purpose"] = member(bg, "purpose").isString() ? member(bg, "purpose") : Json::Value("");
        const Json::Value& bf = member(bg, "Fxs");
        if (!bf.isArray()) {
            ng["Fxs"] = Json::Value(Json::objectValue);
            continue;
        }
        ng["Fxs"] = Json::Value(Json::arrayValue);
        if (str(member(bg, "purpose")) == "single") {
            merge(bf, ng["Fxs"]);
        } else {
            for (int j = 0; j < int(bf.size()); ++j) {
                Json::Value inner(Json::arrayValue);
                // A path that is not a list still yields an empty one, so the paths after it keep
                // their channel.
                if (bf[Json::ArrayIndex(j)].isArray()) merge(bf[Json::ArrayIndex(j)], inner);
                ng["Fxs"].append(inner);
            }
        }
    }
    out["iTonesPreset"]["Fxs"] = groupsOut;
    return out;
}

// Lays b over a in place, member by member. Arrays are matched by position and not by identity, so
// both sides need the same layout; LoadScene therefore merges the slot into the base's layout
// first. A placeholder adds its "for_display" and leaves the base's state and values as they were.
void RuvoSigPathImpl::CombineSceneSlotDataIntoBasePreset(Json::Value& a, const Json::Value& b) {
    // Also ends the recursion: null or plain elements on either side change nothing here.
    if (!a.isObject() || !b.isObject()) return;
    for (const std::string& k : b.getMemberNames()) {
        const Json::Value& src = b[k];
        OV_ENGINE_LOG(4, "key =  %s", k.c_str());
        OV_ENGINE_LOG(4, "b[key] vale=  %s", src.toStyledString().c_str());
        // Inserts a null when a lacks the key, and the branch for plain values below then copies
        // b's member as a whole.
        Json::Value& t = a[k];
        if (t.isArray()) {
            if (k == "Parameters") {
                // Values are replaced as a complete set and only when the counts agree: 6 against
                // 6 are taken over, 4 against 6 leave a's list alone.
                if (sizeOf(t) == sizeOf(src)) t = src;
                continue;
            }
            for (int i = 0; i < sizeOf(src) && src.isArray(); ++i) {
                Json::Value& ti = arrAt(t, i);
                const Json::Value& si = src[Json::ArrayIndex(i)];
                // An array inside an array is one path of a group that is not "single"; its
                // effects lie one level deeper.
                if (ti.isArray()) {
                    for (int j = 0; j < sizeOf(si) && si.isArray(); ++j)
                        CombineSceneSlotDataIntoBasePreset(arrAt(ti, j), si[Json::ArrayIndex(j)]);
                } else {
                    CombineSceneSlotDataIntoBasePreset(ti, si);
                }
            }
        } else if (!t.isObject()) {
            // Plain values from b win: a base with "active" true and a slot with false give false.
            t = src;
        } else {
            CombineSceneSlotDataIntoBasePreset(t, src);
        }
    }
}

// Takes the base anew from the live chain, then reduces slots 0 to 3 to what they hold of their
// own. Edits made to the chain since the last refresh thus become part of the base.
void RuvoSigPathImpl::ClearSceneRedundantData() {
    ReadGuard r(*this);
    std::lock_guard<std::recursive_mutex> g(m_sceneMutex);
    Json::Value base(Json::objectValue);
    base["iTonesPreset"] = serializeSceneFxsToJson();
    m_sceneSlots[-1] = base;

    // The live entries by identity, used both to tell which effects still exist and to fill in
    // entries that have no data.
    std::map<std::string, Json::Value> index;
    for (const Json::Value& group : groupsOf(base)) {
        const Json::Value& fxs = member(group, "Fxs");
        if (!fxs.isArray()) continue;
        const bool single = str(member(group, "purpose")) == "single";
        for (const Json::Value& item : fxs) {
            if (single) index[str(member(item, "uniqueid"))] = item;
            else if (item.isArray())
                for (const Json::Value& e : item) index[str(member(e, "uniqueid"))] = e;
        }
    }

    // Drops placeholders and entries whose effect has left the chain. An entry with an identity
    // but neither state nor values takes the live effect's entry.
    auto clean = [&](Json::Value& list) {
        Json::Value out(Json::arrayValue);
        for (const Json::Value& e : list) {
            if (has(e, "for_display")) continue;
            auto it = index.find(str(member(e, "uniqueid")));
            if (it == index.end()) continue;
            if (!has(e, "active") && !has(e, "Parameters")) out.append(it->second);
            else out.append(e);
        }
        list = out;
    };

    for (int k = 0; k < 4; ++k) {
        Json::Value& slot = m_sceneSlots[k];
        if (slot.isNull()) continue;
        if (!slot.isObject()) {
            slot = Json::Value();
            continue;
        }
        Json::Value& fxs = objKey(objKey(slot, "iTonesPreset"), "Fxs");
        // A slot that has groups but no flag counts as edited, so that ExpandSceneSlot keeps its
        // content.
        if (sizeOf(fxs) > 0 && !slot.isMember("edited")) slot["edited"] = true;
        if (!fxs.isArray()) continue;
        Json::Value groups(Json::arrayValue);
        // Works on a copy of each group; the slot's list is replaced in one step after the loop,
        // so it is not changed while it is being walked.
        for (Json::Value group : fxs) {
            if (!has(group, "Fxs") || !group["Fxs"].isArray()) {
                groups.append(group);
                continue;
            }
            if (str(member(group, "purpose")) == "single") {
                clean(group["Fxs"]);
            } else {
                Json::Value paths(Json::arrayValue);
                for (Json::Value path : group["Fxs"]) {
                    if (path.isArray()) clean(path);
                    // Dropping an empty path moves the later ones up: [[], [x]] becomes [[x]], and
                    // x goes from channel 1 to channel 0.
                    if (sizeOf(path) > 0) paths.append(path);
                }
                group["Fxs"] = paths;
            }
            if (sizeOf(group["Fxs"]) > 0) groups.append(group);
        }
        fxs = groups;
    }
}

Json::Value RuvoSigPathImpl::scenesForPreset() {
    // Must come before the mutex below: it takes the path's lock, and the scene mutex is always
    // taken after that one.
    ClearSceneRedundantData();
    std::lock_guard<std::recursive_mutex> g(m_sceneMutex);
    Json::Value v(Json::objectValue);
    v["latestEditedSceneSlot"] = m_latestEditedSceneSlot;
    Json::Value slots(Json::arrayValue);
    int last = -1;
    for (int k = 0; k < 4; ++k) {
        auto it = m_sceneSlots.find(k);
        if (it != m_sceneSlots.end() && !it->second.isNull()) last = k;
    }
    // Runs to the last filled slot: with slots 0 and 2 in use, three are written and slot 1 is
    // null. With none in use, last stays -1 and the array is empty.
    for (int k = 0; k <= last; ++k) {
        auto it = m_sceneSlots.find(k);
        slots.append(it == m_sceneSlots.end() ? Json::Value() : it->second);
    }
    v["slot"] = slots;
    return v;
}

// Enters the scene view: the base is refreshed from the chain and each of the four slots is given
// something to show and edit.
void RuvoSigPathImpl::ExpandSceneSlot() {
    ReadGuard r(*this);
    std::lock_guard<std::recursive_mutex> g(m_sceneMutex);
    ClearSceneRedundantData();
    const Json::Value clear = BuildClearSceneSlotDataByReferenceBasePreset(slotRef(-1));
    for (int k = 0; k < 4; ++k) {
        Json::Value& slot = slotRef(k);
        // A slot the user has not edited is replaced with the fresh base, so it follows changes to
        // the chain.
        if (slot.isNull() || !boolOf(member(slot, "edited"))) {
            slot = clear;
        } else if (sizeOf(groupsOf(slot)) == 0) {
            const std::string name = str(member(slot, "slotName"));
            const Json::Value edited = member(slot, "edited");
            slot = clear;
            slot["slotName"] = name;
            slot["edited"] = edited;
        }
    }
    m_sceneSlotExpanding = true;
}

void RuvoSigPathImpl::CollapseSceneSlot() {
    ReadGuard r(*this);
    std::lock_guard<std::recursive_mutex> g(m_sceneMutex);
    // The base must be applied before it is dropped on the next line, since it is the source of
    // the values the chain returns to. Slots 0 to 3 keep their data, but with a null base the
    // scene setters record nothing.
    applySlotLocked(slotRef(-1));
    slotRef(-1) = Json::Value();
    m_sceneSlotExpanding = false;
}

bool RuvoSigPathImpl::isSceneSlotExpanding() {
    std::lock_guard<std::recursive_mutex> g(m_sceneMutex);
    return m_sceneSlotExpanding;
}

// Makes the chain sound like a scene and returns that slot in its merged form. Slot -1 just
// returns the base and applies nothing; any other number outside 0 to 3 resets the latest edited
// slot to -1 and gives null.
Json::Value RuvoSigPathImpl::LoadScene(int slot) {
    ReadGuard r(*this);
    std::lock_guard<std::recursive_mutex> g(m_sceneMutex);
    if (slot < -1 || slot > 3) {
        m_latestEditedSceneSlot = -1;
        return Json::Value();
    }
    if (slot == -1) return slotRef(-1);
    const Json::Value base = slotRef(-1);
    // Taken before the slot is rewritten on the next line, as the positions refer to the layout it
    // has now.
    const auto uids = ExtractSlotFxDiffWithUuidMap(slotRef(slot));
    slotRef(slot) = MergeSceneSlotDiffDataByReferenceBasePreset(base, slot, uids);
    // The chain gets the base with the scene laid over it, so effects that are placeholders in the
    // scene go back to their base values. Without a base the chain is not touched.
    Json::Value full = base;
    if (full.isObject()) {
        CombineSceneSlotDataIntoBasePreset(objKey(full, "iTonesPreset"), member(slotRef(slot), "iTonesPreset"));
        applySlotLocked(full);
    }
    m_latestEditedSceneSlot = slot;
    return slotRef(slot);
}

int RuvoSigPathImpl::GetLatestEditedSceneSlot() const {
    std::lock_guard<std::recursive_mutex> g(m_sceneMutex);
    return m_latestEditedSceneSlot;
}

std::string RuvoSigPathImpl::GetSceneName(int slot) const {
    std::lock_guard<std::recursive_mutex> g(m_sceneMutex);
    auto it = m_sceneSlots.find(slot);
    if (it == m_sceneSlots.end()) return "Untitled";
    const Json::Value& name = member(it->second, "slotName");
    if (name.isNull() || ((name.isArray() || name.isObject()) && name.empty())) return "Untitled";
    if (name.isString()) return name.asString();
    // Names that are numbers or booleans in the document are shown as text, so 7 gives "7".
    if (name.isConvertibleTo(Json::stringValue)) return name.asString();
    return "Untitled";
}

namespace {
// Keeps slot -1, the base, out of reach of the setters that call this, along with numbers past 3.
// The name of the caller goes into the log line.
bool sceneSlotInRange(int slot, const char* what) {
    if (slot >= 0 && slot <= 3) return true;
    OV_ENGINE_LOG(2, "RuvoSigPathImpl::%s error, scene slot %d is out of range", what, slot);
    return false;
}
} // namespace

void RuvoSigPathImpl::SetSceneName(int slot, std::string name) {
    if (!sceneSlotInRange(slot, "SetSceneName")) return;
    std::lock_guard<std::recursive_mutex> g(m_sceneMutex);
    Json::Value& s = obj(slotRef(slot));
    s["slotName"] = name;
    // Setting the flag makes the name survive the next ExpandSceneSlot, even if the slot holds
    // nothing else.
    s["edited"] = true;
}

// Stores the value in the scene, then sets it on the live splitter. When there is no base the
// first step records nothing, but the live value is still set. The read side is entered first
// because the store step takes the scene mutex.
void RuvoSigPathImpl::SetSplitterParamsForScene(int slot, const FxIndex& index, int id, float value, int& automation) {
    if (!sceneSlotInRange(slot, "SetSplitterParamsForScene")) return;
    ReadGuard r(*this);
    SetFxParameterForSceneInternal(slot, index, id, value);
    SetSplitterParams(id, value, automation);
}

void RuvoSigPathImpl::SetMixerParamsForScene(int slot, const FxIndex& index, int id, float value, int& automation) {
    if (!sceneSlotInRange(slot, "SetMixerParamsForScene")) return;
    ReadGuard r(*this);
    SetFxParameterForSceneInternal(slot, index, id, value);
    SetMixerParams(id, value, automation);
}

void RuvoSigPathImpl::SetAmpCabParamForScene(int slot, const FxIndex& index, int parameter, float value) {
    if (!sceneSlotInRange(slot, "SetAmpCabParamForScene")) return;
    ReadGuard r(*this);
    SetFxParameterForSceneInternal(slot, index, parameter, value);
    SetAmpCabDataParameter(index, parameter, value);
}

void RuvoSigPathImpl::SetFxParameterForScene(int slot, const FxIndex& index, int parameter, float value) {
    if (!sceneSlotInRange(slot, "SetFxParameterForScene")) return;
    // Checked before the store step, so that neither the slot nor the live effect receives NaN or
    // an infinity.
    if (!std::isfinite(value)) {
        OV_ENGINE_LOG(2, "RuvoSigPathImpl::SetFxParameterForScene error, value is not a number");
        return;
    }
    ReadGuard r(*this);
    SetFxParameterForSceneInternal(slot, index, parameter, value);
    SetFxParameter(index, parameter, value);
}

void RuvoSigPathImpl::ToggleFxForScene(int slot, FxIndex index, bool on) {
    if (!sceneSlotInRange(slot, "ToggleFxForScene")) return;
    ReadGuard r(*this);
    std::lock_guard<std::recursive_mutex> g(m_sceneMutex);
    const Json::Value& base = slotRef(-1);
    // Without a base neither the slot nor the live effect changes, unlike in the parameter setters
    // above, which still set the live value.
    if (base.isNull()) return;
    const std::string purpose = str(member(element(groupsOf(base), index.group), "purpose"));
    // Looking the entry up first fills a placeholder with the base's values, so the entry is
    // complete when its state is overwritten.
    objKey(GetSceneSlotFx(slot, index, purpose), "active") = on;
    if (on) ActivateFx(index);
    else DeactivateFx(index);
    objKey(slotRef(slot), "edited") = true;
}

// Resets the slot to a clean copy of the base and also puts the live chain back to the base,
// whichever scene was loaded before. The latest edited slot number is left as it is.
void RuvoSigPathImpl::ClearScene(int slot) {
    if (!sceneSlotInRange(slot, "ClearScene")) return;
    ReadGuard r(*this);
    std::lock_guard<std::recursive_mutex> g(m_sceneMutex);
    slotRef(slot) = BuildClearSceneSlotDataByReferenceBasePreset(slotRef(-1));
    applySlotLocked(slotRef(-1));
}

// The locks are taken and released for each slot in turn, so another thread can see some slots
// cleared and others not yet.
void RuvoSigPathImpl::ClearAllScene() {
    for (int k = 0; k < 4; ++k) ClearScene(k);
}

// Takes the chain's present state as the new base. The scene slots are not adapted here; they are
// matched to the base when a scene is loaded or an entry is looked up.
void RuvoSigPathImpl::RenewSceneBaseSlot() {
    ReadGuard r(*this);
    std::lock_guard<std::recursive_mutex> g(m_sceneMutex);
    Json::Value base(Json::objectValue);
    base["iTonesPreset"] = serializeSceneFxsToJson();
    m_sceneSlots[-1] = base;
}

// Gives one effect its base state and values back, both live and in the latest edited scene. When
// no scene is current (-1), only the live effect is reset.
void RuvoSigPathImpl::ResetFxParameterForScene(const FxIndex& index) {
    ReadGuard r(*this);
    std::lock_guard<std::recursive_mutex> g(m_sceneMutex);
    const Json::Value& base = slotRef(-1);
    if (base.isNull()) return;
    // A copy, so the same values can be written into the slot and then applied to the chain.
    const Json::Value entry = baseEntryAt(index);
    const int latest = m_latestEditedSceneSlot;
    if (latest >= 0 && latest <= 3) {
        const std::string purpose = str(member(element(groupsOf(base), index.group), "purpose"));
        GetSceneSlotFx(latest, index, purpose) = entry;
    }
    applyEntry(entry, index);
}

// Replaces all four slots with those of a document; a missing slot, or one that is not an object,
// becomes null. Neither the base nor the live chain is touched.
void RuvoSigPathImpl::SetAllSceneSlotStatus(const Json::Value& v) {
    std::lock_guard<std::recursive_mutex> g(m_sceneMutex);
    const Json::Value& slots = member(v, "slot");
    for (int i = 0; i < 4; ++i) {
        const Json::Value& s = element(slots, i);
        m_sceneSlots[i] = s.isObject() ? s : Json::Value();
    }
    const Json::Value& latest = member(v, "latestEditedSceneSlot");
    int l = latest.isIntegral() ? latest.asInt() : -1;
    // A number outside the known slots, such as 7, means that no scene is current.
    if (l < -1 || l > 3) l = -1;
    m_latestEditedSceneSlot = l;
}

int RuvoSigPathImpl::GetSceneCount() const {
    std::lock_guard<std::recursive_mutex> g(m_sceneMutex);
    int n = 0;
    for (const auto& [key, value] : m_sceneSlots) {
        if (key < 0 || key > 3) continue;
        if (value.isNull() || sizeOf(value) == 0) continue;
        const Json::Value& edited = member(value, "edited");
        // Only an explicit false leaves a slot out, so one without the flag is counted.
        // GetSceneStatus differs: there a missing flag reads as not edited.
        if (edited.isBool() && !edited.asBool()) continue;
        ++n;
    }
    return n;
}

Json::Value RuvoSigPathImpl::GetSceneStatus() {
    std::lock_guard<std::recursive_mutex> g(m_sceneMutex);
    Json::Value v(Json::objectValue);
    Json::Value e(Json::arrayValue);
    for (int i = 0; i < 4; ++i) {
        auto it = m_sceneSlots.find(i);
        e.append(it == m_sceneSlots.end() ? false : boolOf(member(it->second, "edited")));
    }
    v["edited"] = e;
    return v;
}

} // namespace ov::zema
