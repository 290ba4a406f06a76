#pragma once

// Presence-group voicings as knob maps (breakpoints, then {gain dB, Hz, Q or slope} or values at
// them), played by the staged and the vintage amp models alike.
namespace AmpPresenceMaps {

// The British lead and combo presence group: peak, high shelf, 30 Hz low shelf (slope 4), and a
// level that rises only at the top of the knob.
namespace brit {
inline constexpr double pts[] = {0, 0.2, 0.4, 0.5, 0.6, 0.8, 1};
inline constexpr double pk[][3] = {{0, 8000, 0.5}, {0, 8000, 0.5},   {0, 8000, 0.5},  {0, 8000, 0.5},
                                   {0, 8000, 0.6}, {0.8, 8000, 0.6}, {2.8, 7400, 0.6}};
inline constexpr double hs[][3] = {{-4.4, 1200, 1.5}, {-3.4, 950, 1.6}, {-1.5, 800, 2}, {0, 900, 1},
                                   {1.8, 900, 1},     {5.2, 900, 1},    {7.3, 2500, 1.1}};
inline constexpr double lsGain[] = {-1.8, -0.4, -0.25, 0, 0, 2, 7};
inline constexpr double gainDb[] = {0, 0, 0, 0, 0, 0, 2.5};
} // namespace brit

} // namespace AmpPresenceMaps
