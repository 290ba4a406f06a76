#include "model/OVModel.h"
#include "model/PanelModels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

Json::Value parse(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errs;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, &errs)) << errs;
    return v;
}

template <class T>
std::unique_ptr<T> fresh() {
    auto m = std::make_unique<T>();
    m->init();
    return m;
}

} // namespace

TEST(OVModelCore, InitSetNotifyAndListeners) {
    auto c = fresh<ControlModel>();
    EXPECT_EQ(c->properties().size(), 5u);
    EXPECT_EQ(c->getStr("type"), "");
    int owner = 0;
    std::vector<std::string> seen;
    c->onPropertyChange("type", &owner, [&](std::string ev, void* o, const OVArgs& args) {
        EXPECT_EQ(o, &owner);
        seen.push_back(ev + "=" + args.at("oldValue")->toString() + ">" + args.at("newValue")->toString());
    });
    c->set("type", __OVValue__(std::string("knob")));
    c->set("type", __OVValue__(std::string("knob"))); // no comparison: notifies again
    EXPECT_EQ(seen, (std::vector<std::string>{"change:type=>knob", "change:type=knob>knob"}));
    c->offAllFrom(&owner);
    c->set("type", __OVValue__(std::string("x")));
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(c->getStr("absent"), ""); // absent keys read empty, never crash
    EXPECT_EQ(c->getFloat("absent"), 0.0f);
}

TEST(OVModelCore, NestedPathsAndCollectionEvents) {
    auto panel = fresh<PanelModel>();
    OVCollection* els = panel->elements();
    ASSERT_NE(els, nullptr);
    EXPECT_EQ(panel->get("elements/missing"), nullptr);
    std::vector<std::string> events;
    els->on("add", nullptr, [&](std::string ev, void*, const OVArgs& a) { events.push_back(ev + std::to_string(a.at("index")->toInt32())); });
    els->on("remove", nullptr, [&](std::string ev, void*, const OVArgs& a) { events.push_back(ev + std::to_string(a.at("index")->toInt32())); });
    auto* c = new ControlModel();
    c->init();
    els->add(OVModelValue(c), 99); // clamped to the end
    els->add(OVModelValue(fresh<ControlModel>().release()), 0);
    EXPECT_FALSE(els->removeAt(5));
    EXPECT_TRUE(els->removeAt(1));
    EXPECT_EQ(events, (std::vector<std::string>{"add0", "add0", "remove1"}));
    EXPECT_FALSE(els->exchange(0, 3));
}

TEST(PanelModels, ControlTextConversions) {
    struct Case {
        const char* json;
        const char* expected;
    } cases[] = {
        {R"({"paramID": 12})", "12"},
        {R"({"paramID": 0.5})", "0.500000"},
        {R"({"paramID": "abc"})", "abc"},
        {R"({"paramID": true})", "keep"},
        {R"({"paramID": [1]})", "keep"},
        {R"({"paramID": {"a": 1}})", "keep"},
        {R"({"paramID": null})", "keep"},
        {R"({"paramID": -7})", "-7"},
        {R"({"paramID": 4294967295})", "4294967295"},
    };
    for (const auto& c : cases) {
        auto m = fresh<ControlModel>();
        m->set("paramID", __OVValue__(std::string("keep")));
        m->deserializeJson(parse(c.json));
        EXPECT_EQ(m->getStr("paramID"), c.expected) << c.json;
    }
}

TEST(PanelModels, PedalIndexIdArraysRoundTrip) {
    auto panel = fresh<DistPanelModel>();
    panel->deserializeJson(parse(R"({"template":"t1","showsKnobs":1,"font-family":"f","Texture":"x","Box":"b",
        "panelStyle":"p","Control":"c","extra":5,"elements":{"items":[
          {"type":"knob","indexID":[3,"7",12]},{"indexID":"4,5"},{"type":"sw"},{"indexID":[{"o":1},"2"]}]}})"));
    OVCollection* els = panel->elements();
    ASSERT_EQ(els->size(), 4);
    EXPECT_EQ(els->modelAt(0)->getStr("indexID"), "3,7,12");
    EXPECT_EQ(els->modelAt(1)->getStr("indexID"), "4,5");
    EXPECT_EQ(els->modelAt(2)->getStr("indexID"), "");
    EXPECT_EQ(els->modelAt(3)->getStr("indexID"), ",2");
    EXPECT_EQ(panel->getInt32("showsKnobs"), 1);
    EXPECT_EQ(panel->getStr("font-family"), "f");

    Json::Value out = panel->serializeToJson();
    EXPECT_EQ(out["showsKnobs"], Json::Value(1));
    EXPECT_FALSE(out.isMember("extra"));
    const Json::Value& items = out["elements"]["items"];
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0]["indexID"], parse(R"(["3","7","12"])"));
    EXPECT_EQ(items[1]["indexID"], parse(R"(["4","5"])"));
    EXPECT_EQ(items[2]["indexID"], Json::Value(Json::arrayValue));
    EXPECT_EQ(items[0]["type"], Json::Value("knob"));

    // Round trip: the written form reads back to the same model.
    auto again = fresh<DistPanelModel>();
    again->deserializeJson(out);
    EXPECT_EQ(again->serializeToJson(), out);

    // A read without "showsKnobs" sets 0; texts keep their values.
    panel->deserializeJson(parse(R"({"template":5})"));
    EXPECT_EQ(panel->getInt32("showsKnobs"), 0);
    EXPECT_EQ(panel->getStr("template"), "5");
    EXPECT_EQ(panel->getStr("Box"), "b");
    EXPECT_EQ(panel->elements()->size(), 0);
}

TEST(PanelModels, AmpPanelKeepsIndexIdTextAndWritesEmptyElements) {
    auto panel = fresh<PanelModel>();
    panel->deserializeJson(parse(R"({"brand":"B","case_material":"wood"})"));
    Json::Value out = panel->serializeToJson();
    EXPECT_EQ(out["elements"], parse(R"({"items":[]})"));
    EXPECT_EQ(out["case_material"], Json::Value("wood"));
    EXPECT_EQ(out.size(), 8u);

    panel->deserializeJson(parse(R"({"elements":{"items":[{"indexID":[1,2],"paramID":"3"}]}})"));
    out = panel->serializeToJson();
    EXPECT_EQ(out["elements"]["items"][0]["indexID"], Json::Value(""));
    EXPECT_EQ(out["elements"]["items"][0]["paramID"], Json::Value("3"));
    EXPECT_EQ(out["brand"], Json::Value("B"));
    auto again = fresh<PanelModel>();
    again->deserializeJson(out);
    EXPECT_EQ(again->serializeToJson(), out);
}

TEST(PanelModels, EachReadReplacesElementsOnce) {
    auto panel = fresh<PanelModel>();
    int changes = 0;
    panel->onPropertyChange("elements", nullptr, [&](std::string, void*, const OVArgs&) { ++changes; });
    OVVariantPtr first = panel->get("elements");
    panel->deserializeJson(parse(R"({"elements":{"items":[{}]}})"));
    panel->deserializeJson(parse(R"({"elements":{"items":[{},{}]}})"));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(panel->elements()->size(), 2);
    EXPECT_NE(panel->get("elements"), first);
}

TEST(PanelModels, MalformedInputIsRejectedCleanly) {
    for (const char* text : {"null", "[]", "7", R"("s")", R"({"elements":5})", R"({"elements":{"items":"x"}})",
                             R"({"elements":{"items":[1,"a",null,[]]}})", R"({"showsKnobs":"many","template":{}})",
                             R"({"showsKnobs":1e300})"}) {
        auto panel = fresh<DistPanelModel>();
        panel->set("template", __OVValue__(std::string("kept")));
        EXPECT_NO_THROW(panel->deserializeJson(parse(text))) << text;
        EXPECT_EQ(panel->getStr("template"), "kept") << text;
        EXPECT_NO_THROW(panel->serializeToJson()) << text;
    }
}

TEST(PanelModels, CommaSplitter) {
    struct Case {
        const char* in;
        std::vector<std::string> out;
    } cases[] = {{"", {}}, {"a", {"a"}}, {"a,", {"a"}}, {",a", {"", "a"}}, {"a,,b", {"a", "", "b"}}, {"1,2,3", {"1", "2", "3"}}};
    for (const auto& c : cases) EXPECT_EQ(splitByComma(c.in), c.out) << c.in;
}
