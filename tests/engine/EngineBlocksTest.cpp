/*
 * Checks the engine's blocks through effect doubles whose arithmetic reveals which buffers and
 * channel counts a block hands to its effect. The doubles are registered as classes, then bound to
 * ids during static initialisation, and a block looks up its effect by id on construction. A
 * typical test builds a block, tells it the channel layout, activates it, and processes a
 * ProcessParam that points into an enginetest::Block, whose output it then reads. LogCapture takes
 * over the engine's log sink, so refusals can be matched by level and text.
 */
#include "EngineTestSupport.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/MultiChannelFx.h"
#include "engine/EngineLog.h"
#include "engine/ZemaBlock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using namespace ov::audioprocessor;
using ov::zema::BlockImpl;

namespace {

// Passes its input through: shows which buffers a block hands in (stands in for the tone matcher).
class TestPassFx : public FxCommon {
public:
    int getNumParameters() override { return 1; }
    void setParameter(int, float v) override { m_p = v; }
    float getParameter(int) override { return m_p; }
    // The copy is exact, so an output of 3 or 1 tells whether the side buffers or the block's own
    // input came in.
    void process(const ProcessParam& p) override {
        for (int c = 0; c < p.iChannels; ++c)
            for (int i = 0; i < p.iSamples; ++i) p.ppOut[c][i] = p.ppIn[c][i];
    }

private:
    float m_p = 0.f;
};

// A delay engine double: knob 12 on writes 2 x input to the output after the channels.
class TestDelayTapFx : public FxCommon {
public:
    // Static because the block creates the effect itself and the test never holds the instance.
    // The count runs on across tests, so set it to 0 before counting.
    static int secondOutputs;
    int getNumParameters() override { return 13; }
    void setParameter(int i, float v) override { if (i >= 0 && i < 13) m_p[i] = v; }
    float getParameter(int i) override { return (i >= 0 && i < 13) ? m_p[i] : 0.f; }
    void capability(FxCapability& cap) override { cap.mode = 2; }
    void process(const ProcessParam& p) override {
        const int n = p.iChannels;
        for (int c = 0; c < n; ++c)
            for (int i = 0; i < p.iSamples; ++i) p.ppOut[c][i] = p.ppIn[c][i];
        // Slot n lies one past the last channel, so the caller must supply at least n + 1
        // pointers, with null here when no second output is wanted. The double looks at the
        // pointer and not at knob 12: when to hand it over is the stage's decision.
        if (p.ppOut[n]) {
            ++secondOutputs;
            for (int i = 0; i < p.iSamples; ++i) p.ppOut[n][i] = 2.f * p.ppIn[0][i];
        }
    }

private:
    float m_p[13] = {};
};
int TestDelayTapFx::secondOutputs = 0;

// A tone stage double: out c = in c + 10 x in (c + channels).
class TestToneMixFx : public FxCommon {
public:
    int getNumParameters() override { return 1; }
    void setParameter(int, float) override {}
    float getParameter(int) override { return 0.f; }
    void capability(FxCapability& cap) override { cap.mode = 2; }
    // Needs twice as many input pointers as channels. The weight 10 tells the two halves apart:
    // 0.5 and 0.25 give 3, swapped they would give 5.25.
    void process(const ProcessParam& p) override {
        const int n = p.iChannels;
        for (int c = 0; c < n; ++c)
            for (int i = 0; i < p.iSamples; ++i) p.ppOut[c][i] = p.ppIn[c][i] + 10.f * p.ppIn[c + n][i];
    }
};

} // namespace

OV_REGISTER_FX(TestPassFx);
OV_REGISTER_FX(TestDelayTapFx);
OV_REGISTER_FX(TestToneMixFx);

namespace {

const bool kBlockDoubles = DSPLib::registerExtraFxId("zema.toneMatching", "TestPassFx") &&
                           DSPLib::registerExtraFxId("Test.DelayTap", "TestDelayTapFx") &&
                           DSPLib::registerExtraFxId("Test.ToneMix", "TestToneMixFx");

// Collects the engine's log lines for one test.
struct LogCapture {
    // The sink captures this, so the object must stay in place while the sink is set. The
    // destructor body clears the sink before the mutex and the lines are destroyed.
    LogCapture() {
        ov::engine::setLogSink([this](unsigned level, const char*, int, const std::string& text) {
            std::lock_guard<std::mutex> g(m);
            // The level goes in front of the text, so one string checks both: "2 sample rate = 0"
            // is level 2 with the text "sample rate = 0".
            lines.push_back(std::to_string(level) + " " + text);
        });
    }
    ~LogCapture() { ov::engine::setLogSink(nullptr); }
    bool has(const std::string& line) {
        std::lock_guard<std::mutex> g(m);
        for (const auto& l : lines)
            if (l == line) return true;
        return false;
    }
    std::mutex m;
    std::vector<std::string> lines;
};

// Takes a fresh ProcessParam for each pass, since a processor may change its fields, such as the
// channel count. The buffers stay the same, so each pass gets the same input.
void run(ov::audioprocessor::AudioProcessor& p, enginetest::Block& b, int times = 1) {
    for (int k = 0; k < times; ++k) {
        auto pp = b.param();
        p.Process(&pp);
    }
}

TEST(EngineBlocks, BoundsAreCheckedAndLogged) {
    ASSERT_TRUE(enginetest::kTestFxRegistered && kBlockDoubles);
    LogCapture log;
    BlockImpl b("Test.Scale", nullptr);
    const int n = b.paramCount();
    const float before = b.paramValue(0);
    // n is the first index past the end: with two parameters, 0 and 1 are valid and 2 is refused.
    b.setParam(n, 0.9f);
    EXPECT_TRUE(log.has("2 try set parameter index 2 out of bound (2)"));
    EXPECT_EQ(b.paramValue(n), 0.0f);
    EXPECT_TRUE(log.has("2 try get parameter value of index 2 out of bound (2)"));
    EXPECT_EQ(b.paramValueString(n), "");
    EXPECT_TRUE(log.has("2 try get param value string, index 2 out of bound"));
    EXPECT_EQ(b.paramValue(0), before);
    try {
        BlockImpl bad("No.Such.Effect", nullptr);
        ADD_FAILURE() << "an unknown id must throw";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "invalid fxid");
    }
}

TEST(EngineBlocks, RateComesFromTheGivenParametersOrDefaults) {
    LogCapture log;
    SystemParam p;
    p.sampleRate = 0;
    BlockImpl zero("Test.Scale", &p);
    EXPECT_TRUE(log.has("2 sample rate = 0"));
    BlockImpl none("Test.Scale", nullptr);
    EXPECT_EQ(none.systemParam.sampleRate, 44100);
    EXPECT_EQ(none.fx()->channels(), 2);
}

TEST(EngineBlocks, ChannelMismatchLeavesTheOutputAlone) {
    BlockImpl b("Test.Scale", nullptr);
    b.activate();
    enginetest::Block blk(64, 1);
    blk.fill(0, 0.5f);
    // The value 7 cannot come from an input of 0.5 at unity gain, so finding it later proves that
    // the refused call wrote nothing.
    for (int i = 0; i < 64; ++i) blk.out[0][i] = 7.f;
    auto p = blk.param();
    EXPECT_FALSE(b.Process(&p));
    EXPECT_EQ(blk.out[0][10], 7.f);
    // Told of one input channel, the block follows.
    SystemParam mono;
    mono.inputChannels = 1;
    // Flag 2 goes with inputChannels here; other tests pair 4 with outputChannels and 1 with
    // sampleRate.
    mono.changeFlags = 2;
    b.onSystemParamChanged(mono);
    EXPECT_EQ(b.fx()->channels(), 1);
    // The same p as in the refused call: only the block's own channel count has changed.
    EXPECT_TRUE(b.Process(&p));
    EXPECT_FLOAT_EQ(blk.out[0][10], 0.5f);
}

// Learning is on at 0.2, 0.201 and 0.3 and off at 0, 0.1 and 0.4. The knob also moves back down,
// so the state must follow each setting and not stick once set.
TEST(EngineBlocks, ToneMatcherLearnsItsTargetFromTheSideBuffers) {
    BlockImpl b("zema.toneMatching", nullptr);
    b.activate();
    enginetest::Block blk(32);
    AutoBuffer side[8];
    for (int c = 0; c < 2; ++c) {
        side[c].resizeTo(32);
        for (int i = 0; i < 32; ++i) side[c][i] = 3.f;
    }
    blk.fill(0, 1.f);
    blk.fill(1, 1.f);
    struct Step { float knob; bool learning; };
    for (Step s : {Step{0.f, false}, Step{0.2f, true}, Step{0.3f, true}, Step{0.4f, false}, Step{0.201f, true},
                   Step{0.1f, false}}) {
        b.setParam(0, s.knob);
        EXPECT_EQ(b.isTargetLearning(), s.learning) << s.knob;
        auto p = blk.param();
        // param() leaves groupInput alone, so it has to be set again for each new ProcessParam.
        p.groupInput = side;
        ASSERT_TRUE(b.Process(&p));
        EXPECT_EQ(blk.out[1][5], s.learning ? 3.f : 1.f) << s.knob;
    }
    // The rule belongs to the tone matcher only.
    BlockImpl other("Test.Scale", nullptr);
    other.setParam(0, 0.2f);
    EXPECT_FALSE(other.isTargetLearning());
}

TEST(EngineBlocks, SnapshotEveryEleventhBlockAndItsSpectrum) {
    BlockImpl b("Test.Scale", nullptr);
    b.activate();
    enginetest::Block blk(512);
    blk.fillSine(1000.f, 44100.f, 0.5f);
    // Ten passes are one short of the first snapshot, so both the snapshot and the spectrum must
    // still be empty. The eleventh pass stores 512 samples, which give 256 spectrum values.
    run(b, blk, 10);
    EXPECT_EQ(b.realtimeDataSize(BlockImpl::kSpectrumDataId), 0);
    EXPECT_TRUE(b.snapshot().empty());
    run(b, blk);
    EXPECT_EQ(b.snapshot().size(), 512u);
    EXPECT_EQ(b.realtimeDataSize(BlockImpl::kSpectrumDataId), 256);
    AutoBuffer spectrum;
    EXPECT_EQ(b.getRealtimeData(BlockImpl::kSpectrumDataId, &spectrum, 0), 0);
    ASSERT_EQ(spectrum.count, 256);
    // The tone's bin (1000 Hz of 44100 over 512 points: bin 11.6) stands out.
    int peak = 0;
    for (int i = 1; i < 256; ++i)
        if (spectrum[i] > spectrum[peak]) peak = i;
    // 1000 x 512 / 44100 is 11.61, nearest to bin 12; the tolerance of 1 also accepts the
    // neighbours 11 and 13.
    EXPECT_NEAR(peak, 12, 1);
    AutoBuffer again;
    b.getRealtimeData(BlockImpl::kSpectrumDataId, &again, 0);
    EXPECT_EQ(again[peak], spectrum[peak]); // asking twice changes nothing

    // A new length shows only at the next eleventh block.
    enginetest::Block odd(500);
    odd.fillSine(1000.f, 44100.f, 0.5f);
    run(b, odd, 10);
    EXPECT_EQ(b.snapshot().size(), 512u);
    run(b, odd);
    EXPECT_EQ(b.snapshot().size(), 500u);
    AutoBuffer s500;
    b.getRealtimeData(BlockImpl::kSpectrumDataId, &s500, 0);
    ASSERT_EQ(s500.count, 250);
    // Of the 250 values only the first 128 are filled, half of 256, the largest power of two
    // within 500. The rest must be exactly zero.
    for (int i = 128; i < 250; ++i) EXPECT_EQ(s500[i], 0.f) << i;
    for (int i = 0; i < 128; ++i) EXPECT_TRUE(std::isfinite(s500[i]) && s500[i] != 0.f) << i;
}

TEST(EngineBlocks, GuitarModelingSpreadsMonoAndMeasuresThePeak) {
    SystemParam mono;
    mono.inputChannels = 1;
    ov::zema::GuitarModelingImpl g("Test.Scale", &mono);
    g.onSystemParamChanged(mono);
    g.activate();
    enginetest::Block blk(64, 1);
    // The largest magnitude is negative on purpose: a peak taken without the absolute value would
    // be 0.25 and not 0.75.
    for (int i = 0; i < 64; ++i) blk.in[0][i] = (i == 9 ? -0.75f : 0.25f);
    blk.out[1].resizeTo(10); // a short second output is grown
    auto p = blk.param();
    ASSERT_TRUE(g.Process(&p));
    EXPECT_EQ(g.inputPeak(), 0.75f);
    ASSERT_EQ(blk.out[1].count, 64);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(blk.out[0][i], blk.out[1][i]);
}

TEST(EngineBlocks, OutputBlockFoldsStereoIntoOneChannel) {
    SystemParam p1;
    p1.outputChannels = 1;
    ov::zema::OutputGainImpl o("Test.Scale", nullptr);
    p1.changeFlags = 4;
    o.onSystemParamChanged(p1);
    EXPECT_EQ(o.fx()->channels(), 1);
    o.activate();
    enginetest::Block blk(16);
    blk.fill(0, 0.2f);
    blk.fill(1, 0.6f);
    auto p = blk.param();
    p.outputChannels = 1;
    ASSERT_TRUE(o.Process(&p));
    // The fold is the mean, (0.2 + 0.6) / 2 = 0.4; a plain sum would give 0.8.
    EXPECT_FLOAT_EQ(blk.out[0][3], 0.4f);
    p.outputChannels = 2;
    EXPECT_FALSE(o.Process(&p)); // follows the output count, not the input count
}

TEST(EngineBlocks, DelayStageKeepsItsSecondOutputOnceAsked) {
    SystemParam mono;
    mono.inputChannels = 1;
    ov::zema::DelayStageImpl d("Test.DelayTap", &mono);
    d.onSystemParamChanged(mono);
    enginetest::Block blk(32, 1);
    blk.fill(0, 0.5f);
    auto p = blk.param();
    EXPECT_FALSE(d.Process(&p)); // inactive stages do nothing
    d.activate();
    TestDelayTapFx::secondOutputs = 0;
    ASSERT_TRUE(d.Process(&p));
    EXPECT_EQ(TestDelayTapFx::secondOutputs, 0);
    d.setParam(12, 0.7f);
    d.setParam(12, 0.0f);
    // Turning knob 12 on latches the second output, and turning it back to 0 does not take it
    // away.
    EXPECT_TRUE(d.stereoOut());
    blk.out[1].release(); // a missing second output is made
    ASSERT_TRUE(d.Process(&p));
    EXPECT_EQ(TestDelayTapFx::secondOutputs, 1);
    ASSERT_EQ(blk.out[1].count, 32);
    EXPECT_EQ(blk.out[1][4], 1.0f);
    d.setParam(13, 1.0f); // out of bound: logged, nothing else
    EXPECT_TRUE(d.stereoOut());
}

TEST(EngineBlocks, MonoToneStageReadsTheDelaysTwoOutputs) {
    SystemParam mono;
    mono.inputChannels = 1;
    ov::zema::ToneStageImpl t("Test.ToneMix", &mono);
    t.onSystemParamChanged(mono);
    t.activate();
    enginetest::Block blk(16, 1);
    blk.fill(0, 0.5f);
    // Channel 1 is filled although the block is mono: the stage must find the second input there
    // without counting it as a channel.
    blk.fill(1, 0.25f);
    auto p = blk.param();
    ASSERT_TRUE(t.Process(&p));
    EXPECT_FLOAT_EQ(blk.out[0][2], 0.5f + 2.5f);
}

TEST(EngineBlocks, VolumeStageIsSharedAndAppendedOnce) {
    ov::zema::SigPathImpl a, b;
    BlockImpl unityA("Test.Scale", nullptr), unityB("Test.Scale", nullptr);
    unityA.activate();
    unityB.activate();
    a.addBlock(&unityA, 0);
    b.addBlock(&unityB, 0);
    a.addVolumeAdjust(-6);
    a.addVolumeAdjust(-6);
    EXPECT_EQ(a.blockCount(), 2);
    EXPECT_EQ(a.getBlockName(1), "VolumeAdjustImpl");
    // -3 dB would give a factor of about 0.708, yet both chains are expected to scale by 0.501187,
    // which is 10^(-6/20).
    b.addVolumeAdjust(-3); // the stage keeps the gain of its first use
    for (auto* chain : {&a, &b}) {
        enginetest::Block blk(32);
        blk.fill(0, 1.f);
        blk.fill(1, -1.f);
        auto p = blk.param();
        ASSERT_TRUE(chain->Process(&p));
        EXPECT_NEAR(blk.out[0][7], 0.501187f, 1e-6f);
        EXPECT_NEAR(blk.out[1][7], -0.501187f, 1e-6f);
    }
    // Puts the volume stage first, so its removal cannot rely on it being the last block; unityA
    // must be the one that stays.
    a.exchangeBlock(0, 1);
    a.removeVolumeAdjust();
    EXPECT_EQ(a.blockCount(), 1);
    EXPECT_EQ(a.getBlock(0), &unityA);
    b.removeBlock(0);
    b.removeVolumeAdjust();
    EXPECT_EQ(b.blockCount(), 0);
    LogCapture log;
    EXPECT_EQ(b.getBlockName(0), "");
    EXPECT_TRUE(log.has("2 index > count"));
}

TEST(EngineBlocks, AddedBlockTakesTheChainsRate) {
    ov::zema::SigPathImpl chain;
    SystemParam s;
    s.sampleRate = 48000;
    s.changeFlags = 1;
    chain.onSystemParamChanged(s);
    BlockImpl b("Test.Scale", nullptr);
    EXPECT_EQ(b.systemParam.sampleRate, 44100);
    chain.addBlock(&b, 0);
    EXPECT_EQ(b.systemParam.sampleRate, 48000);
    // b is destroyed before chain, so it is taken out while both still exist.
    chain.removeBlock(0);
}

} // namespace
