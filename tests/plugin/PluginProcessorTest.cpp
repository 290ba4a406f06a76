// The host-facing processor driven directly, as a host would: identity and buses, rates, block
// hand-off, host parameters, host state, MIDI, and construction on an empty product root.
// The replaced global allocation functions pair malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include "app/AppTestSupport.h"
#include "app/JsonSafe.h"
#include "app/PedalHelper.h"
#include "app/ProductHelper.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/LibCommon.h"
#include "dsp/framework/MultiChannelFx.h"
#include "dsp/sweep/AllocCounter.h"
#include "libraries/GuitarModelingLists.h"
#include "plugin/HostSlotParameter.h"
#include "plugin/ManagerEngine.h"
#include "sigpath/IRuvoSigPath.h"
#include "sigpath/manager/AudioProcessorManager.h"
#include "sigpath/manager/standins/StandIns.h"
#include "plugin/OVAudioProcessor.h"
#include "plugin/PluginDescription.h"
#include "plugin/StandIns.h"
#include "tools/render/Render.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ov::plugin::StandInEngine;
using ov::plugin::StandInMidiProcessor;
using ov::plugin::StandInRigModel;

// Keeps JUCE's message manager alive for the whole test run. The thread that runs SetUp becomes
// the message thread, and gtest runs the tests on that same thread, which is why tests can pump
// the dispatch loop themselves.
class JuceEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_init = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    // Reset here rather than left to the destructor, so that JUCE shuts down while main is still
    // running and not among the static destructors.
    void TearDown() override { m_init.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> m_init;
};
// Registered during static initialisation, before the tests start. gtest takes ownership of the
// pointer and deletes it, so nothing here may do so.
[[maybe_unused]] const auto* const g_env = ::testing::AddGlobalTestEnvironment(new JuceEnvironment);

// Frames in the long comparisons. The length is no multiple of 7, 256, 4096 or 5000, so those runs
// end in a short block: 12000 is 46 blocks of 256 plus 224 frames, or two of 5000 plus 2000.
constexpr int kTotal = 12000;

// The processor with the stand-in engine (one registry effect, whatever the registry holds) and
// the stand-in rig model.
class TestProcessor : public OVAudioProcessor {
public:
    // The collaborators go in through the base constructor, so the processor is built with them
    // from the start and no real engine has to be swapped out later.
    TestProcessor() : OVAudioProcessor(standIns()) {}
    static Collaborators standIns() {
        Collaborators c;
        // The factory takes the rate as an argument, which lets the processor decide when the
        // engine is made and at what rate. engineOf depends on the concrete type made here.
        c.engine = [](float rate) { return std::make_unique<StandInEngine>(rate, OV_PLUGIN_FX_ID); };
        c.model = [] { return std::make_unique<StandInRigModel>(); };
        c.midi = [] { return std::make_unique<StandInMidiProcessor>(); };
        return c;
    }
};

// Each test runs in an empty product root of its own.
class Processor : public ::testing::Test {
protected:
    // A member of the fixture, so it is built before the test body starts and outlives every
    // processor that is a local of the body. Files written by a processor's destructor therefore
    // still land in this root.
    apptest::TempRoot root;

    // The cast is to a reference, so a processor holding another kind of engine throws
    // std::bad_cast here instead of handing back null.
    static StandInEngine& engineOf(OVAudioProcessor& p) { return dynamic_cast<StandInEngine&>(p.engine()); }
    static StandInRigModel& modelOf(OVAudioProcessor& p) { return dynamic_cast<StandInRigModel&>(p.model()); }

    // Runs the message loop until the predicate holds. The limit only ends a hung test: a loaded
    // or sanitised machine may take seconds to run the job worker.
    template <typename F>
    static bool waitFor(F&& done) {
        // A steady clock, so a change of the system time can neither cut the wait short nor
        // stretch it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            // Tested before the deadline, so a condition that already holds returns without
            // pumping, and one that came true in the last 10 ms still counts. It runs on the
            // calling thread, between slices of the message loop.
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        }
    }

    // Waits until the job worker has run everything queued before this call (host events
    // included: the worker drains them before the jobs of the same wake).
    static bool waitForWorker(OVAudioProcessor& p) {
        // Shared with the job rather than kept on the stack: if the wait gives up first, a job
        // that runs late still writes to a live flag.
        auto ran = std::make_shared<std::atomic<bool>>(false);
        // A marker job. It relies on the worker running jobs in the order they were inserted: once
        // the marker has run, the work ahead of it has run too.
        p.jobs().InsertJob([ran] { ran->store(true); });
        return waitFor([&] { return ran->load(); });
    }
};

// Gives the channels different pitches and levels (440 Hz at 0.4, 1250 Hz at 0.2), so swapped,
// merged or dropped channels show up in a comparison. The rate is a parameter so that the pitches
// stay the same at 44100 and 48000.
juce::AudioBuffer<float> testSignal(int frames, double rate) {
    juce::AudioBuffer<float> b(2, frames);
    for (int i = 0; i < frames; ++i) {
        b.setSample(0, i, float(0.4 * std::sin(2.0 * M_PI * 440.0 * i / rate)));
        b.setSample(1, i, float(0.2 * std::sin(2.0 * M_PI * 1250.0 * i / rate)));
    }
    return b;
}

// Plays a whole signal through the processor as a host would: one prepare, then consecutive blocks
// processed in place on a copy, so the caller's input stays intact for comparison.
juce::AudioBuffer<float> runProcessor(OVAudioProcessor& proc, const juce::AudioBuffer<float>& in, int block, double rate) {
    proc.prepareToPlay(rate, block);
    juce::AudioBuffer<float> out(in);
    juce::MidiBuffer midi;
    for (int pos = 0; pos < out.getNumSamples(); pos += block) {
        // The last block takes what is left. With 12000 frames and a block of 5000 the sizes are
        // 5000, 5000 and 2000.
        const int n = std::min(block, out.getNumSamples() - pos);
        // A view that refers to the samples of out from pos on and owns none, so processBlock
        // writes its result straight into the returned buffer.
        juce::AudioBuffer<float> view(out.getArrayOfWritePointers(), 2, pos, n);
        proc.processBlock(view, midi);
    }
    return out;
}

// The stand-in engine's effect run directly in chunks of at most `chunk` samples.
juce::AudioBuffer<float> runDirect(const juce::AudioBuffer<float>& in, int block, int chunk, double rate) {
    juce::AudioBuffer<float> out(in);
    const std::string id = OV_PLUGIN_FX_ID;
    // Without the effect in the registry the expected output is the input itself, so the
    // comparison then asks the processor to pass audio through unchanged.
    if (!DSPLib::IsFxAvailable(id)) return out;
    DSPLib::MultiChannelFx fx(id);
    fx.setChannels(2);
    // The effect gets the rate after mapping, the same one the processor gives its engine. Using
    // the raw host rate would make the two differ for hosts outside the supported rates.
    fx.setSampleRate(DSPLib::dspRateFor(rate));
    fx.reset();
    fx.powerOn(true);
    // The scratch buffers hold 4096 samples, which bounds the chunk: a caller must pass at most
    // 4096, or the copies below run past the end.
    std::vector<float> i0(4096), i1(4096), a0(4096), a1(4096);
    for (int pos = 0; pos < out.getNumSamples(); pos += block) {
        const int hostN = std::min(block, out.getNumSamples() - pos);
        // Splits each host block on its own, so chunks don't run across block borders. With a
        // block of 5000 and a chunk of 4096 the calls get 4096, 904, 4096, 904 and finally 2000
        // samples.
        for (int sub = 0; sub < hostN; sub += chunk) {
            const int n = std::min(chunk, hostN - sub);
            // The effect reads from scratch copies, which keeps its inputs apart from the buffers
            // it writes and leaves the const input untouched.
            std::memcpy(i0.data(), in.getReadPointer(0, pos + sub), sizeof(float) * size_t(n));
            std::memcpy(i1.data(), in.getReadPointer(1, pos + sub), sizeof(float) * size_t(n));
            // Cleared for each chunk, so that whatever the effect leaves in its auxiliary outputs
            // cannot feed into the next call.
            std::fill(a0.begin(), a0.end(), 0.f);
            std::fill(a1.begin(), a1.end(), 0.f);
            float* ins[2] = {i0.data(), i1.data()};
            float* outs[2] = {out.getWritePointer(0, pos + sub), out.getWritePointer(1, pos + sub)};
            float* aux[2] = {a0.data(), a1.data()};
            IFxCommon::ProcessParam p;
            p.iChannels = 2;
            p.iSamples = n;
            p.ppIn = ins;
            p.ppOut = outs;
            p.ppAux = aux;
            fx.process(p);
        }
    }
    return out;
}

// Largest sample difference over two channels. The length comes from the first buffer, so the
// second must be at least as long.
float maxDiff(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b) {
    float worst = 0.f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i) {
            const float d = std::fabs(a.getSample(c, i) - b.getSample(c, i));
            // std::max would drop a NaN, because comparisons with it are false, so a non-finite
            // difference is turned into infinity, which then sticks. It also makes maxDiff(x, x) a
            // test for finite samples: 0 if all are finite, infinity otherwise.
            worst = std::isfinite(d) ? std::max(worst, d) : INFINITY;
        }
    return worst;
}

// The exact bytes the host would store, with the trailing NUL as part of the string. Comparing two
// of these compares the states byte for byte.
std::string stateText(OVAudioProcessor& p) {
    juce::MemoryBlock b;
    p.getStateInformation(b);
    return std::string(static_cast<const char*>(b.getData()), b.getSize());
}

Json::Value stateDoc(OVAudioProcessor& p) {
    Json::Value v;
    std::string t = stateText(p);
    // Takes off the single NUL that ends the state, since the parser is meant to see JSON text
    // alone.
    if (!t.empty() && t.back() == '\0') t.pop_back();
    // A failed parse is recorded but does not stop the test; the caller then goes on with whatever
    // the value holds.
    EXPECT_TRUE(ov::json::parseQuiet(t, v));
    return v;
}

// Sends the text without a terminating NUL, because size() does not count it. So these restores
// also cover state without the NUL that saved state carries, while tests that pass on a stateText
// result cover the form with it.
void restore(OVAudioProcessor& p, const std::string& text) { p.setStateInformation(text.data(), int(text.size())); }

std::string styled(const Json::Value& v) { return ProductHelper::styledJson(v); }

// A host play head at a fixed tempo.
class FixedPlayHead : public juce::AudioPlayHead {
public:
    explicit FixedPlayHead(double bpm) : m_bpm(bpm) {}
    juce::Optional<PositionInfo> getPosition() const override {
        // Only the tempo is filled in; the other position fields stay unset, as they may with a
        // real host.
        PositionInfo info;
        info.setBpm(m_bpm);
        return info;
    }

private:
    double m_bpm;
};

// Counts this process's threads through Linux's /proc, where each thread has one entry in the task
// folder. The names starting with a dot are the folder itself and its parent. If the folder cannot
// be opened the result is 0.
int threadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// A joined thread can stay listed in /proc for a moment after join returns, so counts are read
// once they have stopped falling (or, after the instance, once they are back to the baseline).
// A loaded machine may take long to reap a thread, so the wait for the baseline is generous.
int settledThreadCount(int atMost = 0) {
    // Reaching the limit is no failure here: the latest count is returned and the caller's
    // comparison decides.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int n = threadCount();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int next = threadCount();
        // Stops at two equal readings 10 ms apart, and with a baseline only once the count is down
        // to it. For a baseline of 5, the readings 7, 7, 6, 5, 5 end at the last one, although 7,
        // 7 was already steady. An atMost of 0 means there is no baseline.
        if (next == n && (atMost == 0 || n <= atMost)) break;
        n = next;
    }
    return n;
}

// ---- identity, buses, simple queries

TEST_F(Processor, DescribesItselfAndItsBuses) {
    TestProcessor proc;
    EXPECT_EQ(proc.getName(), "ZEMA FX 2");
    EXPECT_STREQ(ov::plugin::description::outputStemName, "ZEMA FX 2 Out");
    // JUCE packs the manufacturer and product codes into four characters each, so another length
    // would not give the intended identifier.
    EXPECT_EQ(std::strlen(ov::plugin::description::manufacturerCode), 4u);
    EXPECT_EQ(std::strlen(ov::plugin::description::productCode), 4u);
    EXPECT_EQ(proc.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(proc.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(proc.getTotalNumInputChannels(), 2);
    EXPECT_EQ(proc.getTotalNumOutputChannels(), 2);
    EXPECT_TRUE(proc.acceptsMidi());
    EXPECT_TRUE(proc.producesMidi());
    EXPECT_EQ(proc.getTailLengthSeconds(), 0.0);
    EXPECT_EQ(proc.getNumPrograms(), 1);
    // Index 3 lies beyond the single program, so this checks that an out-of-range index gives an
    // empty name.
    EXPECT_EQ(proc.getProgramName(3), "");
    // Channel names count from 1 while the indices count from 0.
    EXPECT_EQ(proc.getInputChannelName(0), "1");
    EXPECT_EQ(proc.getOutputChannelName(1), "2");

    struct Layout {
        juce::AudioChannelSet in, out;
        bool ok;
    };
    // Mono or stereo in with stereo out is accepted. A mono output is refused even with a mono
    // input, and nine channels are refused on either side.
    for (const Layout& l : {Layout{juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), true},
                            Layout{juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), true},
                            Layout{juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), false},
                            Layout{juce::AudioChannelSet::discreteChannels(9), juce::AudioChannelSet::stereo(), false},
                            Layout{juce::AudioChannelSet::stereo(), juce::AudioChannelSet::discreteChannels(9), false}}) {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(l.in);
        layout.outputBuses.add(l.out);
        // This only asks the processor about the layout and does not apply it, so one instance
        // serves all the cases and they don't affect each other.
        EXPECT_EQ(proc.checkBusesLayoutSupported(layout), l.ok) << l.in.size() << " in, " << l.out.size() << " out";
    }
}

// ---- rates and the block hand-off

TEST_F(Processor, HostRatesReachTheEngineAsDspRates) {
    struct Case {
        double host;
        int dsp;
    };
    // The listed rates from 32000 to 96000 pass through as they are, and 22050, 176400 and 192000
    // fall back to 44100 instead of going to the nearest supported rate. Zero and NaN must end at
    // 44100 as well, since a host may prepare with a rate that makes no sense.
    for (const Case c : {Case{44100, 44100}, Case{96000, 96000}, Case{32000, 32000}, Case{48000, 48000},
                         Case{88200, 88200}, Case{22050, 44100}, Case{176400, 44100}, Case{192000, 44100},
                         Case{44100.7, 44100}, Case{0.0, 44100}, Case{NAN, 44100}}) {
        // A new processor for each case, so the engine's parameters cannot be left over from the
        // rate before.
        TestProcessor proc;
        proc.prepareToPlay(c.host, 512);
        EXPECT_EQ(engineOf(proc).systemParam().sampleRate, c.dsp) << c.host;
        EXPECT_EQ(engineOf(proc).systemParam().inputChannels, 2);
        EXPECT_EQ(engineOf(proc).systemParam().changeFlags, 32);
        // This value is static, shared by all instances in the process, and holds the mapped rate
        // rather than the host's: after a prepare at 192000 it reads 44100.
        EXPECT_EQ(OVAudioProcessor::currentSampleRate.load(), float(c.dsp)) << c.host;
    }
}

// Any host block from 1 sample up, including blocks above the largest, gives what the effect
// gives on the same chunks.
TEST_F(Processor, AnyHostBlockSizeMatchesTheEngine) {
    const auto in = testSignal(kTotal, 48000.0);
    // The last two sizes are above the largest chunk of 4096, so there the processor has to split
    // the host's block itself. With kTotal the whole signal arrives at once and is split into
    // 4096, 4096 and 3808.
    for (int block : {1, 7, 256, 4096, 5000, kTotal}) {
        TestProcessor proc;
        const auto got = runProcessor(proc, in, block, 48000.0);
        // Mirrors the processor's own splitting: up to 4096 a host block is one chunk, above that
        // it is cut at 4096. A different split could change the output of an effect that updates
        // its controls once per call.
        const auto want = runDirect(in, block, std::min(block, 4096), 48000.0);
        EXPECT_LE(maxDiff(got, want), 1e-6f) << "block " << block;
    }
}

// Blocks of 512, 512, 256 and every size from 1 to 4096 after a prepare for 4096, some with
// MIDI: the allocations counted on the audio thread.
size_t allocationsWhilePlaying(OVAudioProcessor& proc, int* blocksWithMidi) {
    // The prepare runs outside the counted part, so buffers sized for 4096 samples may be
    // allocated here.
    proc.prepareToPlay(48000.0, 4096);
    juce::AudioBuffer<float> buf(2, 4096);
    juce::MidiBuffer midi;
    // Reserves the storage for the events up front, so the buffer need not grow inside the counted
    // call because of the few bytes added below.
    midi.ensureSize(256);
    std::vector<int> sizes = {512, 512, 256};
    // Together with the first three sizes this makes 4099 blocks, each no larger than the 4096
    // announced in prepareToPlay.
    for (int n = 1; n <= 4096; ++n) sizes.push_back(n);
    size_t allocations = 0;
    *blocksWithMidi = 0;
    for (size_t k = 0; k < sizes.size(); ++k) {
        buf.clear();
        // One non-zero sample, so that the block is not pure silence, which an effect may handle
        // by a shorter path.
        buf.setSample(0, 0, 0.5f);
        midi.clear();
        if (k % 7 == 0) { // a controller and a note in some blocks, as a host would send them
            midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, int(k % 128)), 0);
            // The note sits on the last sample of the block, the highest valid position. For k = 7
            // the size is 5 and the note is at 4.
            midi.addEvent(juce::MidiMessage::noteOn(1, 60, uint8_t(100)), sizes[k] - 1);
            ++*blocksWithMidi;
        }
        juce::AudioBuffer<float> view(buf.getArrayOfWritePointers(), 2, 0, sizes[k]);
        // Opened after the view and the events are made, so the count covers processBlock alone. A
        // new scope for each block keeps the test's own work between blocks out of the sum.
        sweep::AllocScope scope;
        proc.processBlock(view, midi);
        allocations += scope.count();
    }
    return allocations;
}

TEST_F(Processor, NoAllocationOnTheAudioThreadAfterPrepare) {
    TestProcessor proc;
    int withMidi = 0;
    EXPECT_EQ(allocationsWhilePlaying(proc, &withMidi), 0u);
    // Shows that the MIDI path took part in the run: of the 4099 blocks every seventh has events,
    // starting with the first, which makes 586.
    EXPECT_GT(withMidi, 500);
}

TEST_F(Processor, MuteSilencesEveryOutputChannel) {
    TestProcessor proc;
    // Muted before runProcessor prepares the processor, so this also checks that a prepare does
    // not lift the mute. The exact zero over all 4096 samples leaves no room for a fade at the
    // start.
    engineOf(proc).muteOutput(true);
    const auto out = runProcessor(proc, testSignal(4096, 48000.0), 512, 48000.0);
    EXPECT_EQ(out.getMagnitude(0, 0, 4096), 0.f);
    EXPECT_EQ(out.getMagnitude(1, 0, 4096), 0.f);
}

TEST_F(Processor, MonoInputPlaysOnBothOutputs) {
    TestProcessor proc;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::mono());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    // Set before the prepare, because the prepare is what passes the channel count on to the
    // engine.
    ASSERT_TRUE(proc.setBusesLayout(layout));
    proc.prepareToPlay(48000.0, 512);
    EXPECT_EQ(engineOf(proc).systemParam().inputChannels, 1);
    // JUCE processes in place, so the buffer has as many channels as the larger side: two here,
    // though the input is mono.
    juce::AudioBuffer<float> buf(2, 512);
    juce::MidiBuffer midi;
    double level[2] = {0, 0};
    for (int b = 0; b < 40; ++b) {
        // Clears the second channel as well, so any sound found there after the call was put there
        // by the processor and is not left from the block before.
        buf.clear();
        // The phase runs on through b * 512 + i, so the sine has no jump at block borders that
        // would add clicks to the level.
        for (int i = 0; i < 512; ++i) buf.setSample(0, i, float(0.3 * std::sin(2.0 * M_PI * 440.0 * (b * 512 + i) / 48000.0)));
        proc.processBlock(buf, midi);
        for (int c = 0; c < 2; ++c) level[c] += buf.getRMSLevel(c, 0, 512);
    }
    // The level is a sum of 40 block RMS values. A sine of 0.3 has an RMS of about 0.21, so unity
    // gain would give about 8.5; the limit of 0.1 only rules out silence. The next check compares
    // the two sides to within 0.1 percent.
    EXPECT_GT(level[0], 0.1);
    EXPECT_NEAR(level[0], level[1], 1e-3 * level[0]);
}

TEST_F(Processor, PlayHeadTempoReachesTheEngine) {
    TestProcessor proc;
    proc.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buf(2, 256);
    juce::MidiBuffer midi;
    proc.processBlock(buf, midi);
    EXPECT_EQ(engineOf(proc).getDawBpm(), 0.0) << "no play head: the host tempo is never set";
    FixedPlayHead head(97.0);
    proc.setPlayHead(&head);
    // The tempo is read during processBlock, so setting a play head alone changes nothing until
    // the next block.
    proc.processBlock(buf, midi);
    EXPECT_EQ(engineOf(proc).getDawBpm(), 97.0);
    // A play head that gives no tempo counts as 120.
    struct NoTempo : juce::AudioPlayHead {
        juce::Optional<PositionInfo> getPosition() const override { return PositionInfo{}; }
    } none;
    proc.setPlayHead(&none);
    proc.processBlock(buf, midi);
    EXPECT_EQ(engineOf(proc).getDawBpm(), 120.0);
    // The play heads are declared after the processor and die before it, so the pointer is taken
    // back while they still exist.
    proc.setPlayHead(nullptr);
}

TEST_F(Processor, LayoutChangesReachTheEngineOnlyAfterPrepare) {
    TestProcessor proc;
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add(juce::AudioChannelSet::mono());
    mono.outputBuses.add(juce::AudioChannelSet::stereo());
    ASSERT_TRUE(proc.setBusesLayout(mono));
    EXPECT_EQ(engineOf(proc).systemParamCalls(), 0) << "the first change before prepare is skipped";
    proc.prepareToPlay(96000.0, 256);
    // The prepare delivers layout and rate in a single call, which is why the count is 1 and not
    // 2.
    EXPECT_EQ(engineOf(proc).systemParamCalls(), 1);
    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add(juce::AudioChannelSet::stereo());
    stereo.outputBuses.add(juce::AudioChannelSet::stereo());
    ASSERT_TRUE(proc.setBusesLayout(stereo));
    // Once prepared, a layout change reaches the engine at once, without another prepare, and
    // keeps the rate of the last prepare, as the 96000 below shows.
    EXPECT_EQ(engineOf(proc).systemParamCalls(), 2);
    EXPECT_EQ(engineOf(proc).systemParam().inputChannels, 2);
    EXPECT_EQ(engineOf(proc).systemParam().sampleRate, 96000);
}

// Two instances in one process at different rates each sound as a lone instance at its rate.
TEST_F(Processor, TwoInstancesAtTwoRatesMatchLoneInstances) {
    const auto in44 = testSignal(kTotal, 44100.0), in48 = testSignal(kTotal, 48000.0);
    juce::AudioBuffer<float> lone44, lone48;
    {
        // The braces end the first instance before the second is built, so each reference really
        // comes from an instance that was alone.
        TestProcessor a;
        lone44 = runProcessor(a, in44, 256, 44100.0);
    }
    {
        TestProcessor b;
        lone48 = runProcessor(b, in48, 256, 48000.0);
    }
    TestProcessor a, b;
    // Both are prepared before either plays. The static current rate then holds 48000, the second
    // one's, so the first would sound wrong if its processing took the rate from there.
    a.prepareToPlay(44100.0, 256);
    b.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> outA(in44), outB(in48);
    juce::MidiBuffer midi;
    for (int pos = 0; pos < kTotal; pos += 256) {
        const int n = std::min(256, kTotal - pos);
        juce::AudioBuffer<float> va(outA.getArrayOfWritePointers(), 2, pos, n), vb(outB.getArrayOfWritePointers(), 2, pos, n);
        // The instances take turns block by block, so state shared between them would be disturbed
        // by the other on every block.
        a.processBlock(va, midi);
        b.processBlock(vb, midi);
    }
    EXPECT_LE(maxDiff(outA, lone44), 1e-6f);
    EXPECT_LE(maxDiff(outB, lone48), 1e-6f);
}

// ---- host parameters

TEST_F(Processor, FortyParametersNamedBySlot) {
    TestProcessor proc;
    const auto& params = proc.getParameters();
    ASSERT_EQ(params.size(), 40);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(params[i]->getName(64), juce::String(i));
    EXPECT_EQ(params[0]->getText(params[0]->getValue(), 64), "0.000000");
    // Texts use the C locale's form whatever locale the host set.
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
    // The decimal comma of this locale would turn the text into 0,500000 if the formatting
    // followed it. The old name was copied into a string first, because a later setlocale call may
    // overwrite the storage it returned.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(params[7]->getText(0.5f, 64), "0.500000");
    // The locale belongs to the whole process, so it is put back before anything else formats or
    // parses a number.
    std::setlocale(LC_NUMERIC, old.c_str());
    EXPECT_FLOAT_EQ(params[7]->getValueForText("0.25"), 0.25f);
}

TEST_F(Processor, HostValuesAreClampedQueuedAndApplied) {
    TestProcessor proc;
    auto& engine = engineOf(proc);
    auto* p3 = proc.getParameters()[3];
    struct Case {
        float in, want;
    };
    for (const Case c : {Case{0.25f, 0.25f}, Case{1.5f, 1.f}, Case{-2.f, 0.f}, Case{NAN, 0.f}}) {
        p3->setValue(0.f); // a known value first, so that a refused NaN shows
        // Waits until the zero has arrived. setValue only queues, so without this wait the engine
        // could still hold the value of the previous case when the next one is checked.
        ASSERT_TRUE(waitFor([&] { return engine.firstAutomationValue(3) == 0.f; }));
        p3->setValue(c.in);
        EXPECT_TRUE(waitFor([&] { return engine.firstAutomationValue(3) == c.want; })) << c.in;
        // Compares with the clamped value and not the one passed in: after 1.5 the host reads back
        // 1.
        EXPECT_EQ(p3->getValue(), c.want) << c.in;
    }
    // From the audio thread the call returns at once; the worker applies it later.
    std::thread audio([&] { proc.getParameters()[5]->setValue(0.75f); });
    // While this thread waits in join, no messages are dispatched. A setValue that needed the
    // message loop to finish would therefore hang here.
    audio.join();
    EXPECT_TRUE(waitFor([&] { return engine.firstAutomationValue(5) == 0.75f; }));
}

TEST_F(Processor, PresetLoadTellsTheHostEverySlotInOrder) {
    TestProcessor proc;
    // The list has no lock, so the callbacks have to arrive on the test thread, as the refreshes
    // sent through the message loop do.
    struct Recorder : juce::AudioProcessorParameter::Listener {
        std::vector<int> slots;
        void parameterValueChanged(int index, float) override { slots.push_back(index); }
        void parameterGestureChanged(int, bool) override {}
    } rec;
    for (auto* p : proc.getParameters()) p->addListener(&rec);
    Json::Value doc;
    // A project with nothing but a name is enough to count as a preset load and to set off the
    // announcements.
    doc["appModel"]["project"]["name"] = "rig";
    restore(proc, styled(doc));
    // Waits for at least 40 calls, while the comparison below wants exactly the run 0 to 39, so a
    // repeated or extra announcement fails there.
    ASSERT_TRUE(waitFor([&] { return rec.slots.size() >= 40; }));
    std::vector<int> want(40);
    for (int i = 0; i < 40; ++i) want[size_t(i)] = i;
    EXPECT_EQ(rec.slots, want);
    // The recorder is destroyed before the processor, so it is taken off every parameter first;
    // otherwise they would keep pointers to a dead listener.
    for (auto* p : proc.getParameters()) p->removeListener(&rec);
}

// ---- host state

TEST_F(Processor, StateIsStyledJsonWithOneNulAndItsKeys) {
    TestProcessor proc;
    const std::string text = stateText(proc);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\0');
    // The first NUL found is also the last byte, so there is exactly one and none inside the text.
    EXPECT_EQ(text.find('\0'), text.size() - 1);
    const Json::Value doc = stateDoc(proc);
    // Engine tempo 120, host tempo never given: the tempo is saved.
    EXPECT_EQ(doc.getMemberNames(), (std::vector<std::string>{"MonoStereo", "appModel", "bpm", "bpmIsGlobal",
                                                              "m_init_mute_state", "m_preset_view_type", "tunerA4"}));
    // Writing the parsed document out again gives the same text, which ties the saved form to
    // styledJson, indentation and number format included.
    EXPECT_EQ(text.substr(0, text.size() - 1), styled(doc));
    EXPECT_TRUE(doc["tunerA4"].isDouble());
    EXPECT_FALSE(doc["MonoStereo"].asBool());

    // Engine tempo equal to the host's: no "bpm".
    proc.prepareToPlay(48000.0, 256);
    // Equal to the engine's tempo of 120. The host tempo is picked up by the block processed
    // below, so a state saved before that block would still contain the tempo.
    FixedPlayHead head(120.0);
    proc.setPlayHead(&head);
    juce::AudioBuffer<float> buf(2, 256);
    juce::MidiBuffer midi;
    proc.processBlock(buf, midi);
    proc.setPlayHead(nullptr);
    EXPECT_FALSE(stateDoc(proc).isMember("bpm"));

    // A larger block keeps its size and its bytes after the NUL.
    juce::MemoryBlock big(text.size() + 10);
    big.fillWith(0x7f);
    proc.getStateInformation(big);
    EXPECT_EQ(big.getSize(), text.size() + 10);
    EXPECT_EQ(static_cast<const char*>(big.getData())[big.getSize() - 1], 0x7f);
}

TEST_F(Processor, MonoStereoRestoresByTable) {
    struct Case {
        const char* doc;
        int mode;
    };
    // Without MonoChannel the mode falls back to 1, channels 1 and 2 select themselves, and the
    // out-of-range 3 gives 0, the same as mono being off.
    for (const Case c : {Case{R"({"MonoStereo": true})", 1}, Case{R"({"MonoStereo": true, "MonoChannel": 2})", 2},
                         Case{R"({"MonoStereo": true, "MonoChannel": 1})", 1},
                         Case{R"({"MonoStereo": true, "MonoChannel": 3})", 0}, Case{R"({"MonoStereo": false})", 0}}) {
        TestProcessor proc;
        // 7 is a value that no case expects, so a restore that leaves the setting alone fails,
        // also where the result should be 0.
        engineOf(proc).setEnableMonoStereoStatus(7);
        restore(proc, c.doc);
        EXPECT_EQ(engineOf(proc).getEnableMonoStereoStatus(), c.mode) << c.doc;
        if (c.mode == 1 || c.mode == 2) {
            // The save writes both keys for either mono mode. The first case has no MonoChannel in
            // its input and still gets 1 in the saved state.
            const Json::Value doc = stateDoc(proc);
            EXPECT_TRUE(doc["MonoStereo"].asBool());
            EXPECT_EQ(doc["MonoChannel"].asInt(), c.mode);
        }
    }
}

TEST_F(Processor, TempoRestoresWithItsGlobalFlag) {
    {
        TestProcessor proc;
        // Starts with the flag off, so that the restore turning it on can be seen.
        proc.setBpmSettings(100.0, false);
        restore(proc, R"({"bpm": 90.0})");
        EXPECT_TRUE(proc.bpmIsGlobal()) << "bpm without bpmIsGlobal sets it true";
        EXPECT_EQ(proc.bpm(), 90.0);
        EXPECT_EQ(engineOf(proc).getBpm(), 90.0);
    }
    {
        TestProcessor proc;
        // Set before the restore, and different from both the saved 90 and the default 120, so the
        // engine's tempo tells which source was used.
        modelOf(proc).setPresetBpm(133.0);
        restore(proc, R"({"bpm": 90.0, "bpmIsGlobal": false})");
        EXPECT_FALSE(proc.bpmIsGlobal());
        EXPECT_EQ(engineOf(proc).getBpm(), 133.0) << "the engine runs at the preset's tempo";
    }
    {
        TestProcessor proc;
        // Neither value is the one a restore would fill in by default, so a state without a tempo
        // that still reset them would show.
        proc.setBpmSettings(100.0, false);
        restore(proc, R"({"tunerA4": 442.0})");
        EXPECT_FALSE(proc.bpmIsGlobal()) << "a state without bpm leaves both";
        EXPECT_EQ(proc.bpm(), 100.0);
        EXPECT_FLOAT_EQ(engineOf(proc).tunerGetA4Freq(), 442.f);
    }
}

TEST_F(Processor, StateRoundTripsIntoAnotherInstance) {
    TestProcessor a;
    Json::Value doc;
    doc["appModel"]["project"]["name"] = "round trip";
    doc["tunerA4"] = 438.0;
    doc["MonoStereo"] = true;
    doc["MonoChannel"] = 2;
    doc["bpm"] = 101.5;
    doc["bpmIsGlobal"] = true;
    doc["m_preset_view_type"] = 3;
    // The first instance takes the hand-written document, then saves in its own form. Comparing
    // its save with the second instance's leaves out differences that come only from the input's
    // layout.
    restore(a, styled(doc));
    const std::string saved = stateText(a);
    TestProcessor b;
    b.setStateInformation(saved.data(), int(saved.size()));
    // Compares whole texts, so a key that is lost, added or written with another number format
    // fails, whether or not it is checked by name below.
    EXPECT_EQ(stateText(b), saved);
    EXPECT_EQ(b.presetViewType(), 3);
    EXPECT_EQ(stateDoc(b)["appModel"]["project"]["name"].asString(), "round trip");
}

// Every bad state leaves model, tempo, tuner and mono setting as they were; only the
// parameters-ready flag changes.
TEST_F(Processor, BadStatesChangeNothingButTheReadyFlag) {
    std::string truncated;
    {
        TestProcessor donor;
        // Cuts the text after 20 characters, long before the closing brace, so what remains cannot
        // be complete JSON.
        truncated = stateText(donor).substr(0, 20);
    }
    struct Bad {
        const char* what;
        // A std::string, because some entries contain a NUL, where a C string would end.
        std::string data;
    };
    // The entries with a NUL give their length explicitly. In the last one it is 11 characters,
    // the NUL and 11 more, which makes 23; without the length the text would stop at the NUL and
    // be a valid state with a tempo of 80.
    const std::vector<Bad> table = {
        {"empty", ""},
        {"open brace", "{"},
        {"binary", std::string("\x01\xff\x00", 3)},
        {"array", "[1, 2, 3]"},
        {"old XML state", "<ZEMAFX2STATE version=\"1\"/>"},
        {"truncated", truncated},
        {"another plug-in's JSON", R"({"gain": 0.5, "preset": "x"})"},
        {"wrong types", R"({"appModel": [1], "tunerA4": "loud", "MonoStereo": "yes", "bpm": "fast", "m_preset_view_type": 2})"},
        {"NUL inside", std::string("{\"bpm\": 80}\0{\"bpm\": 70}", 23)},
    };
    for (const Bad& b : table) {
        TestProcessor proc;
        auto& engine = engineOf(proc);
        Json::Value start;
        start["appModel"]["project"]["name"] = "kept";
        start["tunerA4"] = 441.0;
        start["MonoStereo"] = true;
        start["MonoChannel"] = 2;
        start["bpm"] = 111.0;
        start["bpmIsGlobal"] = false;
        restore(proc, styled(start));
        // Taken after the good restore, so the check below can tell whether the bad state reached
        // the model again.
        const int restores = modelOf(proc).restores();
        const Json::Value before = stateDoc(proc);
        const double engineBpm = engine.getBpm();
        auto ready = [&] { return modelOf(proc).parametersReady(); };
        // The good state has already set the flag here, so this instance cannot show that a bad
        // state sets it as well. The new instance below does that.
        ASSERT_TRUE(ready());

        TestProcessor fresh;
        fresh.setStateInformation(b.data.data(), int(b.data.size()));
        EXPECT_TRUE(modelOf(fresh).parametersReady()) << b.what;
        // Zero restores on a new instance: the bad state was turned away before the model was
        // asked to load anything.
        EXPECT_EQ(modelOf(fresh).restores(), 0) << b.what;

        proc.setStateInformation(b.data.data(), int(b.data.size()));
        EXPECT_EQ(modelOf(proc).restores(), restores) << b.what;
        EXPECT_EQ(engine.getBpm(), engineBpm) << b.what;
        EXPECT_FLOAT_EQ(engine.tunerGetA4Freq(), 441.f) << b.what;
        EXPECT_EQ(engine.getEnableMonoStereoStatus(), 2) << b.what;
        EXPECT_FALSE(proc.bpmIsGlobal()) << b.what;
        const Json::Value after = stateDoc(proc);
        EXPECT_EQ(after["appModel"], before["appModel"]) << b.what;
        EXPECT_EQ(after["bpm"], before["bpm"]) << b.what;
    }
    TestProcessor proc;
    // A null pointer with a positive length and valid text with a negative one. Both have to be
    // refused by their arguments, before any byte is read.
    proc.setStateInformation(nullptr, 10);
    proc.setStateInformation("{}", -1);
    EXPECT_EQ(modelOf(proc).restores(), 0);
}

// Saving with a quick snap or a preview applied saves the rig from before it and leaves the
// live rig running.
TEST_F(Processor, SavingDuringASnapKeepsTheLiveRig) {
    TestProcessor proc;
    Json::Value saved;
    saved["appModel"]["project"]["name"] = "saved";
    restore(proc, styled(saved));
    Json::Value snap;
    snap["project"]["name"] = "snap";
    // Puts a second rig over the restored one for the time being, as a quick snap or preview does,
    // without making it the one to be saved.
    modelOf(proc).applyTemporary(snap);
    EXPECT_EQ(stateDoc(proc)["appModel"]["project"]["name"].asString(), "saved");
    // Checked after the save on purpose: taking out the earlier rig for the state must not have
    // put it back as the live one.
    EXPECT_EQ(modelOf(proc).live()["project"]["name"].asString(), "snap");
}

// ---- MIDI

TEST_F(Processor, MidiBehavioursAndControllersWithoutAnEditor) {
    TestProcessor proc;
    auto& midi = dynamic_cast<StandInMidiProcessor&>(proc.midiProcessor());
    const auto ids = midi.registered();
    // The full set is registered by construction alone, so MIDI control works in a host that never
    // opens the editor. The checks below pin the first, the twelfth and the last name.
    ASSERT_EQ(ids.size(), 22u);
    EXPECT_EQ(ids.front(), "preset.preset+");
    EXPECT_EQ(ids[11], "switch.fx");
    EXPECT_EQ(ids.back(), "toggle.looper_undo_redo");
    EXPECT_EQ(midi.settingPath(), (root.docs() / "OrVane" / "ZEMA_ZA2" / "midi.json").string());

    // A controller in a host block reaches the live path through the job worker.
    proc.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> buf(2, 256);
    juce::MidiBuffer block;
    block.addEvent(juce::MidiMessage::controllerEvent(1, 9, 127), 10);
    proc.processBlock(buf, block);
    // Controller 9 at its top value of 127 arrives as 1.0 in slot 9.
    EXPECT_TRUE(waitFor([&] { return engineOf(proc).firstAutomationValue(9) == 1.f; }));
    // The engine value and the slot value the host sees are updated separately, so each has a wait
    // of its own.
    EXPECT_TRUE(waitFor([&] { return proc.slotValue(9) == 1.f; })) << "the host sees the moved slot";

    // A 0-sample block still hands its MIDI over.
    juce::AudioBuffer<float> empty(2, 0);
    // A new buffer, so the first event is not sent a second time. The value 0 differs from the 1.0
    // left above, which is what makes its arrival visible.
    juce::MidiBuffer late;
    late.addEvent(juce::MidiMessage::controllerEvent(1, 9, 0), 0);
    proc.processBlock(empty, late);
    EXPECT_TRUE(waitFor([&] { return engineOf(proc).firstAutomationValue(9) == 0.f; }));
}

// MIDI and automation keep the order in which they were handed over.
TEST_F(Processor, MidiAndAutomationRunInQueueOrder) {
    TestProcessor proc;
    proc.prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> buf(2, 64);
    auto* slot2 = proc.getParameters()[2];
    for (int k = 0; k < 200; ++k) {
        juce::MidiBuffer block;
        block.addEvent(juce::MidiMessage::controllerEvent(1, 2, k % 2 ? 127 : 0), 0);
        proc.processBlock(buf, block);
        // Queued after the controller of the same round, so it has to win. In the last round, k =
        // 199, the controller asks for 1.0; if the two changed places the slot would end at 1.0
        // instead of 0.5.
        slot2->setValue(0.5f);
    }
    // The last thing queued was the host value; once the worker ran everything, nothing older
    // may have overwritten it.
    ASSERT_TRUE(waitForWorker(proc));
    EXPECT_EQ(engineOf(proc).firstAutomationValue(2), 0.5f);
    EXPECT_TRUE(waitFor([&] { return proc.slotValue(2) == 0.5f; }));
    // Gives refreshes that are still waiting in the message loop time to land, then checks once
    // more that none of them brought back an older value.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(engineOf(proc).firstAutomationValue(2), 0.5f);
    EXPECT_EQ(slot2->getValue(), 0.5f);
}

// A refresh of the host's slots that runs while a host value waits for the worker keeps that
// value: the host never reads back an older one than it set.
TEST_F(Processor, QueuedHostValueSurvivesARefreshBeforeTheWorker) {
    TestProcessor proc;
    auto& engine = engineOf(proc);
    auto* p3 = proc.getParameters()[3];
    p3->setValue(0.5f);
    // Both sides have to show 0.5 before the worker is held; otherwise the 0.5 expected from the
    // engine later on could be a value still on its way.
    ASSERT_TRUE(waitFor([&] { return engine.firstAutomationValue(3) == 0.5f && p3->getValue() == 0.5f; }));
    // The worker is held, so the next host value stays queued.
    std::atomic<bool> entered{false}, release{false};
    // The job refers to flags on this stack frame and spins until release is set. Between here and
    // that point only non-fatal checks may be used: a fatal one would return and leave the job
    // reading destroyed flags.
    proc.jobs().InsertJob([&] {
        entered = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Set only after the holding job has started, so this value is queued behind it and cannot
    // slip past.
    p3->setValue(0.25f);
    // A controller asks for a refresh of every slot; so does a preset load.
    proc.processFxAutomation(7, 1.f);
    Json::Value doc;
    doc["appModel"]["project"]["name"] = "rig";
    restore(proc, styled(doc));
    // Runs the message loop so that the requested refreshes take place while the engine still
    // holds the older 0.5. A refresh that simply copied the engine's value would put 0.5 back in
    // front of the host.
    for (int i = 0; i < 5; ++i) juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    EXPECT_EQ(engine.firstAutomationValue(3), 0.5f) << "the worker was held";
    EXPECT_EQ(p3->getValue(), 0.25f);
    // Lets the held job end. The worker then applies the queued 0.25, and engine and host agree
    // again.
    release = true;
    EXPECT_TRUE(waitFor([&] { return engine.firstAutomationValue(3) == 0.25f; }));
    ASSERT_TRUE(waitForWorker(proc));
    EXPECT_TRUE(waitFor([&] { return p3->getValue() == 0.25f; }));
}

// ---- construction on an empty root

TEST_F(Processor, FactoryContentIsSeededOnlyWhenItsMarkerIsMissing) {
    const fs::path amps = root.res / "HTML" / "Amp2FactoryPresets" / "GlobalPresets";
    // Each library has a marker file that decides whether it is copied: cate.json for the amps,
    // bank.json in the folder of each pedal type.
    apptest::spit(amps / "cate.json", "[]");
    apptest::spit(amps / "Cat" / "amp.json", "{\"factory\": true}");
    for (const char* type : {"Delay", "Distortion", "Modulation"}) {
        const fs::path p = root.res / "HTML" / "PedalFactoryPresets" / type / "GlobalPresets";
        apptest::spit(p / "bank.json", "[]");
        apptest::spit(p / "preset.json", std::string("{\"type\": \"") + type + "\"}");
    }
    { TestProcessor first; }
    const fs::path ampDoc = root.docs() / "OrVane" / "ZEMA_AMP2";
    const fs::path pedalDoc = root.docs() / "ZEMA_Pedal";
    ASSERT_TRUE(fs::exists(pedalDoc / "Modulation" / "GlobalPresets" / "bank.json"));
    ASSERT_TRUE(fs::exists(pedalDoc / "Delay" / "GlobalPresets" / "preset.json"));

    // The amp copy happens once: a user's edit survives the next construction.
    fs::path userAmp;
    // Searches the whole documents folder for the copy, so the test does not depend on the exact
    // folder the amps go to.
    for (const auto& e : fs::recursive_directory_iterator(root.docs()))
        if (e.path().filename() == "amp.json") userAmp = e.path();
    ASSERT_FALSE(userAmp.empty()) << "factory amps were not copied";
    apptest::spit(userAmp, "{\"edited\": true}");
    // Only the modulation marker goes: only modulation is copied again.
    fs::remove(pedalDoc / "Modulation" / "GlobalPresets" / "bank.json");
    // The preset goes along with the marker, so that its return shows the whole folder was copied
    // again and not just the marker.
    fs::remove(pedalDoc / "Modulation" / "GlobalPresets" / "preset.json");
    // Here the marker stays and only a preset goes. It has to stay missing: with the marker in
    // place, content the user deleted is not brought back.
    fs::remove(pedalDoc / "Delay" / "GlobalPresets" / "preset.json");
    { TestProcessor second; }
    EXPECT_EQ(apptest::slurp(userAmp), "{\"edited\": true}");
    EXPECT_TRUE(fs::exists(pedalDoc / "Modulation" / "GlobalPresets" / "bank.json"));
    EXPECT_TRUE(fs::exists(pedalDoc / "Modulation" / "GlobalPresets" / "preset.json"));
    EXPECT_FALSE(fs::exists(pedalDoc / "Delay" / "GlobalPresets" / "preset.json"));
    (void)ampDoc;
}

TEST_F(Processor, FolderListsAreFilledOncePerProcess) {
    { TestProcessor first; }
    // Copies of the static lists and not references, so a later change to them would show in the
    // comparison.
    const auto names = ZemaDistortionHelper::m_distFolderNames;
    const auto flags = ZemaDistortionHelper::m_distFolderNameIsFullPath;
    EXPECT_FALSE(names.empty());
    // Two more instances at once: if each appended its folders again, the lists would grow and no
    // longer equal the copies.
    TestProcessor a, b;
    EXPECT_EQ(ZemaDistortionHelper::m_distFolderNames, names);
    EXPECT_EQ(ZemaDistortionHelper::m_distFolderNameIsFullPath, flags);
}

// A scan instance (constructed and destroyed, no editor) writes no front-end data and leaves no
// thread behind.
TEST_F(Processor, ScanInstanceLeavesNoThreadAndNoSettings) {
    { TestProcessor warm; } // process-wide singletons made once
    // Measured after a first instance has come and gone, so threads that belong to process-wide
    // singletons are part of the baseline and are not blamed on the scan.
    const int threads = settledThreadCount();
    { TestProcessor scan; }
    EXPECT_EQ(settledThreadCount(threads), threads);
    EXPECT_FALSE(fs::exists(root.docs() / "OrVane" / "ZEMA_ZA2" / ".ovzemafx2_user_setting"));
}

TEST_F(Processor, FrontEndDataIsWrittenBackKeepingOtherMembers) {
    // Holds a second member next to the front-end data, which shows whether the write replaces the
    // whole document or just its own member.
    const fs::path settings = root.docs() / "OrVane" / "ZEMA_ZA2" / ".ovzemafx2_user_setting";
    apptest::spit(settings, R"({"FrontEndData": {"a": 1}, "other": "kept"})");
    {
        // The file is read only after this block, so the test accepts a write at the call as well
        // as one on destruction.
        TestProcessor proc;
        EXPECT_EQ(proc.frontEndData()["a"].asInt(), 1);
        Json::Value fe;
        fe["a"] = 2;
        proc.setFrontEndData(fe);
    }
    Json::Value doc;
    ASSERT_TRUE(ov::json::parseQuiet(apptest::slurp(settings), doc));
    EXPECT_EQ(doc["FrontEndData"]["a"].asInt(), 2);
    EXPECT_EQ(doc["other"].asString(), "kept");
}

TEST_F(Processor, LogRollsOverAboveFiveMebibytes) {
    const fs::path logs = root.home() / "Logs" / "OrVane" / "ZEMA_ZA2";
    struct Case {
        uintmax_t size;
        bool moved;
    };
    // Five mebibytes are 5 * 1024 * 1024 = 5242880 bytes. A log of exactly that size stays, and
    // one byte more moves it.
    for (const Case c : {Case{5242881, true}, Case{5242880, false}}) {
        // Removes the backup of the case before, which would otherwise make the second case look
        // as if its log had been moved.
        fs::remove_all(logs);
        fs::create_directories(logs);
        apptest::spit(logs / "zemafx2_logv2.log", std::string(size_t(c.size), 'x'));
        { TestProcessor proc; }
        EXPECT_EQ(fs::exists(logs / "zemafx2_logv2_backup.log"), c.moved) << c.size;
        if (c.moved) {
            EXPECT_EQ(fs::file_size(logs / "zemafx2_logv2_backup.log"), c.size);
        }
        // A log has to exist either way: a new one after the move, or the old one kept in place.
        EXPECT_TRUE(fs::exists(logs / "zemafx2_logv2.log")) << c.size;
    }
}

// ---- with the audio-processor manager

class WithManager : public Processor {
protected:
    void SetUp() override { ASSERT_TRUE(ov::standins::kEngineStandInsRegistered); }
    static ov::plugin::ManagerEngine* managerOf(OVAudioProcessor& p) {
        // A pointer cast, so another engine gives null. Most tests assert on that first, before
        // they use the manager.
        return dynamic_cast<ov::plugin::ManagerEngine*>(&p.engine());
    }
};

TEST_F(WithManager, RatesReachTheManager) {
    struct Case {
        double host;
        int dsp;
    };
    for (const Case c : {Case{44100, 44100}, Case{96000, 96000}, Case{22050, 44100}, Case{176400, 44100},
                         Case{192000, 44100}, Case{44100.7, 44100}}) {
        OVAudioProcessor proc;
        ASSERT_NE(managerOf(proc), nullptr);
        proc.prepareToPlay(c.host, 512);
        // Reads the rate from the manager behind the engine, which shows that the mapped rate
        // passes through the adapter and does not stop there.
        EXPECT_EQ(managerOf(proc)->manager().systemParam().sampleRate, c.dsp) << c.host;
    }
}

TEST_F(WithManager, NoAllocationOnTheAudioThread) {
    OVAudioProcessor proc;
    ASSERT_NE(managerOf(proc), nullptr);
    int withMidi = 0;
    EXPECT_EQ(allocationsWhilePlaying(proc, &withMidi), 0u);
}

// The empty engine plays its input about 12 dB down whatever the host's block size (its level
// blocks follow their control values once per block, so the match is by level).
TEST_F(WithManager, EmptyEngineLevelAtAnyBlockSize) {
    const auto in = testSignal(kTotal, 48000.0);
    for (int block : {1, 7, 256, 4096, 5000}) {
        OVAudioProcessor proc;
        ASSERT_NE(managerOf(proc), nullptr);
        const auto out = runProcessor(proc, in, block, 48000.0);
        // Comparing the output with itself gives 0 for finite samples and infinity otherwise, so a
        // NaN fails here with a clear message before it gets into the level.
        ASSERT_LT(maxDiff(out, out), INFINITY) << "block " << block;
        for (int c = 0; c < 2; ++c) {
            // Uses the last 6000 frames only, so that the glide of the levels at the start stays
            // out of the ratio.
            const double ratio = out.getRMSLevel(c, kTotal / 2, kTotal / 2) / in.getRMSLevel(c, kTotal / 2, kTotal / 2);
            EXPECT_NEAR(20.0 * std::log10(ratio), -12.0, 1.0) << "block " << block << " channel " << c;
        }
    }
}

TEST_F(WithManager, TwoInstancesAtTwoRatesMatchLoneInstances) {
    const auto in44 = testSignal(kTotal, 44100.0), in48 = testSignal(kTotal, 48000.0);
    juce::AudioBuffer<float> lone44, lone48;
    {
        OVAudioProcessor a;
        lone44 = runProcessor(a, in44, 256, 44100.0);
    }
    {
        OVAudioProcessor b;
        lone48 = runProcessor(b, in48, 256, 48000.0);
    }
    OVAudioProcessor a, b;
    a.prepareToPlay(44100.0, 256);
    b.prepareToPlay(48000.0, 256);
    juce::AudioBuffer<float> outA(in44), outB(in48);
    juce::MidiBuffer midi;
    for (int pos = 0; pos < kTotal; pos += 256) {
        const int n = std::min(256, kTotal - pos);
        juce::AudioBuffer<float> va(outA.getArrayOfWritePointers(), 2, pos, n), vb(outB.getArrayOfWritePointers(), 2, pos, n);
        a.processBlock(va, midi);
        b.processBlock(vb, midi);
    }
    EXPECT_LE(maxDiff(outA, lone44), 1e-6f);
    EXPECT_LE(maxDiff(outB, lone48), 1e-6f);
}

// The processor builds its engine and loads the default preset before the host names its rate;
// once prepared it plays that preset as the offline renderer does at the host's rate. The
// renderer's pre-roll runs in blocks of 128 and the host's in blocks of 256: what remains of
// the start-up transients differs by rounding steps only.
TEST_F(WithManager, DefaultPresetPlaysAsTheRendererAtTheHostRate) {
    const char* source = std::getenv("OV_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string preset = std::string(source) +
                               "/resources/HTML/RuvoDefaultPresets/F3488185-DA02-4055-8AD8-1A8DF0BF56B6/"
                               "4F6AA75C-2606-4D99-A7B9-38FDF7557BC8/data.json";
    // The shipped resources (read only) in place of the test root's empty bundle, so that the
    // factory library and its default preset are there; the user's folders stay in the root.
    struct ResourcesDir {
        explicit ResourcesDir(const std::string& dir) {
            // Copied into a string at once, because the setenv below may invalidate the pointer
            // getenv returned.
            if (const char* v = std::getenv("OV_RESOURCES_DIR")) old = v;
            setenv("OV_RESOURCES_DIR", dir.c_str(), 1);
        }
        // Runs on every way out of the test, including the return of a fatal assertion, so the
        // tests that follow find their own resource folder again.
        ~ResourcesDir() { setenv("OV_RESOURCES_DIR", old.c_str(), 1); }
        std::string old;
    } shipped(std::string(source) + "/resources");
    for (double rate : {48000.0, 96000.0}) {
        SCOPED_TRACE(rate);
        // The static rate would otherwise keep the 48000 of the first round, and the second
        // processor would be built under different conditions from the first.
        OVAudioProcessor::currentSampleRate.store(44100.f);  // the rate before any host prepared
        OVAudioProcessor proc;
        ASSERT_NE(managerOf(proc), nullptr);
        // Looks for an effect of the default preset in the serialised path. Without this check a
        // preset that failed to load would show only as an unexplained difference in sound.
        ASSERT_NE(proc.engine().ruvoSigPath()->SerializeToString("", "1.8", 120.f).find("ZA2.PingPongDelay"),
                  std::string::npos)
            << "the default preset did not load";
        ovtools::WavData riff = ovrender::synthesizeRiff(1.5, int(rate));
        riff.channels.push_back(riff.channels[0]);
        // The second channel is the first at half level, so swapped channels cannot pass the
        // comparison.
        for (float& v : riff.channels[1]) v *= 0.5f;
        ovrender::Options o;
        o.presetPath = preset;
        o.rate = int(rate);
        o.block = 256;
        ovtools::WavData expected;
        std::string error;
        ASSERT_TRUE(ovrender::render(o, riff, expected, error)) << error;

        // The renderer runs a lead-in before the riff, so the processor is given the same length
        // of silence and both reach the first note in the same state.
        const int preroll = int(o.prerollSeconds * rate);
        const int frames = int(riff.numFrames());
        juce::AudioBuffer<float> in(2, preroll + frames);
        // A new AudioBuffer is not zeroed, and the lead-in has to be silent.
        in.clear();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i) in.setSample(c, preroll + i, riff.channels[size_t(c)][size_t(i)]);
        const auto out = runProcessor(proc, in, 256, rate);
        float worst = 0.f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                worst = std::max(worst, std::fabs(out.getSample(c, preroll + i) - expected.channels[size_t(c)][size_t(i)]));
        EXPECT_LE(worst, 1e-6f);
    }
}

TEST_F(WithManager, AppModelTravelsWithTheHostState) {
    OVAudioProcessor a;
    const Json::Value saved = stateDoc(a);
    ASSERT_TRUE(saved["appModel"].isObject());
    EXPECT_TRUE(saved["appModel"].isMember("project")) << styled(saved);
    // A bad app model member is skipped; the rest of the state applies.
    restore(a, R"({"appModel": 5, "tunerA4": 445.0})");
    EXPECT_EQ(stateDoc(a)["appModel"], saved["appModel"]);
    // The tuner value came in the same document as the bad member, so the restore went on past it
    // instead of giving up.
    EXPECT_FLOAT_EQ(a.engine().tunerGetA4Freq(), 445.f);
    const std::string text = stateText(a);
    OVAudioProcessor b;
    b.setStateInformation(text.data(), int(text.size()));
    EXPECT_EQ(stateText(b), text);
}

// The guitar-modelling preset the page works on (held by the library's manager) is saved with
// the project and comes back in another instance.
TEST_F(WithManager, GuitarModelingPresetTravelsWithTheHostState) {
    OVAudioProcessor a;
    Json::Value param(Json::arrayValue);
    Json::Value e;
    e["id"] = 3;
    e["value"] = 0.25;
    param.append(e);
    a.guitarModelingLists().m_currentPresetId = "preset-1";
    // The arguments are the preset's id, its instrument, the pickup type and the parameter list.
    // The id matches the current one set just above, and the instrument and pickup type are looked
    // up again at the end.
    ASSERT_TRUE(a.guitarModelingLists().SetTempPresetInfo("preset-1", "guitar-7", 2, param));
    const Json::Value saved = stateDoc(a);
    // Indexing a const JsonCpp value gives a null value for a missing member and inserts nothing,
    // so an absent level shows as an empty string in the checks below.
    const Json::Value& gm = saved["appModel"]["project"]["guitarModeling"];
    EXPECT_EQ(gm["currentPresetId"].asString(), "preset-1") << styled(saved);
    EXPECT_EQ(gm["currentPresetData"]["instrumentId"].asString(), "guitar-7");
    const std::string text = stateText(a);
    OVAudioProcessor b;
    b.setStateInformation(text.data(), int(text.size()));
    EXPECT_EQ(b.guitarModelingLists().m_currentPresetId, "preset-1");
    EXPECT_EQ(b.guitarModelingLists().m_tempPreset["instrumentId"].asString(), "guitar-7");
    EXPECT_EQ(b.guitarModelingLists().m_tempPreset["pickupType"].asInt(), 2);
}

TEST_F(WithManager, ScanInstanceLeavesNoThreadAndNoSettings) {
    { OVAudioProcessor warm; }
    const int threads = settledThreadCount();
    {
        OVAudioProcessor scan;
        ASSERT_NE(managerOf(scan), nullptr);
    }
    EXPECT_EQ(settledThreadCount(threads), threads);
    EXPECT_FALSE(fs::exists(root.docs() / "OrVane" / "ZEMA_ZA2" / ".ovzemafx2_user_setting"));
}

// An unbound slot reads 0 on the live path: the host's value goes there and the cache follows.
TEST_F(WithManager, HostValuesGoToTheLivePath) {
    OVAudioProcessor proc;
    ASSERT_NE(managerOf(proc), nullptr);
    auto* p4 = proc.getParameters()[4];
    p4->setValue(0.7f);
    // No message loop runs between the two lines, so the host still reads its own value here. Once
    // the loop runs, the refresh replaces it with the 0 of the unbound slot.
    EXPECT_EQ(p4->getValue(), 0.7f) << "the host reads back what it set until the worker ran";
    EXPECT_TRUE(waitFor([&] { return p4->getValue() == 0.f; }));
    EXPECT_EQ(managerOf(proc)->manager().ruvoSigPath()->GetFirstAutomationValue(4), 0.f);
}

TEST_F(WithManager, HostStateRoundTripsThroughTheManager) {
    OVAudioProcessor a;
    ASSERT_NE(managerOf(a), nullptr);
    // All three values differ from the defaults, so the second instance cannot match the saved
    // text without having restored them.
    restore(a, R"({"tunerA4": 436.0, "MonoStereo": true, "MonoChannel": 2})");
    EXPECT_FLOAT_EQ(managerOf(a)->manager().tunerGetA4Freq(), 436.f);
    EXPECT_EQ(managerOf(a)->manager().getEnableMonoStereoStatus(), 2);
    const std::string saved = stateText(a);
    OVAudioProcessor b;
    b.setStateInformation(saved.data(), int(saved.size()));
    EXPECT_EQ(stateText(b), saved);
}

} // namespace
