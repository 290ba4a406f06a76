#pragma once
// The effect types of a designed pedal and their folder names.
#include <string>
#include <vector>

namespace ov {
enum PedalEffectType { Distortion = 0, Delay = 1, Modulation = 2 };
extern const std::vector<std::string> typeStr;  // "Distortion", "Delay", "Modulation"
}  // namespace ov
