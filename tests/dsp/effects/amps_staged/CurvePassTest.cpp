/*
 * Checks bit for bit that the faster block routines of the staged amp give what their plain
 * counterparts give. Input from values() or a swelling sine goes through a fast routine and a
 * reference on separate copies, and same() compares the two sample by sample. Stages that carry
 * state are held in two sets, one per path, and keep that state from block to block, so an error
 * in what is carried over shows up in later blocks. The remaining checks cover the predicates
 * sameCurve() and idle(), which tell when a shared or simpler path may stand in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "dsp/effects/amps_staged/StagedAmp.h"

// The block curves (sixteen, eight or four lanes, whichever the CPU runs) against the clipper applied
// one value at a time, over every short length and values on, inside and beyond the knees.
namespace {

using namespace Staged;

// The third clipper has its knees at 100 and -100, far outside what values() produces, so it
// covers input that never leaves the inner part. The first has knees at 0.4 and -0.5, the two
// values that values() plants.
const RationalClipper kClippers[] = {
    RationalClipper::limits(0.4f, 0.5f, -0.5f, -0.6f),
    RationalClipper::general(0.2f, 0.7f, 1.3f, 0.35f, -0.1f, 0.9f, 0.6f, 0.25f),
    RationalClipper::limits(100.f, 100.1f, -100.f, -100.1f),
};

std::vector<float> values(int n)
{
    std::vector<float> v((size_t)n);
    // The amplitude climbs from 0.2 to 0.2 + 0.05 * 39 = 2.15 over forty samples and then starts
    // again, so longer runs cross the knees of the first two clippers on both sides.
    for (int i = 0; i < n; ++i) v[(size_t)i] = std::sin(float(i) * 0.77f) * (0.2f + 0.05f * float(i % 40));
    if (n > 3) v[3] = 0.4f, v[1] = -0.5f; // on the knees
    if (n > 9) v[9] = std::numeric_limits<float>::quiet_NaN();
    return v;
}

// Comparing bytes tells +0 from -0, which == would not. Two NaNs pass whatever their sign or
// payload.
bool same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

TEST(StagedCurves, BlockCurvesGiveTheBitsOfTheClipperPerValue)
{
    for (const RationalClipper& r : kClippers) {
        for (int n : {0, 1, 4, 7, 8, 9, 15, 16, 17, 24, 33, 41, 130}) {
            SCOPED_TRACE(n);
            // The second operand is read from element 5 on, so its NaN at index 9 meets sample 4,
            // while the NaN in x stays at sample 9. Each side of the pair thus gets a NaN of its
            // own once n is above 9.
            const std::vector<float> x = values(n), b = values(n + 5);
            std::vector<float> c = x, p = x;
            curvePass(c.data(), n, r, 0.013f, 1.7f);
            pairPass(p.data(), b.data() + 5, n, r, 0.6f);
            for (int i = 0; i < n; ++i) {
                ASSERT_TRUE(same(c[(size_t)i], (r(x[(size_t)i]) - 0.013f) * 1.7f)) << i;
                ASSERT_TRUE(same(p[(size_t)i], (r(x[(size_t)i]) - r(b[(size_t)i + 5])) * 0.6f)) << i;
            }
        }
    }
}

} // namespace

namespace {

// The overlapped stage pairs against the two stages run over the block in turn.
struct Stages {
    NonLinearRational r1, r2;
    ShiftedStage s1, s2;
    PushPullStage pp;
    NonLinearPushPull push;
    FiltOnePole hp;
    Bank<2> inner;
    // Every setting is a constant, so two sets built separately start out equal and any later
    // difference comes from the routines run on them.
    Stages()
    {
        r1.setCurveInfo(0.4f, 0.3f, -2.5f, -1.f, 1.f);
        r1.setPreGainConst(15.8489332f);
        r2.setCurveInfo(0.5f, 0.4f, -0.6f, -0.5f, 1.f);
        r2.setDynamicBiasAttack(0.002f);
        r2.setPostGainConst(0.5011872f);
        s1.r = RationalClipper::limits(0.4f, 0.5f, -0.5f, -0.6f);
        s1.gIn = 8.f, s1.gOut = 0.7f, s1.bias = 0.05f, s1.beta = -0.3f, s1.alpha = 0.01f, s1.rest = 0.05f;
        // Keeps the clipper, output gain, bias and rest of s1; only the input gain and the
        // envelope's settings differ.
        s2 = s1;
        s2.gIn = 3.f, s2.beta = 0.2f, s2.alpha = 0.003f;
        pp.r = RationalClipper::limits(0.3f, 0.6f, -0.4f, -0.7f);
        pp.gIn = 2.f, pp.gOut = 0.9f, pp.bias = 0.1f, pp.beta = -0.5f, pp.alpha = 0.004f, pp.cap = 0.2f;
        push.setCurveInfo(100.f, 100.f);
        push.setPreGainConst(0.7744618f);
        push.setDynamicBiasAttack(0.001f);
        push.setBiasLimit(0.25f);
        push.setDynamicBiasGain(-0.8f);
        hp.setHPF(2.5f);
        inner.set({{Kind::LS, -5.7f, 245.f, 2.f}, {Kind::HP, 0.f, 25.f, 1.f}});
    }
};

// Both functions work in place on the first buffer; the second is scratch, which the shifted and
// rational cases ignore.
struct PairCase {
    const char* name;
    std::function<void(Stages&, float*, float*, int)> fast, ref;
};
const PairCase kPairs[] = {
    {"push-pull and high-pass", [](Stages& s, float* w, float* t, int m) { pushPullHp(w, t, m, s.push, s.hp); },
     [](Stages& s, float* w, float* t, int m) { pushPull(w, t, m, s.push), s.hp.HPF_Process(w, w, m); }},
    {"push-pull pair and high-pass", [](Stages& s, float* w, float* t, int m) { pushPullHp(w, t, m, s.pp, s.hp); },
     [](Stages& s, float* w, float* t, int m) { pushPull(w, t, m, s.pp), s.hp.HPF_Process(w, w, m); }},
    {"shifted and high-pass", [](Stages& s, float* w, float*, int m) { shiftedHp(w, m, s.s1, s.hp); },
     [](Stages& s, float* w, float*, int m) { shifted(w, m, s.s1), s.hp.HPF_Process(w, w, m); }},
    {"shifted pair", [](Stages& s, float* w, float*, int m) { shiftedPair(w, m, s.s1, s.s2); },
     [](Stages& s, float* w, float*, int m) { shifted(w, m, s.s1), shifted(w, m, s.s2); }},
    {"rational pair", [](Stages& s, float* w, float*, int m) {
         // The filters run on state taken out here and must be handed back with keep(), or the
         // next block would start from the state before this one.
         auto h = s.hp.hpRun();
         auto b = s.inner.run();
         rationalPair(w, m, s.r1, s.r2, h, b);
         s.hp.keep(h);
         s.inner.keep(b);
     },
     [](Stages& s, float* w, float*, int m) {
         rational(w, m, s.r1);
         auto h = s.hp.hpRun();
         auto b = s.inner.run();
         rational(w, m, s.r2, h, b);
         s.hp.keep(h);
         s.inner.keep(b);
     }},
};

TEST(StagedCurves, OverlappedStagesGiveTheBitsOfTheStagesInTurn)
{
    // The lengths add up to 2924 samples, with 31, 32 and 33 side by side and short blocks between
    // long ones, so state is handed over at uneven places.
    const int blocks[] = {1, 4, 31, 32, 33, 64, 100, 512, 3, 96, 2048};
    for (const PairCase& c : kPairs) {
        SCOPED_TRACE(c.name);
        Stages fast, ref;
        int total = 0;
        for (int len : blocks) total += len;
        std::vector<float> x((size_t)total);
        // The main sine's amplitude rises from 0.18 to about 1.18 over 500 samples and drops back,
        // which keeps the envelopes moving.
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = 0.6f * std::sin(float(i) * 0.031f) * (0.3f + float(i % 500) / 300.f) + 0.05f * std::sin(float(i) * 1.7f);
        std::vector<float> y = x, z = x, t1((size_t)total), t2((size_t)total);
        size_t pos = 0;
        for (int len : blocks) {
            c.fast(fast, y.data() + pos, t1.data(), len);
            c.ref(ref, z.data() + pos, t2.data(), len);
            pos += (size_t)len;
        }
        for (size_t i = 0; i < x.size(); ++i) ASSERT_TRUE(same(y[i], z[i])) << i << " " << y[i] << " " << z[i];
        // Two paths that both left the buffer alone would also agree, so one sample in the last
        // block must have changed.
        EXPECT_NE(y[1000], x[1000]);
    }
}

// One register of curve constants serves both channels only where their clippers and gains are
// the same bits: any one field a step apart, or a zero of the other sign, is another curve.
TEST(StagedCurves, SameCurveOnlyForTheSameBits)
{
    float RationalClipper::*const fields[] = {&RationalClipper::kHi, &RationalClipper::aHi, &RationalClipper::bHi,
                                              &RationalClipper::cHi, &RationalClipper::kLo, &RationalClipper::aLo,
                                              &RationalClipper::bLo, &RationalClipper::cLo};
    for (const RationalClipper& c : kClippers) {
        EXPECT_TRUE(sameCurve(c, 0.8f, RationalClipper(c), 0.8f));
        EXPECT_FALSE(sameCurve(c, 0.8f, c, std::nextafter(0.8f, 1.f)));
        EXPECT_FALSE(sameCurve(c, 0.f, c, -0.f));
        for (float RationalClipper::*f : fields) {
            RationalClipper d = c;
            // One representable step upward, the smallest change a field can have.
            d.*f = std::nextafter(c.*f, 1e9f);
            EXPECT_FALSE(sameCurve(c, 0.8f, d, 0.8f));
            EXPECT_FALSE(sameCurve(d, 0.8f, c, 0.8f));
            // A zero field becomes -0, which == would still call equal; other fields just change
            // sign.
            d.*f = c.*f == 0.f ? -0.f : -(c.*f);
            EXPECT_FALSE(sameCurve(c, 0.8f, d, 0.8f));
        }
    }
    RationalClipper n = kClippers[1];
    n.bLo = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(sameCurve(n, 1.f, RationalClipper(n), 1.f)); // the same bits, NaN or not
}

} // namespace

namespace {

// Stages with beta 0 run as plain clippers, envelopes unstepped: the bits of the stepped stages
// for any length and finite input, -0 included (a NaN would stay in a stepped envelope); a bias
// of -0 is not idle (u + -0 keeps a -0 that the envelope's +0 would turn into +0).
TEST(StagedCurves, IdleStagesGiveTheBitsOfTheSteppedStages)
{
    ShiftedStage a, b;
    a.r = RationalClipper::general(0.4f, 0.099999994f, 1.f, 0.099999994f, -0.5f, 0.100000024f, 1.f, 0.100000024f);
    a.gIn = 2.8183827f, a.gOut = -1.f;
    b.r = a.r;
    b.gOut = -0.25118864f, b.alpha = 0.001f;
    // This stage has a nonzero bias and rest, so being idle does not depend on either being zero.
    ShiftedStage c = b;
    c.r = RationalClipper::limits(0.3f, 0.6f, -0.4f, -0.7f), c.bias = 0.02f, c.rest = 0.01f;
    for (const ShiftedStage* second : {&b, &c}) {
        ASSERT_TRUE(a.idle() && second->idle());
        for (int n : {0, 1, 4, 7, 8, 9, 15, 16, 17, 24, 33, 130, 512, 600}) {
            SCOPED_TRACE(n);
            std::vector<float> x = values(n);
            // Replaces the NaN from values(), since the match is promised for finite input only.
            if (n > 9) x[9] = 3.f;
            // Every fifth sample becomes a zero of alternating sign: +0 at 0, -0 at 5, +0 at 10.
            for (int i = 0; i < n; i += 5) x[(size_t)i] = i % 2 ? -0.f : 0.f;
            std::vector<float> y = x;
            // shiftedPair() steps the envelopes, so it gets copies and the originals stay fresh
            // for the next length.
            ShiftedStage s1 = a, s2 = *second;
            PlainHint h;
            // The lengths cover all four settings: neither at 7, only skipA at 8, only skipB at 9,
            // both at 24. The output must be the same under each.
            h.skipA = n % 2 == 0, h.skipB = n % 3 == 0;
            plainPair(x.data(), n, a, *second, h);
            shiftedPair(y.data(), n, s1, s2);
            for (int i = 0; i < n; ++i) ASSERT_TRUE(same(x[(size_t)i], y[(size_t)i])) << i;
        }
    }
    ShiftedStage z = a;
    z.bias = -0.f;
    EXPECT_FALSE(z.idle());
    // The bias goes back to +0 so that beta alone decides: even 1e-30 keeps the stage from being
    // idle.
    z.bias = 0.f, z.beta = 1e-30f;
    EXPECT_FALSE(z.idle());
}

} // namespace
