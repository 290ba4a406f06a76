#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace DSPLib {
class MultiChannelFx;
}

// The host-facing processor: stereo in, stereo out, through one registry effect.
class PluginProcessor : public juce::AudioProcessor {
public:
    // The effect the plug-in runs (set in the build, shared with the tests); an id the registry
    // does not build gives pass-through.
    static const char* const kEffectId;
    static constexpr int kStateVersion = 1;
    static constexpr const char* kStateTag = "ZEMAFX2STATE";

    explicit PluginProcessor(const std::string& effectId = kEffectId);
    ~PluginProcessor() override;

    const juce::String getName() const override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    // The id asked for, and whether an effect of that id runs (false: pass-through).
    const std::string& effectId() const { return m_effectId; }
    bool hasEffect() const { return m_fx != nullptr; }
    // The version of the last state accepted by setStateInformation (0: none yet).
    int restoredStateVersion() const { return m_restoredVersion; }

private:
    void runChunk(juce::AudioBuffer<float>& buffer, int start, int samples, int channels);

    std::string m_effectId;
    std::unique_ptr<DSPLib::MultiChannelFx> m_fx;
    std::array<std::vector<float>, 2> m_in;
    std::array<std::vector<float>, 2> m_out;
    std::array<std::vector<float>, 2> m_aux; // silent side inputs for effects that read them
    int m_restoredVersion = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginProcessor)
};
