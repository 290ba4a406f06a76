#include "dsp/blocks/fft/MinPhaseTransform.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// Two threads that hold an FFT of one size at the same time get two objects, and both
// transforms give the single-threaded result.
TEST(MinPhaseStress, TwoThreadsTransformAtOnce)
{
    const int taps = 4096, bits = 13;
    std::vector<double> ref(static_cast<size_t>(taps));
    for (int i = 0; i < taps; ++i)
        ref[size_t(i)] = std::exp(-0.5 * std::pow((i - taps / 2) / 40.0, 2.0));
    auto expected = ref;
    ASSERT_TRUE(r8b::calcMinPhaseTransform(expected.data(), taps));
    ASSERT_EQ(r8b::CDSPRealFFTKeeper::countFree(bits), 1);

    std::barrier sync(2);
    std::vector<double> out[2];
    auto work = [&](int t) {
        {
            r8b::CDSPRealFFTKeeper held(bits);
            sync.arrive_and_wait(); // both hold an object now
        }
        for (int r = 0; r < 20; ++r) {
            out[t] = ref;
            r8b::calcMinPhaseTransform(out[t].data(), taps);
        }
    };
    std::thread a(work, 0), b(work, 1);
    a.join();
    b.join();
    EXPECT_EQ(r8b::CDSPRealFFTKeeper::countFree(bits), 2);
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < taps; ++i)
            ASSERT_EQ(out[t][size_t(i)], expected[size_t(i)]) << t << " " << i;
}

} // namespace
