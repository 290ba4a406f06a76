#pragma once
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/framework/ParamFx.h"

#include <cmath>
#include <vector>

// Mono reverb engine of the rack reverb: six early combs and a twelve-line feedback delay
// network with absorption shelves, each sound shaped by its own equalisers, behind a pre-delay.
// Not an effect of its own: the owner sets parameters by index and calls vDSP_process. Its 27
// knobs (0..1, all starting at 0.2) follow the one value policy of every effect.
class FDNReverb : public ParamFx {
public:
    static constexpr int kNumParams = 27;
    static constexpr int kLines = 12;
    static constexpr int kCombs = 6;
    static constexpr int kRing = 8192;
    static constexpr int kPreRing = 20000;
    static constexpr int kMaxBlock = 4096;
    static const float dlens[kLines];
    static const float kCombLengths[kCombs];
    static const float kCombGains[kCombs];

    // First-order absorption filter y = b0 x + b1 x1 - a1 y1.
    struct HalfBiquad {
        double a1 = 0.0, b0 = 1.0, b1 = 0.0;
        double x1 = 0.0, y1 = 0.0;
        double tick(double x) {
            const double y = b0 * x + b1 * x1 - a1 * y1;
            x1 = x;
            y1 = std::fabs(y) < 1e-30 ? 0.0 : y;
            return y1;
        }
        void ProcessBlock(float* in, float* out, int n) {
            for (int i = 0; i < n; ++i) out[i] = float(tick(in[i]));
        }
    };

    FDNReverb();
    ~FDNReverb() override = default;

    void capability(FxCapability& cap) override { cap.mode = 2; }
    void reset() override;

    // Channel 0 only; in place allowed; any n.
    void vDSP_process(float** in, float** out, int n);
    // a on xa and b on xb, in place; the same samples as a.vDSP_process then b.vDSP_process.
    // Engines whose lines stand at the same positions (owners that reset and run them together)
    // run in lockstep, the two networks side by side in eight-lane vectors where AVX2 runs.
    static void vDSP_processPair(FDNReverb& a, FDNReverb& b, float* xa, float* xb, int n);

    // Writes b0, b1, a1 into the shelf result.
    void designShelf(double length, double fc, double tLow, double tHigh);
    // Writes b0, b1, b2, a1, a2 into the parametric result.
    void designParametric(double f, double gainDb, double q);

    // Probes for owners and tests.
    int lineLength(int line) const { return m_lines[line].length; }
    int preDelaySamples() const { return m_preDelay; }
    double lowDecay() const { return m_tLow; }
    double highDecay() const { return m_tHigh; }
    double crossover() const { return m_crossover; }
    const HalfBiquad& absorption(int line) const { return m_absorb[line]; }
    const double* shelfResult() const { return m_shelf; }
    const double* parametricResult() const { return m_param; }

    static int scaledLength(float len44, double rate);

private:
    struct Line {
        std::vector<double> ring;
        // Only size = length + 1 entries of the ring are used, which keeps the lines' footprint
        // in the cache small.
        long write = 0, read = 0, length = 1, size = kRing;
        void advance() {
            write = write == 0 ? size - 1 : write - 1;
            read = write + length;
            if (read >= size) read -= size;
            if (read < 0) read = 0;
            if (read > size - 1) read = size - 1;
        }
    };

protected:
    void onParameter(int index, float value) override;

private:
    void redesignAbsorption();
    void clearRings();
    void run(const float* x, float* y, int n);
    // The stages of run: the combs into early, the network into late, the pre-delayed mix.
    void combs(const float* dry, float* early, int n);
    void network(const float* dry, float* late, int n);
    void finish(const float* dry, const float* early, const float* late, float* y, int n);
    static bool inStep(const FDNReverb& a, const FDNReverb& b);
    static void runPair(FDNReverb& a, FDNReverb& b, float* xa, float* xb, int n);
    static void combsPair(FDNReverb& a, FDNReverb& b, int n);
    static void networkPair(FDNReverb& a, FDNReverb& b, int n);

    HalfBiquad m_absorb[kLines];
    Line m_lines[kLines + kCombs];
    // The network lines are only ever read as float, so they hold float: half the footprint.
    std::vector<float> m_netRing[kLines];
    double m_shelf[3] = {1.0, 0.0, 0.0};
    double m_tLow = 3.5, m_tHigh = 0.5, m_crossover = 6700.0;
    double m_param[5] = {1.0, 0.0, 0.0, 0.0, 0.0};
    float m_dry = 1.f, m_early = 1.f, m_lateIn = 1.f, m_mix = 0.f;
    FiltBiquad m_eq[7];
    std::vector<float> m_pre;
    int m_preWrite = 0, m_preDelay = 0;
    std::vector<float> m_earlyBuf, m_lateBuf, m_dryBuf;
    float m_mixVec[kLines] = {};
    float m_matrixT[kLines * kLines] = {}; // the network matrix transposed, for the row mix
};
