#pragma once
#include "dsp/blocks/resample/FiltAliasing.h"
#include "dsp/blocks/filters/BiquadLanes.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/ampstage/RationalClipper.h"

#include <vector>

// Drive stage in front of the overdriven spring, per channel: DC-blocking high-pass, a tilt of
// two shelves that cut more as the drive rises, an asymmetric rational clipper at twice the
// host rate, and a second DC blocker. One drive value sets the clipper's gain and limits and
// the shelves; up to two channels share the settings and keep their own states.
class OverdrivePreamp {
public:
    static constexpr int kFactor = 2;
    static constexpr int kMaxBlock = 4096;

    OverdrivePreamp();

    // Designs for the current rate; the clipper opens to its wide limits (+-10) and the shelves
    // go flat until setDrive is called again.
    void init();
    // 0..1: clipper input gain 0 to 36 dB, limits +-10 narrowing to +0.5/-0.6, shelves to -6
    // (200 Hz) and -12 dB (4 kHz).
    void setDrive(float x);
    // An owner's envelope follower over n levels, stepped in the front's loop so that its
    // recursion overlaps the filters' (out[i] = env after level[i]: toward a larger level by
    // attack, else flush(env - env * release)).
    struct Follower {
        const float* level;
        float* out;
        float env, attack, release;
    };
    // In place on one or two channels of n host-rate samples; follow, when given, runs over the
    // same n samples.
    void process(float** io, int n, int channels, Follower* follow = nullptr);
    void clear();

    // The clipper on one oversampled sample, drive gain included.
    float clip(float y) const { return m_clipper(y * m_gain); }
    // clip() on n samples in place, several at a time (the same bits).
    void clipRun(float* o, int n) const;

    float driveGain() const { return m_gain; }
    float upperLimit() const { return m_upper; }
    float lowerLimit() const { return m_lower; }
    float lowShelfDb() const { return m_lowDb; }
    float highShelfDb() const { return m_highDb; }

private:
    struct Channel {
        FiltOnePole inHP, outHP;
        FiltBiquad lowShelf, highShelf;
        FiltAliasing up, down;
        // The shelves' memories (their own stay unused): the input stages run in one pass.
        BiquadLanes::Memory shelfMem[2];
    };
    void setLimits(float upper, float lower);
    // The high-pass and both shelves of every channel in one pass, then each channel's
    // oversampled clipper, then the output high-passes in one pass: the channels' and stages'
    // recursions overlap. The samples of running each filter over the block in turn.
    void front(float* const* x, int n, int channels, Follower* follow, int at);
    void clipStage(Channel& c, float* x, int n);
    void back(float* const* x, int n, int channels);

    Channel m_ch[2];
    std::vector<float> m_over;
    RationalClipper m_clipper;
    float m_gain = 1.f;
    float m_upper = 10.f, m_lower = -10.f;
    float m_lowDb = 0.f, m_highDb = 0.f;
};
