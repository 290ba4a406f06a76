#pragma once

// Owned float buffer; reallocates (zero-filled) only when the count changes.
struct AutoBuffer {
    int count = 0;
    float* data = nullptr;
    bool owned = false;

    AutoBuffer() = default;
    explicit AutoBuffer(int n) { resizeTo(n); }
    AutoBuffer(const AutoBuffer&) = delete;
    AutoBuffer& operator=(const AutoBuffer&) = delete;
    AutoBuffer(AutoBuffer&& o) noexcept : count(o.count), data(o.data), owned(o.owned) { o.count = 0; o.data = nullptr; o.owned = false; }
    AutoBuffer& operator=(AutoBuffer&& o) noexcept;
    ~AutoBuffer() { release(); }

    float* resizeTo(int n);
    void release();
    void clear(); // zero the contents, keep the size
    float& operator[](int i) { return data[i]; }
    const float& operator[](int i) const { return data[i]; }
};
