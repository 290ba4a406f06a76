/*
 * Shows a fixed window with two centred labels on a dark fill. The constructor sets their text,
 * and resized() places them.
 */
#include "plugin/PluginEditor.h"

#include "plugin/OVAudioProcessor.h"
#include "plugin/PluginDescription.h"

PluginEditor::PluginEditor(OVAudioProcessor& processor) : juce::AudioProcessorEditor(processor) {
    m_title.setText(ov::plugin::description::name, juce::dontSendNotification);
    m_title.setFont(juce::Font(22.f, juce::Font::bold));
    m_title.setJustificationType(juce::Justification::centred);
    m_status.setText("The editor page is not part of this build", juce::dontSendNotification);
    m_status.setJustificationType(juce::Justification::centred);
    addAndMakeVisible(m_title);
    addAndMakeVisible(m_status);
    // Comes last because setSize triggers resized(), which lays out both labels.
    setSize(420, 160);
}

void PluginEditor::paint(juce::Graphics& g) { g.fillAll(juce::Colour(0xff1e2228)); }

void PluginEditor::resized() {
    // At 420 x 160 the inset leaves 136 pixels of height, 68 per label.
    auto area = getLocalBounds().reduced(12);
    m_title.setBounds(area.removeFromTop(area.getHeight() / 2));
    m_status.setBounds(area);
}
