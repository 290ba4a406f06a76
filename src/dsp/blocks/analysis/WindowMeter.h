#pragma once
#include "dsp/framework/LibCommon.h"

#include <atomic>
#include <cmath>

// Level meter for the display: the peak of |x| over 50 ms windows, published when a window
// closes for a reader on another thread. The sample that closes a window is not measured (the
// meters of the pedals and echoes have always skipped it, and their readings are compared).
// The window follows the calling thread's rate, so an instance prepared at any rate counts
// its own 50 ms.
class WindowMeter {
public:
    static constexpr float kWindowSeconds = 0.05f;

    // `restPeak` is where the running peak starts and returns to after each window (some
    // meters start just above zero, so that silence reads a finite level).
    explicit WindowMeter(float restPeak = 0.f) : m_fRest(restPeak), m_fPeak(restPeak), m_fPublished(restPeak) {}
    WindowMeter(const WindowMeter&) = delete;
    WindowMeter& operator=(const WindowMeter&) = delete;

    // Starts a fresh window and publishes the rest value.
    void reset() {
        m_iCount = 0;
        m_fPeak = m_fRest;
        m_fPublished.store(m_fRest, std::memory_order_relaxed);
    }

    void push(float x) {
        if (float(m_iCount) < kWindowSeconds * LibCommon::sampleRate) {
            const float a = std::fabs(x);
            if (a > m_fPeak) m_fPeak = a;
            ++m_iCount;
            return;
        }
        m_fPublished.store(m_fPeak, std::memory_order_relaxed);
        m_iCount = 0;
        m_fPeak = m_fRest;
    }
    void push(const float* x, int n) {
        for (int i = 0; i < n; ++i) push(x[i]);
    }

    // Last published peak, linear (any thread).
    float peak() const { return m_fPublished.load(std::memory_order_relaxed); }
    // Last published peak in dB; a zero peak reads `silentDb`.
    float levelDb(float silentDb) const {
        const float p = peak();
        return p > 0.f ? 20.f * std::log10(p) : silentDb;
    }

private:
    float m_fRest;
    int m_iCount = 0;
    float m_fPeak;
    std::atomic<float> m_fPublished;
};
