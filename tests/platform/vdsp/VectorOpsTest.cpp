// Every vector operation against a naive double-precision reference, with strides and in place.
#include "platform/vdsp/vDSP.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// The seed fixes the generator's sequence, so a failing element meets the same input on the next
// run. Operands of one operation get different seeds, which keeps swapped or repeated arguments
// from going unnoticed.
std::vector<float> noise(size_t n, unsigned seed, float lo = -1.0f, float hi = 1.0f)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    std::vector<float> v(n);
    for (auto& x : v)
        x = d(rng);
    return v;
}

// ---- deq22 ----

std::vector<double> deq22Ref(const std::vector<float>& a, const float* b, float c0, float c1, size_t n)
{
    // Two history values come before the n outputs, so index k means the same sample in c and in
    // a, and a must hold n + 2 values as well.
    std::vector<double> c(n + 2);
    c[0] = c0;
    c[1] = c1;
    // The first pass gives c[2] = b0\*a[2] + b1\*a[1] + b2\*a[0] - b3\*c[1] - b4\*c[0]. The
    // feedback terms read the double results, never the float output under test, so its rounding
    // can't leak into the reference.
    for (size_t k = 2; k < n + 2; ++k)
        c[k] = b[0] * double(a[k]) + b[1] * double(a[k - 1]) + b[2] * double(a[k - 2]) - b[3] * c[k - 1] - b[4] * c[k - 2];
    return c;
}

// n counts new outputs, while the buffers hold n + 2 elements per stride. In an in-place case the
// output uses ia as its stride too, and ic then matters only for the trace text and the size of
// the unused buffer.
struct Deq22Case {
    vDSP_Stride ia, ic;
    size_t n;
    bool inPlace;
};

TEST(VDspDeq22, MatchesDifferenceEquation)
{
    // A stable resonant low-pass and a plain FIR (no poles).
    const float coefs[][5] = {{0.0675f, 0.135f, 0.0675f, -1.143f, 0.4128f}, {0.5f, -0.25f, 0.125f, 0.0f, 0.0f}};
    // n = 1 gives an output that rests on the history alone for its older terms, 257 is an odd
    // length, and 4096 gives rounding errors time to build up through the feedback.
    const Deq22Case cases[] = {{1, 1, 1, false}, {1, 1, 128, false}, {1, 1, 4096, false}, {2, 1, 100, false},
                               {1, 3, 100, false}, {1, 1, 257, true}, {2, 2, 64, true}};
    for (const auto& b : coefs)
        for (const auto& cs : cases) {
            SCOPED_TRACE("n=" + std::to_string(cs.n) + " ia=" + std::to_string(cs.ia) + " ic=" + std::to_string(cs.ic) +
                         (cs.inPlace ? " in place" : ""));
            auto a = noise(cs.n + 2, 7);
            // Non-zero history makes the delayed terms count from the very first output; with
            // zeros, a call that ignored a[0] and a[1] would still pass at n = 1.
            a[0] = 0.3f;
            a[1] = -0.2f;
            // In place, C's history is A's history, so the reference starts from the same values.
            const float c0 = cs.inPlace ? a[0] : 0.11f, c1 = cs.inPlace ? a[1] : -0.07f;
            const auto ref = deq22Ref(a, b, c0, c1, cs.n);

            // 99 lies far outside the noise range of -1 to 1. A call that ignored its stride would
            // read a gap value and miss the reference by a wide margin.
            std::vector<float> sa((cs.n + 2) * cs.ia, 99.0f), sc((cs.n + 2) * cs.ic, 99.0f);
            for (size_t k = 0; k < cs.n + 2; ++k)
                sa[k * cs.ia] = a[k];
            float* out;
            vDSP_Stride oc;
            if (cs.inPlace) {
                vDSP_deq22(sa.data(), cs.ia, b, sa.data(), cs.ia, cs.n);
                out = sa.data();
                oc = cs.ia;
            } else {
                // The call reads its two earlier outputs from the front of C, at the output
                // stride: for ic = 3 they sit at indices 0 and 3, and the first new output goes to
                // index 6.
                sc[0] = c0;
                sc[cs.ic] = c1;
                vDSP_deq22(sa.data(), cs.ia, b, sc.data(), cs.ic, cs.n);
                out = sc.data();
                oc = cs.ic;
                for (size_t k = 0; k < cs.n + 2; ++k)
                    ASSERT_EQ(sa[k * cs.ia], a[k]) << "input changed";
            }
            // Starting at 0 rather than 2 also checks that the two history slots still hold the
            // values they had before the call.
            for (size_t k = 0; k < cs.n + 2; ++k)
                ASSERT_NEAR(out[k * oc], ref[k], 1e-4) << k;
            // Gaps between strided outputs are untouched.
            if (oc > 1) {
                // With oc = 3 the elements sit at 0, 3, 6 and so on, so index 1 is the first gap
                // and must still hold the fill value.
                EXPECT_EQ(out[1], 99.0f);
            }
        }
}

TEST(VDspDeq22, BlocksChainThroughHistory)
{
    // Two blocks with the history carried over equal one long block.
    const float b[5] = {0.2f, 0.3f, 0.1f, -0.9f, 0.3f};
    auto x = noise(200, 3);
    std::vector<float> in(202, 0.0f), out(202, 0.0f);
    std::copy(x.begin(), x.end(), in.begin() + 2);
    vDSP_deq22(in.data(), 1, b, out.data(), 1, 200);

    // Each short buffer holds 2 history slots and 100 samples. They start at zero, like the long
    // run, so the first block begins from the same state.
    std::vector<float> in2(102, 0.0f), out2(102, 0.0f), joined;
    for (int blk = 0; blk < 2; ++blk) {
        std::copy(x.begin() + blk * 100, x.begin() + blk * 100 + 100, in2.begin() + 2);
        vDSP_deq22(in2.data(), 1, b, out2.data(), 1, 100);
        joined.insert(joined.end(), out2.begin() + 2, out2.end());
        // The last two inputs and outputs of a block, at 100 and 101, become the history at 0 and
        // 1. This has to happen before the next copy, which overwrites everything from index 2 on.
        in2[0] = in2[100];
        in2[1] = in2[101];
        out2[0] = out2[100];
        out2[1] = out2[101];
    }
    // joined was built without history slots but out still has its two, hence the shift by 2.
    for (int k = 0; k < 200; ++k)
        ASSERT_FLOAT_EQ(joined[k], out[k + 2]);
}

// ---- element-wise operations ----

using Op2 = std::function<void(const float*, vDSP_Stride, const float*, vDSP_Stride, float*, vDSP_Stride, vDSP_Length)>;
// ref takes its arguments in the order the call does. For vdiv the divisor comes first: ref(0.5,
// 2.0) gives 2.0 / 0.5 = 4, which is why those lambdas name their first parameter b.
struct BinaryCase {
    const char* name;
    Op2 op;
    std::function<double(double, double)> ref; // ref(first argument, second argument)
};

TEST(VDspElementwise, BinaryOpsWithStridesAndInPlace)
{
    const BinaryCase cases[] = {
        {"vadd", vDSP_vadd, [](double a, double b) { return a + b; }},
        {"vsub (B first: C = second - first)", vDSP_vsub, [](double b, double a) { return a - b; }},
        {"vmul", vDSP_vmul, [](double a, double b) { return a * b; }},
        {"vdiv (B first: C = second / first)", vDSP_vdiv, [](double b, double a) { return a / b; }},
        {"vmax", vDSP_vmax, [](double a, double b) { return std::max(a, b); }},
        {"vmin", vDSP_vmin, [](double a, double b) { return std::min(a, b); }},
    };
    // The second row gives the two inputs different strides, so mixing them up shows; the third
    // row spreads only the output.
    const vDSP_Stride strides[][3] = {{1, 1, 1}, {2, 3, 1}, {1, 1, 2}};
    const size_t n = 37;
    for (const auto& c : cases)
        for (const auto& s : strides) {
            SCOPED_TRACE(std::string(c.name) + " strides " + std::to_string(s[0]) + std::to_string(s[1]) + std::to_string(s[2]));
            // Values from 0.5 to 2 keep the vdiv divisor away from zero and its quotient at about
            // 4 or less, so one absolute tolerance suits every operation here.
            auto x = noise(n * s[0], 1, 0.5f, 2.0f), y = noise(n * s[1], 2, 0.5f, 2.0f);
            std::vector<float> z(n * s[2], 0.0f);
            c.op(x.data(), s[0], y.data(), s[1], z.data(), s[2], n);
            for (size_t i = 0; i < n; ++i)
                ASSERT_NEAR(z[i * s[2]], c.ref(x[i * s[0]], y[i * s[1]]), 1e-6);
        }
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in place");
        // x0 is copied before the call because x is both first input and output, and the reference
        // needs the values that get overwritten.
        auto x = noise(n, 1, 0.5f, 2.0f), y = noise(n, 2, 0.5f, 2.0f), x0 = x;
        c.op(x.data(), 1, y.data(), 1, x.data(), 1, n);
        for (size_t i = 0; i < n; ++i)
            ASSERT_NEAR(x[i], c.ref(x0[i], y[i]), 1e-6);
    }
}

TEST(VDspElementwise, ScalarAndUnaryOps)
{
    const float b = 1.5f, c = -0.25f;
    // op hides the differing argument lists behind one signature. The scalar operations take their
    // constants by address, so the lambdas capture b and c by reference, and both must outlive the
    // table.
    struct Case {
        const char* name;
        std::function<void(const float*, vDSP_Stride, float*, vDSP_Stride, vDSP_Length)> op;
        std::function<double(double)> ref;
    };
    const Case cases[] = {
        {"vsmul", [&](const float* a, vDSP_Stride ia, float* o, vDSP_Stride io, vDSP_Length n) { vDSP_vsmul(a, ia, &b, o, io, n); },
         [&](double a) { return a * b; }},
        {"vsadd", [&](const float* a, vDSP_Stride ia, float* o, vDSP_Stride io, vDSP_Length n) { vDSP_vsadd(a, ia, &b, o, io, n); },
         [&](double a) { return a + b; }},
        {"vsdiv", [&](const float* a, vDSP_Stride ia, float* o, vDSP_Stride io, vDSP_Length n) { vDSP_vsdiv(a, ia, &b, o, io, n); },
         [&](double a) { return a / b; }},
        {"vsmsa", [&](const float* a, vDSP_Stride ia, float* o, vDSP_Stride io, vDSP_Length n) { vDSP_vsmsa(a, ia, &b, &c, o, io, n); },
         [&](double a) { return a * b + c; }},
        {"vsq", vDSP_vsq, [](double a) { return a * a; }},
        {"vabs", vDSP_vabs, [](double a) { return std::fabs(a); }},
        {"vneg", vDSP_vneg, [](double a) { return -a; }},
        {"vclip [-0.3, 0.5]",
         [](const float* a, vDSP_Stride ia, float* o, vDSP_Stride io, vDSP_Length n) {
             const float lo = -0.3f, hi = 0.5f;
             vDSP_vclip(a, ia, &lo, &hi, o, io, n);
         },
         [](double a) { return std::min(0.5, std::max(-0.3, a)); }},
        {"vlim (>= 0.1 ? 0.7 : -0.7)",
         [](const float* a, vDSP_Stride ia, float* o, vDSP_Stride io, vDSP_Length n) {
             // The reference compares with double(0.1f), about 0.1000000015, because that is the
             // threshold the call receives; the literal 0.1 in double is slightly smaller.
             const float t = 0.1f, v = 0.7f;
             vDSP_vlim(a, ia, &t, &v, o, io, n);
         },
         [](double a) { return a >= double(0.1f) ? 0.7 : -0.7; }},
    };
    const size_t n = 41;
    for (const auto& cs : cases)
        for (vDSP_Stride ia : {1, 3})
            for (vDSP_Stride io : {1, 2}) {
                SCOPED_TRACE(std::string(cs.name) + " ia=" + std::to_string(ia) + " io=" + std::to_string(io));
                auto x = noise(n * ia, 5);
                // Equality counts as reaching the threshold, so the expected output is +0.7. A
                // strict comparison in the operation would give -0.7 and fail at i = 0.
                x[0] = 0.1f; // the vlim threshold itself
                std::vector<float> y(n * io, 0.0f);
                cs.op(x.data(), ia, y.data(), io, n);
                for (size_t i = 0; i < n; ++i)
                    ASSERT_NEAR(y[i * io], cs.ref(x[i * ia]), 1e-6) << i;
                // in place
                auto z = x;
                // Input and output share both buffer and stride here, so each element is
                // overwritten by its own result; x keeps the inputs for the reference.
                cs.op(z.data(), ia, z.data(), ia, n);
                for (size_t i = 0; i < n; ++i)
                    ASSERT_NEAR(z[i * ia], cs.ref(x[i * ia]), 1e-6) << i;
            }
}

TEST(VDspElementwise, MultiplyAddForms)
{
    const size_t n = 33;
    // Each buffer is sized for the stride it is read with: a at 2, bv at 1 and c at 3. Three
    // different strides in one call reveal any that are swapped.
    auto a = noise(n * 2, 1), bv = noise(n, 2), c = noise(n * 3, 3);
    const float b = -0.75f;
    std::vector<float> d(n * 2);
    vDSP_vsma(a.data(), 2, &b, c.data(), 3, d.data(), 2, n);
    for (size_t i = 0; i < n; ++i)
        ASSERT_NEAR(d[i * 2], a[i * 2] * double(b) + c[i * 3], 1e-6);
    vDSP_vma(a.data(), 2, bv.data(), 1, c.data(), 3, d.data(), 1, n);
    for (size_t i = 0; i < n; ++i)
        ASSERT_NEAR(d[i], double(a[i * 2]) * bv[i] + c[i * 3], 1e-6);
    // vsma in place on the vector addend (the usual accumulate form)
    auto acc = c;
    // The addend and the output are the same buffer at the same stride, so each sum lands where
    // its addend was read. c still holds the old values for the comparison.
    vDSP_vsma(a.data(), 2, &b, acc.data(), 3, acc.data(), 3, n);
    for (size_t i = 0; i < n; ++i)
        ASSERT_NEAR(acc[i * 3], a[i * 2] * double(b) + c[i * 3], 1e-6);
}

TEST(VDspElementwise, FillClearRamp)
{
    std::vector<float> v(20, 5.0f);
    const float a = 2.5f, step = -0.5f;
    // Ten values at stride 2 fill indices 0 to 18, and the odd ones keep their 5.
    vDSP_vfill(&a, v.data(), 2, 10);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(v[i], i % 2 ? 5.0f : 2.5f);
    // Element i is 2.5 - 0.5 * i, from 2.5 down to -7 at i = 19. This overwrites the pattern left
    // by the fill, gaps included.
    vDSP_vramp(&a, &step, v.data(), 1, 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_FLOAT_EQ(v[i], 2.5f - 0.5f * i);
    vDSP_vclr(v.data(), 1, 20);
    for (float x : v)
        EXPECT_EQ(x, 0.0f);
}

// ---- reductions ----

TEST(VDspReductions, SumsExtremaAndMeans)
{
    for (size_t n : {size_t(0), size_t(1), size_t(7), size_t(1000)})
        for (vDSP_Stride s : {1, 3}) {
            SCOPED_TRACE("n=" + std::to_string(n) + " stride=" + std::to_string(s));
            // For n = 0 the buffer still gets one element, because data() of an empty vector may
            // be null and the calls should get a real pointer.
            auto x = noise(std::max<size_t>(n * s, 1), 9);
            double sum = 0, sq = 0, mx = -INFINITY, mn = INFINITY, mg = 0;
            size_t at = 0;
            for (size_t i = 0; i < n; ++i) {
                const double v = x[i * s];
                sum += v;
                sq += v * v;
                // The strict comparison keeps the first of equal maxima. The index counts buffer
                // elements, not steps: with stride 3, a maximum at i = 5 is expected as 15.
                if (v > mx) {
                    mx = v;
                    at = i * s;
                }
                mn = std::min(mn, v);
                mg = std::max(mg, std::fabs(v));
            }
            float r;
            vDSP_sve(x.data(), s, &r, n);
            EXPECT_NEAR(r, sum, 1e-4 + 1e-5 * std::fabs(sum));
            vDSP_svesq(x.data(), s, &r, n);
            EXPECT_NEAR(r, sq, 1e-4 + 1e-5 * sq);
            vDSP_meanv(x.data(), s, &r, n);
            // An empty input is expected to give a mean of 0 rather than the NaN of 0 / 0; the
            // root mean square below follows the same rule.
            EXPECT_NEAR(r, n ? sum / n : 0.0, 1e-6);
            vDSP_rmsqv(x.data(), s, &r, n);
            EXPECT_NEAR(r, n ? std::sqrt(sq / n) : 0.0, 1e-6);
            vDSP_maxmgv(x.data(), s, &r, n);
            EXPECT_FLOAT_EQ(r, float(mg));
            // With no elements mx and mn are still the infinities they started from, so the
            // extrema are compared for non-empty input only.
            if (n) {
                vDSP_maxv(x.data(), s, &r, n);
                EXPECT_FLOAT_EQ(r, float(mx));
                vDSP_minv(x.data(), s, &r, n);
                EXPECT_FLOAT_EQ(r, float(mn));
                vDSP_Length idx = 999;
                vDSP_maxvi(x.data(), s, &r, &idx, n);
                EXPECT_FLOAT_EQ(r, float(mx));
                EXPECT_EQ(idx, at);
            }
        }
}

// ---- conversions ----

TEST(VDspConversions, DecibelsFixAndFloat)
{
    const float in[] = {1.0f, 10.0f, 0.1f, 2.0f, 0.0f};
    const float ref = 2.0f;
    float out[5];
    vDSP_vdbcon(in, 1, &ref, out, 1, 5, 0); // power
    // Each input is divided by the reference 2 first: 1 becomes 0.5, about -3.01 dB, and 2 becomes
    // 1, exactly 0 dB. The fifth input, 0, has no finite level and is checked on its own as minus
    // infinity.
    const double pw[] = {10 * std::log10(0.5), 10 * std::log10(5.0), 10 * std::log10(0.05), 0.0};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(out[i], pw[i], 1e-5);
    EXPECT_TRUE(std::isinf(out[4]) && out[4] < 0);
    // Amplitude mode uses a factor of 20 instead of 10, so each level is twice the power one.
    vDSP_vdbcon(in, 1, &ref, out, 1, 5, 1); // amplitude
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(out[i], 2 * pw[i], 1e-5);

    const float f[] = {1.9f, -1.9f, 0.5f, -0.5f, 3e9f, -3e9f, NAN, 2147483520.0f, 7.0f};
    // Fractions are cut towards zero, so -1.9 gives -1. Floats just below 2^31 are 128 apart, so
    // 3e9 is expected to saturate at 2^31 - 128 = 2147483520, the largest float that fits an int.
    // -3e9 stops at -2^31, and NaN gives 0.
    const int expect[] = {1, -1, 0, 0, 2147483647 - 127, -2147483647 - 1, 0, 2147483520, 7};
    int iv[9] = {};
    vDSP_vfix32(f, 1, iv, 1, 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(iv[i], expect[i]) << i;
    int strided[6] = {};
    vDSP_vfix32(f, 3, strided, 2, 3); // 1.9, -0.5, NaN
    EXPECT_EQ(strided[0], 1);
    EXPECT_EQ(strided[2], 0);
    EXPECT_EQ(strided[4], 0);

    // 16777217 is 2^24 + 1, which a float can't hold; it lies halfway between two floats and
    // rounds to the even one, 16777216.
    const int ints[] = {-3, 0, 16777217, 42};
    float fl[4];
    vDSP_vflt32(ints, 1, fl, 1, 4);
    EXPECT_EQ(fl[0], -3.0f);
    EXPECT_EQ(fl[1], 0.0f);
    EXPECT_EQ(fl[2], 16777216.0f);
    EXPECT_EQ(fl[3], 42.0f);
}

// ---- complex ----

TEST(VDspComplex, MagnitudesPhasesAndProducts)
{
    const size_t n = 16;
    auto re = noise(n * 2, 11), im = noise(n * 2, 12);
    // The split form holds only two pointers, so re and im must stay alive and must not be resized
    // while z is in use.
    DSPSplitComplex z{re.data(), im.data()};
    std::vector<float> mags(n), abs(n), ph(n);
    vDSP_zvmags(&z, 2, mags.data(), 1, n);
    vDSP_zvabs(&z, 2, abs.data(), 1, n);
    vDSP_zvphas(&z, 2, ph.data(), 1, n);
    for (size_t i = 0; i < n; ++i) {
        const std::complex<double> c(re[i * 2], im[i * 2]);
        // std::norm is the squared magnitude: 3 + 4i gives 25 here and 5 from std::abs on the next
        // line.
        EXPECT_NEAR(mags[i], std::norm(c), 1e-6);
        EXPECT_NEAR(abs[i], std::abs(c), 1e-6);
        EXPECT_NEAR(ph[i], std::arg(c), 1e-6);
    }
    // phase of a negative real is +pi, not -pi
    float r = -1.0f, i0 = 0.0f, p = 0.0f;
    DSPSplitComplex neg{&r, &i0};
    vDSP_zvphas(&neg, 1, &p, 1, 1);
    EXPECT_FLOAT_EQ(p, float(M_PI));

    auto br = noise(n, 13), bi = noise(n, 14);
    DSPSplitComplex b{br.data(), bi.data()};
    // -1 conjugates the first operand, not the second. For (1 + 2i) and (3 + 4i) the plain product
    // is -5 + 10i, and the conjugated one is 11 - 2i.
    for (int conj : {1, -1}) {
        std::vector<float> cr(n), ci(n);
        DSPSplitComplex c{cr.data(), ci.data()};
        vDSP_zvmul(&z, 2, &b, 1, &c, 1, n, conj);
        for (size_t i = 0; i < n; ++i) {
            std::complex<double> a(re[i * 2], im[i * 2]);
            if (conj == -1)
                a = std::conj(a);
            const auto e = a * std::complex<double>(br[i], bi[i]);
            EXPECT_NEAR(cr[i], e.real(), 1e-6);
            EXPECT_NEAR(ci[i], e.imag(), 1e-6);
        }
    }
}

TEST(VDspComplex, InterleaveSplitAndPolarRoundTrip)
{
    const size_t n = 12;
    auto inter = noise(n * 2, 21);
    std::vector<float> re(n * 3, 0.0f), im(n * 3, 0.0f);
    DSPSplitComplex z{re.data(), im.data()};
    // The interleaved stride counts floats, so 2 means neighbouring pairs, while the split stride
    // of 3 counts elements in each of the two arrays.
    vDSP_ctoz(reinterpret_cast<const DSPComplex*>(inter.data()), 2, &z, 3, n);
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(re[i * 3], inter[2 * i]);
        EXPECT_EQ(im[i * 3], inter[2 * i + 1]);
    }
    // every second pair (stride 4 floats)
    std::vector<float> half(n / 2), halfIm(n / 2);
    DSPSplitComplex zh{half.data(), halfIm.data()};
    vDSP_ctoz(reinterpret_cast<const DSPComplex*>(inter.data()), 4, &zh, 1, n / 2);
    for (size_t i = 0; i < n / 2; ++i) {
        EXPECT_EQ(half[i], inter[4 * i]);
        EXPECT_EQ(halfIm[i], inter[4 * i + 1]);
    }
    std::vector<float> back(n * 2, 0.0f);
    vDSP_ztoc(&z, 3, reinterpret_cast<DSPComplex*>(back.data()), 2, n);
    // Exact equality holds because the two conversions only move values and do no arithmetic.
    EXPECT_EQ(back, inter);

    // polar -> rect in place, then back
    std::vector<float> pol(n * 2);
    for (size_t i = 0; i < n; ++i) {
        // Radii run from 0.5 to 11.5 and angles from -3 to 2.5. A positive radius and an angle
        // within half a turn give each point a single polar form, so the trip back can be compared
        // with the start.
        pol[2 * i] = 0.5f + float(i);
        pol[2 * i + 1] = -3.0f + 0.5f * float(i);
    }
    auto rect = pol;
    vDSP_rect(rect.data(), 2, rect.data(), 2, n);
    for (size_t i = 0; i < n; ++i) {
        EXPECT_NEAR(rect[2 * i], pol[2 * i] * std::cos(double(pol[2 * i + 1])), 1e-5);
        EXPECT_NEAR(rect[2 * i + 1], pol[2 * i] * std::sin(double(pol[2 * i + 1])), 1e-5);
    }
    vDSP_polar(rect.data(), 2, rect.data(), 2, n);
    for (size_t i = 0; i < n; ++i) {
        EXPECT_NEAR(rect[2 * i], pol[2 * i], 1e-5);
        // The remainder removes whole turns, so an angle that comes back as -pi instead of pi
        // would still count as equal.
        EXPECT_NEAR(std::remainder(rect[2 * i + 1] - pol[2 * i + 1], 2 * M_PI), 0.0, 1e-5);
    }
}

// ---- matrix ----

TEST(VDspMatrix, MmulMatchesNaiveProduct)
{
    // The order is M, N, P, where P is the shared dimension: {3, 4, 5} multiplies a 3x5 A by a 5x4
    // B into a 3x4 C. Unequal sizes expose swapped dimensions.
    const size_t dims[][3] = {{1, 1, 1}, {3, 4, 5}, {8, 16, 2}, {17, 3, 9}};
    for (const auto& d : dims)
        for (vDSP_Stride s : {1, 2}) {
            const size_t M = d[0], N = d[1], P = d[2];
            SCOPED_TRACE(std::to_string(M) + "x" + std::to_string(N) + "x" + std::to_string(P) + " stride " + std::to_string(s));
            auto A = noise(M * P * s, 31), B = noise(P * N * s, 32);
            std::vector<float> C(M * N * s, 7.0f);
            vDSP_mmul(A.data(), s, B.data(), s, C.data(), s, M, N, P);
            for (size_t i = 0; i < M; ++i)
                for (size_t j = 0; j < N; ++j) {
                    double e = 0;
                    // Matrices are stored row by row, and the stride scales the whole index: with
                    // P = 5 and stride 2, A's element (1, 2) is at (1 * 5 + 2) * 2 = 14.
                    for (size_t k = 0; k < P; ++k)
                        e += double(A[(i * P + k) * s]) * B[(k * N + j) * s];
                    ASSERT_NEAR(C[(i * N + j) * s], e, 1e-5);
                }
        }
}

// ---- windows ----

TEST(VDspWindows, HannHammingBlackman)
{
    const size_t n = 64;
    std::vector<float> w(n, -1.0f);
    // The cosine divides by n, not n - 1, so the window is periodic: it is 0 at index 0, peaks at
    // 32, and its last value is not 0.
    vDSP_hann_window(w.data(), n, vDSP_HANN_DENORM);
    for (size_t i = 0; i < n; ++i)
        ASSERT_NEAR(w[i], 0.5 * (1 - std::cos(2 * M_PI * i / n)), 1e-7);
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_FLOAT_EQ(w[n / 2], 1.0f);

    vDSP_hann_window(w.data(), n, vDSP_HANN_NORM);
    double ms = 0;
    for (size_t i = 0; i < n; ++i) {
        // 0.8165 is about the square root of 2/3. The mean square of 1 - cos over a full period is
        // 1.5, and 1.5 * 2/3 gives 1.
        ASSERT_NEAR(w[i], 0.8165 * (1 - std::cos(2 * M_PI * i / n)), 1e-6);
        ms += double(w[i]) * w[i];
    }
    EXPECT_NEAR(ms / n, 1.0, 1e-3); // normalised: unit mean square

    // A Hann value is never negative, so -1 marks the elements that were not written.
    std::vector<float> h(n, -1.0f);
    vDSP_hann_window(h.data(), n, vDSP_HANN_DENORM | vDSP_HALF_WINDOW);
    // For n = 64 the half window covers indices 0 to 31, so the peak at 32 must still be -1.
    for (size_t i = 0; i < (n + 1) / 2; ++i)
        ASSERT_NEAR(h[i], 0.5 * (1 - std::cos(2 * M_PI * i / n)), 1e-7);
    for (size_t i = (n + 1) / 2; i < n; ++i)
        ASSERT_EQ(h[i], -1.0f) << "half window writes past (N+1)/2";

    vDSP_hamm_window(w.data(), n, 0);
    for (size_t i = 0; i < n; ++i)
        ASSERT_NEAR(w[i], 0.54 - 0.46 * std::cos(2 * M_PI * i / n), 1e-6);
    vDSP_blkman_window(w.data(), n, 0);
    for (size_t i = 0; i < n; ++i)
        ASSERT_NEAR(w[i], 0.42 - 0.5 * std::cos(2 * M_PI * i / n) + 0.08 * std::cos(4 * M_PI * i / n), 1e-6);
}

} // namespace
