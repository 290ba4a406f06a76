#pragma once

// Code shared by the phase-vocoder classes: the sample ring, the phase wrap, the instantaneous
// frequency of a bin, and the front end that brings host blocks to the internal rate.

#include <algorithm>

#include "dsp/blocks/resample/Resample.h"
#include "dsp/framework/AutoBuffer.h"

namespace pv {

constexpr float kInternalRate = 44100.0f;
constexpr int kFrame = 1024;
// Host blocks are handled in chunks of at most this many samples, so buffers sized for it hold
// any block.
constexpr int kMaxHostBlock = 4096;
// Buffers are sized for this rate or the host rate, whichever is lower (the lower the rate, the
// more internal samples a host block makes).
constexpr float kSizingRate = 32000.0f;
// Rates outside this range are refused.
constexpr float kMinRate = 8000.0f;
constexpr float kMaxRate = 384000.0f;

// Largest number of internal-rate samples one host chunk can become at this rate.
int maxInternalBlock(float hostRate);

// Fixed-capacity ring of samples. Allocates only in allocate(); the other calls never do.
class Ring {
public:
    // Makes room for at least capacity samples and empties the ring.
    void allocate(int capacity);
    void clear();
    int size() const { return m_count; }
    int capacity() const { return m_buf.count; }
    int room() const { return m_buf.count - m_count; }
    // Append n samples (n <= room()).
    void push(const float* x, int n);
    // Move the n oldest samples to out (n <= size()).
    void pop(float* out, int n);
    // The i-th oldest sample (i < size()).
    float peek(int i) const;
    // The i-th oldest sample, read or overwritten; negative i reaches the samples dropped last,
    // which stay in place until pushes reuse their room (-i <= room()).
    float get(int i) const;
    void set(int i, float v);
    void drop(int n);
    // Takes o's samples and positions (o of the same capacity; refused otherwise).
    void copyFrom(const Ring& o);
    // The oldest samples as far as they lie in one piece: their count goes to n.
    const float* front(int& n) const
    {
        n = std::min(m_count, m_buf.count - m_read);
        return m_buf.data + m_read;
    }

private:
    int slot(int i) const
    {
        int at = m_read + i;
        if (at >= m_buf.count)
            at -= m_buf.count;
        if (at < 0)
            at += m_buf.count;
        return at;
    }
    AutoBuffer m_buf;
    int m_read = 0;
    int m_write = 0;
    int m_count = 0;
};

// Wraps every value into [-pi, pi): v + pi, less 2 pi times its truncated quotient (through a
// 32-bit conversion, which saturates; NaN counts as 0), plus 2 pi when negative, less pi.
void mapping_phase(float* v, int count);

// Per-bin instantaneous frequency in bins: k + wrap(cur - prev - k w) / w, for k < count.
// expected[k] = k w, bins[k] = k. out may not alias the inputs.
void binFrequency(const float* prev, const float* cur, const float* expected, const float* bins, float invOmega,
                  float* out, int count);

// Phase propagation in one pass: phase[k] = wrap(phase[k] + f[k] * toPhase), f the bin frequency
// above; a non-finite result becomes 0 (it would otherwise stay in the accumulated phase).
void advancePhase(const float* prev, const float* cur, const float* expected, const float* bins, float invOmega,
                  float toPhase, float* phase, int count);
// The same with the phases read from from and written to phase (from == phase is the above).
void advancePhase(const float* prev, const float* cur, const float* expected, const float* bins, float invOmega,
                  float toPhase, const float* from, float* phase, int count);

// At equal hops the propagated phase of a bin should stay its analysis phase plus a fixed offset,
// but the roundings of the propagation are biased per bin (k w and its float differ by up to half
// an ulp of about 200 each hop), so over minutes the bins lose their lock and the sound dulls.
// Keeps each phase[k] within limit of wrap(cur[k] + offset[k]), moving only those that strayed
// further (to the bound: no jump); capture takes the offsets from the phases instead.
constexpr float kPhaseLockLimit = 0.25f;
void holdPhaseLock(const float* cur, float* offset, float* phase, int count, bool capture,
                   float limit = kPhaseLockLimit);

// Streaming conversion of host blocks to the internal rate (linear interpolation, position and
// last sample carried across blocks, so the internal stream does not depend on the block size).
// The same positions, weights and sums as Resample::process, with the floor of a position that is
// never negative taken by truncation.
class RateIn {
public:
    // Sizes the output for chunks of kMaxHostBlock at this rate (allocates).
    void prepare(float hostRate);
    void reset();
    bool passthrough() const { return m_same; }
    // Converts n <= kMaxHostBlock samples; returns the converted samples and their count.
    const float* convert(const float* in, int n, int& m);
    // a.convert(inA, n, m) and b.convert(inB, n, m) at once, the positions and weights found once
    // for both, where the two stand at the same position (the same rate, and the same block
    // lengths since their resets; their last samples may differ). False, nothing done, otherwise.
    static bool convertTwo(RateIn& a, const float* inA, const float*& xa, RateIn& b, const float* inB,
                           const float*& xb, int n, int& m);
    // Whether this converter, given the samples o is given next, would give what o gives (same
    // rate and state, to the bit); follow takes o's state after it has converted them.
    bool sameAs(const RateIn& o) const;
    void follow(const RateIn& o)
    {
        m_pos = o.m_pos;
        m_prev = o.m_prev;
    }

private:
    int run(const float* in, int n);
    int runTwo(RateIn& b, const float* inA, const float* inB, int n);

    AutoBuffer m_out;
    bool m_same = true;
    float m_step = 1.0f; // input samples per output sample
    float m_pos = 0.0f;  // next position, in input samples of the coming block
    float m_prev = 0.0f; // the last block's last sample
};

// Resample::process_fixed_outsize (m outputs spread over n inputs) with the positions and weights
// of the last (n, m) kept: they depend on the sizes alone, so a steady hop reads them from the
// table. Outputs identical to that call, and m_prev carried the same way. m is at most kMaxOut.
class FixedResampler {
public:
    static constexpr int kMaxOut = 256;
    // Takes o's carried sample and table (plain values: copying gives o's future outputs).
    void copyFrom(const FixedResampler& o) { *this = o; }
    void reset() { m_prev = 0.0f; }
    void process(const float* in, float* out, int n, int m);

private:
    void design(int n, int m);

    int m_n = -1, m_m = -1;
    int m_lead = 0; // outputs before the first input (they read the previous sample)
    int m_body = 0; // outputs from that one on that interpolate; the rest copy an input
    float m_prev = 0.0f;
    int m_index[kMaxOut] = {};
    float m_frac[kMaxOut] = {};
    float m_rest[kMaxOut] = {}; // 1 - frac
};

} // namespace pv
