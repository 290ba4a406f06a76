#pragma once

#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/fft/OVFFTWrapper.h"
#include "dsp/blocks/resample/ProcessFIR.h"
#include "dsp/blocks/resample/Resample.h"
#include "dsp/framework/AutoBuffer.h"

// Watches the player's input while a guitar is learned: classifies the level (level-check mode)
// or counts picked notes and judges a step's pace (note mode). Works at 5512.5 Hz on an
// envelope follower, a relative-rise onset test and a spectral-flux note test on 512-point
// frames. Audio thread only; every buffer is sized at construction, blocks are chunked.
class GuitarModelingInputDetect {
public:
    static constexpr int kFrame = 512;
    static constexpr int kHop = 256;
    static constexpr int kChunk = 4096;
    static constexpr float kAnalysisRate = 5512.5f;

    GuitarModelingInputDetect();

    void setSampleRate(float rate);
    void reset();
    void setLevelCheckMode(int mode);
    void analyze(const float* block, int n);

    int getInputStatus() const { return m_status; }
    int getInputNoteCnt() const { return m_noteCount; }
    int getPreviewStatus() const { return m_levelClass; }
    int getInputDetectionFailedReason();
    float getCurrentEnv() const { return m_loudest; }
    float getSampleRate() const { return m_hostRate; }

private:
    void analyzeChunk(const float* block, int n);
    void track(const float* x, int m);
    void frames(const float* x, int m);
    void noteEnd(int cause);
    void classify();
    void countNote();

    int m_pending = 0, m_write = 0, m_read = 0;
    AutoBuffer m_ring{2 * kFrame};
    AutoBuffer m_frame{kFrame};
    Resample m_decimator;
    AutoBuffer m_decimated{kChunk};
    AutoBuffer m_filtered{kChunk};
    int m_frameCounter = 0;
    OVFFTWrapper m_fft;
    AutoBuffer m_mag{kFrame / 2};
    AutoBuffer m_prevMag{kFrame / 2};
    float m_hostRate = 44100.f;
    FiltBiquad m_highPass;
    ProcessFIR m_antiAlias;
    float m_attack = 0.f, m_release = 0.f;
    float m_env = 0.f, m_fastEnv = 0.f;
    AutoBuffer m_delay{500};
    int m_delayWrite = 0;
    bool m_armed = false;
    int m_noteCount = 0;
    int m_quietRun = 0;
    float m_noiseFloor = 0.01f;
    int m_lastNoteFrame = -10;
    int m_status = 0;
    int m_failReason = 0;
    int m_settle = 0;
    float m_loudest = 0.f;
    int m_period = 0;
    int m_levelClass = 0;
    bool m_levelMode = false;
};
