#pragma once
#include <cmath>

#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/framework/AutoBuffer.h"

// The band split and three-band mix of splitAndMix (below) for one sample, its state in locals,
// for loops that run several stages per sample (their recursions then overlap); keep() stores
// the state back.
struct SplitRun {
    float b1, a1, b2, a2, y1, y2, g0, g1, g2;
    float operator()(float x)
    {
        y1 = b1 * x - a1 * y1;
        y2 = b2 * x - a2 * y2;
        const float mid = y2 - y1, top = x - y2;
        return (y1 * g0 + mid * g1) + top * g2;
    }
    static SplitRun of(const FiltOnePole& s1, const FiltOnePole& s2, float g0, float g1, float g2)
    {
        return {s1.getB0(), s1.getA1(), s2.getB0(), s2.getA1(), s1.getState(), s2.getState(), g0, g1, g2};
    }
    void keep(FiltOnePole& s1, FiltOnePole& s2) const
    {
        s1.setSmoothState(y1);
        s2.setSmoothState(y2);
    }
};

// The band split and mix of one stage held in the order the two-channel passes load it:
// c = b1 b2 a1 a2 (the two low-passes) then g0 g1 g2 and a zero, y = the low-passes' memories.
// Two stages' c and y then interleave into lanes with one unpack each.
struct SplitPack {
    alignas(16) float c[8] = {1.f, 1.f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f};
    alignas(8) float y[2] = {0.f, 0.f};

    // Low-pass k (0 or 1) to y = c x + (1 - c) y1; a coefficient that is not finite is refused
    // and the one before kept, each on its own.
    void setSplit(int k, float coef)
    {
        const float a = -(1.f - coef);
        if (std::isfinite(coef)) c[k] = coef;
        if (std::isfinite(a)) c[2 + k] = a;
    }
    void setGains(float g0, float g1, float g2) { c[4] = g0, c[5] = g1, c[6] = g2; }
    float gain(int band) const { return c[4 + band]; }
    void clearState() { y[0] = y[1] = 0.f; }
    SplitRun run() const { return {c[0], c[2], c[1], c[3], y[0], y[1], c[4], c[5], c[6]}; }
    void keep(const SplitRun& r) { y[0] = r.y1, y[1] = r.y2; }
};

// One knob turned into a three-band tone change (low / mid / high split by two one-pole
// low-passes); band gains and split coefficients come from a 5 x 5 table owned by the caller.
// Row r is knob r/4; columns gL, gM, gH, c1, c2 (c = 1 - exp(-2 pi f / fs)).
class GainKnob {
public:
    GainKnob();

    void setKnobData(const float (*table)[5]) { pGainTable = table; }
    void setKnob(float knob);
    void updateParameters();
    void process(const float* in, float* out, unsigned n);
    // Zeroes the band-split memories; snapToTargets ends the gain glide at once.
    void clearState() { m_split.clearState(); }
    void snapToTargets()
    {
        m_split.setGains(m_target[0], m_target[1], m_target[2]);
        m_settled = false;
    }

    float getKnob() const { return m_knob; }
    float getTargetGain(int band) const { return m_target[band]; }
    float getGain(int band) const { return m_split.gain(band); }
    float getC1() const { return m_c1; }
    float getC2() const { return m_c2; }

    static constexpr double kGlide = 0.02809301250211038;

    // process() of one chunk (n up to DSPLib::kMaxBlockSize) for a loop that runs other stages
    // beside it: run() takes the chunk's glide step and hands out the mix, keep() stores it.
    SplitRun run()
    {
        stepGlide();
        return m_split.run();
    }
    void keep(const SplitRun& r) { m_split.keep(r); }
    // The same for a two-channel pass: the chunk's glide step taken, the stage whole.
    SplitPack& pack()
    {
        stepGlide();
        return m_split;
    }

private:
    void processChunk(const float* in, float* out, int n);
    // Settled gains skip the call: it would spill a joint kernel's lanes for nothing.
    void stepGlide()
    {
        if (!m_settled) glide();
    }
    void glide();

    SplitPack m_split; // the band split, its memories and the gliding band gains
    float m_knob = 0.f;
    float m_target[3] = {0.f, 0.f, 0.f};
    float m_c1 = 1.f, m_c2 = 1.f;
    // The glide gave every gain back bit for bit: each later step would too, until the
    // targets or gains are set again.
    bool m_settled = false;
    const float (*pGainTable)[5] = nullptr;
};

// The two band-split low-passes and the three-band mix in one pass, so the two recursions
// overlap instead of each waiting on its own previous output. Per sample each split is
// FiltOnePole::LPF_Process's step, then mid = split2 - split1, high = in - split2, and
// low g0 + mid g1, then + high g2: the same bits as running the passes one after another.
// in may equal out. y1 and y2 are the memories, in and out.
inline void splitAndMixRun(float b1, float a1, float b2, float a2, float& y1In, float& y2In, const float* in,
                           float* out, int n, float g0, float g1, float g2) {
    float y1 = y1In, y2 = y2In;
    int i = 0;
    // Two samples a pass, both read first (in may equal out): half the loop overhead.
    for (; i + 2 <= n; i += 2) {
        const float x = in[i], xn = in[i + 1];
        y1 = b1 * x - a1 * y1;
        y2 = b2 * x - a2 * y2;
        const float mid = y2 - y1, top = x - y2;
        out[i] = (y1 * g0 + mid * g1) + top * g2;
        y1 = b1 * xn - a1 * y1;
        y2 = b2 * xn - a2 * y2;
        const float midn = y2 - y1, topn = xn - y2;
        out[i + 1] = (y1 * g0 + midn * g1) + topn * g2;
    }
    for (; i < n; ++i) {
        const float x = in[i];
        y1 = b1 * x - a1 * y1;
        y2 = b2 * x - a2 * y2;
        const float mid = y2 - y1, top = x - y2;
        out[i] = (y1 * g0 + mid * g1) + top * g2;
    }
    y1In = y1;
    y2In = y2;
}

// splitAndMixRun with the splits held in two FiltOnePole low-passes.
inline void splitAndMix(FiltOnePole& split1, FiltOnePole& split2, const float* in, float* out, int n, float g0,
                        float g1, float g2) {
    float y1 = split1.getState(), y2 = split2.getState();
    splitAndMixRun(split1.getB0(), split1.getA1(), split2.getB0(), split2.getA1(), y1, y2, in, out, n, g0, g1, g2);
    split1.setSmoothState(y1);
    split2.setSmoothState(y2);
}

// splitAndMixRun of a packed stage with its own gains.
inline void splitAndMix(SplitPack& p, const float* in, float* out, int n) {
    splitAndMixRun(p.c[0], p.c[2], p.c[1], p.c[3], p.y[0], p.y[1], in, out, n, p.c[4], p.c[5], p.c[6]);
}

// Sets a one-pole low-pass to y = c x + (1 - c) y1 (the band split's form).
inline void setSplitCoeff(FiltOnePole& f, float c) {
    f.setB0(c);
    f.setA1(-(1.f - c));
}
