#pragma once
#include <gtest/gtest.h>

// Calls that break a precondition the code asserts. A build without assertions (NDEBUG) refuses
// them and goes on, which the test checks; a build with assertions stops there, which a death
// test checks instead, and the checks of what follows the refusal are left to the other build.
namespace test {
#ifdef NDEBUG
inline constexpr bool kRefusalsGoOn = true;
#else
inline constexpr bool kRefusalsGoOn = false;
#endif
} // namespace test

#ifdef NDEBUG
#define OV_BREAK_PRECONDITION(statement) statement
#else
// Threadsafe: the process may run threads of its own when the child forks.
#define OV_BREAK_PRECONDITION(statement)                                                                     \
    do {                                                                                                     \
        ::testing::GTEST_FLAG(death_test_style) = "threadsafe";                                              \
        EXPECT_DEATH(statement, "Assertion");                                                                \
    } while (0)
#endif

// A call answering false when refused.
#ifdef NDEBUG
#define OV_EXPECT_REFUSED(call) EXPECT_FALSE(call)
#else
#define OV_EXPECT_REFUSED(call) OV_BREAK_PRECONDITION((void)(call))
#endif
