/*
 * Manages one heap array of floats, freeing the old one before a new size or a moved-in buffer
 * takes its place.
 */
#include "dsp/framework/AutoBuffer.h"

#include <cstring>

AutoBuffer& AutoBuffer::operator=(AutoBuffer&& o) noexcept {
    if (this != &o) {
        release();
        count = o.count; data = o.data; owned = o.owned;
        o.count = 0; o.data = nullptr; o.owned = false;
    }
    return *this;
}

float* AutoBuffer::resizeTo(int n) {
    // Asking for the same size returns the old contents as they are, not zeroed.
    if (n == count) return data;
    release();
    if (n <= 0) return nullptr;
    data = new float[size_t(n)];
    std::memset(data, 0, sizeof(float) * size_t(n));
    count = n;
    owned = true;
    return data;
}

void AutoBuffer::release() {
    if (owned) delete[] data;
    count = 0;
    data = nullptr;
    owned = false;
}

void AutoBuffer::clear() {
    if (data && count > 0) std::memset(data, 0, sizeof(float) * size_t(count));
}
