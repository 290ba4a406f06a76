#pragma once
// Waits on a condition instead of a fixed time. The limit only ends a hung test: a loaded or
// sanitised machine may take seconds to schedule a thread, so a test never relies on a short one.
#include <chrono>
#include <thread>

namespace ovtest {

inline constexpr std::chrono::seconds kPatience{60};

// Polls until the predicate holds (true) or the limit passes (false). The predicate is not asked
// again after it held, so it may consume what it looks at.
template <typename F>
bool eventually(F&& done, std::chrono::milliseconds poll = std::chrono::milliseconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(poll);
    }
}

} // namespace ovtest
