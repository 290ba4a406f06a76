// OV_MAX_LANES caps every run-time processor check, so an AVX-512 machine can run the 8- and
// 4-lane forms that most users' machines take.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/vdsp/Lanes.h"

namespace {

// Works out the expected cap independently of the library. Unset or empty means 16; other values
// round down to 16, 8 or 4, with 4 as the floor: 32 gives 16, 5 gives 4, and "junk" gives 4
// because atoi returns 0.
int capFromEnvironment()
{
    const char* s = std::getenv("OV_MAX_LANES");
    if (!s || !*s) return 16;
    const int v = std::atoi(s);
    return v >= 16 ? 16 : v >= 8 ? 8 : 4;
}

TEST(LanesCap, ChecksKeepUnderTheCapAndFollowTheProcessorBelowIt)
{
    __builtin_cpu_init();
    const int cap = capFromEnvironment();
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
    const bool avx2 = __builtin_cpu_supports("avx2"), fma = __builtin_cpu_supports("fma");
    const int native = avx512 ? 16 : avx2 && fma ? 8 : 4;

    EXPECT_EQ(lanes::widest(), std::min(cap, native));
    EXPECT_LE(lanes::width(), lanes::widest());
    EXPECT_EQ(lanes::hasAvx512(), cap >= 16 && avx512);
    // Needs AVX alone, so it can hold where native is 4, on a processor without AVX2 or FMA.
    EXPECT_EQ(lanes::hasAvx(), cap >= 8 && __builtin_cpu_supports("avx"));
    EXPECT_EQ(lanes::hasAvx2(), cap >= 8 && avx2);
    EXPECT_EQ(lanes::hasAvx2Fma(), cap >= 8 && avx2 && fma);
}

// Each value in a fresh process (the cap is read once), through the check above.
TEST(LanesCap, EveryValueInAFreshProcess)
{
    char self[4096] = {};
    // readlink adds no terminator; the zeroed array and the byte held back supply it.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const char* values[] = {"4", "8", "16", "", "32", "5", "junk"};
    for (const char* v : values) {
        SCOPED_TRACE(v);
        // The filter must match the first test's name exactly and leave this one out, or each
        // child would start children of its own.
        const std::string cmd = std::string("OV_MAX_LANES='") + v +
                                "' '" + self + "' --gtest_filter=LanesCap.ChecksKeepUnderTheCapAndFollowTheProcessorBelowIt 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        EXPECT_EQ(pclose(p), 0) << out;
        // Catches a filter that matches nothing, which the exit status alone may not show.
        EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    }
}

} // namespace
