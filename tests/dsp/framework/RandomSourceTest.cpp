#include "dsp/framework/RandomSource.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The instance's generator draws the C library's rand() sequence for the same seed (1 when a
// process never seeds it), without touching the process-wide one.
TEST(RandomSource, DrawsTheCLibrarySequenceForItsSeed) {
    for (unsigned seed : {1u, 12345u}) {
        SCOPED_TRACE(seed);
        std::srand(seed);
        DSPLib::RandomSource r(seed);
        for (int i = 0; i < 5000; ++i) ASSERT_EQ(r.next(), uint32_t(std::rand())) << "draw " << i;
    }
}

// Two instances give the same draws however their calls interleave.
TEST(RandomSource, InstancesDoNotShareState) {
    DSPLib::RandomSource a, b, c;
    for (int i = 0; i < 100; ++i) (void)a.next();
    DSPLib::RandomSource fresh;
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(b.next(), fresh.next());
        (void)c.next();
        const double u = b.uniform();
        EXPECT_EQ(u, fresh.uniform());
        EXPECT_TRUE(u >= 0.0 && u < 1.0);
    }
}

} // namespace
