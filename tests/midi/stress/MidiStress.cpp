// MIDI jobs on a worker against map changes, reloads and saves on another thread, and
// producers against the notify thread.
#include "../MidiTestSupport.h"
#include "midi/MessageNotify.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace miditest;

namespace {
// A host whose state is safe to touch from the worker while the test reads it.
class AtomicHost : public IMidiHost {
public:
    ov::zema::IRuvoSigPath* sigPath() override { return &path; }
    bool isTunerOn() override { return tuner.load(); }
    void tunerOn() override { tuner = true; }
    void tunerOff() override { tuner = false; }
    void setSplitterParams(int, float) override { ++splits; }
    bool hasPreset(const std::string&) override { return false; }
    void loadPresetByUuid(const std::string&) override {}
    NullSigPath path;
    std::atomic<bool> tuner{false};
    std::atomic<int> splits{0};
};
// Passes behaviour messages into the queue that the notify thread empties, so the worker and the
// MIDI handler both feed it.
class CountingEditor : public IMidiEditor {
public:
    explicit CountingEditor(MessageNotifyData& d) : data(d) {}
    void insertMessage(std::shared_ptr<OVMessage> m) override { data.insertMessage(std::move(m)); }
    MessageNotifyData& data;
};
} // namespace

TEST(MidiStress, MapChangesAgainstMidiJobsAndDelivery) {
    apptest::TempRoot root;
    AtomicHost host;
    MessageNotifyData data;
    std::atomic<int> delivered{0};
    MessageNotifyThread notify(data, [&](const std::string&) { delivered.fetch_add(1); }, [&] { return &host.path; });
    notify.start();
    CountingEditor editor(data);
    MidiProcessor mp;
    ov::midi::registerBehaviors(mp, &host, &editor);
    const std::string file = (root.root / "midi.json").string();
    mp.LoadSetting(file);
    // Controller c updates parameter c of effect c % 4, so controllers 1 and 5 go to the same
    // effect but different parameters.
    mp.setMidiNotifyHandler([&](int c, int) { data.updateParam(ov::FxIndex{0, 0, c % 4}, c, 0.f); });
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        int k = 0;
        while (!stop.load()) {
            juce::MidiBuffer b;
            // Uses controllers 0 to 7 and programs 0 to 3, the same ones the loop below adds and
            // deletes, so lookups and changes meet on the same entries. JUCE counts channels from
            // 1, hence 1 + k % 16.
            b.addEvent(juce::MidiMessage::controllerEvent(1 + k % 16, k % 8, k % 128), 0);
            b.addEvent(juce::MidiMessage::programChange(1, k % 4), 1);
            mp.ProcessMidi(b);
            ++k;
        }
    });
    for (int k = 0; k < 2000; ++k) {
        const char* ids[] = {"utility.tuner", "switch.ch2", "switch.scene1", "switch.Delay", "preset.bank+"};
        mp.AddCcHandler(k % 8, Json::Value(ids[k % 5]));
        mp.AddPcHandler(k % 4, Json::Value(ids[(k + 1) % 5]));
        // Names the pair added 13 rounds earlier: k = 15 asks for controller 2 with ids[2], which
        // round 2 added. The program delete below names the pair added in the same round.
        if (k % 3 == 0) mp.DeleteCcHandler((k + 3) % 8, Json::Value(ids[(k + 2) % 5]));
        if (k % 7 == 0) mp.DeletePcHandler(k % 4, Json::Value(ids[(k + 1) % 5]));
        // Replaces the whole map from disk while the worker may be looking something up in it.
        if (k % 50 == 0) {
            mp.SaveSetting();
            mp.LoadSetting(file);
        }
        if (k % 60 == 0) mp.startMidiLearn();
        if (k % 60 == 1) mp.setMidiLearnStartMs(0);
        // Enabled is false in rounds divisible by 11 and true in the others, so the worker meets
        // both states.
        mp.updateSetting([k](Json::Value& s) { s["enabled"] = k % 11 != 0; });
    }
    stop.store(true);
    // The worker must be finished before the queue is cleared, or it could fill it again. The
    // notify thread is stopped while the host and the queue it uses still exist.
    worker.join();
    data.clear();
    EXPECT_TRUE(notify.stop());
    EXPECT_GT(delivered.load(), 0);
}
