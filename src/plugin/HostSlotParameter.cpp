/*
 * Passes host reads and writes of one slot on to the processor and converts slot values to and
 * from text without using the locale.
 */
#include "plugin/HostSlotParameter.h"

#include "plugin/OVAudioProcessor.h"

#include <charconv>
#include <cmath>

namespace ov::plugin {

// Host-side ids start with a letter: LV2 symbols may not start with a digit.
juce::String HostSlotParameter::idOf(int slot) { return "slot" + juce::String(slot); }

HostSlotParameter::HostSlotParameter(OVAudioProcessor& owner, int slot)
    : juce::AudioProcessorParameterWithID(juce::ParameterID(idOf(slot), 1), juce::String(slot)),
      m_owner(owner), m_slot(slot) {}

float HostSlotParameter::getValue() const { return m_owner.slotValue(m_slot); }

void HostSlotParameter::setValue(float newValue) { m_owner.queueAutomation(m_slot, newValue); }

std::string HostSlotParameter::textOf(float value) {
    // The largest float needs 39 integer digits, a point and six decimals, 47 characters with a
    // sign.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0.000000");
}

juce::String HostSlotParameter::getText(float value, int maximumStringLength) const {
    const juce::String t(textOf(value));
    return maximumStringLength > 0 ? t.substring(0, maximumStringLength) : t;
}

float HostSlotParameter::getValueForText(const juce::String& text) const {
    const std::string s = text.trim().toStdString();
    float v = 0.f;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // Unreadable or infinite text leaves the parameter where it is. Numbers outside the range are
    // clamped, "1.5" to 1, and text after the number is ignored: "0.25 x" gives 0.25.
    if (r.ec != std::errc() || !std::isfinite(v)) return getValue();
    return juce::jlimit(0.f, 1.f, v);
}

} // namespace ov::plugin
