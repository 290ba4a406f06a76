#pragma once
// Helpers shared by the amp designer's stages.
#include <algorithm>
#include <cmath>
#include <string>

#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/framework/FxCommon.h"
#include "dsp/framework/ParamTable.h"
#include "dsp/framework/TextFormat.h"

namespace Designer {

// A twin pass walks the call in blocks of at most kMaxBlockSize, both channels' buffers at each
// block's start: block(inA, outA, inB, outB, n). False (nothing run) for an empty call or calls
// of different lengths.
template <class Block>
bool twinBlocks(const IFxCommon::ProcessParam& mine, const IFxCommon::ProcessParam& theirs, Block&& block) {
    const int frames = mine.iSamples;
    if (frames < 1 || theirs.iSamples != frames) return false;
    // One block a call, out of the loop: inlined into it, the block's member addresses were
    // hoisted and spilled before the first block, a fixed cost at short calls.
    const auto one = [&](int pos, int n) __attribute__((noinline)) {
        block(mine.ppIn[0] + pos, mine.ppOut[0] + pos, theirs.ppIn[0] + pos, theirs.ppOut[0] + pos, n);
    };
    for (int pos = 0; pos < frames; pos += DSPLib::kMaxBlockSize) one(pos, std::min(frames - pos, DSPLib::kMaxBlockSize));
    return true;
}

// At four times the rate a band near 10 or 20 Hz has its poles within a rounding of z = 1, and
// the single-precision coefficients can put one outside: the band then grows without bound even
// with the knobs still. Such a design takes the nearest denominator with no pole outside (a1 a
// few steps toward zero); every other design keeps its coefficients.
inline void keepStable(FiltBiquad& f) {
    float a1 = f.getA1();
    const float a2 = f.getA2();
    if (!(std::fabs(a2) < 1.f)) return;
    for (int step = 0; step < 16 && std::fabs(double(a1)) > 1.0 + double(a2); ++step) a1 = std::nextafter(a1, 0.f);
    if (a1 != f.getA1()) f.setCoeffs(f.getB0(), f.getB1(), f.getB2(), a1, a2);
}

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

// dbGain for a figure that is asked for every block but moves only now and then (the sag steps,
// a knob): the power is taken again only when the figure changed.
class CachedDbGain {
public:
    float operator()(double db) {
        if (!m_valid || db != m_db) {
            m_db = db;
            m_gain = dbGain(db);
            m_valid = true;
        }
        return m_gain;
    }

private:
    double m_db = 0.0;
    float m_gain = 1.f;
    bool m_valid = false;
};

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

// The code values of choices by item (item x 0.001) as single-precision constants, for the
// exact comparisons the stages make (0.001f * 9 is not 0.009f).
inline constexpr float kCodes[30] = {0.000f, 0.001f, 0.002f, 0.003f, 0.004f, 0.005f, 0.006f, 0.007f, 0.008f, 0.009f, 0.010f, 0.011f, 0.012f, 0.013f, 0.014f, 0.015f, 0.016f, 0.017f, 0.018f, 0.019f, 0.020f, 0.021f, 0.022f, 0.023f, 0.024f, 0.025f, 0.026f, 0.027f, 0.028f, 0.029f};
inline int codeIndex(float k, int count) {
    for (int i = 0; i < count && i < 30; ++i)
        if (k == kCodes[i]) return i;
    return -1;
}

// The stages name their parameters by index.
inline constexpr const wchar_t* kIndexNames[] = {L"0",  L"1",  L"2",  L"3",  L"4",  L"5",  L"6",  L"7",  L"8",  L"9",
                                                 L"10", L"11", L"12", L"13", L"14", L"15", L"16", L"17", L"18", L"19",
                                                 L"20", L"21", L"22", L"23", L"24", L"25", L"26", L"27", L"28", L"29",
                                                 L"30", L"31", L"32", L"33", L"34", L"35", L"36", L"37", L"38", L"39"};
inline constexpr DSPLib::ParamSpec knob(int index, float def) { return DSPLib::knob(kIndexNames[index], def); }

// A peak whose gain glides 1 % of the way in dB per block towards its target (a fixed-frequency
// peak); a reset lands it on the target, so a power switch starts from the settled sound.
class GlidingPeak {
public:
    void setFreq(float hz, float q) {
        m_hz = hz;
        m_q = q;
        design();
    }
    void step(float targetDb) {
        if (!std::isfinite(targetDb)) return;
        const float g = float(m_gain + (double(targetDb) - m_gain) * 0.01);
        // Runs every block: once the glide has settled the filter stands, so no redesign.
        if (g == m_gain) return;
        m_gain = g;
        design();
    }
    void snap(float targetDb) {
        if (!std::isfinite(targetDb)) return;
        m_gain = targetDb;
        design();
        m_bq.clearState();
    }
    float gainDb() const { return m_gain; }
    FiltBiquad& filter() { return m_bq; }

private:
    void design() { m_bq.setPK(m_gain, m_hz, m_q); }
    FiltBiquad m_bq;
    float m_hz = 1000.f, m_q = 1.f, m_gain = 0.f;
};

} // namespace Designer
