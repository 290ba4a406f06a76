/*
 * Maps a knob to a note value in a fixed table and turns its fraction of a whole note into seconds
 * at a tempo.
 */
#include "dsp/blocks/lfo/DelayBPM.h"

#include <algorithm>
#include <cmath>

// indexFor selects by position, so reordering entries changes what a stored knob value means.
const DelayBPM::Entry s_DelayBPMDatabase[DelayBPM::kEntryCount] = {
    {L"1/32", 0.03125f},      {L"1/16", 0.0625f},   {L"1/16t", 0.041666668f}, {L"1/16d", 0.09375f},
    {L"1/8", 0.125f},         {L"1/8t", 0.083333336f}, {L"1/8d", 0.1875f},    {L"1/4", 0.25f},
    {L"1/4t", 0.16666667f},   {L"1/4d", 0.375f},    {L"1/2", 0.5f},           {L"1/2t", 0.33333334f},
    {L"1/2d", 0.75f},         {L"1/1", 1.f},
};

int DelayBPM::indexFor(float knob)
{
    if (!(knob > 0.f)) return 0; // also NaN
    if (knob >= 1.f) return kEntryCount - 1;
    // The small margin lets a knob of exactly k/13 (rounded to float) select entry k.
    const int i = (int)((double)knob * 13.0 + 1e-5);
    return std::clamp(i, 0, kEntryCount - 1);
}

const DelayBPM::Entry& DelayBPM::entry(int index)
{
    return s_DelayBPMDatabase[std::clamp(index, 0, kEntryCount - 1)];
}

float DelayBPM::getBPMTime(float knob, float bpm)
{
    // NaN compares false with 40, so it needs the finite test.
    if (!std::isfinite(bpm) || bpm < 40.f) bpm = 40.f;
    const double fraction = s_DelayBPMDatabase[indexFor(knob)].fraction;
    // A whole note is four beats: 1/8 at 120 BPM gives 0.125 * 2 = 0.25 s.
    return (float)(fraction * (60.0 / (double)bpm * 4.0));
}

std::wstring DelayBPM::getBPMName(float knob) { return s_DelayBPMDatabase[indexFor(knob)].name; }
