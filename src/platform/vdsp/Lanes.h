#pragma once
// Four float lanes in one vector register (GCC/Clang vector extensions), for loops that fuse a
// chain of vector-layer calls into one pass. Each lane does plain float operations, so a fused
// pass written in the order of the chain gives the chain's bits; at short blocks it saves the
// calls and the passes over scratch arrays, which then cost as much as the arithmetic.
#include <atomic>
#include <cstring>

namespace lanes {

// The widest float register the wide loops of the vector layer and the spectral code use: 16
// lanes with AVX-512 (F, DQ, VL, BW), 8 with AVX2 and FMA, else 4. Every width gives the same
// bits; width() is the one in use, narrower when a test chooses so with useWidth (16, 8, or
// anything else for 4; never wider than the processor runs).
int widest();
extern std::atomic<int> g_width;
inline int width() { return g_width.load(std::memory_order_relaxed); }
void useWidth(int lanes);

// The run-time processor checks of every module, all under one cap: OV_MAX_LANES=8 (or 4) in the
// environment, read once, keeps the AVX-512 (and AVX/AVX2) forms off, to test the narrower forms
// on a wide machine or to get round a processor that reports more than it runs. Safe to call from
// other files' static initialisers.
bool hasAvx();     // AVX, cap 8 or more
bool hasAvx2();    // AVX2, cap 8 or more
bool hasAvx2Fma(); // AVX2 and FMA, cap 8 or more
bool hasAvx512();  // AVX-512 F, DQ, VL and BW, cap 16

typedef float V4 __attribute__((vector_size(16)));

template <class T> inline T splat(float v);
template <> inline float splat<float>(float v) { return v; }
template <> inline V4 splat<V4>(float v) { return V4{v, v, v, v}; }

inline V4 load(const float* p)
{
    V4 x;
    std::memcpy(&x, p, sizeof x);
    return x;
}
inline void store(float* p, V4 x) { std::memcpy(p, &x, sizeof x); }
inline float load1(const float* p) { return *p; }

// lo below, hi above, anything else (NaN too) through: x < lo ? lo : (x > hi ? hi : x).
inline float clip(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }
inline V4 clip(V4 x, float lo, float hi)
{
    const V4 l = splat<V4>(lo), h = splat<V4>(hi);
    return x < l ? l : (x > h ? h : x);
}

// f(i, tag) for i = 0, 4, 8 ... in groups of four (tag a V4), then for each remaining i alone
// (tag a float); f loads and stores through load/store (V4) or plain indexing (float).
template <class F>
inline void each(int n, F f)
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        f(i, V4{});
    for (; i < n; ++i)
        f(i, 0.f);
}

template <class T> inline T get(const float* p);
template <> inline float get<float>(const float* p) { return *p; }
template <> inline V4 get<V4>(const float* p) { return load(p); }
inline void put(float* p, float x) { *p = x; }
inline void put(float* p, V4 x) { store(p, x); }

} // namespace lanes
