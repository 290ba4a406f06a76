#pragma once
#include "dsp/framework/LibCommon.h"

namespace test {
// Sets the process-wide sample rate for one scope and restores it.
class RateGuard {
public:
    explicit RateGuard(float rate) : m_old(LibCommon::sampleRate) { LibCommon::sampleRate = rate; }
    ~RateGuard() { LibCommon::sampleRate = m_old; }
    RateGuard(const RateGuard&) = delete;
    RateGuard& operator=(const RateGuard&) = delete;

private:
    float m_old;
};
} // namespace test
