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

// The mid branches and treble group of the British lead models (breakpoints 0, 0.2, 0.4, 0.5,
// 0.6, 0.8, 1; branch B over 0, 0.2, 0.5, 0.8, 1).
namespace britMidA {
inline constexpr double pts[] = {0, 0.2, 0.4, 0.5, 0.6, 0.8, 1};
inline constexpr double pk1[][3] = {{-0.7, 44, 0.63}, {-0.4, 44, 0.63}, {-0.3, 45, 0.7}, {0, 45, 0.7},
                             {0.1, 30, 0.7},   {0.2, 30, 0.7},   {0.7, 30, 0.5}};
inline constexpr double pk2[][3] = {{-4.8, 920, 0.9}, {-2.4, 920, 0.8}, {-0.9, 920, 0.7}, {0, 920, 0.7},
                             {0.5, 750, 0.7},  {1, 750, 0.7},    {1.3, 750, 0.7}};
inline constexpr double hs[][3] = {{-2.4, 600, 9}, {-1.4, 500, 8}, {-0.6, 480, 8}, {0, 480, 8},
                            {0.3, 350, 4},  {0.7, 280, 3},  {0.9, 300, 3}};
} // namespace britMidA

namespace britMidB {
inline constexpr double pts[] = {0, 0.2, 0.5, 0.8, 1};
inline constexpr double pk1[][3] = {{2, 350, 0.6}, {0.85, 300, 0.6}, {0, 300, 0.6}, {-0.35, 120, 0.7}, {-0.6, 180, 0.7}};
inline constexpr double pk2[][3] = {{-8.2, 610, 1.1}, {-4.1, 600, 1}, {0, 600, 1}, {1.85, 580, 0.85}, {2.3, 550, 0.7}};
inline constexpr double pk3[][2] = {{-0.25, 2000}, {-0.2, 1500}, {0, 1500}, {0.2, 1500}, {0.1, 1500}};
} // namespace britMidB

namespace britTreble {
inline constexpr double ls1[][3] = {{-1.9, 200, 1.8}, {-1.1, 200, 1.8}, {-0.95, 200, 1.8}, {0, 200, 1.8},
                             {0.6, 100, 1.5},  {1.1, 200, 1.7},  {1.7, 100, 1.5}};
inline constexpr double ls2[][2] = {{3, 920}, {1.9, 920}, {1, 850}, {0, 850}, {-0.8, 850}, {-1.9, 800}, {-2.5, 750}};
inline constexpr double hs[][3] = {{-6, 1950, 2.5}, {-3.75, 1600, 2.4}, {-1.6, 1300, 2.3}, {0, 1300, 2.3},
                            {1.3, 2000, 2.5}, {3.5, 1700, 2},     {5.1, 1800, 1.9}};
} // namespace britTreble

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
