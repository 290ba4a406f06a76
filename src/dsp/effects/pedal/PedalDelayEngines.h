#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/effects/delay/TapeDelayLine.h"
#include "dsp/effects/pedal/PedalDelayEngine.h"

#include <cstdint>

// The four engines on PedalDelayEngine: what differs is the read of the lines.

// One feedback line: write, glide, interpolated read.
struct PedalLine {
    AutoBuffer buf;
    int w = 0;
    double d = 0.0; // kept in double: a float glide stalls samples short of a long target
    float last = 0.f;
    void clear() { buf.clear(); }
};

// Plain digital repeats: one line per channel.
class fxZemaDelayStandard : public PedalDelayEngine {
public:
    fxZemaDelayStandard();
    double smoothedDelay(int c) const { return m_line[c].d; }

protected:
    void runLines(const float* const* in, float* const* wet, int channels, int n) override;
    void clearLines() override;
    void resetLines() override;
    void jumpToTarget() override;
    // Aim of the glide of channel c (the target; the tape adds its wander).
    virtual double aim(int) const { return m_fTarget; }
    void runChannel(int c, const float* x, float* y, int n);

    PedalLine m_line[2];
};

// Tape: the delay wanders by a random amount redrawn on a fixed grid, and the repeats pass a
// fixed tape equaliser after the shelves.
class fxZemaDelayTape : public fxZemaDelayStandard {
public:
    static constexpr float kWanderLow = 8.82f;
    static constexpr float kWanderHigh = 22.05f;

    fxZemaDelayTape();
    void onSampleRateChanged() override;
    // Seed of the wander from the next reset on (tests).
    void seedWander(uint32_t s) {
        m_seed = s;
        m_random.seed(s);
    }

protected:
    void runLines(const float* const* in, float* const* wet, int channels, int n) override;
    void filterWet(int c, float* w, int n) override;
    void resetLines() override;
    double aim(int c) const override { return double(m_fTarget) + double(m_fOffset[c]); }

private:
    void designEq();
    FiltBiquad m_eq[2][4];
    DelayFx::WobbleRandom m_random;
    uint32_t m_seed = 0x5EEDu;
    float m_fOffset[2] = {kWanderLow, kWanderLow};
    int m_iGrid = 0;
};

// Ping-pong: line A holds the full time, line B half of it, and each feeds the other.
class fxZemaDelayPingPong : public PedalDelayEngine {
public:
    fxZemaDelayPingPong();

protected:
    void runLines(const float* const* in, float* const* wet, int channels, int n) override;
    void clearLines() override;
    void resetLines() override;
    void jumpToTarget() override;

private:
    PedalLine m_a, m_b;
};

// Reverse: each channel reads its line backwards in segments of half the delay, with a short
// crossfade from the old segment to the newest sample.
class fxZemaDelayReverse : public PedalDelayEngine {
public:
    fxZemaDelayReverse();
    // Segments started on channel c since the last reset (tests).
    long segmentsStarted(int c) const { return m_rev[c].segments; }

protected:
    double freeSeconds(float x) const override { return double(0.1f + 0.9f * x); }
    void runLines(const float* const* in, float* const* wet, int channels, int n) override;
    void clearLines() override;
    void resetLines() override;
    void jumpToTarget() override;

private:
    struct Reverse {
        PedalLine line;
        int r = 0;
        bool fading = false;
        int i = 0, j = 0, q = 0;
        int lastGap = -1; // distance from the read to the boundary one sample ago; -1 after a jump
        long segments = 0;
    };
    void runChannel(Reverse& rv, FiltOnePole& damp, const float* x, float* y, int n);
    Reverse m_rev[2];
};
