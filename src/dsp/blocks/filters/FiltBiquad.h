#pragma once

#include <emmintrin.h>

#include <array>
#include <initializer_list>

#include "dsp/framework/LibCommon.h"

class FiltOnePole;

// Second-order filter with two separate memories: a scalar path (transposed direct form II,
// double-precision state) and a vector path over the platform biquad routine.
// Coefficients are normalised (a0 = 1): y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.
// Designs read LibCommon::sampleRate when called; design again after a rate change.
// Design frequencies at or above half the rate are designed at 0.45 of the rate; non-finite
// arguments leave the current design in place.
class FiltBiquad : public LibCommon {
public:
    FiltBiquad();
    ~FiltBiquad() override;

    // Pass-through coefficients, both memories and the fixed-peak state zeroed.
    void clear();
    // Zeroes the scalar memory only.
    void clearBuffer();
    // Zeroes both memories, keeps the design.
    void clearState() { s1 = s2 = 0.0; vecHistory.fill(0.f); }

    void setCoeffs(float b0, float b1, float b2, float a1, float a2);
    void setBiQuadCoefForVDSP();

    // gain in dB, freq in Hz, then Q (or shelf slope; 4 gives the cookbook S = 1).
    // LP, HP and BP scale the numerator by 10^(gain/40).
    void setPK(float gain, float freq, float Q);
    void setLP(float gain, float freq, float Q);
    void setHP(float gain, float freq, float Q);
    void setBP(float gain, float freq, float Q);
    void setLS(float gain, float freq, float slope);
    void setHS(float gain, float freq, float slope);

    // Peak whose gain glides: setFixPK stores the shape, setFixPKGain moves the gain 1 %
    // toward its target (call once per block) and designs.
    void setFixPK(float freq, float Q);
    void setFixPKGain(float gain);

    // First-order shelf with linear gains: gainLow at DC, gainHigh at Nyquist, their
    // geometric mean at freq/2.
    void setSH(double gainLow, double gainHigh, double freq);

    // Scalar path; in and out may be the same buffer.
    void process(const float* in, float* out, int n);
    float tick(float x)
    {
        const float y = static_cast<float>(static_cast<double>(b0 * x) + s1);
        s1 = s2 + static_cast<double>(b1 * x) - static_cast<double>(a1) * y;
        s2 = static_cast<double>(b2 * x) - static_cast<double>(a2) * y;
        return y;
    }

    // The same as calling process of filters[0], then filters[1], ... over the block (scalar
    // path, the same arithmetic per filter), sample by sample through the cascade so that the
    // recursions of neighbouring sections overlap. in may equal out.
    static void processCascade(FiltBiquad* const* filters, int count, const float* in, float* out, int n);
    // processCascade of a on inA to outA, then of b on inB to outB, with both run side by side.
    static void processCascadePair(FiltBiquad* const* a, FiltBiquad* const* b, int count, const float* inA,
                                   float* outA, const float* inB, float* outB, int n);
    // process of a on inA to outA and of b on inB to outB, in the two lanes of one register.
    static void processPair(FiltBiquad& a, FiltBiquad& b, const float* inA, float* outA, const float* inB,
                            float* outB, int n);

    // Vector path; in and out may be the same buffer. Any n; never allocates.
    void vDSP_process(const float* in, float* out, int n);
    // The same as calling vDSP_process of filters[0], then filters[1], ... over the block, with
    // the same arithmetic per filter, but sample by sample through the cascade: the recursions
    // of neighbouring sections overlap instead of each waiting on its own previous output.
    static void vDSP_processCascade(FiltBiquad* const* filters, int count, const float* in, float* out, int n);
    static void vDSP_processCascade(std::initializer_list<FiltBiquad*> filters, const float* in, float* out, int n)
    {
        vDSP_processCascade(filters.begin(), int(filters.size()), in, out, n);
    }
    // Two cascades of count sections each, a on inA to outA and b on inB to outB: the same as
    // vDSP_processCascade of a, then of b, with both run side by side.
    static void vDSP_processCascadePair(FiltBiquad* const* a, FiltBiquad* const* b, int count, const float* inA,
                                        float* outA, const float* inB, float* outB, int n);

    // FiltOnePole::DCBlockProcess of dcA on inA and of dcB on inB, then vDSP_processCascadePair
    // (vDSP_processPair for one section) on their outputs, on one pass (the same bits). Does
    // nothing and returns false unless the machine has AVX2 and count is 1, or 2 to 4 with n >= 8.
    static bool vDSP_dcCascadePair(FiltOnePole& dcA, FiltOnePole& dcB, FiltBiquad* const* a, FiltBiquad* const* b,
                                   int count, const float* inA, float* outA, const float* inB, float* outB, int n);

    // vDSP_process of a on inA to outA and of b on inB to outB, the two recursions side by side
    // in the lanes of one register (each lane vDSP_process's arithmetic, so the same bits).
    static void vDSP_processPair(FiltBiquad& a, FiltBiquad& b, const float* inA, float* outA, const float* inB,
                                 float* outB, int n);

    // process's recursion in locals, for loops that run several stages per sample; keep()
    // stores the state back.
    struct Run {
        float b0, b1, b2, a1, a2;
        double y1, y2;
        float operator()(float x)
        {
            const double y = static_cast<double>(b0 * x) + y1;
            y1 = y2 + static_cast<double>(b1 * x) - a1 * y;
            y2 = static_cast<double>(b2 * x) - a2 * y;
            return static_cast<float>(y);
        }
    };
    // Two Runs in the two low lanes of one register, each lane Run's arithmetic; the upper lanes
    // have zero coefficients and give zeros.
    struct RunPair {
        __m128 b0, b1, b2;
        __m128d a1, a2, y1, y2;

        RunPair(const Run& p, const Run& q)
            : b0(_mm_setr_ps(p.b0, q.b0, 0.f, 0.f)), b1(_mm_setr_ps(p.b1, q.b1, 0.f, 0.f)),
              b2(_mm_setr_ps(p.b2, q.b2, 0.f, 0.f)), a1(_mm_setr_pd(double(p.a1), double(q.a1))),
              a2(_mm_setr_pd(double(p.a2), double(q.a2))), y1(_mm_setr_pd(p.y1, q.y1)), y2(_mm_setr_pd(p.y2, q.y2))
        {
        }
        __m128 operator()(__m128 x)
        {
            const __m128d y = _mm_add_pd(_mm_cvtps_pd(_mm_mul_ps(b0, x)), y1);
            y1 = _mm_sub_pd(_mm_add_pd(y2, _mm_cvtps_pd(_mm_mul_ps(b1, x))), _mm_mul_pd(a1, y));
            y2 = _mm_sub_pd(_mm_cvtps_pd(_mm_mul_ps(b2, x)), _mm_mul_pd(a2, y));
            return _mm_cvtpd_ps(y);
        }
        void store(Run& p, Run& q) const
        {
            p.y1 = _mm_cvtsd_f64(y1);
            p.y2 = _mm_cvtsd_f64(y2);
            q.y1 = _mm_cvtsd_f64(_mm_unpackhi_pd(y1, y1));
            q.y2 = _mm_cvtsd_f64(_mm_unpackhi_pd(y2, y2));
        }
    };
    Run run() const { return {b0, b1, b2, a1, a2, s1, s2}; }
    void keep(const Run& r)
    {
        s1 = r.y1;
        s2 = r.y2;
    }

    float getB0() const { return b0; }
    float getB1() const { return b1; }
    float getB2() const { return b2; }
    float getA1() const { return a1; }
    float getA2() const { return a2; }
    // The vector path's coefficients in one row: b0, b1, b2, a1, a2 (the values above).
    const float* vecRow() const { return vecCoefs.data(); }
    // The vector path's memories: x[n-2], x[n-1], y[n-2], y[n-1].
    float* vecState() { return vecHistory.data(); }

    // Block size the vector path hands to the platform routine at a time.
    static constexpr int kVecChunk = 256;

private:
    friend struct CascadeRows;
    void store(double b0, double b1, double b2, double a0, double a1, double a2);
    struct Terms {
        double s, c, A; // sin w0, cos w0, 10^(gain/40)
    };
    static Terms terms(float gain, float freq);
    void designPeak(double A, double alpha, double c);
    static float limitFreq(float freq);
    template <int K>
    static void scalarCascade(FiltBiquad* const* f, const float* in, float* out, int n);

    float a1 = 0.f, a2 = 0.f;
    float b0 = 1.f, b1 = 0.f, b2 = 0.f;
    double s1 = 0.0, s2 = 0.0;
    // The fixed peak's shape is kept in double precision, like every design term.
    double fixOmega = 0.0, fixAlpha = 0.0, fixCos = 0.0;
    float fixGain = 0.f;

    std::array<float, 5> vecCoefs{1.f, 0.f, 0.f, 0.f, 0.f};
    std::array<float, 4> vecHistory{}; // x[n-2], x[n-1], y[n-2], y[n-1]
};
