#pragma once
#include "dsp/framework/ParamFx.h"

#include <vector>

// Twelve-line feedback delay network per channel with a first-order absorption shelf in every
// path, run at a fixed internal rate of 44100 Hz behind any host rate. A plain engine: the
// owner sets its host rate and parameters and calls it from its own process.
class FDNverb : public ParamFx {
public:
    static constexpr int kNumParams = 6;
    static constexpr int kLinesPerNet = 12; // the row mix is written for 12
    static constexpr int kRingSize = 8192;
    static constexpr float kInternalRate = 44100.f;
    static const int kLengths[2 * kLinesPerNet];
    static const float kMatrix[kLinesPerNet * kLinesPerNet];
    // Loop gain of any line, shelf included, is held below this.
    static constexpr double kMaxLoopGain = 0.9995;

    FDNverb();

    // Knobs 0..1: 0 clears the lines when set to a value rounding to 0 in thousandths (a command);
    // 1 does nothing; 2: feedback multiplier; 3: low decay time; 4: high decay time; 5: shelf
    // crossover.
    // The host rate the engine converts from. Its designs are at the internal rate, so unlike a
    // top-level effect it leaves the calling thread's current rate alone (an owner may run it
    // at a rate of its own).
    void setSampleRate(float rate) override;
    void reset() override {}

    // Any block length; in place allowed. The host rate is converted to the internal rate
    // and back sample by sample, so the result does not depend on the block length.
    void process_mono(float* in, float* out, int n);
    void process_stereo(float** in, float** out, int n);
    // The same at the internal rate.
    void core_process_mono(float* in, float* out, int n);
    void core_process_stereo(float** in, float** out, int n);
    // a.core_process_mono(xa, xa, n) and b.core_process_mono(xb, xb, n) in one pass: b's left
    // network runs in a's (idle) right one, so both take the two-network groups. Each is left
    // as its own call would leave it.
    static void coreMonoPair(FDNverb& a, FDNverb& b, float* xa, float* xb, int n);

    // b0, b1, a1 of a shelf for a line of the given length.
    static void designShelf(float* out, int length, float fc, float tLow, float tHigh);

    // Where AVX-512 runs, both networks' mixes of a group go sixteen lanes to a register; off,
    // each network's eight (for tests that check both forms on one machine).
    static bool s_wideMix;

    // Probes for owners and tests.
    float feedbackMultiplier() const { return m_feedback; }
    float lowDecay() const { return m_tLow; }
    float highDecay() const { return m_tHigh; }
    float crossover() const { return m_crossover; }
    float hostRate() const { return m_hostRate; }
    double lineLoopGain(int line) const { return m_lineGain[line] * m_shelfMax[line]; }

protected:
    void onParameter(int index, float value) override;

private:
    // Line k of both networks side by side in arrays, so one tick runs its twelve lines four to
    // a vector.
    struct Lines {
        alignas(16) int write[2 * kLinesPerNet] = {};
        alignas(16) int read[2 * kLinesPerNet] = {};
        alignas(16) int length[2 * kLinesPerNet] = {};
        alignas(16) int size[2 * kLinesPerNet] = {}; // one more than the delay keeps the lines' footprint small
        float* ring[2 * kLinesPerNet] = {};
    };
    struct Shelves {
        alignas(32) float a1[2 * kLinesPerNet] = {};
        alignas(32) float b0[2 * kLinesPerNet] = {};
        alignas(32) float b1[2 * kLinesPerNet] = {};
        alignas(32) float state[2 * kLinesPerNet] = {};
    };
    struct Side {
        float xPrev = 0.f, yA = 0.f, yB = 0.f;
    };

    // Swaps b's left network with this one's right network (lines, shelves and gains).
    void swapRightWith(FDNverb& b);
    void clearLines();
    void redesign();
    void updateLineGains();
    float tick(int net, float x);
    // Both networks' ticks at once in eight-lane vectors (chosen at load where AVX runs), each
    // line's arithmetic and every sum in the order of tick.
    void tickPair(float xl, float xr, float* y);
    // The left network's tick alone, the same way (eight lanes and four).
    float tickLeft(float x);
    // count ticks of both networks from the inputs in m_tickIn into m_tickOut: eight at a time
    // with the lines' taps, mixes and writes in time lanes (every line is longer than eight
    // ticks, so a group reads only what earlier groups wrote), a rest of kMinGroup8 (kMinGroup
    // with the sixteen-lane mix) or more as one shorter group, a smaller rest by tickPair. The
    // same samples as count tickPair calls.
    void ticksPair(int count);
    // m ticks (1 to 8) in one group.
    void groupPair(const float* xl, const float* xr, float* yl, float* yr, int m);
    // The same for the left network alone (tickLeft).
    void ticksLeft(int count);
    void groupLeft(const float* x, float* y, int m);
    // Up to sixteen ticks of the left network in one group, where AVX-512 runs.
    void groupLeft16(const float* x, float* y, int m);
    // Straight: no line's read or write wraps within the group's eight ticks.
    template <int Nets, bool Straight>
    void groupOf(const float* xl, const float* xr, float* yl, float* yr, int m);
    // Below this many ticks a group costs more than single ticks.
    static constexpr int kMinGroup = 3;
    // The same where the groups mix eight lanes wide (timed on a Zen 3 core: three ticks as one
    // group took two thirds of three single ticks, two about the same as two, one a third longer).
    static constexpr int kMinGroup8 = 2;
    // The converting path of process_stereo through ticksPair.
    void stereoInBlocks(float** in, float** out, int n, double ratio);

    float m_hostRate = 44100.f;
    std::vector<float> m_rings[2 * kLinesPerNet];
    Lines m_lines;
    Shelves m_shelves;
    double m_shelfMax[2 * kLinesPerNet] = {};
    alignas(32) double m_lineGain[2 * kLinesPerNet] = {};
    float m_feedback = 1.f;
    float m_tLow = 3.5f;
    float m_tHigh = 0.5f;
    float m_crossover = 6700.f;
    const float m_inputGain = 0.9f;
    float m_matrixT[kLinesPerNet * kLinesPerNet] = {}; // kMatrix transposed, for the row mix
    // Row c: m_matrixT's row c twice, so both networks' mixes run as three eight-lane vectors.
    alignas(32) float m_mixRows[kLinesPerNet * 2 * kLinesPerNet] = {};
    // Rate conversion: internal time of the current host sample past the last internal sample.
    double m_frac = 0.0;
    Side m_side[2];
    // Tick inputs and outputs of one piece of a host block, both networks.
    static constexpr int kTickCap = 512;
    alignas(32) float m_tickIn[2][kTickCap] = {};
    alignas(32) float m_tickOut[2][kTickCap] = {};
};
