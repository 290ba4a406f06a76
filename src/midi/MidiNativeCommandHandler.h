#pragma once
#include "engine/SigpathGroup.h"
#include "midi/MidiHost.h"
#include "midi/MidiProcessor.h"

#include <json/json.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The page's MIDI commands (handler key "MIDIControl"): the global map, MIDI learn, and the
// current preset's own MIDI and automation assignments. Commands run on the message thread.
// The table maps each command name to the operation of the same name; the editor's dispatcher
// calls processCommand with the command's parameter and result.
class MidiNativeCommandHandler {
public:
    struct Services {
        // Tells the host that an automation parameter now has this value.
        std::function<void(int parameter, float value)> tellHost;
        // The current preset's MIDI map file; empty when no preset is current.
        std::function<std::string()> currentPresetMidiFile;
    };
    using Command = std::function<void(const Json::Value& params, Json::Value& result)>;

    MidiNativeCommandHandler(MidiProcessor& midi, IMidiHost& host, Services services);

    // False (and a log line "cmd not found. %s") for an unknown name; the result is then untouched.
    bool processCommand(const std::string& command, const Json::Value& params, Json::Value& result);
    std::vector<std::string> commandNames() const;

    void UpdateFxAssignments(const Json::Value& p, Json::Value& r);
    void QueryGlobalSetting(const Json::Value& p, Json::Value& r);
    void NewAssignment(const Json::Value& p, Json::Value& r);
    void DeleteAssignment(const Json::Value& p, Json::Value& r);
    void UpdateAssignment(const Json::Value& p, Json::Value& r);
    void Enable(const Json::Value& p, Json::Value& r);
    void Disable(const Json::Value& p, Json::Value& r);
    void SelectChannel(const Json::Value& p, Json::Value& r);
    void StartMIDILearn(const Json::Value& p, Json::Value& r);
    void QueryFxAssignments(const Json::Value& p, Json::Value& r);
    void SetCcNumber(const Json::Value& p, Json::Value& r);
    void SetAutomationProgramNumber(const Json::Value& p, Json::Value& r);
    void SaveMidiSetting(const Json::Value& p, Json::Value& r);
    void LoadMidiSetting(const Json::Value& p, Json::Value& r);

    // {"group", "channel", "index"}: "group" only when it holds an integer, missing members 0.
    static ov::FxIndex readFxIndex(const Json::Value& v);
    // A number given as a JSON number or as decimal text; false for any other type.
    static bool readNumberParam(const Json::Value& v, int& out);

private:
    void tellHost(int n);
    MidiProcessor& m_midiProcessor;
    IMidiHost& m_host;
    Services m_services;
    std::vector<std::pair<std::string, Command>> m_table;
};
