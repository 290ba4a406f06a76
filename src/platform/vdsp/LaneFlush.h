#pragma once
// Four-lane denormal guard beside the scalar flushes the effects already use: lanes whose
// magnitude is below tiny become exactly zero, the others pass unchanged.
#include "platform/vdsp/Lanes.h"

namespace lanes {
inline V4 zeroBelow(V4 v, float tiny) {
    typedef int I4 __attribute__((vector_size(16)));
    const V4 zero = splat<V4>(0.f);
    const V4 a = v < zero ? -v : v;
    const I4 small = a < splat<V4>(tiny);
    return small ? V4{} : v;
}
} // namespace lanes
