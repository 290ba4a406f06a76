#pragma once
// One host automation parameter: a slot of the live path's automation. Reads return the
// processor's cached value; writes are queued for the job worker and return at once.
#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

class OVAudioProcessor;

namespace ov::plugin {

class HostSlotParameter : public juce::AudioProcessorParameterWithID {
public:
    HostSlotParameter(OVAudioProcessor& owner, int slot);

    float getValue() const override;
    void setValue(float newValue) override;
    float getDefaultValue() const override { return 0.f; }
    juce::String getText(float value, int maximumStringLength) const override;
    float getValueForText(const juce::String& text) const override;
    bool isAutomatable() const override { return true; }
    int slot() const { return m_slot; }

    // Six decimals in the C locale's form, whatever locale the host set ("0.500000").
    static std::string textOf(float value);
    // The id the host formats store the parameter under ("slot0" to "slot39"); the name the
    // host shows is the slot number.
    static juce::String idOf(int slot);

private:
    OVAudioProcessor& m_owner;
    int m_slot;
};

} // namespace ov::plugin
