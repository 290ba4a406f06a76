#pragma once
// Real transform of 2^log2n points as one complex transform of half that size on split halves
// (FFTW, estimated plans: the same plan and the same numbers on every run) and a pass that
// separates the even and odd halves. FFTW's own real plans spend about half their work in a
// radix-2 step on two-lane vectors at this size; here that step is one eight-lane pass.
//
// Same packed layout and scaling as vDSP_fft_forwardReal / vDSP_fft_inverseReal: bin 0 holds DC
// in its real part and Nyquist in its imaginary part, all at twice the DFT. The results differ
// from those calls by rounding only (a different order of float sums, twiddles rounded once
// from double precision).
//
// Allocates and plans only in init (under the planner lock); transforms run on buffers made
// there and may run on any one thread at a time.
#include <cstddef>

class SplitRealFft {
public:
    SplitRealFft() = default;
    ~SplitRealFft();
    SplitRealFft(const SplitRealFft&) = delete;
    SplitRealFft& operator=(const SplitRealFft&) = delete;

    // 2^log2n points, 4 <= 2^log2n <= 2^24. False (and unprepared) when a plan cannot be made.
    bool init(int log2n);
    void release();
    bool ready() const { return m_fwd != nullptr; }
    int size() const { return m_n; }

    // re, im (n/2 each) := packed transform of x[i] * w[i], i < n (w may be null for ones).
    void forward(const float* x, const float* w, float* re, float* im);
    // out[i] := scale * (n x the inverse transform of the packed spectrum)[i]; re, im unchanged.
    void inverse(const float* re, const float* im, float* out, float scale);
    // inverse, then out[i] = w[i] * out[i] + q[i] * wr[-i] for i < L (clamped to 0..n), in one
    // pass over the output: the same products and sums.
    void inverseFaded(const float* re, const float* im, float* out, float scale, const float* w, const float* wr,
                      const float* q, int L);

    // Whether new set-ups at 1024 points may run the half-size transform through its generated
    // sixteen- or eight-lane forms in place of FFTW's plan (tests turn it off to compare). Same
    // bits either way.
    static void setStepped(bool on);
    bool stepped() const { return m_stepped || m_stepped8; }

private:
    void runFolded(const float* x, const float* w);
    void runBackward(const float* re, const float* im);
    void combineInto(const float* re, const float* im);
    bool backwardInterleaved(const float* re, const float* im, float* out, float scale, const float* w,
                             const float* wr, const float* q, int L);
    void prepareStep();
    void runStepped(bool backward, int wide);
    int steppedLanes() const;

    int m_n = 0;
    int m_half = 0;
    void* m_fwd = nullptr; // fftwf_plan: (zr, zi) -> (yr, yi)
    void* m_bwd = nullptr; // the same on swapped halves: the backward transform
    float* m_zr = nullptr;
    float* m_zi = nullptr;
    float* m_yr = nullptr;
    float* m_yi = nullptr;
    float* m_cos = nullptr; // cos(2 pi k / n), k < n/2, rounded once from double
    float* m_sin = nullptr;
    bool m_stepped = false;    // the sixteen-lane forms give FFTW's bits here
    bool m_stepped8 = false;   // the eight-lane forms do
    float* m_stepTw = nullptr; // their radix-16 step's twiddles
};
