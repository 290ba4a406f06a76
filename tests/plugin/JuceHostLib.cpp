// Anchors the test-only JUCE build with plug-in hosting; the modules' sources come from CMake.
#include <juce_core/juce_core.h>
