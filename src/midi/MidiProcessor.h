#pragma once
#include "midi/IBehavior.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <json/json.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

// Turns host MIDI into actions of the rig through the global MIDI map ("midi.json"): behaviours
// for controller and program numbers, the enable switch and the listened channels; MIDI learn
// hands controllers to the editor for 5000 ms; controllers also reach the current preset's map.
//
// ProcessMidi runs on the job worker, map changes and saves on the message thread: all of them
// take one mutex, so a pass never sees a half-rebuilt table or a deleted behaviour.
class MidiProcessor {
public:
    using Creator = std::function<IBehavior*(void*)>;
    static constexpr int64_t kLearnWindowMs = 5000;

    MidiProcessor() = default;
    ~MidiProcessor();
    MidiProcessor(const MidiProcessor&) = delete;
    MidiProcessor& operator=(const MidiProcessor&) = delete;

    void LoadSetting(const std::string& path);
    // False when no path is set or the write failed (the old file is then left as it was).
    // The destructor saves too, when the map changed since it was read or saved.
    bool SaveSetting() const;
    // Saves only a map changed since it was read or saved (true when nothing needed writing).
    bool SaveSettingIfChanged() const;
    bool isChanged() const;
    int64_t getCurrentMIDISettingFileTimeStamp() const;
    void RegisterCreateFunction(const std::string& id, Creator creator);
    IBehavior* get_behavior_instance(const Json::Value& entry) const;
    bool AddCcHandler(int number, const Json::Value& entry);
    bool AddPcHandler(int number, const Json::Value& entry);
    void DeleteCcHandler(int number, const Json::Value& entry);
    void DeletePcHandler(int number, const Json::Value& entry);
    void ProcessMidi(const juce::MidiBuffer& buffer);

    // The map document: a copy, and an in-place change under the lock (commands).
    Json::Value setting() const;
    void updateSetting(const std::function<void(Json::Value&)>& change);
    std::string settingPath() const;

    static int64_t nowMs();
    void startMidiLearn() { m_midiLearnStartMs.store(nowMs()); }
    void setMidiLearnStartMs(int64_t ms) { m_midiLearnStartMs.store(ms); }
    int64_t midiLearnStartMs() const { return m_midiLearnStartMs.load(); }
    void setSettingFileTimeStamp(int64_t ms) { m_settingFileTimeStamp.store(ms); }
    int64_t settingFileTimeStamp() const { return m_settingFileTimeStamp.load(); }

    // Set by the editor before MIDI flows; called on the job worker.
    void setMidiLearnHandler(std::function<void(const juce::MidiMessage&)> h);
    void setMidiNotifyHandler(std::function<void(int controller, int value)> h);

    static Json::Value defaultSetting();
    // A member name read as a decimal integer from its start ("007" is 7, "x" is 0).
    static long readNumber(const std::string& text);
    size_t ccBehaviorCount(int number) const;
    size_t pcBehaviorCount(int number) const;

private:
    using Table = std::array<std::set<IBehavior*>, 128>;
    void rebuild(const char* key, Table& table);
    bool add(const char* key, Table& table, int number, const Json::Value& entry, bool single);
    void remove(const char* key, Table& table, int number, const Json::Value& entry);
    static void clearTable(Table& table);
    static void clearSet(std::set<IBehavior*>& set);
    // The behaviours of one number's list from the map (nothing unless it is a list or object).
    void addBehaviours(const Json::Value& list, std::set<IBehavior*>& set) const;

    mutable std::recursive_mutex m_lock;
    Json::Value m_setting;
    std::string m_settingPath;
    Table m_ccBehaviors;
    Table m_pcBehaviors;
    std::map<std::string, Creator> m_createFunctions;
    std::function<void(const juce::MidiMessage&)> m_midiLearnHandler;
    std::function<void(int, int)> m_midiNotifyHandler;
    std::atomic<int64_t> m_midiLearnStartMs{0};
    std::atomic<int64_t> m_settingFileTimeStamp{0};
    mutable bool m_dirty = false; // changed since read or saved (under the lock)
};
