/*
 * Runs the whole engine manager as a host would, with sine blocks through Process, and compares
 * the output with the input times a fixed gain. Around that it checks bypass, tuner, tempo, system
 * parameters, the state after set-up and preset loading. The fixture writes the amp list into a
 * temporary root before it builds the manager at 48 kHz. Level checks need the gains to have
 * finished gliding, so tests feed many blocks first and look at the last one.
 */
#include "ManagerTestSupport.h"

#include "sigpath/manager/AudioProcessorManager.h"
#include "sigpath/RuvoGlobalSettingsManager.h"
#include "sigpath/RuvoSigPathImpl.h"
#include "sigpath/manager/standins/StandIns.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace managertest;
using ov::audioprocessor::SystemParam;
using ov::zema::AudioProcessorManagerImpl;

namespace {

// Ten to the power of -0.6, an amplitude factor of -12 dB.
constexpr float kOutputGain = 0.25118864f;

class Manager : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ov::standins::kEngineStandInsRegistered);
        writeAmpList();
        mgr = std::make_unique<AudioProcessorManagerImpl>(48000.0f);
    }
    // Runs blocks of a 1 kHz sine until the level blocks have faded in; returns the last one.
    void settle(HostBlock& b, int blocks = 240) {
        for (int k = 0; k < blocks; ++k) {
            b.sine(1000.0, 48000.0, 0.5f, long(pos));
            // pos lives in the fixture, so the sine goes on without a jump from one settle() call
            // to the next, also with another block size.
            pos += b.n;
            auto p = b.param();
            // A failed assertion leaves only this helper; the test that called it goes on.
            ASSERT_TRUE(mgr->Process(&p));
        }
    }
    TempRoot root;
    std::unique_ptr<AudioProcessorManagerImpl> mgr;
    long pos = 0;
};

TEST_F(Manager, EmptyEngineScalesBySixTenthsOfADecade) {
    // A twin engine run chain-only gives what Process must scale.
    AudioProcessorManagerImpl twin(48000.0f);
    HostBlock b(512), t(512);
    for (int k = 0; k < 240; ++k) {
        b.sine(1000.0, 48000.0, 0.5f, long(k) * b.n);
        t.sine(1000.0, 48000.0, 0.5f, long(k) * t.n);
        auto p = b.param();
        auto q = t.param();
        ASSERT_TRUE(mgr->Process(&p));
        // The twin is run through its main chain alone and so lacks the final gain. Both engines
        // get the same sine from sample 0, which makes their outputs comparable sample by sample.
        ASSERT_TRUE(twin.mainChain().Process(&q));
    }
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < b.n; ++i) {
            // The relative part vanishes where the sine crosses zero; the added 1e-12 keeps the
            // tolerance above zero there.
            ASSERT_NEAR(b.out[c][i], t.out[c][i] * kOutputGain, 1e-6f * std::fabs(t.out[c][i] * kOutputGain) + 1e-12f);
            // The level blocks are unity at their defaults up to their gain glide's resolution.
            ASSERT_NEAR(b.out[c][i], b.in[c][i] * kOutputGain, 1e-4f * 0.5f * kOutputGain) << c << " " << i;
        }
}

TEST_F(Manager, InactiveLeavesEveryBufferAsGiven) {
    HostBlock b(256);
    b.sine(1000.0, 48000.0, 0.5f, 0);
    // The output starts as a ramp of 0, 0.125, 0.25 and so on, so that clearing it or copying the
    // input into it would be noticed.
    for (int i = 0; i < b.n; ++i) b.out[0][i] = b.out[1][i] = 0.125f * float(i);
    std::vector<float> in0(b.in[0].data, b.in[0].data + b.n), out1(b.out[1].data, b.out[1].data + b.n);
    mgr->Deactivate();
    EXPECT_FALSE(mgr->IsActive());
    auto p = b.param();
    // Being inactive is not an error: Process still returns true.
    EXPECT_TRUE(mgr->Process(&p));
    EXPECT_EQ(0, std::memcmp(in0.data(), b.in[0].data, sizeof(float) * in0.size()));
    EXPECT_EQ(0, std::memcmp(out1.data(), b.out[1].data, sizeof(float) * out1.size()));
}

TEST_F(Manager, TunerMutesAndSkipsTheChain) {
    CountingProcessor counter;
    // The chain gets a pointer to a local object, which must be removed before the test returns,
    // because the manager lives on in the fixture.
    mgr->mainChain().PushBack(&counter);
    HostBlock b(128);
    settle(b, 240);
    EXPECT_EQ(counter.calls, 240);

    mgr->tunerOn();
    EXPECT_TRUE(mgr->isTunerOn());
    // Switching the tuner on also mutes, without a separate call.
    EXPECT_TRUE(mgr->tunerGetMuteStatus());
    settle(b, 3);
    // Three more blocks went in and the count is still 240, so the chain is skipped and not just
    // silenced.
    EXPECT_EQ(counter.calls, 240);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < b.n; ++i) ASSERT_EQ(b.out[c][i], 0.0f);

    // Unmuted, the tuner listens and the chain plays again at the output gain.
    mgr->tunerToggleMuteOutput();
    EXPECT_FALSE(mgr->tunerGetMuteStatus());
    // A single block is enough here, as the gains finished gliding before the tuner came on.
    settle(b, 1);
    EXPECT_EQ(counter.calls, 241);
    EXPECT_NEAR(b.out[0][100], b.in[0][100] * kOutputGain, 1e-4f * 0.5f * kOutputGain);

    mgr->tunerOff();
    EXPECT_FALSE(mgr->isTunerOn());
    EXPECT_EQ(mgr->tunerGetKey(), "");
    EXPECT_EQ(mgr->tunerGetCent(), 0.0f);
    // The counter was pushed last, so it is the last entry.
    mgr->mainChain().Remove(int(mgr->mainChain().size()) - 1);
}

TEST_F(Manager, TempoKeepsItsFloorAndTheHostTempoApart) {
    EXPECT_EQ(mgr->getBpm(), 120.0);
    EXPECT_EQ(mgr->getDawBpm(), 0.0);
    struct Case { double set, stored; };
    // 30 is raised to 40, and 250 shows that the floor has no matching ceiling at that value. NaN
    // needs its own case: every comparison with it is false, so a plain "less than 40" test would
    // let it through.
    for (Case c : {Case{30.0, 40.0}, Case{250.0, 250.0}, Case{40.0, 40.0}, Case{std::nan(""), 40.0}}) {
        EXPECT_TRUE(mgr->setBpm(c.set));
        EXPECT_EQ(mgr->getBpm(), c.stored) << c.set;
        EXPECT_EQ(mgr->mainChain().systemParam.bpm, c.stored) << c.set;
        EXPECT_EQ(mgr->input()->paramCount() >= 0, true);
    }
    EXPECT_TRUE(mgr->setBpmFromDaw(120.0));
    EXPECT_EQ(mgr->getBpm(), 120.0);
    mgr->setBpm(90.0); // the user's tempo holds until the host reports a new one
    // The host repeats 120, which equals its last report, so the call returns false and the 90 set
    // in between stays.
    EXPECT_FALSE(mgr->setBpmFromDaw(120.0));
    EXPECT_EQ(mgr->getBpm(), 90.0);
    EXPECT_EQ(mgr->getDawBpm(), 120.0);
}

TEST_F(Manager, SystemParametersReachTheChainOnlyWhenTheyDiffer) {
    EXPECT_EQ(mgr->mainChain().systemParam.sampleRate, 48000);
    EXPECT_EQ(mgr->getChannelNum(), 2);
    // The tempo is put on the floor first. The 35 sent below then rises to the same 40, and the
    // parameters count as unchanged.
    mgr->setBpm(40.0);
    const int flagsBefore = mgr->mainChain().systemParam.changeFlags;
    SystemParam same = mgr->systemParam();
    same.bpm = 35.0; // floors to the current 40
    same.changeFlags = 0;
    mgr->setGlobalSystemParam(same);
    // The request carried flags of 0, so passing it on would have been able to overwrite the
    // chain's flags.
    EXPECT_EQ(mgr->mainChain().systemParam.changeFlags, flagsBefore);
    EXPECT_EQ(mgr->mainChain().systemParam.bpm, 40.0);

    SystemParam mono = mgr->systemParam();
    mono.inputChannels = 1;
    mono.sampleRate = 96000;
    mgr->setGlobalSystemParam(mono);
    EXPECT_EQ(mgr->getChannelNum(), 1);
    EXPECT_EQ(mgr->mainChain().systemParam.sampleRate, 96000);
    // A new rate and a new input channel count together must set both low bits; the other bits are
    // left open.
    EXPECT_EQ(mgr->mainChain().systemParam.changeFlags & 3, 3);
    EXPECT_EQ(mgr->systemParam().sampleRate, 96000);

    // Mono in, stereo out: the guitar-modelling block spreads the signal over both sides.
    HostBlock b(256, 1, 2);
    // settle() makes its sine for 48000, so the loop is written out for 96000. 400 blocks of 256
    // are 102400 samples, a little over one second.
    for (int k = 0; k < 400; ++k) {
        b.sine(1000.0, 96000.0, 0.5f, long(k) * b.n);
        auto p = b.param();
        ASSERT_TRUE(mgr->Process(&p));
    }
    for (int i = 0; i < b.n; ++i) {
        ASSERT_NEAR(b.out[0][i], b.in[0][i] * kOutputGain, 1e-4f * 0.5f * kOutputGain);
        // Exact equality: both sides must carry the same samples, not just similar ones.
        ASSERT_EQ(b.out[0][i], b.out[1][i]);
    }
}

TEST_F(Manager, StatusValuesAreStoredAsGiven) {
    EXPECT_FALSE(mgr->getMuteState());
    mgr->muteOutput(true);
    EXPECT_TRUE(mgr->getMuteState());
    EXPECT_EQ(mgr->getEnableMonoStereoStatus(), 0);
    mgr->setEnableMonoStereoStatus(2);
    EXPECT_EQ(mgr->getEnableMonoStereoStatus(), 2);
    EXPECT_EQ(mgr->tunerGetA4Freq(), 440.0f);
    mgr->tunerSetA4Freq(442.0f);
    EXPECT_EQ(mgr->tunerGetA4Freq(), 442.0f);
    EXPECT_EQ(mgr->input()->getId(), "ZA2.AutoGain");
    EXPECT_EQ(mgr->output()->getId(), "ZA2.AutoGain");
    EXPECT_EQ(mgr->guitarModeling()->getId(), "ZA2.GuitarModeling");
    EXPECT_EQ(mgr->sigPath()->blockCount(), 0);
    EXPECT_TRUE(mgr->input()->isActive());
    // The main chain holds four processors even while the path has no blocks.
    EXPECT_EQ(mgr->mainChain().size(), 4u);
}

} // namespace

namespace {

TEST_F(Manager, SetUpLeavesTheLivePathReady) {
    auto* path = dynamic_cast<ov::zema::RuvoSigPathImpl*>(mgr->ruvoSigPath());
    ASSERT_NE(path, nullptr);
    // The cast turns the path into its AudioProcessor base, so that both sides compare as the same
    // pointer type.
    EXPECT_EQ(mgr->liveProcessor(), static_cast<ov::audioprocessor::AudioProcessor*>(path));
    RuvoSoundFlowModel* flow = path->soundFlowModel();
    ASSERT_NE(flow, nullptr);
    const auto& eq = flow->globalEQ();
    ASSERT_NE(eq, nullptr);
    // The equaliser exists from set-up on but is off, with its parameters at the middle value 0.5.
    EXPECT_FALSE(eq->IsActive());
    for (int i = 0; i < eq->getNumParameters(); ++i) EXPECT_EQ(eq->getParameter(i), 0.5f) << i;

    RuvoGlobalSettingsManager* settings = path->globalSettings();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->currentScenario(), 3);
    EXPECT_FALSE(settings->enabled());
    struct Scenario { int type; std::vector<bool> modules; };
    // Type 0 has the first module on, type 1 the first two and type 3 all four. Type 3 is also the
    // scenario current at the start.
    for (const Scenario& s : {Scenario{0, {true, false, false, false}}, Scenario{1, {true, true, false, false}},
                              Scenario{3, {true, true, true, true}}}) {
        const Json::Value v = settings->getGloableSettingsByType(s.type);
        ASSERT_EQ(v["amp_modules"].size(), 4u);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(v["amp_modules"][k]["active"].asBool(), s.modules[size_t(k)]) << s.type << k;
        EXPECT_FALSE(v["eq_enabled"].asBool());
        for (const auto& e : v["eq_params"]) EXPECT_EQ(e["value"].asDouble(), 0.5);
    }

    auto& inner = flow->flowChain();
    ASSERT_EQ(inner.size(), 2u);
    // The order is the order of processing: the effect chain first, then the global equaliser on
    // its result.
    EXPECT_EQ(inner.at(0), static_cast<ov::audioprocessor::AudioProcessor*>(flow->chain));
    EXPECT_EQ(inner.at(1), static_cast<ov::audioprocessor::AudioProcessor*>(eq.get()));
    EXPECT_NE(path->presetConverter(), nullptr);
    EXPECT_NE(flow->descriptorManager()->getFxProvider("ZA2.EQ4"), nullptr);
    // The test itself sends no system parameters, so the rate must have reached the path while the
    // manager was built.
    EXPECT_EQ(path->ownSystemParam().sampleRate, 48000);
}

TEST_F(Manager, PresetsLoadIntoTheRunningEngine) {
    auto* path = mgr->ruvoSigPath();
    float bpm = 0.0f;
    const std::string doc = R"({"name": "t", "version": "1.8", "bpm": 100,
        "sigPath": [{"dspId": "ZA2.TwinTaldo", "id": "amp-1", "active": true, "AmpType": "PackAmpHead", "link": false,
                     "param": [{"id": 0, "value": 0.6}]},
                    {"dspId": "ZA2.EQ4", "id": "eq-1", "active": true, "param": [{"id": 0, "value": 0.5}]}]})";
    ASSERT_TRUE(path->loadPresetFromString(doc, bpm));
    EXPECT_EQ(bpm, 100.0f);
    EXPECT_EQ(path->SigpathPresetCount(0), 2);
    EXPECT_FALSE(path->loadPresetFromString("{ broken", bpm));
    // The broken text is refused and the two blocks loaded before it are still there.
    EXPECT_EQ(path->SigpathPresetCount(0), 2);
    HostBlock b(256);
    // 20 blocks do not wait for full level; the check below only wants finite samples, no NaN or
    // infinity.
    settle(b, 20);
    for (int i = 0; i < b.n; ++i) ASSERT_TRUE(std::isfinite(b.out[0][i]));
    const std::string saved = path->SerializeToString("t", "1.8", 100.0f);
    // The block keeps the id given in the preset text through loading and saving.
    EXPECT_NE(saved.find("eq-1"), std::string::npos);
}

} // namespace
