#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <limits>
#include <vector>

#include "dsp/effects/amps_staged/StagedAmp.h"
#include "support/RateGuard.h"

// The two-lane serial stages of the joint passes: each lane must give the bits of its
// channel's own stage, including where an envelope reaches its cap (the caps compare in an
// order the lanes must keep), falls under its floor, or meets zeros of either sign and NaN.
namespace {

using namespace Staged;

bool same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Loud bursts (the envelopes hit their caps), silence (they decay through the floor), signed
// zeros and one NaN; channel B gets another order.
std::vector<float> signal(int channel)
{
    std::vector<float> x;
    for (int i = 0; i < 400; ++i) {
        const int j = channel ? (i * 7 + 13) % 400 : i;
        float v = 0.f;
        if (j < 120) v = 6.f * std::sin(0.11f * float(j + channel));
        else if (j < 130) v = j % 2 ? -0.f : 0.f;
        else if (j < 330) v = 1e-30f * float(j % 3);
        else if (j == 350) v = std::numeric_limits<float>::quiet_NaN();
        else v = 0.4f * std::cos(0.03f * float(j));
        x.push_back(v);
    }
    return x;
}

// Runs `pair` on both signals and `one(c, v)` on each channel's signal alone; returns the first
// sample (and channel) whose bits differ, or -1.
using Pair = std::function<std::pair<float, float>(float, float)>;
int firstDifference(const Pair& pair, const std::function<float(int, float)>& one)
{
    const std::vector<float> a = signal(0), b = signal(1);
    for (size_t i = 0; i < a.size(); ++i) {
        const auto [ra, rb] = pair(a[i], b[i]);
        if (!same(ra, one(0, a[i])) || !same(rb, one(1, b[i]))) return int(i);
    }
    return -1;
}
// f(d, v) on lanes 0 and 1 as a Pair.
template <class D, class F>
Pair lanesOf(std::shared_ptr<D> d, F f)
{
    return [d, f](float a, float b) {
        const __m128 r = f(*d, duo::two(a, b));
        return std::pair{_mm_cvtss_f32(r), duo::hi(r)};
    };
}

TEST(StagedDuoLanes, EachLaneGivesTheBitsOfItsChannelsStage)
{
    NonLinearRational ra, rb;
    ra.setPreGain(3.f), ra.setDynamicBiasGain(0.4f), ra.setDynamicBiasAttack(0.02f), ra.setFixedBias(0.1f);
    rb.setPreGain(1.5f), rb.setDynamicBiasGain(-0.7f), rb.setDynamicBiasAttack(0.3f), rb.setFixedBias(-0.05f);
    NonLinearPushPull pa, pb;
    pa.setPreGain(2.f), pa.setDynamicBiasGain(0.5f), pa.setDynamicBiasAttack(0.05f), pa.setBiasLimit(0.3f);
    pb.setPreGain(4.f), pb.setDynamicBiasGain(-0.2f), pb.setDynamicBiasAttack(0.5f), pb.setBiasLimit(0.f);
    ShiftedStage sa, sb;
    sa.gIn = 2.f, sa.alpha = 0.05f, sa.bias = 0.2f, sa.beta = 0.3f;
    sb.gIn = 0.5f, sb.alpha = 0.4f, sb.bias = -0.1f, sb.beta = -0.6f;
    PushPullStage qa, qb;
    qa.gIn = 3.f, qa.alpha = 0.1f, qa.cap = 0.25f, qa.bias = 0.1f, qa.beta = 0.5f;
    qb.gIn = 1.f, qb.alpha = 0.6f, qb.cap = 0.f, qb.bias = -0.2f, qb.beta = 0.9f;
    test::RateGuard rate(48000.f);
    FiltOnePole ha, hb;
    ha.setHPF(20.f);
    hb.setHPF(300.f);
    FiltBiquad fa, fb;
    fa.setPK(6.f, 400.f, 0.7f);
    fb.setHS(-9.f, 6000.f, 1.2f);

    struct Case {
        const char* name;
        Pair pair;
        std::function<float(int, float)> one;
    };
    auto rational = [&] {
        auto a = ra.run(), b = rb.run();
        auto d = std::make_shared<duo::Rational>(a, b);
        auto s = std::make_shared<std::array<NonLinearRational::Run, 2>>(std::array{a, b});
        return Case{"rational", lanesOf(d, [](auto& e, __m128 v) { return e.drive(v); }),
                    [s](int c, float v) { return (*s)[c].drive(v); }};
    };
    auto shifted = [&] {
        auto d = std::make_shared<duo::Shifted>(sa, sb);
        auto s = std::make_shared<std::array<ShiftedStage, 2>>(std::array{sa, sb});
        return Case{"shifted", lanesOf(d, [](auto& e, __m128 v) { return e.drive(v); }),
                    [s](int c, float v) { return (*s)[c].drive(v); }};
    };
    auto hp = [&] {
        auto d = std::make_shared<duo::Hp>(ha.hpRun(), hb.hpRun());
        auto s = std::make_shared<std::array<FiltOnePole::HpRun, 2>>(std::array{ha.hpRun(), hb.hpRun()});
        return Case{"high-pass", lanesOf(d, [](auto& e, __m128 v) { return e(v); }), [s](int c, float v) { return (*s)[c](v); }};
    };
    auto biquad = [&] {
        auto d = std::make_shared<duo::Biquad>(fa.run(), fb.run());
        auto s = std::make_shared<std::array<FiltBiquad::Run, 2>>(std::array{fa.run(), fb.run()});
        return Case{"biquad", lanesOf(d, [](auto& e, __m128 v) { return e(v); }), [s](int c, float v) { return (*s)[c](v); }};
    };
    auto envelope = [&] {
        auto d = std::make_shared<duo::Envelope>(0.f, 0.5f, 0.3f, 0.05f, 0.01f, 0.2f);
        auto s = std::make_shared<std::array<DynLaw::Envelope, 2>>();
        (*s)[1].value = 0.5f;
        return Case{"envelope", lanesOf(d, [](auto& e, __m128 v) { return e.step(v); }),
                    [s](int c, float v) { return (*s)[c].step(v, c ? 0.05f : 0.3f, c ? 0.2f : 0.01f); }};
    };
    for (const Case& c : {rational(), shifted(), hp(), biquad(), envelope()})
        EXPECT_EQ(firstDifference(c.pair, c.one), -1) << c.name;

    // The push-pull drives give two arguments per sample: both checked per lane.
    auto both = [&](auto a, auto b, const char* name) {
        using R = decltype(a);
        auto d = duo::of(a, b);
        std::array<R, 2> s{a, b};
        const std::vector<float> x = signal(0), y = signal(1);
        for (size_t i = 0; i < x.size(); ++i) {
            __m128 p, q;
            d.drive(duo::two(x[i], y[i]), p, q);
            float p0, q0, p1, q1;
            s[0].drive(x[i], p0, q0);
            s[1].drive(y[i], p1, q1);
            ASSERT_TRUE(same(_mm_cvtss_f32(p), p0) && same(_mm_cvtss_f32(q), q0)) << name << " A at " << i;
            ASSERT_TRUE(same(duo::hi(p), p1) && same(duo::hi(q), q1)) << name << " B at " << i;
        }
        R ka = a, kb = b;
        d.keep(ka, kb);
        EXPECT_TRUE(same(ka.env, s[0].env) && same(kb.env, s[1].env)) << name << " kept envelopes";
    };
    both(pa.run(), pb.run(), "push-pull");
    both(qa, qb, "push-pull stage");
}

// Two channels' envelope-shifted stages on one curve (their clipper outputs taken in eight
// lanes inside the serial loop where the CPU has it), alone and after each channel's one-pole
// high-pass, against each channel's runners and stage alone, over lengths around the loop's
// four-sample steps; the kept envelopes and high-pass states too.
TEST(StagedDuoLanes, TwinShiftedStagesGiveTheBitsOfEachStageAlone)
{
    ShiftedStage sa, sb;
    sa.r = sb.r = RationalClipper::general(0.3f, 0.84139514f, 6.f, 1.f, -0.7f, 0.84139514f, 6.f, 1.f);
    sa.rest = sb.rest = 0.05f;
    sa.gOut = sb.gOut = 0.5011872f;
    sa.gIn = 2.f, sa.alpha = 0.05f, sa.bias = 0.1f, sa.beta = -0.25f;
    sb.gIn = 0.7f, sb.alpha = 0.3f, sb.bias = -0.2f, sb.beta = 0.6f;
    const FiltOnePole::HpRun ha{0.9969f, 0.25f, -0.125f}, hb{0.9871f, -0.5f, 0.0625f};
    const std::vector<float> x = signal(0), y = signal(1);
    for (bool withHp : {false, true})
        for (int m : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 33, 64, 127, 400}) {
            ShiftedStage ta = sa, tb = sb, oa = sa, ob = sb;
            FiltOnePole::HpRun ka = ha, kb = hb, pa = ha, pb = hb;
            std::vector<float> a(x.begin(), x.begin() + m), b(y.begin(), y.begin() + m);
            std::vector<float> ea = a, eb = b;
            if (withHp) {
                duo::Hp h(ka, kb);
                shiftedTwin(a.data(), ta, b.data(), tb, h, m);
                h.keep(ka, kb);
                shifted(ea.data(), m, oa, pa);
                shifted(eb.data(), m, ob, pb);
            } else {
                shiftedTwin(a.data(), ta, b.data(), tb, m);
                shifted(ea.data(), m, oa);
                shifted(eb.data(), m, ob);
            }
            const char* form = withHp ? "with high-passes" : "alone";
            for (int i = 0; i < m; ++i) {
                ASSERT_TRUE(same(a[(size_t)i], ea[(size_t)i])) << form << ", A, length " << m << ", sample " << i;
                ASSERT_TRUE(same(b[(size_t)i], eb[(size_t)i])) << form << ", B, length " << m << ", sample " << i;
            }
            EXPECT_TRUE(same(ta.env, oa.env) && same(tb.env, ob.env)) << form << ", kept envelopes, length " << m;
            EXPECT_TRUE(same(ka.x, pa.x) && same(ka.y, pa.y) && same(kb.x, pb.x) && same(kb.y, pb.y))
                << form << ", kept high-passes, length " << m;
        }
}

// The joint one-pole high-pass and biquad passes (four pairs a turn, then the rest) against each
// channel's own filter, over lengths around the turn and two calls in a row.
TEST(StagedDuoLanes, TwinFiltersGiveTheBitsOfEachChannelAlone)
{
    test::RateGuard rate(96000.f);
    const std::vector<float> x = signal(0), y = signal(1);
    for (int m : {1, 2, 3, 4, 5, 7, 8, 9, 16, 33, 127}) {
        FiltOnePole ha, hb, oa, ob;
        ha.setHPF(30.f), oa.setHPF(30.f), hb.setHPF(90.f), ob.setHPF(90.f);
        FiltBiquad qa, qb, pa, pb;
        qa.setLP(0.f, 5000.f, 0.85f), pa.setLP(0.f, 5000.f, 0.85f);
        qb.setPK(4.f, 900.f, 1.2f), pb.setPK(4.f, 900.f, 1.2f);
        std::vector<float> a(x.begin(), x.begin() + 2 * m), b(y.begin(), y.begin() + 2 * m);
        std::vector<float> ea = a, eb = b;
        for (int pos : {0, m}) {
            hpTwin(ha, a.data() + pos, hb, b.data() + pos, m);
            biquadTwin(qa, a.data() + pos, qb, b.data() + pos, m);
            oa.HPF_Process(ea.data() + pos, ea.data() + pos, m);
            ob.HPF_Process(eb.data() + pos, eb.data() + pos, m);
            pa.process(ea.data() + pos, ea.data() + pos, m);
            pb.process(eb.data() + pos, eb.data() + pos, m);
        }
        for (int i = 0; i < 2 * m; ++i) {
            ASSERT_TRUE(same(a[(size_t)i], ea[(size_t)i])) << "A, length " << m << ", sample " << i;
            ASSERT_TRUE(same(b[(size_t)i], eb[(size_t)i])) << "B, length " << m << ", sample " << i;
        }
    }
}

} // namespace
