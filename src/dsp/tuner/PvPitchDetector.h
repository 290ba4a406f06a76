#pragma once
#include "dsp/blocks/resample/Resample.h"

#include <array>
#include <memory>
#include <vector>

// One note of the detector's table: equal temperament at A4 = 440 Hz, B1 to B6.
struct NoteTable440Entry {
    const char* label;
    float freq;
    int pitchClass; // 0 = C
};
const std::array<NoteTable440Entry, 61>& NoteTable_440();

// Follows the note a guitar plays: a 2048-sample frame analysed every 128 samples at 44.1 kHz by
// linear autocorrelation (the frame zero-padded to twice its length), snapped to the nearest table note, accepted after three agreeing hops and
// published only at an onset (enough level, a rise of the spectrum and a clear period).
// Buffers are made at construction; any block from 1 to 4096 samples (and larger, in chunks)
// is analysed without allocating, and a change of block size keeps the analysis going.
class PvPitchDetector {
public:
    static constexpr int kFrame = 2048;
    static constexpr int kHop = 128;
    static constexpr int kMaxBlock = 4096;
    static constexpr float kInternalRate = 44100.f;

    PvPitchDetector();
    ~PvPitchDetector();
    PvPitchDetector(const PvPitchDetector&) = delete;
    PvPitchDetector& operator=(const PvPitchDetector&) = delete;

    void setSensitivity(float s);
    void setSampleRate(float rate);
    float getSampleRate() const { return m_inputRate; }
    void reset();
    void detect_process(float* in, int n);
    void core_process(float* in, int n);
    float CurrentFreqAnalysis(float* acf, float previous);
    float getDetectedPitchFreq() const { return m_detected; }
    void updateTargetFreq(float f) { m_detected = f; }
    static float estimate_cent_diff(float a, float b);

    float threshold() const { return m_threshold; }
    // Samples handed to the analysis by the last detect_process chunk (after resampling).
    int lastAnalysedCount() const { return m_lastAnalysed; }
    float lastStableFreq() const { return m_lastStable; }
    // Onset measures of the latest hop: low-band level, spectral flux, period clarity.
    float lastLevel() const { return m_low; }
    float lastFlux() const;
    float lastPeriodicity() const { return m_peak; }

private:
    void hop();
    static float fluxOf(const float* cur, const float* prev);

    float m_inputRate = 44100.f;
    float m_threshold = 2.0f;
    float m_detected = 0.f;

    std::vector<float> m_ring;
    int m_write = 0, m_read = 0, m_pending = 0;
    Resample m_resample;
    std::vector<float> m_resampled;
    // The frame as a ring (m_frameStart is its oldest sample), so a hop only writes its new samples.
    std::vector<float> m_frame, m_magA, m_magB, m_acf;
    int m_frameStart = 0;
    int m_toggle = 0;
    // The transform of the frame followed by as many zeros (its even bins are the frame's own
    // spectrum) and the inverse of its power.
    struct Transform;
    std::unique_ptr<Transform> m_tx;

    float m_low = 0.f, m_peak = 0.f;
    float m_history[3] = {};
    int m_historyIndex = 0;
    float m_lastStable = 0.f, m_previous = 0.f;
    int m_lastAnalysed = 0;
};
