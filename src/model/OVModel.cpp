/*
 * Converts typed values, keeps them in a property map that announces changes, and offers an
 * ordered list of shared values with its own events. A write through set() goes to _innerSet(),
 * which stores the value and then calls the listeners of "change:" plus the key. Loading JSON uses
 * the same path, so listeners hear loaded values too. init() has to run before loading, because
 * loading fills keys that already exist and takes the target type from their current value. Reads
 * go through slot(), which can add null entries, so even const calls may change the map.
 */
#include "model/OVModel.h"
#include "platform/CLocale.h"

#include "app/JsonSafe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

// A namespace-scope const is local to its file by default; the extern declaration in the header is
// what lets other files link to this object.
const OVVariantPtr OVValueNull;

std::vector<std::string> splitOfString(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    // When the text ends in a separator, start reaches the size and the loop stops, which is why
    // no empty last piece appears.
    while (start < text.size()) {
        const size_t sep = text.find(separator, start);
        if (sep == std::string::npos) {
            parts.push_back(text.substr(start));
            break;
        }
        parts.push_back(text.substr(start, sep - start));
        start = sep + 1;
    }
    return parts;
}

OVVariantPtr OVDictionaryGet(const OVDictionary& dict, const std::string& key) {
    auto it = dict.find(key);
    return it == dict.end() ? OVValueNull : it->second;
}

// Constructor and destructor live here because OVModel is still incomplete where the header
// defines this class, and unique_ptr needs the full type to delete it. Wrapping the same raw
// pointer twice would delete it twice.
OVVariant::OVVariant(OVModel* model) : m_value(std::unique_ptr<OVModel>(model)) {}
OVVariant::~OVVariant() = default;

float OVVariant::toFloat() const {
    switch (kind()) {
    case Kind::Float: return std::get<float>(m_value);
    case Kind::String: {
        const std::string& s = std::get<std::string>(m_value);
        char* end = nullptr;
        const ov::platform::CLocaleScope cLocale; // "6.5" under any host locale
        const float f = std::strtof(s.c_str(), &end);
        // A numeric prefix is enough: "3 dB" gives 3. Text without a number, "nan", "inf" and an
        // overflow such as "1e99" give 0.
        return (end == s.c_str() || !std::isfinite(f)) ? 0.0f : f;
    }
    case Kind::Bool: return std::get<bool>(m_value) ? 1.0f : 0.0f;
    case Kind::Int32: return float(std::get<int32_t>(m_value));
    case Kind::UInt32: return float(std::get<uint32_t>(m_value));
    case Kind::Model: return 0.0f;
    }
    return 0.0f;
}

std::string OVVariant::toString() const {
    switch (kind()) {
    case Kind::Float: {
        // The largest float has 39 digits before the point; with sign, point and six decimals that
        // is 47 characters, so 64 is enough. 0.5 becomes "0.500000".
        char b[64];
        const ov::platform::CLocaleScope cLocale;
        std::snprintf(b, sizeof b, "%f", double(std::get<float>(m_value)));
        return b;
    }
    case Kind::String: return std::get<std::string>(m_value);
    case Kind::Bool: return std::get<bool>(m_value) ? "true" : "false";
    case Kind::Int32: return std::to_string(std::get<int32_t>(m_value));
    case Kind::UInt32: return std::to_string(std::get<uint32_t>(m_value));
    case Kind::Model: return {};
    }
    return {};
}

bool OVVariant::toBool() const {
    switch (kind()) {
    case Kind::Bool: return std::get<bool>(m_value);
    // The match is exact, so "1" and "TRUE" read as false, although toFloat() would turn "1" into
    // 1.
    case Kind::String: return std::get<std::string>(m_value) == "true";
    case Kind::Model: return false;
    default: return toFloat() != 0.0f;
    }
}

int32_t OVVariant::toInt32() const {
    switch (kind()) {
    case Kind::Int32: return std::get<int32_t>(m_value);
    // Values above INT32_MAX stop there instead of turning negative: 3000000000 gives 2147483647.
    case Kind::UInt32: return int32_t(std::min<uint32_t>(std::get<uint32_t>(m_value), uint32_t(INT32_MAX)));
    case Kind::Bool: return std::get<bool>(m_value) ? 1 : 0;
    case Kind::String: return int32_t(std::atoi(std::get<std::string>(m_value).c_str()));
    case Kind::Float: {
        const float f = std::get<float>(m_value);
        if (!std::isfinite(f)) return 0;
        // The clamp works in double because float cannot hold INT32_MAX exactly, and converting an
        // out-of-range value is undefined. The fraction is cut toward zero: -2.7 gives -2.
        return int32_t(std::clamp<double>(f, INT32_MIN, INT32_MAX));
    }
    case Kind::Model: return 0;
    }
    return 0;
}

uint32_t OVVariant::toUInt32() const {
    if (kind() == Kind::UInt32) return std::get<uint32_t>(m_value);
    if (kind() == Kind::Float) {
        const float f = std::get<float>(m_value);
        if (!std::isfinite(f) || f <= 0) return 0;
        return uint32_t(std::min<double>(f, double(UINT32_MAX)));
    }
    // The remaining kinds share the rules of toInt32(); a negative result becomes 0 rather than
    // wrapping to a large number.
    const int32_t i = toInt32();
    return i < 0 ? 0u : uint32_t(i);
}

OVModel* OVVariant::toModel() const {
    return kind() == Kind::Model ? std::get<std::unique_ptr<OVModel>>(m_value).get() : nullptr;
}

// dynamic_cast of a null pointer is null, so a scalar and a model that is not a collection both
// give null here.
OVCollection* OVVariant::toCollection() const { return dynamic_cast<OVCollection*>(toModel()); }

Json::Value ovVariantToJson(const OVVariant& v) {
    switch (v.kind()) {
    // The float is widened, not rounded to its short decimal form: 0.1f is stored as about
    // 0.10000000149.
    case OVVariant::Kind::Float: return Json::Value(double(v.toFloat()));
    case OVVariant::Kind::String: return Json::Value(v.toString());
    case OVVariant::Kind::Bool: return Json::Value(v.toBool());
    case OVVariant::Kind::Int32: return Json::Value(Json::Int(v.toInt32()));
    case OVVariant::Kind::UInt32: return Json::Value(Json::UInt(v.toUInt32()));
    case OVVariant::Kind::Model: return v.toModel() ? v.toModel()->serializeToJson() : Json::Value();
    }
    return {};
}

// ---- OVModel -----------------------------------------------------------------------------------

OVModel::~OVModel() = default;

// Replaces the whole map without any change event; registered listeners stay in place.
void OVModel::init() { m_properties = defaults(); }

std::vector<std::string> OVModel::declaredKeys() const {
    std::vector<std::string> keys;
    // defaults() builds a complete new set of values, nested models included, which is thrown away
    // once the keys are copied.
    for (const auto& [k, v] : defaults()) keys.push_back(k);
    return keys;
}

void OVModel::on(const std::string& event, void* owner, OVListener listener) {
    // Registrations are not merged: the same owner and listener added twice are called twice. The
    // owner pointer is a tag that off() compares and trigger() passes on; it is not dereferenced
    // here.
    if (listener) m_listeners[event].emplace_back(owner, std::move(listener));
}

void OVModel::onPropertyChange(const std::string& key, void* owner, OVListener listener) {
    on("change:" + key, owner, std::move(listener));
}

void OVModel::fireAndObserveOnPropertyChange(const std::string& key, void* owner, OVListener listener,
                                             OVVariantPtr defaultValue) {
    // Searches the map directly instead of through get(), so an absent key is not added and can be
    // told apart from a key holding null. A "/" is not treated as a path here.
    auto it = m_properties.find(key);
    OVVariantPtr value = it == m_properties.end() ? std::move(defaultValue) : it->second;
    onPropertyChange(key, owner, std::move(listener));
    // The arguments carry no "oldValue", unlike those sent by _innerSet(), so listeners must cope
    // with its absence.
    trigger("change:" + key, OVArgs{{"newValue", value}});
}

void OVModel::off(const std::string& event, void* owner) {
    auto it = m_listeners.find(event);
    if (it == m_listeners.end()) return;
    auto& list = it->second;
    list.erase(std::remove_if(list.begin(), list.end(), [owner](const auto& e) { return e.first == owner; }), list.end());
}

void OVModel::offPropertyChange(const std::string& key, void* owner) { off("change:" + key, owner); }

void OVModel::offAllFrom(void* owner) {
    for (auto& [event, list] : m_listeners)
        list.erase(std::remove_if(list.begin(), list.end(), [owner](const auto& e) { return e.first == owner; }),
                   list.end());
}

void OVModel::trigger(const std::string& event, const OVArgs& args) {
    auto it = m_listeners.find(event);
    if (it == m_listeners.end()) return;
    // A copy: a listener may register or remove listeners while being called.
    const auto copy = it->second;
    // A listener removed during this round is still called in it, so what it captured must outlive
    // the round. One added during the round is first called by the next trigger.
    for (const auto& [owner, fn] : copy) fn(event, owner, args);
}

void OVModel::triggerPropertyChange(const std::string& key, const OVArgs& args) { trigger("change:" + key, args); }

// Resolves one path step per call: "a/b/c" finds the model under "a" and asks it for "b/c". Map
// references survive later insertions, but init() replaces the map and ends them. An empty key has
// no parts and falls through to the shared empty slot.
OVVariantPtr& OVModel::slot(const std::string& key) const {
    const std::vector<std::string> parts = splitOfString(key, '/');
    if (parts.size() == 1) return m_properties[key];
    OVModel* nested = nullptr;
    if (parts.size() > 1) {
        // Looking up the head adds it as null when absent, even though the path then leads
        // nowhere.
        OVVariantPtr& head = m_properties[parts[0]];
        nested = head ? head->toModel() : nullptr;
    }
    if (!nested) {
        // A writable stand-in for "nothing", emptied on every use, so OVValueNull stays null.
        static thread_local OVVariantPtr none;
        none.reset();
        return none;
    }
    std::string rest = parts[1];
    for (size_t i = 2; i < parts.size(); ++i) rest += "/" + parts[i];
    return nested->slot(rest);
}

const OVVariantPtr& OVModel::_get(const std::string& path) const {
    const OVVariantPtr& v = slot(path);
    // For a filled slot the reference is to the slot itself, so a later set() on that key shows
    // through it; copy the pointer to keep the old value.
    return v ? v : OVValueNull;
}

OVVariantPtr OVModel::get(const std::string& key) const { return slot(key); }

// Assigning through the returned reference changes the value without a change event; use set()
// when listeners must know.
OVVariantPtr& OVModel::operator[](const std::string& key) { return slot(key); }

// The key is a plain name here, not a path into nested models. The event is sent even when the new
// value equals the old one.
void OVModel::set(const std::string& key, OVVariantPtr value) {
    auto it = m_properties.find(key);
    OVVariantPtr old = it == m_properties.end() ? OVVariantPtr() : it->second;
    _innerSet(key, old, std::move(value));
}

void OVModel::set(const OVProperties& values) {
    // Each value is announced before the next is stored, so a listener can see a half-applied set.
    // The order is the key order of the map.
    for (const auto& [k, v] : values) set(k, v);
}

void OVModel::_innerSet(const std::string& key, OVVariantPtr oldValue, OVVariantPtr newValue) {
    // Stored before the event, so a listener that calls get() already sees the new value. The old
    // pointer is null for a key that was absent.
    m_properties[key] = newValue;
    trigger("change:" + key, OVArgs{{"oldValue", oldValue}, {"newValue", newValue}});
}

void OVModel::deserializeJson(const Json::Value& json) {
    // The names come from the JSON itself, so properties it leaves out keep their values, and JSON
    // that is not an object changes nothing.
    deserializePropertiesFromJson(json.isObject() ? json.getMemberNames() : std::vector<std::string>{}, json);
}

namespace {

// Whole numbers from INT32_MIN to UINT32_MAX are written without decimals, others with six: 7
// gives "7", 2.5 gives "2.500000", 5000000000 gives "5000000000.000000".
std::string numberText(const Json::Value& v) {
    if (v.isInt64()) {
        const Json::Int64 i = v.asInt64();
        if (i >= INT32_MIN && i <= Json::Int64(UINT32_MAX)) return std::to_string(i);
    } else if (v.isUInt64() && v.asUInt64() <= UINT32_MAX) {
        return std::to_string(v.asUInt64());
    }
    // The largest double needs 309 digits before the point, plus sign, point and six decimals,
    // which fits in 512.
    char b[512];
    const ov::platform::CLocaleScope cLocale;
    std::snprintf(b, sizeof b, "%f", v.asDouble());
    return b;
}

} // namespace

void OVModel::deserializePropertiesFromJson(const std::vector<std::string>& keys, const Json::Value& json) {
    for (const std::string& key : keys) {
        // Only keys the model already has (normally those of its defaults); a null one is skipped.
        if (!m_properties.count(key)) continue;
        // This shared pointer keeps the current variant alive while set() replaces it in the map.
        OVVariantPtr current = get(key);
        if (!current) continue;
        const Json::Value& v = ov::json::member(json, key.c_str());
        switch (current->kind()) {
        case OVVariant::Kind::Float:
            // Only a finite number converts; other non-null types leave the value as it is.
            if (v.isNull()) set(key, __OVValue__(0.0f));
            else if (v.isNumeric() && std::isfinite(v.asDouble())) set(key, __OVValue__(float(v.asDouble())));
            else if (v.isBool()) set(key, __OVValue__(v.asBool() ? 1.0f : 0.0f));
            break;
        case OVVariant::Kind::Bool:
            if (v.isNull() || v.isBool() || v.isNumeric()) set(key, __OVValue__(!v.isNull() && v.asBool()));
            break;
        case OVVariant::Kind::Int32:
            if (v.isNull() || v.isBool() || v.isNumeric()) set(key, __OVValue__(int32_t(ov::json::integer(v))));
            break;
        case OVVariant::Kind::UInt32:
            if (v.isNull()) {
                set(key, __OVValue__(uint32_t(0)));
            } else if (v.isBool() || v.isNumeric()) {
                // The detour through double lets the clamp see negative and oversized numbers: -5
                // becomes 0 and 5000000000 becomes 4294967295.
                const double d = v.isBool() ? (v.asBool() ? 1.0 : 0.0) : v.asDouble();
                set(key, __OVValue__(uint32_t(std::clamp(d, 0.0, double(UINT32_MAX)))));
            }
            break;
        case OVVariant::Kind::String:
            // Null, arrays and objects leave the text as it is, whereas null resets a float, bool
            // or unsigned value. DistPanelModel relies on arrays being ignored here.
            if (v.isString()) set(key, __OVValue__(v.asString()));
            else if (v.isNumeric()) set(key, __OVValue__(numberText(v)));
            break;
        case OVVariant::Kind::Model:
            // The nested model is filled in place: its pointer and listeners stay valid, and this
            // key sends no change event of its own.
            if (OVModel* m = current->toModel()) m->deserializeJson(v);
            break;
        }
    }
}

Json::Value OVModel::serializeJsonProperties(const std::vector<std::string>& keys) const {
    Json::Value out(Json::objectValue);
    for (const std::string& key : keys) {
        OVVariantPtr v = get(key);
        // A null property is left out of the result, while a variant that wraps a null model is
        // written as JSON null.
        if (v) out[key] = ovVariantToJson(*v);
    }
    return out;
}

Json::Value OVModel::serializeToJson() const {
    std::vector<std::string> keys;
    for (const auto& [k, v] : m_properties) keys.push_back(k);
    return serializeJsonProperties(keys);
}

std::string OVModel::getStr(const std::string& key) const {
    OVVariantPtr v = get(key);
    return v ? v->toString() : std::string();
}
uint32_t OVModel::getUInt32(const std::string& key) const {
    OVVariantPtr v = get(key);
    return v ? v->toUInt32() : 0u;
}
int32_t OVModel::getInt32(const std::string& key) const {
    OVVariantPtr v = get(key);
    return v ? v->toInt32() : 0;
}
float OVModel::getFloat(const std::string& key) const {
    OVVariantPtr v = get(key);
    return v ? v->toFloat() : 0.0f;
}
bool OVModel::getBool(const std::string& key) const {
    OVVariantPtr v = get(key);
    return v && v->toBool();
}

// ---- OVCollection ------------------------------------------------------------------------------

void OVCollection::add(OVVariantPtr item, int index) {
    // Pointers are compared, not contents, so two equal texts can both be in the list, but a
    // second null counts as a duplicate.
    if (std::find(m_items.begin(), m_items.end(), item) != m_items.end()) return;
    index = std::clamp(index, 0, size());
    m_items.insert(m_items.begin() + index, item);
    trigger("add", OVArgs{{"item", item}, {"index", __OVValue__(int32_t(index))}});
}

bool OVCollection::removeAt(int index) {
    if (index < 0 || index >= size()) return false;
    // This extra reference keeps the item alive after the erase, until the "remove" listeners have
    // run.
    OVVariantPtr item = m_items[size_t(index)];
    m_items.erase(m_items.begin() + index);
    trigger("remove", OVArgs{{"item", item}, {"index", __OVValue__(int32_t(index))}});
    return true;
}

// Equal positions are valid as well: nothing moves, yet the event is sent.
bool OVCollection::exchange(int a, int b) {
    if (a < 0 || b < 0 || a >= size() || b >= size()) return false;
    std::swap(m_items[size_t(a)], m_items[size_t(b)]);
    trigger("exchange", OVArgs{{"a", __OVValue__(int32_t(a))}, {"b", __OVValue__(int32_t(b))}});
    return true;
}

OVVariantPtr OVCollection::at(int index) const {
    return (index >= 0 && index < size()) ? m_items[size_t(index)] : OVVariantPtr();
}

OVModel* OVCollection::modelAt(int index) const {
    // The raw pointer returned stays valid only while the list or another holder keeps the
    // variant.
    OVVariantPtr v = at(index);
    return v ? v->toModel() : nullptr;
}

void OVCollection::deserializeJson(const Json::Value& json) {
    // Existing items are not cleared, so a caller that wants a replacement must empty the list
    // first.
    if (!m_factory) return;
    const Json::Value& items = ov::json::member(json, "items");
    if (!items.isArray() && !items.isObject()) return;
    ov::json::forEachEntry(items, [&](const Json::Value& entry) {
        OVModel* m = (*m_factory)(entry);
        if (!m) return;
        // Ownership passes to the variant before loading, so an exception in deserializeJson()
        // frees the model. Loading comes before add(), so "add" listeners receive a filled model.
        // If an entry throws, those added before it stay in the list.
        OVVariantPtr v = OVModelValue(m);
        m->deserializeJson(entry);
        add(v, size());
    });
}

Json::Value OVCollection::serializeToJson() const {
    Json::Value out(Json::objectValue);
    Json::Value arr(Json::arrayValue);
    for (const auto& item : m_items)
        if (item) arr.append(ovVariantToJson(*item));
    out["items"] = arr;
    return out;
}
