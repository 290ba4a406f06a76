#pragma once

// Built-in guitar responses of the guitar-modelling blocks (generated; see
// tools/gen/guitarresp). Synthetic: modelled curves, not measurements of the named instruments.
// Every curve holds 2048 linear magnitudes on the analyser's bins (k * 44100 / 4096 Hz).
namespace GuitarData {
constexpr int kBins = 2048;
constexpr int kTargets = 26;
constexpr int kDefaultChannels = 72; // binary channels 3..74
constexpr int kAliasTaps = 512;

struct TargetRow {
    int index;
    const float* curve;    // kBins values
    float wetGain;         // linear gain of the processed signal
    int pickupKind;        // 0 none, 1 single coil, 2 humbucker (informative)
    const float* enhance;  // two sets of five (gain dB, Hz, Q or slope) triples
    const float* levels;   // enhance level in dB for set 1 and set 2
};

struct TargetInfo {
    const char* text;
    const char* stem;
    int kind; // 0 electric guitar, 1 acoustic guitar, 2 bass
};

struct DefaultCurve {
    const char* name;
    const float* curve;
};

extern const TargetRow NeckTargetTable[kTargets];
extern const TargetRow MidTargetTable[kTargets];
extern const TargetRow BridgeTargetTable[kTargets];
extern const TargetInfo kTargetInfo[kTargets];
extern const DefaultCurve kDefaultCurves[kDefaultChannels];
extern const float aliasing_filt_table[kAliasTaps];
extern const char* const kProvenance;
extern const unsigned kBlobChecksum;
extern const int kCurveCount;

// Row by pickup position (0 neck, 1 middle, 2 bridge; clamped) and target (clamped).
inline const TargetRow& targetRow(int position, int target) {
    const TargetRow* t = position <= 0 ? NeckTargetTable : (position == 1 ? MidTargetTable : BridgeTargetTable);
    return t[target < 0 ? 0 : (target >= kTargets ? kTargets - 1 : target)];
}
// Default curve of binary channel 3..74, else null.
inline const float* defaultResponse(int channel) {
    return (channel >= 3 && channel < 3 + kDefaultChannels) ? kDefaultCurves[channel - 3].curve : nullptr;
}
} // namespace GuitarData
