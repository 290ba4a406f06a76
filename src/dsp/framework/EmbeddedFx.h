#pragma once
#include <algorithm>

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
