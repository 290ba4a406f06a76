// Plexi lead: an oversampled input stage, two parallel input channels summed into one
// envelope-shifted preamp stage, a tone stack after the preamp, push-pull power stage and a
// master level smoothed per sample. No multiband stage, no post compressor.
#include <bit>
#include <cstdint>

#include <immintrin.h>

#include "dsp/blocks/gain/Taper.h"
#include "dsp/effects/amps_staged/StagedAmp.h"
#include "dsp/effects/amps_staged/StagedShared.h"
#include "dsp/framework/FxRegistry.h"

namespace {

using namespace Staged;

constexpr int kKnobs = 7;
constexpr int F = 4;
constexpr float kOutputGain = 3.311311f;

const DSPLib::ParamSpec kTable[kKnobs] = {
    DSPLib::knob(kIndexNames[0], 0.7f),  DSPLib::knob(kIndexNames[1], 0.2f), DSPLib::knob(kIndexNames[2], 0.35f),
    DSPLib::knob(kIndexNames[3], 0.6f),  DSPLib::knob(kIndexNames[4], 0.6f), DSPLib::knob(kIndexNames[5], 0.55f),
    DSPLib::knob(kIndexNames[6], 0.5f),
};

constexpr double kP7[] = {0, 0.2, 0.4, 0.5, 0.6, 0.8, 1};

namespace ch1 {
constexpr double a1[][3] = {{0, 485, 2.85},   {-36.5, 485, 2.85}, {-33, 330, 2.6}, {-30.8, 323, 2.6},
                            {-30, 300, 2.6},  {-25, 280, 2.1},    {-22, 260, 1.7}};
constexpr double a2[][2] = {{0, 110}, {-3, 110}, {-3, 110}, {-2, 110}, {-1.4, 110}, {-1, 70}, {-1, 70}};
constexpr double gainDb[] = {-100, 14.5, 18.8, 19.5, 19.6, 20.3, 20.3};
} // namespace ch1

namespace ch2 {
constexpr double b2Gain[] = {-28, -28, -28, -29, -29, -30, -28};
constexpr double b3Gain[] = {-3.5, -3.5, -3, -3, -3, -3, -3.5};
constexpr double b4Gain[] = {2, 2, 1, 0, 0, 1, 1.5};
constexpr double gainDb[] = {-32, -21, -10.2, -6, -3.7, 6, 11};
} // namespace ch2

namespace bass {
constexpr double t1[][3] = {{-9.2, 47, 0.22}, {-6, 44, 0.26}, {-1.5, 42, 0.3},  {0, 42, 0.3},
                            {0.5, 60, 0.5},   {2.6, 20, 0.23}, {3.3, 20, 0.23}};
constexpr double t2[][3] = {{1.6, 760, 0.7},  {1.3, 620, 0.7},  {0.2, 500, 0.8},  {0, 500, 0.8},
                            {-0.4, 500, 0.8}, {-0.7, 450, 0.7}, {-0.75, 450, 0.7}};
constexpr double t3[][2] = {{0, 100}, {-0.35, 1300}, {-0.3, 1100}, {0, 1100}, {-0.3, 1100}, {-0.3, 1100}, {-0.2, 1100}};
constexpr double gainDb[] = {-0.15, -0.2, -0.25, 0, 0, 0, 0};
} // namespace bass

// The input and preamp clippers: soft knees at 0.2 and -0.3.
constexpr RationalClipper kClip = RationalClipper::general(0.2f, 0.84139514f, 2.f, 1.f, -0.3f, 0.84139514f, 4.f, 1.f);

// The joint channels' mix over a span of the quads' outputs r (lanes: both channels' channel 1,
// then channel 2 before its last two biquads), compiled for AVX where the quads run: the same
// operations in three-operand form, without the register copies (no multiply-add is fused).
__attribute__((target("avx"))) void mixSpan(const float* r, int len, duo::Biquad& t1, duo::Biquad& t2, __m128 g1,
                                            __m128 g2, float* x, float* y)
{
    duo::Biquad p = t1, q = t2;
    for (int i = 0; i < len; ++i) {
        const __m128 v = _mm_load_ps(r + 4 * i);
        const __m128 c2 = q(p(_mm_movehl_ps(v, v)));
        duo::store(x, y, i, _mm_add_ps(_mm_mul_ps(v, g1), _mm_mul_ps(c2, g2)));
    }
    t1 = p;
    t2 = q;
}

} // namespace

class ampSuperLeadPlexiRMST : public StagedAmp {
public:
    ampSuperLeadPlexiRMST() : StagedAmp(kTable)
    {
        m_ch1.resizeTo(kMaxBlock);
        m_ch2.resizeTo(kMaxBlock);
        m_branch.resizeTo(kMaxBlock);
        onSampleRateChanged();
        applyDefaults();
    }

    void onSampleRateChanged() override
    {
        const float rate = LibCommon::sampleRate;
        // Input stage.
        m_inHp5.setHPF(5.f);
        m_inHp3.setHPF(m_thirdHpHz);
        m_inSection.setFactor(F);
        m_input.r = kClip;
        m_input.gIn = 1.995262f;
        m_input.alpha = sectionCoef(0.001f, F, rate);
        m_inHp10.setHPF(10.f);
        // Preamp.
        m_preHp5.setHPF(5.f);
        m_b1.set({{Kind::HS, 3.f, 100.f, 1.5f}});
        m_preSection.setFactor(F);
        m_preSectionHp.setHPF(m_preHpHz / F);
        m_pre.r = kClip;
        m_pre.gIn = 1.9952623f;
        m_pre.gOut = 0.3548134f;
        m_pre.beta = 0.25f;
        m_pre.alpha = sectionCoef(0.001f, F, rate);
        m_preOut.set({{Kind::HP, 0.f, 94.f, 1.5f}});
        m_preOutHp.setHPF(10.f);
        // Tone stack.
        m_fixed.set({{Kind::LS, 21.5f, 80.f, 3.3f},
                     {Kind::LS, -28.f, 32.f, 4.1f},
                     {Kind::HS, -5.4f, 380.f, 3.8f},
                     {Kind::HS, 4.5f, 1450.f, 2.8f},
                     {Kind::HS, -16.f, 19900.f, 1.5f},
                     {Kind::HS, -5.f, 6000.f, 2.5f}});
        // Power stage.
        m_presenceFixed.set({{Kind::HS, 7.3f, 1850.f, 1.7f}, {Kind::PK, -0.4f, 400.f, 0.7f}});
        m_powerSection.setFactor(F);
        m_push.setCurveInfo(50.f, 50.f);
        m_push.setPreGainConst(3.1622777f);
        m_push.setDynamicBiasAttack(sectionCoef(0.001f, F, rate));
        m_push.setBiasLimit(0.25f);
        m_push.setDynamicBiasGain(-0.8f);
        m_powerInnerHp.setHPF(10.f / F);
        m_transformer.setShape(3.f, 0.4f);
        m_transformer.setDelayForRate(rate);
        clearState();
    }

    float masterTarget() const { return m_target; }

protected:
    void onParameter(int index, float v) override
    {
        switch (index) {
        case 0:
            m_loud1 = v <= 0.7f ? v / 0.7f : 1.f;
            m_boost1 = v <= 0.7f ? 1.f : gain(9.0 * ((v - 0.7) / 0.3));
            updateLoudness();
            break;
        case 1: {
            if (v <= 0.7f) {
                const float l = v / 0.7f;
                m_loud2 = l;
                m_preHpHz = l <= 0.5f ? 100.f : 100.f + 80.f * (l - 0.5f);
                m_boost2 = 1.f;
                m_thirdHpHz = 50.f;
            } else {
                const float e = (v - 0.7f) / 0.3f;
                m_loud2 = 1.f;
                m_preHpHz = 140.f + 40.f * e;
                m_boost2 = gain(9.0 * e);
                m_thirdHpHz = 50.f + 100.f * e;
            }
            updateLoudness();
            m_preSectionHp.setHPF(m_preHpHz / F);
            m_inHp3.setHPF(m_thirdHpHz);
            break;
        }
        case 2:
            m_bass.set({tri(Kind::PK, v, kP7, bass::t1), tri(Kind::PK, v, kP7, bass::t2),
                        pair(Kind::PK, v, kP7, bass::t3, 0.7f)});
            m_bassGain = gain(map(v, kP7, bass::gainDb));
            break;
        case 3:
            m_branch1.set({tri(Kind::PK, v, kP7, britMidA::pk1), tri(Kind::PK, v, kP7, britMidA::pk2),
                           tri(Kind::HS, v, kP7, britMidA::hs)});
            m_branch2.set({tri(Kind::PK, v, britMidB::pts, britMidB::pk1), tri(Kind::PK, v, britMidB::pts, britMidB::pk2),
                           pair(Kind::PK, v, britMidB::pts, britMidB::pk3, 0.6f)});
            break;
        case 4:
            m_treble.set({tri(Kind::LS, v, kP7, britTreble::ls1), pair(Kind::LS, v, kP7, britTreble::ls2, 5.f),
                          tri(Kind::HS, v, kP7, britTreble::hs)});
            m_mix = std::max(0.0, 2.0 * (double(v) - 0.5));
            break;
        case 5: setPresenceGroup(m_presence, m_presenceGain, v); break;
        case 6: m_target = Taper::curve(5, v) * 1.15f; break;
        default: break;
        }
    }

    void clearState() override
    {
        m_inHp5.clearState();
        m_inHp3.clearState();
        m_inSection.clear();
        m_input.env = 0.f;
        m_inHp10.clearState();
        m_preHp5.clearState();
        m_a.clear();
        m_b1.clear();
        m_b.clear();
        m_preSection.clear();
        m_preSectionHp.clearState();
        m_pre.env = 0.f;
        m_preOut.clear();
        m_preOutHp.clearState();
        m_fixed.clear();
        m_branch1.clear();
        m_branch2.clear();
        m_bass.clear();
        m_treble.clear();
        m_presenceFixed.clear();
        m_presence.clear();
        m_powerSection.clear();
        m_push.reset();
        m_powerInnerHp.clearState();
        m_transformer.clear();
        m_level = 0.f; // a fresh start fades in towards the master level
    }

    void kernel(const float* in, float* out, int n) override
    {
        TwinKernels::frontPowerBack(*this, &ampSuperLeadPlexiRMST::m_push, in, out, n);
    }

    bool kernelTwin(StagedAmp& other, const float* inA, float* outA, const float* inB, float* outB, int n) override
    {
        using A = ampSuperLeadPlexiRMST;
        return TwinKernels::inputSplitPreampPowerBack(*this, other, &A::m_push, &A::m_pre, &A::m_preSectionHp, nullptr,
                                                      inA, outA, inB, outB, n);
    }

    // The stages around the power section: input() into the work buffer, the input section
    // and preamp() before it, back() after it; input() and preamp() are written once for one
    // channel or both (TwinKernels hands a Solo or a Duo).
    float* work(float* out)
    {
        (void)out;
        return m_mono.data;
    }
    template <class R>
    void input(const R& r)
    {
        // Input stage.
        r.lineIn([](auto& c) { return stages(c.m_inHp5, c.m_inHp3); });
    }

    void preamp(float* x, int n)
    {
        using A = ampSuperLeadPlexiRMST;
        TwinKernels::splitPreamp(*this, &A::m_pre, &A::m_preSectionHp, nullptr, x, n);
    }

    // preamp() before and after its raised-rate section.
    template <class R>
    void preampIn(const R& r)
    {
        // Preamp: two channels summed (the joint form runs the high-passes in its own loop).
        r.split(
            [](auto& c, float* x, int n) {
                Staged::line(x, x, n, c.m_inHp10, c.m_preHp5);
                c.channels(x, n);
            },
            [](auto& a, auto& b, float* x, float* y, int n) { a.channels(b, x, y, n); });
    }
    void channels(float* x, int n)
    {
        float* c1 = m_ch1.data;
        float* c2 = m_ch2.data;
        for (int i = 0; i < n; ++i) c1[i] = c2[i] = x[i];
        m_a.process(c1, n);
        m_b1.process(c2, n);
        m_b.process(c2, n);
        const float g1 = m_gain1 * m_boost1, g2 = m_gain2 * m_boost2;
        for (int i = 0; i < n; ++i) x[i] = c1[i] * g1 + c2[i] * g2;
    }
    // The input high-passes, then channels(), here (x) and on o (y) per sample: lanes A's
    // channel 1, B's channel 1, A's channel 2, B's channel 2, then channel 2's last two biquads
    // on their own pair.
    void channels(ampSuperLeadPlexiRMST& o, float* x, float* y, int n)
    {
        FiltOnePole::HpRun h10a = m_inHp10.hpRun(), h10b = o.m_inHp10.hpRun(), h5a = m_preHp5.hpRun(),
                           h5b = o.m_preHp5.hpRun();
        duo::Hp h10(h10a, h10b), h5(h5a, h5b);
        twin::Quad q0({m_a[0].run(), o.m_a[0].run(), m_b1[0].run(), o.m_b1[0].run()});
        twin::Quad q1({m_a[1].run(), o.m_a[1].run(), m_b[0].run(), o.m_b[0].run()});
        FiltBiquad::Run a1 = m_b[1].run(), b1 = o.m_b[1].run(), a2 = m_b[2].run(), b2 = o.m_b[2].run();
        duo::Biquad t1(a1, b1), t2(a2, b2);
        const __m128 g1 = duo::two(m_gain1 * m_boost1, o.m_gain1 * o.m_boost1);
        const __m128 g2 = duo::two(m_gain2 * m_boost2, o.m_gain2 * o.m_boost2);
        const auto mixAt = [&](int i, __m128 r) {
            const __m128 c2 = t2(t1(_mm_movehl_ps(r, r)));
            duo::store(x, y, i, _mm_add_ps(_mm_mul_ps(r, g1), _mm_mul_ps(c2, g2)));
        };
        if (skew::available()) {
            // The two four-lane biquads in 256-bit double steps, a span at a time.
            constexpr int kSpan = 64;
            alignas(16) float r[4 * kSpan];
            for (int pos = 0; pos < n; pos += kSpan) {
                const int len = std::min(kSpan, n - pos);
                skew::quads(h10, h5, q0, q1, x + pos, y + pos, r, len);
                mixSpan(r, len, t1, t2, g1, g2, x + pos, y + pos);
            }
        } else {
            for (int i = 0; i < n; ++i) {
                const __m128 v = h5(h10(duo::load(x, y, i)));
                mixAt(i, q1(q0(_mm_movelh_ps(v, v))));
            }
        }
        h10.keep(h10a, h10b);
        h5.keep(h5a, h5b);
        m_inHp10.keep(h10a), o.m_inHp10.keep(h10b), m_preHp5.keep(h5a), o.m_preHp5.keep(h5b);
        q0.keep(m_a[0], o.m_a[0], m_b1[0], o.m_b1[0]);
        q1.keep(m_a[1], o.m_a[1], m_b[0], o.m_b[0]);
        t1.keep(a1, b1);
        t2.keep(a2, b2);
        m_b[1].keep(a1), o.m_b[1].keep(b1), m_b[2].keep(a2), o.m_b[2].keep(b2);
    }

    template <class R>
    void preampOut(const R& r)
    {
        // Tone stack (its fixed bank in the joint form's line, after the high-pass).
        r.split(
            [](auto& c, float* x, int n) {
                Staged::line(x, x, n, c.m_preOut, c.m_preOutHp);
                c.m_fixed.process(x, n);
            },
            [](auto& a, auto& b, float* x, float* y, int n) {
                lineTwin(x, x, y, y, n, stages(a.m_preOut, a.m_preOutHp, a.m_fixed),
                         stages(b.m_preOut, b.m_preOutHp, b.m_fixed));
            });
        r.split([](auto& c, float* x, int n) { c.branches(x, n); },
                [](auto& a, auto& b, float* x, float* y, int n) { a.branches(b, x, y, n); });
        // With the power stage's filters in one line.
        r.line([](auto& c) {
            return stages(c.m_bass, Scale{c.m_bassGain}, c.m_treble, c.m_presenceFixed, c.m_presence, Scale{c.m_presenceGain});
        });
    }

    void branches(float* x, int n)
    {
        float* b = m_branch.data;
        for (int i = 0; i < n; ++i) b[i] = x[i];
        m_branch1.process(x, n);
        m_branch2.process(b, n);
        const double mix = m_mix;
        for (int i = 0; i < n; ++i) x[i] = float(double(x[i]) * (1.0 - mix) + double(b[i]) * mix);
    }
    // branches() here (x) and on o (y): the four rows in four lanes per sample, each channel's
    // mix in double as there.
    void branches(ampSuperLeadPlexiRMST& o, float* x, float* y, int n)
    {
        twin::Rows4<3> rows({&m_branch1, &m_branch2, &o.m_branch1, &o.m_branch2});
        const __m128d rest = _mm_setr_pd(1.0 - m_mix, 1.0 - o.m_mix), mix = _mm_setr_pd(m_mix, o.m_mix);
        const auto blend = [&](int i, __m128 r) {
            const __m128d one = _mm_cvtps_pd(_mm_shuffle_ps(r, r, _MM_SHUFFLE(2, 0, 2, 0)));
            const __m128d two = _mm_cvtps_pd(_mm_shuffle_ps(r, r, _MM_SHUFFLE(3, 1, 3, 1)));
            duo::store(x, y, i, _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(one, rest), _mm_mul_pd(two, mix))));
        };
        rowsEach(rows, x, y, n, blend);
        rows.keep();
    }

    void back(float* x, float* out, int n)
    {
        m_transformer.process(x, x, n);
        tail(x, out, n);
    }
    // back() of this channel (x) and o (y), their transformers in one pass.
    void back(ampSuperLeadPlexiRMST& o, float* x, float* outA, float* y, float* outB, int n)
    {
        TransformerStage::processTwin(m_transformer, x, x, o.m_transformer, y, y, n);
        tail(x, outA, n);
        o.tail(y, outB, n);
    }
    // back() after the transformer. A step that leaves the level where it was leaves it there
    // for the rest of the call (the target holds), so from then on it is a plain product.
    void tail(float* x, float* out, int n)
    {
        float level = m_level;
        int i = 0;
        while (i < n) {
            const float next = float(double(level) + double(m_target - level) * 0.01);
            out[i] = next * x[i] * kOutputGain;
            ++i;
            const bool settled = std::bit_cast<std::uint32_t>(next) == std::bit_cast<std::uint32_t>(level);
            level = next;
            if (settled) break;
        }
        const __m128 lv = _mm_set1_ps(level), gv = _mm_set1_ps(kOutputGain);
        for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, _mm_mul_ps(_mm_mul_ps(lv, _mm_loadu_ps(x + i)), gv));
        for (; i < n; ++i) out[i] = level * x[i] * kOutputGain;
        m_level = level;
    }

    friend struct Staged::TwinKernels;

private:
    void updateLoudness()
    {
        const float a = m_loud1, b = m_loud2;
        m_a.set({tri(Kind::LS, a, kP7, ch1::a1), pair(Kind::PK, a, kP7, ch1::a2, 0.7f)});
        m_gain1 = gain(map(a, kP7, ch1::gainDb));
        m_b.set({{Kind::HS, map(b, kP7, ch2::b2Gain), 5900.f, 2.45f},
                 {Kind::LS, map(b, kP7, ch2::b3Gain), 250.f, 3.8f},
                 {Kind::LS, map(b, kP7, ch2::b4Gain), 60.f, 4.f}});
        m_gain2 = gain(map(b, kP7, ch2::gainDb));
    }

    FiltOnePole m_inHp5, m_inHp3, m_inHp10, m_preHp5, m_preSectionHp, m_preOutHp, m_powerInnerHp;
    float m_thirdHpHz = 50.f, m_preHpHz = 100.f;
    OversampledSection m_inSection, m_preSection, m_powerSection;
    ShiftedStage m_input, m_pre;
    Bank<2> m_a;
    Bank<1> m_b1;
    Bank<3> m_b;
    float m_loud1 = 0.5f, m_loud2 = 0.4f, m_gain1 = 1.f, m_gain2 = 1.f, m_boost1 = 1.f, m_boost2 = 1.f;
    AutoBuffer m_ch1, m_ch2, m_branch;
    Bank<1> m_preOut;
    Bank<6> m_fixed;
    Bank<3> m_branch1, m_branch2, m_bass, m_treble;
    double m_mix = 0.0;
    float m_bassGain = 1.f;
    Bank<2> m_presenceFixed;
    Bank<3> m_presence;
    float m_presenceGain = 1.f;
    NonLinearPushPull m_push;
    TransformerStage m_transformer;
    float m_level = 0.f, m_target = 0.f;
};

OV_REGISTER_FX(ampSuperLeadPlexiRMST);
