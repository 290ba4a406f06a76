// British combo with two input channels summed before a two-stage preamp, gentle multiband
// dynamics, two cross-faded mid branches and a push-pull power stage.
#include "dsp/blocks/dynamics/zemaOnePostComp.h"
#include "dsp/effects/amps_staged/StagedAmp.h"
#include "dsp/effects/amps_staged/StagedShared.h"
#include "dsp/framework/FxRegistry.h"

namespace {

using namespace Staged;

// Must match the rows of kTable and the cases of onParameter().
constexpr int kKnobs = 7;
// Oversampling factor of the preamp and power sections. Coefficients and cutoffs used inside them
// are derived from it.
constexpr int F = 4;

const DSPLib::ParamSpec kTable[kKnobs] = {
    DSPLib::knob(kIndexNames[0], 0.4f), DSPLib::knob(kIndexNames[1], 0.4f), DSPLib::knob(kIndexNames[2], 0.5f),
    DSPLib::knob(kIndexNames[3], 0.5f), DSPLib::knob(kIndexNames[4], 0.5f), DSPLib::knob(kIndexNames[5], 0.5f),
    DSPLib::knob(kIndexNames[6], 0.5f),
};

namespace loud {
// Shared by every table in this namespace, so each needs seven entries. Up to 0.4 the filter rows
// repeat, so there a loudness knob changes only its channel's level.
constexpr double pts[] = {0, 0.05, 0.2, 0.4, 0.6, 0.8, 1};
constexpr double ch1Hs[][3] = {{23.3, 1975, 2.35}, {23.3, 1975, 2.35}, {23.3, 1975, 2.35}, {23.3, 1975, 2.35},
                               {22.54, 1956, 2.33}, {19.5, 1880, 2.25}, {16.38, 1990, 2.18}};
// The lowest entry is -50 dB, a factor of about 0.003, so a channel turned fully down is very
// quiet but not muted.
constexpr double ch1Db[] = {-50, -34.08, -29.83, -18.16, -9.2, -5.2, -1.78};
// Rows of two hold gain and frequency. The Q is a constant given in the pair() call.
constexpr double ch2HsA[][2] = {{-1.3, 20000}, {-1.3, 20000}, {-1.3, 20000}, {-1.3, 20000},
                                {-1.33, 19920}, {-1.45, 19600}, {-1.6, 19200}};
constexpr double ch2HsB[][2] = {{-20, 5900}, {-20, 5900}, {-20, 5900}, {-20, 5900},
                                {-20.05, 5860}, {-20.25, 5700}, {-20.5, 5475}};
constexpr double ch2LsGain[] = {-1.1, -1.1, -1.1, -1.1, -1.1, -1.1, -1.25};
constexpr double ch2LsQ[] = {4, 4, 4, 4, 4, 4, 3.75};
constexpr double ch2Db[] = {-30.1, -22.1, -19.96, -14.1, -9.31, -6.15, -1.2};
} // namespace loud

// The bass, mid and treble tables below have 0 dB in their middle row, so those filters are flat
// with the knob at 0.5.
constexpr double kP5[] = {0, 0.25, 0.5, 0.75, 1};

namespace bass {
constexpr double ls[][3] = {{-17, 112, 1.35}, {-5.6, 38, 1.35}, {0, 38, 1.35}, {2.3, 29, 1.4}, {3.2, 29, 1.4}};
constexpr double pk[][3] = {{2.45, 700, 0.57}, {0.41, 450, 0.6}, {0, 450, 0.6}, {-0.13, 395, 0.55}, {-0.19, 395, 0.55}};
} // namespace bass

namespace mid {
// pk1, pk2 and hs form the stack's branch A, and pk3 to pk5 form branch B. One mid knob moves
// both.
constexpr double pk1[][2] = {{0.5, 200}, {0.2, 180}, {0, 180}, {-0.1, 140}, {-0.12, 140}};
constexpr double pk2[][3] = {{-7.4, 1055, 0.95}, {-2, 970, 0.67}, {0, 970, 0.67}, {1.12, 920, 0.6}, {1.87, 910, 0.55}};
constexpr double hs[][3] = {{-3.5, 740, 6}, {-1.4, 550, 5}, {0, 550, 5}, {1, 380, 4}, {1.7, 350, 4}};
constexpr double pk3[][2] = {{0.82, 245}, {0.4, 245}, {0, 245}, {-0.25, 200}, {-0.43, 185}};
constexpr double pk4[][3] = {{-9.7, 584, 1.5}, {-3.28, 565, 1}, {0, 565, 1}, {2.02, 548, 0.75}, {3.44, 541, 0.68}};
constexpr double pk5[][2] = {{-0.35, 1500}, {-0.12, 1500}, {0, 1500}, {0.09, 1700}, {0.12, 2000}};
} // namespace mid

namespace treble {
constexpr double ls1[][3] = {{-1.25, 315, 2.5}, {-0.75, 350, 2.3}, {0, 350, 2.3}, {1.43, 300, 3}, {4.1, 320, 2.6}};
constexpr double ls2[][2] = {{1.8, 1200}, {1, 1000}, {0, 1000}, {-2.05, 850}, {-5.3, 780}};
constexpr double hs[][3] = {{-6, 2100, 2.3}, {-2.5, 1750, 2.3}, {0, 1750, 2.3}, {4.1, 1250, 2.2}, {7.35, 1050, 1.5}};
} // namespace treble

constexpr double kMasterPts[] = {0, 0.05, 0.1, 0.25, 0.38, 0.5, 0.75, 1};
// The level is 0 dB at the middle of the knob, and the constant pre-gain of the power stage is set
// apart from it.
constexpr double kMasterDb[] = {-50, -30, -15, -10, -4, 0, 3, 6};

} // namespace

// One input is filtered as two channels in parallel and mixed into m_mono, and the later stages
// work in that buffer. kernel() and kernelTwin() run the same steps, so a change to one belongs in
// the other too.
class ampBluesbreaker1962RMST : public StagedAmp {
public:
    ampBluesbreaker1962RMST() : StagedAmp(kTable)
    {
        m_post.powerOn(true);
        // Sections, fixed filters and stages are set up before the knob defaults are applied.
        onSampleRateChanged();
        applyDefaults();
    }

    void onSampleRateChanged() override
    {
        const float rate = LibCommon::sampleRate;
        m_hp20.setHPF(20.f);
        m_preSection.setFactor(F);
        // Both stages write the negated clipper output; the two negations cancel.
        m_stage1.r = RationalClipper::general(0.17f, 0.448f, 1.f, 0.448f, -1.f, 1.5f, 1.f, 1.5f);
        m_stage1.gIn = 2.818383f;
        m_stage1.gOut = -1.f;
        m_stage2.r = RationalClipper::general(0.285f, 0.225f, 1.f, 0.225f, -1.f, 1.5f, 1.f, 1.5f);
        // The 1 ms envelope time is converted for the raised rate, where the stage runs.
        m_stage2.alpha = sectionCoef(0.001f, F, rate);
        m_stage2.beta = -0.25f;
        // Together with the first stage's -1 this leaves a positive 0.2818383, so changing the
        // sign of one alone would invert the preamp.
        m_stage2.gOut = -0.2818383f;
        m_preOutHp.setHPF(10.f);
        setupBluesMultiband(m_mb, rate);
        m_mbPost.set({{Kind::HS, 7.3f, 1850.f, 1.7f}, {Kind::PK, -0.4f, 400.f, 0.7f}});
        m_stack.fixed.set({{Kind::LS, 7.f, 205.f, 2.8f},
                           {Kind::LS, -3.f, 26.f, 4.f},
                           {Kind::PK, -3.7f, 805.f, 0.55f},
                           {Kind::HS, 2.5f, 3000.f, 2.6f},
                           {Kind::LS, -16.f, 28.f, 4.f}});
        m_powerSection.setFactor(F);
        m_push.setCurveInfo(50.f, 50.f);
        m_push.setPreGainConst(3.162278f);
        m_push.setPostGainConst(1.122018f);
        m_push.setDynamicBiasAttack(sectionCoef(0.001f, F, rate));
        m_push.setBiasLimit(0.25f);
        m_push.setDynamicBiasGain(-0.8f);
        // Runs inside the section, so its cutoff is divided by F: 10 Hz is set as 2.5.
        m_powerInnerHp.setHPF(10.f / F);
        m_powerOutHp.setHPF(10.f);
        m_transformer.setShape(3.f, 0.4f);
        m_transformer.setDelayForRate(rate);
        // The post compressor gets the rate change passed on and sets itself up before the state
        // is cleared.
        m_post.onSampleRateChanged();
        clearState();
    }

protected:
    void onParameter(int index, float v) override
    {
        switch (index) {
        case 0:
        // Either loudness knob recomputes both channels.
        case 1: updateLoudness(); break;
        case 2: m_stack.bass.set({tri(Kind::LS, v, kP5, bass::ls), tri(Kind::PK, v, kP5, bass::pk)}); break;
        case 3:
            m_stack.branchA.set({pair(Kind::PK, v, kP5, mid::pk1, 0.7f), tri(Kind::PK, v, kP5, mid::pk2),
                                 tri(Kind::HS, v, kP5, mid::hs)});
            m_stack.branchB.set({pair(Kind::PK, v, kP5, mid::pk3, 0.65f), tri(Kind::PK, v, kP5, mid::pk4),
                                 pair(Kind::PK, v, kP5, mid::pk5, 0.6f)});
            break;
        case 4:
            m_stack.treble.set({tri(Kind::LS, v, kP5, treble::ls1), pair(Kind::LS, v, kP5, treble::ls2, 5.f),
                                tri(Kind::HS, v, kP5, treble::hs)});
            // Besides its three filters, the stack receives the knob value itself.
            m_stack.setTreble(v);
            break;
        // Presence sets a filter bank and a level together, and the kernels apply both in the same
        // line.
        case 5: setPresenceGroup(m_presence, m_presenceGain, v); break;
        // At 0.25 the table gives -10 dB, a linear factor of about 0.316.
        case 6: m_push.setPreGain(gain(map(v, kMasterPts, kMasterDb))); break;
        default: break;
        }
    }

    // Resets history and envelopes but keeps designs and levels. A new stateful member has to be
    // added here, or its old tail would survive a reset. m_mono needs no clearing because the
    // kernels overwrite it first.
    void clearState() override
    {
        m_hp20.clearState();
        m_ch1Bank.clear();
        m_ch2Bank.clear();
        m_preSection.clear();
        m_stage1.env = m_stage2.env = 0.f;
        m_preOutHp.clearState();
        m_mb.clear();
        m_mbPost.clear();
        m_stack.clear();
        m_presence.clear();
        m_powerSection.clear();
        m_push.reset();
        m_powerInnerHp.clearState();
        m_powerOutHp.clearState();
        m_transformer.clear();
        m_post.reset();
    }

    void kernel(const float* in, float* out, int n) override
    {
        float* x = m_mono.data;
        {
            // The runs are working copies of coefficients and state. They must be handed back with
            // keep() after the loop, or the next block would resume from old history and click.
            auto h = m_hp20.hpRun();
            auto a = m_ch1Bank.run();
            auto b = m_ch2Bank.run();
            const float l1 = m_ch1Level, l2 = m_ch2Level;
            for (int i = 0; i < n; ++i) {
                // One high-pass feeds both channels, so it has to step once per sample and its
                // result is shared.
                const float v = h(in[i]);
                x[i] = a(v) * l1 + b(v) * l2;
            }
            m_hp20.keep(h);
            m_ch1Bank.keep(a);
            m_ch2Bank.keep(b);
        }
        // The preamp section, its two stages, the high-pass after them and the multiband have no
        // other call in this class, so this step is where they belong in the chain.
        TwinKernels::shiftedPairPre(*this, x, n);
        line(x, x, n, m_mbPost, m_stack);
        line(x, x, n, m_presence, Scale{m_presenceGain});
        TwinKernels::compTail(*this, nullptr, nullptr, x, out, n);
    }

    bool kernelTwin(StagedAmp& other, const float* inA, float* outA, const float* inB, float* outB, int n) override
    {
        // The cast is unchecked, so other has to be an amp of this same class.
        auto& o = static_cast<ampBluesbreaker1962RMST&>(other);
        // Leaves before a sample or a state is touched, so after false the caller can still run
        // the channels singly.
        if (!TwinKernels::sameFactors(*this, o)) return false;
        float* x = m_mono.data;
        float* y = o.m_mono.data;
        {
            // Lanes: A's channel 1, B's channel 1, A's channel 2, B's channel 2; the third
            // biquad of channel 2 on its own pair.
            auto ha = m_hp20.hpRun();
            auto hb = o.m_hp20.hpRun();
            duo::Hp h(ha, hb);
            twin::Quad q0({m_ch1Bank[0].run(), o.m_ch1Bank[0].run(), m_ch2Bank[0].run(), o.m_ch2Bank[0].run()});
            twin::Quad q1({m_ch1Bank[1].run(), o.m_ch1Bank[1].run(), m_ch2Bank[1].run(), o.m_ch2Bank[1].run()});
            FiltBiquad::Run ra = m_ch2Bank[2].run(), rb = o.m_ch2Bank[2].run();
            duo::Biquad last(ra, rb);
            const __m128 g1 = duo::two(m_ch1Level, o.m_ch1Level), g2 = duo::two(m_ch2Level, o.m_ch2Level);
            // Finishes sample i: the upper two lanes are channel 2 and still need their third
            // filter, and the lower two are channel 1. last() advances its state, so this must run
            // once per sample, in order.
            const auto mixAt = [&](int i, __m128 r) {
                const __m128 c2 = last(_mm_movehl_ps(r, r));
                duo::store(x, y, i, _mm_add_ps(_mm_mul_ps(r, g1), _mm_mul_ps(c2, g2)));
            };
            if (skew::available()) {
                // The high-pass into x and y, the two four-lane biquads in 256-bit double steps,
                // a span at a time. The high-pass runs a span ahead, in the loop of the last
                // biquad on the span before: two recursions of their own side by side.
                constexpr int kSpan = 64;
                // Four lanes for each of up to 64 samples. The 16-byte alignment is required by
                // _mm_load_ps.
                alignas(16) float r[4 * kSpan];
                const auto hpAt = [&](int i) { duo::store(x, y, i, h(duo::load(inA, inB, i))); };
                int len = std::min(kSpan, n);
                // Fills the first span, as there is no earlier span whose loop could do it. With n
                // = 0 the length is 0 and both loops are skipped.
                for (int i = 0; i < len; ++i) hpAt(i);
                for (int pos = 0; pos < n;) {
                    // Reads the high-passed span out of x and y before mixAt() writes the mix over
                    // the same samples.
                    skew::quads(q0, q1, x + pos, y + pos, r, len);
                    // For n = 150 the spans are 64, 64 and 22. In the second, nextLen is 22, so 22
                    // steps do both jobs and the other 42 only mix. In the last it is 0, which
                    // ends the loop.
                    const int next = pos + len, nextLen = std::min(kSpan, n - next);
                    int i = 0;
                    // nextLen cannot exceed len, so r is read only where this span filled it. The
                    // high-pass writes past the current span and does not disturb it.
                    for (; i < nextLen; ++i) {
                        hpAt(next + i);
                        mixAt(pos + i, _mm_load_ps(r + 4 * i));
                    }
                    for (; i < len; ++i) mixAt(pos + i, _mm_load_ps(r + 4 * i));
                    pos = next;
                    len = nextLen;
                }
            } else {
                for (int i = 0; i < n; ++i) {
                    const __m128 v = h(duo::load(inA, inB, i));
                    // Doubles the pair into the order A, B, A, B, which matches the lanes of q0
                    // and q1: both inputs for channel 1, then both for channel 2.
                    mixAt(i, q1(q0(_mm_movelh_ps(v, v))));
                }
            }
            // The joint filter first returns its state to ha and hb, and these then go back to the
            // members. The other filters follow the same order.
            h.keep(ha, hb);
            m_hp20.keep(ha);
            o.m_hp20.keep(hb);
            q0.keep(m_ch1Bank[0], o.m_ch1Bank[0], m_ch2Bank[0], o.m_ch2Bank[0]);
            q1.keep(m_ch1Bank[1], o.m_ch1Bank[1], m_ch2Bank[1], o.m_ch2Bank[1]);
            last.keep(ra, rb);
            m_ch2Bank[2].keep(ra);
            o.m_ch2Bank[2].keep(rb);
        }
        TwinKernels::shiftedPairPreTwin(*this, o, x, y, n);
        // The tone stack and presence in one line.
        lineBoth(*this, o, x, y, n,
                 [](auto& c) { return stages(c.m_mbPost, c.m_stack, c.m_presence, Scale{c.m_presenceGain}); });
        // This call is given no work pointers, so the signal has to be in the two m_mono buffers
        // by now, which is where x and y point.
        TwinKernels::compTailTwin(*this, o, nullptr, nullptr, outA, outB, n);
        return true;
    }

    // TwinKernels works on private members by name, among them stages and sections that this class
    // merely sets up and clears.
    friend struct Staged::TwinKernels;

private:
    // Reads both stored knob values instead of the one just passed to onParameter(), so it relies
    // on the new value being stored before that call.
    void updateLoudness()
    {
        using namespace loud;
        const float a = param(0), b = param(1);
        m_ch1Bank.set({tri(Kind::HS, a, pts, ch1Hs), {Kind::LS, -1.f, 30.f, 3.f}});
        // At 0.4 the table gives -18.16 dB, a factor of about 0.124. The same position gives
        // channel 2 -14.1 dB, about 0.197.
        m_ch1Level = gain(map(a, pts, ch1Db));
        m_ch2Bank.set({pair(Kind::HS, b, pts, ch2HsA, 2.f), pair(Kind::HS, b, pts, ch2HsB, 2.f),
                       {Kind::LS, map(b, pts, ch2LsGain), 30.f, map(b, pts, ch2LsQ)}});
        m_ch2Level = gain(map(b, pts, ch2Db));
    }

    FiltOnePole m_hp20, m_preOutHp, m_powerInnerHp, m_powerOutHp;
    Bank<2> m_ch1Bank;
    // One filter more than channel 1, which is why kernelTwin() runs the third on a pair of its
    // own.
    Bank<3> m_ch2Bank;
    float m_ch1Level = 1.f, m_ch2Level = 1.f;
    OversampledSection m_preSection, m_powerSection;
    ShiftedStage m_stage1, m_stage2;
    Multiband m_mb;
    Bank<2> m_mbPost;
    // The first number is the size of the fixed bank, which takes five designs. The knob banks
    // take three each, apart from bass with two.
    TwoBranchStack<5, 3, 2, 3> m_stack;
    Bank<3> m_presence;
    float m_presenceGain = 1.f;
    NonLinearPushPull m_push;
    TransformerStage m_transformer;
    zemaOnePostComp m_post;
};

OV_REGISTER_FX(ampBluesbreaker1962RMST);
