/*
 * Stands in for the live signal path, the host and the page editor, so MIDI code can run without
 * audio or a window. A behaviour reaches the path through FakeHost::sigPath, and the path writes
 * each recorded call as short text into one list, which lets a test compare content and order at
 * once. Other answers are fixed or computed from the arguments, so expected values can be worked
 * out by hand. The helpers at the end build buffers holding a single message at position 0.
 */
#pragma once
// Doubles for the MIDI tests: a recording live path, host and editor, and MIDI buffers.
#include "support/NullSigPath.h"
#include "app/AppTestSupport.h"
#include "app/ProductHelper.h"
#include "midi/Behaviors.h"
#include "midi/MidiProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace miditest {

using namespace ov::midi;

// The call list has no lock and belongs to the thread that drives the path. The parameter value
// has one, because a delivery thread may read it while the test changes it.
class RecordingSigPath : public NullSigPath {
public:
    // Reports one changed effect, at group 1, channel 0, index 2, while the amp2 variant reports
    // none, so both kinds of reply can be tried.
    void ToggleAmpOrFxAmp1(Json::Value& out) override {
        calls.push_back("amp1");
        out = Json::Value(Json::arrayValue);
        Json::Value e;
        e["index"]["group"] = 1;
        e["index"]["channel"] = 0;
        e["index"]["index"] = 2;
        e["active"] = false;
        out.append(e);
    }
    void ToggleAmpOrFxAmp2(Json::Value& out) override {
        calls.push_back("amp2");
        out = Json::Value(Json::arrayValue);
    }
    void ToggleFxByName(const std::string& name, Json::Value& out) override {
        calls.push_back("fx:" + name);
        out = Json::Value(Json::arrayValue); // no effect of that name
    }
    bool isSceneSlotExpanding() override { return expanded; }
    // The expanded state stays set, so a later isSceneSlotExpanding answers true.
    void ExpandSceneSlot() override {
        calls.push_back("expand");
        expanded = true;
    }
    Json::Value LoadScene(int slot) override {
        calls.push_back("scene" + std::to_string(slot));
        return {};
    }
    // Even indexes are active, so index 4 is on and index 1 is off.
    bool IsActive(const ov::FxIndex& i) const override { return i.index % 2 == 0; }
    bool IsPedalPreset(const ov::FxIndex& i) const override { return i.group == 9; }
    // Adding the knob number makes each knob's value distinct: with the value at 0.5, knob 3 reads
    // 3.5.
    float GetFxParameter(const ov::FxIndex& i, int p) override {
        std::lock_guard<std::mutex> g(m);
        return value + float(p);
    }
    void setValue(float v) {
        std::lock_guard<std::mutex> g(m);
        value = v;
    }
    // The channel is left out of the text: "midi:1,2:0=20" is group 1, index 2, knob 0, controller
    // 20.
    void SetupMidi(const ov::FxIndex& i, int knob, int cc) override {
        calls.push_back("midi:" + std::to_string(i.group) + "," + std::to_string(i.index) + ":" + std::to_string(knob) +
                        "=" + std::to_string(cc));
    }
    // The call is recorded before the answer, so refused slots, those from 100 up, appear in the
    // list too.
    bool CheckAndSetAutomation(int slot, const ov::FxIndex& i, int knob) override {
        calls.push_back("auto:" + std::to_string(knob) + "=" + std::to_string(slot));
        return slot < 100;
    }
    float GetFirstAutomationValue(int) override { return 0.25f; }
    Json::Value SerializeQueryFxMidiAssignments(const ov::FxIndex& i) const override {
        Json::Value v;
        v["power"]["control_number"] = i.index;
        return v;
    }
    Json::Value SerializeMidiData() override {
        Json::Value v;
        v["map"] = "preset";
        return v;
    }
    void DeserializeMidiData(const Json::Value& d) override { calls.push_back("load:" + d["map"].asString()); }
    void ClearAllMidiData() override { calls.push_back("clear"); }
    std::vector<std::string> calls;
    bool expanded = false;

private:
    std::mutex m;
    float value = 0.f;
};

// Owns the path it hands out, so the pointer is good only while the host lives. A preset exists
// once its id is put into presets; loading only records the id.
class FakeHost : public IMidiHost {
public:
    ov::zema::IRuvoSigPath* sigPath() override { return &path; }
    bool isTunerOn() override { return tuner; }
    void tunerOn() override { tuner = true; }
    void tunerOff() override { tuner = false; }
    void setSplitterParams(int knob, float v) override { splitter.push_back({knob, v}); }
    bool hasPreset(const std::string& id) override { return presets.count(id) > 0; }
    void loadPresetByUuid(const std::string& id) override { loaded.push_back(id); }

    RecordingSigPath path;
    bool tuner = false;
    std::vector<std::pair<int, float>> splitter;
    std::set<std::string> presets;
    std::vector<std::string> loaded;
};

class FakeEditor : public IMidiEditor {
public:
    // Messages are kept even while accepting is false; honouring acceptsEvents is up to the
    // caller.
    void insertMessage(std::shared_ptr<OVMessage> m) override { messages.push_back(m); }
    bool acceptsEvents() const override { return accepting; }
    std::vector<std::string> payloads() const {
        std::vector<std::string> out;
        for (auto& m : messages) out.push_back(m->getData());
        return out;
    }
    std::vector<std::shared_ptr<OVMessage>> messages;
    bool accepting = true;
};

inline juce::MidiBuffer cc(int channel, int controller, int value) {
    juce::MidiBuffer b;
    b.addEvent(juce::MidiMessage::controllerEvent(channel, controller, value), 0);
    return b;
}
inline juce::MidiBuffer pc(int channel, int program) {
    juce::MidiBuffer b;
    b.addEvent(juce::MidiMessage::programChange(channel, program), 0);
    return b;
}

} // namespace miditest
