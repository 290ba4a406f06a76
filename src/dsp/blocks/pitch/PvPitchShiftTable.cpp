/*
 * The windows lie end to end in one array with a pointer to each start, so a lookup is only a
 * clamp and an index.
 */
#include "dsp/blocks/pitch/PvPitchShiftTable.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pv {

namespace {

struct Table {
    std::vector<float> data;
    const float* start[kOlaWindowCount] = {};
    Table()
    {
        size_t total = 0;
        for (int L = kOlaMinLength; L <= kOlaMaxLength; ++L)
            total += size_t(L);
        // Sized in full before any pointer is taken, since a later reallocation would leave them
        // dangling.
        data.resize(total);
        float* w = data.data();
        for (int L = kOlaMinLength; L <= kOlaMaxLength; ++L) {
            start[L - kOlaMinLength] = w;
            for (int i = 0; i < L - 1; ++i)
                w[i] = float(0.5 - 0.5 * std::cos(M_PI * double(i) / (double(L) - 0.5)));
            w[L - 1] = 1.0f;
            w += L;
        }
    }
};

const Table& table()
{
    // Built on first call, so a static initialiser that runs earlier still gets a complete table.
    static const Table t;
    return t;
}

// Builds the table while the library loads.
[[maybe_unused]] const Table& g_built = table();

} // namespace

const float* ola_window_all(int index)
{
    return table().start[std::clamp(index, 0, kOlaWindowCount - 1)];
}

const float* ola_window(int L) { return ola_window_all(L - kOlaMinLength); }

} // namespace pv
