/*
 * Builds pedal effects from pedal folders written to disk and checks what they play, store and
 * report. Most tests follow one path: set makeCore if particular blocks are needed, write the
 * pedal, call make, then drive the effect and compare its answers with the raw values in its
 * blocks. makeCore must be set before the effect is built, because the blocks are created during
 * that build. The factory pointer is shared by the whole process, so the fixture installs it
 * before each test and clears it afterwards.
 */
#include "engine/EffectCatalogue.h"
#include "engine/RuvoSoundFlowModel.h"
#include "engine/ZemaPedalFx.h"
#include "model/DistortionModel.h"
#include "model/PedalFixture.h"
#include "platform/paths/Paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using modeltest::BlockDouble;
using modeltest::PedalRoot;
namespace fs = std::filesystem;
using ov::audioprocessor::SystemParam;

namespace {

// The stored 0.002 stands for type 2 of the delay stage: types are stored as thousandths, from 0
// to 0.003.
const char* kDelayData = R"({"sigPath": {"blocks": {"items": [
    {"id": "zema.standardDelay", "isActive": true, "params": [{"id": 1, "value": 0.002}]},
    {"id": "zema.predistortion", "isActive": true, "params": []}]}}})";
const char* kModData = R"({"sigPath": {"blocks": {"items": [
    {"id": "zema.chorusMod", "isActive": true, "params": [{"id": 0, "value": 0}]},
    {"id": "zema.predistortion", "isActive": true, "params": []}]}}})";
// Knobs 0 to 3 map to the parameters of the same number in the predistortion block. No entry names
// the stage block, which the tests reach through index 6.
const char* kFourKnobs = R"({"elements": {"items": [
    {"indexID": ["zema.predistortion"], "paramID": "0"}, {"indexID": ["zema.predistortion"], "paramID": "1"},
    {"indexID": ["zema.predistortion"], "paramID": "2"}, {"indexID": ["zema.predistortion"], "paramID": "3"}]}})";

// A block double that the chain accepts as a processor: passes nothing, counts resets.
struct ProcBlock : BlockDouble, ov::audioprocessor::AudioProcessor {
    explicit ProcBlock(std::string id) : BlockDouble(16, std::move(id)) {}
    bool Process(ov::audioprocessor::ProcessParam*) override { return false; }
    std::string name() const override { return dsp; }
};

class PedalFx : public PedalRoot {
protected:
    void SetUp() override {
        PedalRoot::SetUp();
        ZEMADistortion::installFactory();
    }
    void TearDown() override {
        // The pointer is static, so a factory left here would still be in place for later tests.
        ZemaPedalDescriptor::factory = nullptr;
        PedalRoot::TearDown();
    }
    // Types 0, 1 and 2 build an effect in these tests. The result is null if the creator gives
    // none or gives something other than a ZEMADistortion.
    std::unique_ptr<ZEMADistortion> make(const std::wstring& id, int type) {
        // The effect is created from a raw descriptor pointer, so the fixture keeps the
        // descriptor. Each sits behind its own unique_ptr, so growth of the vector does not move
        // it.
        descriptors.push_back(std::make_unique<ZemaPedalDescriptor>(id, type));
        return std::unique_ptr<ZEMADistortion>(
            dynamic_cast<ZEMADistortion*>(ZEMADistortion::createZemaPedal(descriptors.back().get(), type)));
    }
    // Finds the first block model with this id and returns its core, or null if no id matches or
    // the core is not a BlockDouble. The pointer is borrowed, and the tests use it only while fx
    // is alive.
    BlockDouble* coreOf(ZEMADistortion& fx, const std::string& id) {
        OVCollection* c = fx.pedalModel->sigPath()->blocks();
        for (int i = 0; i < c->size(); ++i)
            if (c->modelAt(i)->getStr("id") == id) return dynamic_cast<BlockDouble*>(static_cast<BlockModel*>(c->modelAt(i))->core);
        return nullptr;
    }
    // Outlives the effects, which are locals of the test bodies.
    std::vector<std::unique_ptr<ZemaPedalDescriptor>> descriptors;
};

// An unknown type is logged and gives null, whereas an unusable id throws from the same creator.
TEST_F(PedalFx, UnknownTypeGivesNoEffect) {
    EXPECT_EQ(make(L"x", 3), nullptr);
    EXPECT_TRUE(logged("un defined effect type"));
}

// Through the catalogue: the pedal plays its blocks as one effect, and passes nothing while off.
TEST_F(PedalFx, CataloguePedalPlaysAndInactiveLeavesTheSignal) {
    // Whatever its id, each block becomes a real volume block, so audio passes through and knob 0
    // changes the level.
    makeCore = [](const std::string&) -> ov::zema::IBlock* {
        ov::audioprocessor::SystemParam p;
        return new ov::zema::BlockImpl("ZA2.Volume", &p);
    };
    const fs::path bank = fs::path(ov::platform::documentsDir()) / "ZEMA_Pedal" / "Distortion" / "GlobalPresets" / "user";
    writePedal("fuzz", "1.5", modeltest::kPedalData, modeltest::kPedalTemplate, bank);
    // The folder name is relative and its flag says so; the pedal above was written under that
    // name in the documents folder.
    ZemaDistortionHelper::m_distFolderNames = {"ZEMA_Pedal"};
    ZemaDistortionHelper::m_distFolderNameIsFullPath = {false};
    RuvoSoundFlowModel flow;
    FxDescriptorManager manager;
    flow.defaultDist = flow.defaultDelay = flow.defaultModulation = nullptr;
    flow.initFxDescriptors(&manager);
    IFxDescriptor* d = manager.getFxProvider("fuzz");
    ASSERT_NE(dynamic_cast<ZemaDistDescriptor*>(d), nullptr);
    std::unique_ptr<CFx> fx(d->createFx());
    // The tables are static, so their entries would reach later tests. They are cleared after
    // createFx, and the test goes on with the effect already built.
    for (auto& t : ZemaDistortionHelper::m_IdMappingFullPathTable) t.clear();
    auto* pedal = dynamic_cast<ZEMADistortion*>(fx.get());
    ASSERT_NE(pedal, nullptr);
    EXPECT_TRUE(pedal->IsPedalPreset());
    EXPECT_EQ(pedal->getNumParameters(), 6);
    EXPECT_GT(pedal->blockChain.blockCount(), 3);
    pedal->setParameter(0, 0.3f);
    EXPECT_FLOAT_EQ(pedal->getParameter(0), 0.3f);

    constexpr int n = 4096;
    ov::audioprocessor::BlockBuffers in(8, 2), out(8, 2);
    // Refills the input and marks the output again on each call, so a check after it sees the last
    // pass only.
    auto run = [&](bool expectProcessed) {
        for (int c = 0; c < 2; ++c) {
            in.size(c, n, false);
            out.size(c, n, false);
            for (int i = 0; i < n; ++i) {
                in[c].data[i] = 0.5f * std::sin(0.05f * float(i));
                out[c].data[i] = 7.0f; // marks untouched output
            }
        }
        ov::audioprocessor::ProcessParam p;
        p.channels = p.outputChannels = 2;
        p.in = in.data();
        p.out = out.data();
        EXPECT_EQ(pedal->Process(&p), expectProcessed);
    };
    pedal->Activate();
    // Only the fourth pass is measured, so the level at the start does not count.
    for (int k = 0; k < 4; ++k) run(true);
    double inE = 0, outE = 0;
    // The sums are energies: a ratio of 0.1 is an amplitude ratio of about 0.32.
    for (int i = 0; i < n; ++i) {
        inE += double(in[0].data[i]) * in[0].data[i];
        outE += double(out[0].data[i]) * out[0].data[i];
        ASSERT_TRUE(std::isfinite(out[0].data[i]));
    }
    EXPECT_LT(outE, 0.1 * inE); // the volume knob at 0.3 is well below unity
    EXPECT_GT(outE, 0.0);

    pedal->Deactivate();
    run(false);
    // The input never exceeds 0.5, so 7.0 can only be the mark: the pass wrote nothing.
    for (int i = 0; i < n; ++i) ASSERT_EQ(out[0].data[i], 7.0f);
}

TEST_F(PedalFx, DeactivateResetsEveryBlock) {
    std::vector<ProcBlock*> made;
    makeCore = [&](const std::string& id) -> ov::zema::IBlock* {
        made.push_back(new ProcBlock(id));
        return made.back();
    };
    writePedal("fuzz");
    auto fx = make(L"fuzz", 0);
    ASSERT_TRUE(fx);
    // Equal counts mean the list covers the whole chain.
    ASSERT_EQ(fx->blockChain.blockCount(), int(made.size()));
    fx->Activate();
    fx->Deactivate();
    EXPECT_FALSE(fx->IsActive());
    // Exactly one reset also shows that neither building nor activating the effect resets a block.
    for (ProcBlock* b : made) EXPECT_EQ(b->resets, 1) << b->dsp;
}

// The reset of the blocks waits for the chain's lock, which every audio pass holds.
TEST_F(PedalFx, DeactivateWaitsForTheAudioPass) {
    std::vector<ProcBlock*> made;
    makeCore = [&](const std::string& id) -> ov::zema::IBlock* {
        made.push_back(new ProcBlock(id));
        return made.back();
    };
    writePedal("fuzz");
    auto fx = make(L"fuzz", 0);
    ASSERT_TRUE(fx);
    fx->Activate();
    std::atomic<bool> done{false};
    fx->blockChain.lock.lock(); // as a running audio pass does
    std::thread t([&] {
        fx->Deactivate();
        done = true;
    });
    // Gives the thread time to reach the lock. A slow start cannot fail the check below, since
    // done is then still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    for (ProcBlock* b : made) EXPECT_EQ(b->resets, 0);
    // Must come before the join: Deactivate cannot finish while this thread holds the lock.
    fx->blockChain.lock.unlock();
    t.join();
    EXPECT_TRUE(done.load());
    for (ProcBlock* b : made) EXPECT_EQ(b->resets, 1);
}

TEST_F(PedalFx, DelayTypeThroughAutomationAndMidi) {
    writePedal("echo", "1.5", kDelayData, kFourKnobs);
    auto fx = make(L"echo", 1);
    ASSERT_TRUE(fx);
    EXPECT_EQ(fx->getEffectType(), 1);
    BlockDouble* stage = coreOf(*fx, "zema.standardDelay");
    ASSERT_TRUE(stage);
    EXPECT_FLOAT_EQ(fx->getParamByAutomation(6), 0.5f);
    // Automation picks the nearest quarter, limited to the last type: 0.74 is nearest 0.75, so
    // type 3 is stored as 0.003, and 0.9 also ends at type 3.
    const struct {
        float automation;
        float stored;
    } writes[] = {{0.74f, 0.003f}, {0.3f, 0.001f}, {0.1f, 0.0f}, {0.9f, 0.003f}, {0.5f, 0.002f}, {-4.0f, 0.0f}};
    for (const auto& w : writes) {
        fx->setParamByAutomation(6, w.automation);
        EXPECT_FLOAT_EQ(stage->values[1], w.stored) << w.automation;
    }
    // Stored values outside the four types read as the nearest one, never past the table.
    const struct {
        float stored;
        float read;
    } reads[] = {{1.0f, 0.75f}, {0.0035f, 0.75f}, {0.001f, 0.25f}, {-1.0f, 0.0f}, {NAN, 0.0f}};
    // Reading limits the type as well: 0.0035 lies past type 3 and reads 0.75, and NaN reads as
    // type 0.
    for (const auto& r : reads) {
        stage->values[1] = r.stored;
        EXPECT_FLOAT_EQ(fx->getParamByAutomation(6), r.read) << r.stored;
    }
    stage->values[1] = 0.0f;
    // For the stage, the MIDI value is the type number itself. The 4 below is past the last type
    // and leaves 3 in place.
    fx->setParamByMIDI(6, 3);
    EXPECT_FLOAT_EQ(stage->values[1], 0.003f);
    fx->setParamByMIDI(6, 4);
    EXPECT_FLOAT_EQ(stage->values[1], 0.003f);
    // An ordinary knob takes MIDI as a fraction of 127.
    fx->setParamByMIDI(2, 64);
    EXPECT_FLOAT_EQ(fx->getParameter(2), 64.0f / 127.0f);
}

TEST_F(PedalFx, ModulationKnobThreeAndStageSwitch) {
    writePedal("wobble", "1.5", kModData, kFourKnobs);
    auto fx = make(L"wobble", 2);
    ASSERT_TRUE(fx);
    BlockDouble* stage = coreOf(*fx, "zema.chorusMod");
    BlockDouble* knobs = coreOf(*fx, "zema.predistortion");
    ASSERT_TRUE(stage && knobs);
    // The stage is a switch here: 0.5 and above turn it on, 0.49 turns it off.
    fx->setParamByAutomation(6, 0.5f);
    EXPECT_FLOAT_EQ(stage->values[0], 1.0f);
    fx->setParamByAutomation(6, 0.49f);
    EXPECT_FLOAT_EQ(stage->values[0], 0.0f);
    fx->setParamByMIDI(6, 1);
    EXPECT_FLOAT_EQ(fx->getParamByAutomation(6), 1.0f);
    fx->setParamByMIDI(6, 2);
    EXPECT_FLOAT_EQ(stage->values[0], 1.0f);

    // Knob 3 of this type moves in quarters: 0.6 is nearest 0.5, stored as 0.002 and read back as
    // 0.5.
    fx->setParamByAutomation(3, 0.6f);
    EXPECT_FLOAT_EQ(knobs->values[3], 0.002f);
    EXPECT_FLOAT_EQ(fx->getParamByAutomation(3), 0.5f);
    knobs->values[3] = 1.0f;
    EXPECT_FLOAT_EQ(fx->getParamByAutomation(3), 0.75f);
    // MIDI gives the step number, not a fraction of 127.
    fx->setParamByMIDI(3, 1);
    EXPECT_FLOAT_EQ(knobs->values[3], 0.001f);
}

TEST_F(PedalFx, PathlikeIdsFindNoPedal) {
    writePedal("x", "1.5", modeltest::kPedalData, modeltest::kPedalTemplate, root.root); // outside
    // Joined to a folder as they stand, these would climb out of it, name the folder itself or
    // reach into a subfolder; the first would hit the pedal written above.
    for (const wchar_t* id : {L"../x", L"..", L"", L"a/b"}) {
        ZemaDistDescriptor d(id);
        EXPECT_THROW(ZEMADistortion::createZemaPedal(&d, 0), DistortionModelExceptionType);
        EXPECT_EQ(d.createFx(), nullptr); // through the catalogue's factory: logged, no effect
    }
}

TEST_F(PedalFx, MetaDataIsReadOnce) {
    const fs::path dir = writePedal("fuzz");
    auto fx = make(L"fuzz", 0);
    ASSERT_TRUE(fx);
    EXPECT_EQ(fx->getMetaData()["id"].asString(), "fuzz");
    // The first call has already read the file, so the new content must not show.
    apptest::spit(dir / "meta.json", R"({"id": "changed"})");
    EXPECT_EQ(fx->getMetaData()["id"].asString(), "fuzz");
}

TEST_F(PedalFx, DistortionMetaFallsBackToTheNullUuidFolder) {
    const fs::path dist = writePedal("d1");
    const fs::path delay = writePedal("e1", "1.5", kDelayData);
    auto fx = make(L"d1", 0);
    auto dl = make(L"e1", 1);
    ASSERT_TRUE(fx && dl);
    // Files are swapped after the effects are built but before the first getMetaData call, so this
    // also shows that building does not read the metadata for good.
    for (const fs::path& dir : {dist, delay}) {
        fs::remove(dir / "meta.json");
        apptest::spit(dir / "00000000-0000-0000-0000-000000000000" / "meta.json", R"({"id": "inner"})");
    }
    EXPECT_EQ(fx->getMetaData()["id"].asString(), "inner");
    // The delay has the same inner file but does not look there: it logs the failure and returns
    // null JSON.
    EXPECT_TRUE(dl->getMetaData().isNull());
    EXPECT_TRUE(logged("parse data fail. path = "));
}

TEST_F(PedalFx, SystemParametersPassOnlyChanges) {
    writePedal("fuzz");
    auto fx = make(L"fuzz", 0);
    ASSERT_TRUE(fx);
    SystemParam s = fx->blockChain.systemParam;
    s.bpm = 35;
    s.changeFlags = 0;
    // Written straight into the chain to set a known start with no change flags.
    fx->blockChain.systemParam = s;
    SystemParam slow = s;
    slow.bpm = 30;
    fx->setSystemParam(slow);
    EXPECT_EQ(fx->blockChain.systemParam.bpm, 35); // both count as 40

    s.bpm = 40;
    fx->blockChain.systemParam = s;
    SystemParam faster = s;
    faster.bpm = 41;
    fx->setSystemParam(faster);
    EXPECT_EQ(fx->blockChain.systemParam.bpm, 41);
    EXPECT_EQ(fx->blockChain.systemParam.changeFlags, int(ov::audioprocessor::kTempoChanged));

    const int outs = fx->blockChain.systemParam.outputChannels;
    fx->setChannels(1);
    EXPECT_EQ(fx->channels(), 1);
    // The flags describe this change alone; the tempo flag from the step before is gone.
    EXPECT_EQ(fx->blockChain.systemParam.changeFlags, int(ov::audioprocessor::kInputChannelsChanged));
    EXPECT_EQ(fx->blockChain.systemParam.outputChannels, outs);
    // The fraction is cut off, not rounded: 48000.7 becomes 48000.
    fx->setSampleRate(48000.7);
    EXPECT_EQ(fx->blockChain.systemParam.sampleRate, 48000);
}

// Modulation has a product id of its own but is not in the list.
TEST(PedalFxNames, DistortionAndDelayAreListed) {
    EXPECT_EQ(ZEMADistortion::availableDescriptorNames(), (std::vector<std::wstring>{L"ZemaDistortion", L"ZemaDelay"}));
    EXPECT_EQ(ZEMAModulation::PRODUCT_ID, L"ZemaModulation");
}

} // namespace
