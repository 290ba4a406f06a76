#pragma once
#include "dsp/blocks/delay/LineSizing.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/gain/KnobLaws.h"
#include "dsp/framework/LibCommon.h"

#include <climits>
#include <cmath>
#include <cstring>

// Pieces shared by the delay family: line sizing, delay glide and the interpolated tap.
namespace DelayFx {

// Loops without a clipper stay just below unity so a maximum setting still dies away.
inline constexpr float kMaxLinearFeedback = 0.98f;

// Line sizing is shared with the other families that hold a time in a line.
using LineSizing::capacityFor;
using LineSizing::heldLength;
using LineSizing::lengthFor;

// One glide step of a delay toward its target; snaps within `snap` samples, and also once a step
// no longer moves the stored float (a slow glide toward a long delay stalls a few samples short).
inline float glide(float current, float target, double coef, float snap) {
    const float next = KnobLaw::glideSnap(current, target, coef, snap);
    return next == current ? target : next;
}

// int(std::floor(p)) without the library call, whose rounding-mode dance costs more than a
// line read; the same integer for every p, NaN and out-of-range values included.
inline int floorIndex(double p) {
    const int i = int(p);
    return double(i) > p && i != INT_MIN ? i - 1 : i;
}

// Linear read `delay` samples behind the write position w (w already advanced).
inline float readInterp(const float* line, int L, int w, double delay) {
    double r = double(w) - double(delay);
    if (r < 0.0) r += double(L);
    int j = floorIndex(r);
    double f;
    if (j >= L) {
        j = 0;
        f = 0.0;
    } else {
        if (j < 0) j = 0;
        f = r - double(j);
    }
    int j1 = j + 1;
    if (j1 >= L) j1 = 0;
    return float(double(line[j]) * (1.0 - f) + double(line[j1]) * f);
}

// Decaying loops end in zeros, not subnormals.
inline float flush(float v) { return std::fabs(v) < 1e-25f ? 0.f : v; }

// Largest target a line of length L accepts (the read stays behind the write).
inline float maxDelayFor(int L) { return float(L - 2); }

inline float limitDelay(float samples, int L) {
    if (!(samples >= 0.f)) return 0.f;
    const float hi = maxDelayFor(L);
    return samples > hi ? hi : samples;
}

// FiltBiquad::tick's arithmetic term for term (the output rounded to float before it feeds
// back), with its state in locals for loops whose stores could alias the filter's members.
struct TickRun {
    float b0, b1, b2, a1, a2;
    FiltBiquad::Run mem; // the filter's memory, kept back by keep()
    static TickRun of(const FiltBiquad& f) {
        return {f.getB0(), f.getB1(), f.getB2(), f.getA1(), f.getA2(), f.run()};
    }
    float operator()(float x) {
        const float y = static_cast<float>(static_cast<double>(b0 * x) + mem.y1);
        mem.y1 = mem.y2 + static_cast<double>(b1 * x) - static_cast<double>(a1) * y;
        mem.y2 = static_cast<double>(b2 * x) - static_cast<double>(a2) * y;
        return y;
    }
    void keep(FiltBiquad& f) const { f.keep(mem); }
};

} // namespace DelayFx

#include <string>

#include "dsp/blocks/lfo/DelayBPM.h"
#include "dsp/framework/TextFormat.h"

namespace DelayFx {

// Sync switch: below 0.5 the times follow the tempo ("ON"), from 0.5 up they are free.
inline bool isFreeTime(float syncValue) { return syncValue >= 0.5f; }
inline std::wstring syncText(float syncValue) { return isFreeTime(syncValue) ? L"OFF" : L"ON"; }

// Tempo-synced time in samples of note knob k at bpm.
inline float tempoSamples(float k, float bpm, float rate) {
    return float(double(DelayBPM::getBPMTime(k, bpm)) * double(rate));
}

// Free time in samples; the product is formed in double.
inline float freeSamples(double seconds, float rate) { return float(double(rate) * seconds); }

} // namespace DelayFx
