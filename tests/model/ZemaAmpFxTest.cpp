/*
 * Checks the amp effects ZemaAmp and ZemaAmp2 from audio processing through to saved presets. A
 * design is read into the effect's amp model, which fills headChain and cabChain with the blocks'
 * cores, so the tests change one side and look at the other. The second constructor argument is
 * the amp part, 0 in the head effects and 1 in the cabinet effects. The cabinet tests cover mono
 * and stereo handling, swapping a cabinet for another and carrying its settings to a second amp.
 * The rest cover power states, system parameters, parameter texts, meta data and the interfaces a
 * host of the amp uses.
 */
#include "AmpFixture.h"

#include "engine/ZemaAmpFx.h"

#include <cmath>

using namespace amptest;
using modeltest::parse;
using ov::audioprocessor::BlockBuffers;
using ov::audioprocessor::SerialAudioProcessorGroup;
using ov::zema::CabSigpath;
using ov::zema::ZemaAmp;
using ov::zema::ZemaAmp2;

namespace {

// Both channels get buffers even for a mono signal, because the cabinet chain may widen it in
// place. The second input channel is half the first for stereo and zero for mono, so a widened
// input can be told from an untouched one. p takes its pointers from in and out, so it must not be
// used after the Signal is gone.
struct Signal {
    Signal(int n, int channels) {
        for (int c = 0; c < 2; ++c) {
            in.size(c, n, true);
            out.size(c, n, true);
        }
        for (int i = 0; i < n; ++i) {
            in[0].data[i] = std::sin(0.1f * float(i));
            in[1].data[i] = channels == 2 ? 0.5f * in[0].data[i] : 0.0f;
        }
        p.channels = channels;
        p.in = in.data();
        p.out = out.data();
    }
    BlockBuffers in, out;
    ProcessParam p;
};

class AmpEffects : public AmpRoot {
protected:
    // A second-generation cabinet effect with the given cab items (the amp has no folder).
    std::unique_ptr<ZemaAmp2> cabEffect(const std::string& items) {
        // The items text is pasted into the document as it is, so it must be a complete JSON
        // array. Reading adds a zema.toneMatching block when the items have none, which is why two
        // items give three blocks in the tests below.
        auto fx = std::make_unique<ZemaAmp2>(nullptr, 1);
        fx->amp.deserializeJson(parse(R"({"sigPath": {"blocks": {"items": )" + items + "}}}"));
        return fx;
    }
    // A missing block and a core of another type both give null, and the tests use the result
    // unchecked.
    static ProcBlock* core(BlockModel* b) { return b ? dynamic_cast<ProcBlock*>(b->core) : nullptr; }
};

} // namespace

// The block's gains are 2 on the left and 3 on the right, which shows how a mono input x is
// treated: it feeds both sides, giving 2x and 3x, and without stereo output these are averaged to
// 2.5x. A stereo input stays stereo whatever the flag says. An inactive chain still has work to do
// when mono must become stereo: it copies x to both outputs and returns true.
TEST_F(AmpEffects, CabinetChainFoldsBackOrKeepsStereo) {
    struct Case {
        const char* what;
        bool active, stereoOut;
        int channelsIn;
        bool result;
        int channelsOut;
    } cases[] = {
        {"active mono folded", true, false, 1, true, 1},  {"active mono stereo", true, true, 1, true, 2},
        {"active stereo", true, false, 2, true, 2},       {"inactive mono stereo", false, true, 1, true, 2},
        {"inactive mono", false, false, 1, false, 1},     {"inactive stereo", false, true, 2, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProcBlock block("zema.cab2");
        CabSigpath cab;
        cab.addBlock(&block, 0);
        cab.stereoOut = c.stereoOut;
        // The active cases make no call, so a new chain has to start out active.
        if (!c.active) cab.Deactivate();
        Signal s(64, c.channelsIn);
        EXPECT_EQ(cab.Process(&s.p), c.result);
        EXPECT_EQ(s.p.channels, c.channelsOut);
        for (int i = 0; i < 64; ++i) {
            const float x = s.in[0].data[i];
            // False means that no output was produced, so there are no samples to compare.
            if (!c.result) break;
            if (c.active && c.channelsOut == 1) {
                EXPECT_FLOAT_EQ(s.out[0].data[i], 0.5f * (2.0f * x + 3.0f * x));
            }
            if (c.active && c.channelsIn == 1 && c.channelsOut == 2) {
                EXPECT_FLOAT_EQ(s.out[0].data[i], 2.0f * x);
                EXPECT_FLOAT_EQ(s.out[1].data[i], 3.0f * x);
            }
            if (!c.active) {
                EXPECT_EQ(s.out[0].data[i], x);
                EXPECT_EQ(s.out[1].data[i], x);
            }
        }
        // The block lives on the stack, so it is taken out before the chain is destroyed.
        cab.removeBlock(0);
    }

    // Blocks that all pass: false, and a mono input stays widened.
    ProcBlock silent("zema.cab2");
    silent.passes = false;
    CabSigpath cab;
    cab.addBlock(&silent, 0);
    Signal s(32, 1);
    EXPECT_FALSE(cab.Process(&s.p));
    // The second input channel started as zeros and now equals the first. A caller that gets false
    // therefore goes on with the input buffers, but must treat them as two channels.
    EXPECT_EQ(s.p.channels, 2);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(s.in[1].data[i], s.in[0].data[i]);
    cab.removeBlock(0);

    // Inside a group, a stereo cabinet raises the group's channel count.
    ProcBlock block("zema.cab2");
    CabSigpath stereo;
    stereo.addBlock(&block, 0);
    stereo.stereoOut = true;
    // The group must pass on the channel count its member leaves in p; a stage after the cabinet
    // would otherwise handle the left side alone.
    SerialAudioProcessorGroup group;
    group.Activate();
    group.Insert(0, &stereo);
    Signal g(32, 1);
    EXPECT_TRUE(group.Process(&g.p));
    EXPECT_EQ(g.p.channels, 2);
    group.Remove(0);
    stereo.removeBlock(0);
}

// A swap stores the outgoing block's settings under the cache index and the block id, and gives
// the incoming block whatever was stored there for it.
TEST_F(AmpEffects, CabinetSwapRestoresSettingsPerCacheIndex) {
    auto fx = cabEffect(R"([{"id": "zema.cab2", "isActive": true, "params": [{"id": 0, "value": 0.3}]},
                           {"id": "zema.eq2", "isActive": true}])");
    std::string cab2 = "zema.cab2", ir = "zema.IRLoader", unknown = "bad.x", none = "zema.nothing";
    // Four refusals, in order: the new id cannot be built, the old id is not in the chain, and the
    // cache index is too high or negative. The successful swap after them shows that the cabinet
    // was left in place.
    EXPECT_FALSE(fx->ChangeBlockFxWithId(0, cab2, unknown));
    EXPECT_FALSE(fx->ChangeBlockFxWithId(0, none, ir));
    EXPECT_FALSE(fx->ChangeBlockFxWithId(3, cab2, ir)) << "cache index out of range";
    EXPECT_FALSE(fx->ChangeBlockFxWithId(-1, cab2, ir));
    ASSERT_TRUE(fx->ChangeBlockFxWithId(0, cab2, ir));
    EXPECT_EQ(blockIds(fx->amp.AmpCab()), (std::vector<std::string>{"zema.IRLoader", "zema.eq2", "zema.toneMatching"}));
    // The model and the live chain must agree after a swap, and the new block takes the old one's
    // position ahead of the equalizer.
    EXPECT_EQ(fx->cabChain.getBlock(0)->getId(), "zema.IRLoader");
    EXPECT_EQ(fx->getNumParameters(), 16);
    // A cabinet effect's parameters are those of its current cabinet block, so this 0.9 goes to
    // the IR loader and is stored when that block is swapped out next.
    fx->setParameter(0, 0.9f);

    ASSERT_TRUE(fx->ChangeBlockFxWithId(0, ir, cab2));
    EXPECT_FLOAT_EQ(fx->amp.block("zema.cab2")->paramValueForIndex(0), 0.3f);
    EXPECT_EQ(fx->cabChain.blockCount(), 3);

    ASSERT_TRUE(fx->ChangeBlockFxWithId(0, cab2, ir));
    EXPECT_FLOAT_EQ(fx->amp.block("zema.IRLoader")->paramValueForIndex(0), 0.9f);
    // Index 0 holds 0.3 for zema.cab2, but this swap uses index 1, where nothing was stored for
    // it, so the block starts at its default of 0.
    ASSERT_TRUE(fx->ChangeBlockFxWithId(1, ir, cab2));
    EXPECT_FLOAT_EQ(fx->amp.block("zema.cab2")->paramValueForIndex(0), 0.0f) << "index 1 kept nothing for the cabinet";
}

// The cabinet info is an array of blocks in chain order. Setting it on another amp replaces the
// cabinet block, here zema.cab2 by the IR loader with its 0.7, and updates a block with a matching
// id, so zema.eq2 gets 0.1. The receiver's zema.eq3 is not in the info and stays.
TEST_F(AmpEffects, CabInfoTravelsBetweenAmps) {
    auto a = cabEffect(R"([{"id": "zema.IRLoader", "isActive": true, "params": [{"id": 0, "value": 0.7}, {"id": 9, "value": [0.5]}]},
                          {"id": "zema.eq2", "params": [{"id": 0, "value": 0.1}]}])");
    const Json::Value info = a->getCabInfo();
    ASSERT_EQ(info.size(), 3u);
    EXPECT_EQ(info[0]["id"], "zema.IRLoader");
    EXPECT_EQ(info[1]["id"], "zema.eq2");
    EXPECT_EQ(info[2]["id"], "zema.toneMatching");
    auto head = std::make_unique<ZemaAmp2>(nullptr, 0);
    EXPECT_EQ(head->getCabInfo(), Json::Value(Json::arrayValue)) << "a design without blocks";

    auto b = cabEffect(R"([{"id": "zema.cab2", "params": [{"id": 0, "value": 0.3}]}, {"id": "zema.eq2"}, {"id": "zema.eq3"}])");
    b->setCabInfo(info);
    EXPECT_EQ(blockIds(b->amp.AmpCab()),
              (std::vector<std::string>{"zema.IRLoader", "zema.eq2", "zema.eq3", "zema.toneMatching"}));
    EXPECT_FLOAT_EQ(b->amp.block("zema.IRLoader")->paramValueForIndex(0), 0.7f);
    EXPECT_FLOAT_EQ(b->amp.block("zema.eq2")->paramValueForIndex(0), 0.1f);

    // A value that is not an array is ignored, and the four blocks remain.
    b->setCabInfo(Json::Value(5));
    EXPECT_EQ(b->cabChain.blockCount(), 4);
    b->setCabInfo(parse(R"([{"id": "bad.block"}, {"id": "zema.eq3"}])"));
    EXPECT_EQ(blockIds(b->amp.AmpCab()),
              (std::vector<std::string>{"zema.IRLoader", "zema.eq2", "zema.eq3", "zema.toneMatching"}))
        << "a cabinet that cannot be built leaves the amp as it was";
}

// The design is read with some blocks off, then everything is switched on, so a block found off
// afterwards must have been put back to the state it was read with.
TEST_F(AmpEffects, OriginActiveStatesAndCabChange) {
    auto fx = std::make_unique<ZemaAmp2>(nullptr, 0);
    fx->amp.deserializeJson(parse(R"({"sigPath": {"blocks": {"items": [
        {"id": "zema.preamp", "isActive": false}, {"id": "zema.eq", "isActive": false},
        {"id": "zema.cab", "isActive": false}, {"id": "zema.cab2", "isActive": true},
        {"id": "zema.toneMatching", "isActive": true}]}}})"));
    fx->forEachAmpBlock([](ov::zema::IBlock& b) { b.activate(); });
    fx->applyOriginActiveState();
    EXPECT_FALSE(core(fx->amp.block("zema.preamp"))->isActive());
    EXPECT_TRUE(core(fx->amp.block("zema.eq"))->isActive()) << "only preamp, power amp and tone stack are restored";
    // The two cabinets were read with different states, and the later key decides. Had zema.cab
    // got back its own false, it would be off here.
    EXPECT_TRUE(core(fx->amp.block("zema.cab"))->isActive()) << "zema.cab2 comes last in key order";
    EXPECT_TRUE(core(fx->amp.block("zema.cab2"))->isActive());
    fx->WillChangeAmpCab();
    // Before a cabinet change the tone matching block is switched off, while the cabinet itself
    // keeps running.
    EXPECT_FALSE(core(fx->amp.block("zema.toneMatching"))->isActive());
    EXPECT_TRUE(core(fx->amp.block("zema.cab2"))->isActive());
}

TEST_F(AmpEffects, SystemParametersReachBothChains) {
    for (int generation = 1; generation <= 2; ++generation) {
        SCOPED_TRACE(generation);
        // Base class pointers let the same checks run on both generations.
        std::unique_ptr<ov::zema::ZemaAmpFx> head, cab;
        if (generation == 1) {
            head = std::make_unique<ZemaAmp>(nullptr, 0);
            cab = std::make_unique<ZemaAmp>(nullptr, 1);
        } else {
            head = std::make_unique<ZemaAmp2>(nullptr, 0);
            cab = std::make_unique<ZemaAmp2>(nullptr, 1);
        }
        head->setChannels(1);
        // The head chain follows the channel count, but the cabinet chain stays at 2, and a
        // cabinet effect goes on reporting 2 after being asked for 1.
        EXPECT_EQ(head->headChain.systemParam.inputChannels, 1);
        EXPECT_EQ(head->cabChain.systemParam.inputChannels, 2);
        EXPECT_EQ(head->channels(), 1);
        cab->setChannels(1);
        EXPECT_EQ(cab->channels(), 2);
        head->setSampleRate(48000.7);
        // The fraction is cut off, so 48000.7 becomes 48000. NaN has to be caught before the
        // conversion, since turning it into an integer is undefined in C++; the previous rate is
        // kept.
        EXPECT_EQ(head->headChain.systemParam.sampleRate, 48000);
        head->setSampleRate(std::nan(""));
        EXPECT_EQ(head->headChain.systemParam.sampleRate, 48000);
        ov::audioprocessor::SystemParam p;
        p.sampleRate = 96000;
        p.inputChannels = 1;
        head->onSystemParamChanged(p);
        EXPECT_EQ(head->headChain.systemParam.sampleRate, 96000);
        EXPECT_EQ(head->cabChain.systemParam.sampleRate, 96000);
        EXPECT_EQ(head->cabChain.systemParam.inputChannels, 2) << "the cabinet always runs in stereo";
        EXPECT_EQ(head->systemParam.sampleRate, 96000);
    }
}

TEST_F(AmpEffects, ParameterTextsAndMetaData) {
    auto fx = cabEffect(R"([{"id": "zema.cab2", "params": [{"id": 0, "value": 0.333}, {"id": 1, "value": 12.7}]}])");
    // The number of decimals depends on the value: 0.333 is shown with two, while 12.7 is rounded
    // to a whole number.
    EXPECT_EQ(fx->getParameterText(0), L"0.33");
    EXPECT_EQ(fx->getParameterText(1), L"13");
    // This design has an equalizer but no cabinet block, so the effect has no parameters: reads
    // give 0 or an empty text, and the write below must do nothing.
    auto none = cabEffect(R"([{"id": "zema.eq"}])");
    EXPECT_EQ(none->getNumParameters(), 0);
    EXPECT_EQ(none->getParameter(0), 0.0f);
    EXPECT_EQ(none->getParameterText(0), L"");
    none->setParameter(0, 0.5f);

    // The amp's meta file is read when it appears and then kept.
    writeCate({{"Clean", "clean", {"META"}}});
    fx->amp.set("ampId", __OVValue__(std::string("META")));
    // The amp is listed in a category but its folder does not exist yet. This null must not be
    // kept, or the file written next would never be seen.
    EXPECT_TRUE(fx->getMetaData().isNull());
    const fs::path folder = amp2Presets() / "clean" / "META";
    writeAmp(folder, "META", "2.0");
    EXPECT_EQ(fx->getMetaData()["displayName"], "Test Amp");
    writeAmp(folder, "META", "2.0", kHeadAndCab, kPanel, "Changed");
    // The file now says "Changed", but the copy from the first successful read is returned.
    // setMetaData replaces that copy and also updates the model's amp name.
    EXPECT_EQ(fx->getMetaData()["displayName"], "Test Amp");
    Json::Value meta = parse(R"({"displayName": "Given"})");
    fx->setMetaData(meta);
    EXPECT_EQ(fx->amp.getStr("ampName"), "Given");
    EXPECT_EQ(fx->getMetaData()["displayName"], "Given");

    ZemaAmp first(nullptr, 0);
    first.amp.set("ampId", __OVValue__(std::string("ONE")));
    EXPECT_TRUE(first.getMetaData().isNull());
    // The first generation finds its amp in the user folder by id, without a category entry.
    writeAmp(amp1User("ONE"), "ONE", "1.6");
    EXPECT_EQ(first.getMetaData()["id"], "ONE");
    EXPECT_EQ(ZemaAmp::PRODUCT_ID, L"ZemaAmp");
    EXPECT_EQ(ZemaAmp2::PRODUCT_ID, L"ZemaAmp2");
}

TEST_F(AmpEffects, PresetDocumentsReachTheModel) {
    ZemaAmp2 from(nullptr, 0), to(nullptr, 0);
    from.amp.deserializeJson(parse(kHeadAndCab));
    from.amp.panel()->deserializeJson(parse(kPanel));
    // Calls go through the interface references, while the results are read from the objects
    // themselves, so this also checks that the interface reaches the right members.
    ov::EmbeddableAmp& a = from;
    ov::EmbeddableAmp& b = to;
    EXPECT_EQ(a.ampPart(), 0);
    EXPECT_TRUE(a.ampLinkStatus());
    b.setAmpLinkStatus(false);
    EXPECT_FALSE(to.ampLink);
    b.deserializeAmpModel(a.serializeAmpModel());
    b.deserializePanel(a.serializePanel());
    EXPECT_EQ(blockIds(to.amp.AmpHead()), blockIds(from.amp.AmpHead()));
    EXPECT_EQ(blockIds(to.amp.AmpCab()), blockIds(from.amp.AmpCab()));
    EXPECT_EQ(to.getNumParameters(), 3);
    EXPECT_EQ(to.headChain.blockCount(), 3);
    b.deserializeAmpModel(parse(R"({"sigPath": {"blocks": {"items": [{"id": "bad.block"}]}}})"));
    EXPECT_EQ(to.headChain.blockCount(), 3) << "a design that cannot be built leaves the amp playing";
    b.setAmpId("NEW");
    EXPECT_EQ(to.amp.getStr("ampId"), "NEW");
    b.setIconImage("data:x");
    EXPECT_EQ(to.amp.panel()->getStr("iconImage"), "data:x");
    // The first parameter has no value, which the migration must tolerate.
    Json::Value ampData = parse(R"({"sigPath": {"blocks": {"items": [{"id": "zema.eq", "params": [{"id": 0}, {"id": 1, "value": 1.0}]}]}}})");
    b.migrateAmpEQLevelValue(ampData, "1.0");
    // The document is changed in place. Neighbouring doubles near 0.7 lie about 1.1e-16 apart, so
    // a tolerance of 1e-16 accepts this exact result and nothing else.
    EXPECT_NEAR(ampData["sigPath"]["blocks"]["items"][0]["params"][1]["value"].asDouble(), 0.7000000059604645, 1e-16);

    ov::sigpath::IDesignerAmp& live = to;
    int n = 0;
    live.forEachAmpBlock([&](ov::zema::IBlock&) { ++n; });
    // Both chains are visited: three head blocks and three cabinet blocks, still those from before
    // the failed read.
    EXPECT_EQ(n, 6);
    live.setStereoOut(true);
    EXPECT_TRUE(live.stereoOut());
    // The flag is stored in the cabinet chain, where Process uses it to choose between folding a
    // mono input back and keeping it stereo.
    EXPECT_TRUE(to.cabChain.stereoOut.load());
}
