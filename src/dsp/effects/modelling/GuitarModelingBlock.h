#pragma once

#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/analysis/FreqResponse.h"
#include "dsp/blocks/resample/ProcessFIR.h"
#include "dsp/data/guitar/GuitarData.h"
#include "dsp/effects/modelling/GuitarModelingGuitarToAcoustic.h"
#include "dsp/effects/modelling/GuitarModelingGuitarToBass.h"
#include "dsp/effects/modelling/GuitarModelingInputDetect.h"
#include "dsp/framework/ParamFx.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Learns the player's guitar pickup by pickup over a run of fret steps and plays it through a
// correction filter (target / learned magnitude) towards a built-in target instrument, with a
// target enhance EQ and a user EQ. The filter is designed on a thread the block owns; the
// audio thread takes finished taps at a block edge, so no design ever runs in process.
class GuitarModelingBlock : public ParamFx {
public:
    static constexpr int kKnobs = 15;
    static constexpr int kBins = GuitarData::kBins;
    static constexpr int kMaxSteps = 7;
    static constexpr int kChannels = 75;
    static constexpr int kBytes = kBins * int(sizeof(float));
    static constexpr int kMaxTaps = 2048;
    static constexpr int kChunk = 4096;
    static constexpr int kAnalysisOngoing = 2;

    // steps: 7 (with the input-level check) or 4 (without it).
    GuitarModelingBlock(int steps, bool inputCheck);
    ~GuitarModelingBlock() override;

    void onSampleRateChanged() override;
    using ParamFx::getParameterText;
    std::wstring getParameterText(int index) override;
    void reset() override;
    void process(const ProcessParam& p) override;
    bool getRealtimeData(int id, void* dst, int size) override;
    int realtimeDataSize(int id) override;
    bool getBinaryData(int id, void* dst, int size) override;
    int getBinaryDataSize(int id) override;
    bool setBinaryData(int id, void* src, int size) override;
    void capability(FxCapability& cap) override { cap.mode = 2; }

    // Probes for owners and tests.
    int analysisStatus() const { return m_status; }
    int stepIndex() const { return m_step; }
    int targetIndex() const { return m_target; }
    int targetKind() const { return m_kind; }
    int pickup() const { return m_pickup; }
    const GuitarModelingGuitarToBass& bassProcessor(int c) const { return m_bass[c & 1]; }
    const GuitarModelingGuitarToAcoustic& acousticProcessor(int c) const { return m_acoustic[c & 1]; }
    // Waits until no filter build is queued or running and the last one is handed over.
    bool waitForBuild(int timeoutMs);
    // Tap count and taps of the filter the audio thread plays (after a process call).
    int firLength() const;
    const float* firTaps() const;
    static void PeakValleyEnv(const float* src, float* dst, int n);

protected:
    void onParameter(int index, float value) override;
    std::wstring paramText(int index, float value) const override;
    void UpdateFilterCoef();
    void EstimateUserResponse();

private:
    struct Request {
        std::array<float, kBins> correction{};
        float rate = 44100.f;
        std::array<float, 15> enhance{};
        float enhanceLevelDb = 0.f;
        float targetGain = 1.f;
    };
    struct Slot {
        ProcessFIR fir[2];
        std::vector<float> taps;
        int count = 0;
        std::array<float, 15> enhance{};
        float enhanceLevel = 1.f;
        float targetGain = 1.f;
    };

    void learnCommand(float x);
    void resetToFret(float x);
    void setUserEq(int knob, float x);
    void setEnhanceFlat();
    void applySlot(const Slot& s);
    void takeTaps(Slot& s);
    void kernel(float** in, float** out, int n, int ch);
    void playPath(int ch, int n);
    void analysisStep(const float* x, int n);
    void inputCheck(const float* x, int n);
    void buildLoop();
    void design(const Request& r, Slot& s);
    void publishRealtime();

    const int m_steps;
    const bool m_hasInputCheck;
    int m_status = 0;
    int m_target = 0, m_kind = 0, m_pickup = 0;
    int m_enhanceVariant[3] = {0, 0, 0};
    int m_step = 0;
    int m_marks[kMaxSteps] = {};
    std::vector<std::vector<float>> m_stepSpectra;
    bool m_learnedMark[3] = {false, false, false};
    std::vector<float> m_learned[3];
    std::vector<float> m_correction;
    std::vector<float> m_work[4]; // combined spectrum, E1, E2, E3 / estimate
    float m_levelTarget = 1.f, m_levelCur = 0.f, m_mixTarget = 0.f, m_mixCur = 0.f;
    float m_enhanceLevel = 1.f, m_targetGain = 1.f;
    float m_rowGain = 1.f;
    int m_levelClass = 0;
    std::vector<signed char> m_ring;
    int m_ringLen = 0, m_ringPos = 0, m_count2 = 0, m_count3 = 0;
    float m_goodTime = 0.f;
    int m_inputPassed = 0;
    int m_failReason = 0;
    int m_noNoteEvent = 0;
    double m_noNoteSamples = 0.0;

    FreqResponse m_analyser;
    GuitarModelingInputDetect m_detector;
    FiltBiquad m_eq[2][10];
    GuitarModelingGuitarToBass m_bass[2];
    GuitarModelingGuitarToAcoustic m_acoustic[2];
    std::vector<float> m_dry[2], m_wet[2];
    ProcessFIR m_play[2]; // the engines that play; taps arrive from the slots

    // Realtime values, read by other threads.
    std::atomic<float> m_rt[7];
    std::atomic<int> m_rtFail{0}, m_rtNoNote{0};

    // Build thread.
    std::thread m_thread;
    std::mutex m_reqMutex;
    std::condition_variable m_cv;
    Request m_request;
    bool m_reqDirty = false;
    bool m_building = false;
    bool m_stop = false;
    Slot m_slots[2];
    // Which slot plays and which waits to be taken, in one word: (active + 1) | (pending + 1) << 2.
    // Only the audio thread moves pending to active; only the build thread sets or retracts pending.
    std::atomic<int> m_slotState{0};
    static int activeOf(int st) { return (st & 3) - 1; }
    static int pendingOf(int st) { return ((st >> 2) & 3) - 1; }
    static int slotState(int active, int pending) { return (active + 1) | ((pending + 1) << 2); }
};

class fxGuitarModeling : public GuitarModelingBlock {
public:
    fxGuitarModeling() : GuitarModelingBlock(7, true) {}
};

class fxGuitarModelingSimple : public GuitarModelingBlock {
public:
    fxGuitarModelingSimple() : GuitarModelingBlock(4, false) {}
};
