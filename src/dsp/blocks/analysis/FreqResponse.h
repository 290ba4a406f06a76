#pragma once

#include "dsp/blocks/fft/OVFFTWrapper.h"
#include "dsp/blocks/resample/Resample.h"
#include "dsp/framework/AutoBuffer.h"

// Long-term spectrum analyser: keeps the maximum magnitude spectrum and a noise floor (the
// quietest 25-frame average per bin) of everything fed since the last reset. Input is resampled
// to 44100 Hz and analysed in 4096-point Hann frames with 50 % overlap.
class FreqResponse {
public:
    static constexpr int kFrame = 4096;
    static constexpr int kKeep = 2048;
    static constexpr int kHop = kFrame - kKeep;
    static constexpr int kBins = kFrame / 2;
    static constexpr int kRing = 2 * kFrame;
    static constexpr int kHistory = 25;
    // Input is taken in pieces of this many samples, so any block length fits the ring.
    static constexpr int kChunk = 1024;
    static constexpr float kMinRate = 8000.f;
    static constexpr float kMaxRate = 384000.f;

    FreqResponse();

    // Input rate; clamped to 8000..384000 Hz, NaN refused.
    void setSampleRate(float rate);
    float getSampleRate() const { return inputRate; }

    void analyze(const float* x, int n);

    void getMaxFreqResponse(float* dest, int count) const;
    void getNoiseFloorFreqResponse(float* dest, int count) const;

    // Clears the spectra, the history and the buffered input; the input rate stays.
    void reset();
    void resetFreqResponse() { reset(); }

    int getPendingCount() const { return pending; }
    int getFrameCount() const { return frames; }

private:
    void feed(const float* x, int k);
    void analyseFrame();

    float inputRate = 44100.f;
    float analysisRate = 44100.f;
    Resample resampler;
    AutoBuffer resampleBuf;
    AutoBuffer ring;
    int writeIndex = 0;
    int readIndex = 0;
    int pending = 0;
    AutoBuffer frame;
    OVFFTWrapper fft;
    AutoBuffer magnitude;
    AutoBuffer maxSpectrum;
    AutoBuffer history[kHistory];
    AutoBuffer noiseFloor;
    int slot = 0;
    bool historyFull = false;
    int frames = 0;
};
