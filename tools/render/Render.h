#pragma once
// The offline renderer: audio through the whole engine (input level, guitar modelling, the live
// signal path with a preset, output level, -12 dB) at a chosen rate and block size.
#include "tools/common/WavFile.h"

#include <string>

namespace ovrender {

inline constexpr int kRates[] = {32000, 44100, 48000, 88200, 96000};
inline constexpr int kPrerollBlock = 128;
inline constexpr double kDefaultPreroll = 0.5;
bool supportedRate(int rate);

struct Options {
    std::string presetText;  // a preset document
    std::string presetPath;  // or its file, loaded as the product loads a preset file
    bool noPreset = false;   // the engine as it starts, with an empty signal path
    int rate = 48000;
    int block = 128;         // 1 to 4096
    double prerollSeconds = kDefaultPreroll; // silence run first (in blocks of 128) and thrown away
};

// A plucked-string riff (deterministic), mono, at the rate, with its peak at `peakDb` dBFS.
ovtools::WavData synthesizeRiff(double seconds, int rate, double peakDb = -6.0);

// Renders `input` (mono or stereo, at options.rate) through a fresh engine into a stereo
// `output`. False with a one-line `error` when the engine cannot be built or the preset does
// not load; `output` is then left empty.
bool render(const Options& options, const ovtools::WavData& input, ovtools::WavData& output, std::string& error);

} // namespace ovrender
