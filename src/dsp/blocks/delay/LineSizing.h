#pragma once
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/LibCommon.h"

#include <cmath>

// Sizing delay lines for the rate, shared by every effect whose line holds a time: lines are
// allocated once at the size of the highest supported rate, and a rate change only moves the
// working length and clears them, so it never reallocates.
namespace LineSizing {

// Samples a line needs to hold `seconds` at the highest supported rate (with a few to spare).
inline int capacityFor(double seconds) { return int(std::ceil(seconds * double(DSPLib::kMaxSampleRate))) + 4; }

// Working length of a line of nominal `seconds` at `rate`, kept within the allocation.
inline int lengthFor(double seconds, float rate, int capacity) {
    int n = int(float(rate) * float(seconds));
    if (n < 2) n = 2;
    return n > capacity ? capacity : n;
}

// Working length of a line that keeps its 44100 Hz length at lower rates and holds the same
// time at higher ones, so a rate change never shortens the longest delay below the 44.1 kHz one.
inline int heldLength(double seconds, float rate, int capacity) {
    const int base = lengthFor(seconds, 44100.f, capacity);
    if (!(rate > 44100.f)) return base;
    return lengthFor(seconds, std::fmin(rate, DSPLib::kMaxSampleRate), capacity);
}

// Working length after a rate change for a line that follows only the rates above 44100 Hz up to
// the highest supported one; at any other rate it keeps `current`.
inline int lengthAtRate(int current, double seconds, float rate, int capacity) {
    if (rate > 44100.f && rate <= DSPLib::kMaxSampleRate) return lengthFor(seconds, rate, capacity);
    return current;
}

// Starts a line afresh at working length `length`: cleared, and its write position back inside
// the length (at 0 when `moved`, for lines whose positions count from a changed length).
inline void restart(AutoBuffer& line, int& write, int length, bool moved) {
    if (moved || write >= length || write < 0) write = 0;
    line.clear();
}

// After a rate change: the working length for `seconds` at `rate` (see lengthAtRate), the write
// position at 0 where the length moved, and the line cleared. Returns whether the length moved.
inline bool resizeForRate(AutoBuffer& line, int& length, int& write, double seconds, float rate) {
    const int n = lengthAtRate(length, seconds, rate, line.count);
    const bool moved = n != length;
    length = n;
    restart(line, write, length, moved);
    return moved;
}

// A line whose storage follows the rate: makes room for `n` samples, growing the storage only
// when they do not fit (a rate change that needs no more never allocates), and clears it.
// Returns n, the working length; the storage may hold more.
inline int fit(AutoBuffer& line, int n) {
    if (line.count < n) line.resizeTo(n);
    line.clear();
    return n;
}

} // namespace LineSizing
