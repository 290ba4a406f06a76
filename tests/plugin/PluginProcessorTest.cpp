// The plug-in's processor driven directly, as a host would: effect fallback, block splitting,
// rates, buses and host state.
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/LibCommon.h"
#include "dsp/framework/MultiChannelFx.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kTotal = 12000;

// A stereo test signal: different sines per channel.
juce::AudioBuffer<float> testSignal(int frames, double rate) {
    juce::AudioBuffer<float> b(2, frames);
    for (int i = 0; i < frames; ++i) {
        b.setSample(0, i, float(0.4 * std::sin(2.0 * M_PI * 440.0 * i / rate)));
        b.setSample(1, i, float(0.2 * std::sin(2.0 * M_PI * 1250.0 * i / rate)));
    }
    return b;
}

// Runs the signal through the processor in host blocks of `block` samples.
juce::AudioBuffer<float> runProcessor(PluginProcessor& proc, const juce::AudioBuffer<float>& in, int block, double rate) {
    proc.prepareToPlay(rate, block);
    juce::AudioBuffer<float> out(in);
    juce::MidiBuffer midi;
    for (int pos = 0; pos < out.getNumSamples(); pos += block) {
        const int n = std::min(block, out.getNumSamples() - pos);
        juce::AudioBuffer<float> view(out.getArrayOfWritePointers(), 2, pos, n);
        proc.processBlock(view, midi);
    }
    return out;
}

// The same effect run directly in chunks of at most 4096 samples of each host block.
juce::AudioBuffer<float> runDirect(const std::string& id, const juce::AudioBuffer<float>& in, int block, double rate) {
    juce::AudioBuffer<float> out(in);
    if (!DSPLib::IsFxAvailable(id)) return out;
    DSPLib::MultiChannelFx fx(id);
    fx.setChannels(2);
    fx.setSampleRate(DSPLib::dspRateFor(rate));
    fx.reset();
    fx.powerOn(true);
    std::vector<float> i0(4096), i1(4096), a0(4096), a1(4096);
    for (int pos = 0; pos < out.getNumSamples(); pos += block) {
        const int hostN = std::min(block, out.getNumSamples() - pos);
        for (int sub = 0; sub < hostN; sub += 4096) {
            const int n = std::min(4096, hostN - sub);
            std::memcpy(i0.data(), in.getReadPointer(0, pos + sub), sizeof(float) * size_t(n));
            std::memcpy(i1.data(), in.getReadPointer(1, pos + sub), sizeof(float) * size_t(n));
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

float maxDiff(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b) {
    float worst = 0.f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i) {
            const float d = std::fabs(a.getSample(c, i) - b.getSample(c, i));
            worst = std::isfinite(d) ? std::max(worst, d) : INFINITY;
        }
    return worst;
}

TEST(PluginProcessor, RunsTheConfiguredEffect) {
    PluginProcessor proc;
    EXPECT_EQ(proc.effectId(), PluginProcessor::kEffectId);
    EXPECT_EQ(proc.hasEffect(), DSPLib::IsFxAvailable(PluginProcessor::kEffectId));
    EXPECT_EQ(proc.getTotalNumInputChannels(), 2);
    EXPECT_EQ(proc.getTotalNumOutputChannels(), 2);
}

TEST(PluginProcessor, UnknownEffectPassesAudioThrough) {
    for (const char* id : {"No.Such.Effect", ""}) {
        PluginProcessor proc(id);
        EXPECT_FALSE(proc.hasEffect()) << id;
        const auto in = testSignal(kTotal, 48000.0);
        const auto out = runProcessor(proc, in, 512, 48000.0);
        EXPECT_EQ(maxDiff(in, out), 0.f) << id;
    }
}

// Any host block from 1 sample up, including blocks above the effects' limit, gives what the
// effect gives on the same samples.
TEST(PluginProcessor, AnyHostBlockSizeMatchesTheEffect) {
    const std::string id = PluginProcessor::kEffectId;
    const auto in = testSignal(kTotal, 48000.0);
    for (int block : {1, 7, 256, 4096, 5000, kTotal}) {
        PluginProcessor proc;
        const auto got = runProcessor(proc, in, block, 48000.0);
        const auto want = runDirect(id, in, block, 48000.0);
        EXPECT_LE(maxDiff(got, want), 1e-6f) << "block " << block;
    }
}

TEST(PluginProcessor, EveryHostRateGivesFiniteOutput) {
    struct Case { double host; float dsp; };
    for (const Case c : {Case{32000, 32000}, Case{44100, 44100}, Case{48000, 48000}, Case{88200, 88200},
                         Case{96000, 96000}, Case{22050, 44100}, Case{192000, 44100}}) {
        PluginProcessor proc;
        const auto in = testSignal(kTotal, c.host);
        const auto out = runProcessor(proc, in, 1024, c.host);
        EXPECT_LT(maxDiff(in, out), INFINITY) << c.host;
        if (proc.hasEffect()) {
            EXPECT_EQ(LibCommon::sampleRate, c.dsp) << c.host;
        }
    }
}

TEST(PluginProcessor, AcceptsOnlyStereoBuses) {
    PluginProcessor proc;
    juce::AudioProcessor::BusesLayout stereo, mono;
    stereo.inputBuses.add(juce::AudioChannelSet::stereo());
    stereo.outputBuses.add(juce::AudioChannelSet::stereo());
    mono.inputBuses.add(juce::AudioChannelSet::mono());
    mono.outputBuses.add(juce::AudioChannelSet::mono());
    EXPECT_TRUE(proc.checkBusesLayoutSupported(stereo));
    EXPECT_FALSE(proc.checkBusesLayoutSupported(mono));
}

TEST(PluginProcessor, StateIsVersionedTextAndForeignStateIsRefused) {
    PluginProcessor proc;
    juce::MemoryBlock saved;
    proc.getStateInformation(saved);
    const auto xml = juce::parseXML(saved.toString());
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->hasTagName(PluginProcessor::kStateTag));
    EXPECT_EQ(xml->getIntAttribute("version"), PluginProcessor::kStateVersion);

    struct Bad { const char* what; std::string data; };
    const std::string future = std::string("<") + PluginProcessor::kStateTag + " version=\"99\"/>";
    const std::string other = "<SOMETHINGELSE version=\"1\"/>";
    const std::string noVersion = std::string("<") + PluginProcessor::kStateTag + "/>";
    for (const Bad& b : {Bad{"junk", "\x01\x02not xml"}, Bad{"newer version", future}, Bad{"other tag", other},
                         Bad{"no version", noVersion}, Bad{"truncated", saved.toString().substring(0, 10).toStdString()},
                         Bad{"too large", std::string(2 << 20, ' ')}}) {
        PluginProcessor fresh;
        fresh.setStateInformation(b.data.data(), int(b.data.size()));
        EXPECT_EQ(fresh.restoredStateVersion(), 0) << b.what;
    }
    PluginProcessor fresh;
    fresh.setStateInformation(nullptr, 10);
    fresh.setStateInformation(saved.getData(), -1);
    EXPECT_EQ(fresh.restoredStateVersion(), 0);
    fresh.setStateInformation(saved.getData(), int(saved.getSize()));
    EXPECT_EQ(fresh.restoredStateVersion(), PluginProcessor::kStateVersion);
}

} // namespace
