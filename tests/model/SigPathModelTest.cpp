/*
 * Checks how SigPathModel reads a JSON chain, what it changes in older designs, and how it writes
 * the chain back. Reading creates a BlockModel for an item, and that asks BlockModel::coreFactory
 * for a DSP core; the factory here returns a StandIn that remembers the registry id and kind it
 * was asked for. The tests compare the model's block ids with those cores, and with a
 * RecordingPath where a live chain is attached. init is called on a model before anything is read
 * into it.
 */
#include "engine/ZemaBlock.h"
#include "model/BlockModel.h"
#include "model/SigPathModel.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using ov::zema::IBlock;

namespace {

// A syntax error marks the test as failed and prints the parser's message, but EXPECT_TRUE does
// not stop it, so the caller still gets back whatever v holds.
Json::Value parse(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errs;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, &errs)) << errs;
    return v;
}

// A DSP block double with six parameters; it knows which registry id and kind it stands for.
struct StandIn : IBlock {
    StandIn(std::string id, BlockModel::CoreKind k) : dsp(std::move(id)), kind(k) {}
    int paramCount() override { return 6; }
    // An index outside 0 to 5 is ignored here and reads as 0 below, so a design with more
    // parameters cannot write past the array.
    void setParam(int i, float v) override { if (i >= 0 && i < 6) values[i] = v; }
    float paramValue(int i) override { return (i >= 0 && i < 6) ? values[i] : 0.0f; }
    std::string getId() override { return dsp; }
    std::string paramValueString(int) override { return {}; }
    bool isActive() override { return active; }
    void activate() override { active = true; }
    void deactivate() override { active = false; }
    void reset() override {}
    bool isSelected() override { return false; }
    void select() override {}
    void unselect() override {}
    int getRealtimeData(int, void*, int) override { return 0; }
    int realtimeDataSize(int) override { return 0; }
    int getBinaryData(int, void*, int) override { return 0; }
    int getBinaryData(int, void*, int, int) override { return 0; }
    int getBinaryDataSize(int) override { return 0; }
    int getBinaryDataSize(int, int) override { return 0; }
    int setBinaryData(int, void*, int) override { return 0; }
    int setBinaryData(int, void*, int, int) override { return 0; }
    std::string dsp;
    BlockModel::CoreKind kind;
    float values[6] = {};
    bool active = false;
};

// Stands in for the registry: every id is known except those starting with "bad.".
class StandInRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        BlockModel::coreFactory = [](const std::string& id, BlockModel::CoreKind k,
                                     const ov::audioprocessor::SystemParam&) -> IBlock* {
            // The exception is how an unbuildable id is reported; createBlockWithId turns it into
            // a null pointer, and a chain being read has to recover from it.
            if (id.rfind("bad.", 0) == 0) throw std::invalid_argument("invalid fxid");
            return new StandIn(id, k);
        };
    }
    void TearDown() override { BlockModel::coreFactory = nullptr; }
};

// A live chain double that records the edits.
struct RecordingPath : ov::zema::ISigPath {
    int blockCount() override { return int(blocks.size()); }
    IBlock* getBlock(int i) override { return blocks.at(size_t(i)); }
    // The vector holds plain pointers and deletes none of them. Inserting shifts later blocks up,
    // and i may equal the current size, which appends.
    void addBlock(IBlock* b, int i) override { blocks.insert(blocks.begin() + i, b); }
    void removeBlock(int i) override { blocks.erase(blocks.begin() + i); }
    void exchangeBlock(int, int) override {}
    void addVolumeAdjust(int) override {}
    void removeVolumeAdjust() override {}
    std::vector<IBlock*> blocks;
};

// These are the designer ids kept in the model, which can differ from the registry id in the
// core's dsp: a pedal's zema.sideChainPower has a core made as ZemaPedal.Power.
std::vector<std::string> ids(const SigPathModel& m) {
    std::vector<std::string> out;
    for (int i = 0; i < m.blocks()->size(); ++i) out.push_back(m.blocks()->modelAt(i)->getStr("id"));
    return out;
}

// The result is null if the core is not a StandIn, and modelAt(i) must be a BlockModel because the
// static_cast does not check it.
StandIn* coreOf(const SigPathModel& m, int i) {
    return dynamic_cast<StandIn*>(static_cast<BlockModel*>(m.blocks()->modelAt(i))->core);
}

} // namespace

// The same designer id can lead to different cores: zema.predistortion stays as it is for an amp
// but becomes ZD.PreDist for a pedal. A trailing number that tells blocks of one type apart is
// dropped, so the amp's zema.eq1 asks for zema.eq and the pedal's zema.eq12 for ZD.GEQ. Delay and
// tone stages must also ask for their own core kind.
TEST_F(StandInRegistry, CreationMapsPedalIdsAndChoosesStageClasses) {
    struct Case {
        const char* id;
        bool pedal;
        const char* dsp;
        BlockModel::CoreKind kind;
    } cases[] = {
        {"zema.eq1", false, "zema.eq", BlockModel::CoreKind::Plain},
        {"zema.peaveyeq1", false, "zema.peaveyeq", BlockModel::CoreKind::Plain},
        {"zema.filter2", false, "zema.filter", BlockModel::CoreKind::Plain},
        {"zema.predistortion", false, "zema.predistortion", BlockModel::CoreKind::Plain},
        {"zema.bdeq12", true, "ZD.EQ", BlockModel::CoreKind::Plain},
        {"zema.eq12", true, "ZD.GEQ", BlockModel::CoreKind::Plain},
        {"zema.filter1", true, "ZD.Filter", BlockModel::CoreKind::Plain},
        {"zema.standardDelay", true, "ZemaDelay.StandardDelay", BlockModel::CoreKind::DelayStage},
        {"zema.toneStage", true, "ZemaDelay.ToneStage", BlockModel::CoreKind::ToneStage},
        {"zema.predistortion", true, "ZD.PreDist", BlockModel::CoreKind::Plain},
        {"zema.sideChainPower", true, "ZemaPedal.Power", BlockModel::CoreKind::Plain},
    };
    for (const auto& c : cases) {
        std::unique_ptr<BlockModel> m(c.pedal ? BlockModel::createDistortionBlockWithId(c.id)
                                              : BlockModel::createBlockWithId(c.id));
        ASSERT_NE(m, nullptr) << c.id;
        auto* s = dynamic_cast<StandIn*>(m->core);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->dsp, c.dsp) << c.id;
        EXPECT_EQ(s->kind, c.kind) << c.id;
        // The model keeps the id with its number, since that is what gets saved; the mapped name
        // goes no further than the core.
        EXPECT_EQ(m->getStr("id"), c.id);
    }
    std::unique_ptr<BlockModel> ir(BlockModel::createBlockWithId("zema.IRLoader"));
    EXPECT_NE(ir->get("wavFileName"), nullptr);
    std::unique_ptr<BlockModel> ir1(BlockModel::createBlockWithId("zema.IRLoader1"));
    // This looks in the property map itself, so it shows that the key was never added for the
    // numbered id, not merely that its value is null.
    EXPECT_EQ(ir1->properties().count("wavFileName"), 0u);
    EXPECT_EQ(BlockModel::createBlockWithId("bad.block"), nullptr);
}

// A chain without zema.toneMatching gets one appended, switched off. With two blocks given, the
// model and the live chain both end up with three.
TEST_F(StandInRegistry, ToneMatchingMigrationAndMirroring) {
    SigPathModel m;
    m.init();
    RecordingPath path;
    // Once core is set, the model's edits are mirrored into the path, so it must be attached
    // before the read.
    m.core = &path;
    m.deserializeJson(parse(R"({"blocks":{"items":[{"id":"zema.preamp","isActive":true},{"id":"zema.tonestack"}]}})"));
    EXPECT_EQ(ids(m), (std::vector<std::string>{"zema.preamp", "zema.tonestack", "zema.toneMatching"}));
    ASSERT_EQ(path.blocks.size(), 3u);
    // Model and live chain share the same core object, so a change made through the model is heard
    // without copying.
    EXPECT_EQ(path.blocks[2], static_cast<BlockModel*>(m.blocks()->modelAt(2))->core);
    EXPECT_FALSE(coreOf(m, 2)->active);
    // Amp blocks only: the amp factory keeps designer ids as registry ids.
    EXPECT_EQ(coreOf(m, 0)->dsp, "zema.preamp");

    Json::Value out = m.serializeToJson();
    ASSERT_EQ(out["blocks"]["items"].size(), 3u);
    // Read again: the old blocks leave the live chain first.
    m.deserializeJson(out);
    // Leftover blocks would make this six, and a second migration would make it four. The
    // comparison after it shows that a migrated chain reads and writes back unchanged.
    EXPECT_EQ(path.blocks.size(), 3u);
    EXPECT_EQ(m.serializeToJson(), out);
}

// Both blocks are read as off and then activated. The preamp is still written as off, its state
// from the document, while the equalizer is written with its current state, on.
TEST_F(StandInRegistry, AmpBlocksKeepThePowerStateTheyWereReadWith) {
    SigPathModel m;
    m.init();
    m.deserializeJson(parse(R"({"blocks":{"items":[{"id":"zema.preamp","isActive":false},{"id":"zema.eq1","isActive":false}]}})"));
    static_cast<BlockModel*>(m.blocks()->modelAt(0))->activate();
    static_cast<BlockModel*>(m.blocks()->modelAt(1))->activate();
    Json::Value items = m.serializeToJson()["blocks"]["items"];
    EXPECT_EQ(items[0]["isActive"], Json::Value(false));
    EXPECT_EQ(items[1]["isActive"], Json::Value(true));
}

// An active modulation block together with zema.power makes reading rename the power block to
// zema.sideChainPower and append a mixer at index 4, behind the tone matching block. Writing turns
// the power id back into zema.power, so the saved design keeps the older name.
TEST_F(StandInRegistry, SideChainMigrationOfModulationPedal) {
    SigPathModel m;
    m.init();
    m.deserializeJson(parse(R"({"blocks":{"items":[
        {"id":"zema.chorusMod","isActive":true,"params":[{"id":0,"value":0},{"id":1,"value":0},{"id":2,"value":0},
          {"id":3,"value":0},{"id":4,"value":0},{"id":5,"value":0.3}]},
        {"id":"zema.power","isActive":true},{"id":"zema.predistortion"},{"id":"zema.toneMatching"}]}})"));
    EXPECT_EQ(ids(m), (std::vector<std::string>{"zema.chorusMod", "zema.sideChainPower", "zema.predistortion",
                                                "zema.toneMatching", "zema.sideChainMixer"}));
    StandIn* mixer = coreOf(m, 4);
    EXPECT_EQ(mixer->dsp, "ZemaPedal.SideChainMixer");
    EXPECT_TRUE(mixer->active);
    // The mixer's first parameter comes from the modulation block's parameter 5, here 0.3, and its
    // second is set to 1.
    EXPECT_FLOAT_EQ(mixer->values[0], 0.3f);
    EXPECT_FLOAT_EQ(mixer->values[1], 1.0f);
    EXPECT_EQ(coreOf(m, 1)->dsp, "ZemaPedal.Power");
    // The presence of pedal stages sends the whole chain through the pedal mapping; an amp chain
    // would have kept zema.predistortion.
    EXPECT_EQ(coreOf(m, 2)->dsp, "ZD.PreDist"); // pedal factory
    Json::Value items = m.serializeToJson()["blocks"]["items"];
    EXPECT_EQ(items[1]["id"], Json::Value("zema.power"));
    EXPECT_EQ(m.modStageBlock(), m.blocks()->modelAt(0));
}

TEST_F(StandInRegistry, SideChainMixWithDelayAndExistingMixer) {
    SigPathModel m;
    m.init();
    m.deserializeJson(parse(R"({"blocks":{"items":[{"id":"zema.chorusMod","isActive":true,"params":[0,0,0,0,0,{"value":0.3}]},
        {"id":"zema.tapeDelay"},{"id":"zema.toneMatching"}]}})"));
    // The mixer is appended at index 3. With a delay in the chain its first parameter is 1,
    // although the modulation block again carries 0.3 in sixth place.
    EXPECT_FLOAT_EQ(coreOf(m, 3)->values[0], 1.0f);
    EXPECT_NE(m.delayStageBlock(), nullptr);

    SigPathModel n;
    n.init();
    n.deserializeJson(parse(R"({"blocks":{"items":[{"id":"zema.panMod"},{"id":"ZEMA.SIDECHAINMIXER"},{"id":"zema.power"},
        {"id":"zema.power1"},{"id":"zema.toneMatching"}]}})"));
    // The upper-case id counts as an existing mixer, so none is added and its spelling is kept.
    // The power block is still renamed, but zema.power1 is not an exact match and stays as it is,
    // also when written.
    EXPECT_EQ(ids(n), (std::vector<std::string>{"zema.panMod", "ZEMA.SIDECHAINMIXER", "zema.sideChainPower",
                                                "zema.power1", "zema.toneMatching"}));
    Json::Value items = n.serializeToJson()["blocks"]["items"];
    EXPECT_EQ(items[2]["id"], Json::Value("zema.power"));
    EXPECT_EQ(items[3]["id"], Json::Value("zema.power1"));
}

// Reading replaces the chain, so a failure halfway must bring back the old blocks with their
// values, including the preamp's 0.4, in the model and in the live chain alike.
TEST_F(StandInRegistry, FailedReadRestoresThePreviousChain) {
    SigPathModel m;
    m.init();
    RecordingPath path;
    m.core = &path;
    m.deserializeJson(parse(R"({"blocks":{"items":[{"id":"zema.preamp","params":[{"id":1,"value":0.4}]},{"id":"zema.toneMatching"}]}})"));
    const Json::Value before = m.serializeToJson();
    // The first document fails at its second block, after a good one has already been built; the
    // others have no block list, or are not even an object.
    for (const char* bad : {R"({"blocks":{"items":[{"id":"zema.preamp"},{"id":"bad.block"}]}})", R"({"nothing":1})", "[]",
                            "null"}) {
        EXPECT_NO_THROW(m.deserializeJson(parse(bad))) << bad;
        EXPECT_EQ(m.serializeToJson(), before) << bad;
        // Two means that the half-read chain has left the path and the restored blocks are in it
        // once.
        EXPECT_EQ(path.blocks.size(), 2u) << bad;
    }
}

// If restoring fails too, it must not start another restore. The factory set here replaces the one
// from SetUp and is cleared by TearDown like it.
TEST_F(StandInRegistry, UnrecoverableChainEndsEmptyInsteadOfLooping) {
    BlockModel::coreFactory = [](const std::string&, BlockModel::CoreKind, const ov::audioprocessor::SystemParam&) -> IBlock* {
        throw std::invalid_argument("invalid fxid"); // nothing can be built, not even the backup
    };
    SigPathModel m;
    m.init();
    EXPECT_NO_THROW(m.deserializeJson(parse(R"({"blocks":{"items":[{"id":"zema.preamp"}]}})")));
    EXPECT_EQ(m.blocks()->size(), 0);
}

// The first active modulation block is chosen; if none is active, the first one in the chain.
// Tremolo alone being on gives tremolo, while both on or both off gives chorus.
TEST_F(StandInRegistry, ModStageAndSelection) {
    struct Case {
        bool chorus, tremolo;
        const char* expected;
    } cases[] = {{false, true, "zema.tremoloMod"}, {true, true, "zema.chorusMod"}, {false, false, "zema.chorusMod"}};
    for (const auto& c : cases) {
        SigPathModel m;
        m.init();
        // The selected flag is a string here and must count as true like a boolean. It does not
        // affect the modulation stage: tremolo is selected in all three cases.
        Json::Value j = parse(R"({"blocks":{"items":[{"id":"zema.chorusMod"},{"id":"zema.tremoloMod","selected":"true"},
            {"id":"zema.sideChainMixer"},{"id":"zema.toneMatching"}]}})");
        j["blocks"]["items"][0]["isActive"] = c.chorus;
        j["blocks"]["items"][1]["isActive"] = c.tremolo;
        m.deserializeJson(j);
        ASSERT_NE(m.modStageBlock(), nullptr);
        EXPECT_EQ(m.modStageBlock()->getStr("id"), c.expected);
        EXPECT_EQ(m.getStr("selBlock"), "zema.tremoloMod");
    }
    SigPathModel only;
    only.init();
    only.deserializeJson(parse(R"({"blocks":{"items":[{"id":"zema.tremoloMod","isActive":true},{"id":"zema.toneMatching"}]}})"));
    EXPECT_EQ(only.modStageBlock()->getStr("id"), "zema.tremoloMod");
    // No item in this design is selected, so the property stays unset instead of falling back to
    // the first block.
    EXPECT_EQ(only.get("selBlock"), nullptr);
}
