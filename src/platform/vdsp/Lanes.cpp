#include "platform/vdsp/Lanes.h"

#include <algorithm>
#include <cstdlib>

namespace lanes {

namespace {

// A local static, so other files' initialisers may ask before this file's have run.
int cap()
{
    static const int c = [] {
        const char* s = std::getenv("OV_MAX_LANES");
        if (!s || !*s)
            return 16;
        const int v = std::atoi(s);
        return v >= 16 ? 16 : v >= 8 ? 8 : 4;
    }();
    return c;
}

int detect()
{
    if (hasAvx512())
        return 16;
    if (hasAvx2Fma())
        return 8;
    return 4;
}

const int g_widest = detect();

} // namespace

// __builtin_cpu_init first: asked from initialisers that may run before the runtime's own.
bool hasAvx() { return __builtin_cpu_init(), cap() >= 8 && __builtin_cpu_supports("avx"); }
bool hasAvx2() { return __builtin_cpu_init(), cap() >= 8 && __builtin_cpu_supports("avx2"); }
bool hasAvx2Fma() { return hasAvx2() && __builtin_cpu_supports("fma"); }
bool hasAvx512()
{
    __builtin_cpu_init();
    return cap() >= 16 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
}

// Set at load (before that, 0: the four-lane forms, which give the same bits).
std::atomic<int> g_width{g_widest};

int widest() { return g_widest ? g_widest : detect(); }

void useWidth(int w)
{
    g_width.store(w >= 16 ? std::min(16, widest()) : w >= 8 ? std::min(8, widest()) : 4, std::memory_order_relaxed);
}

} // namespace lanes
