#pragma once
#include <initializer_list>
#include <string>

#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/resample/AudioUpDn.h"
#include "dsp/blocks/cabinet/CabSim.h"
#include "dsp/blocks/resample/FiltAliasing.h"
#include "dsp/blocks/resample/OversampleFrame.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/gain/GainKnob.h"
#include "dsp/blocks/gain/PowerSupply.h"
#include "dsp/blocks/gain/Taper.h"
#include "dsp/blocks/gain/Tonestack.h"
#include "dsp/framework/ParamFx.h"
#include "dsp/effects/amps_classic/ClassicLanes.h"

// Per-rate gain tables of one classic amp family; a rate the family's form does not list
// uses the 44100 Hz table, so the choice never depends on the rates visited before.
struct ClassicAmpRateTables {
    using Table = const float (*)[5];
    Table t44 = nullptr, t32 = nullptr, t22 = nullptr, t48 = nullptr, t88 = nullptr, t96 = nullptr;

    enum class Form { TwoRate, ThreeRate, FiveRate, SixRate };
    Table pick(Form form, float rate) const;
};

// What every classic amp model shares: knob storage, names and texts, the blocks of the
// oversampled preamp chain, the scratch buffer and the block loop. A model supplies its knob
// actions and its kernel; its constructor sets the fixed values, runs onSampleRateChanged and
// applies its defaults, in that order.
class ClassicAmpBase : public ParamFx {
public:
    static constexpr int kMaxKnobs = 12;
    static constexpr int kMaxFactor = 4;

    using FxCommon::process;
    // Knobs without a name of their own, and indices outside the table, are called "Knob".
    std::wstring getParameterName(int index) override {
        return (index >= 0 && index < m_numKnobs) ? ParamFx::getParameterName(index) : std::wstring(L"Knob");
    }
    // Called at a power switch while the output is silent: clears every signal memory (filters,
    // FIR histories, sag envelope) and ends the gain-knob glides, so that a reset effect always
    // starts alike. Knob settings stay.
    void reset() override;
    void process(float** in, float** out, int n) override;

    int oversamplingFactor() const { return m_factor; }
    int cabFirLength() const { return m_cab.getFirLength(); }
    float outputGain() const { return m_outputGain; }

    // The 12AX7 shape every classic preamp curve uses, with its own pre-gain and bias.
    static void setTubeCurve(AudioNonLinearCurve& c, float preGain, float bias);

    // What follows pre-gain, post-gain and bias in the rational curve of every push-pull output
    // pair: the clips, then a0, a1 and b0, b1, b2.
    struct RationalTail {
        float clipLo, clipHi, a0, a1, b0, b1, b2;
    };
    static constexpr RationalTail kPushPullTail{-0.60028f, 1.f, 0.49206388f, -2.206259f, 1.f, -0.6478665f, 1.3620616f};
    // A push-pull curve: the shared tail with its own pre-gain and bias (post-gain 1).
    static void setPushPullCurve(AudioNonLinearCurve& c, float preGain, float bias);

protected:
    // names: namedCount wide names; knobs at or above namedCount are called "Knob".
    ClassicAmpBase(int numKnobs, const wchar_t* const* names, int namedCount);

    // The action of one knob, after its (clamped) value is stored.
    virtual void applyKnob(int index, float value) = 0;
    void onParameter(int index, float value) final {
        m_value[index] = value;
        applyKnob(index, value);
    }
    // One block of at most DSPLib::kMaxBlockSize samples; in may equal out.
    virtual void kernel(const float* in, float* out, int n) = 0;

    // Declares each knob's default as (index, value), in the order of first application, and
    // applies them (knobs not listed default to 0 and come last).
    void applyDefaults(std::initializer_list<std::pair<int, float>> defaults);
    // Applies stored values again, in the order given.
    void applyAgain(std::initializer_list<int> order);
    bool isOn(int index) const { return m_value[index] >= 0.5f; }

    void setOversampling(int factor);
    // The oversampling frame: up-sample with the first anti-alias FIR into the scratch buffer,
    // and back with the second anti-alias FIR. Inline: at short blocks every amp calls them per
    // block, and the call around the FIR's own short ways was a good part of their cost.
    float* upSample(const float* x, int n) { return OversampleFrame::up(m_antiAlias1, m_scratch.data, m_factor, x, n); }
    void downSample(float* y, int n) { OversampleFrame::down(m_antiAlias2, m_scratch.data, m_factor, y, n); }
    // upSample of a on xA and of b on xB (one factor), both FIRs' short calls side by side;
    // returns a's raised buffer, b's in osB.
    static float* upSamplePair(ClassicAmpBase& a, ClassicAmpBase& b, const float* xA, const float* xB, int n,
                               float*& osB) {
        OversampleFrame::upTwin(a.m_antiAlias1, a.m_scratch.data, xA, b.m_antiAlias1, b.m_scratch.data, xB, a.m_factor,
                                n);
        osB = b.m_scratch.data;
        return a.m_scratch.data;
    }
    // downSample of a into yA and of b into yB (one factor), likewise.
    static void downSamplePair(ClassicAmpBase& a, ClassicAmpBase& b, float* yA, float* yB, int n) {
        OversampleFrame::downTwin(a.m_antiAlias2, a.m_scratch.data, yA, b.m_antiAlias2, b.m_scratch.data, yB,
                                  a.m_factor, n);
    }
    // The anti-aliased push-pull pair, in place on out: up-sample, the signal through the first
    // curve and its negation through the second, their difference back down. Needs
    // allocatePushPull() in the constructor.
    void allocatePushPull();
    void pushPull(float* out, int n);
    // pushPull of a on channel A and of b on channel B (one factor), both curves' passes in one call.
    static void pushPullPair(ClassicAmpBase& a, ClassicAmpBase& b, float* outA, float* outB, int n);
    // Inline, so that a joint kernel's body takes it without a call. The gain in a local (out
    // might alias the member as far as the compiler knows, which kept the loop scalar), four
    // lanes at a time.
    void applyOutputGain(float* out, int n) const {
        const float g = m_outputGain;
        const __m128 g4 = _mm_set1_ps(g);
        int i = 0;
        for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, _mm_mul_ps(_mm_loadu_ps(out + i), g4));
        for (; i < n; ++i) out[i] *= g;
    }
    // masterAndSupply of a on channel A and of b on channel B, on one two-lane pass while both
    // tapers' gains stand still.
    static void masterAndSupplyPair(ClassicAmpBase& a, ClassicAmpBase& b, float* outA, float* outB, int n) {
        float ga = 0.f, gb = 0.f;
        if (a.m_master.settled(ga) && b.m_master.settled(gb) &&
            PowerSupply::processHardKneePair(a.m_supply, b.m_supply, outA, outA, outB, outB, unsigned(n), ga, gb))
            return;
        a.masterAndSupply(outA, n);
        b.masterAndSupply(outB, n);
    }
    // The master taper then the sag, in place; on one pass while the taper's gain stands still.
    void masterAndSupply(float* out, int n) {
        float g;
        if (m_master.settled(g)) {
            m_supply.processHardKnee(out, out, unsigned(n), g);
        } else {
            m_master.process(out, out, unsigned(n));
            m_supply.processHardKnee(out, out, unsigned(n));
        }
    }
    // Whether this amp and its twin b can take a joint pass: blocks of one length, one factor.
    bool canPair(const ClassicAmpBase& b, const ProcessParam& mine, const ProcessParam& theirs) const {
        return mine.iSamples == theirs.iSamples && m_factor == b.m_factor;
    }
    // Whether a and b have the same three section switches on (on: the model's sectionOn).
    // The switch test is a template argument, so that it is inlined here.
    template <auto On, class A> static bool sameSections(const A& a, const A& b) {
        for (int k = 0; k < 3; ++k)
            if ((a.*On)(k) != (b.*On)(k)) return false;
        return true;
    }
    // Each amp's block up-sampled into its scratch buffer (osA, osB) and through its first
    // curve (both curves on one pass); returns the oversampled length.
    static int upFirstCurvePair(ClassicAmpBase& a, ClassicAmpBase& b, float* outA, float* outB, int n, float*& osA,
                                float*& osB) {
        const int N = n * a.m_factor;
        osA = upSamplePair(a, b, outA, outB, n, osB);
        curve4Pair(a.m_tube1, osA, b.m_tube1, osB, N);
        return N;
    }
    // A tube curve over n samples in place, where the VEX form runs (as in a joint kernel's body)
    // and n allows it straight to the curve's eight-lane form: the same bits, without its checks.
    static void curve4(const AudioNonLinearCurve& c, float* x, int n) {
        if (ClassicLanes::vexLanes && n % 8 == 0) c.poly4BiasEights(x, x, n);
        else c.vDSP_poly4BiasProcess(x, x, n);
    }
    // curve4 of ca on xa and of cb on xb; the eight-lane forms in one loop.
    static void curve4Pair(const AudioNonLinearCurve& ca, float* xa, const AudioNonLinearCurve& cb, float* xb, int n) {
        if (ClassicLanes::vexLanes && n % 8 == 0) {
            AudioNonLinearCurve::poly4BiasEightsPair(ca, xa, cb, xb, n);
        } else {
            ca.vDSP_poly4BiasProcess(xa, xa, n);
            cb.vDSP_poly4BiasProcess(xb, xb, n);
        }
    }
    // The end of a joint pass: each cab (when cab), then each output gain (when gain).
    static void finishPair(ClassicAmpBase& a, ClassicAmpBase& b, float* outA, float* outB, int n, bool cab,
                           bool gain) {
        if (cab) {
            CabSim::vDSP_firProcessPair(a.m_cab, b.m_cab, outA, outB, unsigned(n));
        }
        if (gain) {
            a.applyOutputGain(outA, n);
            b.applyOutputGain(outB, n);
        }
    }
    // The ends of the joint passes that close alike, from one stage on: each push-pull pair, the
    // base-rate DC blocks side by side, both sags on one pass, the three voicing filters side by
    // side, then each cab and output gain.
    // Inline, so that each joint pass keeps its own body as before.
    static void tailFromPushPullPair(ClassicAmpBase& a, ClassicAmpBase& b, float* outA, float* outB, int n) {
        pushPullPair(a, b, outA, outB, n);
        tailFromDcPair(a, b, outA, outB, n);
    }
    static void tailFromDcPair(ClassicAmpBase& a, ClassicAmpBase& b, float* outA, float* outB, int n) {
        if (dcKneeVoicingPair(a, b, &a.m_dcBase, &b.m_dcBase, outA, outB, n)) return;
        ClassicLanes::dcPair(a.m_dcBase, b.m_dcBase, outA, outA, outB, outB, n);
        tailFromSagPair(a, b, outA, outB, n);
    }
    static void tailFromSagPair(ClassicAmpBase& a, ClassicAmpBase& b, float* outA, float* outB, int n) {
        if (dcKneeVoicingPair(a, b, nullptr, nullptr, outA, outB, n)) return;
        PowerSupply::processHardKneePair(a.m_supply, b.m_supply, outA, outB, unsigned(n));
        tailFromVoicingPair(a, b, outA, outB, n);
    }
    // tailFromDcPair (dcA, dcB the DC blocks) or tailFromSagPair (no DC blocks) with the DC
    // blocks, the sags and the voicing filters on one wavefront pass; false (nothing done)
    // where dcKneeCascadePair does not run.
    static bool dcKneeVoicingPair(ClassicAmpBase& a, ClassicAmpBase& b, FiltOnePole* dcA, FiltOnePole* dcB,
                                  float* outA, float* outB, int n) {
        FiltBiquad* const va[] = {&a.m_voicing[0], &a.m_voicing[1], &a.m_voicing[2]};
        FiltBiquad* const vb[] = {&b.m_voicing[0], &b.m_voicing[1], &b.m_voicing[2]};
        if (!dcKneeCascadePair(dcA, dcB, a.m_supply, b.m_supply, 1.f, 1.f, va, vb, 3, outA, outB, n)) return false;
        finishPair(a, b, outA, outB, n, true, true);
        return true;
    }
    // The DC blocks dcA on outA and dcB on outB (none when null), processHardKneePair(a, b,
    // outA, outA, outB, outB, n, preA, preB), then vDSP_processCascadePair of count (2 to 4)
    // sections fa on outA and fb on outB, on one wavefront pass (the knees' and DC blocks'
    // recursions run under the sections' steps; the same bits); false (nothing done) unless
    // both knees are in force, the machine has AVX2 and n >= 8.
    static bool dcKneeCascadePair(FiltOnePole* dcA, FiltOnePole* dcB, PowerSupply& a, PowerSupply& b, float preA,
                                  float preB, FiltBiquad* const* fa, FiltBiquad* const* fb, int count, float* outA,
                                  float* outB, int n);
    // masterAndSupplyPair, then cascadePair(fa, fb) of count sections each, in place; on one
    // pass (dcKneeCascadePair) while both tapers' gains stand still.
    static void masterSupplyCascadePair(ClassicAmpBase& a, ClassicAmpBase& b, FiltBiquad* const* fa,
                                        FiltBiquad* const* fb, int count, float* outA, float* outB, int n) {
        float ga = 0.f, gb = 0.f;
        if (a.m_master.settled(ga) && b.m_master.settled(gb) &&
            dcKneeCascadePair(nullptr, nullptr, a.m_supply, b.m_supply, ga, gb, fa, fb, count, outA, outB, n))
            return;
        masterAndSupplyPair(a, b, outA, outB, n);
        FiltBiquad::vDSP_processCascadePair(fa, fb, count, outA, outA, outB, outB, n);
    }
    static void tailFromVoicingPair(ClassicAmpBase& a, ClassicAmpBase& b, float* outA, float* outB, int n) {
        cascadePair({&a.m_voicing[0], &a.m_voicing[1], &a.m_voicing[2]},
                    {&b.m_voicing[0], &b.m_voicing[1], &b.m_voicing[2]}, outA, outA, outB, outB, n);
        finishPair(a, b, outA, outB, n, true, true);
    }
    // Biquads run one after another over a block, as one cascade pass (the same arithmetic per
    // section as a pass each, the recursions overlapping).
    static void cascade(std::initializer_list<FiltBiquad*> filters, const float* in, float* out, int n) {
        FiltBiquad::vDSP_processCascade(filters.begin(), int(filters.size()), in, out, n);
    }
    // cascade(a) on channel A and cascade(b) on channel B, side by side when both have as many
    // sections (the same bits as one after the other).
    static void cascadePair(std::initializer_list<FiltBiquad*> a, std::initializer_list<FiltBiquad*> b,
                            const float* inA, float* outA, const float* inB, float* outB, int n) {
        if (a.size() == b.size()) {
            FiltBiquad::vDSP_processCascadePair(a.begin(), b.begin(), int(a.size()), inA, outA, inB, outB, n);
        } else {
            cascade(a, inA, outA, n);
            cascade(b, inB, outB, n);
        }
    }

    int m_numKnobs;
    const wchar_t* const* m_names;
    int m_namedCount;
    float m_value[kMaxKnobs] = {};
    // The model's parameter table: its knob names and defaults, all knobs 0 to 1.
    DSPLib::ParamSpec m_specs[kMaxKnobs];

    FiltBiquad m_interStage;
    GainKnob m_gainKnob;
    Taper m_master;
    GainKnob m_presence;
    AudioNonLinearCurve m_tube1, m_tube2;
    FiltAliasing m_antiAlias1, m_antiAlias2;
    int m_factor = 2;
    PowerSupply m_supply;
    Tonestack m_tonestack;
    CabSim m_cab;
    FiltOnePole m_dcOver, m_dcBase;
    FiltOnePole m_inputHP;
    AutoBuffer m_scratch; // sized once for the largest block at the largest factor
    AutoBuffer m_negated; // the negated oversampled signal of the push-pull members, sized alike
    float m_outputGain = 1.f;
    FiltBiquad m_voicing[3];
    FiltBiquad m_midPeak;
};
