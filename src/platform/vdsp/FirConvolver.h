#pragma once
// Streaming FIR convolution with zero latency, any block length, no allocation after setLength.
// Short filters run direct (vDSP_conv over a linear history that is moved back only when full,
// so a call copies nothing but its own input). Long ones run the first partition direct and the
// rest as uniformly partitioned FFT convolution (overlap-save on FFTW, plans made in setLength):
// the same result within float rounding (about 1e-7 relative). Where the machine has AVX2 and
// FMA both parts sum with fused multiply-adds.
#include <cstddef>
#include <memory>
#include <vector>

namespace firwide {
struct SteadyView;
}

class FirConvolver {
public:
    FirConvolver();
    ~FirConvolver();
    FirConvolver(FirConvolver&&) noexcept;
    FirConvolver& operator=(FirConvolver&&) noexcept;
    // Copies keep the length and taps with a cleared history.
    FirConvolver(const FirConvolver& o);
    FirConvolver& operator=(const FirConvolver& o);

    // L taps (zeroed), zeroed history; L < 1 empties the filter. partition: 0 picks by length,
    // -1 forces the direct form, a power of two >= 16 forces that FFT partition (when L exceeds it).
    void setLength(int L, int partition = 0);
    // Copies length() taps (h[0] applies to the newest input). Keeps the history; the output from
    // the next sample on is the new filter's.
    void setTaps(const float* h);
    // n samples; in may equal out. Without taps the output is silence.
    void process(const float* in, float* out, int n);
    // a.process(xA, xA, n) then b.process(xB, xB, n), in place, for two distinct filters and
    // buffers that do not overlap: two steady 16-sample calls share one entry.
    static void processPair(FirConvolver& a, FirConvolver& b, float* xA, float* xB, int n);
    void clearHistory();
    // Takes n samples into the history without computing an output: a later process() gives
    // exactly what it would had every sample gone through process(). For a filter whose output
    // is not used for a while.
    void feed(const float* in, int n);

    // A convolver that takes the same input stream as this one, each block after this one, may
    // take this one's spectrum of the block instead of transforming it again: follow(&leader).
    // A block is taken only when its input frame is bit for bit the one the leader transformed,
    // so the output is the same as without following. The leader must outlive the follower.
    // Up to kMaxPeers followers whose last P spectra are the leader's have their next FFT tail
    // made in the leader's pass over its spectra, taken when their block is the leader's too.
    void follow(FirConvolver* leader);
    static constexpr int kMaxPeers = 2;

    int length() const { return m_length; }
    const float* taps() const { return m_taps.data(); }
    // 0 when direct.
    int partition() const { return m_part; }

    // Fused multiply-adds in the sums (chosen at load where the machine has AVX2 and FMA);
    // setFused(false) gives the plain form, for tests comparing the two.
    static bool fused();
    static void setFused(bool on);
    // Sixteen-lane steady 16-sample calls (chosen at load where the machine has AVX-512);
    // setWide(false) gives the eight-lane ones, the same bits, for tests comparing the two.
    static bool wide();
    static void setWide(bool on);

    // Partition the automatic choice gives a length (0: direct).
    static int choosePartition(int L);
    static constexpr int kChunk = 4096;
    // Calls up to this length run the direct part through a short unrolled kernel.
    static constexpr int kShortCall = 16;

private:
    struct Fft;
    void direct(const float* in, float* out, int n);
    void processAny(const float* in, float* out, int n);
    // Short calls while the sums are fused (only then taken).
    __attribute__((target("avx2,fma"))) void quarterCall(const float* in, float* out, int n);
    // Short calls of a direct filter with the steady layout, while the sums are fused.
    __attribute__((target("avx2,fma"))) void directQuarters(const float* in, float* out, int n);
    // A 16-sample call while the sums are carried and it fits the line and the FFT block.
    __attribute__((target("avx2,fma"))) void steadyCall(const float* in, float* out);
    __attribute__((target("avx2,fma"))) static void steadyPair(FirConvolver& a, FirConvolver& b, float* xA,
                                                                float* xB);
    // steadyCall without the block's end: the FFT part when its block is full, else null.
    __attribute__((target("avx2,fma"), always_inline)) inline Fft* steadyRun(const float* in, float* out);
    bool steady16() const;
    // The steady call's pointers for the sixteen-lane body, and its position moved on after it.
    inline firwide::SteadyView steadyView(const float* in, float* out);
    inline Fft* steadyAdvance();
    __attribute__((noinline)) static void processEach(FirConvolver& a, FirConvolver& b, float* xA, float* xB, int n);
    void release();
    // The FFT block is complete: its spectrum, then the tail of the next one.
    void blockEnd(Fft& f);
    // The leader's tail and its peers' next ones in one pass over its spectra.
    void tailsWithPeers(Fft& f);
    void rewindShort(int n);
    const Fft* leaderFft() const;
    // n more inputs in the FFT block; a full block is transformed and the next one begun.
    void filled(Fft& f, int n);

    int m_length = 0;
    int m_part = 0;      // FFT partition B, 0 when direct
    int m_headTaps = 0;  // taps run direct
    std::vector<float> m_taps;
    std::vector<float> m_rev;    // the direct taps, oldest first
    std::vector<float> m_line;   // m_headTaps - 1 history + kChunk new samples + a read-only slack
    std::vector<float> m_direct; // direct outputs of a ragged segment
    size_t m_pos = 0;          // where the next input goes in m_line
    // Short calls with a partition of 64 or more: the sums over the first one, two and three
    // quarters of the direct taps for the positions ahead, by line position (valid while
    // m_quartered; any other call clears it and the next short call makes them again).
    std::vector<float> m_quarter;
    bool m_quartered = false;
    std::vector<float> m_steady; // the direct taps laid out for steadyCall
    // steadyCall's fixed figures, set with the length: a quarter of the direct taps, and the
    // distance between the quarter sums in m_quarter.
    size_t m_steadyQ = 0;
    size_t m_quarterSpan = 0;
    size_t m_steadyLast = 0; // the last line position a steady call fits at (set with the length)
    size_t m_shortRoom = 0;  // where the quarter runs' short calls rewind the line
    std::unique_ptr<Fft> m_fft;
    // A link between two convolvers stays with the objects: a move leaves it behind (the new
    // object neither follows nor leads), so a leader's list never names an object gone.
    struct Link {
        FirConvolver* p = nullptr;
        Link() = default;
        Link(Link&&) noexcept {}
        Link& operator=(Link&&) noexcept { return *this; }
    };
    Link m_leader;
    Link m_peers[kMaxPeers]; // followers of this one (null when gone)
    bool m_led = false; // another convolver follows this one: keep the last frame transformed
};
