// Replacing an amp (head and cab together), the generation toggles, the head/cab link and the
// small model edits of amps and designer pedals.
#include "app/ZemaZa2Helper.h"
#include "engine/CFxMidiDeco.h"
#include "engine/EngineLog.h"
#include "engine/ZemaPedalFx.h"
#include "model/BlockModel.h"
#include "model/DistortionModel.h"
#include "platform/paths/Paths.h"
#include "sigpath/AmpAccess.h"
#include "sigpath/LockGuards.h"
#include "sigpath/RuvoSigPathImpl.h"
#include "sigpath/manager/fxdata/FxData.h"

#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace ov::sigpath {

namespace {
// Swaps the head and cab of one amp for those of another and makes smaller edits to effects
// already on the path: on/off switching by product, the head/cab link flag, a pedal's name and
// panel. ReplaceAmp is the centre. It reads the link flag, copies out what must survive, lets
// NewFx fill both positions, then looks the new effects up again and restores the saved state. A
// linked pair takes the new amp's own cab; an unlinked pair keeps the old cab's settings.
// ReplaceAmp holds the write guard, while the smaller operations take the read guard.
std::mutex g_resMutex;
// Guarded by g_resMutex. An empty string means that no override is set.
std::string g_resOverride;
} // namespace

std::string narrowText(const std::wstring& w) { return ov::engine::toUtf8(w); }

std::string ampResourcesDir() {
    {
        // The inner scope releases the mutex before the bundle lookup, so the lock is not held
        // during a platform call.
        std::lock_guard<std::mutex> g(g_resMutex);
        if (!g_resOverride.empty()) return g_resOverride;
    }
    return ov::platform::bundleResourcesDir();
}

// Passing an empty string removes the override, and ampResourcesDir falls back to the bundle
// directory.
void setAmpResourcesDirForTesting(const std::string& dir) {
    std::lock_guard<std::mutex> g(g_resMutex);
    g_resOverride = dir;
}

} // namespace ov::sigpath

namespace ov::zema {

using ov::sigpath::ampBaseOf;
using ov::sigpath::isDesignerAmpKind;
using ov::sigpath::narrowText;

namespace {

constexpr const char* kIRLoaderId = "zema.IRLoader";
// A loader's impulse response is 8 KiB; anything far larger is no impulse response.
constexpr int kMaxIRBytes = 1 << 20;

// The expansion cab defaults, read on every call; a file that does not parse gives none.
Json::Value readExpansionCabDefaults() {
    const std::string dir = ov::sigpath::ampResourcesDir();
    // Failures here give an empty array rather than null, so cabDefaultEntry can loop over the
    // result without a check.
    if (dir.empty()) return Json::Value(Json::arrayValue);
    std::ifstream in(dir + "/HTML/Config/ExpansionCabDefault.json", std::ios::binary);
    if (!in) return Json::Value(Json::arrayValue);
    std::stringstream ss;
    ss << in.rdbuf();
    Json::Value doc;
    Json::CharReaderBuilder b;
    std::string err;
    std::istringstream text(ss.str());
    // JsonCpp reports most bad input by returning false but throws when nesting passes its stack
    // limit, so both routes are handled. A document that parses but has no array at its root is
    // rejected too.
    try {
        if (!Json::parseFromStream(b, text, &doc, &err) || !doc.isArray()) {
            OV_ENGINE_LOG(2, "ExpansionCabDefault.json does not parse: %s", err.c_str());
            return Json::Value(Json::arrayValue);
        }
    } catch (const std::exception& e) {
        OV_ENGINE_LOG(2, "ExpansionCabDefault.json does not parse: %s", e.what());
        return Json::Value(Json::arrayValue);
    }
    return doc;
}

// The first entry whose dspId matches wins. Without a match the result is a null value, which is
// why ReplaceAmp tests isObject() before it reads a field.
Json::Value cabDefaultEntry(const std::string& ampId) {
    const Json::Value list = readExpansionCabDefaults();
    for (const auto& e : list)
        if (e.isObject() && e["dspId"].isString() && e["dspId"].asString() == ampId) return e;
    return Json::Value();
}

// Expects an object such as {"value": 0.5}, which gives 0.5. A bare 0.5, or an object without a
// numeric value, gives 0.
float numberOf(const Json::Value& v) {
    if (!v.isObject() || !v["value"].isNumeric()) return 0.0f;
    return float(v["value"].asDouble());
}

// Binary data block 0 of an effect or a block; empty when the read reports failure.
template <class T>
std::vector<unsigned char> readSamples(T& source) {
    const int size = source.getBinaryDataSize(0, 0);
    // Data above 1,048,576 bytes is refused whole rather than cut short. Callers read the empty
    // vector as nothing to restore.
    if (size <= 0 || size > kMaxIRBytes) return {};
    std::vector<unsigned char> data(static_cast<size_t>(size));
    if (source.getBinaryData(0, data.data(), size, 0) <= 0) return {};
    return data;
}

// Walks from the amp to its cab and on to the speaker block; a null at any step gives null. The
// pointer is borrowed from the model, so fetch it again after the cab's module has been exchanged.
BlockModel* speakerBlockOf(ZemaAmpBase* base) {
    AmpBaseModel* amp = base ? base->getAmp() : nullptr;
    AmpCabModel* cab = amp ? amp->AmpCab() : nullptr;
    return cab ? cab->cabIrCelestionBlock() : nullptr;
}

// Gives the id under which ReplaceAmp recreates a designer cab as a pack cab. An amp without a
// cab, or a cab without blocks, gives an empty string.
std::string firstCabBlockId(ZemaAmpBase* base) {
    AmpBaseModel* amp = base ? base->getAmp() : nullptr;
    AmpCabModel* cab = amp ? amp->AmpCab() : nullptr;
    OVCollection* blocks = cab ? cab->blocks() : nullptr;
    OVModel* first = blocks && blocks->size() > 0 ? blocks->modelAt(0) : nullptr;
    return first ? first->getStr("id") : std::string();
}

} // namespace

// Both routes work in the same order: read the old effects, create the new ones, restore.
// GetAmpLinkStatus takes a read guard while the write guard is held here, so the guards must allow
// that nesting on one thread.
void RuvoSigPathImpl::ReplaceAmp(const FxIndex& headIndex, const FxIndex& cabIndex, const Json::Value& request,
                                 const std::string& uuid) {
    // One swap under the write side: no reader sees the head of one amp beside the cab of another.
    WriteGuard w(*this);
    const std::string ampId = request.isObject() && request["ampId"].isString() ? request["ampId"].asString() : "";
    const bool isAmp2 = request.isObject() && request["isAmp2"].isBool() && request["isAmp2"].asBool();
    const bool pack = ZemaZa2Helper::isExpansionPackAmp(ampId);
    // Must be read before NewFx replaces the head that carries the flag. GetAmpLinkStatus answers
    // -1 for a head without a readable flag, and -1 != 0 counts as linked, so in that case the old
    // settings are not carried over.
    const bool linked = GetAmpLinkStatus(headIndex) != 0;

    CFx* cabFx = GetFxFromSigPath(cabIndex);
    CFx* headFx = GetFxFromSigPath(headIndex);
    // Both positions are checked before anything is replaced, so this error leaves the path as it
    // was.
    if (!cabFx || !headFx) {
        OV_ENGINE_LOG(2, "RuvoSigPathImpl::ReplaceAmp error, %s or %s holds no effect", ToStdString(headIndex).c_str(),
                      ToStdString(cabIndex).c_str());
        return;
    }

    if (pack) {
        ZemaAmpBase* oldCab = ampBaseOf(cabFx);
        // Filled only for an unlinked designer cab. The vector below is its counterpart for any
        // other unlinked cab, so at most one of the two holds data.
        const Json::Value cabInfo = !linked && oldCab ? oldCab->getCabInfo() : Json::Value();
        std::vector<float> saved;
        if (!linked && !oldCab)
            for (int i = 0; i < cabFx->getNumParameters(); ++i) saved.push_back(cabFx->getParameter(i));
        // The old cab's impulse response: from its loader block, else from its record.
        bool haveIR = false;
        StandaloneIRInfo record;
        std::vector<unsigned char> samples;
        BlockModel* block = getIRLoaderBlock(cabIndex);
        // The speaker block may be of another type, so its id is compared before its fields are
        // read as those of an impulse response.
        if (block && block->getStr("id") == kIRLoaderId) {
            record.name = block->getStr("name");
            record.wavFileName = block->getStr("wavFileName");
            record.wavSampleRate = block->getFloat("wavSampleRate");
            record.wavBitDepth = int(block->getUInt32("wavBitDepth"));
            if (block->core) samples = readSamples(*block->core);
            haveIR = true;
        } else if (irInfo(irKeyOf(cabFx), record)) {
            if (auto* deco = dynamic_cast<CFxMidiDeco*>(cabFx)) samples = readSamples(*deco->wrapped());
            haveIR = true;
        }
        std::string cabId;
        // An unlinked cab is to return as the same cab: a designer cab is named by its first
        // block, another cab by its descriptor. For a linked pair the id comes from the defaults
        // entry below.
        if (!linked) cabId = oldCab ? firstCabBlockId(oldCab) : narrowText(cabFx->descriptor() ? cabFx->descriptor()->name() : L"");

        // From here on the old effect pointers are not used; each later access looks the position
        // up again.
        NewFx(headIndex, "PackAmpHead", ampId, "", true, uuid);
        const Json::Value entry = cabDefaultEntry(ampId);
        if (linked && entry.isObject() && entry["cabId"].isString()) cabId = entry["cabId"].asString();
        NewFx(cabIndex, "PackAmpCab", cabId, "", true, uuid);

        if (linked) {
            // Binding both cases to a const reference avoids a copy. It refers into entry, which
            // outlives the loop.
            const Json::Value& params = entry.isObject() ? entry["param"] : Json::Value::nullSingleton();
            // The place in the array is the parameter index: [{"value": 0.3}, {"value": 0.8}] sets
            // parameter 0 to 0.3 and parameter 1 to 0.8.
            if (params.isArray())
                for (Json::ArrayIndex j = 0; j < params.size(); ++j) SetFxParameter(cabIndex, int(j), numberOf(params[j]));
        } else {
            if (cabInfo.isArray())
                for (const auto& e : cabInfo) {
                    if (!e.isObject() || !e["id"].isString()) continue;
                    const std::string id = e["id"].asString();
                    // Entries with other ids are skipped, because their params would land by
                    // position on the new cab's parameters. If two entries match, the later one
                    // wins at the indices they share.
                    if (id != "zema.cab2" && id != "ZA2.KorvexCab" && id != "zema.cab2celestion") continue;
                    const Json::Value& params = e["params"];
                    if (!params.isArray()) continue;
                    for (Json::ArrayIndex j = 0; j < params.size(); ++j)
                        SetFxParameter(cabIndex, int(j), numberOf(params[j]));
                }
            CFx* now = GetFxFromSigPath(cabIndex);
            if (now) {
                for (size_t i = 0; i < saved.size(); ++i) now->setParameter(int(i), saved[i]);
                if (haveIR && !samples.empty()) {
                    auto* deco = dynamic_cast<CFxMidiDeco*>(now);
                    // The record is stored only after the effect has accepted the data, so it does
                    // not describe a response that was refused. The key is taken from the new
                    // effect, not from the old one.
                    if (deco && deco->wrapped()->setBinaryData(0, samples.data(), int(samples.size()), 0) != 0)
                        setIRInfo(irKeyOf(now), record);
                }
            }
        }
        // NewFx made a new head, so the flag read at the start is put back. On a pack amp the head
        // alone carries it.
        if (auto* deco = dynamic_cast<CFxMidiDeco*>(GetFxFromSigPath(headIndex)))
            if (auto* head = dynamic_cast<FxAmpHead*>(deco->wrapped().get())) head->ampLink = linked;
        return;
    }

    ZemaAmpBase* oldHead = ampBaseOf(headFx);
    ZemaAmpBase* oldCab = ampBaseOf(cabFx);
    // Both values stay null for a linked pair, so no cab information is carried over.
    const Json::Value headInfo = !linked && oldHead ? oldHead->getCabInfo() : Json::Value();
    const Json::Value cabInfo = !linked && oldCab ? oldCab->getCabInfo() : Json::Value();
    std::vector<float> saved;
    bool haveIR = false;
    StandaloneIRInfo record;
    std::vector<unsigned char> samples;
    if (!linked && !oldCab) {
        for (int i = 0; i < cabFx->getNumParameters(); ++i) saved.push_back(cabFx->getParameter(i));
        const std::string key = irKeyOf(cabFx);
        if (irInfo(key, record)) {
            // The record is kept in a local copy and its entry removed now, while the old effect
            // that yields the key is still on the path.
            eraseIRInfo(key);
            haveIR = true;
            if (auto* deco = dynamic_cast<CFxMidiDeco*>(cabFx)) samples = readSamples(*deco->wrapped());
        }
    }
    // Head and cab are created from the same id. For isAmp2, an ampId "X" becomes "X##AMP2".
    const std::string id = isAmp2 ? ampId + "##AMP2" : ampId;
    NewFx(headIndex, "ZemaAmpHead", id, "", true, uuid);
    NewFx(cabIndex, "ZemaAmpCab", id, "", true, uuid);

    ZemaAmpBase* newHead = ampBaseOf(GetFxFromSigPath(headIndex));
    if (newHead) {
        newHead->ampLink = linked;
        // The head instance holds cab information of its own, so it is restored separately from
        // that of the cab instance.
        if (!headInfo.isNull()) newHead->setCabInfo(headInfo);
    }
    // A linked pair is finished here: the new cab keeps the state it was created with.
    if (linked) return;
    ZemaAmpBase* newCab = ampBaseOf(GetFxFromSigPath(cabIndex));
    if (newCab && oldCab) newCab->setCabInfo(cabInfo);
    if (newCab && !oldCab && haveIR && !samples.empty()) {
        // The stand-alone loader's response moves into both halves of the new amp.
        const std::pair<FxIndex, bool> targets[] = {{cabIndex, true}, {headIndex, newHead != nullptr}};
        // The cab half is known to exist at this point; the head half is skipped if the position
        // no longer yields a designer amp.
        for (const auto& [at, present] : targets) {
            if (!present) continue;
            ZemaAmpBase* base = ampBaseOf(GetFxFromSigPath(at));
            BlockModel* speaker = speakerBlockOf(base);
            if (!speaker) continue;
            std::string from = speaker->getStr("id");
            std::string to = kIRLoaderId;
            // The speaker block has to be a loader before it can take the response, so a block of
            // another type is exchanged first.
            if (from != to) ChangeAmpCabModule(at, from, to);
            // Fetch the block again, since the exchange may have put a new one in its place and
            // left the earlier pointer stale.
            speaker = speakerBlockOf(base);
            if (!speaker || !speaker->core) continue;
            speaker->core->setBinaryData(0, samples.data(), int(samples.size()), 0);
            ov::sigpath::SetIRInfoToBlock(speaker, record);
        }
    }
    // The plain parameters come last, after any module exchange. The vector is empty unless an
    // unlinked, non-designer cab was replaced, and then the loop does nothing.
    if (CFx* now = GetFxFromSigPath(cabIndex))
        for (size_t i = 0; i < saved.size(); ++i) now->setParameter(int(i), saved[i]);
}

namespace {

// Flips each matching block by itself instead of bringing them to one common state: with one on
// and one off, the two swap. The answer lists each position with its new state and is an empty
// array when nothing matches. The caller must hold a guard.
void toggleGeneration(RuvoSoundFlowModel* model, const wchar_t* product, Json::Value& answer) {
    answer = Json::Value(Json::arrayValue);
    const auto& list = model->grapher->GetGroupList();
    for (int g = 0; g < int(list.size()); ++g) {
        const auto& group = list[size_t(g)];
        for (int c = 0; c < group->ChannelCount(); ++c)
            for (int i = 0; i < group->SizeOfChannel(c); ++i) {
                auto* deco = dynamic_cast<CFxMidiDeco*>(group->GetProcessor(c, i));
                if (!deco || ov::sigpath::productIdOf(deco) != product) continue;
                const bool active = !deco->IsActive();
                if (active) deco->Activate();
                else deco->Deactivate();
                Json::Value e(Json::objectValue);
                e["index"]["group"] = g;
                e["index"]["channel"] = c;
                e["index"]["index"] = i;
                e["active"] = active;
                answer.append(e);
            }
    }
}

} // namespace

void RuvoSigPathImpl::ToggleAmpOrFxAmp1(Json::Value& answer) {
    // A read guard is enough because blocks change state but none is added, moved or removed.
    ReadGuard r(*this);
    toggleGeneration(m_ruvoSoundFlowModel, L"ZemaAmp", answer);
}

// Product ids are compared whole, so the "ZemaAmp" toggle does not touch these blocks, nor this
// one those.
void RuvoSigPathImpl::ToggleAmpOrFxAmp2(Json::Value& answer) {
    ReadGuard r(*this);
    toggleGeneration(m_ruvoSoundFlowModel, L"ZemaAmp2", answer);
}

// Returns 1 for linked, 0 for unlinked and -1 when the position has no amp with a link flag. A
// pack cab gives -1, since only the pack head stores the flag.
int RuvoSigPathImpl::GetAmpLinkStatus(const FxIndex& index) {
    ReadGuard r(*this);
    std::wstring kind;
    CFx* fx = GetAmpOnSigPath(index, kind);
    if (!fx) return -1;
    if (isDesignerAmpKind(kind)) {
        ZemaAmpBase* base = ampBaseOf(fx);
        return base ? (base->ampLink ? 1 : 0) : -1;
    }
    if (kind == L"PackAmpHead") {
        auto* deco = dynamic_cast<CFxMidiDeco*>(fx);
        auto* head = deco ? dynamic_cast<FxAmpHead*>(deco->wrapped().get()) : nullptr;
        return head ? (head->ampLink ? 1 : 0) : -1;
    }
    return -1;
}

// Positions without a link flag, a pack cab among them, are ignored silently.
void RuvoSigPathImpl::SetAmpLinkStatus(const FxIndex& index, bool linked) {
    ReadGuard r(*this);
    std::wstring kind;
    CFx* fx = GetAmpOnSigPath(index, kind);
    if (!fx) return;
    if (isDesignerAmpKind(kind)) {
        if (ZemaAmpBase* base = ampBaseOf(fx)) base->ampLink = linked;
    } else if (kind == L"PackAmpHead") {
        auto* deco = dynamic_cast<CFxMidiDeco*>(fx);
        if (auto* head = deco ? dynamic_cast<FxAmpHead*>(deco->wrapped().get()) : nullptr) head->ampLink = linked;
    }
}

// A result of 0 may be a real value or a failed lookup; only the log tells them apart.
float RuvoSigPathImpl::GetAmpParameter(const FxIndex& index, const std::string& blockId, int parameter) {
    ReadGuard r(*this);
    std::wstring kind;
    CFx* fx = GetAmpOnSigPath(index, kind);
    ZemaAmpBase* base = fx && isDesignerAmpKind(kind) ? ampBaseOf(fx) : nullptr;
    AmpBaseModel* amp = base ? base->getAmp() : nullptr;
    if (!amp) {
        OV_ENGINE_LOG(2, "not amp");
        return 0.0f;
    }
    BlockModel* block = amp->block(blockId);
    if (!block) {
        OV_ENGINE_LOG(2, "block is null");
        return 0.0f;
    }
    return block->paramValueForIndex(parameter);
}

namespace {
// Returns null both for a position without a designer pedal and for a pedal without a model, so
// callers need a single check.
DistortionModel* pedalModelAt(RuvoSoundFlowModel* flow, const FxIndex& index) {
    auto* pedal = dynamic_cast<ZEMADistortion*>(ov::sigpath::GetDistOnSigPath(flow, index));
    return pedal ? pedal->pedalModel : nullptr;
}
} // namespace

// Despite the name, this writes to the model of a designer pedal, under the key "ampName"; amps
// are not reached from here.
void RuvoSigPathImpl::SetAmpName(const FxIndex& index, const std::string& name) {
    ReadGuard r(*this);
    DistortionModel* model = pedalModelAt(m_ruvoSoundFlowModel, index);
    if (!model) {
        OV_ENGINE_LOG(2, "distortion is null");
        return;
    }
    model->set("ampName", __OVValue__(name));
}

void RuvoSigPathImpl::SetPanelStyle(const FxIndex& index, const Json::Value& style) {
    ReadGuard r(*this);
    // The pedal is looked up here rather than through pedalModelAt so that a missing pedal returns
    // silently while a missing panel is logged.
    auto* pedal = dynamic_cast<ZEMADistortion*>(ov::sigpath::GetDistOnSigPath(m_ruvoSoundFlowModel, index));
    if (!pedal) return;
    DistortionModel* model = pedal->pedalModel;
    if (!model || !model->panel()) {
        OV_ENGINE_LOG(2, "dist is null");
        return;
    }
    if (!style.isObject()) return;
    // A style of unexpected shape can make the panel's reader throw; the exception is logged and
    // does not reach the caller.
    try {
        model->panel()->deserializeJson(style);
    } catch (const std::exception& e) {
        OV_ENGINE_LOG(2, "RuvoSigPathImpl::SetPanelStyle error, %s", e.what());
    }
}

} // namespace ov::zema
