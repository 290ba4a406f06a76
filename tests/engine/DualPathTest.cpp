// Splitter, mixer and middle effects, measured on signals.
#include "EngineTestSupport.h"
#include "support/RateGuard.h"

#include "dsp/framework/MultiChannelFx.h"
#include "engine/MiddleFx.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ov::audioprocessor;
using enginetest::Block;
using enginetest::ScaleProcessor;

namespace {

constexpr float kRate = 48000.f;
constexpr int kN = 512;

// Needs at least one sample, since the sum is divided by the count. At 48 samples per cycle a
// 512-sample block holds no whole number of 1 kHz cycles, so the tests use the ratio of output to
// input and not the absolute level.
double rms(const AutoBuffer& b) {
    double s = 0;
    for (int i = 0; i < b.count; ++i) s += double(b.data[i]) * b.data[i];
    return std::sqrt(s / b.count);
}

// Gain of a mixer knob at 1.0 (+12.03 dB) from the stereo mixer's law.
double fullGain() {
    // At x = 1 the polynomial gives about 1.0009. Times 106 that is 106.095, minus 100.1 leaves
    // 5.995, plus 6.03265 makes 12.028 dB, a factor of about 3.994.
    const double x = 1.0;
    const double P = 2.11527060954362 * x - 1.83435992861297 * x * x + 0.941062816522106 * x * x * x -
                     0.221074510317038 * x * x * x * x;
    // The float casts round at each step and are part of the expected value.
    const float g = float(double(float(float(P) * 106.f)) - 100.1);
    const float db = float(double(g) + 6.03265);
    return std::pow(10.0, db / 20.0);
}

// A dual path [splitter, mixer] in one chain; paths owned by the splitter.
struct DualPath {
    // The links go both ways: the mixer is built on the splitter, and the splitter's mixer pointer
    // receives the split frames. The splitter therefore has to exist first, and both paths are in
    // place before it is activated. The chain inside the mixer is the one that runs after mixing.
    DualPath() {
        chain.Activate();
        chain.ownsItems = true;
        splitter = new ov::Splitter();
        mixer = new ov::Mixer(splitter);
        for (int k = 0; k < 2; ++k) splitter->PushBack(ov::CreateSigpath().release());
        mixer->PushBack(ov::CreateSigpath().release());
        splitter->mixer = mixer;
        splitter->Activate();
        chain.PushBack(splitter->asProcessor());
        chain.PushBack(mixer->asProcessor());
    }
    // Removes from the back, so the mixer goes before the splitter it was built on.
    ~DualPath() {
        while (chain.size()) chain.Remove(int(chain.size()) - 1);
    }
    // Null if the entry at k is not an effect chain. Index 0 is the first path, 1 the second.
    CFxs* path(int k) { return dynamic_cast<CFxs*>(splitter->at(k)); }
    // Runs blocks of a 1 kHz sine and returns the last block.
    void run(Block& b, int blocks) {
        for (int k = 0; k < blocks; ++k) {
            // The offset k * n lets the sine run on from block to block without a jump that would
            // disturb the measurement.
            b.fillSine(1000.f, kRate, 0.25f, k * b.n);
            if (b.channels == 1) b.in[1].clear();
            // Built anew for each block because Process may change the channel count: a mono block
            // comes back as stereo, and reusing p would feed that count into the next round.
            auto p = b.param();
            ASSERT_TRUE(chain.Process(&p));
            lastChannels = p.channels;
        }
    }
    CFxs chain;
    ov::Splitter* splitter;
    ov::Mixer* mixer;
    int lastChannels = 0;
};

// Captures the split frame instead of mixing it.
struct FrameCapture : ov::SplitFrameProcessor {
    bool ProcessSplitFrame(ov::SplitProcessingFrame& s) const override {
        // Keeps the last sample of each output: 0 and 1 are left and right of the first path, 2
        // and 3 of the second. The value -999 marks an output with no samples, so it can't be
        // confused with silence. The fields are mutable because the interface method is const.
        for (int c = 0; c < 4; ++c) value[c] = s.outputs[c].count ? s.outputs[c][s.outputs[c].count - 1] : -999.f;
        channels = s.param.channels;
        return true;
    }
    mutable float value[4] = {};
    mutable int channels = 0;
};

} // namespace

class DualPathSignal : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_ROUTING(); }
    test::RateGuard rate{kRate};
};

TEST_F(DualPathSignal, EmptyPathsDefaultsGiveFullGainAndDisablingOnePathHalvesIt) {
    DualPath d;
    SystemParam sp;
    sp.sampleRate = int(kRate);
    d.chain.onSystemParamChanged(sp);
    Block b(kN);
    // Only the eighth block is measured, which leaves 3584 samples for the signal to settle.
    d.run(b, 8);
    const double in = rms(b.in[0]);
    EXPECT_NEAR(rms(b.out[0]) / in, fullGain(), 1e-3);
    EXPECT_NEAR(rms(b.out[1]) / in, fullGain(), 1e-3);
    EXPECT_NEAR(20 * std::log10(fullGain()), 12.03, 0.01);

    d.splitter->pathEnabled[1] = false;
    // The input level from the first run still applies: this run ends on the block at offset 512
    // and the earlier one at 3584, and both begin 32 samples into a 48-sample cycle.
    d.run(b, 2);
    // Both paths carry the same signal and add up, so dropping one halves the sum: 20 * log10(0.5)
    // = -6.02 dB, which leaves about 6.01 dB.
    EXPECT_NEAR(20 * std::log10(rms(b.out[0]) / in), 12.03 - 6.0206, 0.01);
}

TEST_F(DualPathSignal, MonoWithPanPutsPathOneLeftOnly) {
    DualPath d;
    SystemParam sp;
    sp.sampleRate = int(kRate);
    sp.inputChannels = 1;
    d.chain.onSystemParamChanged(sp);
    d.splitter->pathEnabled[1] = false;
    d.mixer->setParameter(1, 0.0f); // path 1 fully left
    Block b(kN, 1);
    d.run(b, 8);
    EXPECT_EQ(d.lastChannels, 2); // the mixer raises the chain to stereo
    const double in = rms(b.in[0]);
    // One path panned fully left reaches the gain that two centred paths reach together, while the
    // right output stays silent.
    EXPECT_NEAR(rms(b.out[0]) / in, fullGain(), 1e-3);
    EXPECT_LT(rms(b.out[1]), 1e-6);
}

TEST_F(DualPathSignal, SplitterFollowsTheBlocksChannelCount) {
    // The chain says mono (the holders are set to one channel) but the block carries two.
    DualPath d;
    SystemParam sp;
    sp.sampleRate = int(kRate);
    sp.inputChannels = 1;
    d.chain.onSystemParamChanged(sp);
    // Confirms the starting point: the holder really is mono before a stereo block arrives.
    // Otherwise the test would prove nothing about which count wins.
    ASSERT_EQ(d.splitter->splitterFx->channels(), 1);
    Block b(kN, 2);
    d.run(b, 8);
    const double in = rms(b.in[0]);
    EXPECT_NEAR(rms(b.out[0]) / in, fullGain(), 1e-3);
    EXPECT_NEAR(rms(b.out[1]) / in, fullGain(), 1e-3);
}

TEST_F(DualPathSignal, DisabledPathIsSilentAndTransparentPathPassesItsSplit) {
    DualPath d;
    FrameCapture cap;
    // With the capture in place of the mixer and Process called on the splitter itself, the four
    // outputs are seen before any mixing.
    d.splitter->mixer = &cap;
    ScaleProcessor triple(3.f);
    d.path(1)->PushBack(&triple);
    Block b(kN);
    b.fill(0, 1.f);
    b.fill(1, 2.f);
    for (int k = 0; k < 8; ++k) {
        auto p = b.param();
        d.splitter->Process(&p);
    }
    // The input is 1 left and 2 right. The empty path passes 1 and 2, the path with the factor 3
    // gives 3 and 6.
    EXPECT_FLOAT_EQ(cap.value[0], 1.f);
    EXPECT_FLOAT_EQ(cap.value[1], 2.f);
    EXPECT_FLOAT_EQ(cap.value[2], 3.f);
    EXPECT_FLOAT_EQ(cap.value[3], 6.f);
    d.splitter->pathEnabled[1] = false;
    auto p = b.param();
    d.splitter->Process(&p);
    // A disabled path delivers zeros, not an absent buffer, which would show as -999.
    EXPECT_FLOAT_EQ(cap.value[2], 0.f);
    EXPECT_FLOAT_EQ(cap.value[3], 0.f);
    // The processor is a local object, so the chain must give up ownership before removing it. The
    // mixer pointer is put back because the capture dies before the dual path does.
    d.path(1)->ownsItems = false;
    d.path(1)->Remove(0);
    d.splitter->mixer = d.mixer;
}

TEST(Splitter, MidiAutomationAndPageJson) {
    REQUIRE_ROUTING();
    ov::Splitter s;
    Json::Value j = s.Serialize();
    EXPECT_EQ(j["descriptor"].asString(), "Splitter");
    EXPECT_FALSE(j["active"].asBool());
    const float expect[4] = {0.f, 0.001f, 0.f, 0.f};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(j["Parameters"][i]["value"].asDouble(), expect[i], 1e-6);

    s.setMidiForParam(21, 0);
    // Parameter 0 has three positions, so a controller value picks a step: 40 gives 0, 64 gives
    // 0.001 and 100 gives 0.002. Parameter 2, tested next, is continuous and takes 100 / 127.
    const struct { int value; float expect; } rows[] = {{40, 0.f}, {64, 0.001f}, {100, 0.002f}};
    for (auto r : rows) {
        s.process_midi(21, r.value);
        EXPECT_FLOAT_EQ(s.getParameter(0), r.expect) << r.value;
    }
    s.setMidiForParam(22, 2);
    s.process_midi(22, 100);
    EXPECT_FLOAT_EQ(s.getParameter(2), 100.f / 127.f);
    // Without an assignment the event is reported as not handled. Once slot 3 is assigned to
    // parameter 1, the value 0.9 lands on the top step, 0.002.
    EXPECT_FALSE(s.process_automation(3, 0.9f));
    s.setAutomationForParam(3, 1);
    EXPECT_TRUE(s.process_automation(3, 0.9f));
    EXPECT_FLOAT_EQ(s.getParameter(1), 0.002f);
}

TEST(Mixer, RangeChecksLinkAndPageJson) {
    REQUIRE_ROUTING();
    ov::Splitter s;
    ov::Mixer m(&s);
    Json::Value j = m.Serialize();
    const double expect[7] = {1, 0.5, 0, 1, 0.5, 0, 0};
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(j["Parameters"][i]["value"].asDouble(), expect[i], 1e-6);
    // Refused values leave the old one standing. NaN is neither above 1 nor below 0, so a check
    // that only rejects those two cases would let it through.
    for (float bad : {1.5f, -0.1f, std::nanf("")}) {
        m.setParameter(0, bad);
        EXPECT_FLOAT_EQ(m.getParameter(0), 1.f);
    }
    m.setParameter(0, 0.4f);
    // A value above one half links the two levels and at once copies parameter 0 to parameter 3.
    // While linked, a change to either moves the other.
    m.setParameter(6, 0.6f);
    EXPECT_TRUE(m.linked);
    EXPECT_FLOAT_EQ(m.getParameter(3), 0.4f);
    m.setParameter(3, 0.3f);
    EXPECT_FLOAT_EQ(m.getParameter(0), 0.3f);
    // Exactly 0.5 already means unlinked. The levels keep their values and then move separately.
    m.setParameter(6, 0.5f);
    EXPECT_FALSE(m.linked);
    m.setParameter(3, 0.9f);
    EXPECT_FLOAT_EQ(m.getParameter(0), 0.3f);
    ov::Mixer lone(nullptr);
    // A mixer without a splitter answers 0 for all seven parameters, not the defaults.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(lone.getParameter(i), 0.f);
}

TEST(Mixer, EmptyPostMixChainPassesAndMismatchIsTransparent) {
    REQUIRE_ROUTING();
    ov::Mixer m(nullptr);
    Block b(16, 1);
    b.fill(0, 0.5f);
    b.fill(1, 0.25f);
    auto p = b.param();
    EXPECT_FALSE(m.Process(&p)); // mono block, stereo holder
    EXPECT_EQ(p.channels, 1);
    Block s(16, 2);
    s.fill(0, 0.5f);
    s.fill(1, 0.25f);
    auto q = s.param();
    EXPECT_TRUE(m.Process(&q));
    EXPECT_EQ(q.channels, 2);
    EXPECT_FLOAT_EQ(s.out[1][4], 0.25f);
}

class MiddleSection : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_ROUTING(); }
    test::RateGuard rate{kRate};

    // Paths carry (1,2) and (3,6); the middle section is mixer, StereoMark, splitter.
    void build(DualPath& d, ScaleProcessor& triple, bool withEffect) {
        d.splitter->mixer = &cap;
        d.path(1)->PushBack(&triple);
        // The list of middle effects is changed only while holding the group's mutex.
        std::lock_guard<std::mutex> g(d.splitter->middleFxGroup.mutex);
        auto& fxs = d.splitter->middleFxGroup.fxs;
        // The order is fixed: the first element regroups the channels across the paths, and the
        // last one undoes that after the effect has run.
        fxs.push_back(std::make_unique<ov::detail::MiddleFxMixer>());
        if (withEffect) fxs.push_back(ov::MiddleFxFactory().Create(enginetest::makeDeco(L"Test.StereoMark")));
        fxs.push_back(std::make_unique<ov::detail::MiddleFxSplitter>());
    }
    void run(DualPath& d, int channels) {
        Block b(kN, channels);
        b.fill(0, 1.f);
        b.fill(1, channels == 2 ? 2.f : 0.f);
        for (int k = 0; k < 8; ++k) {
            auto p = b.param();
            d.splitter->Process(&p);
        }
    }
    FrameCapture cap;
};

TEST_F(MiddleSection, StereoRegroupsAndRestoresPathOrder) {
    DualPath d;
    ScaleProcessor triple(3.f);
    build(d, triple, true);
    run(d, 2);
    // Decoratee saw (path 1 ch 0, path 2 ch 0) = (1, 3), the clone (2, 6); right inputs x10.
    EXPECT_FLOAT_EQ(cap.value[0], 1.f);
    // The effect turned the pairs (1, 3) and (2, 6) into (1, 30) and (2, 60). Regrouped by path,
    // the first holds 1 and 2 and the second 30 and 60.
    EXPECT_FLOAT_EQ(cap.value[1], 2.f);
    EXPECT_FLOAT_EQ(cap.value[2], 30.f);
    EXPECT_FLOAT_EQ(cap.value[3], 60.f);
    d.path(1)->ownsItems = false;
    d.path(1)->Remove(0);
    d.splitter->mixer = d.mixer;
}

TEST_F(MiddleSection, EmptyMiddleSplitterRestoresOrder) {
    DualPath d;
    ScaleProcessor triple(3.f);
    build(d, triple, false);
    run(d, 2);
    // With no effect between them the two regroupings have to cancel out. Without the second one
    // the order would stay 1, 3, 2, 6.
    EXPECT_FLOAT_EQ(cap.value[0], 1.f);
    EXPECT_FLOAT_EQ(cap.value[1], 2.f);
    EXPECT_FLOAT_EQ(cap.value[2], 3.f);
    EXPECT_FLOAT_EQ(cap.value[3], 6.f);
    d.path(1)->ownsItems = false;
    d.path(1)->Remove(0);
    d.splitter->mixer = d.mixer;
}

TEST_F(MiddleSection, MonoFrameFeedsPathsAsLeftAndRight) {
    DualPath d;
    SystemParam sp;
    sp.sampleRate = int(kRate);
    sp.inputChannels = 1;
    d.chain.onSystemParamChanged(sp);
    ScaleProcessor triple(3.f);
    build(d, triple, true);
    {
        std::lock_guard<std::mutex> g(d.splitter->middleFxGroup.mutex);
        // The middle effects were added after the chain had received the mono setting, so they
        // have to be told separately.
        for (auto& fx : d.splitter->middleFxGroup.fxs) static_cast<CFx*>(fx.get())->onSystemParamChanged(sp);
    }
    run(d, 1);
    EXPECT_EQ(cap.channels, 1);
    // Each path has one channel, and the effect sees them as a pair: (1, 3) in, (1, 30) out. The
    // outputs that would be right channels are not checked.
    EXPECT_FLOAT_EQ(cap.value[0], 1.f);
    EXPECT_FLOAT_EQ(cap.value[2], 30.f);
    d.path(1)->ownsItems = false;
    d.path(1)->Remove(0);
    d.splitter->mixer = d.mixer;
}

TEST(MiddleFx, FactoryTwinAndKeepFlag) {
    REQUIRE_ROUTING();
    ov::MiddleFxFactory f;
    ScaleProcessor plain(1.f);
    // A processor that is not a decorated effect gives null.
    EXPECT_EQ(f.Create(&plain), nullptr);

    CFxMidiDeco* deco = enginetest::makeDeco(L"Test.Scale");
    // Assignments are made before Create, because the twin is expected to have them from the
    // start.
    deco->setMidiForParam(20, 1);
    deco->setAutomationForParam(5, 0);
    std::unique_ptr<ov::MiddleFx> m = f.Create(deco);
    ASSERT_TRUE(m);
    auto* c = static_cast<ov::detail::ConcreteMiddleFx*>(m.get());
    EXPECT_EQ(c->CastToCFx(), deco);
    // One write must reach both the decoratee and its twin, or the two halves of the signal would
    // be processed differently.
    c->setParameter(1, 0.3f);
    EXPECT_FLOAT_EQ(c->interLink()->getParameter(1), 0.3f);
    EXPECT_FLOAT_EQ(c->getParameter(1), 0.3f);
    // The twin carries the decoratee's assignments: MIDI and automation move both.
    c->process_midi(20, 127);
    EXPECT_FLOAT_EQ(deco->getParameter(1), 1.f);
    EXPECT_FLOAT_EQ(c->interLink()->getParameter(1), 1.f);
    EXPECT_TRUE(c->process_automation(5, 0.6f));
    EXPECT_FLOAT_EQ(deco->getParameter(0), 0.6f);
    EXPECT_FLOAT_EQ(c->interLink()->getParameter(0), 0.6f);

    bool deleted = false;
    struct Watch : IFxObserver {
        explicit Watch(bool* f) : flag(f) {}
        void BeforeObserverableDie() override { *flag = true; }
        bool* flag;
    } watch(&deleted);
    deco->wrapped()->AddObserver(&watch);
    // Shares ownership of the wrapped effect, so the observer can still be removed at the end,
    // after the decorator is gone.
    std::shared_ptr<CFx> keepAlive = deco->wrapped();
    // With the flag set, deleting the middle effect leaves the decorator alive, so it may be read
    // and wrapped again below. After the second reset deco must not be used any more.
    c->SetkeepInstanceWhenRemoved(true);
    m.reset();
    EXPECT_EQ(deco->name(), "Test.Scale"); // still alive
    std::unique_ptr<ov::MiddleFx> m2 = f.Create(deco);
    m2.reset(); // without the flag the decoratee goes with it
    keepAlive->RemoveObserver(&watch);
}
