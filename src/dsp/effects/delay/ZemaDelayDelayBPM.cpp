/*
 * Maps a control value to one of sixteen note divisions and gives its length in seconds or its
 * name. Both lookups use indexFor, so time and text agree.
 */
#include "dsp/effects/delay/ZemaDelayDelayBPM.h"

#include <algorithm>
#include <cmath>

namespace {
const ZemaDelayDelayBPM::Entry kTable[ZemaDelayDelayBPM::kEntryCount] = {
    {L"1/32", 0.03125f}, {L"1/32t", 1.f / 48.f}, {L"1/32d", 0.046875f}, {L"1/16", 0.0625f},
    {L"1/16t", 1.f / 24.f}, {L"1/16d", 0.09375f}, {L"1/8", 0.125f},  {L"1/8t", 1.f / 12.f},
    {L"1/8d", 0.1875f},  {L"1/4", 0.25f},       {L"1/4t", 1.f / 6.f}, {L"1/4d", 0.375f},
    {L"1/2", 0.5f},      {L"1/2t", 1.f / 3.f},  {L"1/2d", 0.75f},     {L"1/1", 1.0f},
};
} // namespace

int ZemaDelayDelayBPM::indexFor(float v) {
    // Written as a negation so that NaN also lands here instead of reaching the integer cast.
    if (!(v > 0.f)) return 0;
    // The margin lets v = n/15 (rounded to float) select entry n.
    const int i = int(double(v) * 15.0 + 1e-5);
    return std::clamp(i, 0, kEntryCount - 1);
}

float ZemaDelayDelayBPM::getBPMTime(float v, float bpm) {
    if (!std::isfinite(bpm) || bpm < 40.f) bpm = 40.f;
    // A quarter at 120 BPM: 0.25 * 0.5 * 4 = 0.5 s.
    return float(double(kTable[indexFor(v)].fraction) * (60.0 / double(bpm)) * 4.0);
}

std::wstring ZemaDelayDelayBPM::getBPMName(float v) { return kTable[indexFor(v)].name; }
