#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

class OVAudioProcessor;

// A plain window naming the product, until the page editor is linked in.
class PluginEditor : public juce::AudioProcessorEditor {
public:
    explicit PluginEditor(OVAudioProcessor& processor);
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    juce::Label m_title;
    juce::Label m_status;
};
