#pragma once
#include "dsp/blocks/filters/BiquadLanes.h"

// Faster forms of two loops the spring and echo reverbs share, each giving the bits of the plain
// loop it replaces (the same float and double operations in the same order per sample).
namespace reverb {

// A line of len samples tapped K times: out[i] = sum over k of gains[k] * line[w - delays[k]]
// (summed from zero in k order), then line[w] = flush(float(double(in[i]) + fb * double(out[i])))
// and w moves on, wrapping at len. Returns the new write position. Stretches where every tap is
// zero or at least eight samples behind the write go eight samples at a time where AVX runs.
template <int K>
int tapRun(float* line, int len, int w, const float* gains, const int* delays, double fb, const float* in, float* out,
           int n);

// K biquad sections for two channels (as BiquadLanes::run2: float products, double recursion,
// float between sections), run as a wavefront: section k works on sample t - k while section 0
// takes sample t, so the sections of both channels go four to an AVX register instead of one
// after another. Falls back to BiquadLanes::run2 where AVX does not run and for blocks too short
// for the front to pay.
// Where AVX-512 runs the front goes eight lanes to a register; off, it keeps four (for tests
// that check both forms on one machine).
extern bool s_wideWaves;

template <int K>
void biquadWave2(const FiltBiquad* const* fa, BiquadLanes::Memory* const* ma, const FiltBiquad* const* fb,
                 BiquadLanes::Memory* const* mb, float* xa, float* xb, int n);

// Two chains on one front: K1 sections, then per channel x = ge * e + gt * x + s (float, in
// that order; s may be null: x = ge * e + gt * x), then K2 more sections; fa/fb/ma/mb hold K1 + K2 entries. In place on xa, xb;
// scratch takes 2 n floats. Eight lanes to a register where AVX-512 runs, else four; where AVX
// does not run or the block is short, the same as the two chains and the sum one after another.
template <int K1, int K2>
void biquadWave2Weighed(const FiltBiquad* const* fa, BiquadLanes::Memory* const* ma, const FiltBiquad* const* fb,
                        BiquadLanes::Memory* const* mb, float* xa, float* xb, float ge, const float* ea,
                        const float* eb, float gt, const float* s, float* scratch, int n);

// One channel through K sections the same way (BiquadLanes::run), four sections to a register.
template <int K>
void biquadWave1(const FiltBiquad* const* f, BiquadLanes::Memory* const* m, float* x, int n);

// BiquadLanes::Chain on the wavefront.
template <int N>
class WaveChain {
public:
    void clear() {
        for (auto& side : m_mem)
            for (auto& m : side) m.clear();
    }
    // Channel 0 alone; in place.
    void processMono(const FiltBiquad* const* f, float* x, int n) {
        BiquadLanes::Memory* a[N];
        for (int k = 0; k < N; ++k) a[k] = &m_mem[0][k];
        biquadWave1<N>(f, a, x, n);
    }
    // Channel 0 through left[], channel 1 through right[]; in place.
    void processStereo(const FiltBiquad* const* left, const FiltBiquad* const* right, float* l, float* r, int n) {
        BiquadLanes::Memory* a[N];
        BiquadLanes::Memory* b[N];
        for (int k = 0; k < N; ++k) a[k] = &m_mem[0][k], b[k] = &m_mem[1][k];
        biquadWave2<N>(left, a, right, b, l, r, n);
    }
    void process(const FiltBiquad* const* left, const FiltBiquad* const* right, float* l, float* r, int n, int channels) {
        if (channels >= 2) processStereo(left, right, l, r, n);
        else processMono(left, l, n);
    }

    // Both channels through this chain, then x = ge * e + gt * x + s, then next's chain.
    template <int M>
    void processStereoWeighed(WaveChain<M>& next, const FiltBiquad* const* left, const FiltBiquad* const* right,
                              const FiltBiquad* const* nextLeft, const FiltBiquad* const* nextRight, float* l,
                              float* r, float ge, const float* el, const float* er, float gt, const float* s,
                              float* scratch, int n) {
        const FiltBiquad* fa[N + M];
        const FiltBiquad* fb[N + M];
        BiquadLanes::Memory* a[N + M];
        BiquadLanes::Memory* b[N + M];
        for (int k = 0; k < N; ++k) fa[k] = left[k], fb[k] = right[k], a[k] = &m_mem[0][k], b[k] = &m_mem[1][k];
        for (int k = 0; k < M; ++k)
            fa[N + k] = nextLeft[k], fb[N + k] = nextRight[k], a[N + k] = &next.m_mem[0][k], b[N + k] = &next.m_mem[1][k];
        biquadWave2Weighed<N, M>(fa, a, fb, b, l, r, ge, el, er, gt, s, scratch, n);
    }

    BiquadLanes::Memory& memory(int c, int k) { return m_mem[c][k]; }

private:
    template <int>
    friend class WaveChain;
    BiquadLanes::Memory m_mem[2][N];
};

} // namespace reverb
