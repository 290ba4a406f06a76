/*
 * Builds the script text that carries MIDI behaviour events to the page. The factory picks a
 * message class by name, and getData renders it as an object literal.
 */
#include "midi/OVMessage.h"

namespace ov::midi {
std::string jsonQuote(const std::string& text) {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["emitUTF8"] = true;
    return Json::writeString(b, Json::Value(text));
}

std::string notifyScript(const std::string& event, const std::string& payload) {
    // The payload goes in unquoted, so it must already be a script expression: "e" and "{}" give
    // Native.onNativeNotify("e",{}).
    return "Native.onNativeNotify(" + jsonQuote(event) + "," + payload + ")";
}
ControlMessage::ControlMessage(std::string name, const Json::Value& value)
    : OVMessage(kControl, value.toStyledString()), m_name(std::move(name)) {}

std::string ControlMessage::getData() const {
    return "{ behavior: " + jsonQuote(m_name) + ", param: " + m_data + " }";
}

std::string ChannelSelectMessage::getData() const { return "{ behavior: " + jsonQuote(m_name) + "}"; }

std::shared_ptr<OVMessage> OVMessageFactory::createMessage(const std::string& name, const Json::Value& value) {
    // This prefix must be tested first, or ControlMessage would take these names too.
    if (name.rfind("switch.ch", 0) == 0) return std::make_shared<ChannelSelectMessage>(name);
    if (!name.empty()) return std::make_shared<ControlMessage>(name, value);
    return std::make_shared<EmptyMessage>();
}

} // namespace ov::midi
