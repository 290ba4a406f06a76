/*
 * Describes controls and two kinds of panel as property models, and reads and writes them as JSON.
 * Both panels load through readPanel(), which fills a new element list with controls from the
 * factory it is given and then reads the plain properties. The pedal panel differs in "indexID":
 * an array in JSON is kept as one comma-joined text in memory and split again on saving. A panel
 * needs init() before loading, since only properties it already has are filled.
 */
#include "model/PanelModels.h"

#include "app/JsonSafe.h"

namespace {

OVVariantPtr text() { return __OVValue__(std::string()); }

void readPanel(OVModel& panel, OVCollection::ItemFactory& factory, const Json::Value& json) {
    auto* collection = new OVCollection();
    // Takes ownership at once, so the collection is freed if loading throws. The panel's old list
    // stays in place until the new one is complete.
    OVVariantPtr holder = OVModelValue(collection);
    collection->setItemFactory(&factory);
    collection->deserializeJson(ov::json::member(json, "elements"));
    // The factory is a local object of the calling deserializeJson(), so the collection must not
    // keep its address.
    collection->setItemFactory(nullptr);
    // Listeners get one "change:elements" event with the finished list. Pointers obtained earlier
    // from elements() may no longer be valid.
    panel.set("elements", holder);
    std::vector<std::string> keys;
    for (const std::string& k : panel.declaredKeys())
        if (k != "elements") keys.push_back(k);
    panel.deserializePropertiesFromJson(keys, json);
}

// The raw pointer belongs to the variant stored under "elements" and is null when that value is
// missing or not a collection.
OVCollection* elementsOf(const OVModel& m) {
    OVVariantPtr v = m.get("elements");
    return v ? v->toCollection() : nullptr;
}

} // namespace

std::vector<std::string> splitByComma(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return out;
}

OVProperties ControlModel::defaults() const {
    return {{"type", text()}, {"paramID", text()}, {"indexID", text()}, {"res", text()}, {"position", text()}};
}

Json::Value ControlModel::serializeToJson() const {
    return serializeJsonProperties({"type", "paramID", "indexID", "res", "position"});
}

OVProperties PanelModel::defaults() const {
    return {{"template", text()}, {"panel", text()},   {"corner", text()}, {"cover", text()},
            {"case_material", text()}, {"handler", text()}, {"brand", text()},
            {"elements", OVModelValue(new OVCollection())}};
}

OVCollection* PanelModel::elements() const { return elementsOf(*this); }

void PanelModel::deserializeJson(const Json::Value& json) {
    class ControlModelFactory : public OVCollection::ItemFactory {
    public:
        OVModel* operator()(const Json::Value&) override {
            auto* c = new ControlModel();
            // Without init() the control would have no keys, and the loading that follows would
            // skip every field.
            c->init();
            return c;
        }
    } factory;
    readPanel(*this, factory, json);
}

Json::Value PanelModel::serializeToJson() const {
    return serializeJsonProperties({"template", "panel", "corner", "cover", "case_material", "handler", "brand", "elements"});
}

OVProperties DistPanelModel::defaults() const {
    return {{"template", text()}, {"showsKnobs", __OVValue__(int32_t(0))}, {"font-family", text()},
            {"Texture", text()},  {"Box", text()},   {"panelStyle", text()}, {"Control", text()},
            {"elements", OVModelValue(new OVCollection())}};
}

OVCollection* DistPanelModel::elements() const { return elementsOf(*this); }

void DistPanelModel::deserializeJson(const Json::Value& json) {
    class ControlModelFactory : public OVCollection::ItemFactory {
    public:
        OVModel* operator()(const Json::Value& entry) override {
            auto* c = new ControlModel();
            c->init();
            // Runs before the control loads the same entry. ["1","2"] is stored as "1,2"; the
            // later load finds an array where text is expected and leaves the joined text alone.
            // If "indexID" is plain text, that load sets it.
            const Json::Value& ids = ov::json::member(entry, "indexID");
            if (ids.isArray()) {
                std::string joined;
                for (Json::ArrayIndex i = 0; i < ids.size(); ++i) {
                    if (i) joined += ",";
                    // Only scalars have a text form; anything else counts as an empty piece.
                    joined += ov::json::str(ids[i]);
                }
                c->set("indexID", __OVValue__(joined));
            }
            return c;
        }
    } factory;
    readPanel(*this, factory, json);
}

Json::Value DistPanelModel::serializeToJson() const {
    Json::Value out =
        serializeJsonProperties({"template", "showsKnobs", "font-family", "Texture", "Box", "panelStyle", "Control", "elements"});
    OVCollection* els = elements();
    // The member check comes first because operator[] below would otherwise add an "elements"
    // entry.
    if (!els || !out.isMember("elements")) return out;
    Json::Value& items = out["elements"]["items"];
    // Position i means the same control on both sides as long as the list holds no null, since
    // nulls are left out of the JSON.
    for (int i = 0; i < els->size() && Json::ArrayIndex(i) < items.size(); ++i) {
        OVModel* control = els->modelAt(i);
        // "1,2" becomes ["1","2"], and an empty text becomes an empty array.
        Json::Value arr(Json::arrayValue);
        if (control)
            for (const auto& piece : splitByComma(control->getStr("indexID"))) arr.append(piece);
        if (items[Json::ArrayIndex(i)].isObject()) items[Json::ArrayIndex(i)]["indexID"] = arr;
    }
    return out;
}
