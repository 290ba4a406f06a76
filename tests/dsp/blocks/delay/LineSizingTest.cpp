#include "dsp/blocks/delay/LineSizing.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr double kSeconds = 2.5;

void scribble(AutoBuffer& line) {
    for (int i = 0; i < line.count; ++i) line[i] = 0.25f + float(i % 7);
}

bool allZero(const AutoBuffer& line) {
    return std::all_of(line.data, line.data + line.count, [](float v) { return v == 0.f; });
}

// A line allocated once for the highest rate, taken through a run of rate changes: each change
// keeps the storage, clears it, and sizes the working length for the rates it follows.
TEST(LineSizing, ResizeForRateKeepsStorageClearsAndSizesForTheRate) {
    struct Step {
        float rate;
        int length; // expected working length after the change
        bool moved;
    };
    const int at44 = LineSizing::lengthFor(kSeconds, 44100.f, LineSizing::capacityFor(kSeconds));
    const Step steps[] = {
        {96000.f, 240000, true}, {96000.f, 240000, false}, {48000.f, 120000, true}, {88200.f, 220500, true},
        {44100.f, 220500, false}, // at and below 44.1 kHz a line keeps the length it has
        {32000.f, 220500, false}, {192000.f, 220500, false}, // past the highest rate too
        {96000.f, 240000, true},
    };
    AutoBuffer line(LineSizing::capacityFor(kSeconds));
    const float* storage = line.data;
    int length = at44, write = 0;
    for (const Step& s : steps) {
        scribble(line);
        write = length - 1; // the last position of the old length
        const bool moved = LineSizing::resizeForRate(line, length, write, kSeconds, s.rate);
        EXPECT_EQ(moved, s.moved) << s.rate;
        EXPECT_EQ(length, s.length) << s.rate;
        EXPECT_EQ(line.data, storage) << "no allocation at " << s.rate;
        EXPECT_TRUE(allZero(line)) << s.rate;
        EXPECT_GE(write, 0) << s.rate;
        EXPECT_LT(write, length) << s.rate;
        if (s.moved) {
            EXPECT_EQ(write, 0) << s.rate;
        }
        if (s.rate > 44100.f && s.rate <= DSPLib::kMaxSampleRate) {
            EXPECT_GE(length, int(kSeconds * double(s.rate)) - 1) << "holds the time at " << s.rate;
        }
    }
}

TEST(LineSizing, RestartPutsTheWritePositionInsideTheLength) {
    struct Case {
        int write, length;
        bool moved;
        int expected;
    };
    const Case cases[] = {{5, 10, false, 5}, {5, 10, true, 0}, {10, 10, false, 0}, {12, 10, false, 0}, {-1, 10, false, 0}};
    for (const Case& c : cases) {
        AutoBuffer line(16);
        scribble(line);
        int w = c.write;
        LineSizing::restart(line, w, c.length, c.moved);
        EXPECT_EQ(w, c.expected) << c.write << " in " << c.length;
        EXPECT_TRUE(allZero(line));
    }
}

TEST(LineSizing, LengthsStayInsideTheAllocation) {
    struct Case {
        double seconds;
        float rate;
        int capacity, expected;
    };
    const Case cases[] = {
        {1.0, 48000.f, 100000, 48000}, {1.0, 48000.f, 1000, 1000}, // clamped to the allocation
        {0.0, 48000.f, 1000, 2},                                   // never below two samples
    };
    for (const Case& c : cases) EXPECT_EQ(LineSizing::lengthFor(c.seconds, c.rate, c.capacity), c.expected);
    const int cap = LineSizing::capacityFor(1.0);
    EXPECT_GE(cap, int(DSPLib::kMaxSampleRate));
    // A held line never gets shorter than its 44.1 kHz length, and follows higher rates.
    EXPECT_EQ(LineSizing::heldLength(1.0, 32000.f, cap), 44100);
    EXPECT_EQ(LineSizing::heldLength(1.0, 96000.f, cap), 96000);
    EXPECT_EQ(LineSizing::heldLength(1.0, 1e6f, cap), int(DSPLib::kMaxSampleRate));
}

// A line whose storage follows the rate grows only when the new length does not fit.
TEST(LineSizing, FitGrowsOnlyWhenTheLengthDoesNotFit) {
    struct Step {
        int n;
        bool grows;
    };
    const Step steps[] = {{100, true}, {100, false}, {50, false}, {200, true}, {150, false}, {200, false}};
    AutoBuffer line;
    for (const Step& s : steps) {
        if (line.count > 0) scribble(line);
        const float* before = line.data;
        const int beforeCount = line.count;
        EXPECT_EQ(LineSizing::fit(line, s.n), s.n);
        EXPECT_GE(line.count, s.n);
        EXPECT_EQ(line.count != beforeCount, s.grows) << s.n;
        if (!s.grows) {
            EXPECT_EQ(line.data, before) << s.n;
        }
        EXPECT_TRUE(allZero(line)) << s.n;
    }
}

} // namespace
