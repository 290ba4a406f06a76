#pragma once

#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/resample/ProcessFIR.h"
#include "dsp/blocks/resample/Resample.h"
#include "dsp/effects/modelling/FreqResponseDiff.h"
#include "dsp/framework/ParamFx.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// Learns the average spectrum of a source and of a target tone from its own input and plays a
// 2048-tap minimum-phase FIR that turns one into the other, then three tone trims, a wet/dry mix
// and an output gain. Derivations and resampling of the filter run on a thread the effect owns;
// the audio thread takes finished taps at a block edge, keeping the filters' history.
class ToneMatching : public ParamFx {
public:
    static constexpr int kKnobs = 10;
    static constexpr int kTaps = 2048;
    static constexpr int kBins = FreqResponseDiff::kBins;
    static constexpr int kBytes = kTaps * int(sizeof(float));
    static constexpr int kChunk = 4096;

    ToneMatching();
    ~ToneMatching() override;

    void onSampleRateChanged() override;
    void reset() override;
    void process(const ProcessParam& p) override;
    bool getRealtimeData(int id, void* dst, int size) override;
    int realtimeDataSize(int id) override { return (id >= 0 && id <= 2) ? kBytes : 0; }
    bool getBinaryData(int id, void* dst, int size) override;
    int getBinaryDataSize(int id) override { return id == 0 ? kBytes : 0; }
    bool setBinaryData(int id, void* src, int size) override;
    void capability(FxCapability& cap) override { cap.mode = 2; }

    // Probes for owners and tests.
    int state() const { return m_state.load(std::memory_order_relaxed); }
    int lastCommand() const { return m_lastCommand.load(std::memory_order_relaxed); }
    bool isReady() const { return m_ready.load(std::memory_order_acquire); }
    bool sourceLearned() const;
    bool targetLearned() const;
    // Compensation the control side holds (the audio side takes it with the next taps).
    float compensation() const;
    // Waits until no job is queued or running; the taps it published are taken by the next block.
    bool waitForBuild(int timeoutMs);
    // The taps and compensation the audio thread plays (after a process call).
    const float* playingTaps() const { return m_playTaps.data(); }
    float playingCompensation() const { return m_playComp; }

protected:
    void onParameter(int index, float value) override;

private:
    enum class Job { Derive, Prepare, Publish };
    struct Slot {
        std::array<float, kTaps> taps{};
        float comp = 1.f;
    };

    void command(int c);
    void post(Job j);
    void buildLoop();
    void runDerive();
    void runPrepare();
    void publish(const std::vector<float>& taps, float comp);
    void kernel(float** in, float** out, int n, int ch);
    void takePending();
    void updateTrims();

    // Control side: written by knob, data and build threads under m_ctl.
    mutable std::mutex m_ctl;
    FreqResponseDiff m_analyser;
    bool m_sourceLearned = false, m_targetLearned = false;
    std::vector<float> m_active, m_stored;
    float m_storedRate = -1.f;
    float m_comp = 1.f;
    float m_rate = 44100.f;
    bool m_constructing = true;

    // Read by the audio thread.
    std::atomic<int> m_state{0};
    std::atomic<int> m_lastCommand{0};
    std::atomic<bool> m_ready{false};
    std::atomic<float> m_learnGain{1.f}, m_mix{1.f}, m_outGain{1.f};
    std::atomic<float> m_trimDb[3];
    std::atomic<int> m_trimGen{1};

    // Audio side.
    ProcessFIR m_fir[2];
    FiltBiquad m_trim[2][3];
    int m_trimSeen = 0;
    float m_playComp = 1.f;
    std::array<float, kTaps> m_playTaps{};
    std::vector<float> m_mono, m_dry;

    // Build thread.
    std::thread m_thread;
    std::mutex m_jobMutex;
    std::condition_variable m_cv;
    std::deque<Job> m_jobs;
    bool m_busy = false, m_stop = false;
    Slot m_slots[2];
    // (active + 1) | (pending + 1) << 2: the audio thread moves pending to active, only the
    // build thread sets or retracts pending.
    std::atomic<int> m_slotState{0};
    static int activeOf(int st) { return (st & 3) - 1; }
    static int pendingOf(int st) { return ((st >> 2) & 3) - 1; }
    static int slotState(int active, int pending) { return (active + 1) | ((pending + 1) << 2); }
};
