#include "midi/device/KestNativeCommandHandler.h"

#include "app/Log.h"

#include <cmath>

namespace {
std::string encodedEvent(const std::string& event) {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, Json::Value(event));
}
} // namespace

KestNativeCommandHandler::KestNativeCommandHandler(KestManager& kest, ScriptSink sink)
    : m_kest(kest), m_sink(std::move(sink)) {
    using C = ovsysex::CommandCategory;
    auto get = [this](C c) { return [this, c](const Json::Value&, Json::Value&) { m_kest.commands().RequestDeviceValue(c); }; };
    auto set = [this](C c, const char* name) {
        return [this, c, name](const Json::Value& p, Json::Value&) {
            int v = 0;
            if (!readSetValue(p, v)) {
                OVLOG(OV_LOG_ERR, "Kest.%s: value is not a number 0..127; nothing sent", name);
                return;
            }
            m_kest.commands().SetDeviceValue(c, v);
        };
    };
    m_table = {
        {"RequestSerialNumber", get(ovsysex::kSerialNumber)},
        {"RequestFirmwareVersion", get(ovsysex::kFirmwareVersion)},
        {"RequestInputGain", get(ovsysex::kInputGain)},
        {"SetInputGain", set(ovsysex::kInputGain, "SetInputGain")},
        {"RequestInputTone", get(ovsysex::kTone)},
        {"SetInputTone", set(ovsysex::kTone, "SetInputTone")},
        {"InitAutoGain", [this](const Json::Value&, Json::Value&) { m_kest.commands().SetDeviceValue(ovsysex::kAutoGain, 0); }},
        {"RequestDirectMonitorState", get(ovsysex::kDirectMonitorState)},
        {"SetDirectMonitorState", set(ovsysex::kDirectMonitorState, "SetDirectMonitorState")},
        {"RequestOutputVolume", get(ovsysex::kOutputVolume)},
        {"SetOutputVolume", set(ovsysex::kOutputVolume, "SetOutputVolume")},
        {"RequestBrightness", get(ovsysex::kBrightness)},
        {"SetBrightness", set(ovsysex::kBrightness, "SetBrightness")},
        {"ForceUseKestAudioDevice", [](const Json::Value&, Json::Value& r) { r = false; }},
        {"GetConnectState", [this](const Json::Value&, Json::Value& r) { r = m_kest.connection().isConnected(); }},
    };
    m_kest.commands().setListener(this);
    m_kest.connection().setListener(this);
}

KestNativeCommandHandler::~KestNativeCommandHandler() {
    m_kest.commands().setListener(nullptr);
    m_kest.connection().setListener(nullptr);
}

bool KestNativeCommandHandler::readSetValue(const Json::Value& v, int& out) {
    if (v.isNull()) {
        out = 0;
        return true;
    }
    if (!v.isNumeric() || v.isBool()) return false;
    const double d = v.asDouble();
    if (!(d >= 0.0 && d <= 127.0) || std::floor(d) != d) return false;
    out = int(d);
    return true;
}

bool KestNativeCommandHandler::processCommand(const std::string& command, const Json::Value& params,
                                              Json::Value& result) {
    for (auto& [name, run] : m_table)
        if (name == command) {
            run(params, result);
            return true;
        }
    OVLOG(OV_LOG_ERR, "cmd not found. %s", command.c_str());
    return false;
}

std::vector<std::string> KestNativeCommandHandler::commandNames() const {
    std::vector<std::string> out;
    for (auto& e : m_table) out.push_back(e.first);
    return out;
}

void KestNativeCommandHandler::notify(const std::string& event, const Json::Value& payload) {
    if (m_sink) m_sink("Native.onNativeNotify(" + encodedEvent(event) + "," + payload.toStyledString() + ")");
}

void KestNativeCommandHandler::onReceiveKestCommand(const std::string& name, const int& value) {
    Json::Value v(Json::objectValue);
    v[name] = value;
    notify("Kest.OnDeviceParamsChanged", v);
}

void KestNativeCommandHandler::onReceiveKestCommand(const std::string& name, const std::string& text) {
    Json::Value v(Json::objectValue);
    v[name] = text;
    notify("Kest.OnDeviceParamsChanged", v);
}

void KestNativeCommandHandler::onKestConnectStateChanged(bool connected) {
    Json::Value v(Json::objectValue);
    v["connectState"] = connected;
    notify("Kest.OnConnected", v);
}
