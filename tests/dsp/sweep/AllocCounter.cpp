/*
 * Routes the replaced global new operators through two helpers that bump a per-thread counter
 * while that thread is armed, then take memory from the C heap. A scope zeroes the counter and
 * arms the thread when built, and disarms it when destroyed. Both variables belong to the thread,
 * so a scope must be built, read and destroyed on the same one. Direct malloc calls and deletes
 * leave the count alone.
 */
#include "AllocCounter.h"

#include <cstdlib>
#include <new>

namespace {
// Plain thread-locals: no constructor runs, so they work during static initialisation too.
thread_local int t_armed = 0;
thread_local size_t t_count = 0;

void* allocate(std::size_t n) {
    if (t_armed) ++t_count;
    // malloc(0) may return null, which the check below would take for exhaustion, so an empty
    // request asks for one byte.
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

void* allocateAligned(std::size_t n, std::align_val_t al) {
    if (t_armed) ++t_count;
    std::size_t a = static_cast<std::size_t>(al);
    // posix_memalign rejects alignments below the pointer size: with 8-byte pointers, a request
    // for 4 is raised to 8.
    if (a < sizeof(void*)) a = sizeof(void*);
    void* p = nullptr;
    if (posix_memalign(&p, a, n ? n : 1) != 0) throw std::bad_alloc();
    return p;
}
} // namespace

namespace sweep {
AllocScope::AllocScope() {
    t_count = 0;
    // A depth, not a flag: two nested scopes take it through 1, 2, 1, so counting goes on after
    // the inner one ends.
    ++t_armed;
}
AllocScope::~AllocScope() { --t_armed; }
size_t AllocScope::count() const { return t_count; }
} // namespace sweep

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
// An exception leaving a noexcept function would terminate the program, so bad_alloc becomes null
// here.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t n, std::align_val_t al) { return allocateAligned(n, al); }
void* operator new[](std::size_t n, std::align_val_t al) { return allocateAligned(n, al); }
void* operator new(std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
    try {
        return allocateAligned(n, al);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
    try {
        return allocateAligned(n, al);
    } catch (...) {
        return nullptr;
    }
}

// free releases both malloc and posix_memalign memory, so every delete form can ignore its size
// and alignment.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
