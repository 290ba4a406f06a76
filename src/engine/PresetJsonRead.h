#pragma once
// Reads of preset documents. Members of anything but an object read as null, so a wrong
// container never throws; the conversions are jsoncpp's own, which throw Json::LogicError for a
// value of the wrong type (the builders turn that into a failed build).
#include <json/json.h>

#include <string>

namespace ov::presetjson {

inline const Json::Value& nullValue() {
    static const Json::Value v;
    return v;
}

inline const Json::Value& member(const Json::Value& v, const char* key) {
    if (!v.isObject()) return nullValue();
    const Json::Value* m = v.find(key, key + std::char_traits<char>::length(key));
    return m ? *m : nullValue();
}

inline bool has(const Json::Value& v, const char* key) {
    return v.isObject() && v.find(key, key + std::char_traits<char>::length(key)) != nullptr;
}

// A JSON integer in the 32-bit signed range or a real without fraction inside it.
inline bool isIntegerValue(const Json::Value& v) { return v.isInt(); }

// The elements of an array in order or the member values of an object in member order.
template <class F>
void forEachElement(const Json::Value& list, F&& f) {
    if (list.isArray()) {
        for (Json::ArrayIndex i = 0; i < list.size(); ++i) f(list[i]);
    } else if (list.isObject()) {
        for (auto it = list.begin(); it != list.end(); ++it) f(*it);
    }
}

// The same, stopping at the first element for which f returns false; false then.
template <class F>
bool allElements(const Json::Value& list, F&& f) {
    if (list.isArray()) {
        for (Json::ArrayIndex i = 0; i < list.size(); ++i)
            if (!f(list[i])) return false;
    } else if (list.isObject()) {
        for (auto it = list.begin(); it != list.end(); ++it)
            if (!f(*it)) return false;
    }
    return true;
}

inline std::string dspIdOf(const Json::Value& entry) { return member(entry, "dspId").asString(); }

} // namespace ov::presetjson
