#pragma once

#include "dsp/blocks/fft/OVFFTWrapper.h"
#include "dsp/blocks/pitch/PvEngine.h"
#include "dsp/framework/AutoBuffer.h"

// Shifts a mono signal by -24 to +24 semitones, in one of two modes:
// - whammy: the owner sets the semitone (typically every block) and the pitch glides to it;
// - harmonizer: the owner sets key, scale, diatonic interval and octave; at every onset the note
//   played is detected and the interval for its degree in the scale becomes the target. A master
//   instance detects by autocorrelation, and its owner hands the frequency to slave instances.
// Hops of 64 samples, stretched and resampled back; only bins 0..127 (up to 5512.5 Hz) are
// resynthesised with propagated phases, the upper band keeps its analysis values. Latency at
// 0 semitones: 960 samples at 44100 Hz.
class PvPitchShiftWhammy : private pv::Engine::Hook {
public:
    struct Note {
        const char* label;
        float frequency;
        int pitchClass;
    };
    static constexpr int kNotes = 61;
    // B1 (61.735 Hz) to B6 at A4 = 440 Hz (entry 34); pitch class (j + 11) mod 12.
    static const Note* noteTable();

    PvPitchShiftWhammy();
    PvPitchShiftWhammy(const PvPitchShiftWhammy&) = delete;
    PvPitchShiftWhammy& operator=(const PvPitchShiftWhammy&) = delete;

    void setSampleRate(float rate) { m_engine.setSampleRate(rate); }
    float getSampleRate() const { return m_engine.getSampleRate(); }
    // Whammy mode: target clamped to -24 .. 24 (NaN refused), harmonizer off.
    void setSemitone(float semitone);
    float getSemitone() const { return m_engine.getSemitone(); }
    // Clears the audio state; the harmonizer settings, the mode and the frequencies stay.
    void reset() { m_engine.reset(); }
    void updatePitchShiftStatus() { m_engine.updatePitchShiftStatus(); }
    void process(const float* in, float* out, int n) { m_engine.process(in, out, n); }
    // See pv::Engine::processConverted.
    void processConverted(const float* x, int m, float* out, int n) { m_engine.processConverted(x, m, out, n); }
    // See pv::Engine::shareAnalysis: shifters fed the same samples analyse each hop once.
    void shareAnalysis(pv::SharedAnalysis* shared, bool store) { m_engine.shareAnalysis(shared, store); }
    // Takes o's audio state and settings (as pv::Engine::copyStateFrom): for owners that run one
    // of several shifters in the same state and hand its output to the others, until they part.
    // The sharing set-up and the mode stay this shifter's. No allocation.
    void copyStateFrom(const PvPitchShiftWhammy& o);

    // 0 master (detects by autocorrelation), 1 slave (uses the slave frequency), other values
    // keep the last master frequency.
    void setHarmonizerMode(int mode) { m_mode = mode; }
    // Harmonizer on with key 0..11 (C..B), scale 0 major / 1 natural minor, interval code
    // (2..8 a second to an octave up, -2..-8 down, other values none), octave -2..2 and
    // sensitivity 0..1 (level threshold 0.5 .. 60.5). Out-of-range values are clamped.
    void setHarmonizer(int key, int scale, int interval, int octave, float sensitivity);
    // Finite frequencies from 0 Hz; others are refused.
    void setHarmonizerSlaveFreq(float hz);
    float getHarmonizerMasterFreq() const { return m_masterFreq; }
    // The note search on the current frame (the engine calls it at loud hops).
    void updateCurrentPitchClass();
    // The interval for a degree (0..11 from the key), then one glide step.
    void updateHarmonizer(int degree);
    static float estimate_cent_diff(float a, float b);

    bool isHarmonizerOn() const { return m_harmonizerOn; }
    int getDegree() const { return m_degree; }
    int getLastSemitone() const { return m_lastSemitone; }
    float getPeakMagnitude() const { return m_peak; }
    const pv::Engine& engine() const { return m_engine; }

private:
    const float* onSpectrum(pv::Engine& engine) override;
    // The table entry nearest to f in cents (the first of equals; entry 0 for f <= 0).
    static int nearestNote(float f);

    pv::Engine m_engine;
    bool m_harmonizerOn = false;
    float m_masterFreq = 0.0f;
    int m_key = 0;
    int m_scale = 0;
    int m_interval = 0;
    int m_octave = 0;
    int m_pitchClass[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    int m_lastSemitone = 0;
    float m_levelThreshold = 30.5f;
    float m_peak = 0.0f;
    float m_fluxThreshold = 0.2f;
    int m_degree = 0;
    int m_mode = 0;
    OVFFTWrapper m_detect;
    AutoBuffer m_acf;
    float m_slaveFreq = 0.0f;
    // The last frequency searched and the entry found.
    bool m_noteValid = false;
    float m_noteFreq = 0.0f;
    int m_note = 0;
};
