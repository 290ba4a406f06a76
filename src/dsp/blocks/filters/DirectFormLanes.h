#pragma once

// Biquad sections side by side, one a lane, each lane its own section's direct-form step in its
// order: W lanes, W = 4 for SSE registers, 8 for AVX ones (the vector operators are the same
// arithmetic as the intrinsics). Its callers' targets give the width its instructions.
template <int W> struct DirectFormLanes {
    typedef float V __attribute__((vector_size(4 * W)));
    V b0, b1, b2, a1, a2, x2, x1, y2, y1;
    // The step on x0; the result is y1. By reference, so that no vector crosses a call's ABI.
    __attribute__((always_inline)) const V& operator()(const V& x0) {
        const V y0 = b0 * x0 + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x0;
        y2 = y1;
        y1 = y0;
        return y1;
    }
};
