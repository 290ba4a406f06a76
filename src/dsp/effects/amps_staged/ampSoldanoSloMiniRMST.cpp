// Small lead head: an input EQ into a hard-driven input clipper, two clipper passes sharing one
// very high drive, a long fixed tone stack with a deep switch at its end, and a single-ended
// power stage whose envelope pushes the signal upward.
#include "dsp/effects/amps_staged/StagedAmp.h"
#include "dsp/framework/FxRegistry.h"

namespace {

using namespace Staged;

constexpr int kKnobs = 7;
constexpr int F = 2;
constexpr float kOutputGain = 1.5488166f;
// The same 12 dB that the input stage applies as m_input.gIn. It is taken off the preamp's total,
// so changing only one of the two changes the overall drive.
constexpr double kInputTrimDb = 12.0;

constexpr const wchar_t* kDeepLabels[] = {L"Deep Off", L"Deep On"};
// Exactly 0.5 counts as off. onParameter() makes the same comparison for the sound, and the two
// must agree or the label would show the wrong state.
int deepItem(float v) { return v > 0.5f ? 1 : 0; }

// Entry numbers match the cases in onParameter(): drive, bass, middle, treble, presence, deep
// switch, master.
const DSPLib::ParamSpec kTable[kKnobs] = {
    DSPLib::knob(kIndexNames[0], 0.46f, 0),
    DSPLib::knob(kIndexNames[1], 0.4f, 0),
    DSPLib::knob(kIndexNames[2], 0.45f, 0),
    DSPLib::knob(kIndexNames[3], 0.8f, 0),
    DSPLib::knob(kIndexNames[4], 0.7f, 2),
    DSPLib::choice(kIndexNames[5], 0.f, DSPLib::kOffOn, kDeepLabels, 1, nullptr, deepItem),
    DSPLib::knob(kIndexNames[6], 0.5f, 2),
};

// Serves as knob positions for the tone tables and also as the axis of the drive and master level
// tables, after their own input maps.
constexpr double kP5[] = {0, 0.25, 0.5, 0.75, 1};

namespace bass {
constexpr double ls[][3] = {{-6.3, 310, 4}, {-2.56, 350, 1.51}, {0, 242.5, 1.655}, {1.51, 135, 1.8}, {2.51, 120, 1.6}};
constexpr double pkGain[] = {1.8, 1.59, 0, -0.65, -0.95};
// The peak's frequency and Q jump at 0.5.
constexpr double pkFreqLeft[] = {720, 498, 484, 470, 445};
// The left and right tables differ only in the third entry: 484 against 720 Hz, and Q 0.76 against
// 0.8. pkGain is 0 there, and a peak without gain is flat, so the jump causes no step in the
// response. A nonzero gain at 0.5 would expose it.
constexpr double pkFreqRight[] = {720, 498, 720, 470, 445};
constexpr double pkQLeft[] = {0.8, 0.62, 0.76, 0.9, 0.79};
constexpr double pkQRight[] = {0.8, 0.62, 0.8, 0.9, 0.79};
} // namespace bass

namespace mid {
// As with bass, treble and presence, every gain at 0.5 is zero. With those knobs at 0.5 only the
// fixed filters and the deep switch colour the tone.
constexpr double ls[][3] = {{-1.3, 56, 1.8}, {-0.6, 50, 2}, {0, 60, 1.7}, {0.6, 70, 1.4}, {2.1, 100, 1.1}};
constexpr double pk1[][3] = {{-5.65, 790, 0.9}, {-2.82, 755, 0.8}, {0, 757.5, 0.725}, {1.95, 760, 0.65}, {3.15, 650, 0.65}};
constexpr double hs[][3] = {{-2.05, 1000, 3}, {-1.1, 1000, 3}, {0, 1000, 3}, {0.85, 1000, 3}, {1.45, 900, 3}};
constexpr double pk2[][3] = {{-0.58, 245, 0.67}, {-0.2, 200, 0.8}, {0, 215, 0.735}, {-0.15, 230, 0.67}, {-0.15, 200, 0.67}};
} // namespace mid

namespace treble {
constexpr double ls[][3] = {{0.28, 100, 1}, {0.38, 100, 1}, {0, 80, 1}, {0.15, 60, 1}, {0.15, 20, 2}};
constexpr double pk1[][3] = {{2.6, 600, 0.5}, {1.45, 600, 0.5}, {0, 575, 0.455}, {-1, 550, 0.41}, {-2.5, 500, 0.53}};
constexpr double hs[][3] = {{-7.8, 1100, 2.25}, {-4.55, 950, 3}, {0, 800, 3.55}, {2.7, 650, 4.1}, {5.1, 535, 3.6}};
constexpr double pk2[][3] = {{0.4, 120, 0.5}, {0.2, 120, 0.5}, {0, 120, 0.5}, {-0.2, 120, 0.5}, {-0.5, 120, 0.7}};
} // namespace treble

namespace presence {
constexpr double p1[][3] = {{-2.7, 210, 3.3}, {-2.1, 270, 3.3}, {0, 385, 3.3}, {1.6, 500, 3.3}, {4.2, 590, 2.5}};
constexpr double p2[][3] = {{0.5, 100, 2}, {0.4, 100, 2}, {0, 100, 2}, {-0.6, 100, 2}, {-0.7, 600, 2}};
} // namespace presence

// Preamp drive of both passes together over the knob's two-piece input map.
constexpr double kDriveDb[] = {-47, -8.3, 0, 9.03, 17.6};
// The master's taper, and the power level over it.
constexpr double kMasterPts[] = {0, 0.1, 0.5, 1};
constexpr double kMasterTaper[] = {0, 0.35, 0.7, 1};
// Level in dB over the tapered master. With linear interpolation the default 0.5 becomes 0.7 and
// reads 4.8 dB; onParameter() adds a fixed 8 dB.
constexpr double kLevelDb[] = {-54, -9, 0, 6, 8};

// Used by the input stage and by both preamp passes; the power stage has its own curve below.
constexpr RationalClipper kClip = RationalClipper::general(3.7f, 1.4125376f, 20.f, 1.f, -3.4f, 0.56234133f, 15.f, 1.f);
constexpr RationalClipper kPowerClip =
    RationalClipper::general(0.4f, 0.56234133f, 50.f, 1.f, -0.4f, 0.17782794f, 40.f, 1.f);

} // namespace

// Signal path of one channel: input() equalizes into the work buffer, the input section clips
// through m_input, preamp() makes two clipper passes and runs the tone line, the power stage
// m_power follows, and back() finishes with high-pass, transformer and output gain. The three
// ShiftedStage members each carry an envelope from block to block. onSampleRateChanged() fills in
// their fixed values, while onParameter() sets only the input gains of m_pre and m_power, the tone
// banks and the deep flag.
class ampSoldanoSloMiniRMST : public StagedAmp {
public:
    ampSoldanoSloMiniRMST() : StagedAmp(kTable)
    {
        // Has to precede applyDefaults(): the drive knob multiplies by m_trimGain, which is
        // computed in this call and is only 1 until then.
        onSampleRateChanged();
        applyDefaults();
    }

    void onSampleRateChanged() override
    {
        const float rate = LibCommon::sampleRate;
        m_fixed.set({{Kind::PK, 6.6f, 110.f, 0.26f},
                     {Kind::PK, 4.9f, 2400.f, 0.5f},
                     {Kind::PK, 2.f, 45.f, 0.6f},
                     {Kind::HS, 5.f, 8000.f, 2.f},
                     {Kind::PK, 2.f, 150.f, 0.7f},
                     {Kind::PK, -0.6f, 700.f, 1.2f}});
        // Thins the lows heavily ahead of the clipper: below both shelves they add up to -38.7 dB,
        // on top of the 20 Hz high-pass. Without that, bass would dominate the clipping.
        m_inputEq.set({{Kind::HP, 0.f, 20.f, 1.f},
                       {Kind::LS, -21.5f, 200.f, 2.f},
                       {Kind::LS, -17.2f, 60.f, 4.f},
                       {Kind::PK, -1.2f, 600.f, 0.7f},
                       {Kind::HS, -35.f, 13000.f, 3.5f}});
        m_inHp5.setHPF(5.f);
        m_inHp10.setHPF(10.f);
        m_inSection.setFactor(F);
        m_input.r = kClip;
        m_input.gIn = 3.981072f;
        // The envelope runs at the oversampled rate, so the coefficient takes both F and the rate
        // and must be renewed when the rate changes.
        m_input.alpha = sectionCoef(0.001f, F, rate);
        m_preSection.setFactor(F);
        // These filters run inside the oversampled section, so their frequencies are divided by F,
        // giving 50 and 6500 Hz. The division is between integers: exact for 2, but a factor of 3
        // would cut 13000 / 3 down to 4333.
        m_inner1.set({{Kind::LS, -12.f, float(100 / F), 4.f}, {Kind::HS, -35.f, float(13000 / F), 3.5f}});
        m_inner2.set({{Kind::LS, 3.f, float(100 / F), 4.f}});
        // Total preamp gain at drive table value 0: 61.5 dB, or about 1189. onParameter() splits
        // it over the two passes.
        m_trimGain = std::pow(10.0, (73.5 - kInputTrimDb) / 20.0);
        m_pre.r = kClip;
        // About -43 dB, which brings the level back down after the large gains of the two passes.
        m_pre.gOut = 0.0070794565f;
        // The sign sets which way the envelope moves the signal: negative here, opposite to the
        // power stage.
        m_pre.beta = -0.0516f;
        m_pre.alpha = sectionCoef(0.001f, F, rate);
        m_powerFixed.set({{Kind::HS, 8.2f, 3400.f, 4.f}});
        m_powerSection.setFactor(F);
        m_power.r = kPowerClip;
        m_power.beta = 0.04f;
        m_power.alpha = sectionCoef(0.001f, F, rate);
        m_transformer.setShape(3.f, 0.4f);
        m_transformer.setDelayForRate(rate);
        m_deep.set({{Kind::LS, 4.2f, 300.f, 3.f}, {Kind::PK, -0.3f, 1000.f, 0.8f}});
        // Runs directly after m_inHp10, which has the same cutoff, so the pair falls off twice as
        // steeply as one of them.
        m_preHpIn.setHPF(10.f);
        m_preHpOut.setHPF(10.f);
        m_powerInnerHp.setHPF(10.f / F);
        m_powerOutHp.setHPF(10.f);
        // Last, so that neither filter memory nor an envelope from the old rate carries over.
        clearState();
    }

    // The master's level without the fixed 8 dB that m_power.gIn also contains.
    float powerDriveDb() const { return m_powerDb; }

protected:
    void onParameter(int index, float v) override
    {
        using KnobMap::OnPoint;
        switch (index) {
        case 0: {
            // The upper half of the knob is compressed: 0.5 to 1 becomes 0.5 to 0.8. Full drive
            // therefore reads the table at 0.8, about 10.7 dB with linear interpolation, and not
            // its last entry.
            const float g = v <= 0.5f ? v : 0.5f + 0.3f * 2.f * (v - 0.5f);
            const double p = map(g, kP5, kDriveDb, OnPoint::Upper);
            // Both passes use this gain, so the root gives each half of the total in dB. At 0.5
            // the table gives 0 dB and each pass gets about 34.5, or 30.75 dB.
            m_pre.gIn = (float)std::sqrt(std::pow(10.0, p / 20.0) * m_trimGain);
            break;
        }
        case 1:
            // The peak is built by hand instead of with tri() because its frequency and Q need
            // separate left and right tables.
            m_bass.set({tri(Kind::LS, v, kP5, bass::ls),
                        {Kind::PK, map(v, kP5, bass::pkGain),
                         (float)KnobMap::at((double)v, kP5, bass::pkFreqLeft, bass::pkFreqRight, OnPoint::Lower),
                         (float)KnobMap::at((double)v, kP5, bass::pkQLeft, bass::pkQRight, OnPoint::Lower)}});
            break;
        case 2:
            m_mid.set({tri(Kind::LS, v, kP5, mid::ls), tri(Kind::PK, v, kP5, mid::pk1), tri(Kind::HS, v, kP5, mid::hs),
                       tri(Kind::PK, v, kP5, mid::pk2)});
            break;
        case 3:
            m_treble.set({tri(Kind::LS, v, kP5, treble::ls), tri(Kind::PK, v, kP5, treble::pk1),
                          tri(Kind::HS, v, kP5, treble::hs), tri(Kind::PK, v, kP5, treble::pk2)});
            break;
        case 4: m_presence.set({tri(Kind::HS, v, kP5, presence::p1), tri(Kind::LS, v, kP5, presence::p2)}); break;
        // Only the flag changes; the deep filter's coefficients are fixed and preamp() picks the
        // line with or without it.
        case 5: m_deepOn = v > 0.5f; break;
        case 6: {
            const float t = map(v, kMasterPts, kMasterTaper, OnPoint::Upper);
            m_powerDb = map(t, kP5, kLevelDb, OnPoint::Upper);
            // The factor is 8 dB. Full master gives 8 + 8 = 16 dB, a gain of about 6.3.
            m_power.gIn = gain(m_powerDb) * 2.5118864f;
            break;
        }
        default: break;
        }
    }

    // Besides the filters, the three envelopes must return to zero, or the first samples would be
    // shifted by the previous signal. The gains and the deep flag stay.
    void clearState() override
    {
        m_fixed.clear();
        m_inputEq.clear();
        m_inHp5.clearState();
        m_inHp10.clearState();
        m_inSection.clear();
        m_input.env = 0.f;
        m_preHpIn.clearState();
        m_preSection.clear();
        m_inner1.clear();
        m_inner2.clear();
        m_pre.env = 0.f;
        m_preHpOut.clearState();
        m_bass.clear();
        m_mid.clear();
        m_treble.clear();
        m_deep.clear();
        m_presence.clear();
        m_powerFixed.clear();
        m_powerSection.clear();
        m_power.env = 0.f;
        m_powerInnerHp.clearState();
        m_powerOutHp.clearState();
        m_transformer.clear();
    }

    void kernel(const float* in, float* out, int n) override
    {
        TwinKernels::frontPowerBack(*this, &ampSoldanoSloMiniRMST::m_power, in, out, n);
    }
    bool kernelTwin(StagedAmp& other, const float* inA, float* outA, const float* inB, float* outB, int n) override
    {
        // The pair takes input() and preamp() as separate steps because the input section with
        // m_input runs between them.
        return TwinKernels::inputPreampPowerBack(*this, other, &ampSoldanoSloMiniRMST::m_power, inA, outA, inB, outB, n);
    }

    // The stages around the power section: input() into the work buffer, the input section
    // and preamp() before it, back() after it; input() and preamp() are written once for one
    // channel or both (TwinKernels hands a Solo or a Duo).
    float* work(float* out)
    {
        (void)out;
        // The work buffer is this amp's own memory, so the caller's output is left alone until
        // back() writes it.
        return m_mono.data;
    }
    template <class R>
    void input(const R& r)
    {
        // Input stage.
        r.lineIn([](auto& c) { return stages(c.m_inputEq, c.m_inHp5); });
    }

    // Written once for one channel or both (TwinKernels hands a Solo or a Duo).
    template <class R>
    void preamp(const R& r)
    {
        // Preamp: two passes on one drive.
        r.line([](auto& c) { return stages(c.m_inHp10, c.m_preHpIn); });
        auto one = [](auto& c, float* x, int n) {
            c.m_preSection.process(x, x, n, [&c](float* w, int m) {
                // First pass. It takes its gain from m_pre.gIn, the same value the shifted stage
                // uses for the second.
                c.clipIn(w, m);
                // The filter runs on a working copy inside the shifted stage's loop. keep() stores
                // its state afterwards; without it each block would start from stale memory and
                // click.
                auto b1 = c.m_inner1.run();
                shifted(w, m, c.m_pre, b1);
                c.m_inner1.keep(b1);
                c.m_inner2.process(w, m);
            });
        };
        r.split(one, [one](auto& a, auto& b, float* x, float* y, int n) {
            a.m_preSection.processTwinOrEach(
                b.m_preSection, x, x, y, y, n,
                [&](float* wa, float* wb, int m) {
                    a.clipIn(wa, m);
                    b.clipIn(wb, m);
                    // Both channels' filters side by side in one vector. The states must go back
                    // to their own banks after the loop, as in the single-channel version.
                    BankPair inner(a.m_inner1, b.m_inner1);
                    shiftedTwin(wa, a.m_pre, wb, b.m_pre, [&](__m128 v) { return inner.lanes(v); }, m);
                    inner.keep(a.m_inner1, b.m_inner1);
                    bankTwin(a.m_inner2, wa, b.m_inner2, wb, m);
                },
                [&] {
                    one(a, x, n);
                    one(b, y, n);
                });
        });
        // Tone stack and the power stage's filters, in one line.
        auto tone = [](auto& c, float* x, int n) {
            // The two stage lists are tuples of different types, so the choice is made by
            // branching here, once per block and not per sample.
            if (c.m_deepOn)
                std::apply([&](auto&&... s) { line(x, x, n, s...); }, c.toneStages(std::true_type{}));
            else
                std::apply([&](auto&&... s) { line(x, x, n, s...); }, c.toneStages(std::false_type{}));
        };
        r.split(tone, [tone](auto& a, auto& b, float* x, float* y, int n) {
            // The paired line needs the same list of stages on both sides. When the switches
            // differ, each channel runs its own line.
            if (a.m_deepOn != b.m_deepOn) {
                tone(a, x, n);
                tone(b, y, n);
            } else if (a.m_deepOn) {
                lineTwin(x, x, y, y, n, a.toneStages(std::true_type{}), b.toneStages(std::true_type{}));
            } else {
                lineTwin(x, x, y, y, n, a.toneStages(std::false_type{}), b.toneStages(std::false_type{}));
            }
        });
    }
    // The stages after the preamp section, the deep filter among them when Deep.
    template <bool Deep>
    auto toneStages(std::bool_constant<Deep>)
    {
        if constexpr (Deep)
            return stages(m_preHpOut, m_fixed, m_bass, m_mid, m_treble, m_deep, m_presence, m_powerFixed);
        else
            return stages(m_preHpOut, m_fixed, m_bass, m_mid, m_treble, m_presence, m_powerFixed);
    }
    // The clipper before the preamp section's shifted stage.
    void clipIn(float* w, int m) const
    {
        // Reads the gain from m_pre so the two passes cannot drift apart when the drive knob
        // moves.
        const float g = m_pre.gIn;
        shapePass(w, m, [g](auto v) { return kClip(g * v); });
    }

    void back(float* x, float* out, int n)
    {
        // Removes the slow offset the power stage's envelope adds before it can reach the
        // transformer.
        m_powerOutHp.HPF_Process(x, x, n);
        m_transformer.process(x, x, n);
        scaleInto(x, out, n, kOutputGain);
    }
    // back() of this channel (x) and o (y) in one pass.
    void back(ampSoldanoSloMiniRMST& o, float* x, float* outA, float* y, float* outB, int n)
    {
        // Each channel uses its own filter state and transformer; only the work is shared, so the
        // order of steps has to match the single version above.
        hpTwin(m_powerOutHp, x, o.m_powerOutHp, y, n);
        TransformerStage::processTwin(m_transformer, x, x, o.m_transformer, y, y, n);
        scaleInto(x, outA, n, kOutputGain);
        scaleInto(y, outB, n, kOutputGain);
    }

    friend struct Staged::TwinKernels;

private:
    // Each bank's size must equal the number of filters passed to its set() call.
    Bank<6> m_fixed;
    Bank<5> m_inputEq;
    FiltOnePole m_inHp5, m_inHp10, m_preHpIn, m_preHpOut, m_powerInnerHp, m_powerOutHp;
    OversampledSection m_inSection, m_preSection, m_powerSection;
    ShiftedStage m_input, m_pre, m_power;
    Bank<2> m_inner1, m_bass, m_deep, m_presence;
    Bank<1> m_inner2, m_powerFixed;
    Bank<4> m_mid, m_treble;
    double m_trimGain = 1.0;
    bool m_deepOn = false;
    float m_powerDb = 0.f;
    TransformerStage m_transformer;
};

OV_REGISTER_FX(ampSoldanoSloMiniRMST);
