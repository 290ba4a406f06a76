#include "platform/vdsp/Lanes.h"

#include <algorithm>

namespace lanes {

namespace {

int detect()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw"))
        return 16;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return 8;
    return 4;
}

const int g_widest = detect();

} // namespace

// Set at load (before that, 0: the four-lane forms, which give the same bits).
std::atomic<int> g_width{g_widest};

int widest() { return g_widest ? g_widest : detect(); }

void useWidth(int w)
{
    g_width.store(w >= 16 ? std::min(16, widest()) : w >= 8 ? std::min(8, widest()) : 4, std::memory_order_relaxed);
}

} // namespace lanes
