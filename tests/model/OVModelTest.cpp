#include "model/OVModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A model with one property of each scalar kind and a nested model.
class Bag : public OVModel {
public:
    OVProperties defaults() const override {
        return {{"f", __OVValue__(1.5f)}, {"b", __OVValue__(true)}, {"name", __OVValue__(std::string("x"))}};
    }
    std::string description() const override { return "Bag"; }
};

Bag* newBag() {
    auto* b = new Bag();
    b->init();
    return b;
}

Json::Value parse(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errs;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, &errs)) << errs;
    return v;
}

struct Recorder {
    std::vector<std::string> events;
    OVListener fn() {
        return [this](std::string ev, void*, const OVArgs& a) {
            OVVariantPtr nv = OVDictionaryGet(a, "newValue");
            events.push_back(ev + "=" + (nv ? nv->toString() : std::string("null")) +
                             (a.count("oldValue") ? "" : " (no old)"));
        };
    }
};

TEST(OVModel, SplitOfString) {
    const struct {
        const char* text;
        std::vector<std::string> parts;
    } cases[] = {
        {"a/b", {"a", "b"}}, {"a/", {"a"}}, {"/a", {"", "a"}}, {"a//b", {"a", "", "b"}}, {"", {}}, {"/", {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(splitOfString(c.text, '/'), c.parts) << c.text;
}

TEST(OVModel, StringPropertyReadsByJsonType) {
    const struct {
        const char* json;
        const char* stored;
        int events;
    } cases[] = {
        {R"({"name": "7"})", "7", 1},
        {R"({"name": 7})", "7", 1},
        {R"({"name": 7.5})", "7.500000", 1},
        {R"({"name": -3})", "-3", 1},
        {R"({"name": 4000000000})", "4000000000", 1},
        {R"({"name": true})", "x", 0},
        {R"({"name": null})", "x", 0},
        {R"({"name": [1]})", "x", 0},
        {R"({"name": {"a": 1}})", "x", 0},
    };
    for (const auto& c : cases) {
        std::unique_ptr<Bag> m(newBag());
        int events = 0;
        m->onPropertyChange("name", nullptr, [&](std::string, void*, const OVArgs&) { ++events; });
        m->deserializePropertiesFromJson({"name"}, parse(c.json));
        EXPECT_EQ(m->getStr("name"), c.stored) << c.json;
        EXPECT_EQ(events, c.events) << c.json;
    }
}

TEST(OVModel, MissingMembersZeroScalarsAndKeepText) {
    std::unique_ptr<Bag> m(newBag());
    Recorder r;
    for (const char* k : {"f", "b", "name"}) m->onPropertyChange(k, nullptr, r.fn());
    m->deserializePropertiesFromJson({"f", "b", "name"}, Json::Value(Json::objectValue));
    EXPECT_EQ(m->getFloat("f"), 0.0f);
    EXPECT_FALSE(m->getBool("b"));
    EXPECT_EQ(m->getStr("name"), "x");
    EXPECT_EQ(r.events.size(), 2u);
    // The base reader lists only the members present: {} changes nothing.
    std::unique_ptr<Bag> fresh(newBag());
    fresh->deserializeJson(Json::Value(Json::objectValue));
    EXPECT_EQ(fresh->getFloat("f"), 1.5f);
}

TEST(OVModel, FireAndObserveAnnouncesToEveryListener) {
    std::unique_ptr<Bag> m(newBag());
    Recorder first, second;
    m->onPropertyChange("f", nullptr, first.fn());
    m->fireAndObserveOnPropertyChange("f", nullptr, second.fn(), __OVValue__(9.0f));
    EXPECT_EQ(first.events, (std::vector<std::string>{"change:f=1.500000 (no old)"}));
    EXPECT_EQ(second.events, first.events);

    // Absent: the default. Present with null (a read added it): null.
    Recorder absent, present;
    m->fireAndObserveOnPropertyChange("y", nullptr, absent.fn(), __OVValue__(9.0f));
    EXPECT_EQ(absent.events, (std::vector<std::string>{"change:y=9.000000 (no old)"}));
    EXPECT_FALSE(m->get("z"));
    m->fireAndObserveOnPropertyChange("z", nullptr, present.fn(), __OVValue__(9.0f));
    EXPECT_EQ(present.events, (std::vector<std::string>{"change:z=null (no old)"}));

    // Kept for later changes.
    m->set("f", __OVValue__(2.0f));
    EXPECT_EQ(second.events.back(), "change:f=2.000000");
}

TEST(OVModel, PathsReachNestedModelsOnly) {
    std::unique_ptr<Bag> outer(newBag());
    outer->set("inner", OVModelValue(newBag()));
    outer->get("inner")->toModel()->set("deep", OVModelValue(newBag()));
    EXPECT_EQ(outer->get("inner/deep/name")->toString(), "x");
    EXPECT_EQ(outer->_get("f/name"), OVValueNull);
    EXPECT_EQ(outer->_get(""), OVValueNull);
    EXPECT_FALSE(OVValueNull);
    // A literal key with a separator is stored as such and not found through the path.
    outer->set("a/b", __OVValue__(1.0f));
    EXPECT_FALSE(outer->get("a/b"));
    EXPECT_TRUE(outer->properties().count("a/b"));
    EXPECT_TRUE(outer->properties().count("a"));
}

TEST(OVModel, DictionaryGetLeavesTheMapAlone) {
    OVDictionary d{{"a", __OVValue__(1.0f)}};
    EXPECT_EQ(OVDictionaryGet(d, "a")->toFloat(), 1.0f);
    EXPECT_FALSE(OVDictionaryGet(d, "b"));
    EXPECT_EQ(d.size(), 1u);
}

TEST(OVCollection, SamePointerIsAddedOnce) {
    OVCollection c;
    c.init();
    int adds = 0;
    c.on("add", nullptr, [&](std::string, void*, const OVArgs&) { ++adds; });
    OVVariantPtr item = OVModelValue(newBag());
    c.add(item, 0);
    c.add(item, 0);
    EXPECT_EQ(c.size(), 1);
    EXPECT_EQ(adds, 1);
    c.add(OVModelValue(newBag()), 1); // equal, but another variant
    c.add(OVVariantPtr(), 2);
    c.add(OVVariantPtr(), 3);         // a second null is the same "pointer"
    EXPECT_EQ(c.size(), 3);
    EXPECT_EQ(adds, 3);
}

TEST(OVCollection, NullItemsAreNotWritten) {
    OVCollection c;
    c.init();
    c.add(OVVariantPtr(), 0);
    c.add(OVModelValue(newBag()), 1);
    c.add(OVModelValue(newBag()), 2);
    const Json::Value j = c.serializeToJson();
    ASSERT_TRUE(j["items"].isArray());
    EXPECT_EQ(j["items"].size(), 2u);
    EXPECT_EQ(j["items"][0]["name"].asString(), "x");
    OVCollection empty;
    EXPECT_TRUE(empty.serializeToJson()["items"].isArray());
}

TEST(OVCollection, RemoveAnnouncesTheFormerItem) {
    OVCollection c;
    OVVariantPtr a = OVModelValue(newBag()), b = OVModelValue(newBag());
    c.add(a, 0);
    c.add(b, 1);
    OVVariantPtr removed;
    int index = -1;
    c.on("remove", nullptr, [&](std::string, void*, const OVArgs& args) {
        removed = OVDictionaryGet(args, "item");
        index = OVDictionaryGet(args, "index")->toInt32();
    });
    ASSERT_TRUE(c.removeAt(0));
    EXPECT_EQ(removed, a);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(c.at(0), b);
}

} // namespace
