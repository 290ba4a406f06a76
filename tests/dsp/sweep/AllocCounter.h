#pragma once
#include <cstddef>

namespace sweep {

// Counts global operator new calls made on this thread while a scope is alive. The counting
// operators are defined in AllocCounter.cpp and replace the global ones in this test binary.
class AllocScope {
public:
    AllocScope();
    ~AllocScope();
    AllocScope(const AllocScope&) = delete;
    AllocScope& operator=(const AllocScope&) = delete;
    size_t count() const;
};

} // namespace sweep
