#include "platform/vdsp/Lanes.h"

#include <algorithm>
#include <atomic>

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

std::atomic<int> g_chosen{0}; // 0: the widest

} // namespace

int widest()
{
    static const int w = detect();
    return w;
}

namespace {
// Detected at load, so no audio thread meets the first call's initialisation.
const int g_atLoad = widest();
} // namespace

int width()
{
    const int c = g_chosen.load(std::memory_order_relaxed);
    return c ? c : widest();
}

void useWidth(int w)
{
    g_chosen.store(w >= 16 ? std::min(16, widest()) : w >= 8 ? std::min(8, widest()) : 4, std::memory_order_relaxed);
}

} // namespace lanes
