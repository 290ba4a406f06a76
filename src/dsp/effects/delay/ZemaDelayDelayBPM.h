#pragma once
#include "dsp/framework/LibCommon.h"

#include <string>

// Tempo divisions of the pedal designer's delays: sixteen note values, each base value followed
// by its triplet and dotted form, then the whole note.
class ZemaDelayDelayBPM : public LibCommon {
public:
    struct Entry {
        const wchar_t* name;
        float fraction; // of a whole note of four beats
    };
    static constexpr int kEntryCount = 16;

    // Entry int(15 v), clamped to the table (NaN reads as entry 0).
    static int indexFor(float v);
    // Seconds of the selected note at bpm; tempos below 40 BPM (or not finite) run at 40.
    static float getBPMTime(float v, float bpm);
    static std::wstring getBPMName(float v);
};
