#pragma once

// Root of every DSP object. The sample rate is one value for the whole process; it is
// written only while nothing that reads it is processing.
class LibCommon {
public:
    virtual ~LibCommon() = default;
    virtual void onSampleRateChanged() {}

    static float sampleRate;
    static const float pi;
    static const float twoPi;
};

namespace DSPLib {
// The rates the DSP runs at; any other host rate runs the DSP as at 44100 Hz.
inline constexpr float kSupportedRates[] = {32000.f, 44100.f, 48000.f, 88200.f, 96000.f};
inline constexpr float kMaxSampleRate = 96000.f;
inline constexpr int kMaxBlockSize = 4096;

// Maps a host rate to the rate the DSP runs at.
float dspRateFor(double hostRate);
} // namespace DSPLib
