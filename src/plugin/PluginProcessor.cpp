/*
 * Runs host audio through one registry effect, or copies it unchanged when that effect could not
 * be built. The constructor settles which of the two applies, and prepareToPlay sets the effect's
 * rate and powers it on before blocks arrive. processBlock cuts each host block into chunks, and
 * runChunk moves every chunk through the preallocated member buffers. The saved state holds only a
 * version number, which setStateInformation checks before recording it.
 */
#include "plugin/PluginProcessor.h"

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/LibCommon.h"
#include "dsp/framework/MultiChannelFx.h"
#include "plugin/PluginEditor.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {
// Host state larger than this is not ours; refuse it before parsing.
constexpr int kMaxStateBytes = 1 << 20;
} // namespace

#ifndef OV_PLUGIN_FX_ID
// A build that defines this macro itself chooses another effect; this value is only the default.
#define OV_PLUGIN_FX_ID "ZA2.AutoGain"
#endif
const char* const PluginProcessor::kEffectId = OV_PLUGIN_FX_ID;

PluginProcessor::PluginProcessor(const std::string& effectId)
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      m_effectId(effectId) {
    // Sized once here for the largest chunk, so runChunk needs no allocation on the audio thread.
    for (auto& b : m_in) b.assign(size_t(DSPLib::kMaxBlockSize), 0.f);
    for (auto& b : m_out) b.assign(size_t(DSPLib::kMaxBlockSize), 0.f);
    for (auto& b : m_aux) b.assign(size_t(DSPLib::kMaxBlockSize), 0.f);
    try {
        if (DSPLib::IsFxAvailable(m_effectId)) {
            m_fx = std::make_unique<DSPLib::MultiChannelFx>(m_effectId);
            m_fx->setChannels(2);
        }
    } catch (const std::exception& e) {
        // A throw from setChannels leaves a built but unconfigured effect in m_fx; dropping it
        // selects pass-through, and hasEffect() then reports false.
        m_fx.reset();
        juce::Logger::writeToLog(juce::String("ZEMA FX 2: effect ") + m_effectId + ": " + e.what());
    }
    if (!m_fx)
        juce::Logger::writeToLog(juce::String("ZEMA FX 2: effect \"") + m_effectId +
                                 "\" is not available; audio passes through unchanged");
}

// Defined here, where MultiChannelFx is a complete type; the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
PluginProcessor::~PluginProcessor() = default;

const juce::String PluginProcessor::getName() const { return JucePlugin_Name; }

bool PluginProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const {
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo() &&
           layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void PluginProcessor::prepareToPlay(double sampleRate, int) {
    if (!m_fx) return;
    // The effect gets the rate dspRateFor returns for the host's rate, and it is set before the
    // reset and power-on.
    m_fx->setSampleRate(DSPLib::dspRateFor(sampleRate));
    m_fx->reset();
    m_fx->powerOn(true);
}

void PluginProcessor::releaseResources() {}

void PluginProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) {
    juce::ScopedNoDenormals noDenormals;
    const int samples = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    // Larger host blocks are split: the effects take at most the largest block.
    for (int start = 0; start < samples; start += DSPLib::kMaxBlockSize)
        runChunk(buffer, start, std::min(DSPLib::kMaxBlockSize, samples - start), channels);
}

void PluginProcessor::runChunk(juce::AudioBuffer<float>& buffer, int start, int samples, int channels) {
    // Clamped to the channels the buffer really has, so no pointer is requested past its end.
    const int ins = std::min(getTotalNumInputChannels(), channels);
    const int outs = std::min(getTotalNumOutputChannels(), channels);
    const size_t bytes = sizeof(float) * size_t(samples);

    float* in[2] = {m_in[0].data(), m_in[1].data()};
    float* out[2] = {m_out[0].data(), m_out[1].data()};
    for (int c = 0; c < 2; ++c) {
        // With one input, min(c, 0) picks channel 0 for both sides; with none, the effect is fed
        // silence.
        if (ins > 0)
            std::memcpy(in[c], buffer.getReadPointer(std::min(c, ins - 1), start), bytes);
        else
            std::memset(in[c], 0, bytes);
    }

    // The effect works on private copies, since the host buffer holds input and output in the same
    // channels.
    if (m_fx) {
        IFxCommon::ProcessParam p;
        p.iChannels = 2;
        p.iSamples = samples;
        p.ppIn = in;
        p.ppOut = out;
        float* aux[2] = {m_aux[0].data(), m_aux[1].data()};
        for (float* a : aux) std::memset(a, 0, bytes); // an effect may have written there
        p.ppAux = aux;
        m_fx->process(p);
    } else {
        for (int c = 0; c < 2; ++c) std::memcpy(out[c], in[c], bytes);
    }

    // Every buffer channel is written: with four channels and two outputs, 0 and 1 get the result,
    // while 2 and 3 are silenced instead of passing their input on.
    for (int c = 0; c < channels; ++c) {
        if (c < std::min(outs, 2))
            std::memcpy(buffer.getWritePointer(c, start), out[c], bytes);
        else
            buffer.clear(c, start, samples);
    }
}

juce::AudioProcessorEditor* PluginProcessor::createEditor() { return new PluginEditor(*this); }

void PluginProcessor::getStateInformation(juce::MemoryBlock& destData) {
    juce::XmlElement state(kStateTag);
    state.setAttribute("version", kStateVersion);
    const auto text = state.toString(juce::XmlElement::TextFormat().singleLine());
    // The byte count leaves out the terminating zero, so a reader must rely on the size, as
    // setStateInformation does.
    destData.replaceAll(text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void PluginProcessor::setStateInformation(const void* data, int sizeInBytes) {
    // Exactly 1048576 bytes still passes; one more is refused before any text is built.
    if (data == nullptr || sizeInBytes <= 0 || sizeInBytes > kMaxStateBytes) {
        juce::Logger::writeToLog("ZEMA FX 2: host state refused (size " + juce::String(sizeInBytes) + ")");
        return;
    }
    const auto text = juce::String::fromUTF8(static_cast<const char*>(data), sizeInBytes);
    const auto xml = juce::parseXML(text);
    // The null test must come first, because parseXML returns null for malformed text and the
    // other tests dereference the result.
    if (xml == nullptr || !xml->hasTagName(kStateTag) || !xml->hasAttribute("version")) {
        juce::Logger::writeToLog("ZEMA FX 2: host state is not ours; kept the current state");
        return;
    }
    // A version that is not a number reads as 0 and so fails the range check below.
    const int version = xml->getIntAttribute("version", 0);
    if (version < 1 || version > kStateVersion) {
        juce::Logger::writeToLog("ZEMA FX 2: host state version " + juce::String(version) +
                                 " is not supported; kept the current state");
        return;
    }
    // Reached only when every check passed, so a refused state leaves the earlier version in
    // place.
    m_restoredVersion = version;
}

// The plug-in client asks for the processor through this.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new PluginProcessor(); }
