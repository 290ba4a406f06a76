#include "dsp/framework/SampleGuard.h"
#include "dsp/framework/SampleGuardWide.h"
#include "platform/vdsp/Lanes.h"

#if OV_GUARD_WIDE
#include <immintrin.h>

namespace DSPLib::detail {

extern const bool g_guardWide = lanes::hasAvx2();

// The same compares as the four-lane forms, eight lanes and both buffers a step: a clean short
// call is a handful of instructions.
__attribute__((target("avx2"))) bool pairOverLimit8(const float* a, const float* b, int n, float limit) {
    return overLimit8(a, b, n, limit);
}

__attribute__((target("avx2"))) bool pairNonFinite8(const float* a, const float* b, int n) { return nonFinite8(a, b, n); }

namespace {
__attribute__((noinline)) void scrubBoth(float* a, float* b, int n, float limit) {
    scrubSamples(a, n, limit);
    scrubSamples(b, n, limit);
}
} // namespace

__attribute__((target("avx2"))) void scrubPair8(float* a, float* b, int n, float limit) {
    if (pairOverLimit8(a, b, n, limit)) scrubBoth(a, b, n, limit);
}

} // namespace DSPLib::detail
#endif
