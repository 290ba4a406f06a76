#pragma once
// The offline renderer: audio through the whole engine (input level, guitar modelling, the live
// signal path with a preset, output level, -12 dB) at a chosen rate and block size.
#include "tools/common/WavFile.h"

#include <string>
#include <vector>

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
    // Scene switches during the input, each landing between two blocks (the first boundary at
    // or after its time), as a host's message thread lands between two audio callbacks.
    struct SceneSwitch {
        double seconds = 0.0;
        int slot = 0;
    };
    std::vector<SceneSwitch> sceneSwitches;
    int heldScene = -1; // a scene loaded before the pre-roll (-1: the preset as it loads)
};

// A scene switch as the foot switch or MIDI makes it: the slots opened, then the scene loaded.
// `frame` is where it landed in the output.
struct SwitchReport {
    double seconds = 0.0;
    int slot = 0;
    size_t frame = 0;
    // The 50 ms after the switch, and the same passage with the scene held from the start.
    double peak = 0.0, rms = 0.0, heldPeak = 0.0, heldRms = 0.0;
    double step = 0.0, heldStep = 0.0; // the largest sample-to-sample step in it
    double prePeak = 0.0, preStep = 0.0;  // the 50 ms before the switch, for the music's own level
    // The rms of (switched - held) over the last 50 ms before the next switch (or the end),
    // against the held rms there: what the switch carried across that the held scene lacks.
    double settledDiff = 0.0, settledRms = 0.0;
};
inline constexpr double kSwitchWindow = 0.05;

// A plucked-string riff (deterministic), mono, at the rate, with its peak at `peakDb` dBFS.
ovtools::WavData synthesizeRiff(double seconds, int rate, double peakDb = -6.0);

// Renders `input` (mono or stereo, at options.rate) through a fresh engine into a stereo
// `output`. False with a one-line `error` when the engine cannot be built or the preset does
// not load; `output` is then left empty.
bool render(const Options& options, const ovtools::WavData& input, ovtools::WavData& output, std::string& error);

// Renders with options.sceneSwitches, then every switched-to scene held from the start, and
// measures each switch against its held render.
bool renderSwitches(const Options& options, const ovtools::WavData& input, ovtools::WavData& output,
                    std::vector<SwitchReport>& reports, std::string& error);

} // namespace ovrender
