#pragma once
#include <cmath>
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/effects/modulation/ModulationUtil.h"
#include "dsp/effects/modulation/PhaserFamily.h"
#include "dsp/framework/AutoBuffer.h"
#include "dsp/framework/ParamFx.h"

namespace modfx {
// The vibes' sweep angles of n samples: twoPi * float(counter) * rate / fs, the counter advanced
// after each and back to 0 where float(counter) * rate reaches fs. The counter run first, the
// angles then four at a time: the same operations per sample as one at a time.
void vibeAngles(int& counter, float twoPi, float rate, float fs, float* out, int n);
// vibeAngles' counter alone: float(counter) of n samples into out, the counter advanced as there.
void vibeCounts(int& counter, float rate, float fs, float* out, int n);
} // namespace modfx

struct RotorLine;
namespace modfx {
// RotorLine::run over one chunk with AVX2: every read position first, then the chunk's writes,
// then the reads eight at a time. Only where no read meets a slot written later in the chunk,
// so each read sees what it sees one sample at a time; false (nothing touched) otherwise or
// without AVX2.
bool rotorRunWide(RotorLine& line, const float* x, const float* delays, float* y, int n);
} // namespace modfx

// Fixed voicing EQ of the first-generation vibes: high-pass 80 Hz and three peaks.
struct VibeVoicing {
    FiltBiquad f[4];
    void design();
    void clear() {
        for (auto& b : f) b.clearState();
    }
    // Sample by sample through the four sections, so that their recursions overlap (the same
    // bits as one section after another).
    void process(float* x, int n) {
        FiltBiquad* s[4] = {&f[0], &f[1], &f[2], &f[3]};
        FiltBiquad::processCascade(s, 4, x, x, n);
    }
    // process of a on xa and of b on xb, the two cascades side by side.
    static void processPair(VibeVoicing& a, float* xa, VibeVoicing& b, float* xb, int n) {
        FiltBiquad* sa[4] = {&a.f[0], &a.f[1], &a.f[2], &a.f[3]};
        FiltBiquad* sb[4] = {&b.f[0], &b.f[1], &b.f[2], &b.f[3]};
        FiltBiquad::processCascadePair(sa, sb, 4, xa, xa, xb, xb, n);
    }
};

// Cosine-swept short delay added to the dry signal, in a 10000-sample ring.
struct VibeChorusLine {
    static constexpr int kLen = 10000;
    float ring[kLen] = {};
    int w = 0;
    int counter = 0;
    float rate = 5.f, rateTarget = 0.08f; // Hz
    float depth = 0.f, depthTarget = 0.f; // samples
    float centre = 0.f;                   // samples
    float lastDelay = 0.f;

    void clear() {
        std::memset(ring, 0, sizeof(ring));
        w = 0;
    }
    // Ring empty, wave at its start, glides at their targets: a run after it repeats.
    void restart() {
        clear();
        counter = 0;
        rate = rateTarget;
        depth = depthTarget;
    }
    // One sample: returns the delayed (wet) sample.
    float tick(float x, float fs);
};

// Ring with a modulated fractional read; the write comes first, so delay 0 returns x.
struct RotorLine {
    AutoBuffer store;
    float readPos = 0.f;
    int w = 0;
    int r1 = 0;
    int r2 = 0;
    float frac = 0.f;
    float delay = 0.f;
    int length = 0; // in use, at most store.count

    void allocate(int capacity) { store.resizeTo(capacity); }
    void setLength(int n) {
        length = n < 2 ? 2 : (n > store.count ? store.count : n);
        if (w >= length) w = 0;
    }
    void clear() {
        if (store.data) store.clear();
    }
    // One sample at the current delay.
    float tick(float x) {
        float y;
        runSerial(&x, &delay, &y, 1);
        return y;
    }
    // n samples (at most 256), delay[i] for sample i: eight at a time where no read meets a
    // slot the chunk writes later, else one by one.
    void run(const float* x, const float* delays, float* y, int n) {
        if (!modfx::rotorRunWide(*this, x, delays, y, n)) runSerial(x, delays, y, n);
    }
    // One sample after another, the line's state in locals; the read kept inside the line
    // whatever the delay has drifted to.
    void runSerial(const float* x, const float* delays, float* y, int n) {
        float* const data = store.data;
        const int len = length;
        const float top = float(len - 1);
        int wi = w, a = r1, b = r2;
        float pos = readPos, f = frac, d = delay;
        for (int i = 0; i < n; ++i) {
            d = delays[i];
            float e = d;
            if (!(e >= 0.f)) e = 0.f;
            if (e > top) e = top;
            pos = float(wi) - e;
            if (pos < 0.f) pos += float(len);
            a = int(std::floor(pos));
            // A hair behind the write, pos + len rounds to len itself: the line's start.
            if (a >= len) a = 0, pos = 0.f;
            f = pos - float(a);
            b = a + 1 >= len ? 0 : a + 1;
            data[wi] = modfx::flush(x[i]);
            wi = wi + 1 >= len ? 0 : wi + 1;
            y[i] = float(double(f * data[b]) + (1.0 - double(f)) * double(data[a]));
        }
        w = wi;
        r1 = a;
        r2 = b;
        readPos = pos;
        frac = f;
        delay = d;
    }
};

// A source on a turning rotor heard through two delay lines in quadrature: the delays are the
// rotor's path difference, A sin and A (1 - cos) about the start delay, the integral of the
// Doppler ratio taken exactly so that rounding never walks them away.
struct DopplerRotor {
    static constexpr float kStartDelay = 2000.f;
    RotorLine cos, sin;
    double angle = 0.0; // in double; the delays follow from it in closed form
    float phase = 0.f;
    float lastCos = 0.f, lastSin = 0.f;

    void allocate(int capacity) {
        cos.allocate(capacity);
        sin.allocate(capacity);
    }
    void setLength(int n) {
        cos.setLength(n);
        sin.setLength(n);
    }
    // Empty lines, rotor back at its start angle: a run after it repeats.
    void restart() {
        cos.clear();
        sin.clear();
        cos.w = sin.w = 0;
        cos.delay = sin.delay = kStartDelay;
        angle = 0.0;
        phase = 0.f;
        lastCos = lastSin = 0.f;
    }
    // The rotor's turn over n samples at `rate` turns per second and Doppler ratio `ratio`:
    // the lines' delays into cd and sd.
    void turn(float ratio, float rate, float fs, float* cd, float* sd, int n) {
        const double step = 2.0 * M_PI * double(rate) / double(fs);
        const double swing = double(ratio) / step;
        double t = angle;
        for (int i = 0; i < n; ++i) {
            t += step;
            if (t >= 2.0 * M_PI) t -= 2.0 * M_PI;
            cd[i] = float(kStartDelay + swing * std::sin(t));
            sd[i] = float(kStartDelay + swing * (1.0 - std::cos(t)));
        }
        angle = t;
        phase = float(t);
    }
    // The lines over n samples at the delays turn made: the sum of both lines' outputs into y
    // (n at most 256).
    void run(const float* x, const float* cd, const float* sd, float* y, int n) {
        float ys[256];
        cos.run(x, cd, y, n);
        sin.run(x, sd, ys, n);
        lastCos = y[n - 1];
        lastSin = ys[n - 1];
        for (int i = 0; i < n; ++i) y[i] += ys[i];
    }
};

class FxUniVibe : public ParamFx {
public:
    using DelayLine = RotorLine;

    static constexpr int kNumParams = 5;
    static constexpr float kStartDelay = DopplerRotor::kStartDelay;
    FxUniVibe();

    void onSampleRateChanged() override;
    void reset() override;
    void process(const ProcessParam& p) override;

    bool dopplerPath() const { return !(m_switch >= 0.5f); }
    float chorusDepthTarget() const { return m_chorus.depthTarget; }
    float rotorRate() const { return m_rotorRate; }
    float centreDelay() const { return m_chorus.centre; }
    int dopplerLength() const { return m_lineLength; }
    float cosineDelay() const { return m_rotor.cos.delay; }
    float sineDelay() const { return m_rotor.sin.delay; }

protected:
    void onParameter(int index, float) override { apply(index); }

private:
    void apply(int index);

    int m_lineLength = 4410;
    float m_mix = 0.6f;
    VibeChorusLine m_chorus;
    DopplerRotor m_rotor;
    float m_depthScale = 0.002f;
    float m_ratio = 0.f;
    float m_rotorRate = 4.048f;
    float m_switch = 0.6f;
    VibeVoicing m_eq;
};

class FxMicroVibe : public ParamFx {
public:
    static constexpr int kNumParams = 4;
    static constexpr float kOffset = -0.6f;
    FxMicroVibe();

    void onSampleRateChanged() override;
    void reset() override;
    void process(const ProcessParam& p) override;

    float rate() const { return m_rate; }
    float depth() const { return m_depth; }
    float feedback() const { return m_feedback; }
    float coefficient() const { return m_coef; }

protected:
    void onParameter(int index, float) override { apply(index); }
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;

private:
    void apply(int index);
    // n coefficients of the sweep ahead (n at most sineblock::kChunk), m_coef the last.
    void sweep(float* a, int n, float fs);
    modfx::PhaserSide side(const float* a, const float* in, float* out) {
        return modfx::PhaserSide{&m_chain, a, in, out, m_inputGain, m_feedback, 0.0, false};
    }

    float m_inputGain = 1.f;
    float m_rate = 0.6724f;
    float m_depth = -0.25f;
    float m_feedback = 0.61f;
    float m_coef = kOffset;
    modfx::PhaserChannel m_chain;
    VibeVoicing m_eq;
};

class FxVibrato : public ParamFx {
public:
    static constexpr int kNumParams = 3;
    FxVibrato();

    void onSampleRateChanged() override;
    void reset() override { m_chorus.restart(); }
    void process(const ProcessParam& p) override;

    float rateTarget() const { return m_chorus.rateTarget; }
    float depthTarget() const { return m_chorus.depthTarget; }
    float centreDelay() const { return m_chorus.centre; }

protected:
    void onParameter(int index, float) override { apply(index); }

private:
    void apply(int index);

    float m_mix = 0.5f;
    VibeChorusLine m_chorus;
};
