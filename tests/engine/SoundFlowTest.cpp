/*
 * Runs RuvoSoundFlowModel on short synthetic blocks and compares the output, the analysis copy and
 * the spectrum with values worked out by hand. Audio passes through the model's chain and its
 * global equaliser, while a copy of the output feeds analysisSnapshot() and getSpectrum(). The
 * later tests put Test.Scale effects into the chain and check that system parameters, automation
 * ids and MIDI controllers reach the right effect. The fixture prepares what the models share,
 * including a static counter, so its SetUp has to run before a test body builds a model.
 */
#include "EngineTestSupport.h"
#include "FlowTestSupport.h"

#include "dsp/framework/FxRegistry.h"
#include "engine/RuvoSoundFlowModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace ov::audioprocessor;
using enginetest::Block;

namespace {

class SoundFlow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(enginetest::kTestFxRegistered);
        if (!DSPLib::IsFxAvailable("ZA2.EQ4")) GTEST_SKIP() << "ZA2.EQ4 not built";
        // The counter is static, so it would carry over from one test to the next.
        // AnalysisCopyRhythm expects an exact count and needs it to start from zero.
        RuvoSoundFlowModel::fft_count = 0;
    }
    // As a fixture member this is built before the test body starts and destroyed after it ends,
    // so it outlives every model that a test declares as a local.
    flowtest::TempProduct product;
};

// Returns a copy of the samples, so the result stays valid after the block has gone.
std::vector<float> channel0(const Block& b) { return std::vector<float>(b.out[0].data, b.out[0].data + b.n); }

} // namespace

TEST(SoundFlowAnalysis, LengthIsPowerOfTwoCapped) {
    // Each pair is a block length and the expected analysis length. Lengths round up to a power of
    // two (500 gives 512), 0 and 1 are raised to the minimum of 2, and 40000 stops at the cap of
    // 16384.
    const int cases[][2] = {{512, 512}, {500, 512}, {1, 2}, {0, 2}, {9000, 16384}, {16384, 16384}, {40000, 16384}};
    for (auto& c : cases) EXPECT_EQ(RuvoSoundFlowModel::analysisLengthFor(c[0]), c[1]) << c[0];
}

TEST_F(SoundFlow, SetUpBuildsChainOfSignalPathAndGlobalEq) {
    RuvoSoundFlowModel flow;
    EXPECT_TRUE(flow.IsActive());
    EXPECT_EQ(flow.name(), "RuvoSoundFlowModel");
    ASSERT_EQ(flow.flowChain().size(), 2u);
    EXPECT_EQ(flow.flowChain().at(0), flow.chain);
    ASSERT_TRUE(flow.globalEQ());
    EXPECT_EQ(flow.flowChain().at(1), flow.globalEQ().get());
    EXPECT_TRUE(flow.globalEQ()->IsActive());
    EXPECT_NE(flow.descriptorManager()->getFxProvider("ZA2.EQ4"), nullptr);
    EXPECT_TRUE(flow.getSpectrum().empty()); // nothing analysed yet
}

// The chain runs before the equaliser on every block: a gain of 2 in the chain doubles the
// (linear) flow's output against a flow with an empty chain.
TEST_F(SoundFlow, ProcessRunsChainThenGlobalEq) {
    RuvoSoundFlowModel plain, scaled;
    CFxMidiDeco* gain = enginetest::makeDeco(L"Test.Scale");
    gain->setParameter(0, 0.5f); // out = 4 * 0.5 * in
    scaled.chain->PushBack(gain);
    for (int blockNo = 0; blockNo < 4; ++blockNo) {
        Block a(256), b(256);
        // The last argument is the start sample, so the sine runs on across blocks instead of
        // restarting at each one. Both models get the same input.
        a.fillSine(997.0f, 44100.0f, 0.25f, blockNo * 256);
        b.fillSine(997.0f, 44100.0f, 0.25f, blockNo * 256);
        auto pa = a.param(), pb = b.param();
        ASSERT_TRUE(plain.Process(&pa));
        ASSERT_TRUE(scaled.Process(&pb));
        double energy = 0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i) {
                ASSERT_NEAR(b.out[c][i], 2.0f * a.out[c][i], 1e-5f) << blockNo << " " << c << " " << i;
                energy += double(a.out[c][i]) * a.out[c][i];
            }
        // Guards against a hollow pass: two silent outputs would also satisfy the factor of 2. An
        // unchanged sine of amplitude 0.25 sums to about 0.25 * 0.25 / 2 * 256 = 8 per channel,
        // far above the limit.
        EXPECT_GT(energy, 0.1);
    }
}

TEST_F(SoundFlow, InactivePassesTwoChannelsAndKeepsAnalysis) {
    RuvoSoundFlowModel flow;
    Block first(64);
    first.fill(0, 0.5f);
    auto p0 = first.param();
    flow.Process(&p0);
    // The model is still active for the first block, and its first active block is copied, so this
    // snapshot holds real data to compare with after the inactive call.
    const auto before = flow.analysisSnapshot();
    flow.Deactivate();
    Block b(128, 1);
    b.fill(0, 0.25f);
    b.fill(1, -0.75f);
    auto p = b.param();
    EXPECT_TRUE(flow.Process(&p));
    // The block was built with 1 as its second argument, yet two channels are expected afterwards,
    // each with its own untouched level. Exact comparison works because an inactive model does no
    // arithmetic on the samples.
    EXPECT_EQ(p.channels, 2);
    for (int i = 0; i < 128; ++i) {
        EXPECT_EQ(b.out[0][i], 0.25f);
        EXPECT_EQ(b.out[1][i], -0.75f);
    }
    EXPECT_EQ(flow.analysisSnapshot(), before);
}

// Copy on the first active block, then every tenth block, and at once on a length change.
TEST_F(SoundFlow, AnalysisCopyRhythm) {
    RuvoSoundFlowModel flow;
    std::vector<float> lastCopied;
    auto run = [&](int n, int blockNo) {
        Block b(n);
        // Each block gets its own level, 0.001 for block 0 and 0.025 for block 24, so a snapshot
        // can match the output of one block only.
        b.fill(0, 0.001f * float(blockNo + 1));
        b.fill(1, 0.0f);
        auto p = b.param();
        flow.Process(&p);
        return channel0(b);
    };
    std::vector<int> copies;
    for (int k = 0; k < 25; ++k) {
        auto out = run(512, k);
        auto snap = flow.analysisSnapshot();
        ASSERT_EQ(snap.size(), 512u);
        // Equality means that this very block was copied. In between, the snapshot still holds an
        // older level and differs.
        if (std::vector<float>(snap.begin(), snap.end()) == out) copies.push_back(k);
    }
    EXPECT_EQ(copies, (std::vector<int>{0, 10, 20}));
    // By the rhythm of ten the next copy is due at block 30, so a copy at block 25 can only come
    // from the change from 512 to 500 samples. The analysis length stays 512, and the 12 samples
    // past the block must read as zero.
    auto out = run(500, 25);
    auto snap = flow.analysisSnapshot();
    ASSERT_EQ(snap.size(), 512u);
    EXPECT_EQ(std::vector<float>(snap.begin(), snap.begin() + 500), out);
    for (size_t i = 500; i < 512; ++i) EXPECT_EQ(snap[i], 0.0f);
    // Both block lengths round to an analysis length of 512, so the change of block size must not
    // raise the count again.
    EXPECT_EQ(RuvoSoundFlowModel::fft_count.load(), 1);
}

TEST_F(SoundFlow, SpectrumPeaksAtTheToneBin) {
    RuvoSoundFlowModel flow;
    const int n = 1024;
    const float rate = 44100.0f;
    // 44100 * 64 / 1024 = 2756.25 Hz, which is exactly 64 cycles per block. The tone therefore
    // sits in the centre of its bin and does not fall between two neighbours.
    const float hz = rate * 64.0f / float(n); // bin 64
    for (int k = 0; k < 11; ++k) { // the copy of block 10 has a settled equaliser
        Block b(n);
        b.fillSine(hz, rate, 0.5f, k * n);
        auto p = b.param();
        flow.Process(&p);
    }
    auto s = flow.getSpectrum();
    ASSERT_EQ(s.size(), size_t(n / 2));
    int peak = 0;
    for (int i = 1; i < int(s.size()); ++i)
        if (s[size_t(i)] > s[size_t(peak)]) peak = i;
    EXPECT_EQ(peak, 64);
    EXPECT_GT(s[64], -30.0f);
    // Bin 200 is far from the tone and must lie more than 60 below the peak, which a spectrum
    // smeared over many bins would fail.
    EXPECT_GT(s[64], s[200] + 60.0f);
    EXPECT_EQ(flow.getSpectrum(), s); // cached window gives the same answer
}

TEST_F(SoundFlow, SystemParamsReachChainOnlyWhenChanged) {
    RuvoSoundFlowModel flow;
    CFxMidiDeco* fx = enginetest::makeDeco(L"Test.Scale");
    flow.chain->PushBack(fx);
    SystemParam s;
    s.sampleRate = 96000;
    flow.onSystemParamChanged(s);
    EXPECT_EQ(flow.systemParam.sampleRate, 96000);
    EXPECT_EQ(fx->systemParam.sampleRate, 96000);
    EXPECT_EQ(flow.globalEQ()->systemParam.sampleRate, 96000);
    // Masked with the one flag, so that other flags raised by the first call do not matter.
    EXPECT_EQ(fx->systemParam.changeFlags & kSampleRateChanged, kSampleRateChanged);
    s.bpm = 20; // below the floor of 40: still a change from 120
    flow.onSystemParamChanged(s);
    // Compared whole this time: the sample rate is still 96000 from the first call, so its flag
    // must be gone and the tempo flag must stand alone.
    EXPECT_EQ(fx->systemParam.changeFlags, int(kTempoChanged));
}

TEST_F(SoundFlow, AutomationAssignmentQueries) {
    RuvoSoundFlowModel flow;
    CFxMidiDeco* a = enginetest::makeDeco(L"Test.Scale");
    CFxMidiDeco* b = enginetest::makeDeco(L"Test.Scale");
    flow.chain->PushBack(a);
    flow.chain->PushBack(b);
    // The last field is the position in the chain, so ia points at a and ib at b. The
    // notifications below report it as f.index.
    const ov::FxIndex ia{0, 0, 0}, ib{0, 0, 1};

    EXPECT_FALSE(flow.isAutomationSet(-1));
    EXPECT_FALSE(flow.isAutomationSet(3));
    // An id is accepted when it is free or already bound to this same effect and parameter. In
    // every other case the call returns false and the binding of id 3 to parameter 1 of a stays,
    // as the two lookups below confirm.
    EXPECT_TRUE(flow.checkAndSetAutomation(3, ia, 1));
    EXPECT_TRUE(flow.isAutomationSet(3));
    EXPECT_TRUE(flow.checkAndSetAutomation(3, ia, 1));  // already there
    EXPECT_FALSE(flow.checkAndSetAutomation(3, ib, 0)); // taken by another effect
    EXPECT_FALSE(flow.checkAndSetAutomation(3, ia, 0)); // taken by another parameter
    EXPECT_FALSE(flow.checkAndSetAutomation(5, ov::FxIndex{9, 0, 0}, 0)); // no such effect
    EXPECT_EQ(flow.getAutomationIfFound(ia, 1), 3);
    EXPECT_EQ(flow.getAutomationIfFound(ib, 1), -1);

    a->setParameter(1, 0.3f);
    EXPECT_FLOAT_EQ(flow.getFirstAutomationValue(3), 0.3f);
    EXPECT_EQ(flow.getParameterNameIfFoundAutomation(3), a->getParameterName(1));
    // An id without a binding reads as 0 and has an empty name, so a value of 0 alone does not
    // tell whether the id is set.
    EXPECT_EQ(flow.getFirstAutomationValue(7), 0.0f);
    EXPECT_TRUE(flow.getParameterNameIfFoundAutomation(7).empty());

    // Reassigning a parameter drops its old id.
    EXPECT_TRUE(flow.checkAndSetAutomation(4, ia, 1));
    EXPECT_FALSE(flow.isAutomationSet(3));

    std::vector<std::tuple<int, int, float>> seen;
    auto notify = [&](const ov::FxIndex& f, int p, float v) { seen.emplace_back(f.index, p, v); };
    // Starts as true so that the false expected after the call proves that the call writes it. It
    // reports whether the id drove a power switch.
    bool power = true;
    flow.processAutomationIfNeed(4, 0.8f, notify, power);
    EXPECT_FALSE(power);
    EXPECT_FLOAT_EQ(a->getParameter(1), 0.8f);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_tuple(0, 1, 0.8f));

    EXPECT_TRUE(flow.checkAndSetAutomation(9, ib, ICFxMidi::POWER_PARAM_INDEX));
    b->Activate();
    EXPECT_EQ(flow.getFirstAutomationValue(9), 1.0f);
    seen.clear();
    flow.processAutomationIfNeed(9, 0.0f, notify, power);
    EXPECT_TRUE(power);
    EXPECT_FALSE(b->IsActive());
    // A power change is notified twice with identical values, while an ordinary parameter is
    // notified once. Whoever changes the notification path has to keep both counts.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_tuple(1, ICFxMidi::POWER_PARAM_INDEX, 0.0f));
    EXPECT_EQ(seen[1], std::make_tuple(1, ICFxMidi::POWER_PARAM_INDEX, 0.0f));
    flow.processAutomationIfNeed(9, 0.0f, {}, power); // an empty notification is fine

    flow.clearAutomation(4);
    flow.clearAutomation(9);
    EXPECT_FALSE(flow.isAutomationSet(4));
    EXPECT_FALSE(flow.isAutomationSet(9));
}

TEST_F(SoundFlow, MidiControllerNotifiesScaledValueAndPower) {
    RuvoSoundFlowModel flow;
    CFxMidiDeco* a = enginetest::makeDeco(L"Test.Scale");
    CFxMidiDeco* b = enginetest::makeDeco(L"Test.Scale");
    flow.chain->PushBack(a);
    flow.chain->PushBack(b);
    // Both effects listen to controller 20, one with a parameter and one with its power switch, so
    // a single message has to reach both, in chain order.
    a->setMidiForParam(20, 1);
    b->setMidiForParam(20, ICFxMidi::POWER_PARAM_INDEX);
    b->Activate();
    std::vector<std::tuple<int, int, float>> seen;
    flow.ProcessMidi(20, 127, [&](const ov::FxIndex& f, int p, float v) { seen.emplace_back(f.index, p, v); });
    ASSERT_EQ(seen.size(), 2u);
    // The controller value is scaled to the range of a parameter: 127 becomes 1.0.
    EXPECT_EQ(seen[0], std::make_tuple(0, 1, 1.0f));
    EXPECT_EQ(seen[1], std::make_tuple(1, ICFxMidi::POWER_PARAM_INDEX, 0.0f));
    EXPECT_FLOAT_EQ(a->getParameter(1), 1.0f);
    EXPECT_FALSE(b->IsActive()); // the switch toggles
    // Neither effect listens to controller 21 and the callback is empty, so the call has to return
    // without invoking it.
    flow.ProcessMidi(21, 64, {});
}
