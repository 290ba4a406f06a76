#pragma once
// Maps and stage settings that more than one staged model uses.
#include "dsp/blocks/ampstage/AmpPresenceMaps.h"
#include "dsp/effects/amps_staged/StagedAmp.h"

namespace Staged {

// The British presence group (shared with the other amp family).
namespace britPresence = AmpPresenceMaps::brit;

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

// The tone sections shared by the two small class-A combos (the DC and AC models), over the
// points 0, 0.25, 0.38, 0.5, 0.63, 0.75, 1.
namespace chime {
inline constexpr double tonePts[] = {0, 0.25, 0.38, 0.5, 0.63, 0.75, 1};

// Section 1 over tone knob 1: settings lo and hi; rows S1 (low shelf), S2 (low shelf), S3 (peak)
// as gain, frequency, Q.
inline constexpr double section1[2][9][7] = {
    {{-13, -9, -3.1, 0, 1.1, 4.3, 4.8},
     {360, 270, 166, 110, 110, 100, 100},
     {2.7, 2.6, 2.3, 3.2, 3.2, 2.5, 2.5},
     {12.3, 7.3, 2.25, 0, -0.2, -3.2, -4.8},
     {26, 26, 26, 26, 26, 26, 26},
     {2, 2, 2, 2, 2, 2, 2},
     {0.75, 1.65, 0.45, 0, -0.22, -0.75, -0.75},
     {1280, 900, 630, 700, 700, 540, 540},
     {0.7, 0.7, 0.7, 0.53, 0.53, 0.52, 0.52}},
    {{-7.2, -4.9, -1.5, 0, 0.8, 2.3, 2.3},
     {295, 270, 215, 148, 148, 148, 128},
     {4.6, 4.6, 4.2, 3.5, 3.5, 3.5, 3.5},
     {6.4, 4, 1.3, 0, -1.35, -2.3, -3},
     {120, 100, 36, 45, 45, 42, 32},
     {1.7, 1.7, 1.8, 1.9, 1.9, 2, 2.1},
     {2.1, 2.4, 0.92, 0, -0.55, -1.3, -1.37},
     {570, 510, 450, 410, 410, 395, 395},
     {0.85, 1, 1.1, 0.8, 0.8, 0.95, 1}},
};

// Section 2 over tone knob 2: settings for tone knob 1 at 0, 0.5 and 1; rows U1 (low shelf),
// U2 (low shelf), U3 (high shelf) as gain, frequency, Q.
inline constexpr double section2[3][9][7] = {
    {{-3.2, -2, -1.15, 0, -0.65, 7, 11},
     {80, 50, 50, 150, 150, 150, 150},
     {3.4, 2.4, 2.4, 2.5, 2.5, 2.5, 1.5},
     {1.75, 1.55, 0.56, 0, -2.6, -11.5, -11},
     {820, 820, 800, 650, 730, 400, 770},
     {3.2, 3.2, 3.2, 2.2, 1.5, 1.7, 3.9},
     {-4.3, -3.5, -1.8, 0, 1.04, 7.7, 13},
     {2300, 2200, 1800, 1650, 1650, 1650, 2180},
     {2.6, 2.6, 2.2, 1.8, 1.8, 1.8, 1.5}},
    {{-2.45, -2.2, -1.3, 0, 0.78, 8.6, 13},
     {218, 210, 210, 250, 250, 250, 135},
     {1.3, 1.3, 1.3, 1.3, 1.3, 1.3, 1.3},
     {3.1, 2.7, 1.4, 0, -1.38, -10.5, -11.9},
     {1380, 1350, 1250, 1100, 1100, 850, 750},
     {4.2, 4.2, 4.2, 4.2, 4.2, 4.2, 4},
     {-4.3, -3.7, -1.8, 0, 1.08, 7.7, 13},
     {2800, 2700, 2200, 2000, 2000, 1800, 2150},
     {2.9, 2.8, 2.6, 3, 3, 1.8, 1.5}},
    {{-2, -1.7, -1, 0, 0.78, 8.8, 13.8},
     {218, 210, 210, 250, 250, 250, 195},
     {1.3, 1.3, 1.3, 1.3, 1.3, 1.3, 1.3},
     {3.3, 2.7, 1.4, 0, -1.38, -10.9, -14},
     {1380, 1350, 1250, 1100, 1100, 820, 730},
     {4.2, 4.2, 4.2, 4.2, 4.2, 4.2, 4.1},
     {-4.2, -3.7, -1.8, 0, 1.08, 7.7, 13},
     {2800, 2700, 2200, 2000, 2000, 1800, 2180},
     {2.9, 2.8, 2.6, 3, 3, 1.8, 1.5}},
};

// A row of a two- or three-setting table at a knob value.
template <std::size_t N>
inline float rowAt(float knob, const double (&xs)[N], const double (&ys)[N])
{
    return map(knob, xs, ys);
}

// Section 1 (lo blended toward hi by tone knob 2 above half) and section 2 (the middle setting
// blended toward the low or high one by tone knob 1), as designs.
inline void chimeSections(float t1, float t2, Design s1[3], Design s2[3])
{
    float p[9];
    const float w1 = t2 > 0.5f ? 2.f * (t2 - 0.5f) : 0.f;
    for (int i = 0; i < 9; ++i)
        p[i] = t2 > 0.5f ? rowAt(t1, tonePts, section1[1][i]) * w1 + rowAt(t1, tonePts, section1[0][i]) * (1.f - w1)
                         : rowAt(t1, tonePts, section1[0][i]);
    s1[0] = {Kind::LS, p[0], p[1], p[2]};
    s1[1] = {Kind::LS, p[3], p[4], p[5]};
    s1[2] = {Kind::PK, p[6], p[7], p[8]};
    const int other = t1 <= 0.5f ? 0 : 2;
    const float w2 = t1 <= 0.5f ? 2.f * (0.5f - t1) : 2.f * (t1 - 0.5f);
    for (int i = 0; i < 9; ++i)
        p[i] = rowAt(t2, tonePts, section2[other][i]) * w2 + rowAt(t2, tonePts, section2[1][i]) * (1.f - w2);
    s2[0] = {Kind::LS, p[0], p[1], p[2]};
    s2[1] = {Kind::LS, p[3], p[4], p[5]};
    s2[2] = {Kind::HS, p[6], p[7], p[8]};
}
} // namespace chime

} // namespace Staged
