/*
 * Swaps two entries once both indexes are checked; an entry that is not a CFx is swapped without a
 * reset.
 */
#include "engine/CFxs.h"

#include "engine/CFx.h"

bool CFxs::Exchange(int a, int b) {
    std::lock_guard<CppLock> g(lock);
    const int n = int(items.size());
    if (a < 0 || b < 0 || a >= n || b >= n) return refuse("Exchange", a < 0 || a >= n ? a : b);
    if (auto* fa = dynamic_cast<CFx*>(items[size_t(a)])) fa->Reset();
    if (auto* fb = dynamic_cast<CFx*>(items[size_t(b)])) fb->Reset();
    return exchangeLocked(a, b);
}
