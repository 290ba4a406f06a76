// Loads the built VST3 and LV2 through JUCE's own hosting and checks audio and state.
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/LibCommon.h"
#include "dsp/framework/MultiChannelFx.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <cmath>
#include <string>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kBlocks = 96;

// Hosting needs JUCE's message manager; the test thread is the message thread. The plug-in runs
// in this process, so its folders go to a temporary product root.
class JuceEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        char tmpl[] = "/tmp/ov_pluginhost_XXXXXX";
        m_root = mkdtemp(tmpl);
        const juce::File res = juce::File(m_root).getChildFile("Resources");
        res.getChildFile("HTML").createDirectory();
        setenv("OV_ROOT", juce::File(m_root).getChildFile("home").getFullPathName().toRawUTF8(), 1);
        setenv("OV_RESOURCES_DIR", res.getFullPathName().toRawUTF8(), 1);
        m_init = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override {
        m_init.reset();
        juce::File(m_root).deleteRecursively();
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> m_init;
    juce::String m_root;
};
[[maybe_unused]] const auto* const g_env = ::testing::AddGlobalTestEnvironment(new JuceEnvironment);

struct FormatCase {
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> make;
    juce::String identifier; // what the format's scan takes: a bundle path or a URI
};

std::vector<FormatCase> formatCases() {
    return {
        {"VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); }, OV_PLUGIN_VST3_PATH},
        {"LV2",
         [] {
             auto f = std::make_unique<juce::LV2PluginFormat>();
             const auto parent = juce::File(OV_PLUGIN_LV2_PATH).getParentDirectory();
             f->searchPathsForPlugins(juce::FileSearchPath(parent.getFullPathName()), true, false);
             return std::unique_ptr<juce::AudioPluginFormat>(std::move(f));
         },
         OV_PLUGIN_LV2_URI},
    };
}

// Input of block b: a 1 kHz sine, quieter on the right so that a channel swap shows.
void fillInput(juce::AudioBuffer<float>& buf, int block) {
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kBlock; ++i) {
            const double t = double(block * kBlock + i) / kRate;
            buf.setSample(c, i, float((c == 0 ? 0.5 : 0.25) * std::sin(2.0 * M_PI * 1000.0 * t)));
        }
}

// What the plug-in should put out once its level blocks have faded in: the engine with an empty
// signal path, which scales by ten to the power -0.6 (about -12 dB).
constexpr double kEngineGain = 0.25118864315095796;

std::vector<std::vector<float>> expectedOutput() {
    std::vector<std::vector<float>> out(2, std::vector<float>(size_t(kBlock) * kBlocks));
    juce::AudioBuffer<float> in(2, kBlock);
    for (int b = 0; b < kBlocks; ++b) {
        fillInput(in, b);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i) out[size_t(c)][size_t(b * kBlock + i)] = float(in.getSample(c, i) * kEngineGain);
    }
    return out;
}

double rms(const std::vector<float>& x, size_t from) {
    double s = 0;
    for (size_t i = from; i < x.size(); ++i) s += double(x[i]) * x[i];
    return std::sqrt(s / double(x.size() - from));
}

bool containsBytes(const void* data, size_t size, const std::string& what) {
    const char* p = static_cast<const char*>(data);
    return std::search(p, p + size, what.begin(), what.end()) != p + size;
}

// Whether the plug-in's own state text is in a host's blob, raw or in one of the base-64 runs
// ("<size>.<chars>") that the VST3 and LV2 wrappers wrap it in.
bool holdsOurState(const juce::MemoryBlock& blob) {
    const std::string tag = "\"appModel\"";
    if (containsBytes(blob.getData(), blob.getSize(), tag)) return true;
    const std::string text(static_cast<const char*>(blob.getData()), blob.getSize());
    const std::string alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    for (size_t i = 0; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])) || (i > 0 && alphabet.find(text[i - 1]) != std::string::npos))
            continue;
        size_t end = i;
        while (end < text.size() && alphabet.find(text[end]) != std::string::npos) ++end;
        juce::MemoryBlock decoded;
        if (decoded.fromBase64Encoding(juce::String(text.substr(i, end - i))) &&
            containsBytes(decoded.getData(), decoded.getSize(), tag))
            return true;
        i = end;
    }
    return false;
}

class PluginHostTest : public ::testing::TestWithParam<FormatCase> {
protected:
    void SetUp() override {
        m_format = GetParam().make();
        m_format->findAllTypesForFile(m_types, GetParam().identifier);
        ASSERT_EQ(m_types.size(), 1) << "no plug-in found at " << GetParam().identifier;
    }

    std::unique_ptr<juce::AudioPluginInstance> load() {
        juce::String error;
        auto inst = m_format->createInstanceFromDescription(*m_types[0], kRate, kBlock, error);
        EXPECT_NE(inst, nullptr) << error;
        return inst;
    }

    std::unique_ptr<juce::AudioPluginFormat> m_format;
    juce::OwnedArray<juce::PluginDescription> m_types;
};

TEST_P(PluginHostTest, DescribesItself) {
    const auto& d = *m_types[0];
    EXPECT_EQ(d.name, "ZEMA FX 2");
    EXPECT_EQ(d.manufacturerName, "OrVane");
    EXPECT_FALSE(d.isInstrument);
    EXPECT_EQ(d.numInputChannels, 2);
    EXPECT_EQ(d.numOutputChannels, 2);
}

TEST_P(PluginHostTest, ProcessesStereoThroughTheEngine) {
    auto inst = load();
    ASSERT_NE(inst, nullptr);
    inst->enableAllBuses();
    ASSERT_EQ(inst->getTotalNumInputChannels(), 2);
    ASSERT_EQ(inst->getTotalNumOutputChannels(), 2);
    inst->prepareToPlay(kRate, kBlock);

    const auto expected = expectedOutput();
    std::vector<std::vector<float>> got(2, std::vector<float>(expected[0].size()));
    juce::AudioBuffer<float> buf(2, kBlock);
    juce::MidiBuffer midi;
    for (int b = 0; b < kBlocks; ++b) {
        fillInput(buf, b);
        inst->processBlock(buf, midi);
        for (int c = 0; c < 2; ++c)
            std::copy(buf.getReadPointer(c), buf.getReadPointer(c) + kBlock, got[size_t(c)].begin() + long(b) * kBlock);
    }
    inst->releaseResources();

    for (size_t c = 0; c < 2; ++c) {
        // The second half, after the power-on fade and the level blocks' glide: the engine's own
        // gain, sample for sample.
        const size_t half = got[c].size() / 2;
        double worst = 0;
        for (size_t i = 0; i < got[c].size(); ++i) {
            ASSERT_TRUE(std::isfinite(got[c][i])) << "channel " << c << " sample " << i;
            if (i >= half) worst = std::max(worst, double(std::fabs(got[c][i] - expected[c][i])));
        }
        EXPECT_LT(worst, 1e-5) << "channel " << c;
        const double level = rms(got[c], half), want = rms(expected[c], half);
        EXPECT_GT(level, 1e-3) << "channel " << c << " is silent";
        EXPECT_NEAR(20.0 * std::log10(level / want), 0.0, 0.1) << "channel " << c;
    }
}

TEST_P(PluginHostTest, StateRoundTripsAndBadStateIsRefused) {
    auto first = load();
    ASSERT_NE(first, nullptr);
    juce::MemoryBlock saved;
    first->getStateInformation(saved);
    ASSERT_GT(saved.getSize(), 0u);
    EXPECT_TRUE(holdsOurState(saved)) << "our state text is not in the host's blob";

    auto second = load();
    ASSERT_NE(second, nullptr);
    second->setStateInformation(saved.getData(), int(saved.getSize()));
    juce::MemoryBlock again;
    second->getStateInformation(again);
    EXPECT_EQ(again, saved);

    // Foreign or truncated state leaves the plug-in as it was.
    const char junk[] = "not a state \x01\x02";
    second->setStateInformation(junk, int(sizeof junk));
    second->setStateInformation(saved.getData(), int(saved.getSize() / 2));
    juce::MemoryBlock after;
    second->getStateInformation(after);
    EXPECT_EQ(after, saved);
}

// A restore announces every slot on the plug-in's message thread, which for LV2 is a thread of
// the wrapper's own: destroying the instance right away must wait for that, not race it.
TEST_P(PluginHostTest, DestroyedRightAfterARestore) {
    juce::MemoryBlock saved;
    {
        auto first = load();
        ASSERT_NE(first, nullptr);
        first->getStateInformation(saved);
    }
    for (int round = 0; round < 60; ++round) {
        auto inst = load();
        ASSERT_NE(inst, nullptr);
        inst->setStateInformation(saved.getData(), int(saved.getSize()));
    }
}

// The slot number of a host-side parameter, or -1 for one the wrapper adds (the VST3 bypass).
int slotOf(juce::AudioProcessorParameter* p) {
    const juce::String name = p->getName(64);
    return name.containsOnly("0123456789") && name.isNotEmpty() ? name.getIntValue() : -1;
}

TEST_P(PluginHostTest, FortySlotParametersAndPresetLoadAnnouncesThemInOrder) {
    auto first = load();
    ASSERT_NE(first, nullptr);
    // The 40 slots (in the order the format lists them), and at most the wrapper's bypass.
    std::vector<int> slots;
    for (auto* p : first->getParameters())
        if (const int s = slotOf(p); s >= 0) {
            slots.push_back(s);
            // LV2 has no text callback: its host formats values itself.
            if (std::string(GetParam().name) == "VST3") {
                EXPECT_EQ(p->getText(p->getValue(), 64), "0.000000");
            }
        }
    std::sort(slots.begin(), slots.end());
    std::vector<int> want(40);
    for (int i = 0; i < 40; ++i) want[size_t(i)] = i;
    EXPECT_EQ(slots, want);
    EXPECT_LE(first->getParameters().size(), 41);

    juce::MemoryBlock saved;
    first->getStateInformation(saved);
    auto second = load();
    ASSERT_NE(second, nullptr);
    second->enableAllBuses();
    second->prepareToPlay(kRate, kBlock);
    // The host relays arrive on more than one thread (message loop, processing thread).
    struct Recorder : juce::AudioProcessorParameter::Listener {
        juce::AudioPluginInstance* inst = nullptr;
        std::mutex lock;
        std::vector<int> slots;
        void parameterValueChanged(int index, float) override {
            if (const int s = slotOf(inst->getParameters()[index]); s >= 0) {
                const std::lock_guard<std::mutex> hold(lock);
                slots.push_back(s);
            }
        }
        void parameterGestureChanged(int, bool) override {}
    } rec;
    rec.inst = second.get();
    for (auto* p : second->getParameters()) p->addListener(&rec);
    // Restoring the rig loads its preset; the plug-in then tells the host every slot.
    second->setStateInformation(saved.getData(), int(saved.getSize()));
    juce::AudioBuffer<float> buf(2, kBlock);
    juce::MidiBuffer midi;
    for (int i = 0; i < 30; ++i) {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        buf.clear();
        second->processBlock(buf, midi);
    }
    for (auto* p : second->getParameters()) p->removeListener(&rec);
    second->releaseResources();
    const std::lock_guard<std::mutex> hold(rec.lock);
    // JUCE's VST3 hosting relays each change of the plug-in to its listeners more than once
    // (edit, controller value, processed value): every relay is the full run 0 to 39 in order,
    // though the relays travel different paths (message loop, processed block) and may interleave.
    std::string seen;
    for (int s : rec.slots) seen += std::to_string(s) + " ";
    ASSERT_FALSE(rec.slots.empty());
    ASSERT_EQ(rec.slots.size() % 40, 0u) << seen;
    if (std::string(GetParam().name) == "LV2") {
        EXPECT_EQ(rec.slots.size(), 40u) << seen;
    }
    std::vector<int> next(rec.slots.size() / 40, 0); // the slot each relay announces next
    for (int slot : rec.slots) {
        const auto run = std::find(next.begin(), next.end(), slot);
        ASSERT_NE(run, next.end()) << "slot " << slot << " out of order: " << seen;
        ++*run;
    }
    for (int n : next) EXPECT_EQ(n, 40) << seen;
}

INSTANTIATE_TEST_SUITE_P(Formats, PluginHostTest, ::testing::ValuesIn(formatCases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
