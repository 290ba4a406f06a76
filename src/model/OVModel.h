#pragma once
// Observable, JSON-backed property models.
#include <json/json.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

class OVModel;
class OVCollection;

// A shared value of one of six kinds; a model value is owned and deleted with the variant.
class OVVariant {
public:
    enum class Kind { Float, String, Bool, Int32, UInt32, Model };

    explicit OVVariant(float v) : m_value(v) {}
    explicit OVVariant(std::string v) : m_value(std::move(v)) {}
    explicit OVVariant(const char* v) : m_value(std::string(v ? v : "")) {}
    explicit OVVariant(bool v) : m_value(v) {}
    explicit OVVariant(int32_t v) : m_value(v) {}
    explicit OVVariant(uint32_t v) : m_value(v) {}
    explicit OVVariant(OVModel* model); // takes ownership
    OVVariant(const OVVariant&) = delete;
    OVVariant& operator=(const OVVariant&) = delete;
    ~OVVariant();

    Kind kind() const { return Kind(m_value.index()); }
    // Conversions between the scalar kinds; a model reads as 0, false or empty text.
    float toFloat() const;
    std::string toString() const;
    bool toBool() const;
    int32_t toInt32() const;
    uint32_t toUInt32() const;
    OVModel* toModel() const; // null unless a model
    OVCollection* toCollection() const;

private:
    std::variant<float, std::string, bool, int32_t, uint32_t, std::unique_ptr<OVModel>> m_value;
};

using OVVariantPtr = std::shared_ptr<OVVariant>;
using OVDictionary = std::map<std::string, OVVariantPtr>;
using OVArgs = OVDictionary;
using OVProperties = OVDictionary;
using OVListener = std::function<void(std::string, void*, const OVArgs&)>;

// The shared "no value": reads that name nothing hand out a reference to it.
extern const OVVariantPtr OVValueNull;

// The parts of text between separators: "a/" gives {"a"}, "/a" {"", "a"}, "a//b" {"a", "", "b"},
// "" nothing.
std::vector<std::string> splitOfString(const std::string& text, char separator);

// A copy of the entry under key, or null; the dictionary is not changed.
OVVariantPtr OVDictionaryGet(const OVDictionary& dict, const std::string& key);

template <class T>
OVVariantPtr __OVValue__(T v) {
    return std::make_shared<OVVariant>(v);
}
inline OVVariantPtr OVModelValue(OVModel* m) { return std::make_shared<OVVariant>(m); }

class OVModel {
public:
    OVModel() = default;
    OVModel(const OVModel&) = delete;
    OVModel& operator=(const OVModel&) = delete;

    virtual OVProperties defaults() const { return {}; }
    virtual ~OVModel();
    virtual std::string description() const { return "OVModel"; }
    // Installs exactly the declared properties with their initial values.
    virtual void init();
    virtual void on(const std::string& event, void* owner, OVListener listener);
    virtual void onPropertyChange(const std::string& key, void* owner, OVListener listener);
    // Registers the listener, then announces {"newValue": current} to every listener of the key;
    // an absent key announces defaultValue, a key present with null announces null.
    virtual void fireAndObserveOnPropertyChange(const std::string& key, void* owner, OVListener listener,
                                                OVVariantPtr defaultValue = OVValueNull);
    virtual void offPropertyChange(const std::string& key, void* owner);
    virtual void off(const std::string& event, void* owner);
    virtual void offAllFrom(void* owner);
    virtual void trigger(const std::string& event, const OVArgs& args);
    virtual void triggerPropertyChange(const std::string& key, const OVArgs& args);
    // The value under key ("a/b" reaches into nested models); empty when absent.
    virtual OVVariantPtr get(const std::string& key) const;
    virtual void set(const std::string& key, OVVariantPtr value);
    virtual void set(const OVProperties& values);
    virtual OVVariantPtr& operator[](const std::string& key);
    virtual void deserializeJson(const Json::Value& json);
    virtual void deserializePropertiesFromJson(const std::vector<std::string>& keys, const Json::Value& json);
    virtual Json::Value serializeToJson() const;
    virtual void _innerSet(const std::string& key, OVVariantPtr oldValue, OVVariantPtr newValue);

    Json::Value serializeJsonProperties(const std::vector<std::string>& keys) const;

    // The stored value under a path, or OVValueNull; an absent simple key is added as null.
    const OVVariantPtr& _get(const std::string& path) const;

    // Typed reads; an absent or empty property reads as empty text, 0 or false.
    std::string getStr(const std::string& key) const;
    uint32_t getUInt32(const std::string& key) const;
    int32_t getInt32(const std::string& key) const;
    float getFloat(const std::string& key) const;
    bool getBool(const std::string& key) const;

    const OVProperties& properties() const { return m_properties; }
    // Keys of defaults(), in map order.
    std::vector<std::string> declaredKeys() const;

protected:
    // The lookup behind get and operator[]: adds an absent key with an empty value.
    OVVariantPtr& slot(const std::string& key) const;

    mutable OVProperties m_properties;
    std::map<std::string, std::vector<std::pair<void*, OVListener>>> m_listeners;
};

// An ordered list of variants; its JSON form is {"items": [...]}.
class OVCollection : public OVModel {
public:
    class ItemFactory {
    public:
        virtual ~ItemFactory() = default;
        virtual OVModel* operator()(const Json::Value& entry) = 0;
    };

    std::string description() const override { return "OVCollection"; }
    // Inserts at index (clamped to 0..size) and triggers "add" with "item" and "index"; an item
    // already in the list (the same pointer) is left where it is, with no event.
    void add(OVVariantPtr item, int index);
    void add(OVVariantPtr item) { add(std::move(item), size()); }
    // Removes the item at a valid index and triggers "remove"; false for a bad index.
    bool removeAt(int index);
    // Swaps two valid positions and triggers "exchange" with "a" and "b"; false for a bad index.
    bool exchange(int a, int b);
    int size() const { return int(m_items.size()); }
    OVVariantPtr at(int index) const;
    OVModel* modelAt(int index) const;
    const std::vector<OVVariantPtr>& items() const { return m_items; }

    // Appends one model per entry of "items" made by the current factory (none: nothing read).
    void deserializeJson(const Json::Value& json) override;
    // {"items": [...]}, null items left out.
    Json::Value serializeToJson() const override;

    void setItemFactory(ItemFactory* f) { m_factory = f; }

private:
    std::vector<OVVariantPtr> m_items;
    ItemFactory* m_factory = nullptr;
};

// JSON value of one variant (a model as its serializeToJson()).
Json::Value ovVariantToJson(const OVVariant& v);
