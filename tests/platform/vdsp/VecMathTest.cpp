// The vector atan2 and sine/cosine: within 2 and 1 ulp of the double-precision functions over
// tables of edge cases and sweeps, and equal to the C library's float functions bit for bit on
// the library they repeat, so the spectral effects sound as they did with the library calls.
#include "platform/vdsp/VecMath.h"
#include "support/LaneWidths.h"
#include "platform/vdsp/vDSP.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

#if defined(__GLIBC__) && __GLIBC__ == 2 && __GLIBC_MINOR__ == 36
constexpr bool kSameLibrary = true;
#else
constexpr bool kSameLibrary = false;
#endif

uint32_t bits(float v)
{
    uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

// Bit for bit, any NaN matching any NaN.
bool same(float a, float b) { return bits(a) == bits(b) || (std::isnan(a) && std::isnan(b)); }

// Whether results must equal the library's: on the library the vector forms repeat, or when the
// library itself runs.
bool exact() { return kSameLibrary || !vecmath::vectorised(); }

// Distance from the double reference in units of the float spacing at the reference.
double ulps(float got, double want)
{
    if (std::isnan(want))
        return std::isnan(got) ? 0.0 : INFINITY;
    if (want == 0.0)
        return got == 0.0f && std::signbit(got) == std::signbit(want) ? 0.0 : INFINITY;
    const double spacing = std::ldexp(1.0, std::max(std::ilogb(want), -126) - 23);
    return std::fabs(double(got) - want) / spacing;
}

std::vector<float> edgeValues()
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float denorm = std::numeric_limits<float>::denorm_min();
    std::vector<float> v = {0.0f,  -0.0f,  1.0f,   -1.0f,  inf,      -inf,     nan,    denorm,  -denorm,  1e-38f,
                            1e-30f, 1e-8f, 0.4375f, 0.6875f, 1.1875f, 2.4375f, 3.0f,   1e8f,    1e19f,    -1e19f,
                            3.4e38f, -3.4e38f, 0.74f, 0.76f, float(M_PI), -float(M_PI), float(M_PI_2),
                            float(M_PI_4), 119.9f, -119.9f, 120.0f, 1e6f, 2.44e-4f, -7.5f};
    uint32_t s = 0x2545f491u;
    for (int i = 0; i < 300; ++i) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        v.push_back(float(int32_t(s)) * 1e-9f * float(1 + i % 7)); // spread over several octaves
    }
    return v;
}

using lanewidths::atEveryWidth;

} // namespace

TEST(VecMath, Atan2MatchesTheLibraryOverEdgesSignsAndRatios)
{
    atEveryWidth([] {
        const auto e = edgeValues();
        std::vector<float> y, x;
        for (float a : e)
            for (float b : e) {
                y.push_back(a);
                x.push_back(b);
            }
        // Odd lengths reach the partial last group; the output may be one of the inputs.
        for (int n : {int(y.size()), 13, 7, 1}) {
            std::vector<float> out(static_cast<size_t>(n)), inPlace(y.begin(), y.begin() + n);
            vecmath::atan2(y.data(), x.data(), out.data(), n);
            vecmath::atan2(inPlace.data(), x.data(), inPlace.data(), n);
            for (int i = 0; i < n; ++i) {
                const float lib = std::atan2(y[size_t(i)], x[size_t(i)]);
                const double want = std::atan2(double(y[size_t(i)]), double(x[size_t(i)]));
                ASSERT_LE(ulps(out[size_t(i)], want), 2.0) << y[size_t(i)] << ", " << x[size_t(i)];
                ASSERT_TRUE(same(out[size_t(i)], inPlace[size_t(i)]));
                if (exact()) {
                    ASSERT_TRUE(same(out[size_t(i)], lib)) << y[size_t(i)] << ", " << x[size_t(i)];
                }
            }
        }
    });
}

TEST(VecMath, SineAndCosineMatchTheLibrary)
{
    atEveryWidth([] {
        std::vector<float> a = edgeValues();
        for (float t = -130.0f; t < 130.0f; t += 0.0137f)
            a.push_back(t);
        const int n = int(a.size());
        const size_t count = a.size();
        std::vector<float> mag(count), re(count), im(count);
        for (int i = 0; i < n; ++i)
            mag[size_t(i)] = 0.25f * float(1 + i % 5);
        vecmath::polarToRect(mag.data(), a.data(), 2.0f, re.data(), im.data(), n);
        for (int i = 0; i < n; ++i) {
            const float t = a[size_t(i)], m = mag[size_t(i)] * 2.0f;
            if (!std::isfinite(t)) {
                EXPECT_TRUE(std::isnan(re[size_t(i)]) && std::isnan(im[size_t(i)])) << t;
                continue;
            }
            // The scaled products of the double functions, rounded once more.
            ASSERT_LE(ulps(re[size_t(i)], double(m) * std::cos(double(t))), 1.5) << t;
            ASSERT_LE(ulps(im[size_t(i)], double(m) * std::sin(double(t))), 1.5) << t;
            if (exact()) {
                ASSERT_TRUE(same(re[size_t(i)], m * std::cos(t))) << t;
                ASSERT_TRUE(same(im[size_t(i)], m * std::sin(t))) << t;
            }
        }
    });
}

// The eight-lane passes read the next step's inputs before they store this step's results, so an
// output may be an input array itself: polar-to-rect with either output on the phases and atan2
// with its output on y or x give the same bits as to separate arrays, at lengths around the
// widths, with edge values among plain ones.
TEST(VecMath, OutputsOnTheirInputs)
{
    atEveryWidth([] {
        const auto e = edgeValues();
        for (int len : {1, 7, 8, 9, 15, 16, 17, 24, 33, 48, 69}) {
            std::vector<float> a(static_cast<size_t>(len)), mag(static_cast<size_t>(len));
            for (int i = 0; i < len; ++i) {
                a[size_t(i)] = i % 5 == 3 ? e[size_t(i * 7) % e.size()] : -3.1f + 0.37f * float(i);
                mag[size_t(i)] = 0.5f + 0.125f * float(i % 3);
            }
            std::vector<float> re(a.size()), im(a.size());
            vecmath::polarToRect(mag.data(), a.data(), 2.0f, re.data(), im.data(), len);
            auto onRe = a, onIm = a;
            std::vector<float> otherIm(a.size()), otherRe(a.size());
            vecmath::polarToRect(mag.data(), onRe.data(), 2.0f, onRe.data(), otherIm.data(), len);
            vecmath::polarToRect(mag.data(), onIm.data(), 2.0f, otherRe.data(), onIm.data(), len);
            for (int i = 0; i < len; ++i) {
                const size_t k = size_t(i);
                ASSERT_TRUE(same(onRe[k], re[k]) && same(otherIm[k], im[k])) << len << " " << i;
                ASSERT_TRUE(same(otherRe[k], re[k]) && same(onIm[k], im[k])) << len << " " << i;
            }
            // atan2 of (a, mag - 1) with its output on either input.
            for (float& m : mag)
                m -= 1.0f;
            std::vector<float> phase(a.size());
            vecmath::atan2(a.data(), mag.data(), phase.data(), len);
            auto onY = a, onX = mag;
            vecmath::atan2(onY.data(), mag.data(), onY.data(), len);
            vecmath::atan2(a.data(), onX.data(), onX.data(), len);
            for (int i = 0; i < len; ++i)
                ASSERT_TRUE(same(onY[size_t(i)], phase[size_t(i)]) && same(onX[size_t(i)], phase[size_t(i)])) << len << " " << i;
        }
    });
}

// cosSin gives polarToRect's bits with magnitudes 1 and scale 1, NaN payloads included, at lengths
// around the widths, with either output on the phases, and with denormals flushed (where the
// products by 1 of tiny angles give zeros).
TEST(VecMath, CosSinIsPolarToRectOnOnes)
{
    atEveryWidth([] {
        const auto e = edgeValues();
        const unsigned csr = _mm_getcsr();
        for (unsigned mode : {0u, 0x8040u})
            for (int len : {0, 1, 7, 8, 9, 16, 23, 64, 65, 130, int(e.size())}) {
                _mm_setcsr((csr & ~0x8040u) | mode);
                const size_t count = size_t(len);
                std::vector<float> a(count), ones(count, 1.0f);
                for (size_t i = 0; i < count; ++i)
                    a[i] = i % 3 == 1 ? e[(i * 5) % e.size()] : -2.9f + 0.41f * float(i % 37);
                std::vector<float> re(count), im(count), c(count), s(count);
                vecmath::polarToRect(ones.data(), a.data(), 1.0f, re.data(), im.data(), len);
                vecmath::cosSin(a.data(), c.data(), s.data(), len);
                auto onC = a, onS = a;
                std::vector<float> otherS(count), otherC(count);
                vecmath::cosSin(onC.data(), onC.data(), otherS.data(), len);
                vecmath::cosSin(onS.data(), otherC.data(), onS.data(), len);
                _mm_setcsr(csr);
                for (size_t i = 0; i < count; ++i) {
                    ASSERT_EQ(bits(c[i]), bits(re[i])) << len << " " << a[i] << " " << mode;
                    ASSERT_EQ(bits(s[i]), bits(im[i])) << len << " " << a[i] << " " << mode;
                    ASSERT_TRUE(bits(onC[i]) == bits(re[i]) && bits(otherS[i]) == bits(im[i])) << len << " " << i;
                    ASSERT_TRUE(bits(otherC[i]) == bits(re[i]) && bits(onS[i]) == bits(im[i])) << len << " " << i;
                }
            }
    });
}

TEST(VecMath, PolarFormsThroughTheVectorLayerKeepEveryStride)
{
    atEveryWidth([] {
        // Pairs in place, pairs to another array with another stride, split phases with stride 2.
        const auto e = edgeValues();
        const size_t n = e.size() - 1;
        std::vector<float> pairs(2 * n);
        for (size_t i = 0; i < n; ++i) {
            pairs[2 * i] = e[i];
            pairs[2 * i + 1] = e[i + 1];
        }
        auto inPlace = pairs;
        vDSP_polar(inPlace.data(), 2, inPlace.data(), 2, n);
        std::vector<float> wide(3 * n);
        vDSP_polar(pairs.data(), 2, wide.data(), 3, n);
        std::vector<float> split(n);
        const DSPSplitComplex z{pairs.data(), pairs.data() + 1};
        vDSP_zvphas(&z, 2, split.data(), 1, n);
        for (size_t i = 0; i < n; ++i) {
            const float x = pairs[2 * i], y = pairs[2 * i + 1];
            const float mag = std::sqrt(x * x + y * y), ang = std::atan2(y, x);
            EXPECT_TRUE(same(inPlace[2 * i], mag)) << i;
            EXPECT_TRUE(same(wide[3 * i], mag)) << i;
            EXPECT_TRUE(same(wide[3 * i + 1], inPlace[2 * i + 1])) << i;
            EXPECT_TRUE(same(split[i], inPlace[2 * i + 1])) << i;
            EXPECT_LE(ulps(inPlace[2 * i + 1], std::atan2(double(y), double(x))), 2.0) << i;
            if (exact()) {
                EXPECT_TRUE(same(inPlace[2 * i + 1], ang)) << i;
            }
        }
        // Rectangular form back, in place.
        const auto polar = inPlace;
        vDSP_rect(inPlace.data(), 2, inPlace.data(), 2, n);
        for (size_t i = 0; i < n; ++i) {
            const float m = polar[2 * i], ang = polar[2 * i + 1];
            if (!std::isfinite(m) || !std::isfinite(ang))
                continue;
            EXPECT_LE(ulps(inPlace[2 * i], double(m) * std::cos(double(ang))), 1.5) << i;
            if (exact()) {
                EXPECT_TRUE(same(inPlace[2 * i], m * std::cos(ang))) << i;
                EXPECT_TRUE(same(inPlace[2 * i + 1], m * std::sin(ang))) << i;
            }
        }
    });
}

// The scaled magnitude is the magnitude pass and a multiply pass in one: their bits, at every
// length around the vector width (tails included) and for the edge values.
TEST(VecMath, ScaledMagnitudeIsMagnitudeThenProduct)
{
    atEveryWidth([] {
        const auto e = edgeValues();
        const int n = int(e.size()) - 1;
        for (const float scale : {0.5f, 1.0f, 3.0f}) {
            for (int len : {1, 7, 8, 9, 17, n}) {
                std::vector<float> got(static_cast<size_t>(len)), want(static_cast<size_t>(len));
                vecmath::scaledMagnitude(e.data(), e.data() + 1, scale, got.data(), len);
                vecmath::magnitude(e.data(), e.data() + 1, want.data(), len);
                for (int i = 0; i < len; ++i)
                    EXPECT_TRUE(same(got[size_t(i)], want[size_t(i)] * scale)) << scale << " " << len << " " << i;
            }
        }
    });
}

// The phase and magnitude pass gives the bits of the atan2 and scaled magnitude passes, at every
// length around the vector width (tails included) and for the edge values.
TEST(VecMath, PhaseAndMagnitudeInOnePassMatchTheTwoPasses)
{
    atEveryWidth([] {
        const auto e = edgeValues();
        std::vector<float> y, x;
        for (size_t i = 0; i < e.size(); ++i)
            for (size_t j = i % 5; j < e.size(); j += 5) {
                y.push_back(e[i]);
                x.push_back(e[j]);
            }
        for (int len : {1, 7, 8, 9, 15, 16, 17, 31, 33, 512, int(y.size())}) {
            std::vector<float> phase(static_cast<size_t>(len)), mag(static_cast<size_t>(len)), wantPhase(static_cast<size_t>(len)), wantMag(static_cast<size_t>(len));
            vecmath::atan2AndScaledMagnitude(y.data(), x.data(), phase.data(), 0.5f, mag.data(), len);
            vecmath::atan2(y.data(), x.data(), wantPhase.data(), len);
            vecmath::scaledMagnitude(x.data(), y.data(), 0.5f, wantMag.data(), len);
            for (int i = 0; i < len; ++i) {
                ASSERT_TRUE(same(phase[size_t(i)], wantPhase[size_t(i)])) << len << " " << i;
                ASSERT_TRUE(same(mag[size_t(i)], wantMag[size_t(i)])) << len << " " << i;
            }
        }
    });
}

// Registers whose lanes are all plain ratios take a shorter way at eight lanes: one lane at a
// time from a table of edge cases (and the quotient's bounds either side) dropped into a run of
// plain ratios, at every place of three two-register steps and of the single register after them.
TEST(VecMath, Atan2OfPlainRunsWithOneEdgeLane)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const auto fromBits = [](uint32_t u) {
        float v;
        std::memcpy(&v, &u, sizeof v);
        return v;
    };
    struct Edge {
        float y, x;
    };
    // y / x exact with x = 2 for the quotient's bounds.
    std::vector<Edge> edges = {{0.5f, 1.0f}, {-0.5f, 1.0f}, {0.0f, 0.7f}, {-0.0f, -0.7f}, {0.7f, 0.0f},
                               {0.7f, -0.0f}, {inf, 0.7f}, {0.7f, -inf}, {nan, 0.7f}, {0.7f, nan},
                               {std::numeric_limits<float>::denorm_min(), 0.7f}, {0.7f, 1e-40f},
                               {1e30f, 1e-30f}, {-1e-30f, -1e30f}, {1.0f, 1.0f}};
    for (uint32_t b : {0x31000000u, 0x4c000000u})
        for (int d = -2; d <= 1; ++d)
            for (float sx : {2.0f, -2.0f})
                edges.push_back({fromBits(b + uint32_t(d)) * 2.0f, sx});
    constexpr int kLen = 56; // three two-register steps at eight lanes, then one register
    atEveryWidth([&] {
        for (const Edge& e : edges)
            for (int at = 0; at < kLen; ++at) {
                std::vector<float> y(kLen), x(kLen), phase(kLen), mag(kLen), alone(kLen);
                for (int i = 0; i < kLen; ++i) {
                    y[size_t(i)] = 0.3f + 0.37f * float(i % 9) - (i % 2 ? 1.9f : 0.0f);
                    x[size_t(i)] = -1.1f + 0.29f * float(i % 11);
                }
                y[size_t(at)] = e.y;
                x[size_t(at)] = e.x;
                vecmath::atan2(y.data(), x.data(), alone.data(), kLen);
                vecmath::atan2AndScaledMagnitude(y.data(), x.data(), phase.data(), 0.5f, mag.data(), kLen);
                for (int i = 0; i < kLen; ++i) {
                    const float lib = std::atan2(y[size_t(i)], x[size_t(i)]);
                    ASSERT_TRUE(same(alone[size_t(i)], phase[size_t(i)])) << e.y << ", " << e.x << " at " << at;
                    ASSERT_LE(ulps(alone[size_t(i)], std::atan2(double(y[size_t(i)]), double(x[size_t(i)]))), 2.0);
                    if (exact()) {
                        ASSERT_TRUE(same(alone[size_t(i)], lib)) << y[size_t(i)] << ", " << x[size_t(i)] << " at " << at;
                    }
                }
            }
    });
}

// At each threshold the lane kernels compare bits with, and a few values either side: every width
// gives the same bits (and the library's, where the forms repeat it).
TEST(VecMath, EveryWidthAgreesAtTheKernelsThresholds)
{
    const auto around = [](uint32_t b, std::vector<float>& to) {
        for (int d = -3; d <= 3; ++d)
            for (uint32_t sign : {0u, 0x80000000u}) {
                const uint32_t u = (b + uint32_t(d)) | sign;
                float v;
                std::memcpy(&v, &u, sizeof v);
                to.push_back(v);
            }
    };
    // atan2: the reduced ratio's ranges (y / x exact with x = 2), its overflow bound, x = 1, and
    // the exponent gaps of 60 either way.
    std::vector<float> y, x, angle;
    for (uint32_t b : {0x31000000u, 0x3ee00000u, 0x3f300000u, 0x3f800000u, 0x3f980000u, 0x401c0000u, 0x4c000000u,
                       0x7f7fffffu, 0x7f800000u}) {
        std::vector<float> t;
        around(b, t);
        for (float v : t)
            for (float d : {2.0f, -2.0f, 1.0f, -1.0f}) {
                y.push_back(std::isfinite(v * d) ? v * d : v);
                x.push_back(d);
                y.push_back(d);
                x.push_back(v);
            }
    }
    for (int e = 55; e <= 66; ++e)
        for (float s : {1.0f, -1.0f}) {
            y.push_back(std::ldexp(1.25f, e) * s);
            x.push_back(1.5f);
            y.push_back(1.25f * s);
            x.push_back(std::ldexp(-1.5f, e));
        }
    // Sine and cosine: the top bits' bounds (2^-12, 0.75 and 120).
    for (uint32_t top : {0x398u, 0x3f4u, 0x42fu})
        around(top << 20, angle);
    const int n = int(y.size()), m = int(angle.size());
    const std::vector<float> ones(static_cast<size_t>(m), 1.0f);
    std::vector<std::vector<float>> results;
    atEveryWidth([&] {
        std::vector<float> phase(static_cast<size_t>(n)), re(static_cast<size_t>(m)), im(static_cast<size_t>(m));
        vecmath::atan2(y.data(), x.data(), phase.data(), n);
        vecmath::polarToRect(ones.data(), angle.data(), 1.0f, re.data(), im.data(), m);
        for (int i = 0; i < n && exact(); ++i)
            ASSERT_TRUE(same(phase[size_t(i)], std::atan2(y[size_t(i)], x[size_t(i)]))) << y[size_t(i)] << ", " << x[size_t(i)];
        for (int i = 0; i < m && exact(); ++i) {
            ASSERT_TRUE(same(re[size_t(i)], std::cos(angle[size_t(i)]))) << angle[size_t(i)];
            ASSERT_TRUE(same(im[size_t(i)], std::sin(angle[size_t(i)]))) << angle[size_t(i)];
        }
        phase.insert(phase.end(), re.begin(), re.end());
        phase.insert(phase.end(), im.begin(), im.end());
        results.push_back(phase);
    });
    for (size_t w = 1; w < results.size(); ++w)
        for (size_t i = 0; i < results[0].size(); ++i)
            ASSERT_TRUE(same(results[w][i], results[0][i])) << w << " " << i;
}

// The fast forms: within their stated distance of the double functions over plain values, and
// registers holding an edge lane (at any place of a four-register step) equal to the exact
// entries, so a zero, denormal or NaN bin or a phase beyond +-4 never meets the polynomials.
TEST(VecMath, FastFormsStayNearAndHandEdgesToTheExactEntries)
{
    atEveryWidth([] {
        const int n = 4096;
        std::vector<float> y(n), x(n), a(n), ones(n, 1.0f);
        uint32_t s = 0x9e3779b9u;
        const auto next = [&] {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            return float(int32_t(s)) * 0x1p-31f;
        };
        for (int i = 0; i < n; ++i) {
            y[size_t(i)] = next() * float(1 + i % 13);
            x[size_t(i)] = next();
            a[size_t(i)] = next() * float(M_PI);
        }
        std::vector<float> ph(n), mg(n), wantMag(n), re(n), im(n);
        vecmath::atan2AndScaledMagnitudeFast(y.data(), x.data(), ph.data(), 0.5f, mg.data(), n - 3);
        vecmath::scaledMagnitude(x.data(), y.data(), 0.5f, wantMag.data(), n - 3);
        vecmath::polarToRectFast(ones.data(), a.data(), 1.0f, re.data(), im.data(), n - 3);
        for (int i = 0; i < n - 3; ++i) {
            const size_t k = size_t(i);
            ASSERT_LE(std::fabs(double(ph[k]) - std::atan2(double(y[k]), double(x[k]))), 3e-7) << i;
            ASSERT_TRUE(same(mg[k], wantMag[k])) << i;
            ASSERT_LE(std::fabs(double(re[k]) - std::cos(double(a[k]))), 1.2e-7) << i;
            ASSERT_LE(std::fabs(double(im[k]) - std::sin(double(a[k]))), 1.2e-7) << i;
        }
        const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
        const std::vector<float> ratioEdges = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), 1e-39f, inf, nan};
        const std::vector<float> angleEdges = {inf, -inf, nan, 4.01f, -120.0f, 1e6f};
        for (int at = 0; at < 40; at += 3) {
            for (float edge : ratioEdges) {
                std::vector<float> ye(y.begin(), y.begin() + 40), xe(x.begin(), x.begin() + 40);
                ye[size_t(at)] = edge;
                xe[size_t((at + 5) % 40)] = edge;
                std::vector<float> p1(40), m1(40), p2(40), m2(40);
                vecmath::atan2AndScaledMagnitudeFast(ye.data(), xe.data(), p1.data(), 0.5f, m1.data(), 40);
                vecmath::atan2AndScaledMagnitude(ye.data(), xe.data(), p2.data(), 0.5f, m2.data(), 40);
                for (int g : {at / 8, ((at + 5) % 40) / 8})
                    for (int i = 8 * g; i < 8 * g + 8; ++i) {
                        const size_t k = size_t(i);
                        ASSERT_TRUE(same(p1[k], p2[k]) && same(m1[k], m2[k])) << edge << " " << at << " " << i;
                    }
            }
            for (float edge : angleEdges) {
                std::vector<float> ae(a.begin(), a.begin() + 40), r1(40), i1(40), r2(40), i2(40);
                ae[size_t(at)] = edge;
                vecmath::polarToRectFast(ones.data(), ae.data(), 2.0f, r1.data(), i1.data(), 40);
                vecmath::polarToRect(ones.data(), ae.data(), 2.0f, r2.data(), i2.data(), 40);
                for (int i = 8 * (at / 8); i < 8 * (at / 8) + 8; ++i) {
                    const size_t k = size_t(i);
                    ASSERT_TRUE(same(r1[k], r2[k]) && same(i1[k], i2[k])) << edge << " " << at << " " << i;
                }
            }
        }
    });
}
