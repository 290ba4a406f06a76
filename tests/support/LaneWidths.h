#pragma once
// Runs a check at every register width the vector loops have on this processor (16, 8 and 4
// lanes, as far as it runs them), so the narrower forms stay tested on wide machines; the widest
// is chosen again afterwards.
#include <gtest/gtest.h>

#include "platform/vdsp/Lanes.h"

namespace lanewidths {

template <class F> void atEveryWidth(F f)
{
    for (int w : {16, 8, 4}) {
        if (w > lanes::widest())
            continue;
        lanes::useWidth(w);
        SCOPED_TRACE(testing::Message() << w << " lanes");
        f();
    }
    lanes::useWidth(lanes::widest());
}

} // namespace lanewidths
