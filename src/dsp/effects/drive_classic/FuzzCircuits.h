#pragma once
#include "dsp/blocks/resample/OversampleFrame.h"
#include "dsp/blocks/resample/FiltAliasing.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/framework/AutoBuffer.h"

#include <algorithm>
#include <cmath>

// The five fuzz circuits of the fuzz modeler: mono stages with a 2x oversampled nonlinearity,
// no parameters of their own beyond a gain g. in may equal out; any block length works.
namespace FuzzCircuits {

// One-pole glide toward a target, advanced once per sample.
struct Smooth {
    float current, target, coef;
    float step() { return current += (target - current) * coef; }
    void settle() { current = target; }
    // True when a step no longer moves it: it then stays put until the target moves.
    bool settled() const { return current + (target - current) * coef == current; }
};

// Work buffers and the 2x oversampling frame shared by the circuits.
class Frame {
public:
    Frame();
    void setRate();
    int factor() const { return m_factor; }
    void clear() { m_aa1.clearHistory(); m_aa2.clearHistory(); }
    float* work() { return m_work.data; }
    // Up-samples work[0..n), filters, shapes, filters and down-samples back into work.
    template <class Shape>
    void oversample(int n, Shape&& shape) {
        float* os = m_os.data;
        OversampleFrame::up(m_aa1, os, m_factor, m_work.data, n);
        shape(os, n * m_factor);
        OversampleFrame::down(m_aa2, os, m_factor, m_work.data, n);
    }
    // The two halves of oversample, for owners that shape two frames in one pass.
    float* up(int n) {
        OversampleFrame::up(m_aa1, m_os.data, m_factor, m_work.data, n);
        return m_os.data;
    }
    void down(int n) { OversampleFrame::down(m_aa2, m_os.data, m_factor, m_work.data, n); }

private:
    int m_factor = 2;
    FiltAliasing m_aa1, m_aa2;
    AutoBuffer m_work, m_os;
};

float audioTaper(float g);

class MaestroFZ1A {
public:
    MaestroFZ1A();
    // The output level stage: below 0.8 in magnitude for any finite input (the ratio is formed first, so rounding cannot pass it).
    static float levelStage(float w) { return 0.8f * (w / (std::fabs(w) + 1.f)); }
    void setGain(float g);
    void onSampleRateChanged();
    // Clears the signal memories and puts the glides at their targets, as after long silence.
    void clear();
    void process(float* in, float* out, int n);

private:
    void chunk(const float* in, float* out, int n);
    Frame m_frame;
    float m_g = 0.5f;
    Smooth m_pre{1.f, 1.f, 0.01f}, m_drive{1.f, 1.f, 0.001f}, m_level{1.f, 1.f, 0.01f};
    FiltBiquad m_lowCutA, m_lowCutB;
    FiltOnePole m_highCut, m_dc1, m_dc2;
    float m_env = 0.f, m_envCoef = 0.f, m_offset = 0.f, m_offsetTarget = 0.1f;
};

// The Si and Ge fuzz faces share one design.
class FuzzFace {
public:
    FuzzFace(bool silicon);
    void setGain(float g);
    void onSampleRateChanged();
    // Clears the signal memories and puts the glides at their targets, as after long silence.
    void clear();
    void process(float* in, float* out, int n);
    // Two faces of one kind (a, b) over a block each, leaving both as their own process calls
    // would, with their serial recursions in one loop so that they overlap.
    static void processPair(FuzzFace& a, float* inA, float* outA, FuzzFace& b, float* inB, float* outB, int n);
    bool silicon() const { return m_si; }
    static float transistor(float x);
    // The output level stage: below 0.7 in magnitude for any finite input (the ratio is formed first, so rounding cannot pass it).
    static float levelStage(float w) { return 0.7f * (w / (std::fabs(w) + 0.1f)); }

private:
    void chunk(const float* in, float* out, int n);
    static void chunkPair(FuzzFace& a, const float* inA, float* outA, FuzzFace& b, const float* inB, float* outB, int n);
    void shapeLanes(float* x, int m) const;
    void post(float* t, float* out, int n);
    void level(float* t, float* out, int n);
    bool m_si;
    Frame m_frame;
    float m_g = 0.5f;
    FiltOnePole m_hp, m_highCut, m_outHp;
    FiltBiquad m_presence;
    float m_presenceHistory[4] = {}; // x2, x1, y2, y1 of the presence peak, run here
    Smooth m_pre{1.f, 1.f, 0.001f}, m_level{0.56234133f, 0.56234133f, 0.01f};
    float m_env = 0.f, m_envCoef = 0.f, m_shift, m_offset;
};
class SiFuzzFace : public FuzzFace {
public:
    SiFuzzFace() : FuzzFace(true) {}
};
class GeFuzzFace : public FuzzFace {
public:
    GeFuzzFace() : FuzzFace(false) {}
};

class BigMuff {
public:
    BigMuff();
    void onSampleRateChanged();
    // Clears the signal memories and puts the glides at their targets, as after long silence.
    void clear();
    void process(float* in, float* out, int n);
    // The owner stores g and sets the pre-gain target itself.
    float g = 0.6f;
    void setPreGainTarget(float t) { m_pre.target = t; }
    static float preGainFor(float g);

private:
    void chunk(const float* in, float* out, int n);
    Frame m_frame;
    float m_tone = 0.5f, m_toneTarget = 0.5f;
    FiltOnePole m_dc1, m_highCut, m_dc2;
    FiltBiquad m_hp, m_clipShelf, m_scoop, m_lowShelf, m_highShelf;
    Smooth m_pre{100.f, 100.f, 0.001f};
};

class ProCoRat {
public:
    ProCoRat();
    // The clipper at twice the rate: within +-0.5 for any finite input.
    static float clip(float x) { return std::clamp(0.6f * x / (std::fabs(x) + 1.f), -0.5f, 0.5f); }
    void setGain(float g);
    void onSampleRateChanged();
    // Clears the signal memories and puts the glides at their targets, as after long silence.
    void clear();
    void process(float* in, float* out, int n);

private:
    void chunk(const float* in, float* out, int n);
    Frame m_frame;
    float m_g = 0.5f;
    FiltBiquad m_lowCut, m_gainPeak, m_trebleCut, m_lowPeak;
    Smooth m_pre{31.622776f, 31.622776f, 0.01f};
    FiltOnePole m_outHp;
};

} // namespace FuzzCircuits
