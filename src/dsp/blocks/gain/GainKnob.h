#pragma once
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
    void clearState() { m_split1.clearState(); m_split2.clearState(); }
    void snapToTargets()
    {
        for (int b = 0; b < 3; ++b) m_gain[b] = m_target[b];
        m_settled = false;
    }

    float getKnob() const { return m_knob; }
    float getTargetGain(int band) const { return m_target[band]; }
    float getGain(int band) const { return m_gain[band]; }
    float getC1() const { return m_c1; }
    float getC2() const { return m_c2; }

    static constexpr double kGlide = 0.02809301250211038;

    // process() of one chunk (n up to DSPLib::kMaxBlockSize) for a loop that runs other stages
    // beside it: run() takes the chunk's glide step and hands out the mix, keep() stores it.
    SplitRun run()
    {
        stepGlide();
        return SplitRun::of(m_split1, m_split2, m_gain[0], m_gain[1], m_gain[2]);
    }
    void keep(const SplitRun& r) { r.keep(m_split1, m_split2); }

private:
    void processChunk(const float* in, float* out, int n);
    // Settled gains skip the call: it would spill a joint kernel's lanes for nothing.
    void stepGlide()
    {
        if (!m_settled) glide();
    }
    void glide();

    FiltOnePole m_split1, m_split2;
    float m_knob = 0.f;
    float m_target[3] = {0.f, 0.f, 0.f};
    float m_gain[3] = {0.f, 0.f, 0.f};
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
// in may equal out.
inline void splitAndMix(FiltOnePole& split1, FiltOnePole& split2, const float* in, float* out, int n, float g0,
                        float g1, float g2) {
    const float b1 = split1.getB0(), a1 = split1.getA1(), b2 = split2.getB0(), a2 = split2.getA1();
    float y1 = split1.getState(), y2 = split2.getState();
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
    split1.setSmoothState(y1);
    split2.setSmoothState(y2);
}

// Sets a one-pole low-pass to y = c x + (1 - c) y1 (the band split's form).
inline void setSplitCoeff(FiltOnePole& f, float c) {
    f.setB0(c);
    f.setA1(-(1.f - c));
}
