#pragma once

#include "dsp/blocks/filters/FiltBiquad.h"

#include <algorithm>
#include <array>
#include <cmath>

// Guards one FiltBiquad against the thump of a knob that jumps. A biquad's memory holds the
// old design's recent outputs; a far-off design (a bright switch thrown, a shelf across an
// octave, a pass filter sent to 10 Hz) reads that memory as a huge input near its poles and
// rings up to 60 dB over the signal. redesign() measures how the new design rings on the memory
// the filter holds; when it would ring far more than the old, the old design plays on from its
// own memory and fades out over 10 ms while the new one starts from silence, which settles
// within its own short transient. The small steps of automation and glides measure small and pass
// as before (a sweep end to end in a few blocks may fade a step); a design made while the memory
// is silent never fades, so held-still sounds stay as they were.
//
// One guard per filter, used on one path: the vector path (vDSP_process) or the scalar path
// (process). The filter must be processed through the guard and redesigned through it.
class BiquadJumpFade {
public:
    enum class Path { Vector, Scalar };
    // The new design's free response from the memory it is handed may reach this many times the
    // largest input sample held (12 dB), or the energy of that over kRingSeconds, and twice what
    // the old design's would have been, before a redesign fades; glides stay below it.
    static constexpr float kRingLimit = 4.f;
    static constexpr float kRingSeconds = 0.01f;
    static constexpr float kFadeSeconds = 0.01f;

    explicit BiquadJumpFade(Path path = Path::Vector) : m_path(path) {}

    // Designs f through design(f) and, if the new design would ring on the held memory, starts
    // a fade from the old one. Runs on the thread that processes or under its lock.
    template <class Design>
    void redesign(FiltBiquad& f, Design&& design)
    {
        const Snapshot before = snapshot(f);
        design(f);
        arm(f, before);
    }
    // f's path over n samples, through the fade while one runs; in may equal out.
    void process(FiltBiquad& f, const float* in, float* out, int n);
    // Drops any fade and the scalar path's record (call where the filter's memory is cleared).
    void clear();

    bool fading() const { return m_ramp.running(); }

    using Coefs = std::array<float, 5>;   // b0, b1, b2, a1, a2
    using History = std::array<float, 4>; // x[n-2], x[n-1], y[n-2], y[n-1]
    // Whether a memory redesigned from before to now rings (never when the design is the same):
    // h the last inputs and outputs, and for the scalar path (s1, s2) the transposed-form state
    // it carries over. For other filter forms whose memory is a direct form's history (Vector) or
    // a transposed form's state (Scalar).
    static bool rings(Path path, const Coefs& before, double s1, double s2, const Coefs& now, const History& h);
    static Coefs coefsOf(const FiltBiquad& f)
    {
        Coefs c;
        std::copy_n(f.vecRow(), 5, c.begin());
        return c;
    }

    // The crossfade from the old design's output to the new one's, for memories kept elsewhere.
    struct Ramp {
        int left = 0, length = 1;
        void start()
        {
            length = std::max(1, int(std::lround(kFadeSeconds * LibCommon::sampleRate)));
            left = length;
        }
        void stop() { left = 0; }
        bool running() const { return left > 0; }
        // y = old + (y - old) t in place, t rising a step a sample to 1.
        void mix(const float* old, float* y, int n);
    };
    // A filter run in place records its last inputs before the run and its outputs after.
    static void noteInputs(History& h, const float* x, int n)
    {
        h[0] = n >= 2 ? x[n - 2] : h[1];
        h[1] = x[n - 1];
    }
    static void noteOutputs(History& h, const float* y, int n)
    {
        h[2] = n >= 2 ? y[n - 2] : h[3];
        h[3] = y[n - 1];
    }

private:
    struct Snapshot {
        Coefs coefs;
        History vec;
        double s1, s2;
    };
    Snapshot snapshot(FiltBiquad& f) const;
    struct Response {
        double peak = 0.0, energy = 0.0;
    };
    // The free response of state (s1, s2) under the poles a1, a2 (peak and energy), followed
    // until either passes its stop.
    static Response follow(double s1, double s2, float a1, float a2, double stopPeak, double stopEnergy);
    void arm(FiltBiquad& f, const Snapshot& before);
    void run(FiltBiquad& f, const float* in, float* out, int n);

    Path m_path;
    FiltBiquad m_old; // the old design with its memory, while fading
    History m_io{}; // scalar path: what the filter last read and wrote
    Ramp m_ramp;
};
