#pragma once
#include <cstdint>

namespace DSPLib {

// A random source owned by one effect instance: the additive lagged-Fibonacci generator of the
// C library's rand() (degree 31, separation 3), seeded like a process that never called srand.
// Each instance draws the same sequence whatever other instances or threads do, so two effects
// with the same settings sound the same in any order of construction.
class RandomSource {
public:
    explicit RandomSource(uint32_t seed = 1) { setSeed(seed); }

    void setSeed(uint32_t seed) {
        int32_t r[34];
        r[0] = int32_t(seed == 0 ? 1 : seed);
        for (int i = 1; i < 31; ++i) {
            // 16807 * r mod (2^31 - 1), by Schrage's method as the C library does it.
            const int32_t hi = r[i - 1] / 127773, lo = r[i - 1] % 127773;
            int32_t w = 16807 * lo - 2836 * hi;
            if (w < 0) w += 2147483647;
            r[i] = w;
        }
        for (int i = 0; i < 31; ++i) m_state[i] = uint32_t(r[i]);
        m_front = 3;
        m_rear = 0;
        for (int i = 0; i < 310; ++i) next();
    }

    // The next value in 0 .. 2^31 - 1.
    uint32_t next() {
        m_state[m_front] += m_state[m_rear];
        const uint32_t out = (m_state[m_front] >> 1) & 0x7fffffffu;
        if (++m_front >= 31) m_front = 0;
        if (++m_rear >= 31) m_rear = 0;
        return out;
    }

    // The next value scaled by 2^-31, in [0, 1).
    double uniform() { return double(next()) / 2147483648.0; }

private:
    uint32_t m_state[31] = {};
    int m_front = 3;
    int m_rear = 0;
};

} // namespace DSPLib
