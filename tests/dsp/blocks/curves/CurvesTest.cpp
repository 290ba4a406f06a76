/*
 * Checks the amp's nonlinear stages: memoryless polynomial, rational and cubic curves, and two
 * stages whose bias follows an envelope. Scalar curve values are held against written-out
 * formulas, and the vector, in-place and two-channel forms against separate calls on the same
 * settings. A table of setup functions feeds the same curves to several of these comparisons.
 * Where a stage can be split into a serial drive and a four-lane curve, the split must reproduce
 * the output and the final envelope of process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/curves/NonLinearPushPull.h"
#include "dsp/blocks/curves/NonLinearRational.h"
#include "platform/vdsp/Lanes.h"

namespace {

// Both ends are included: n = 5 with the default range gives -2, -1, 0, 1, 2. A single sample
// would divide by n - 1 = 0, so it gets 0.3 instead.
std::vector<float> sweep(int n, float lo = -2.f, float hi = 2.f)
{
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i) x[i] = n > 1 ? lo + (hi - lo) * (float)i / (float)(n - 1) : 0.3f;
    return x;
}

// The tolerance is absolute up to magnitude 1 and relative above it, so an expected value of 4
// allows 4e-6. A failed ASSERT leaves only this helper, and the calling test goes on.
void expectClose(const std::vector<float>& a, const std::vector<float>& b, const char* what)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR(a[i], b[i], 1e-6f * std::max(1.f, std::fabs(b[i]))) << what << " at " << i;
}

// Selects which scalar and vector functions a case runs; a new form needs a branch in both
// switches below.
enum class Form { Rational, RationalBias, Poly3Bias, Poly4Bias };

// setup is a plain function pointer, so the lambdas in the table cannot capture anything.
struct VecCase {
    const char* name;
    Form form;
    void (*setup)(AudioNonLinearCurve&);
};

// The biased preamp row calls setBias before poly4SetCurve, the order in which
// PreampTubePresetPassesThroughZeroAtItsBias expects zero out for zero in.
const VecCase kVecCases[] = {
    {"rational", Form::Rational, [](AudioNonLinearCurve& c) { c.setRational(1.5f, 0.8f, 0.f, 1.f, 0.2f, 1.f, 0.6f, 0.9f); }},
    {"rational dc", Form::Rational, [](AudioNonLinearCurve& c) { c.setRational(2.f, 1.f, 0.1f, 1.2f, -0.1f, 1.f, 0.f, 1.3f); }},
    {"power tube 6V6", Form::RationalBias, [](AudioNonLinearCurve& c) { c.setPreGain(1.7f); c.setBias(-0.1f); c.rationalSetCurve(0); }},
    {"power tube 6550", Form::RationalBias, [](AudioNonLinearCurve& c) { c.setPostGain(0.7f); c.rationalSetCurve(4); }},
    {"power tube KT88", Form::RationalBias, [](AudioNonLinearCurve& c) { c.rationalSetCurve(5); }},
    {"poly3", Form::Poly3Bias, [](AudioNonLinearCurve& c) { c.setPoly3Bias(1.3f, 0.9f, 0.05f, -0.9f, 0.8f, 0.1f, -1.f, 0.3f, 0.4f); }},
    {"preamp 12AX7", Form::Poly4Bias, [](AudioNonLinearCurve& c) { c.setPreGain(2.f); c.setBias(0.1f); c.poly4SetCurve(0); }},
    {"preamp 12BH7", Form::Poly4Bias, [](AudioNonLinearCurve& c) { c.poly4SetCurve(4); }},
    {"poly4 explicit", Form::Poly4Bias, [](AudioNonLinearCurve& c) { c.setPoly4Bias(1.f, 1.2f, -0.2f, -0.5f, 0.6f, 0.3f, -1.5f, -1.f, 0.8f, 1.f); }},
};

// The scalar result is the reference for two vector runs, one into a separate buffer and one over
// its own input.
TEST(AudioNonLinearCurve, VectorFormsEqualScalarFormsOverPlusMinusTwo)
{
    for (const VecCase& vc : kVecCases) {
        AudioNonLinearCurve c;
        vc.setup(c);
        // Lengths around the internal chunk size, and in-place processing.
        for (int n : {1, 7, 255, 256, 257, 1000, 4096}) {
            const std::vector<float> x = sweep(n);
            // inPlace starts as a copy because its run overwrites the input, while x must stay
            // intact for the other two runs.
            std::vector<float> s(n), v(n), inPlace = x;
            switch (vc.form) {
            case Form::Rational:
                c.rationalProcess(x.data(), s.data(), n);
                c.vDSP_rationalProcess(x.data(), v.data(), n);
                c.vDSP_rationalProcess(inPlace.data(), inPlace.data(), n);
                break;
            case Form::RationalBias:
                c.rationalBiasProcess(x.data(), s.data(), n);
                c.vDSP_rationalBiasProcess(x.data(), v.data(), n);
                c.vDSP_rationalBiasProcess(inPlace.data(), inPlace.data(), n);
                break;
            case Form::Poly3Bias:
                c.poly3BiasProcess(x.data(), s.data(), n);
                c.vDSP_poly3BiasProcess(x.data(), v.data(), n);
                c.vDSP_poly3BiasProcess(inPlace.data(), inPlace.data(), n);
                break;
            case Form::Poly4Bias:
                c.poly4BiasProcess(x.data(), s.data(), n);
                c.vDSP_poly4BiasProcess(x.data(), v.data(), n);
                c.vDSP_poly4BiasProcess(inPlace.data(), inPlace.data(), n);
                break;
            }
            // Adds the case name to failures raised inside expectClose, which knows only the run
            // and the index.
            SCOPED_TRACE(vc.name);
            expectClose(v, s, "vector");
            expectClose(inPlace, s, "in place");
        }
    }
}

// The vector forms treat every sample alike: the same bits whether a signal comes whole or in
// short calls (an amp's sound must not depend on the host's block size), and the same bits as
// the scalar forms for the biased curves, whose vector and scalar sums run in one order.
TEST(AudioNonLinearCurve, VectorFormsGiveTheSameBitsForAnyCallLength)
{
    // Dispatches to the vector forms only, so the whole signal and the pieces go through the same
    // function.
    const auto run = [](const VecCase& vc, const AudioNonLinearCurve& c, const float* in, float* out, int n) {
        switch (vc.form) {
        case Form::Rational: c.vDSP_rationalProcess(in, out, n); break;
        case Form::RationalBias: c.vDSP_rationalBiasProcess(in, out, n); break;
        case Form::Poly3Bias: c.vDSP_poly3BiasProcess(in, out, n); break;
        case Form::Poly4Bias: c.vDSP_poly4BiasProcess(in, out, n); break;
        }
    };
    for (const VecCase& vc : kVecCases) {
        SCOPED_TRACE(vc.name);
        AudioNonLinearCurve c;
        vc.setup(c);
        // 301 leaves a short last call for each piece size above 1: the remainders for 3, 16, 17
        // and 32 are 1, 13, 12 and 13.
        const int n = 301;
        const std::vector<float> x = sweep(n);
        std::vector<float> whole(n), scalar(n);
        run(vc, c, x.data(), whole.data(), n);
        if (vc.form == Form::RationalBias) c.rationalBiasProcess(x.data(), scalar.data(), n);
        if (vc.form == Form::Poly3Bias) c.poly3BiasProcess(x.data(), scalar.data(), n);
        if (vc.form == Form::Poly4Bias) c.poly4BiasProcess(x.data(), scalar.data(), n);
        // The unbiased rational form is left out of the exact comparison with the scalar form; the
        // test above holds it to a tolerance instead.
        if (vc.form != Form::Rational) {
            EXPECT_EQ(whole, scalar);
        }
        for (int piece : {1, 3, 16, 17, 32}) {
            std::vector<float> parts(n);
            // The last call is cut to what remains: with pieces of 16 it starts at 288 and carries
            // 13 samples.
            for (int pos = 0; pos < n; pos += piece) run(vc, c, x.data() + pos, parts.data() + pos, std::min(piece, n - pos));
            EXPECT_EQ(parts, whole) << "calls of " << piece;
        }
    }
}

// The two-channel eight-lane loop: each channel the bits of its own curve's call, in place.
TEST(AudioNonLinearCurve, Poly4PairGivesEachCurvesOwnBits)
{
    // GTEST_SKIP returns from the test, so the pair function below is not reached without AVX.
    if (!lanes::hasAvx()) GTEST_SKIP() << "no eight-lane form on this processor";
    std::vector<const VecCase*> poly4;
    for (const VecCase& vc : kVecCases)
        if (vc.form == Form::Poly4Bias) poly4.push_back(&vc);
    for (size_t k = 0; k < poly4.size(); ++k) {
        const VecCase& ca = *poly4[k];
        // Pairs each curve with the next and wraps at the end. The three poly4 cases give 0 with
        // 1, 1 with 2 and 2 with 0, so every curve runs in both channel positions.
        const VecCase& cb = *poly4[(k + 1) % poly4.size()];
        SCOPED_TRACE(std::string(ca.name) + " with " + cb.name);
        AudioNonLinearCurve a, b;
        ca.setup(a);
        cb.setup(b);
        // The pair loop works in groups of eight, so the lengths are multiples of 8.
        for (int n : {8, 16, 24, 32, 64, 256}) {
            // The second channel falls while the first rises, over a different range, so swapped
            // or mixed channels would show.
            std::vector<float> xa = sweep(n, -2.5f, 2.5f), xb = sweep(n, 1.5f, -3.f);
            std::vector<float> wantA(n), wantB(n);
            // The expected outputs must be taken first, because the pair call overwrites xa and
            // xb.
            a.vDSP_poly4BiasProcess(xa.data(), wantA.data(), n);
            b.vDSP_poly4BiasProcess(xb.data(), wantB.data(), n);
            AudioNonLinearCurve::poly4BiasEightsPair(a, xa.data(), b, xb.data(), n);
            EXPECT_EQ(xa, wantA) << "length " << n;
            EXPECT_EQ(xb, wantB) << "length " << n;
        }
    }
}

// The rational two-channel loop: each channel its own curve's call less its own rest, in place.
TEST(AudioNonLinearCurve, RationalPairGivesEachCurvesOwnBitsLessItsRest)
{
    if (!lanes::hasAvx()) GTEST_SKIP() << "no eight-lane form on this processor";
    std::vector<const VecCase*> rational;
    for (const VecCase& vc : kVecCases)
        if (vc.form == Form::RationalBias) rational.push_back(&vc);
    // One rest per channel. The zero pair checks the plain curve, and the unequal pairs would
    // reveal a rest applied to the wrong channel.
    const float rests[][2] = {{0.f, 0.f}, {0.3127f, -0.0421f}, {-1.5f, 2.25f}};
    for (size_t k = 0; k < rational.size(); ++k) {
        const VecCase& ca = *rational[k];
        const VecCase& cb = *rational[(k + 1) % rational.size()];
        SCOPED_TRACE(std::string(ca.name) + " with " + cb.name);
        AudioNonLinearCurve a, b;
        ca.setup(a);
        cb.setup(b);
        for (const auto& rest : rests)
            for (int n : {8, 16, 24, 32, 64, 256}) {
                std::vector<float> xa = sweep(n, -2.5f, 2.5f), xb = sweep(n, 1.5f, -3.f);
                std::vector<float> wantA(n), wantB(n);
                a.vDSP_rationalBiasProcess(xa.data(), wantA.data(), n);
                b.vDSP_rationalBiasProcess(xb.data(), wantB.data(), n);
                for (int i = 0; i < n; ++i) {
                    // The rest comes off after the curve's own rounding. Exact equality requires
                    // the pair loop to subtract at the same point.
                    wantA[i] -= rest[0];
                    wantB[i] -= rest[1];
                }
                AudioNonLinearCurve::rationalBiasEightsPair(a, xa.data(), rest[0], b, xb.data(), rest[1], n);
                EXPECT_EQ(xa, wantA) << "length " << n << ", rest " << rest[0];
                EXPECT_EQ(xb, wantB) << "length " << n << ", rest " << rest[1];
            }
    }
}

TEST(AudioNonLinearCurve, ScalarFormsFollowTheirFormulas)
{
    AudioNonLinearCurve c;
    c.setPoly4Bias(1.5f, 2.f, 0.1f, -0.5f, 0.4f, 0.f, 1.f, 0.5f, 0.25f, 0.125f);
    // The constant term is read back from the curve, so the formula below uses what the setter
    // stored and not the 0 passed in.
    const float n0 = c.num0;
    for (float x : {-1.f, -0.2f, 0.f, 0.15f, 1.f}) {
        // Gain and bias act before the clip: x = 1 gives 1.6 and is clipped to 0.4, x = -1 gives
        // -1.4 and is clipped to -0.5, and x = 0.15 stays at 0.325.
        const float u = std::clamp(x * 1.5f + 0.1f, -0.5f, 0.4f);
        const float want = 2.f * (n0 + u + 0.5f * u * u + 0.25f * u * u * u + 0.125f * u * u * u * u);
        EXPECT_NEAR(c.poly4BiasValue(x), want, 1e-5f);
    }
    c.setRationalBias(1.f, 3.f, 0.f, -1.f, 1.f, 0.2f, 1.f, /*den0 ignored*/ 5.f, 0.5f, 0.25f);
    // With unit input gain, no bias and clip limits of -1 and 1, u reaches the fraction unchanged.
    // At u = 0 the value is 3 * 0.2 / 1 = 0.6.
    for (float u : {-0.9f, 0.f, 0.7f}) EXPECT_NEAR(c.rationalBiasValue(u), 3.f * (0.2f + u) / (1.f + 0.5f * u + 0.25f * u * u), 1e-6f);
    c.setRational3(1.f, 1.f, 0.f, 1.f, 0.f, 0.5f, 1.f, 0.f, 0.f, 0.5f);
    // The cubic terms add 0.5 * 0.125 = 0.0625 above and below the line. The negative input keeps
    // the same denominator, so the curve works on the magnitude and restores the sign.
    EXPECT_NEAR(c.rational3Value(0.5f), (0.5f + 0.0625f) / (1.f + 0.0625f), 1e-6f);
    EXPECT_NEAR(c.rational3Value(-0.5f), -(0.5f + 0.0625f) / (1.f + 0.0625f), 1e-6f);
}

TEST(AudioNonLinearCurve, PreampTubePresetPassesThroughZeroAtItsBias)
{
    AudioNonLinearCurve c;
    c.poly4SetCurve(0);
    EXPECT_NEAR(c.num0, 0.f, 1e-7f);
    EXPECT_FLOAT_EQ(c.clipLo, -0.61768f);
    EXPECT_FLOAT_EQ(c.clipHi, 0.83328f);
    EXPECT_EQ(c.poly4BiasValue(0.f), 0.f);
    // With the coefficients listed in the DC update test below, the terms at 0.5 are -0.8729,
    // -0.3658, 0.1030 and 0.0666, which sum to about -1.069.
    EXPECT_NEAR(c.poly4BiasValue(0.5f), -1.069f, 1e-3f);

    // Every preset inverts, and a silent input stays silent at a bias inside the clip range.
    for (int i = 0; i < AudioNonLinearCurve::kPreampTubeCount; ++i) {
        AudioNonLinearCurve t;
        // The bias goes in before the preset, so that the preset's constant term can cancel the
        // curve's value at that bias.
        t.setBias(0.12f);
        t.poly4SetCurve(i);
        EXPECT_NEAR(t.poly4BiasValue(0.f), 0.f, 1e-6f) << i;
        // A larger input giving a smaller output on both sides of zero shows that the preset
        // inverts.
        EXPECT_LT(t.poly4BiasValue(0.01f), t.poly4BiasValue(-0.01f)) << i;
    }
}

TEST(AudioNonLinearCurve, Poly4DcUpdateSilencesZeroInputUntilTheBiasMoves)
{
    AudioNonLinearCurve c;
    // Used as given, the constant 0.4799 would leave about 0.08 at bias 0.2, so the zero output
    // expected below shows that the constant has been corrected for the bias.
    c.setPoly4Bias(1.f, 1.f, 0.2f, -0.61768f, 0.83328f, 0.47988397f, -1.7458496f, -1.4632617f, 0.82414556f, 1.0662631f);
    // The output starts at 1, so a call that wrote nothing would fail the check.
    std::vector<float> zeros(64, 0.f), out(64, 1.f);
    c.vDSP_poly4BiasProcess(zeros.data(), out.data(), 64);
    for (float v : out) EXPECT_NEAR(v, 0.f, 1e-6f);

    // Moving the bias alone leaves the constant term matched to the old bias, and silence then
    // produces a DC offset.
    c.setBias(-0.3f);
    c.poly4BiasProcess(zeros.data(), out.data(), 64);
    EXPECT_GT(std::fabs(out[0]), 1e-3f);

    // The owner's pattern: update to the target bias, then set the bias.
    c.poly4UpdateDCtoTargetBias(-0.3f);
    // The bias already stands at -0.3 here, so updating the constant term is enough to restore
    // silence.
    EXPECT_NEAR(c.poly4BiasValue(0.f), 0.f, 1e-6f);
}

// Unlike the preamp presets, these give a nonzero output at zero input. This is the kind of offset
// that the rest arguments of rationalBiasEightsPair can take off.
TEST(AudioNonLinearCurve, PowerTubePresetsKeepTheirOffset)
{
    AudioNonLinearCurve c;
    c.rationalSetCurve(0);
    EXPECT_FLOAT_EQ(c.rationalBiasValue(0.f), 0.492f);
    for (int i = 0; i < AudioNonLinearCurve::kPowerTubeCount; ++i) {
        AudioNonLinearCurve t;
        t.rationalSetCurve(i);
        EXPECT_LT(t.rationalBiasValue(0.01f), t.rationalBiasValue(-0.01f)) << i;
    }
    // For wide strings EXPECT_STREQ compares the text and not the pointers. The names also pin the
    // preset order, since callers choose by index.
    EXPECT_STREQ(AudioNonLinearCurve::powerTubeName(2), L"EL34");
    EXPECT_STREQ(AudioNonLinearCurve::preampTubeName(1), L"12AT7");
}

TEST(AudioNonLinearCurve, PresetIndicesOutsideTheTablesAreClamped)
{
    AudioNonLinearCurve hi, last, lo, first;
    hi.poly4SetCurve(99);
    last.poly4SetCurve(4);
    lo.poly4SetCurve(-3);
    first.poly4SetCurve(0);
    EXPECT_EQ(hi.num1, last.num1);
    EXPECT_EQ(lo.num1, first.num1);
    // The rational presets run from 0 to 5, so 6 is the first index past the end; the poly4
    // presets end at 4.
    hi.rationalSetCurve(6);
    last.rationalSetCurve(5);
    lo.rationalSetCurve(-1);
    first.rationalSetCurve(0);
    EXPECT_EQ(hi.den2, last.den2);
    EXPECT_EQ(lo.den2, first.den2);
}

TEST(AudioNonLinearCurve, SymmetricRationalIsOdd)
{
    AudioNonLinearCurve c;
    c.setRational(1.3f, 0.9f, 0.25f, 1.f, 0.3f, 2.f, 0.5f, 0.7f);
    // Exact equality holds when the magnitude is shaped first and the sign applied afterwards.
    for (float x : {1e-6f, 0.01f, 0.5f, 1.f, 1.9f}) EXPECT_EQ(c.rationalValue(-x), -c.rationalValue(x));
    // At zero the curve gives 0.25 / 2 * 0.9 = 0.1125, not 0, so its output jumps between about
    // -0.1125 and 0.1125 around zero.
    EXPECT_FLOAT_EQ(c.rationalValue(0.f), 0.25f / 2.f * 0.9f);
    EXPECT_FLOAT_EQ(c.rationalValue(-0.f), 0.25f / 2.f * 0.9f);
    // Negative zero must count as positive in the vector form too; copying its sign bit would turn
    // 0.1125 into -0.1125.
    float in[2] = {0.f, -0.f}, out[2];
    c.vDSP_rationalProcess(in, out, 2);
    EXPECT_FLOAT_EQ(out[0], 0.25f / 2.f * 0.9f);
    EXPECT_FLOAT_EQ(out[1], 0.25f / 2.f * 0.9f);
}

TEST(AudioNonLinearCurve, EightSegmentCubicPicksSegmentsByKnots)
{
    static const float knots[7] = {-0.75f, -0.5f, -0.25f, 0.f, 0.25f, 0.5f, 0.75f};
    static float coefs[8][4];
    for (int k = 0; k < 8; ++k) {
        coefs[k][0] = 0.f;
        coefs[k][1] = 0.f;
        coefs[k][2] = 0.f;
        coefs[k][3] = (float)k; // each segment outputs its own index
    }
    AudioNonLinearCurve c;
    c.cubic8Set(coefs, knots);
    const float xs[] = {-1.f, -0.8f, -0.75f, -0.6f, -0.3f, -0.1f, 0.f, 0.1f, 0.3f, 0.6f, 0.75f, 0.9f, 1.f};
    // An input equal to a knot belongs to the segment below it: -0.75 gives 0, 0 gives 3 and 0.75
    // gives 6.
    const float want[] = {0, 0, 0, 1, 2, 3, 3, 4, 5, 6, 6, 7, 7};
    for (size_t i = 0; i < std::size(xs); ++i) EXPECT_EQ(c.cubic8Value(xs[i]), want[i]) << xs[i];

    // A real curve: limited input, the same for 1 and 7.
    for (int k = 0; k < 8; ++k) {
        coefs[k][0] = -0.1f * k;
        coefs[k][1] = 0.05f;
        coefs[k][2] = 1.f;
        coefs[k][3] = 0.01f * k;
    }
    // Inputs are limited to the range -1 to 1 before a segment is chosen, so 7 must match 1 and -7
    // must match -1.
    float in[4] = {1.f, 7.f, -1.f, -7.f}, out[4];
    c.cubic8Process(in, out, 4);
    EXPECT_EQ(out[0], out[1]);
    EXPECT_EQ(out[2], out[3]);
    EXPECT_NE(out[0], out[2]);

    // Without tables the curve is a plain limiter rather than a null dereference.
    AudioNonLinearCurve none;
    EXPECT_EQ(none.cubic8Value(3.f), 1.f);
    EXPECT_EQ(none.cubic8Value(0.3f), 0.3f);
}

TEST(NonLinearRational, KneesAndLimits)
{
    NonLinearRational s;
    s.setDynamicBiasAttack(0.01f);
    float in[3] = {0.3f, 1000.f, -1000.f}, out[3];
    s.process(in, out, 1);
    // 0.3 lies below the positive knee, where the stage passes its input unchanged.
    EXPECT_FLOAT_EQ(out[0], 0.3f);
    s.process(in + 1, out + 1, 2);
    EXPECT_NEAR(out[1], 0.5f, 1e-3f);
    EXPECT_NEAR(out[2], -0.6f, 1e-3f);

    // Polarity and slope 1 at the knees.
    s.setCurveInfo(0.5f, 0.4f, -0.6f, -0.5f, -1.f);
    // Just 0.0001 above the 0.4 knee the curve has hardly begun to bend, so the output is still
    // the input times the polarity of -1.
    float a = 0.4001f, b;
    s.process(&a, &b, 1);
    EXPECT_NEAR(b, -0.4001f, 1e-5f);
    s.process(in, out, 0); // nothing happens
}

TEST(NonLinearRational, EnvelopeMovesTheBias)
{
    NonLinearRational s;
    s.setDynamicBiasAttack(0.5f);
    s.setDynamicBiasGain(-0.2f);
    std::vector<float> x(200, 0.2f), y(200);
    s.process(x.data(), y.data(), 200);
    EXPECT_NEAR(s.getEnvelope(), 0.2f, 1e-5f);
    // The envelope settles at 0.2 and the gain of -0.2 turns it into a shift of -0.04, which moves
    // the output from 0.2 to 0.16.
    EXPECT_NEAR(y.back(), 0.2f - 0.04f, 1e-5f);
    s.reset();
    EXPECT_EQ(s.getEnvelope(), 0.f);
}

TEST(NonLinearPushPull, ZeroInOddOutAndLimitedEnvelope)
{
    NonLinearPushPull p;
    p.setDynamicBiasAttack(0.1f);
    p.setFixedBias(0.03f);
    float z = 0.f, y = 1.f;
    p.process(&z, &y, 1);
    // At zero input the two halves receive equal arguments and cancel exactly, whatever the fixed
    // bias.
    EXPECT_EQ(y, 0.f);

    // Same envelope (the stage only sees abs(v)): +x and -x give opposite outputs.
    NonLinearPushPull a, b;
    // Both stages get the same settings and start fresh, so the sign of the input is the only
    // difference between them.
    for (NonLinearPushPull* s : {&a, &b}) {
        s->setDynamicBiasAttack(0.05f);
        s->setFixedBias(0.02f);
        s->setCurveInfo(30.f, 70.f);
    }
    std::vector<float> x(500), xn(500), ya(500), yb(500);
    for (int i = 0; i < 500; ++i) {
        x[i] = 0.3f * std::sin(0.05f * i);
        xn[i] = -x[i];
    }
    a.process(x.data(), ya.data(), 500);
    b.process(xn.data(), yb.data(), 500);
    for (int i = 0; i < 500; ++i) ASSERT_NEAR(ya[i], -yb[i], 1e-6f) << i;

    // A loud input: the envelope stops at the bias limit, so the shift never passes -0.2.
    NonLinearPushPull loud;
    loud.setDynamicBiasAttack(0.5f);
    std::vector<float> big(100, 5.f), out(100);
    loud.process(big.data(), out.data(), 100);
    EXPECT_FLOAT_EQ(loud.getEnvelope(), 0.25f);
    // The half curve saturates at knee + scale / sharpness.
    EXPECT_NEAR(loud.halfCurve(100.f), 0.07f + 0.84139514f / 50.f, 1e-4f);
    // A half curve is not symmetric: it levels off near 0.0868 above and -0.1168 below. Only the
    // difference of two halves makes the stage odd.
    EXPECT_NEAR(loud.halfCurve(-100.f), -0.1f - 0.84139514f / 50.f, 1e-4f);
}

// The staged amps split both stages into a serial part (drive: envelope and curve argument)
// and the curve as a four-lane clipper pass; together they must give process's bits, envelope
// included, around the knees, far beyond them and at silence.
TEST(StageRuns, DriveThenFourLaneCurveGivesTheBitsOfProcess)
{
    // 1001 samples make 250 groups of four and one left over, so the lane loop and the scalar tail
    // both run.
    std::vector<float> x = sweep(1001, -3.f, 3.f);
    // Every seventh sample is silent, and every eleventh from index 3 is 40 times larger, up to
    // about 120, so the envelope sees abrupt changes.
    for (size_t i = 0; i < x.size(); i += 7) x[i] = 0.f;
    for (size_t i = 3; i < x.size(); i += 11) x[i] *= 40.f;
    const int n = (int)x.size();
    // The same clipper takes four lanes or one float. Both must round alike, or the tail sample
    // would break the exact comparison.
    auto lanesOf = [&](const RationalClipper& r, std::vector<float>& v, float post) {
        int i = 0;
        for (; i + 4 <= n; i += 4) lanes::store(&v[(size_t)i], r(lanes::load(&v[(size_t)i])) * post);
        for (; i < n; ++i) v[(size_t)i] = r(v[(size_t)i]) * post;
    };
    for (float bias : {0.f, 0.12f}) {
        NonLinearRational a, b;
        for (NonLinearRational* c : {&a, &b}) {
            c->setCurveInfo(0.5f, 0.4f, -0.6f, -0.5f, -1.f);
            c->setPreGain(3.f);
            c->setFixedBias(bias);
            c->setDynamicBiasGain(-0.3f);
            c->setDynamicBiasAttack(0.01f);
        }
        std::vector<float> want(x.size()), got = x;
        a.process(x.data(), want.data(), n);
        // The run carries the envelope through the loop. Since drive depends on earlier samples,
        // it must visit them in order, before the curve overwrites its arguments.
        auto r = b.run();
        for (float& v : got) v = r.drive(v);
        lanesOf(r.clipper(), got, r.post);
        // Hands the run's envelope back to the stage; without it, getEnvelope on b would not
        // reflect the samples just driven.
        b.keep(r);
        EXPECT_EQ(got, want) << "rational, bias " << bias;
        EXPECT_EQ(b.getEnvelope(), a.getEnvelope());
    }
    NonLinearPushPull a, b;
    for (NonLinearPushPull* c : {&a, &b}) {
        c->setCurveInfo(50.f, 80.f);
        c->setPreGain(2.f);
        c->setFixedBias(0.05f);
        c->setDynamicBiasAttack(0.02f);
        c->setBiasLimit(0.1f);
    }
    std::vector<float> want(x.size()), got = x, second(x.size());
    a.process(x.data(), want.data(), n);
    auto r = b.run();
    for (int i = 0; i < n; ++i) {
        // The sample is read first because got[i] is also where drive writes the argument of the
        // first half.
        const float v = got[(size_t)i];
        r.drive(v, got[(size_t)i], second[(size_t)i]);
    }
    // One clipper serves both halves: the output is its value for the first argument less that for
    // the second, times the post gain.
    const RationalClipper c = r.clipper();
    int i = 0;
    for (; i + 4 <= n; i += 4)
        lanes::store(&got[(size_t)i], (c(lanes::load(&got[(size_t)i])) - c(lanes::load(&second[(size_t)i]))) * r.post);
    for (; i < n; ++i) got[(size_t)i] = (c(got[(size_t)i]) - c(second[(size_t)i])) * r.post;
    b.keep(r);
    EXPECT_EQ(got, want) << "push-pull";
    EXPECT_EQ(b.getEnvelope(), a.getEnvelope());
}

} // namespace
