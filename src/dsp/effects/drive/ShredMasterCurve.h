#pragma once
#include "dsp/blocks/curves/AudioNonLinearCurve.h"

// The Shred Master's rational tube curve (both generations). Its denominator reaches zero at
// 3|x| = 3.157, where the curve would blow up; inputs are held inside |x| <= 2/3, where the
// curve has already flattened (about 2.27 at the limit), so a hot input clips instead.
namespace ShredMasterCurve {
inline constexpr float kInputLimit = 2.f / 3.f;

inline void set(AudioNonLinearCurve& c) {
    c.setRational(3.0f, 1.0f, 0.0f, 0.5f, -0.14147711f, 0.0011872788f, 0.26020661f, -0.0825595f);
}

// The same curve at another pre-gain holds its input inside 2 / preGain.
inline void process(const AudioNonLinearCurve& c, float* buf, int n, float limit = kInputLimit) {
    for (int i = 0; i < n; ++i) {
        const float x = buf[i];
        buf[i] = x > limit ? limit : (x < -limit ? -limit : x);
    }
    c.vDSP_rationalProcess(buf, buf, n);
}
} // namespace ShredMasterCurve
