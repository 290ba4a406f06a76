#pragma once
// Power stage and presence group shared by the British push-pull models.
#include "dsp/blocks/ampstage/AmpPresenceMaps.h"
#include "dsp/effects/amps/vintage/VintageAmp.h"

namespace Vintage {

// The push-pull power record of the British models: 10 dB in, T+ 0.07, T- -0.1, hard knees,
// the envelope pulling both halves down by 0.8 up to 0.25.
inline void setupBritPower(PushPullClipper& pp, float rate)
{
    pp.gi = 3.1622777f;
    pp.go = 1.f;
    pp.K = knee(0.07f, -0.1f, 0.84139514f, 1.f, 50.f, 0.84139514f, 1.f, 50.f);
    pp.a = envCoef(rate);
    pp.k = -0.8f;
    pp.L = 0.25f;
    pp.setRate();
}

// The same power record with the harder knees (B = 100) of the American models.
inline void setupUsPower(PushPullClipper& pp, float rate)
{
    setupBritPower(pp, rate);
    pp.K = knee(0.07f, -0.1f, 0.84139514f, 1.f, 100.f, 0.84139514f, 1.f, 100.f);
}

// The four-way channel and jumper selector of the British two-channel models, offered as 0,
// 0.25, 0.5 and 0.75 and decoded in double precision: the float nearest 0.05 (just above) is
// Ch2, those nearest 0.35 and 0.65 (just below) stay on the lower position.
inline constexpr float kFourWayValues[] = {0.f, 0.25f, 0.5f, 0.75f};
inline constexpr const wchar_t* kFourWayLabels[] = {L"Ch1", L"Ch2", L"Jump1", L"Jump2"};
inline int decodeFourWay(float v)
{
    const double d = v;
    return d < 0.05 ? 0 : d < 0.35 ? 1 : d < 0.65 ? 2 : 3;
}

// The push-pull preamp record of the British two-channel models: T+ 0.2, T- -0.3, knees 2 and
// 4, the envelope lifting the operating point by 0.25; gains per model.
inline void setupBritPre(ShiftedClipper& c, float gi, float go, float rate)
{
    c.gi = gi;
    c.go = go;
    c.K = knee(0.2f, -0.3f, 0.84139514f, 1.f, 2.f, 0.84139514f, 1.f, 4.f);
    c.a = envCoef(rate);
    c.k = 0.25f;
}

// The asymmetric preamp record of the silver-panel bass, transistor head and small combo:
// T+ 0.17, T- -0.15, the positive half at -4 dB and the negative at -3 dB. gi comes from the
// model's volume map.
inline void setupAsymPre(AsymClipper& c)
{
    c.gi = 1.f;
    c.go = 1.f;
    c.gPos = 0.63095737f;
    c.gNeg = 0.70794576f;
    c.K = knee(0.17f, -0.15f, 1.f, 1.f, 3.f, 1.f, 1.f, 3.f);
}

// The British presence group (shared with the other amp family).
namespace britPresence = AmpPresenceMaps::brit;

// The five power-stage input filters: fixed high shelf, fixed peak, presence peak, high shelf
// and low shelf; returns the power gain.
template <int N, int GainAt>
inline float setBritPresence(Chain<N, GainAt>& c, float v, int first = 0)
{
    using namespace britPresence;
    const Design d[5] = {{Kind::HS, 7.3f, 1850.f, 1.7f},
                         {Kind::PK, -0.4f, 400.f, 0.7f},
                         row(Kind::PK, v, pts, pk),
                         row(Kind::HS, v, pts, hs),
                         {Kind::LS, map(v, pts, lsGain), 30.f, 4.f}};
    for (int k = 0; k < 5; ++k) c.setOne(first + k, d[k]);
    return gain(map(v, pts, gainDb));
}

// The bright filters of the American combos, designed from the volume or input level: a high
// shelf that moves up and fades out towards the top of the knob, and a broad peak.
namespace usBright {
inline constexpr double pts[] = {0, 0.2, 0.4, 0.6, 0.7, 0.8, 0.9, 1};
inline constexpr double hs[][3] = {{15, 3000, 1.4}, {15, 4000, 1.4}, {15, 5000, 1.4}, {15, 6000, 1.4},
                                   {15, 6000, 1.4}, {12.2, 9500, 1.8}, {7, 12000, 1.8}, {0, 18000, 1.8}};
inline constexpr double pk[][3] = {{0, 350, 0.3}, {0, 350, 0.3}, {0, 350, 0.3}, {0, 350, 0.3},
                                   {-0.5, 350, 0.3}, {-0.4, 500, 0.3}, {-1.2, 5200, 0.3}, {0, 4700, 0.3}};
} // namespace usBright

template <int N, int GainAt>
inline void setUsBright(Chain<N, GainAt>& c, float level, int first = 0)
{
    c.setFrom(first,
              {row(Kind::HS, level, usBright::pts, usBright::hs), row(Kind::PK, level, usBright::pts, usBright::pk)});
}

// The three power-stage input filters of the silver-panel bass's normal channel and the
// blackface combo, over the master value at 0, 0.2, ..., 1.
namespace usMaster {
inline constexpr double pts[] = {0, 0.2, 0.4, 0.6, 0.8, 1};
inline constexpr double hs[][3] = {{1.5, 3200, 4.5}, {1.5, 3200, 4.5}, {0.3, 2800, 4.5}, {0, 9000, 2.1}, {2, 9000, 2.1}, {4.3, 11500, 2.1}};
inline constexpr double ls[][3] = {{0, 85, 4.5}, {0, 85, 4.5}, {-2.7, 85, 4.5}, {0, 69, 3.5}, {2.7, 69, 3.5}, {3, 69, 4.4}};
inline constexpr double pk[][3] = {{-0.45, 620, 0.4}, {-0.45, 620, 0.4}, {-0.45, 620, 0.4}, {0, 620, 0.35}, {0.95, 620, 0.35}, {1.05, 620, 0.35}};
} // namespace usMaster

inline void setUsMaster(Chain<3>& c, float m)
{
    using namespace usMaster;
    c.set({row(Kind::HS, m, pts, hs), row(Kind::LS, m, pts, ls), row(Kind::PK, m, pts, pk)});
}

} // namespace Vintage
