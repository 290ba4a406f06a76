#pragma once

#include "dsp/framework/LibCommon.h"

#include <cstring>

// First-order filter block: low-pass, high-pass, DC blocker or parameter smoother.
// One instance serves one purpose, since every mode shares the output state y1.
// Designs read LibCommon::sampleRate when called.
class FiltOnePole : public LibCommon {
public:
    FiltOnePole() = default;

    void clear();
    // Zeroes the filter memory, keeps the design.
    void clearState() { x1 = 0.f; y1 = 0.f; }

    void setB0(float v);
    void setA1(float v);
    // a1 = -p, b0 = 1 - |p|; p is kept within [-1, 1].
    void setPole(float p);
    // Low-pass at freq Hz (held for setSampleRate), any corner from 0 Hz up.
    void setLPF(float freq);
    // Re-designs the held low-pass cut-off at the current LibCommon::sampleRate.
    void setSampleRate(float rate);
    void setHPF(float freq);
    void DCBlockSet(float R);
    void DCBlockSetFc(float freq);

    void setSmoothCoeff(float k);
    void setSmoothState(float v) { y1 = v; }
    float processSmooth(float target)
    {
        y1 = y1 + (target - y1) * b0;
        return y1;
    }

    // y = b0 x - a1 y1
    void process(const float* in, float* out, int n);
    void LPF_Process(const float* in, float* out, int n) { process(in, out, n); }
    // y = hpCoef (y1 + x - x1)
    void HPF_Process(const float* in, float* out, int n) {
        // One sample a call is common inside feedback loops: no call and no chunk set-up.
        if (n == 1) {
            const float xn = in[0];
            y1 = hpCoef * (y1 + xn - x1);
            x1 = xn;
            out[0] = y1;
            return;
        }
        hpfBlock(in, out, n);
    }
    // y = x - x1 + dcR y1
    void DCBlockProcess(const float* in, float* out, int n) {
        if (n == 1) {
            const float xn = in[0];
            y1 = xn - x1 + dcR * y1;
            x1 = xn;
            out[0] = y1;
            return;
        }
        dcBlock(in, out, n);
    }

    // HPF_Process's recursion in locals, for loops that run several stages per sample (their
    // recursions then overlap); keep() stores the state back.
    struct HpRun {
        float c, x, y;
        float operator()(float xn)
        {
            y = c * (y + xn - x);
            x = xn;
            return y;
        }
    };
    HpRun hpRun() const { return {hpCoef, x1, y1}; }
    void keep(const HpRun& r)
    {
        x1 = r.x;
        y1 = r.y;
    }
    // keep() of two HpRuns run in the lanes of registers x and y (SSE or AVX): a's memories in
    // lane 0, b's in lane laneB.
    template <class V> static void keepLanes(FiltOnePole& a, FiltOnePole& b, int laneB, const V& x, const V& y)
    {
        float sx[sizeof(V) / sizeof(float)], sy[sizeof(V) / sizeof(float)];
        std::memcpy(sx, &x, sizeof x);
        std::memcpy(sy, &y, sizeof y);
        a.x1 = sx[0], a.y1 = sy[0], b.x1 = sx[laneB], b.y1 = sy[laneB];
    }
    // DCBlockProcess's recursion in locals, the same way.
    struct DcRun {
        float r, x, y;
        float operator()(float xn)
        {
            y = xn - x + r * y;
            x = xn;
            return y;
        }
    };
    DcRun dcRun() const { return {dcR, x1, y1}; }
    void keep(const DcRun& r)
    {
        x1 = r.x;
        y1 = r.y;
    }

    float getB0() const { return b0; }
    float getA1() const { return a1; }
    float getHpCoef() const { return hpCoef; }
    float getDcR() const { return dcR; }
    float getCutoff() const { return cutoff; }
    float getState() const { return y1; }

private:
    static float limitFreq(float freq);
    void hpfBlock(const float* in, float* out, int n);
    void dcBlock(const float* in, float* out, int n);

    float b0 = 1.f;
    float a1 = 0.f;
    float dcR = 0.f;
    float hpCoef = 0.f;
    float x1 = 0.f;
    float y1 = 0.f;
    float cutoff = 100.f;
};
