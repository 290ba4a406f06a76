#pragma once
#include <json/json.h>

#include <string>

namespace ov {

// A parsed preset document as the builders read it.
class PresetDocument {
public:
    virtual ~PresetDocument() = default;
    virtual std::string Type() const = 0;
    virtual std::string Name() const = 0;
    virtual std::string Id() const = 0;
    virtual std::string Version() const = 0;
    virtual std::string Stringify() const = 0;
    virtual const Json::Value& RawContent() const = 0;
};

class PresetDocumentZA2 : public PresetDocument {};

// Holds a copy of the root; the name, id and version read as strings (anything else as "").
class ConcretePresetDocumentZA2 : public PresetDocumentZA2 {
public:
    explicit ConcretePresetDocumentZA2(const Json::Value& root) : m_root(root) {}
    std::string Type() const override { return {}; }
    std::string Name() const override { return text("name"); }
    std::string Id() const override { return text("id"); }
    std::string Version() const override { return text("version"); }
    std::string Stringify() const override { return m_root.toStyledString(); }
    const Json::Value& RawContent() const override { return m_root; }

private:
    std::string text(const char* key) const {
        if (!m_root.isObject()) return {};
        const Json::Value* v = m_root.find(key, key + std::char_traits<char>::length(key));
        return v && v->isString() ? v->asString() : std::string();
    }
    Json::Value m_root;
};

} // namespace ov
