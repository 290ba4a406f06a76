#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_processors/juce_audio_processors.h>

class PluginProcessor;

// A plain window naming the product and the effect that runs.
class PluginEditor : public juce::AudioProcessorEditor {
public:
    explicit PluginEditor(PluginProcessor& processor);
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    juce::Label m_title;
    juce::Label m_status;
};
