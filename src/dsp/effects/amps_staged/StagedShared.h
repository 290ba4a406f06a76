#pragma once
// Maps and stage settings that more than one staged model uses.
#include "dsp/effects/amps_staged/StagedAmp.h"

namespace Staged {

// The presence group of the British lead and combo models: peak, high shelf, 30 Hz low shelf
// (slope 4), and a level that rises only at the top of the knob.
namespace britPresence {
inline constexpr double pts[] = {0, 0.2, 0.4, 0.5, 0.6, 0.8, 1};
inline constexpr double pk[][3] = {{0, 8000, 0.5}, {0, 8000, 0.5},   {0, 8000, 0.5},  {0, 8000, 0.5},
                                   {0, 8000, 0.6}, {0.8, 8000, 0.6}, {2.8, 7400, 0.6}};
inline constexpr double hs[][3] = {{-4.4, 1200, 1.5}, {-3.4, 950, 1.6}, {-1.5, 800, 2}, {0, 900, 1},
                                   {1.8, 900, 1},     {5.2, 900, 1},    {7.3, 2500, 1.1}};
inline constexpr double lsGain[] = {-1.8, -0.4, -0.25, 0, 0, 2, 7};
inline constexpr double gainDb[] = {0, 0, 0, 0, 0, 0, 2.5};
} // namespace britPresence

inline void setPresenceGroup(Bank<3>& group, float& level, float v)
{
    using namespace britPresence;
    group.set({tri(Kind::PK, v, pts, pk), tri(Kind::HS, v, pts, hs), {Kind::LS, map(v, pts, lsGain), 30.f, 4.f}});
    level = gain(map(v, pts, gainDb));
}

// The multiband stage of the combo models: band 1 off, a gentle mid compressor, and a low band
// at ratio 1.
inline void setupBluesMultiband(Multiband& mb, float rate)
{
    mb.setSplit(8000.f, 100.f, 0.7f);
    mb.band[0].setTimes(0.003f, 0.015f, rate);
    mb.band[0].ratio = 1.5f;
    mb.band[0].setKnee(-40.f, 1.f);
    mb.band[0].makeUp = 1.f;
    mb.band[1].setTimes(0.003f, 0.03f, rate);
    mb.band[1].ratio = 1.5f;
    mb.band[1].setKnee(-16.4781742f, 1.f);
    mb.band[1].makeUp = 1.12201846f;
    mb.band[2].setTimes(0.01f, 0.1f, rate);
    mb.band[2].ratio = 1.f;
    mb.band[2].setKnee(-26.0206013f, 1.f);
    mb.band[2].makeUp = 1.f;
    mb.enabled[0] = false;
    mb.enabled[1] = mb.enabled[2] = true;
}

} // namespace Staged
