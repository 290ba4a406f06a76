#pragma once
#include "engine/AudioProcessor.h"

// The serial group that holds every chain of effects.
class CFxs : public ov::audioprocessor::SerialAudioProcessorGroup {
public:
    std::string name() const override { return "CFxs"; }
    // Resets both effects and swaps them, all under the group mutex, so that no block runs
    // between the resets and the swap or meets a reset halfway.
    bool Exchange(int a, int b) override;
};
