#pragma once
#include "midi/device/Kest.h"

#include <json/json.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

// The page's device commands (handler key "Kest") and the device's events for the page. It
// registers itself with the processor's device link and removes itself on destruction, since
// the link outlives the editor.
class KestNativeCommandHandler : public KestCommandListener, public KestConnectionEventListener {
public:
    // Hands a finished page script to the web view (which evaluates it on the message thread).
    using ScriptSink = std::function<void(const std::string& script)>;
    using Command = std::function<void(const Json::Value& params, Json::Value& result)>;

    KestNativeCommandHandler(KestManager& kest, ScriptSink sink);
    ~KestNativeCommandHandler() override;

    // False (and "cmd not found. %s") for an unknown name.
    bool processCommand(const std::string& command, const Json::Value& params, Json::Value& result);
    std::vector<std::string> commandNames() const;

    void onReceiveKestCommand(const std::string& name, const int& value) override;
    void onReceiveKestCommand(const std::string& name, const std::string& text) override;
    void onKestConnectStateChanged(bool connected) override;

    // The set value of a command: a whole number 0..127 (or null, read as 0); false otherwise.
    static bool readSetValue(const Json::Value& v, int& out);

private:
    void notify(const std::string& event, const Json::Value& payload);
    KestManager& m_kest;
    ScriptSink m_sink;
    std::vector<std::pair<std::string, Command>> m_table;
};
