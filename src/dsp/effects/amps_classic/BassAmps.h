#pragma once
#include "dsp/blocks/filters/BiquadLanes8.h"
#include "dsp/blocks/filters/DirectFormLanes.h"
#include "dsp/effects/amps_classic/ClassicAmpBase.h"
#include "dsp/effects/amps_classic/ClassicLanes.h"

// Four lanes of biquad sections, each lane its own filter's step (direct form, in its order).
using BiquadLanes4 = DirectFormLanes<4>;

// The classic bass amps: a DC blocker from the input, then everything in place on the output;
// tone peaks whose gains glide, switches that act only above 0.5, a tube pair (push-pull at the
// base rate, or two single-ended curves in series), and a bank of eight fixed biquads in place of
// the cabinet FIR. Glides and the dry/driven blend move on a fixed control tick of kTick samples,
// so the sound does not depend on the host's block length.
class BassAmpBase : public ClassicAmpBase {
public:
    static constexpr int kTick = 64;

    void reset() override;
    bool processTwin(FxCommon& twin, const ProcessParam& mine, const ProcessParam& theirs) override;
    // The DC blocks dcA on outA and dcB on outB first (ClassicLanes::dcPair; none when both are
    // null), processHardKneePair(a, b, outA, outA, outB, outB, n, preA, preB), then
    // vDSP_processCascadePair of count (0 to 2) sections pa on outA and pb on outB, on one loop
    // so the recursions overlap; false (nothing done) unless both knees are in force, the VEX
    // form is on and n is even.
    static bool supplyPostPair(FiltOnePole* dcA, FiltOnePole* dcB, PowerSupply& a, PowerSupply& b,
                               FiltBiquad* const* pa, FiltBiquad* const* pb, int count, float* outA, float* outB,
                               int n, float preA = 1.f, float preB = 1.f);

    // The bank's memories in the pair wavefront's lanes (section 4 g + k in row g, lane k).
    struct BankState {
        alignas(32) double y1[2][4];
        alignas(32) double y2[2][4];
    };

    // The filter lists (m_bankRefs and the like) point into the object itself: a copy would
    // run the original's filters.
    BassAmpBase(const BassAmpBase&) = delete;
    BassAmpBase& operator=(const BassAmpBase&) = delete;

protected:
    BassAmpBase(int numKnobs, const wchar_t* const* names, int namedCount);

    // A peak whose gain (dB) glides 1 % toward its target on every control tick.
    struct GlidingPeak {
        FiltBiquad f;
        float freq = 1000.f, q = 1.f, gain = 0.f, target = 0.f;
        void setShape(float hz, float Q) {
            freq = hz;
            q = Q;
            design();
        }
        void tick() {
            const float g = float(gain + (double(target) - gain) * 0.01);
            if (g == gain) return; // settled: the filter stands, no redesign per tick
            gain = g;
            design();
        }
        void snap() {
            gain = target;
            design();
        }
        void design() { f.setPK(gain, freq, q); }
    };

    void kernel(const float* in, float* out, int n) final;
    // One stretch of a block, never across a control tick.
    virtual void bassKernel(const float* in, float* out, int n) = 0;
    // bassKernel of this amp on its stretch and of b (same class, same tick phase) on its own.
    virtual void bassKernelPair(BassAmpBase& b, const float* inA, float* outA, const float* inB, float* outB, int n) {
        bassKernel(inA, outA, n);
        b.bassKernel(inB, outB, n);
    }
    // Once per control tick, before the samples: glides and blends move.
    virtual void controlTick() {}
    // Reset of the member's own glides (snapped to their targets) and blend.
    virtual void settleControls() {}

    // The push-pull pair at the base rate, in place: curve 1 of s minus curve 2 of -s.
    void pushPullBase(float* out, int n);
    // pushPullBase of this amp on outA and of o on outB.
    void pushPullBasePair(BassAmpBase& o, float* outA, float* outB, int n);
    // The eight cabinet biquads, sample by sample.
    void cabinetBank(float* out, int n);
    // cabinetBank of this amp on outA and of b on outB, side by side.
    void cabinetBankPair(BassAmpBase& b, float* outA, float* outB, int n);
    // The pair passes' common end: the cabinet bank, then each channel's output gain.
    void cabAndGainPair(BassAmpBase& b, float* outA, float* outB, int n) {
        cabinetBankPair(b, outA, outB, n);
        applyOutputGain(outA, n);
        b.applyOutputGain(outB, n);
    }
    // The DC blocks m_dc[dc] of both, then cabAndGainPair (the DC blocks inside the bank's pass
    // where it runs in lanes).
    void dcCabAndGainPair(BassAmpBase& b, int dc, float* outA, float* outB, int n);
    // The DC blocks m_dc[dc] of both, then count (0 or 1) sections pa on outA and pb on outB
    // (vDSP_processPair's arithmetic), then cabAndGainPair, all on the bank's pass; false
    // (nothing done) where that pass does not run in lanes or takes no such front.
    bool frontCabAndGainPair(BassAmpBase& b, int dc, FiltBiquad* const* pa, FiltBiquad* const* pb, int count,
                             float* outA, float* outB, int n);
    // The preamp tapers of this amp on outA and of b on outB, in place: while both gains stand
    // still, the settled taper's one product per sample, else each taper's own call.
    void preampPair(BassAmpBase& b, float* outA, float* outB, int n) {
        float ga = 0.f, gb = 0.f;
        if (m_preamp.settled(ga) && b.m_preamp.settled(gb)) {
            const __m128 a4 = _mm_set1_ps(ga), b4 = _mm_set1_ps(gb);
            int i = 0;
            for (; i + 4 <= n; i += 4) {
                _mm_storeu_ps(outA + i, _mm_mul_ps(a4, _mm_loadu_ps(outA + i)));
                _mm_storeu_ps(outB + i, _mm_mul_ps(b4, _mm_loadu_ps(outB + i)));
            }
            for (; i < n; ++i) {
                outA[i] = ga * outA[i];
                outB[i] = gb * outB[i];
            }
            return;
        }
        m_preamp.process(outA, outA, unsigned(n));
        b.m_preamp.process(outB, outB, unsigned(n));
    }
    // DC blocks m_dc[dc] of both, both sags, the first two post filters on one pass, then
    // cabAndGainPair.
    void dcSupplyPostCabPair(BassAmpBase& b, int dc, float* outA, float* outB, int n);
    // vDSP_processCascade of a (na sections) on outA and of b (nb sections) on outB, in place,
    // side by side when both have as many sections.
    static void chainPair(FiltBiquad* const* a, int na, FiltBiquad* const* b, int nb, float* outA, float* outB,
                          int n);
    // Designs the cabinet bank as filter-modelled cabinet `index` of the second-generation cabinet.
    void designSharedBank(unsigned index);
    // After any design of the bank's filters: their lane form for the pair pass, kept ready so
    // short blocks do not gather it on every call.
    void bankDesigned();
    // Where the bank's memories live: the pair pass keeps them in m_bankState between calls,
    // every other use takes them back to the sections first.
    void bankToLanes();
    void bankToFilters();
    static float dbOf(float v, double span) { return float(span * double(v) - span / 2.0); }

    FiltOnePole m_dc[4];
    Taper m_preamp;
    FiltBiquad m_bank[8];
    // The bank's sections in order, for the cascade calls (no list to build on every block).
    FiltBiquad* const m_bankRefs[8] = {&m_bank[0], &m_bank[1], &m_bank[2], &m_bank[3],
                                       &m_bank[4], &m_bank[5], &m_bank[6], &m_bank[7]};
    BiquadLanes8 m_bankLanes; // of m_bank's designs (bankDesigned)
    BankState m_bankState;
    bool m_bankInLanes = false; // m_bankState holds the memories, not m_bank
    FiltBiquad m_post[3];
    FiltBiquad* const m_postRefs[3] = {&m_post[0], &m_post[1], &m_post[2]}; // as m_bankRefs
    int m_tickPhase = 0;
    bool m_ticked = true; // false: no glides, blocks run whole
};

// The fourth-order polynomial curve with bias of the single-ended bass stages: pre-gain and bias of
// their own, the rest shared.
void setBassPoly4(AudioNonLinearCurve& c, float preGain, float bias);
// p.vDSP_poly4BiasProcess on outA and q.vDSP_poly4BiasProcess on outB, in place: whole blocks of
// eights of both on one pass (each curve's own arithmetic), else each curve's call.
void poly4BiasPair(const AudioNonLinearCurve& p, float* outA, const AudioNonLinearCurve& q, float* outB, int n);
// After the first DC blocks: each channel's blend with its dry signal (s out - (1 - s) dry, in
// double), then the second DC blocks.
struct BassDcBlend {
    FiltOnePole *dcA, *dcB;
    const float *dryA, *dryB;
    double sA, sB;
};
// poly4BiasPair(p1, outA, q1, outB), the DC blocks dcA on outA and dcB on outB, mid's stages
// (when not null), then poly4BiasPair(p2, outA, q2, outB), on one pass (the same bits); false
// (nothing done) unless n is a multiple of 8 and the machine has AVX.
bool poly4DcPair(const AudioNonLinearCurve& p1, const AudioNonLinearCurve& q1, FiltOnePole& dcA, FiltOnePole& dcB,
                 const BassDcBlend* mid, const AudioNonLinearCurve& p2, const AudioNonLinearCurve& q2, float* outA,
                 float* outB, int n);
// The rational curve of the bass push-pull stages: pre-gain and bias of their own.
void setBassRational(AudioNonLinearCurve& c, float preGain, float bias);
// The push-pull pair in place: out = p(out) - q(-out), each curve's own arithmetic; a and b are
// scratch of n floats.
void pushPullRational(const AudioNonLinearCurve& p, const AudioNonLinearCurve& q, float* out, float* a, float* b,
                      int n);
// pushPullRational of pa and qa on outA, then of pb and qb on outB (a and b their shared scratch).
void pushPullRationalPair(const AudioNonLinearCurve& pa, const AudioNonLinearCurve& qa, float* outA,
                          const AudioNonLinearCurve& pb, const AudioNonLinearCurve& qb, float* outB, float* a, float* b,
                          int n);
// The wide pair of pushPullRationalPair in sixteen lanes where the machine has AVX-512 (call only
// then): both channels in place, n a multiple of 8. False (nothing done) unless every curve's
// clipLo <= clipHi.
bool pushPullSixteenPair(const AudioNonLinearCurve& pa, const AudioNonLinearCurve& qa, float* xa,
                         const AudioNonLinearCurve& pb, const AudioNonLinearCurve& qb, float* xb, int n);
// pushPullRational's whole groups of eight in sixteen lanes (AVX-512 only); returns the count done,
// -1 (nothing done) unless both curves' clipLo <= clipHi.
int pushPullSixteen(const AudioNonLinearCurve& p, const AudioNonLinearCurve& q, float* x, int n);

class ampSVT : public BassAmpBase {
public:
    ampSVT();
    void onSampleRateChanged() override;
    void reset() override;
    float midFrequency() const { return m_mid.freq; }

protected:
    void applyKnob(int index, float value) override;
    void bassKernel(const float* in, float* out, int n) override;
    void bassKernelPair(BassAmpBase& b, const float* inA, float* outA, const float* inB, float* outB, int n) override;
    void controlTick() override;
    void settleControls() override;
    // The Ultra Lo and Ultra High filters the switches put in, in order; returns their count.
    int switchedChain(FiltBiquad** chain);

    GlidingPeak m_bass, m_mid, m_treble;
    FiltBiquad m_bright, m_ultraLoLow, m_ultraLoHigh, m_ultraLoCut, m_ultraHigh;
};

class ampGK800 : public BassAmpBase {
public:
    ampGK800();
    void onSampleRateChanged() override;
    void reset() override;

protected:
    ampGK800(int numKnobs, const wchar_t* const* names, int namedCount);
    void applyKnob(int index, float value) override;
    void bassKernel(const float* in, float* out, int n) override;
    void bassKernelPair(BassAmpBase& b, const float* inA, float* outA, const float* inB, float* outB, int n) override;
    void controlTick() override;
    void settleControls() override;
    void designChain();
    void tonePeaksAndPower(float* out, int n);
    // tonePeaksAndPower of this amp on outA and of b on outB.
    void tonePeaksAndPowerPair(ampGK800& b, float* outA, float* outB, int n);

    GlidingPeak m_bass, m_mid700, m_mid1000, m_treble;
    FiltBiquad* const m_peakRefs[4] = {&m_bass.f, &m_mid700.f, &m_mid1000.f, &m_treble.f}; // as m_bankRefs
    FiltBiquad m_loCut, m_scoop[3], m_hiBoost;
};

class ampGK700 : public ampGK800 {
public:
    ampGK700();
    void onSampleRateChanged() override;
    void reset() override;

protected:
    void applyKnob(int index, float value) override;
    void bassKernel(const float* in, float* out, int n) override;
    void bassKernelPair(BassAmpBase& b, const float* inA, float* outA, const float* inB, float* outB, int n) override;

    FiltBiquad m_cut1200;
};

class ampRedhead : public BassAmpBase {
public:
    ampRedhead();
    void onSampleRateChanged() override;
    void reset() override;

protected:
    void applyKnob(int index, float value) override;
    void bassKernel(const float* in, float* out, int n) override;
    void bassKernelPair(BassAmpBase& b, const float* inA, float* outA, const float* inB, float* outB, int n) override;
    void controlTick() override;
    void settleControls() override;
    // The switched filters, then the tone peaks, in order; returns their count.
    int toneChain(FiltBiquad** chain);

    GlidingPeak m_bass, m_mid, m_treble;
    FiltBiquad m_transency, m_turbo;
};

class ampPoweramp : public BassAmpBase {
public:
    ampPoweramp();
    void onSampleRateChanged() override;
    void reset() override;

protected:
    void applyKnob(int index, float value) override;
    void bassKernel(const float* in, float* out, int n) override;
    void bassKernelPair(BassAmpBase& b, const float* inA, float* outA, const float* inB, float* outB, int n) override;

    FiltBiquad m_peaks[3];
};

// The single-ended members' dry/driven blend: the mix moves 5 % toward its target per tick.
struct BassBlend {
    double target = 0.0, mix = 0.0;
    void tick() { mix = mix + (target - mix) * 0.05; }
};

class ampAcoustic360 : public BassAmpBase {
public:
    ampAcoustic360();
    void onSampleRateChanged() override;
    void reset() override;
    float peakFrequency() const { return m_peakHz; }
    // The peak frequency of knob 5 for a stored value, with the model's mixed comparisons.
    static float peakFrequencyOf(float v);

protected:
    void applyKnob(int index, float value) override;
    void bassKernel(const float* in, float* out, int n) override;
    void bassKernelPair(BassAmpBase& b, const float* inA, float* outA, const float* inB, float* outB, int n) override;
    void controlTick() override { m_blend.tick(); }
    void settleControls() override { m_blend.mix = m_blend.target; }

    FiltBiquad m_peak;
    float m_peakHz = 50.f, m_peakDb = 0.f;
    BassBlend m_blend;
};

class ampSuperBassman : public BassAmpBase {
public:
    ampSuperBassman();
    void onSampleRateChanged() override;
    void reset() override;

protected:
    void applyKnob(int index, float value) override;
    void bassKernel(const float* in, float* out, int n) override;
    void bassKernelPair(BassAmpBase& b, const float* inA, float* outA, const float* inB, float* outB, int n) override;
    void controlTick() override;
    void settleControls() override;

    GlidingPeak m_bass, m_mid, m_treble;
    FiltOnePole m_hp588;
    FiltBiquad m_bright;
    BassBlend m_blend;
};

class ampAD200 : public BassAmpBase {
public:
    ampAD200();
    void onSampleRateChanged() override;
    void reset() override;

protected:
    void applyKnob(int index, float value) override;
    void bassKernel(const float* in, float* out, int n) override;
    void bassKernelPair(BassAmpBase& b, const float* inA, float* outA, const float* inB, float* outB, int n) override;
};

class ampB15 : public BassAmpBase {
public:
    ampB15();
    void onSampleRateChanged() override;
    void reset() override;

protected:
    void applyKnob(int index, float value) override;
    void bassKernel(const float* in, float* out, int n) override;
    void bassKernelPair(BassAmpBase& b, const float* inA, float* outA, const float* inB, float* outB, int n) override;
    void controlTick() override;
    void settleControls() override;
    void tubeStage(float* out, int n);
    void tubeStagePair(ampB15& b, float* outA, float* outB, int n);

    GlidingPeak m_bass, m_treble;
    AudioNonLinearCurve m_pp1, m_pp2;
};
