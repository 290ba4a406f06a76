// Effect object, pool, descriptors, decorator and effect chains.
#include "EngineTestSupport.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/MultiChannelFx.h"
#include "engine/CFxs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace ov::audioprocessor;
using enginetest::Block;
using enginetest::descriptorFor;

namespace {
// Builds straight from the descriptor and bypasses the pool, so the effect is new and owned by the
// caller alone.
std::unique_ptr<CFx> makeFx(const std::wstring& id) { return std::unique_ptr<CFx>(descriptorFor(id)->createFx()); }

// Collects log texts of level 2 and ignores other levels. The sink is global, so one capture at a
// time: the destructor clears it, which also keeps the lambda from outliving the object it points
// to.
struct LogCapture {
    LogCapture() {
        ov::engine::setLogSink([this](unsigned l, const char*, int, const std::string& t) {
            if (l == 2) lines.push_back(t);
        });
    }
    ~LogCapture() { ov::engine::setLogSink(nullptr); }
    std::vector<std::string> lines;
};
} // namespace

TEST(CFx, StartsPoweredOffAndSwitchesOnce) {
    auto fx = makeFx(L"Dummy");
    EXPECT_FALSE(fx->IsActive());
    auto* dsp = dynamic_cast<DSPLib::MultiChannelFx*>(fx->dspFx());
    ASSERT_NE(dsp, nullptr);
    EXPECT_EQ(dsp->channels(), 2);
    struct Obs : IFxObserver {
        void FxActiveChanged(CFx*) override { ++n; }
        int n = 0;
    } obs;
    fx->AddObserver(&obs);
    fx->Activate(true);
    // The second call changes nothing, so the observer must hear of one change only.
    fx->Activate(true);
    EXPECT_TRUE(fx->IsActive());
    EXPECT_EQ(obs.n, 1);
    // The observer is destroyed before the effect, being declared after it, so it has to be
    // unregistered first.
    fx->RemoveObserver(&obs);
}

TEST(CFx, ChannelMismatchSkipsAndGuardedParameterAccess) {
    auto fx = makeFx(L"Test.Scale");
    Block mono(16, 1);
    mono.fill(0, 1.f);
    auto p = mono.param();
    EXPECT_FALSE(fx->Process(&p)); // two-channel effect, mono block

    LogCapture log;
    // The effect has parameters 0 and 1, so index 2 is the first invalid one. Reading it returns 0
    // and logs two lines, the second naming the effect and the index.
    EXPECT_FLOAT_EQ(fx->getParameter(2), 0.f);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_NE(log.lines[1].find("Test.Scale's total parameter count is 2,but trying to assign param index:2"),
              std::string::npos);
    fx->setParameter(2, 0.5f); // ignored silently
    EXPECT_EQ(log.lines.size(), 2u);
    // The ends of the MIDI range must hit 1 and 0 exactly, hence the comparison without tolerance.
    fx->setParamByMIDI(0, 127);
    EXPECT_EQ(fx->getParameter(0), 1.0f);
    fx->setParamByMIDI(0, 0);
    EXPECT_EQ(fx->getParameter(0), 0.0f);
}

TEST(CFx, SystemParamsSetRateTempoAndChannels) {
    auto fx = makeFx(L"Test.Scale");
    SystemParam p;
    p.sampleRate = 48000;
    p.inputChannels = 1;
    p.bpm = 20;
    fx->onSystemParamChanged(p);
    EXPECT_EQ(fx->channels(), 1);
    // A tempo of 20 is raised to the lower limit of 40 and not refused.
    EXPECT_FLOAT_EQ(fx->dspFx()->bpm(), 40.f);
}

TEST(CFx, CabinetFoldsMonoBackUnlessStereoOut) {
    auto* d = descriptorFor(L"Test.Scale");
    auto dsp = std::make_unique<DSPLib::MultiChannelFx>("Test.Scale");
    dsp->setChannels(2);
    dsp->setParameter(0, 0.25f); // gain 1
    // The cabinet takes ownership of the holder through release(). The holder has two channels
    // although the blocks are mono: the cabinet widens the signal, processes it and folds it back.
    FxAmpCab cab(*d, dsp.release());
    cab.Activate(false);
    Block b(8, 1);
    b.fill(0, 0.5f);
    auto p = b.param();
    // The power-on fade starts at the first block; run past it.
    for (int i = 0; i < 200; ++i) {
        // Rebuilt on each pass because Process may alter the channel count. The 200 blocks of 8
        // samples give 1600 samples.
        p = b.param();
        ASSERT_TRUE(cab.Process(&p));
    }
    EXPECT_EQ(p.channels, 1);
    EXPECT_NEAR(b.out[0][7], 0.5f, 1e-6); // half the sum of two equal channels
    cab.stereoOut = true;
    // The same mono input now leaves as two channels, because stereoOut suppresses the fold.
    p = b.param();
    cab.Process(&p);
    EXPECT_EQ(p.channels, 2);
    cab.Deactivate();
    Block c(8, 1);
    c.fill(0, 0.25f);
    auto q = c.param();
    ASSERT_TRUE(cab.Process(&q));
    // A switched-off cabinet still raises mono to stereo when stereoOut is set. Only channel 0 was
    // filled, so the 0.25 on the right must be a copy of the left.
    EXPECT_EQ(q.channels, 2);
    EXPECT_FLOAT_EQ(c.out[1][3], 0.25f);
}

TEST(FxPool, ReusesReleasedObjectsAndRecordsDefaultsOnce) {
    auto* d = descriptorFor(L"Test.Scale");
    auto& pool = FxPool::sharedInstance();
    // The second argument set to false allows a released object to be reused; true forces a new
    // one.
    auto a = pool.CreateFx(d, false);
    auto b = pool.CreateFx(d, false);
    EXPECT_NE(a, b);
    // Kept as a bare address to recognise the object later. Dropping the last shared pointer makes
    // it available again but does not delete it.
    CFx* first = a.get();
    a->setParameter(0, 0.9f);
    a.reset();
    const int resets = enginetest::TestFxStats::resets.load();
    auto c = pool.CreateFx(d, false);
    EXPECT_EQ(c.get(), first);
    EXPECT_GT(enginetest::TestFxStats::resets.load(), resets); // its history is cleared
    EXPECT_FLOAT_EQ(c->getParameter(0), 0.9f); // kept as it was
    const size_t before = pool.countOf(L"Test.Scale");
    auto e = pool.CreateFx(d, true);
    EXPECT_NE(e.get(), first);
    // The count grows by one, which proves that a new object was made and not a free one taken.
    EXPECT_EQ(pool.countOf(L"Test.Scale"), before + 1);
    std::vector<double> defs;
    ASSERT_TRUE(pool.defaultParams("Test.Scale", defs));
    ASSERT_EQ(defs.size(), 2u);
    // The recorded default stays 0.25, although an object of this type was set to 0.9 in between.
    EXPECT_DOUBLE_EQ(defs[0], 0.25);
}

// A released effect handed to a new chain keeps its settings but not the sound the old chain
// left in it: a delay fed an impulse, released and taken again plays silence as silence.
TEST(FxPool, AReusedObjectStartsFromSilence) {
    if (!DSPLib::IsFxAvailable("ZA2.Delay")) GTEST_SKIP() << "ZA2.Delay not built";
    auto* d = descriptorFor(L"ZA2.Delay");
    auto& pool = FxPool::sharedInstance();
    auto play = [](const std::shared_ptr<CFx>& fx, bool impulse) {
        CFxMidiDeco deco(fx, "");
        deco.Activate(false);
        float peak = 0.f;
        for (int b = 0; b < 200; ++b) {
            Block blk(256);
            // The impulse comes at block 20, after 5120 samples, so the activation at the start
            // does not swallow it. The run continues for 180 blocks and leaves the delay filled.
            if (impulse && b == 20) blk.in[0][0] = blk.in[1][0] = 1.f;
            auto q = blk.param();
            EXPECT_TRUE(deco.Process(&q));
            // The peak is measured only in the silent run; the impulse run returns 0 whatever it
            // played.
            if (!impulse)
                for (int c = 0; c < q.channels; ++c)
                    for (int i = 0; i < blk.n; ++i) peak = std::max(peak, std::abs(q.out[c][i]));
        }
        return peak;
    };
    auto a = pool.CreateFx(d, true);
    play(a, true);
    CFx* used = a.get();
    a.reset();
    std::vector<std::shared_ptr<CFx>> held; // take released objects until the used one comes back
    // The limit is read once, before the loop, since CreateFx may add objects and raise the count.
    // Holding each result keeps the pool from handing out the same object twice.
    for (size_t i = 0, n = pool.countOf(L"ZA2.Delay"); i < n; ++i) {
        held.push_back(pool.CreateFx(d, false));
        if (held.back().get() == used) break;
    }
    ASSERT_EQ(held.back().get(), used);
    // Compared with exactly zero: even a faint remainder of the impulse would be a failure.
    EXPECT_EQ(play(held.back(), false), 0.f);
}

TEST(FxDescriptorManager, LookupAndReplacement) {
    FxDescriptorManager m;
    EXPECT_EQ(m.getFxProvider("Nope"), nullptr);
    FxDescriptor a(L"X.One"), b(L"X.One");
    m.AddDescriptor(&a);
    m.AddDescriptor(&b);
    // A second descriptor with the same name replaces the first, and the lookup returns the very
    // pointer that was added. Unknown names give null, whether the manager is empty or not.
    EXPECT_EQ(m.getFxProvider("X.One"), &b);
    EXPECT_EQ(m.getFxProvider("Nope"), nullptr);
}

TEST(CFx, CloneCopiesStateThroughThePool) {
    auto fx = FxPool::sharedInstance().CreateFx(descriptorFor(L"Test.Scale"), true);
    // The argument is not the on/off state: the effect is on after this call, as the clone shows
    // below.
    fx->Activate(false);
    fx->setParameter(1, 0.7f);
    // The channel count is changed from its usual two, so that a clone merely left at its default
    // would be noticed.
    fx->setChannels(1);
    auto copy = fx->Clone();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, fx);
    EXPECT_TRUE(copy->IsActive());
    EXPECT_FLOAT_EQ(copy->getParameter(1), 0.7f);
    EXPECT_EQ(copy->channels(), 1);
}

TEST(CFxs, ExchangeResetsBothUnderTheLock) {
    CFxs chain;
    chain.ownsItems = true;
    for (int i = 0; i < 4; ++i) chain.PushBack(enginetest::makeDeco(L"Test.Scale"));
    struct Obs : IVectorObserver<AudioProcessor*> {
        void EntryInserted(int, AudioProcessor*) override {}
        void EntryRemoved(int, AudioProcessor*) override {}
        void EntriesExchanged(int a, int b) override { calls.emplace_back(a, b); }
        std::vector<std::pair<int, int>> calls;
    } obs;
    chain.AddObserver(&obs);
    AudioProcessor* one = chain.at(1);
    // The counter is shared by all test effects, so only differences from this starting value mean
    // anything.
    const int r0 = enginetest::TestFxStats::resets.load();
    EXPECT_TRUE(chain.Exchange(1, 3));
    EXPECT_EQ(enginetest::TestFxStats::resets.load() - r0, 2 * 2); // two effects, two instances each
    EXPECT_EQ(chain.at(3), one);
    chain.Exchange(2, 2); // resets the effect at 2 (once per side), swaps nothing
    // Exchanging a position with itself resets that effect twice, 2 * 2 more, which makes 8. The
    // observer hears nothing, as its single recorded call shows.
    EXPECT_EQ(enginetest::TestFxStats::resets.load() - r0, 8);
    EXPECT_EQ(obs.calls.size(), 1u);
    // Index 9 lies outside the four entries. It must be rejected before any reset, or a failed
    // call would still cut off sound.
    EXPECT_FALSE(chain.Exchange(1, 9)); // refused, nothing reset
    EXPECT_EQ(enginetest::TestFxStats::resets.load() - r0, 8);
    chain.RemoveObserver(&obs);
    while (chain.size()) chain.Remove(0);
}

class DecoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes running side by side out of each other's
        // folder.
        dir = std::filesystem::temp_directory_path() / ("engine-deco-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        ov::engine::setDocPathProvider([this] { return dir.string(); });
    }
    void TearDown() override {
        // The provider refers to this fixture, so it is cleared before the folder and the fixture
        // go.
        ov::engine::setDocPathProvider(nullptr);
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
};

TEST_F(DecoTest, MidiAndAutomationAssignments) {
    std::unique_ptr<CFxMidiDeco> d(enginetest::makeDeco(L"Test.Scale"));
    // One controller may drive several targets. Here number 20 moves parameter 1 and also the
    // power switch.
    d->setMidiForParam(20, 1);
    d->setMidiForParam(20, ICFxMidi::POWER_PARAM_INDEX);
    EXPECT_TRUE(d->IsActive());
    d->process_midi(20, 64);
    EXPECT_FLOAT_EQ(d->getParameter(1), float(64.0 / 127.0));
    EXPECT_FALSE(d->IsActive());
    // Power toggles with each message, whatever its value: the same 64 switches the effect off and
    // then on again.
    d->process_midi(20, 64);
    EXPECT_TRUE(d->IsActive());

    d->setMidiForParam(20, 0);
    d->clearMidi(20); // only the lowest parameter on 20
    // Three targets were assigned to 20: parameters 0 and 1 and the power switch. Clearing removes
    // just 0, and the rest are listed in rising order with power last.
    EXPECT_EQ(d->parameterIndexesOfMidi(20), (std::vector<int>{1, ICFxMidi::POWER_PARAM_INDEX}));

    // Parameter 2 does not exist in this effect, so the assignment is dropped and the lookup gives
    // -1. The power index is accepted as a special case.
    d->setAutomationForParam(40, 2);
    EXPECT_EQ(d->getParamIndexByAutomation(40), -1);
    d->setAutomationForParam(7, ICFxMidi::POWER_PARAM_INDEX);
    // Unlike MIDI, automation sets the power state by level: below 0.5 is off, 0.5 and above is
    // on. So 0.7 after 0.5 leaves it on.
    EXPECT_TRUE(d->process_automation(7, 0.49f));
    EXPECT_FALSE(d->IsActive());
    d->process_automation(7, 0.5f);
    EXPECT_TRUE(d->IsActive());
    d->process_automation(7, 0.7f);
    EXPECT_TRUE(d->IsActive());
    EXPECT_FALSE(d->process_automation(8, 0.7f));

    auto clone = std::dynamic_pointer_cast<CFxMidiDeco>(d->Clone());
    ASSERT_TRUE(clone);
    // A clone gets its own wrapped effect but no MIDI or automation assignments, so one event
    // can't move both copies.
    EXPECT_TRUE(clone->midiMap.empty());
    EXPECT_EQ(clone->getParamIndexByAutomation(7), -1);
    EXPECT_NE(clone->wrapped(), d->wrapped());
}

TEST_F(DecoTest, MidiExDrivesTheGivenTarget) {
    std::unique_ptr<CFxMidiDeco> d(enginetest::makeDeco(L"Test.Scale"));
    auto target = FxPool::sharedInstance().CreateFx(descriptorFor(L"Test.Scale"), true);
    target->Activate(false);
    d->setMidiForParam(30, 1);
    d->setMidiForParam(30, ICFxMidi::POWER_PARAM_INDEX);
    // The assignments are looked up in the decorator, but the values go to the target. It was on
    // before, so the power toggle turns it off.
    d->processMidiEx(30, 127, target.get());
    EXPECT_FLOAT_EQ(target->getParameter(1), 1.f);
    EXPECT_FALSE(target->IsActive());
    EXPECT_FLOAT_EQ(d->getParameter(1), 0.f); // not a designer pedal: the wrapped effect is left alone
    EXPECT_TRUE(d->IsActive());
}

TEST_F(DecoTest, AmpListMarksFxAmps) {
    {
        // The inner block closes the stream and so flushes the file before a decorator reads it.
        // The bare 3 in the list is no object and has to be skipped without harm.
        std::ofstream f(dir / "AmpList.json");
        f << R"({"ZEMA_FX_2":[{"ampList":[{"dspId":"Test.Scale","storeCategory":"Amp"},
              {"dspId":"Dummy","storeCategory":"Pedal"}]}, 3]})";
    }
    std::unique_ptr<CFxMidiDeco> amp(enginetest::makeDeco(L"Test.Scale"));
    std::unique_ptr<CFxMidiDeco> pedal(enginetest::makeDeco(L"Dummy"));
    EXPECT_TRUE(amp->isFxAmp);
    EXPECT_FALSE(pedal->isFxAmp);

    // The list is consulted again for a new decorator: with the file gone, the same effect is no
    // longer marked as an amp.
    std::filesystem::remove(dir / "AmpList.json");
    LogCapture log;
    std::unique_ptr<CFxMidiDeco> none(enginetest::makeDeco(L"Test.Scale"));
    EXPECT_FALSE(none->isFxAmp);
    ASSERT_EQ(log.lines.size(), 1u);
    // rfind with position 0 returns 0 only if the line begins with this text, so the path after it
    // does not matter.
    EXPECT_EQ(log.lines[0].rfind("Failed to read ", 0), 0u);
}

TEST_F(DecoTest, GarbageAmpListIsRefused) {
    {
        std::ofstream f(dir / "AmpList.json");
        // The text breaks off before its brackets close and also has a number where a list
        // belongs. Construction must survive that and leave the mark unset.
        f << "{\"ZEMA_FX_2\": [ {\"ampList\": 5}, \"x\" ";
    }
    std::unique_ptr<CFxMidiDeco> d(enginetest::makeDeco(L"Test.Scale"));
    EXPECT_FALSE(d->isFxAmp);
}
