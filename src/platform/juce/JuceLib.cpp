// Anchors the static JUCE build; the modules' own sources come from their CMake targets.
#include <juce_core/juce_core.h>
