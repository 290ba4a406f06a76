// The vector log10 and exp: equal to the C library's functions bit for bit on the library they
// repeat (over every 251st float bit pattern and 2^24 doubles from 2^-60 to 1000 in magnitude,
// edges included), and within one unit in the last place of them elsewhere, so level detectors
// and gain laws sound as they did with the library calls.
#include "platform/vdsp/VecExpLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace {

#if defined(__GLIBC__) && __GLIBC__ == 2 && __GLIBC_MINOR__ == 36
// This decides whether the tests below ask for identical bits or only for a close value, so it is
// true for one exact glibc version alone, fixed when the test is compiled.
constexpr bool kSameLibrary = true;
#else
constexpr bool kSameLibrary = false;
#endif

// Bits must also match wherever vectorised() reports false, whatever the C library.
bool exact() { return kSameLibrary || !vecexplog::vectorised(); }

// Copying the bytes reads the representation without breaking aliasing rules. It works both ways:
// float to integer for comparing, and integer to float for building the log10 sweep.
template <class U, class T>
U bitsOf(T v)
{
    static_assert(sizeof(U) == sizeof(T));
    U u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}
template <class T>
using BitsOf = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;

template <class T>
bool close(T got, T want)
{
    // A NaN matches a NaN of any sign or payload, so this has to come before the bit comparison.
    if (std::isnan(want)) return std::isnan(got);
    // Comparing bits tells -0.0 from 0.0, which == would not.
    if (exact()) return bitsOf<BitsOf<T>>(got) == bitsOf<BitsOf<T>>(want);
    // Equality is tried first because two equal infinities differ by NaN, which would fail the
    // tolerance test.
    return got == want || std::fabs(got - want) <= std::fabs(want) * std::numeric_limits<T>::epsilon();
}

TEST(VecExpLog, Log10MatchesLibraryOverTheFloatRange)
{
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> x = {0.f, -0.f, 1.f, -1.f, inf, -inf, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::denorm_min(), 1e-5f, 0.5f, 2.f, 10.f, 1e-38f, 3.4e38f};
    // The counter is 64 bits wide because a 32-bit one would wrap and never reach 2^32. The step
    // yields about 17.1 million patterns, negative numbers, denormals and NaNs among them.
    for (uint64_t u = 0; u < (uint64_t(1) << 32); u += 251) x.push_back(bitsOf<float>(uint32_t(u)));
    std::vector<float> out(x.size());
    // Odd offsets and lengths reach the scalar tails.
    vecexplog::log10(x.data(), out.data(), 3);
    // The two calls together fill all of out, which the in-place check below reuses as its
    // reference.
    vecexplog::log10(x.data() + 3, out.data() + 3, int(x.size() - 3));
    // Every mismatch is counted, but only the first four print, so a broken kernel does not flood
    // the log with millions of lines. The order of the && matters: bad grows only when close()
    // fails.
    int bad = 0;
    for (size_t i = 0; i < x.size(); ++i)
        if (!close(out[i], std::log10(x[i])) && ++bad < 5) ADD_FAILURE() << "log10(" << x[i] << ") = " << out[i];
    EXPECT_EQ(bad, 0);
    // In place.
    std::vector<float> y(x.begin(), x.begin() + 101);
    // The 101 values begin with the 14 edge cases, so those go through the in-place path as well.
    vecexplog::log10(y.data(), y.data(), int(y.size()));
    for (size_t i = 0; i < y.size(); ++i) EXPECT_TRUE(close(y[i], out[i])) << i;
}

TEST(VecExpLog, ExpMatchesLibraryFromTinyToOverflow)
{
    const double inf = std::numeric_limits<double>::infinity();
    // The list straddles the limits of double: exp(709.7) is finite while exp(709.8) overflows to
    // infinity, and exp(-745.1) is denormal.
    std::vector<double> x = {0.0, -0.0, 1.0, -1.0, inf, -inf, std::numeric_limits<double>::quiet_NaN(),
                             0x1p-54, -0x1p-54, 0x1.fffffffffffffp-55, 511.999, 512.0, -512.0, 709.7, 709.8,
                             -745.1, -708.4, 0x1.62e42fefa39efp-1, -11.512925464970229, 0x1p-100, -0x1p-100,
                             4.9e-324, -0x1p-1030, 0x1.fffffffffffffp-54, -0x1.fffffffffffffp-54};
    // A fixed seed makes each run test the same inputs. It must not be zero, since xorshift would
    // then stay at zero.
    uint64_t s = 0x9e3779b97f4a7c15ull;
    for (int i = 0; i < (1 << 24); ++i) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        // The shift keeps the top 53 bits, which a double holds exactly, so the fraction lies in
        // [0, 1). The exponent, not the value, is uniform: a fraction of 0.5 gives 2^(-60 + 35) =
        // 2^-25, so tiny inputs come up as often as large ones.
        const double mag = std::exp2(-60.0 + 70.0 * double(s >> 11) * 0x1p-53); // 2^-60 .. 2^10
        // Bit 0 is among the 11 bits shifted out above, so the sign takes no part in the
        // magnitude.
        x.push_back(s & 1 ? -mag : mag);
    }
    std::vector<double> out(x.size());
    vecexplog::exp(x.data(), out.data(), 5);
    vecexplog::exp(x.data() + 5, out.data() + 5, int(x.size() - 5));
    int bad = 0;
    for (size_t i = 0; i < x.size(); ++i)
        if (!close(out[i], std::exp(x[i])) && ++bad < 5) ADD_FAILURE() << "exp(" << x[i] << ") = " << out[i];
    EXPECT_EQ(bad, 0);
}

// Exact on any library: the vector value is kept only where it must round as the power does.
TEST(VecExpLog, TenPowRoundsToTheLibraryFloat)
{
    // Some powers fit a double but not a float: 10^40 becomes infinity and 10^-46 becomes zero
    // once rounded.
    std::vector<double> y = {0.0, -0.0, 1.0, -1.0, 0.05, -5.0, 11.99, -11.99, 12.0, -12.0, 40.0, -46.0, -50.0,
                             13.89, -13.89, 13.9, -13.9, 1e-17, -1e-17, 0x1p-60, -0x1p-1000, 4.9e-324,
                             std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    uint64_t s = 0x2545f4914f6cdd1dull;
    for (int i = 0; i < (1 << 22); ++i) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        y.push_back(-14.0 + 16.0 * double(s >> 11) * 0x1p-53);
    }
    std::vector<float> out(y.size());
    vecexplog::tenPowToFloat(y.data(), out.data(), int(y.size()));
    int bad = 0;
    for (size_t i = 0; i < y.size(); ++i) {
        const float want = float(std::pow(10.0, y[i]));
        // This check does not go through close(), so there is no tolerance even where exact() is
        // false.
        if (bitsOf<uint32_t>(out[i]) != bitsOf<uint32_t>(want) && !(std::isnan(want) && std::isnan(out[i])) && ++bad < 5)
            ADD_FAILURE() << "10^" << y[i] << " = " << out[i];
    }
    EXPECT_EQ(bad, 0);
}

// The gain of a level in dB, exact on any library as tenPowToFloat is, over odd lengths.
TEST(VecExpLog, DbToGainRoundsToTheLibraryFloat)
{
    // Divided by 20, 800 dB is 10^40 and -920 dB is 10^-46, past either end of the float range.
    std::vector<double> db = {0.0, -0.0, 20.0, -20.0, 1.0, -100.0, 239.9, -239.9, 240.0, -240.0, 800.0, -920.0,
                              277.9, -277.9, 278.0, -278.0, 2e-16, -2e-16, 0x1p-70, -4.9e-324,
                              std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()};
    uint64_t s = 0x853c49e6748fea9bull;
    for (int i = 0; i < (1 << 21); ++i) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        db.push_back(-260.0 + 300.0 * double(s >> 11) * 0x1p-53);
    }
    std::vector<float> out(db.size());
    // Block lengths run 1, 2, up to 19 and then start again at 1, so blocks begin at many
    // different offsets. The min cuts the last block to what is left of the array.
    for (size_t pos = 0, len = 1; pos < db.size(); pos += len, len = len % 19 + 1)
        vecexplog::dbToGain(db.data() + pos, out.data() + pos, int(std::min(len, db.size() - pos)));
    int bad = 0;
    for (size_t i = 0; i < db.size(); ++i) {
        const float want = float(std::pow(10.0, db[i] / 20.0));
        const bool same = bitsOf<uint32_t>(out[i]) == bitsOf<uint32_t>(want) || (std::isnan(want) && std::isnan(out[i]));
        if (!same && ++bad < 5) ADD_FAILURE() << "dbToGain(" << db[i] << ") = " << out[i];
    }
    EXPECT_EQ(bad, 0);
}

// A gain's factor as e^(g s) rounded to float, exact as dbToGain is, over odd lengths.
TEST(VecExpLog, ExpToFloatRoundsToTheLibraryFloat)
{
    // With this factor e^(g s) is the gain of g dB: for g = 20 the exponent is ln 10 and the
    // result 10. The reference below multiplies by the same rounded s, so its rounding error
    // affects both sides alike.
    const double s = std::log(10.0) / 20.0;
    std::vector<double> g = {0.0, -0.0, 20.0, -20.0, -100.0, 277.9, -277.9, 278.0, -278.0, 800.0, -920.0,
                             2e-16, 0x1p-70, -4.9e-324, std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::infinity()};
    uint64_t r = 0x9e3779b97f4a7c15ull;
    for (int i = 0; i < (1 << 21); ++i) {
        r ^= r << 13;
        r ^= r >> 7;
        r ^= r << 17;
        g.push_back(-290.0 + 320.0 * double(r >> 11) * 0x1p-53);
    }
    std::vector<float> out(g.size());
    for (size_t pos = 0, len = 1; pos < g.size(); pos += len, len = len % 19 + 1)
        vecexplog::expToFloat(g.data() + pos, s, out.data() + pos, int(std::min(len, g.size() - pos)));
    int bad = 0;
    for (size_t i = 0; i < g.size(); ++i) {
        const float want = float(std::exp(g[i] * s));
        const bool same = bitsOf<uint32_t>(out[i]) == bitsOf<uint32_t>(want) || (std::isnan(want) && std::isnan(out[i]));
        if (!same && ++bad < 5) ADD_FAILURE() << "expToFloat(" << g[i] << ") = " << out[i];
    }
    EXPECT_EQ(bad, 0);
}

// Any split of an array, in place or not, gives the bits of one-value calls: the full registers,
// the masked or padded last lanes and the lanes handed to the library agree wherever they fall.
TEST(VecExpLog, BlocksOfAnyLengthMatchOneValueCalls)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> d;
    std::vector<float> f;
    uint64_t s = 0x243f6a8885a308d3ull;
    for (int i = 0; i < 160; ++i) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        const double u = double(s >> 11) * 0x1p-53;
        // Now and then a value the vector lanes leave to the library.
        const double odd[6] = {0.0, -3.0, inf, nan, 800.0, -0x1p-1040};
        // Every eleventh value from index 5 is a special one, taken in turn: index 5 gets 0.0, 16
        // gets -3.0, 27 gets infinity. The rest lie in [-30, 10).
        d.push_back(i % 11 == 5 ? odd[(i / 11) % 6] : -30.0 + 40.0 * u);
        // The ordinary floats are positive, from 2^-40 up to 2^20, because they feed log10. The
        // last special value is too small for a float and turns into -0.0.
        f.push_back(i % 13 == 7 ? float(odd[(i / 13) % 6]) : float(std::exp2(-40.0 + 60.0 * u)));
    }
    // Comparing bytes makes the sign of a zero count, while NaNs match whatever their payload.
    const auto same = [](auto a, auto b) {
        return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
    };
    struct Case {
        const char* name;
        // The arguments are the doubles, the floats, the start, the length, the in-place flag and
        // the results. The lambdas capture nothing, so they convert to this plain function
        // pointer.
        void (*run)(const std::vector<double>&, const std::vector<float>&, int, int, bool, std::vector<double>&);
    };
    // Each case writes its results as doubles; in place runs on a copy of the input.
    const Case cases[] = {
        {"log10",
         [](const std::vector<double>&, const std::vector<float>& x, int at, int n, bool inPlace, std::vector<double>& r) {
             std::vector<float> in(x), out(x.size());
             float* o = inPlace ? in.data() : out.data();
             vecexplog::log10(in.data() + at, o + at, n);
             // Widening a float to double is exact, so comparing the doubles later still compares
             // the float results. Afterwards r[0] belongs to element at, not to element 0.
             r.assign(o + at, o + at + n);
         }},
        {"exp",
         [](const std::vector<double>& x, const std::vector<float>&, int at, int n, bool inPlace, std::vector<double>& r) {
             std::vector<double> in(x), out(x.size());
             double* o = inPlace ? in.data() : out.data();
             vecexplog::exp(in.data() + at, o + at, n);
             r.assign(o + at, o + at + n);
         }},
        {"tenPowToFloat",
         [](const std::vector<double>& x, const std::vector<float>&, int at, int n, bool, std::vector<double>& r) {
             // Input and output differ in element size here, so the in-place flag is ignored and
             // both settings do the same run.
             std::vector<float> out(x.size());
             vecexplog::tenPowToFloat(x.data() + at, out.data() + at, n);
             r.assign(out.data() + at, out.data() + at + n);
         }},
        {"dbToGain",
         [](const std::vector<double>& x, const std::vector<float>&, int at, int n, bool, std::vector<double>& r) {
             std::vector<double> db(x);
             // Scaling by 20 turns each value into decibels, so the gains cover the same powers of
             // ten as the case above.
             for (double& v : db) v *= 20.0;
             std::vector<float> out(x.size());
             vecexplog::dbToGain(db.data() + at, out.data() + at, n);
             r.assign(out.data() + at, out.data() + at + n);
         }},
    };
    for (const Case& c : cases) {
        std::vector<double> one(d.size()), r;
        for (int i = 0; i < int(d.size()); ++i) {
            // One-value calls at each index form the reference that every longer block has to
            // reproduce.
            c.run(d, f, i, 1, false, r);
            one[size_t(i)] = r[0];
        }
        for (int n : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 31, 32, 33, 64, 100, 129})
            for (int at : {0, 1, 3, 8})
                for (bool inPlace : {false, true}) {
                    // A block must end inside the array; the longest, 129 from offset 8, ends at
                    // 137 of 160.
                    if (at + n > int(d.size())) continue;
                    c.run(d, f, at, n, inPlace, r);
                    for (int i = 0; i < n; ++i)
                        EXPECT_TRUE(same(r[size_t(i)], one[size_t(at + i)]))
                            << c.name << " n " << n << " at " << at << (inPlace ? " in place" : "") << " lane " << i;
                }
    }
}

} // namespace
