// The processor's hand-over under load: host automation from several threads and MIDI from the
// audio thread while the message thread saves and restores state, and destruction with a full
// queue of MIDI and automation jobs.
#include "app/AppTestSupport.h"
#include "plugin/OVAudioProcessor.h"
#include "plugin/ManagerEngine.h"
#include "plugin/StandIns.h"
#include "sigpath/manager/standins/StandIns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

class ProcessorStress : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ov::standins::kEngineStandInsRegistered); }
    apptest::TempRoot root;
};

void playBlocks(OVAudioProcessor& proc, int blocks, int midiPerBlock) {
    juce::AudioBuffer<float> buf(2, 64);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b) {
        midi.clear();
        for (int m = 0; m < midiPerBlock; ++m)
            midi.addEvent(juce::MidiMessage::controllerEvent(1, (b + m) % 40, (b * 7 + m) % 128), m % 64);
        buf.clear();
        proc.processBlock(buf, midi);
    }
}

TEST_F(ProcessorStress, AutomationMidiAndStateAtOnce_stress) {
    OVAudioProcessor proc;
    ASSERT_NE(dynamic_cast<ov::plugin::ManagerEngine*>(&proc.engine()), nullptr) << "the whole engine runs";
    proc.prepareToPlay(48000.0, 64);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop.load()) playBlocks(proc, 20, 3);
    });
    std::vector<std::thread> hosts;
    for (int t = 0; t < 3; ++t)
        hosts.emplace_back([&, t] {
            for (int i = 0; i < 4000; ++i) proc.getParameters()[(i + t) % 40]->setValue(float(i % 100) / 100.f);
        });
    for (int i = 0; i < 200; ++i) {
        juce::MemoryBlock state;
        proc.getStateInformation(state);
        proc.setStateInformation(state.getData(), int(state.getSize()));
        for (auto* p : proc.getParameters()) (void)p->getValue();
    }
    for (auto& h : hosts) h.join();
    stop = true;
    audio.join();
}

// Destroying an instance with its queue full of MIDI and automation drops the jobs safely.
TEST_F(ProcessorStress, DestroyWithThousandJobsQueued_stress) {
    for (int round = 0; round < 20; ++round) {
        auto proc = std::make_unique<OVAudioProcessor>();
        proc->prepareToPlay(44100.0, 64);
        // The worker is held in a job of its own, so that what follows is still queued when
        // the instance goes.
        std::atomic<bool> holding{false};
        proc->jobs().InsertJob([&] {
            holding = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        });
        while (!holding.load()) std::this_thread::yield();
        std::thread audio([&] { playBlocks(*proc, 250, 2); });
        for (int i = 0; i < 500; ++i) proc->getParameters()[i % 40]->setValue(0.5f);
        audio.join();
        proc.reset();
    }
}

} // namespace
