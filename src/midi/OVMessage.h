#pragma once
#include <json/json.h>

#include <memory>
#include <string>

namespace ov::midi {

// One event of a MIDI behaviour for the page. The payload is a script object literal that the
// page evaluates; every dynamic text in it is JSON-encoded.
class OVMessage {
public:
    enum Type { kEmpty = 0, kControl = 2, kChannelSelect = 3 };
    OVMessage(int type, std::string data) : m_type(type), m_data(std::move(data)) {}
    virtual ~OVMessage() = default;
    virtual std::string getData() const = 0;
    int type() const { return m_type; }
    const std::string& data() const { return m_data; }

protected:
    int m_type;
    std::string m_data;
};

class EmptyMessage : public OVMessage {
public:
    EmptyMessage() : OVMessage(kEmpty, "{}") {}
    std::string getData() const override { return m_data; }
};

class ControlMessage : public OVMessage {
public:
    ControlMessage(std::string name, const Json::Value& value);
    std::string getData() const override;

private:
    std::string m_name;
};

class ChannelSelectMessage : public OVMessage {
public:
    explicit ChannelSelectMessage(std::string name) : OVMessage(kChannelSelect, "{}"), m_name(std::move(name)) {}
    std::string getData() const override;

private:
    std::string m_name;
};

class OVMessageFactory {
public:
    static std::shared_ptr<OVMessage> createMessage(const std::string& name, const Json::Value& value);
};

// The text as a JSON string literal (quotes included), safe inside a page script.
std::string jsonQuote(const std::string& text);
// Native.onNativeNotify("event", payload) with the event name encoded.
std::string notifyScript(const std::string& event, const std::string& payload);
} // namespace ov::midi
