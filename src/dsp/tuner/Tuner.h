#pragma once
#include "dsp/blocks/fft/OVFFTWrapper.h"
#include "engine/TunerModel.h"

#include <array>
#include <atomic>
#include <string>
#include <vector>

// The guitar tuner: collects 2048 samples, decimates to about 11.5 kHz into an 8192-sample
// history, refines FFT bins by their phase advance, votes a pitch class over peaks and their
// harmonics and places the result in a note table of the chosen temperament and A4.
//
// Each tuner keeps its own note table, so A4, temperament and transposition of one plug-in
// instance never reach another. Settings may arrive from another thread: they are stored in
// atomics and the table is rebuilt by the analysing thread before its next lookup. Buffers
// have one size at every rate and are made at construction; a rate change from another thread
// is taken up by the next process call, which clears them.
class Tuner : public ITuner {
public:
    struct Note {
        int note;   // pitch class, 0 = C
        int octave; // 0..6, 4 = middle octave
        float freq; // Hz
    };
    static constexpr int kEntries = 84;
    static constexpr int kCollect = 2048;
    static constexpr int kFftSize = 8192;
    static constexpr int kBins = 3072;
    static constexpr int kMaxPeaks = 16;

    Tuner();
    ~Tuner() override = default;

    void setA4Freq(float hz) override;
    void setTemperament(int t) override;
    void setTransposition(int t) override;
    void setNiddleDamping(int) override {}
    void setSampleRate(float rate) override;
    float cent() override { return m_cents; }
    float scale() override { return float(m_octave); }
    bool hasSignal() override { return m_noSignal == 0; }
    float freq() override { return m_freq; }
    int note() override { return m_note; }
    void process(float* in, int n) override;
    void process(float** in, float** out, int n) override;
    void onSampleRateChanged() override;
    void setParameter(int index, float value) override;
    float getParameter(int index) override;
    std::wstring getParameterName(int index) override;
    std::wstring getParameterText(int index) override;
    int getNumParameters() override { return 1; }

    // Valid once a process call has taken up the rate.
    int decimation() const { return m_decimation; }
    // The working table after pending settings are applied (analysing thread or tests).
    const std::array<Note, kEntries>& noteTable();
    const std::array<float, 12>& middleScale();

    static const std::array<Note, kEntries>& originalTable();
    static const wchar_t* noteLabel(int i);

private:
    struct Peak {
        float freq, mag;
    };
    struct Candidate {
        float freq, count;
    };

    void analyse();
    void allocate();
    void applyRate();
    void applyPendingSettings();
    void rebuildTable();
    void resetCandidates();

    std::atomic<float> m_requestedRate{0.f};
    std::atomic<unsigned> m_rateGen{0};
    unsigned m_appliedRateGen = 0;
    float m_rate = 0.f;
    int m_decimation = 1;
    float m_decimatedRate = 0.f;

    std::vector<float> m_collect, m_history, m_window, m_frame;
    std::vector<float> m_mag, m_phase, m_prevPhase, m_trueFreq, m_magDiff;
    int m_writePos = 0;
    OVFFTWrapper m_fft;

    float m_rms = 0.f, m_prevRms = 0.f;
    Peak m_peaks[kMaxPeaks] = {};
    int m_peakCount = 0, m_prevPeakCount = 0;
    float m_histogram[12] = {};
    Candidate m_cands[kMaxPeaks] = {};
    int m_candCount = -1;

    std::atomic<float> m_magFloor{0.003f};
    std::atomic<float> m_normFloor{0.05f};

    int m_note = 0, m_octave = 1;
    float m_freq = 32.703f, m_cents = 0.f;
    int m_noSignal = 1;

    // Requested settings; applied by the analysing thread when the generation moves.
    std::atomic<float> m_a4{440.f};
    std::atomic<int> m_temperament{0};
    std::atomic<int> m_transposition{0};
    std::atomic<unsigned> m_settingsGen{0};
    unsigned m_appliedGen = ~0u;
    std::array<float, 12> m_middle{};
    std::array<Note, kEntries> m_notes{};
};
