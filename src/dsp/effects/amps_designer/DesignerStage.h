#pragma once
// Helpers shared by the amp designer's stages.
#include <cmath>
#include <string>

#include "dsp/framework/FxCommon.h"
#include "dsp/framework/TextFormat.h"

namespace Designer {

// A knob value as the stages take it: NaN is refused (false), anything else is clamped to 0..1.
inline bool acceptKnob(float& v) {
    if (std::isnan(v)) return false;
    v = v < 0.f ? 0.f : (v > 1.f ? 1.f : v);
    return true;
}

// A physical design value clamped to [lo, hi]; NaN is refused (false).
inline bool acceptRange(float& v, float lo, float hi) {
    if (std::isnan(v)) return false;
    v = v < lo ? lo : (v > hi ? hi : v);
    return true;
}

// 10^(dB/20) in double, stored as float.
inline float dbGain(double db) { return float(std::pow(10.0, db / 20.0)); }

inline std::wstring tenths(float k) { return wstringWithFormat(L"%1.1f", double(k) * 10.0); }
inline std::wstring onOff(float k, const wchar_t* on, const wchar_t* off) { return k > 0.5f ? on : off; }

// The rate-specific tables of a stage: the one for the running rate, or none for a rate the
// stage keeps no table for (the caller then keeps the table it had).
struct RateTables {
    const float (*t32)[5];
    const float (*t44)[5];
    const float (*t48)[5];
    const float (*t88)[5];
    const float (*t96)[5];
    const float (*forRate(float rate) const)[5] {
        if (rate == 32000.f) return t32;
        if (rate == 44100.f) return t44;
        if (rate == 48000.f) return t48;
        if (rate == 88200.f) return t88;
        if (rate == 96000.f) return t96;
        return nullptr;
    }
};

// Steps a control-rate smoother once per 32 frames of audio, counting frames across blocks so
// that the host's block size does not change how fast it moves.
class Every32 {
public:
    int advance(int frames) {
        m_count += frames > 0 ? frames : 0;
        const int steps = m_count / 32;
        m_count -= steps * 32;
        return steps;
    }

private:
    int m_count = 0;
};

} // namespace Designer
