// MIDI controller and host automation assignments, and the per-preset MIDI map.
#include "engine/CFxMidiDeco.h"
#include "engine/DualPath.h"
#include "engine/EngineLog.h"
#include "sigpath/LockGuards.h"
#include "sigpath/RuvoSigPathImpl.h"

#include <algorithm>
#include <cmath>

using namespace ov::audioprocessor;

namespace ov::zema {

namespace {

// A null processor or one without a descriptor counts as no pedal, so callers need not test either
// first. The product id must match exactly, capitals included.
bool isDesignerPedal(const CFx* fx) {
    const IFxDescriptor* d = fx ? fx->descriptor() : nullptr;
    if (!d) return false;
    const std::wstring p = d->productId();
    return p == L"ZemaDistortion" || p == L"ZemaDelay" || p == L"ZemaModulation";
}

// The MIDI interface of a chain processor with its midi.json identity, or null.
ICFxMidi* midiIdentity(CFx* fx, std::string& uuid, std::string& dspId) {
    // The splitter and the mixer are tested first because their ids are fixed strings, the same
    // for uuid and dspId. Two splitters in one chain therefore share one identity, and a stored
    // splitter entry is applied to both. A null fx fails each cast and ends in the null return.
    if (auto* s = dynamic_cast<ov::Splitter*>(fx)) {
        uuid = dspId = "ZA2.Splitter";
        return s;
    }
    if (auto* m = dynamic_cast<ov::Mixer*>(fx)) {
        uuid = dspId = "ZA2.Mixer";
        return m;
    }
    auto* deco = dynamic_cast<CFxMidiDeco*>(fx);
    if (!deco) return nullptr;
    uuid = deco->uuid;
    // SerializeMidiData writes this pair and deserializeMidiDataForFx compares it, so changing the
    // choice here stops existing maps from matching. A designer pedal goes by pedalDspId, any
    // other decorated processor by its name().
    dspId = isDesignerPedal(deco) ? deco->pedalDspId : deco->name();
    return deco;
}

// Unlike SerializeMidiData, this writes both numbers even when nothing is assigned: a parameter
// without a controller gets control_number -1 instead of losing the key.
Json::Value assignment(ICFxMidi* midi, int p, bool withOptions) {
    Json::Value e(Json::objectValue);
    e["control_number"] = midi->midiForParamter(p);
    if (withOptions) e["advanced_options"] = Json::Value(Json::arrayValue);
    e["automation_parameter"] = midi->getFirstAutomationByIndex(p);
    return e;
}

} // namespace

// A binding is changed under the write side, so no thread that reads the map under a ReadGuard
// sees it half changed. An index that finds no processor, or one without a MIDI interface, is
// logged and changes nothing.
void RuvoSigPathImpl::SetupMidi(const FxIndex& index, int parameter, int controller) {
    WriteGuard w(*this);
    CFx* fx = GetFxFromSigPath(index);
    if (!fx) {
        OV_ENGINE_LOG(2, "fx is null");
        return;
    }
    auto* midi = dynamic_cast<ICFxMidi*>(fx);
    if (!midi) {
        OV_ENGINE_LOG(2, "midi_deco is null");
        return;
    }
    // Controller -1 means "none", the same value that marks an unassigned parameter in the queries
    // below.
    if (controller == -1) midi->clearMidiForParam(parameter);
    else midi->setMidiForParam(controller, parameter);
}

// Callers tell the outcome by the keys: an empty object means no processor or no MIDI interface,
// the splitter and the mixer give "parameters" alone, and a decorated processor gives "power" as
// well.
Json::Value RuvoSigPathImpl::SerializeQueryFxMidiAssignments(const FxIndex& index) const {
    ReadGuard r(*this);
    Json::Value out(Json::objectValue);
    CFx* fx = GetFxFromSigPath(index);
    if (!fx) {
        OV_ENGINE_LOG(2, "fx is null");
        return out;
    }
    Json::Value params(Json::arrayValue);
    if (auto* s = dynamic_cast<ov::Splitter*>(fx)) {
        for (int p = 0; p < s->getConfigurableParamsCount(); ++p) params.append(assignment(s, p, true));
        out["parameters"] = params;
        return out;
    }
    if (auto* m = dynamic_cast<ov::Mixer*>(fx)) {
        for (int p = 0; p < 6; ++p) params.append(assignment(m, p, true));
        out["parameters"] = params;
        return out;
    }
    auto* deco = dynamic_cast<CFxMidiDeco*>(fx);
    if (!deco) {
        OV_ENGINE_LOG(2, "midi_deco is null");
        return out;
    }
    // The on/off switch is bound under the reserved POWER_PARAM_INDEX rather than an ordinary
    // index, so it is reported beside the parameter list and not in it.
    Json::Value power(Json::objectValue);
    power["control_number"] = deco->midiForParamter(ICFxMidi::POWER_PARAM_INDEX);
    power["automation_parameter"] = deco->getFirstAutomationByIndex(ICFxMidi::POWER_PARAM_INDEX);
    out["power"] = power;
    int count = deco->getConfigurableParamsCount();
    const std::wstring product = deco->descriptor() ? deco->descriptor()->productId() : std::wstring();
    // These two products list one parameter more than their configurable count: with a count of 5
    // the loop below reports indices 0 to 5.
    if (product == L"ZemaDelay" || product == L"ZemaModulation") ++count;
    // No "advanced_options" here; that key is written for the splitter and the mixer.
    for (int p = 0; p < count; ++p) params.append(assignment(deco, p, false));
    out["parameters"] = params;
    return out;
}

// The path's lock is taken before the routing mutex, as in the automation calls below. Keep that
// order in new code, since two threads taking them the opposite way round could block each other
// for good. The callback is passed on with both held.
void RuvoSigPathImpl::ProcessMidi(int controller, int value, ParamSetCallback callback) {
    ReadGuard r(*this);
    std::lock_guard<std::recursive_mutex> rg(m_routingMutex);
    m_ruvoSoundFlowModel->ProcessMidi(controller, value, callback);
}

std::wstring RuvoSigPathImpl::GetParameterNameIfFoundAutomation(int slot) {
    ReadGuard r(*this);
    return m_ruvoSoundFlowModel->getParameterNameIfFoundAutomation(slot);
}

int RuvoSigPathImpl::GetAutomationIfFound(const FxIndex& index, int parameter) {
    ReadGuard r(*this);
    return m_ruvoSoundFlowModel->getAutomationIfFound(index, parameter);
}

// Reading a value takes the routing mutex as well, while the lookups by name or index above make
// do with the read side.
float RuvoSigPathImpl::GetFirstAutomationValue(int slot) {
    ReadGuard r(*this);
    std::lock_guard<std::recursive_mutex> rg(m_routingMutex);
    return m_ruvoSoundFlowModel->getFirstAutomationValue(slot);
}

void RuvoSigPathImpl::ProcessAutomationIfNeed(int slot, float value, ParamSetCallback callback, bool& powerChanged) {
    // Set before the early return, so the caller gets a defined answer even when the value is
    // refused.
    powerChanged = false;
    // NaN and the infinities are dropped before any lock is taken and never reach a parameter.
    if (!std::isfinite(value)) return;
    ReadGuard r(*this);
    std::lock_guard<std::recursive_mutex> rg(m_routingMutex);
    m_ruvoSoundFlowModel->processAutomationIfNeed(slot, value, callback, powerChanged);
}

// Assigning a slot edits the bindings, hence the write side; using a slot, as
// ProcessAutomationIfNeed does, needs only the read side.
bool RuvoSigPathImpl::CheckAndSetAutomation(int slot, const FxIndex& index, int parameter) {
    WriteGuard w(*this);
    return m_ruvoSoundFlowModel->checkAndSetAutomation(slot, index, parameter);
}

void RuvoSigPathImpl::ClearAutomation(int slot) {
    WriteGuard w(*this);
    m_ruvoSoundFlowModel->clearAutomation(slot);
}

bool RuvoSigPathImpl::IsAutomationSet(int slot) {
    ReadGuard r(*this);
    return m_ruvoSoundFlowModel->isAutomationSet(slot);
}

// Only what is assigned is stored. Controller 7 on parameter 2 with no automation slot becomes
// {"index": 2, "midi_cc": 7}; the missing "automation" key stands for -1. The result is what
// DeserializeMidiData takes.
Json::Value RuvoSigPathImpl::SerializeMidiData() {
    ReadGuard r(*this);
    Json::Value out; // null until the first processor with an assignment
    ov::sigpath::SigpathOperator::ForAllSigpath(m_ruvoSoundFlowModel, [&](CFx* fx) {
        if (!fx) return;
        OV_ENGINE_LOG(4, "%s", fx->name().c_str());
        std::string uuid, dspId;
        ICFxMidi* midi = midiIdentity(fx, uuid, dspId);
        if (!midi) return;
        int count = 0;
        // Power is stored for decorated processors only, so an entry for the splitter or the mixer
        // has no "power_midi".
        const bool plain = dynamic_cast<CFxMidiDeco*>(fx) != nullptr;
        if (dynamic_cast<ov::Splitter*>(fx)) count = 4;
        else if (dynamic_cast<ov::Mixer*>(fx)) count = 6;
        else count = fx->getNumParameters();
        Json::Value params(Json::arrayValue);
        for (int p = 0; p < count; ++p) {
            const int cc = midi->midiForParamter(p);
            const int slot = midi->getFirstAutomationByIndex(p);
            // Either binding alone is enough to keep the parameter; it is skipped only when both
            // are -1.
            if (cc == -1 && slot == -1) continue;
            Json::Value e(Json::objectValue);
            e["index"] = p;
            if (cc != -1) e["midi_cc"] = cc;
            if (slot != -1) e["automation"] = slot;
            params.append(e);
        }
        Json::Value entry(Json::objectValue);
        entry["uuid"] = uuid;
        entry["dspId"] = dspId;
        entry["midi_param"] = params;
        bool hasPower = false;
        if (plain) {
            const int cc = midi->midiForParamter(ICFxMidi::POWER_PARAM_INDEX);
            const int slot = midi->getFirstAutomationByIndex(ICFxMidi::POWER_PARAM_INDEX);
            if (cc != -1 || slot != -1) {
                Json::Value power(Json::objectValue);
                if (cc != -1) power["midi_cc"] = cc;
                if (slot != -1) power["automation"] = slot;
                entry["power_midi"] = power;
                hasPower = true;
            }
        }
        // A processor with only its power switch bound is still written, with an empty
        // "midi_param".
        if (params.empty() && !hasPower) return;
        // The first append turns the null value into an array.
        out.append(entry);
    });
    return out;
}

// Adds the stored bindings on top of those the processor has; nothing is cleared here. The loop
// does not stop at the first match, so several entries with the same dspId and uuid are applied in
// array order.
void RuvoSigPathImpl::deserializeMidiDataForFx(ICFxMidi* midi, const std::string& uuid, const std::string& dspId,
                                               const Json::Value& map) {
    if (!midi || !map.isArray() || map.empty()) return;
    // The type is tested before asString because jsoncpp throws when an object or array is asked
    // for a string; a malformed id must not abort the whole load.
    auto text = [](const Json::Value& v, const char* k) {
        const Json::Value& m = v.isObject() ? v[k] : Json::Value::nullSingleton();
        return m.isString() ? m.asString() : std::string();
    };
    for (const Json::Value& e : map) {
        if (!e.isObject()) continue;
        if (text(e, "dspId") != dspId || text(e, "uuid") != uuid) continue;
        // Reading a missing key from a const value gives a null value and adds nothing, so an
        // entry without power data simply fails the isObject test.
        const Json::Value& power = e["power_midi"];
        if (power.isObject()) {
            if (power["midi_cc"].isIntegral()) midi->setMidiForParam(power["midi_cc"].asInt(), ICFxMidi::POWER_PARAM_INDEX);
            if (power["automation"].isIntegral())
                midi->setAutomationForParam(power["automation"].asInt(), ICFxMidi::POWER_PARAM_INDEX);
        }
        const Json::Value& params = e["midi_param"];
        if (!params.isArray()) continue;
        for (const Json::Value& p : params) {
            if (!p.isObject()) continue;
            const Json::Value& index = p["index"];
            // Text or a fractional number as index is logged and skipped, while a missing or null
            // index passes and is read as parameter 0 below.
            if (!index.isNull() && !index.isIntegral()) {
                OV_ENGINE_LOG(2, "RuvoSigPathImpl::DeserializeMidiData error, index is not a number");
                continue;
            }
            const int i = index.isIntegral() ? index.asInt() : 0;
            // The two bindings are independent: a parameter with only "automation" keeps whatever
            // controller it had.
            if (p["midi_cc"].isIntegral()) midi->setMidiForParam(p["midi_cc"].asInt(), i);
            if (p["automation"].isIntegral()) midi->setAutomationForParam(p["automation"].asInt(), i);
        }
    }
}

// One write section covers the whole walk, so readers see the map either before or after the load.
// Bindings the data does not mention stay; call ClearAllMidiData first to replace a map instead of
// merging into it.
void RuvoSigPathImpl::DeserializeMidiData(const Json::Value& data) {
    WriteGuard w(*this);
    ov::sigpath::SigpathOperator::ForAllSigpath(m_ruvoSoundFlowModel, [&](CFx* fx) {
        std::string uuid, dspId;
        ICFxMidi* midi = midiIdentity(fx, uuid, dspId);
        if (midi) deserializeMidiDataForFx(midi, uuid, dspId, data);
    });
}

// Afterwards SerializeMidiData finds no assignment on these processors, unless new ones are made.
void RuvoSigPathImpl::ClearAllMidiData() {
    WriteGuard w(*this);
    // The splitter and the mixer too: their bindings would otherwise survive a new map.
    ov::sigpath::SigpathOperator::ForAllSigpath(m_ruvoSoundFlowModel, [&](CFx* fx) {
        auto* midi = dynamic_cast<ICFxMidi*>(fx);
        if (!midi) return;
        midi->midiMap.clear();
        // The slots are set to -1, not removed, so the vector keeps its length and indexing by
        // parameter still works.
        std::fill(midi->automationSlots.begin(), midi->automationSlots.end(), -1);
    });
}

} // namespace ov::zema
