#pragma once

// The master-volume voicings of five amplifier models as knob maps (breakpoints, then the
// values at them; gains in dB, frequencies in Hz, shelf slopes and Qs). The staged amp models
// and the designer engine's master knob play the same maps.
namespace AmpMasterMaps {

namespace JC120 {
inline constexpr double pts[] = {0, 0.1, 0.25, 0.5, 0.75, 1};
inline constexpr double levelDb[] = {-50, -12, -3, 0, 3, 6};
} // namespace JC120

// Three high shelves: the first at 24 Hz.
namespace DC30 {
inline constexpr double pts[] = {0, 0.05, 0.1, 0.38, 0.5, 0.63, 0.75, 1};
inline constexpr double hs0Gain[] = {0, 0, 0, 0, 0, 1.8, 5.65, 4.3};
inline constexpr double hs0Slope[] = {2.2, 2.2, 2.2, 2.2, 2.2, 2.2, 2.5, 2.5};
inline constexpr double hs0Hz = 24;
inline constexpr double hs1Gain[] = {1.21, 1.21, 1.21, 0.58, 0, -0.8, -2.65, -2.48};
inline constexpr double hs1Hz[] = {280, 280, 250, 215, 125, 125, 110, 130};
inline constexpr double hs1Slope[] = {3.5, 3.5, 3.5, 2.9, 2, 2, 1.8, 2.1};
inline constexpr double hs2Gain[] = {0.85, 0.85, 0.7, 0.4, 0, -0.25, -1.05, -1};
inline constexpr double hs2Hz[] = {7000, 7000, 7000, 10000, 10000, 10000, 10000, 8200};
inline constexpr double hs2Slope[] = {2.8, 2.8, 3, 1.8, 1.6, 1.6, 1.6, 2};
inline constexpr double levelDb[] = {-120.7, -22.7, -13.5, -3.7, 0, 0.5, 1.75, 3.65};
} // namespace DC30

namespace BB1962 {
inline constexpr double pts[] = {0, 0.05, 0.1, 0.25, 0.38, 0.5, 0.75, 1};
inline constexpr double levelDb[] = {-50, -30, -15, -10, -4, 0, 3, 6};
} // namespace BB1962

// Two low shelves and a peak.
namespace JCM800 {
inline constexpr double pts[] = {0, 0.1, 0.25, 0.38, 0.5, 0.75, 1};
inline constexpr double ls0Gain[] = {8.7, 5.6, 3.2, 3.2, 3.2, 12, 15};
inline constexpr double ls0Hz[] = {30, 30, 30, 30, 30, 30, 47};
inline constexpr double ls0Slope[] = {4.3, 4.3, 4.3, 4.3, 4.3, 3, 3.5};
inline constexpr double ls1Gain[] = {0, 0, 0, 0, 0, 0, 4.6};
inline constexpr double ls1Hz[] = {280, 280, 280, 280, 280, 280, 500};
inline constexpr double ls1Slope[] = {3.5, 3.5, 3.5, 3.5, 3.5, 3.5, 3};
inline constexpr double pkGain[] = {0, 0, 0, 0, 0, -0.5, -2.3};
inline constexpr double pkHz[] = {125, 125, 125, 125, 125, 115, 115};
inline constexpr double pkQ[] = {1.3, 1.3, 1.3, 1.3, 1.3, 1.2, 1.2};
inline constexpr double levelDb[] = {-30, -12, -6, -3, 0, 6, 10};
} // namespace JCM800

// Level only; the model's fixed voicing shelves sit in front.
namespace VH4 {
inline constexpr double pts[] = {0, 0.25, 0.38, 0.5, 0.63, 0.75, 1};
inline constexpr double levelDb[] = {-30, -15.45, -6.37, 0, 6.93, 11.33, 16.44};
} // namespace VH4

} // namespace AmpMasterMaps
