#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/framework/AutoBuffer.h"

#include <cstdint>

namespace DelayFx {

// The number mixed into every seed (DSPLib::ChannelScope::nextSource): the instances of a stereo
// pair and the sources within one instance draw different sequences, while any two holders made
// with the same settings draw the same ones, whatever order they were made in.
uint32_t nextGeneratorSerial();

// Per-instance uniform generator for jitter and wobble: the same sequence after every reset, and
// no process-wide generator (and its lock) on the audio thread.
class WobbleRandom {
public:
    WobbleRandom() : m_serial(nextGeneratorSerial()) { seed(0u); }
    void seed(uint32_t s) {
        uint32_t h = s ^ (m_serial * 0x9E3779B9u);
        h ^= h >> 16;
        h *= 0x85EBCA6Bu;
        h ^= h >> 13;
        h *= 0xC2B2AE35u;
        h ^= h >> 16;
        m_state = h ? h : 0x2545F491u;
    }
    // Uniform in [0, 1): a 31-bit integer scaled by 2^-31.
    float next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return float(double(m_state & 0x7fffffffu) * (1.0 / 2147483648.0));
    }
    uint32_t serial() const { return m_serial; }

private:
    uint32_t m_serial;
    uint32_t m_state = 0x2545F491u;
};

// The wobble is redrawn on a fixed sample grid, so its timing does not follow the host block.
inline constexpr int kWobblePeriod = 256;

// One playback head of a tape echo: a line whose delay glides toward target plus wobble, with
// the repeat fed back from the head's own output.
class TapeDelayLine {
public:
    enum class Variant {
        Ruve,    // fast glide, double-precision arithmetic, no playback filters
        RuveTone, // as Ruve, with a one-pole tone low-pass on every repeat
        Zede2,   // slow glide, playback filters on every repeat
        Echorec, // slow glide, its own playback filters
    };

    TapeDelayLine(Variant v, int capacity);

    // Rate-dependent playback filters (the low-pass keeps its cut-off; see setLowpass).
    void designFilters();
    void setLowpass(float hz);

    float tick(float x);
    // The same as n calls of tick, y[i] = tick(x[i]).
    void process(const float* x, float* y, int n);
    // The same as lines[k]->process(x, y[k], n) for every k, with the glides and reads of the
    // heads run side by side (their recursions overlap instead of each waiting on itself).
    static void processHeads(TapeDelayLine* const* lines, int count, const float* x, float* const* y, int n);
    // processHeads of lines[0..3] over x[0] into y[0..3] and of lines[4..7] over x[1] into
    // y[4..7]: the two groups (a stereo pair's) run in the same loop.
    static void processHeadPairs(TapeDelayLine* const* lines, const float* const* x, float* const* y, int n);
    // The state of four heads in lanes (defined with the vector loop).
    struct HeadLanes;

    // Zeroes the tape and the head; the delay itself is left alone.
    void clearTape();
    void clearFilterState();

    // Largest gain the playback filters have at any frequency up to Nyquist.
    double maxFilterGain() const;

    // Kept in double: in float a slow glide stalls short of long targets (at 6 s and 1e-5 per
    // sample, thousands of samples short).
    double currentDelay = 0.0;
    float targetDelay = 0.f;
    float modulation = 0.f;
    float lastOutput = 0.f;
    float feedback = 0.f;

    int length() const { return m_len; }

private:
    struct Reader;
    static bool headsFit(TapeDelayLine* const* lines, int count, int n);
    static void gatherLanes(TapeDelayLine* const* lines, HeadLanes& h);
    static void scatterLanes(const HeadLanes& h, TapeDelayLine* const* lines, const float* x, float* const* y, int n);
    // True when the block can run as separate passes (see process).
    bool blockPassFits(int n) const;
    // The playback filters and the tape writes of a block pass, after its reads.
    void finishBlock(const float* x, float* y, int n);
    void writeBlock(const float* x, const float* y, int n);

    Variant m_variant;
    double m_glide;
    int m_len = 0;
    int m_write = 0;
    AutoBuffer m_tape;
    float m_lowpassHz = 1500.f;
    FiltOnePole m_lp, m_hp;
    FiltBiquad m_shelf, m_peak1, m_peak2;
    // The one-poles' memories, kept here so that the heads' filters can run side by side
    // inline (the designs stay in m_lp and m_hp; their own memories are unused).
    float m_lpY = 0.f, m_hpX = 0.f, m_hpY = 0.f;
    // FiltOnePole::process and HPF_Process for one sample, term for term.
    float lowpass(float x) {
        m_lpY = m_lp.getB0() * x - m_lp.getA1() * m_lpY;
        return m_lpY;
    }
    float highpass(float x) {
        m_hpY = m_hp.getHpCoef() * (m_hpY + x - m_hpX);
        m_hpX = x;
        return m_hpY;
    }
};

} // namespace DelayFx
