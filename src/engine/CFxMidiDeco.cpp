/*
 * Keeps the assignment tables for MIDI controllers and automation slots and turns incoming
 * controller or slot values into calls on the wrapped effect. A lookup gives parameter indexes;
 * the power index switches the effect on or off, and other indexes go on as parameter changes. The
 * decorator's constructor also decides from a JSON list whether its effect is an amp. A free
 * function at the end clamps stored values to the range an effect declares.
 */
#include "engine/CFxMidiDeco.h"

#include <json/json.h>

#include <algorithm>
#include <cmath>

#include <fstream>
#include <set>
#include <sstream>

using namespace ov::audioprocessor;

// Erases one assignment, that of the lowest parameter index bound to the controller. The return
// has to follow the erase directly, because the iterator is invalid from then on.
void ICFxMidi::clearMidi(int controller) {
    for (auto it = midiMap.begin(); it != midiMap.end(); ++it)
        if (it->second == controller) {
            midiMap.erase(it);
            return;
        }
}

// Gives -1 when the parameter has no controller.
int ICFxMidi::midiForParamter(int param) {
    auto it = midiMap.find(param);
    return it == midiMap.end() ? -1 : it->second;
}

// The map is ordered by parameter, so with several matches the lowest index wins.
int ICFxMidi::parameterIndexByMidi(int controller) {
    for (auto& [p, c] : midiMap)
        if (c == controller) return p;
    return -1;
}

// One controller may drive several parameters. The indexes come back in ascending order as a
// separate list, so later changes to the map do not disturb a caller's loop.
std::vector<int> ICFxMidi::parameterIndexesOfMidi(int controller) {
    std::vector<int> v;
    for (auto& [p, c] : midiMap)
        if (c == controller) v.push_back(p);
    return v;
}

// A slot holds one parameter and a new assignment replaces the old one; the same parameter may sit
// in several slots. Slots outside 0 to 39 are ignored.
void ICFxMidi::setAutomationForParam(int slot, int param) {
    if (slot >= 0 && slot < kAutomationSlots) automationSlots[size_t(slot)] = param;
}

// Goes through all slots without stopping, since a parameter may occupy more than one.
void ICFxMidi::clearAutomationForParam(int param) {
    for (auto& s : automationSlots)
        if (s == param) s = -1;
}

void ICFxMidi::clearAutomation(int slot) {
    if (slot >= 0 && slot < kAutomationSlots) automationSlots[size_t(slot)] = -1;
}

int ICFxMidi::getParamIndexByAutomation(int slot) {
    return (slot >= 0 && slot < kAutomationSlots) ? automationSlots[size_t(slot)] : -1;
}

int ICFxMidi::getFirstAutomationByIndex(int param) {
    for (int s = 0; s < kAutomationSlots; ++s)
        if (automationSlots[size_t(s)] == param) return s;
    return -1;
}

namespace {

// False covers a file that cannot be opened, text that does not parse and an exception from the
// parser, so callers have one failure path.
bool readJson(const std::string& path, Json::Value& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::stringstream ss;
    ss << f.rdbuf();
    Json::CharReaderBuilder b;
    std::string errs;
    try {
        std::unique_ptr<Json::CharReader> r(b.newCharReader());
        const std::string text = ss.str();
        return r->parse(text.data(), text.data() + text.size(), &out, &errs);
    } catch (const std::exception&) {
        return false;
    }
}

// Elements of an array or the member values of an object, in order; nothing otherwise.
std::vector<const Json::Value*> elementsOf(const Json::Value& v) {
    // The pointers lead into v, so v must outlive the result and stay unchanged while it is in
    // use.
    std::vector<const Json::Value*> out;
    if (v.isArray())
        for (Json::ArrayIndex i = 0; i < v.size(); ++i) out.push_back(&v[i]);
    else if (v.isObject())
        for (auto it = v.begin(); it != v.end(); ++it) out.push_back(&*it);
    return out;
}

} // namespace

// The base gets neither descriptor nor effect, because such calls are forwarded to m_fx. The throw
// on null is what lets the other methods use m_fx without a check. If the list cannot be read, the
// object is still usable and isFxAmp stays false.
CFxMidiDeco::CFxMidiDeco(std::shared_ptr<CFx> fx, std::string pedalId)
    : CFx(nullptr, nullptr), pedalDspId(std::move(pedalId)), m_fx(std::move(fx)) {
    if (!m_fx) throw std::logic_error("CFxMidiDeco::CFxMidiDeco(), fx should not be nullptr");
    // The qualified call sets the base's copy alone; the override would also write the name back
    // to the wrapped effect.
    CFx::setModulePresetName(m_fx->getModulePresetName());
    std::string path = ov::engine::docPath();
    if (path.empty() || path.back() != '/') path += '/';
    path += "AmpList.json";
    Json::Value root;
    if (!readJson(path, root)) {
        OV_ENGINE_LOG(2, "Failed to read %s", path.c_str());
        return;
    }
    std::set<std::string> amps;
    if (root.isObject())
        for (const Json::Value* e : elementsOf(root["ZEMA_FX_2"])) {
            // Looking up a key in a JSON value that is neither an object nor null is an error in
            // JsonCpp, so other kinds are skipped first.
            if (!e->isObject()) continue;
            for (const Json::Value* entry : elementsOf((*e)["ampList"])) {
                if (!entry->isObject()) continue;
                const Json::Value& cat = (*entry)["storeCategory"];
                const Json::Value& id = (*entry)["dspId"];
                if (cat.isString() && cat.asString() == "Amp" && id.isString()) amps.insert(id.asString());
            }
        }
    // The effect counts as an amp when its name equals the dspId of an entry whose storeCategory
    // is "Amp".
    isFxAmp = amps.count(m_fx->name()) > 0;
}

void CFxMidiDeco::onSystemParamChanged(const SystemParam& p) {
    systemParam = p;
    m_fx->onSystemParamChanged(p);
}

void CFxMidiDeco::setModulePresetName(std::string n) {
    // The base gets a copy first and the move comes last; the other way round the base would
    // receive a moved-from string.
    CFx::setModulePresetName(n);
    m_fx->setModulePresetName(std::move(n));
}

// Equality means the same wrapped object, not equal settings. The decorator test must come first,
// because a decorator is a CFx as well and would otherwise be compared by its own address.
bool CFxMidiDeco::operator==(const AudioProcessor& other) const {
    if (auto* d = dynamic_cast<const CFxMidiDeco*>(&other)) return d->m_fx == m_fx;
    if (auto* f = dynamic_cast<const CFx*>(&other)) return f == m_fx.get();
    return static_cast<const AudioProcessor*>(m_fx.get()) == &other;
}

std::shared_ptr<CFx> CFxMidiDeco::Clone() const {
    std::shared_ptr<CFx> copy = m_fx->Clone();
    // Passing a null copy on would make the constructor throw.
    if (!copy) return nullptr;
    auto deco = std::make_shared<CFxMidiDeco>(copy, pedalDspId);
    deco->isFxAmp = isFxAmp;
    return deco;
}

void CFxMidiDeco::toggle(CFx* fx) {
    if (fx->IsActive()) fx->Deactivate();
    else fx->Activate(false);
}

// For the power index the value plays no part: each message flips the state. Other indexes get the
// raw controller value.
void CFxMidiDeco::process_midi(int controller, int value) {
    for (int p : parameterIndexesOfMidi(controller)) {
        if (p == -1) continue;
        if (p == POWER_PARAM_INDEX) toggle(m_fx.get());
        else m_fx->setParamByMIDI(p, value);
    }
}

// Like process_midi, but power acts on target. Parameter changes go to target too, unless the
// wrapped effect is a pedal preset, which then receives them itself.
void CFxMidiDeco::processMidiEx(int controller, int value, CFx* target) {
    if (!target) return;
    for (int p : parameterIndexesOfMidi(controller)) {
        if (p == -1) continue;
        if (p == POWER_PARAM_INDEX) toggle(target);
        else if (m_fx->IsPedalPreset()) m_fx->setParamByMIDI(p, value);
        else target->setParamByMIDI(p, value);
    }
}

bool CFxMidiDeco::process_automation(int slot, float value) {
    const int p = getParamIndexByAutomation(slot);
    if (p == -1) return false;
    if (p == POWER_PARAM_INDEX) {
        // Acts only when the state has to change, so a stream of 0.7, 0.8, 0.9 activates the
        // effect once. True means that the slot was assigned, not that something changed.
        if (value < 0.5f && m_fx->IsActive()) m_fx->Deactivate();
        else if (value >= 0.5f && !m_fx->IsActive()) m_fx->Activate(false);
        return true;
    }
    m_fx->setParamByAutomation(p, value);
    return true;
}

bool valueInParamRange(CFx& fx, int index, float in, float& out) {
    if (!std::isfinite(in)) return false;
    auto* deco = dynamic_cast<CFxMidiDeco*>(&fx);
    // A decorator's own dspFx() is null and not virtual, so the range has to be read from the
    // wrapped effect.
    CFx* inner = deco && deco->wrapped() ? deco->wrapped().get() : &fx;
    float lo = 0.0f, hi = 1.0f;
    if (IFxCommon* dsp = inner->dspFx(); dsp && index >= 0 && index < dsp->getNumParameters()) {
        const ParameterTypeAndValueList r = dsp->getParameterTypeAndValueList(index);
        if (!r.values.empty()) {
            const auto [a, b] = std::minmax_element(r.values.begin(), r.values.end());
            // The smallest and largest listed values become the limits. A list of 0, 250 and 500
            // turns 750 into 500, while without a usable list the limits stay 0 and 1 and 750
            // becomes 1.
            if (std::isfinite(*a) && std::isfinite(*b)) lo = *a, hi = *b;
        }
    }
    out = std::clamp(in, lo, hi);
    return true;
}
