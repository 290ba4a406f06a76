#pragma once

#include "dsp/blocks/resample/AudioUpDn.h"
#include "dsp/blocks/resample/FiltAliasing.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/framework/AutoBuffer.h"

// Octave-up generator: full-wave rectifies (type 0) or squares (4x^2) the 2x oversampled signal,
// then removes the DC with a 31 Hz high-pass and adds a +6 dB low shelf at 150 Hz.
class AnalogOctave {
public:
    AnalogOctave();

    void setType(int type) { rectifier = type; }
    int getType() const { return rectifier; }
    // Stores the rate and designs the filters again for the process-wide rate.
    void setSampleRate(float rate);
    float getSampleRate() const { return sampleRate; }

    void reset();
    // in may equal out; any n (long blocks run in pieces).
    void process(const float* in, float* out, int n);
    // process for two generators (the two channels of one effect) in one pass: their filters'
    // recursions overlap, and each gives the bits its own process() would. Buffers apart.
    static void processPair(AnalogOctave& a, const float* inA, float* outA, AnalogOctave& b, const float* inB,
                            float* outB, int n);

    static constexpr int kFactor = 2;
    static constexpr int kMaxBlock = 4096;

private:
    void design();
    void processPiece(const float* in, float* out, int n);
    void rectify(float* o, int m) const;
    static void spanPair(AnalogOctave& a, const float* inA, float* outA, AnalogOctave& b, const float* inB,
                          float* outB, int n);

    AudioUpDn updn;
    AutoBuffer over; // 2 x the largest block, allocated once
    FiltAliasing aaIn, aaOut;
    FiltOnePole highPass;
    FiltBiquad lowShelf;
    int rectifier = 0;
    float sampleRate = 44100.f;
};
