#pragma once
#include "dsp/effects/reverb/RevmodelDnSample.h"
#include "dsp/effects/reverb/SpringChirpCore.h"

// The mono spring engine of the HD and 63 springs: the chirp core, an optional crash exciter,
// a compressor on the chirp's middle band, a down-sampled Freeverb tail with early reflections,
// a weighted sum of chirp and tail and two tone peaks.
class SpringCompCore : public SpringChirpCore {
public:
    // Probes for tests.
    float chirpLevel() const { return m_chirpLevel; }
    float tailLevel() const { return m_tailLevel; }
    int earlyLength() const { return m_erLength; }
    int earlyTap(int k) const { return m_erTaps[k]; }
    const RevmodelDnSample& tank() const { return m_tank; }

    // Compressor on one block (in place allowed).
    void comp_process(float* in, float* out, int n);
    void comp_reset();
    void comp_update();
    float compSlope() const { return m_slope; }
    float compKneeStart() const { return m_kneeStart; }
    float compKneeEnd() const { return m_kneeEnd; }
    // The compressor's gain factors in place: g (dB) becomes 10^(g / 20) * makeup where g is not
    // 0, else 1; four at a time where AVX2 and FMA run, with std::pow's bits either way.
    static void gainFactors(float* g, int len, float makeup);

protected:
    SpringCompCore(bool crash, float wetFactor, float tailLowPeakDb);

    void core_process(float* in, float* out, int n) override;
    // Two cores of one class: the chirp loops' cascades on one front, the rest each alone.
    void core_processPair(SpringChirpCore& b, float* inA, float* outA, float* inB, float* outB, int n) override;
    // The core after its chirp loop: compressor, exciter mix, tail and mix into out.
    void afterChirp(float* out, int n);
    // The compressed chirp with the exciter's low band mixed in: the tail's input.
    const float* excited(int n);
    // The exciter's low band mixed into the compressed chirp.
    const float* mixExciter(int n);
    void exciteConditioned(float* B, int n) override;
    // The tail from in (early reflections, tank, shelves, filters, DC block, peaks) mixed with
    // the chirp C and toned, into out.
    void tailAndMix(const float* in, const float* C, float* out, int n);
    // tailAndMix's steps: the early taps and the tank (into m_erSum and m_tankOut), then the
    // filters after them and the mix.
    void tailFront(const float* in, int n);
    void tailFilters(const float* C, float* out, int n);
    // tailFilters of two cores over n samples each, every filter of both in the two lanes of
    // one register (the same float and double operations as each alone).
    static void tailFiltersPair(SpringCompCore& a, SpringCompCore& b, float* outA, float* outB, int n);
    // The crash comb holds only zeros and its filters rest on zero: it adds nothing.
    bool crashSilent() const;
    // The whole rate change but the re-applied parameters; then reapplyParameters().
    void springRateChange();
    virtual void reapplyParameters() = 0;
    // Clears every signal state (used by reset).
    void clearSignal();
    void fireCrash(double u1, double u2, double u3);
    void designTone(FiltBiquad& f, float gainDb, float hz, float q) { f.setPK(gainDb, atInternal(hz), q); }

    const bool m_hasCrash;
    const float m_tailLowPeakDb;
    float m_chirpLevel = 6.f;
    float m_tailLevel = 2.f;
    FiltBiquad m_lowTone, m_highTone;
    RevmodelDnSample m_tank;

    // Crash exciter.
    int m_crashStep = 0;
    FiltBiquad m_crashHigh, m_crashLow;
    std::vector<float> m_comb, m_high, m_low;
    bool m_trigger = false;
    int m_pulseIndex = 8; // 8: no pulse pending
    int m_combDelay = 221;
    float m_combFeedback = 0.5f;
    std::vector<float> m_combRing;
    int m_combWrite = 0;
    // Zeros written in a row to the comb ring (up to its length).
    int m_combQuiet = 4410;
    float m_combLast = 0.f;
    float m_pulseAmp = 1.f;

private:
    // The compressor's serial part over one block of x (n <= kCoreBlock): the band splits and
    // the envelope, into m_bandA, m_bandB and m_level; then its gains from x into out.
    struct Envelope;
    void compEnvelope(const float* x, int n);
    // lg: the levels compEnvelope made (used up).
    void compGains(const float* x, float* out, int n, float* lg);
    // compGains of two compressors over n samples each (in place), a's levels in lg and b's
    // after them; in one run where their laws are the same.
    static void compGainsPair(SpringCompCore& a, SpringCompCore& b, float* ya, float* yb, int n, float* lg);
    bool sameLaw(const SpringCompCore& o) const;
    // The law's gain (dB) of one level's log10, its factors over a run in place (the wide
    // form), and the mix of the bands with the factors f.
    float lawGain(float l, double knee) const;
    void lawFactors(float* lg, int len) const;
    void compMix(const float* x, float* y, const float* f, int len) const;
    // compEnvelope of two compressors in one loop (their recursions overlap), their levels into
    // lg (a's n, then b's).
    static void compEnvelopePair(SpringCompCore& a, SpringCompCore& b, const float* xa, const float* xb, int n,
                                 float* lg);

    // Compressor.
    float m_threshold = -70.f, m_attackTime = 0.005f, m_releaseTime = 0.03f;
    float m_attack = 0.f, m_release = 0.f, m_makeup = 1.f, m_env = 0.f, m_ratioC = 12.f;
    float m_E = 1.f, m_slope = 0.f, m_kneeWidth = 35.f, m_kneeStart = -87.5f, m_kneeEnd = -52.5f;
    FiltOnePole m_split4k, m_split2k;
    std::vector<float> m_bandA, m_bandB, m_level;

    // Tail.
    std::vector<float> m_E_buf, m_erSum, m_tankOut;
    FiltOnePole m_dc; // its coefficient; the memory is m_dcX, m_dcY
    float m_dcX = 0.f, m_dcY = 0.f;
    int m_erWrite = 0;
    int m_erLength = 300;
    int m_erTaps[6] = {74, 258, 235, 71, 21, 52};
    std::vector<float> m_erLine;
    FiltBiquad m_tankShelf, m_earlyShelf, m_tailLP, m_tailHP, m_tailPK, m_tailLowPK;
};
