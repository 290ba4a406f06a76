#pragma once
#include <algorithm>
#include <iterator>

#include "dsp/framework/FxCommon.h"

// An embedded effect's power switch, fade and reset must fall on the same sample whatever the
// host block: its owner splits the work where the switch is due, as the multichannel holder
// does for the outer effect. body(pos, len) processes samples [pos, pos + len).
template <class Body>
void splitAtSwitch(const FxCommon& fx, int n, Body&& body)
{
    for (int pos = 0; pos < n;) {
        const int s = fx.samplesToSwitch();
        const int len = (s < 0 || s >= n - pos) ? n - pos : std::max(s, 1);
        body(pos, len);
        pos += len;
    }
}

// An owner that runs an embedded effect in place on its own signal switches the effect on once,
// at construction, and finishes that switch here on silence: the power switch fades the signal
// out and in, which on the owner's signal would be a gap the first time the effect runs.
// What the silence left is cleared.
inline void completePowerSwitch(FxCommon& fx)
{
    float buf[64];
    float* io[1] = {buf};
    for (int guard = 0; guard < 1024 && fx.isFading(); ++guard) {
        std::fill(std::begin(buf), std::end(buf), 0.f);
        FxCommon::ProcessParam p{1, 64, io, io, nullptr};
        fx.process(p);
    }
    fx.reset();
}
