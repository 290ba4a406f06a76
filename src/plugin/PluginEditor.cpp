#include "plugin/PluginEditor.h"

#include "plugin/PluginProcessor.h"

PluginEditor::PluginEditor(PluginProcessor& processor) : juce::AudioProcessorEditor(processor) {
    m_title.setText(JucePlugin_Name, juce::dontSendNotification);
    m_title.setFont(juce::Font(22.f, juce::Font::bold));
    m_title.setJustificationType(juce::Justification::centred);
    const juce::String fx(processor.effectId());
    m_status.setText(processor.hasEffect() ? "Effect: " + fx : "Effect " + fx + " unavailable: pass-through",
                     juce::dontSendNotification);
    m_status.setJustificationType(juce::Justification::centred);
    addAndMakeVisible(m_title);
    addAndMakeVisible(m_status);
    setSize(420, 160);
}

void PluginEditor::paint(juce::Graphics& g) { g.fillAll(juce::Colour(0xff1e2228)); }

void PluginEditor::resized() {
    auto area = getLocalBounds().reduced(12);
    m_title.setBounds(area.removeFromTop(area.getHeight() / 2));
    m_status.setBounds(area);
}
