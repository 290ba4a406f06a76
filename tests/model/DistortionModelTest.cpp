#include "model/DistortionModel.h"
#include "model/PedalFixture.h"

#include <gtest/gtest.h>

using modeltest::BlockDouble;
using modeltest::parse;
using modeltest::PedalRoot;

namespace {

std::unique_ptr<DistortionModel> fresh() {
    auto m = std::make_unique<DistortionModel>();
    m->init();
    return m;
}

BlockModel* blockWithId(DistortionModel& m, const std::string& id) {
    OVCollection* c = m.sigPath()->blocks();
    for (int i = 0; i < c->size(); ++i)
        if (c->modelAt(i)->getStr("id") == id) return static_cast<BlockModel*>(c->modelAt(i));
    return nullptr;
}

using Pedal = PedalRoot;

TEST_F(Pedal, LoadsIdentityChainAndPanel) {
    writePedal("fuzz1");
    auto m = fresh();
    m->loadWithId("fuzz1");
    EXPECT_EQ(m->getStr("ampId"), "fuzz1");
    EXPECT_EQ(m->getStr("ampName"), "Name of fuzz1");
    EXPECT_EQ(m->panel()->getStr("iconImage"), "data:image/png;base64,UE5HIQ==");
    EXPECT_FALSE(m->getBool("isCustomOrDownloaded"));
    EXPECT_EQ(m->panel()->elements()->size(), 6);
    EXPECT_EQ(m->panel()->getStr("panelStyle"), "Classic");
    ASSERT_TRUE(blockWithId(*m, "zema.predistortion"));
    // Every block arrives unselected, as text.
    OVCollection* c = m->sigPath()->blocks();
    for (int i = 0; i < c->size(); ++i) {
        OVVariantPtr sel = c->modelAt(i)->get("selected");
        ASSERT_TRUE(sel);
        EXPECT_EQ(sel->kind(), OVVariant::Kind::String);
        EXPECT_EQ(sel->toString(), "false");
    }
    // The old tone stage lost its reverb setting on the way in.
    BlockModel* tone = blockWithId(*m, "zema.toneStage");
    ASSERT_TRUE(tone);
    EXPECT_FLOAT_EQ(tone->paramValueForIndex(5), 0.0f);
    EXPECT_FLOAT_EQ(tone->paramValueForIndex(13), 0.5f);
    const Json::Value j = m->serializeToJson();
    EXPECT_EQ(j.getMemberNames(), (std::vector<std::string>{"panelStyle", "sigPath"}));
}

TEST_F(Pedal, RefusedLoadsLeaveTheModelAsItWas) {
    writePedal("good");
    writePedal("newer", "1.51");
    writePedal("nodata", "1.5", nullptr);
    writePedal("broken", "1.5", "{ \"sigPath\": ");
    writePedal("wrongtype", "1.5", R"({"sigPath": 7})");
    writePedal("wrongitems", "1.5", R"({"sigPath": {"blocks": {"items": "x"}}})");
    const apptest::fs::path odd = writePedal("oddversion");
    apptest::spit(odd / "meta.json", R"({"id": "oddversion", "version": [1, 5]})");
    writePedal("x", "1.5", modeltest::kPedalData, modeltest::kPedalTemplate, root.root); // beside the pedal folder
    const struct {
        const char* id;
        DistortionModelExceptionType expected;
    } cases[] = {
        {"newer", DistortionModelExceptionTypeNeedNewVersion},
        {"nodata", DistortionModelExceptionTypeInvalidFileFormat},
        {"broken", DistortionModelExceptionTypeInvalidFileFormat},
        {"wrongtype", DistortionModelExceptionTypeInvalidFileFormat},
        {"wrongitems", DistortionModelExceptionTypeInvalidFileFormat},
        {"oddversion", DistortionModelExceptionTypeInvalidFileFormat},
        {"../x", DistortionModelExceptionTypeInvalidFileFormat},
        {"absent", DistortionModelExceptionTypeInvalidFileFormat},
    };
    for (const auto& c : cases) {
        auto m = fresh();
        m->loadWithId("good");
        const Json::Value before = m->serializeToJson();
        const std::string icon = m->panel()->getStr("iconImage");
        int events = 0;
        m->on("change:ampId", nullptr, [&](std::string, void*, const OVArgs&) { ++events; });
        try {
            m->loadWithId(c.id);
            ADD_FAILURE() << c.id << " loaded";
        } catch (DistortionModelExceptionType e) {
            EXPECT_EQ(e, c.expected) << c.id;
        }
        EXPECT_EQ(m->getStr("ampId"), "good") << c.id;
        EXPECT_EQ(m->getStr("ampName"), "Name of good") << c.id;
        EXPECT_EQ(m->panel()->getStr("iconImage"), icon) << c.id;
        EXPECT_EQ(m->serializeToJson(), before) << c.id;
        EXPECT_EQ(events, 0) << c.id;
    }
    EXPECT_TRUE(logged("ampVersion(1.51) is larger than appVersion(1.5)"));
}

TEST_F(Pedal, VersionsCompareByComponent) {
    EXPECT_EQ(compareVersionText("1.5", "1.5"), 0);
    EXPECT_EQ(compareVersionText("", "1.5"), -1);
    EXPECT_EQ(compareVersionText("1.51", "1.5"), 1);
    EXPECT_EQ(compareVersionText("1.10", "1.9"), 1);
    EXPECT_EQ(compareVersionText("1.4.9", "1.5"), -1);
}

TEST_F(Pedal, MarkerFilesTagThePedal) {
    const apptest::fs::path dir = writePedal("mine");
    apptest::spit(dir / (std::string(DistortionModel::kMarkerPrefix) + ".zemaamp.user"), "");
    apptest::spit(dir / (std::string(DistortionModel::kMarkerPrefix) + ".zemaamp.download"), "");
    auto m = fresh();
    m->loadWithId("mine");
    EXPECT_TRUE(m->getBool("isCustomOrDownloaded"));
}

TEST(PedalUpgrade, ToneStageTable) {
    auto params = [](int count) {
        Json::Value p(Json::arrayValue);
        for (int i = 0; i < count; ++i) {
            Json::Value e(Json::objectValue);
            e["id"] = i;
            e["value"] = 0.25;
            p.append(e);
        }
        return p;
    };
    const struct {
        const char* id;
        int count;
        double p5;  // parameter 5 before
        size_t after;
        double p5After, p4After, p13After;
    } cases[] = {
        {"zema.toneStage", 12, 0.25, 15, 0.25, 0.25, 0.0},
        {"ZEMA.TONESTAGE", 12, 0.25, 15, 0.25, 0.25, 0.0},
        {"zema.toneStage", 15, 0.25, 15, 0.25, 0.25, 0.25},
        {"zema.toneStage", 12, 0.004, 15, 0.0, 0.0, 0.5},
        {"zema.toneStage", 12, 0.0045, 15, 0.0, 0.0, 0.5},
        {"zema.toneStage", 15, 0.005, 15, 0.005, 0.25, 0.25},
        {"zema.standardDelay", 12, 0.004, 12, 0.004, 0.25, -1},
    };
    for (const auto& c : cases) {
        Json::Value block(Json::objectValue);
        block["id"] = c.id;
        block["params"] = params(c.count);
        block["params"][5]["value"] = c.p5;
        DistortionModel::letCompatibleWithOldPreset(block);
        const Json::Value& p = block["params"];
        ASSERT_EQ(p.size(), c.after) << c.id << " " << c.count;
        EXPECT_DOUBLE_EQ(p[5]["value"].asDouble(), c.p5After) << c.p5;
        EXPECT_DOUBLE_EQ(p[4]["value"].asDouble(), c.p4After) << c.p5;
        if (c.p13After >= 0) {
            EXPECT_DOUBLE_EQ(p[13]["value"].asDouble(), c.p13After) << c.p5;
            EXPECT_DOUBLE_EQ(p[14]["value"].asDouble(), c.p13After) << c.p5;
            EXPECT_EQ(p[12]["id"].asInt(), 12);
            EXPECT_EQ(p[14]["id"].asInt(), 14);
        }
    }
    // Not a block, or parameters of another type: left alone.
    for (const char* text : {R"("zema.toneStage")", R"({"id": "zema.toneStage", "params": 3})"}) {
        Json::Value v = parse(text);
        const Json::Value before = v;
        DistortionModel::letCompatibleWithOldPreset(v);
        EXPECT_EQ(v, before);
    }
}

TEST_F(Pedal, KnobsDriveTheirBlocksAndThePowerKnobTheMixer) {
    writePedal("power1");
    auto m = fresh();
    m->loadWithId("power1");
    m->setParameterAtIndex(0, 0.6f);
    EXPECT_FLOAT_EQ(blockWithId(*m, "zema.predistortion")->paramValueForIndex(0), 0.6f);
    BlockModel* power = blockWithId(*m, "zema.power");
    BlockModel* mixer = blockWithId(*m, "zema.sideChainMixer");
    ASSERT_TRUE(power && mixer);
    m->setParameterAtIndex(4, 0.3f);
    EXPECT_FLOAT_EQ(power->paramValueForIndex(5), 0.3f);
    EXPECT_FLOAT_EQ(mixer->paramValueForIndex(1), 0.3f);
    // Knobs that name no block, or lie outside the panel, change nothing.
    EXPECT_EQ(m->getEffectBlock(5), nullptr);
    EXPECT_EQ(m->getEffectBlock(6), nullptr);
    EXPECT_EQ(m->getEffectBlock(-1), nullptr);
    m->setParameterAtIndex(6, 0.9f);
    m->setParameterAtIndex(-1, 0.9f);
    EXPECT_FLOAT_EQ(mixer->paramValueForIndex(1), 0.3f);
    EXPECT_FLOAT_EQ(m->getDspParameterAtIndex("zema.sideChainMixer", 1), 0.3f);
    EXPECT_FLOAT_EQ(m->getDspParameterAtIndex("zema.none", 1), 0.0f);
}

TEST_F(Pedal, ModulationKnobFollowsTheActiveStage) {
    writePedal("mod1", "1.5", R"({"sigPath": {"blocks": {"items": [
        {"id": "zema.chorusMod", "isActive": true, "params": []},
        {"id": "zema.tremoloMod", "isActive": true, "params": []}]}}})",
               R"({"elements": {"items": [{"indexID": ["zema.chorusMod", "zema.tremoloMod"], "paramID": "0"}]}})");
    auto m = std::make_unique<ZemaModulationModel>();
    m->init();
    m->loadWithPack((pedals / "mod1").string(), 2);
    BlockModel* first = blockWithId(*m, "zema.chorusMod");
    BlockModel* second = blockWithId(*m, "zema.tremoloMod");
    ASSERT_TRUE(first && second);
    const struct {
        bool firstOn, secondOn;
        BlockModel* expected;
    } cases[] = {{true, true, first}, {false, true, second}, {false, false, first}, {true, false, first}};
    for (const auto& c : cases) {
        c.firstOn ? first->activate() : first->deactivate();
        c.secondOn ? second->activate() : second->deactivate();
        EXPECT_EQ(m->getEffectBlock(0), c.expected) << c.firstOn << c.secondOn;
    }
}

TEST_F(Pedal, ModulationTemplatesInTheUsersFolderArePatched) {
    const apptest::fs::path user = root.docs() / "ZEMA_Pedal" / "GlobalPresets";
    const char* five = R"({"elements": {"items": [{"indexID": ["a"], "paramID": "1"}, {"indexID": ["a"], "paramID": "1"},
        {"indexID": ["a"], "paramID": "1"}, {"indexID": ["a"], "paramID": "1"}, {"indexID": ["a"], "paramID": "1"}]}})";
    const char* four = R"({"elements": {"items": [{"indexID": ["a"], "paramID": "1"}, {"indexID": ["a"], "paramID": "1"},
        {"indexID": ["a"], "paramID": "1"}, {"indexID": ["a"], "paramID": "1"}]}})";
    writePedal("m5", "1.5", modeltest::kPedalData, five, user);
    writePedal("m4", "1.5", modeltest::kPedalData, four, user);
    writePedal("outside", "1.5", modeltest::kPedalData, five);
    const struct {
        apptest::fs::path folder;
        int type;
        const char* knob2;
        const char* knob4;
    } cases[] = {
        {user / "m5", 2, "zema.sideChainMixer", "zema.power,zema.sideChainPower"},
        {user / "m5", 1, "a", "a"},
        {user / "m4", 2, "a", "a"},
        {pedals / "outside", 2, "a", "a"},
    };
    for (const auto& c : cases) {
        auto m = std::make_unique<ZemaModulationModel>();
        m->init();
        m->loadWithPack(c.folder.string(), c.type);
        OVCollection* els = m->panel()->elements();
        EXPECT_EQ(els->modelAt(2)->getStr("indexID"), c.knob2) << c.folder << c.type;
        if (els->size() > 4) {
            EXPECT_EQ(els->modelAt(4)->getStr("indexID"), c.knob4) << c.folder << c.type;
        }
    }
    EXPECT_TRUE(logged("should have 6 knobs on control pannel !!"));
}

TEST_F(Pedal, SerialisedFormRestoresTheChainOnly) {
    auto m = fresh();
    const Json::Value j = m->serializeToJson();
    EXPECT_EQ(j.getMemberNames(), (std::vector<std::string>{"panelStyle", "sigPath"}));
    writePedal("fuzz2");
    auto loaded = fresh();
    loaded->loadWithId("fuzz2");
    const Json::Value saved = loaded->serializeToJson();
    auto back = fresh();
    back->deserializeJson(saved);
    EXPECT_EQ(back->serializeToJson()["sigPath"], saved["sigPath"]);
    EXPECT_EQ(back->panel()->elements()->size(), 0);
}

} // namespace
