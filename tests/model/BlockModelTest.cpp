/*
 * Tests BlockModel, the layer between stored JSON and a DSP block. The first two groups use
 * FakeBlock as the core, which records each parameter write and stores binary data, so a test sees
 * exactly what the model asked for and in which order. Fixture joins a model to such a core, and
 * the model owns it from then on. The last group covers the id tables, the normalising of ids and
 * creation from the real effect registry, skipping effects that are not available in the build.
 */
#include "dsp/framework/FxRegistry.h"
#include "engine/ZemaBlock.h"
#include "model/BlockModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Text that does not parse marks the test as failed but does not stop it. The caller then gets
// whatever value the reader left.
Json::Value parse(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errs;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, &errs)) << errs;
    return v;
}

// A DSP block double that records what the model asks of it.
struct FakeBlock : ov::zema::IBlock {
    // Values start at 0.5, so an untouched parameter can be told from one set to 0. The deaths
    // counter is optional and shows when the model deletes the block.
    explicit FakeBlock(int n, int* deaths = nullptr) : values(size_t(n), 0.5f), deaths(deaths) {}
    ~FakeBlock() override { if (deaths) ++*deaths; }
    int paramCount() override { return int(values.size()); }
    // The call is recorded before the range check. A write past the end therefore shows up in sets
    // while values stays as it was, which the impulse loader test relies on for index 8.
    void setParam(int i, float v) override {
        sets.emplace_back(i, v);
        if (i >= 0 && i < paramCount()) values[size_t(i)] = v;
    }
    float paramValue(int i) override { return (i >= 0 && i < paramCount()) ? values[size_t(i)] : 0.0f; }
    std::string getId() override { return "fake"; }
    std::string paramValueString(int) override { return {}; }
    bool isActive() override { return active; }
    void activate() override { ++activations; active = true; }
    void deactivate() override { ++deactivations; active = false; }
    void reset() override {}
    bool isSelected() override { return false; }
    void select() override {}
    void unselect() override {}
    int getRealtimeData(int, void*, int) override { return 0; }
    int realtimeDataSize(int) override { return 0; }
    int getBinaryData(int, void*, int) override { return 0; }
    // Sizes are in bytes and samples are four-byte floats. At most size bytes are copied, and the
    // number copied is returned. Only this overload carries data; the one without the last
    // argument returns 0.
    int getBinaryData(int, void* d, int size, int) override {
        const int n = std::min<int>(size, int(binary.size() * 4));
        std::memcpy(d, binary.data(), size_t(n));
        return n;
    }
    int getBinaryDataSize(int) override { return 0; }
    int getBinaryDataSize(int, int) override { return int(binary.size() * 4); }
    int setBinaryData(int, void*, int) override { return 0; }
    // Replaces the stored samples. The size is in bytes, so 12 bytes give three floats.
    int setBinaryData(int, void* d, int size, int) override {
        binary.assign(static_cast<float*>(d), static_cast<float*>(d) + size / 4);
        return 1;
    }
    std::vector<float> values;
    std::vector<float> binary;
    // Every setParam call in order, including those with an index out of range.
    std::vector<std::pair<int, float>> sets;
    bool active = false;
    int activations = 0, deactivations = 0;
    // Points at a counter owned by the test, which has to outlive the block because the destructor
    // writes to it.
    int* deaths;
};

// Sets up a model with a fake core. init() comes before setCore, and fake is a plain pointer for
// looking inside, since the model deletes the block.
struct Fixture {
    explicit Fixture(int n) {
        model.init();
        fake = new FakeBlock(n, &deaths);
        model.setCore(fake);
    }
    // Declared before model, so it is destroyed after it. The block's destructor, run by the
    // model, still finds the counter.
    int deaths = 0;
    BlockModel model;
    FakeBlock* fake;
};

} // namespace

// Parameters are also properties named "#" plus the index. Note the argument order of
// setParamValueTo: value first, then index.
TEST(BlockModelCore, ParametersGoToTheCoreAndNotify) {
    Fixture f(7);
    std::vector<std::string> events;
    f.model.on("change:#3", nullptr, [&](std::string ev, void*, const OVArgs& a) {
        events.push_back(ev + "=" + std::to_string(a.at("newValue")->toFloat()));
    });
    f.model.setParamValueTo(0.25f, 3);
    // One call gives one write to the core and one "change:#3" event.
    ASSERT_EQ(f.fake->sets.size(), 1u);
    EXPECT_EQ(f.fake->sets[0], std::make_pair(3, 0.25f));
    EXPECT_EQ(events, (std::vector<std::string>{"change:#3=0.250000"}));
    f.fake->values[3] = 0.9f; // reads come from the core, not the stored value
    EXPECT_FLOAT_EQ(f.model.paramValueForIndex(3), 0.9f);
    // Seven parameters mean indexes 0 to 6, so "#7" is one past the end and gives null, as does a
    // negative index.
    EXPECT_EQ(f.model.get("#7"), nullptr);
    EXPECT_EQ(f.model.get("#-1"), nullptr);
    EXPECT_FLOAT_EQ(f.model.get("#")->toFloat(), 0.5f);  // "#" reads parameter 0
    // Text after the digits is ignored, so "#2x" reads parameter 2.
    f.fake->values[2] = 0.125f;
    EXPECT_FLOAT_EQ(f.model.get("#2x")->toFloat(), 0.125f);
    f.model.setParamValueTo(std::nanf(""), 1); // refused
    EXPECT_EQ(f.fake->sets.size(), 1u);
}

TEST(BlockModelCore, PowerAndSelection) {
    Fixture f(2);
    int changes = 0;
    f.model.onPropertyChange("isActive", nullptr, [&](std::string, void*, const OVArgs&) { ++changes; });
    f.model.activate();
    f.model.activate(); // already on: no core call, still an event
    EXPECT_EQ(f.fake->activations, 1);
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(f.model.isActive());
    f.model.deactivate();
    EXPECT_EQ(f.fake->deactivations, 1);
    // Selection is kept as text and only the exact word "true" counts. "True" and "1" both mean
    // not selected.
    for (auto [text, sel] : std::vector<std::pair<std::string, bool>>{{"true", true}, {"True", false}, {"1", false}, {"", false}}) {
        f.model.set("selected", __OVValue__(text));
        EXPECT_EQ(f.model.isSelected(), sel) << text;
    }
}

// The model deletes the core it holds, both when another replaces it and when the model itself
// goes. The inner scope ends the model's life before the second count, so deaths goes from 1 to 2.
TEST(BlockModelCore, CoreOwnership) {
    int deaths = 0;
    {
        BlockModel m;
        m.init();
        m.setCore(new FakeBlock(1, &deaths));
        m.setCore(new FakeBlock(1, &deaths)); // the previous core goes
        EXPECT_EQ(deaths, 1);
    }
    EXPECT_EQ(deaths, 2);
}

TEST(BlockModelJson, PlainBlockReadsParamsThenPower) {
    Fixture f(3);
    // Switched on beforehand, so that a missing "isActive" visibly turns it off.
    f.fake->active = true;
    // Entry 1 is usable. The others have a text value, are not an object, or carry an id beyond
    // the three parameters, and reading must get past all of them.
    f.model.deserializeJson(parse(R"({"id":"zema.preamp","params":[{"id":1,"value":0.5},{"id":2,"value":"x"},7,{"id":9,"value":0.1}]})"));
    EXPECT_FLOAT_EQ(f.fake->values[1], 0.5f);
    EXPECT_FALSE(f.fake->active); // no "isActive": switched off
    EXPECT_EQ(f.model.getStr("id"), "zema.preamp");
    EXPECT_EQ(f.model.getStr("name"), "Untitled");

    f.model.deserializeJson(parse(R"({"id":"zema.preamp","isActive":true,"selected":"true","name":"Pre","params":[{"id":0,"value":0.75}]})"));
    Json::Value out = f.model.serializeToJson();
    EXPECT_EQ(out["isActive"], Json::Value(true));
    EXPECT_EQ(out["selected"], Json::Value("true"));
    EXPECT_EQ(out["name"], Json::Value("Pre"));
    // All three parameters are written although the JSON gave only one, because the list is built
    // from the block's parameters and not from what was read.
    ASSERT_EQ(out["params"].size(), 3u);
    EXPECT_EQ(out["params"][0]["id"], Json::Value(0));
    EXPECT_FLOAT_EQ(out["params"][0]["value"].asFloat(), 0.75f);

    Fixture g(3); // round trip
    g.model.deserializeJson(out);
    EXPECT_EQ(g.model.serializeToJson(), out);
}

// For this block, entry 0 holds an array of samples, so the number belonging to parameter 0
// travels under id 100. The array becomes binary data, with the text item read as 0.
TEST(BlockModelJson, ToneMatchingBinaryAndSavedParameterZero) {
    Fixture f(3);
    f.model.deserializeJson(parse(R"({"id":"zema.toneMatching","params":[{"id":0,"value":[1,2.5,"x"]},
        {"id":100,"value":0.7},{"id":1,"value":0.2},{"id":101,"value":0.9},{"id":104,"value":0.9}]})"));
    EXPECT_EQ(f.fake->binary, (std::vector<float>{1.0f, 2.5f, 0.0f}));
    // Only two parameter writes happen, and the order matters: parameter 1 from its own entry,
    // then parameter 0 with the 0.7 saved under id 100. Ids 101 and 104 cause none.
    ASSERT_EQ(f.fake->sets.size(), 2u);
    EXPECT_EQ(f.fake->sets[0], std::make_pair(1, 0.2f));
    EXPECT_EQ(f.fake->sets[1], std::make_pair(0, 0.7f));
    Json::Value out = f.model.serializeToJson();
    const Json::Value& p = out["params"];
    // Three parameters give four entries, because parameter 0 is written twice: as the array under
    // id 0 and as the number under id 100.
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0]["id"].asInt(), 0);
    EXPECT_EQ(p[0]["value"].size(), 3u);
    EXPECT_EQ(p[1]["id"].asInt(), 100);
    EXPECT_FLOAT_EQ(p[1]["value"].asFloat(), 0.7f);
    EXPECT_EQ(p[2]["id"].asInt(), 1);
    EXPECT_EQ(p[3]["id"].asInt(), 2);

    Fixture g(3);
    g.model.deserializeJson(parse(R"({"id":"zema.toneMatching","params":[{"id":1,"value":0.2}]})"));
    // Without an entry 100, parameter 0 is still written last, as 0. It does not keep the block's
    // earlier 0.5.
    EXPECT_EQ(g.fake->sets.back(), std::make_pair(0, 0.0f));
}

// An impulse loader stores its samples as one more entry after the ordinary parameters, and the
// details of the wave file as properties beside the list.
TEST(BlockModelJson, ImpulseLoaderRoundTrip) {
    Fixture f(8);
    // A bare model lacks the wave properties that creation by id adds, so the test sets them
    // itself, with a float rate and an unsigned bit depth.
    f.model.set("id", __OVValue__(std::string("zema.IRLoader")));
    f.model.set("wavFileName", __OVValue__(std::string()));
    f.model.set("wavSampleRate", __OVValue__(0.0f));
    f.model.set("wavBitDepth", __OVValue__(uint32_t(0)));
    f.fake->binary = {0.5f, -0.25f};
    f.model.set("wavFileName", __OVValue__(std::string("ir.wav")));
    f.model.set("wavSampleRate", __OVValue__(48000.0f));
    f.model.set("wavBitDepth", __OVValue__(uint32_t(24)));
    Json::Value out = f.model.serializeToJson();
    // Eight parameters plus one entry for the samples. The extra one takes the next id, 8, and
    // holds an array of two values.
    ASSERT_EQ(out["params"].size(), 9u);
    EXPECT_EQ(out["params"][8]["id"].asInt(), 8);
    EXPECT_EQ(out["params"][8]["value"].size(), 2u);
    EXPECT_EQ(out["wavBitDepth"], Json::Value(24u));

    Fixture g(8);
    g.model.deserializeJson(out);
    EXPECT_EQ(g.fake->binary, (std::vector<float>{0.5f, -0.25f}));
    EXPECT_EQ(g.model.getStr("wavFileName"), "ir.wav");
    EXPECT_FLOAT_EQ(g.model.getFloat("wavSampleRate"), 48000.0f);
    EXPECT_EQ(g.model.getUInt32("wavBitDepth"), 24u);
    // Parameters 0..7 from their entries, then #8 with the rate (the core has exactly 8).
    ASSERT_EQ(g.fake->sets.size(), 9u);
    // Index 8 lies outside the eight values, so this write is visible only in the list of calls.
    EXPECT_EQ(g.fake->sets.back(), std::make_pair(8, 48000.0f));

    Fixture h(8);
    h.model.deserializeJson(parse(R"({"id":"zema.IRLoader","params":[{"id":5,"value":[1]}]})"));
    // A missing rate becomes -1 and is still sent to the block as the last write.
    EXPECT_FLOAT_EQ(h.model.getFloat("wavSampleRate"), -1.0f);
    EXPECT_EQ(h.fake->sets.back(), std::make_pair(8, -1.0f));
    EXPECT_TRUE(h.fake->binary.empty()); // position 5 does not exist: nothing loaded
}

// Each text has the wrong type somewhere, from the root down to single fields, and one id is the
// largest unsigned 32-bit number, which does not fit in an int. A name that is missing or not text
// must leave the earlier name in place, and the model must still serialise afterwards.
TEST(BlockModelJson, MalformedInputNeverThrows) {
    for (const char* text : {"null", "[]", "3", R"({"id":5})", R"({"params":{}})", R"({"params":[[],null,"a"]})",
                             R"({"id":"zema.IRLoader","params":[{"id":4294967295,"value":[]}],"wavBitDepth":"x"})",
                             R"({"id":"zema.toneMatching","params":[{"id":0,"value":{"a":1}}]})",
                             R"({"isActive":"yes","selected":true,"name":[1]})"}) {
        Fixture f(2);
        f.model.set("name", __OVValue__(std::string("keep")));
        EXPECT_NO_THROW(f.model.deserializeJson(parse(text))) << text;
        EXPECT_EQ(f.model.getStr("name"), "keep") << text;
        EXPECT_NO_THROW(f.model.serializeToJson());
    }
}

// ---- ids and creation with the registry ----

TEST(BlockIds, TablesIgnoreCaseButNotIndexes) {
    // Letter case makes no difference in these lookups, but a trailing index does: "zema.panMod1"
    // is not found, so indexed ids need normalising before such a lookup.
    EXPECT_TRUE(BlockModel::isMod2StagePresetID("ZEMA.PANMOD"));
    EXPECT_FALSE(BlockModel::isMod2StagePresetID("zema.panMod1"));
    EXPECT_TRUE(BlockModel::isCabIrCelestionPresetID("ZA2.KorvexCab"));
    EXPECT_TRUE(BlockModel::isDelayStagePresetID("zema.tapedelay"));
    EXPECT_TRUE(BlockModel::isMod1StagePresetID("zema.rotaryMod"));
    EXPECT_TRUE(BlockModel::isPedalPowerModuleID("zema.sideChainPower"));
    EXPECT_EQ(BlockModel::BLOCK_NAME_TABLE.at(BlockModel::kKorvexCab), "ZA2.KorvexCab");
    // The size is fixed here, so adding or removing a block name means changing this number too.
    EXPECT_EQ(BlockModel::BLOCK_NAME_TABLE.size(), 22u);
}

// Normalising removes the index that tells several blocks of one kind apart. In pedal mode both
// digits go, as in "zema.eq12" to "zema.eq". Ids without an index, or without a dot, come back
// unchanged.
TEST(BlockIds, Normalisation) {
    struct Case {
        const char* in;
        bool pedal;
        const char* out;
    } cases[] = {
        {"zema.eq1", false, "zema.eq"},         {"zema.peaveyeq1", false, "zema.peaveyeq"},
        {"zema.filter2", false, "zema.filter"}, {"zema.preamp", false, "zema.preamp"},
        {"zema.bdeq12", true, "zema.bdeq"},     {"zema.eq12", true, "zema.eq"},
        {"zema.filter1", true, "zema.filter"},  {"zema.peaveyeq", false, "zema.peaveyeq"},
        {"zema.peaveyeq", true, "zema.peaveyeq"}, {"noDot", false, "noDot"},
    };
    for (const auto& c : cases) EXPECT_EQ(BlockModel::normalisedId(c.in, c.pedal), c.out) << c.in;
}

// The model keeps the id it was asked for, index included, while its core reports the registry
// name. A request for "zema.eq1" gives a model with that id and a core named "zema.eq". Pedal ids
// map to registry names with other prefixes: "zema.eq12" becomes "ZD.GEQ".
TEST(BlockIds, CreationBuildsTheRegistryEffect) {
    struct Case {
        const char* id;
        bool pedal;
        const char* dsp;
    } cases[] = {
        {"zema.eq1", false, "zema.eq"},           {"zema.peaveyeq1", false, "zema.peaveyeq"},
        {"zema.filter2", false, "zema.filter"},   {"zema.preamp", false, "zema.preamp"},
        {"zema.bdeq12", true, "ZD.EQ"},           {"zema.eq12", true, "ZD.GEQ"},
        {"zema.filter1", true, "ZD.Filter"},      {"zema.standardDelay", true, "ZemaDelay.StandardDelay"},
        {"zema.toneStage", true, "ZemaDelay.ToneStage"}, {"zema.predistortion", true, "ZD.PreDist"},
        {"zema.sideChainPower", true, "ZemaPedal.Power"},
    };
    for (const auto& c : cases) {
        // An effect that is not built in is passed over, so the test also holds for builds with
        // fewer effects.
        if (!DSPLib::IsFxAvailable(c.dsp)) continue;
        // Both creation functions return a plain pointer that the caller has to delete, hence the
        // unique_ptr.
        std::unique_ptr<BlockModel> m(c.pedal ? BlockModel::createDistortionBlockWithId(c.id)
                                              : BlockModel::createBlockWithId(c.id));
        ASSERT_NE(m, nullptr) << c.id;
        EXPECT_EQ(m->getStr("id"), c.id);
        ASSERT_NE(m->core, nullptr);
        EXPECT_EQ(m->core->getId(), c.dsp);
        EXPECT_TRUE(m->ownsCore);
        const std::string id = c.id;
        // The two delay stages need their own wrapper classes around the effect, so the type of
        // the core is checked and not only its id.
        if (id == "zema.standardDelay") {
            EXPECT_NE(dynamic_cast<ov::zema::DelayStageImpl*>(m->core), nullptr);
        }
        if (id == "zema.toneStage") {
            EXPECT_NE(dynamic_cast<ov::zema::ToneStageImpl*>(m->core), nullptr);
        }
        // The model drives the real effect.
        if (m->core->paramCount() > 0) {
            m->setParamValueTo(0.3f, 0);
            EXPECT_NEAR(m->paramValueForIndex(0), 0.3f, 1e-6f) << c.id;
        }
    }
    // An unknown id gives null from both functions and not an exception, so callers have to check
    // the result.
    EXPECT_EQ(BlockModel::createBlockWithId("zema.noSuchBlock"), nullptr);
    EXPECT_EQ(BlockModel::createDistortionBlockWithId("zema.noSuchBlock"), nullptr);
}

TEST(BlockIds, ImpulseLoaderPropertiesAndRate) {
    if (!DSPLib::IsFxAvailable("zema.IRLoader")) GTEST_SKIP();
    std::unique_ptr<BlockModel> ir(BlockModel::createBlockWithId("zema.IRLoader"));
    // Creation already adds the wave properties, so get() finds them before any file is loaded.
    ASSERT_NE(ir, nullptr);
    EXPECT_NE(ir->get("wavFileName"), nullptr);
    EXPECT_NE(ir->get("wavBitDepth"), nullptr);
    std::unique_ptr<BlockModel> indexed(BlockModel::createBlockWithId("zema.IRLoader1"));
    EXPECT_EQ(indexed, nullptr); // not an id of the registry
}

TEST(BlockIds, FractionalInitRateIsTruncated) {
    // Takes the first registry id that starts with "zema." and that normalising leaves alone, so
    // creation looks up exactly that effect.
    std::string id;
    for (const std::string& f : DSPLib::GetFxIds())
        if (f.rfind("zema.", 0) == 0 && BlockModel::normalisedId(f, false) == f) { id = f; break; }
    if (id.empty()) GTEST_SKIP() << "no zema. block built";
    // The rate is a static shared by all block models. It is put back right after creation, before
    // the assertions, because a failing ASSERT leaves the function at once.
    const float saved = BlockModel::_initSampleRate;
    // Chosen so that rounding and truncating differ: 48000.9 would round to 48001 but must arrive
    // as 48000.
    BlockModel::_initSampleRate = 48000.9f;
    std::unique_ptr<BlockModel> m(BlockModel::createBlockWithId(id));
    BlockModel::_initSampleRate = saved;
    ASSERT_NE(m, nullptr) << id;
    auto* impl = dynamic_cast<ov::zema::BlockImpl*>(m->core);
    ASSERT_NE(impl, nullptr);
    EXPECT_EQ(impl->systemParam.sampleRate, 48000);
}
