#pragma once

#include <string>

#include "dsp/framework/LibCommon.h"

// Tempo-sync note values: a knob picks one of fourteen entries, each a fraction of a whole note.
class DelayBPM : public LibCommon {
public:
    struct Entry {
        const wchar_t* name;
        float fraction;
    };
    static constexpr int kEntryCount = 14;

    // Entry trunc(knob * 13); the knob is clamped to [0, 1] (NaN reads as 0).
    static int indexFor(float knob);
    // Seconds of the selected note value at bpm (tempos below 40 BPM, or not finite, run at 40).
    static float getBPMTime(float knob, float bpm);
    static std::wstring getBPMName(float knob);
    static const Entry& entry(int index);
};

extern const DelayBPM::Entry s_DelayBPMDatabase[DelayBPM::kEntryCount];
