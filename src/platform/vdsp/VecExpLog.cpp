// Compiled with -ffp-contract=off: every multiply and add below rounds on its own unless it is
// written as an explicit fused multiply-add, as in the library code these lanes repeat.
#include "platform/vdsp/VecExpLog.h"
#include "platform/vdsp/Lanes.h"

#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vecexplog {

namespace {

// GCC 12's AVX-512 headers leave their pass-through operands undefined on purpose, which its
// uninitialised-value check reports once the intrinsics are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

const bool g_avx2 = lanes::hasAvx2Fma();
const bool g_avx512 = lanes::hasAvx512();

#define OV_AVX2 __attribute__((target("avx2,fma")))
#define OV_AVX512 __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw,avx2,fma")))

// ---- log10 ----
// log10(x) = k log10(2) + log(m) / ln(10) with x = 2^k m, m in [1, 2) (in [0.5, 1) for x < 1);
// log(m) = log(c) + log1p(m/c - 1) + j ln2 in double, with c the centre of one of 16 intervals
// of [0.7, 1.4) and m = 2^j z.
constexpr double kLogInvC[16] = {
    0x1.661ec79f8f3bep+0, 0x1.571ed4aaf883dp+0, 0x1.49539f0f010bp+0,  0x1.3c995b0b80385p+0,
    0x1.30d190c8864a5p+0, 0x1.25e227b0b8eap+0,  0x1.1bb4a4a1a343fp+0, 0x1.12358f08ae5bap+0,
    0x1.0953f419900a7p+0, 0x1p+0,               0x1.e608cfd9a47acp-1, 0x1.ca4b31f026aap-1,
    0x1.b2036576afce6p-1, 0x1.9c2d163a1aa2dp-1, 0x1.886e6037841edp-1, 0x1.767dcf5534862p-1};
constexpr double kLogC[16] = {
    -0x1.57bf7808caadep-2, -0x1.2bef0a7c06ddbp-2, -0x1.01eae7f513a67p-2, -0x1.b31d8a68224e9p-3,
    -0x1.6574f0ac07758p-3, -0x1.1aa2bc79c81p-3,   -0x1.a4e76ce8c0e5ep-4, -0x1.1973c5a611cccp-4,
    -0x1.252f438e10c1ep-5, 0x0p+0,                0x1.aa5aa5df25984p-5,  0x1.c5e53aa362eb4p-4,
    0x1.526e57720db08p-3,  0x1.bc2860d22477p-3,   0x1.1058bc8a07ee1p-2,  0x1.4043057b6ee09p-2};
constexpr double kLn2 = 0x1.62e42fefa39efp-1;
constexpr double kLogA0 = -0x1.00ea348b88334p-2, kLogA1 = 0x1.5575b0be00b6ap-2, kLogA2 = -0x1.ffffef20a4123p-2;
constexpr int32_t kLogOff = 0x3f330000;
// log10 parts in float: 1/ln10 and log10(2) as high and low halves.
constexpr float kInvLn10 = 4.3429449201e-01f, kLog10_2Hi = 3.0102920532e-01f, kLog10_2Lo = 7.9034151668e-07f;

// Lanes 0-3 and 4-7 of an eight-lane vector, widened to double.
OV_AVX2 inline __m256d lowFour(__m256 v) { return _mm256_cvtps_pd(_mm256_castps256_ps128(v)); }
OV_AVX2 inline __m256d highFour(__m256 v) { return _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)); }

// Each interval's 1/c beside log(c) + j ln2, for j = -1, 0 and 1 (entries 0-15, 16-31 and
// 32-47): a lane's two entries are one 16-byte load. j ln2 is exact, so each sum rounds once,
// as the library's fused j ln2 + log(c) does.
struct alignas(16) LogPairs {
    double v[48][2];
};
constexpr LogPairs pairsOf()
{
    LogPairs p{};
    for (int i = 0; i < 48; ++i) p.v[i][0] = kLogInvC[i % 16], p.v[i][1] = double(i / 16 - 1) * kLn2 + kLogC[i % 16];
    return p;
}
constexpr LogPairs kLogPairs = pairsOf();

// Four lanes each of two tables' entries.
struct FourFour {
    __m256d lo, hi;
};
// The pairs of the eight entries in idx, as lanes 0-3 and 4-7 (eight loads beat register
// permutes of the tables here).
OV_AVX2 inline void lookupPairs(__m256i idx, FourFour& invc, FourFour& y0)
{
    alignas(32) int32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), idx);
    const auto pair = [](int32_t k) { return _mm_load_pd(kLogPairs.v[k]); };
    const __m256d p02 = _mm256_insertf128_pd(_mm256_castpd128_pd256(pair(at[0])), pair(at[2]), 1);
    const __m256d p13 = _mm256_insertf128_pd(_mm256_castpd128_pd256(pair(at[1])), pair(at[3]), 1);
    const __m256d p46 = _mm256_insertf128_pd(_mm256_castpd128_pd256(pair(at[4])), pair(at[6]), 1);
    const __m256d p57 = _mm256_insertf128_pd(_mm256_castpd128_pd256(pair(at[5])), pair(at[7]), 1);
    invc = {_mm256_unpacklo_pd(p02, p13), _mm256_unpacklo_pd(p46, p57)};
    y0 = {_mm256_unpackhi_pd(p02, p13), _mm256_unpackhi_pd(p46, p57)};
}

// log(m) in double for four lanes of z and their table entries (y0 = log(c) + j ln2).
OV_AVX2 inline __m128 logFour(__m256d z, __m256d invc, __m256d y0)
{
    const __m256d r = _mm256_fmadd_pd(z, invc, _mm256_set1_pd(-1.0));
    const __m256d r2 = _mm256_mul_pd(r, r);
    __m256d p = _mm256_fmadd_pd(_mm256_set1_pd(kLogA1), r, _mm256_set1_pd(kLogA2));
    p = _mm256_fmadd_pd(_mm256_set1_pd(kLogA0), r2, p);
    p = _mm256_fmadd_pd(p, r2, _mm256_add_pd(y0, r));
    return _mm256_cvtpd_ps(p);
}

// The integer constants of log10Eight, eight copies each. Read through a pointer the compiler
// cannot see through, they stay memory operands; as immediates it rebuilt each in the loop
// (three instructions a constant).
struct alignas(32) LogInts {
    int32_t minNormal[8], maxFinite[8], bias[8], mantissa[8], oneExp[8], off[8], sixteen[8], topMask[8];
};
#define OV_SPLAT8(c) {c, c, c, c, c, c, c, c}
constexpr LogInts kLogInts = {OV_SPLAT8(0x00800000), OV_SPLAT8(0x7f7fffff), OV_SPLAT8(127),
                              OV_SPLAT8(0x007fffff), OV_SPLAT8(0x7f),       OV_SPLAT8(kLogOff),
                              OV_SPLAT8(16),         OV_SPLAT8(int32_t(0xff800000u))};
#undef OV_SPLAT8
OV_AVX2 inline __m256i ld(const int32_t (&c)[8]) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(c)); }

// Eight lanes; edge holds the lanes the library must take (x not a positive normal finite).
OV_AVX2 inline __m256 log10Eight(__m256i hx, const LogInts& c, int& edge)
{
    // Signed compare: negative inputs are below the smallest normal too.
    const __m256i bad =
        _mm256_or_si256(_mm256_cmpgt_epi32(ld(c.minNormal), hx), _mm256_cmpgt_epi32(hx, ld(c.maxFinite)));
    edge = _mm256_movemask_ps(_mm256_castsi256_ps(bad));
    // x = 2^k m: m in [1, 2) for k >= 0, in [0.5, 1) (and k + 1) below.
    const __m256i k = _mm256_sub_epi32(_mm256_srai_epi32(hx, 23), ld(c.bias));
    const __m256i neg = _mm256_srli_epi32(k, 31);
    const __m256i mx = _mm256_or_si256(_mm256_and_si256(hx, ld(c.mantissa)),
                                       _mm256_slli_epi32(_mm256_sub_epi32(ld(c.oneExp), neg), 23));
    const __m256 y = _mm256_cvtepi32_ps(_mm256_add_epi32(k, neg));
    // log(m) in double.
    const __m256i tmp = _mm256_sub_epi32(mx, ld(c.off));
    // The interval i = tmp >> 19 & 15 and j = tmp >> 23 (-1, 0 or 1, as m lies in [0.5, 2)) as
    // one entry, 16 j + i + 16 = (tmp >> 19) + 16.
    const __m256i entry = _mm256_add_epi32(_mm256_srai_epi32(tmp, 23 - 4), ld(c.sixteen));
    const __m256i top = _mm256_and_si256(tmp, ld(c.topMask));
    const __m256 iz = _mm256_castsi256_ps(_mm256_sub_epi32(mx, top));
    FourFour invc, y0;
    lookupPairs(entry, invc, y0);
    const __m128 lmLo = logFour(lowFour(iz), invc.lo, y0.lo);
    const __m128 lmHi = logFour(highFour(iz), invc.hi, y0.hi);
    const __m256 lm = _mm256_insertf128_ps(_mm256_castps128_ps256(lmLo), lmHi, 1);
    // z = y log10_2lo + log(m)/ln10; result z + y log10_2hi, each step rounded to float.
    const __m256 s =
        _mm256_add_ps(_mm256_mul_ps(y, _mm256_set1_ps(kLog10_2Lo)), _mm256_mul_ps(_mm256_set1_ps(kInvLn10), lm));
    return _mm256_add_ps(s, _mm256_mul_ps(y, _mm256_set1_ps(kLog10_2Hi)));
}

OV_AVX2 void log10Avx2(const float* x, float* out, int n)
{
    const LogInts* ints = &kLogInts;
    asm("" : "+r"(ints));
    const LogInts& c = *ints;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        int edge = 0;
        const __m256 v = log10Eight(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i)), c, edge);
        if (edge == 0) {
            _mm256_storeu_ps(out + i, v);
        } else {
            alignas(32) float lane[8];
            float in[8];
            std::memcpy(in, x + i, sizeof in);
            _mm256_store_ps(lane, v);
            for (int l = 0; l < 8; ++l) out[i + l] = (edge >> l & 1) ? std::log10(in[l]) : lane[l];
        }
    }
    if (i < n) {
        // The last lanes through the same eight-lane form, over a padded copy.
        alignas(32) float in[8] = {1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f}, lane[8];
        const int rest = n - i;
        std::memcpy(in, x + i, sizeof(float) * size_t(rest));
        int edge = 0;
        _mm256_store_ps(lane, log10Eight(_mm256_load_si256(reinterpret_cast<const __m256i*>(in)), c, edge));
        for (int l = 0; l < rest; ++l) out[i + l] = (edge >> l & 1) ? std::log10(in[l]) : lane[l];
    }
}

// The same lanes sixteen (and for the doubles eight) a register: each lane runs the eight-lane
// form's operations in its order, so the bits do not depend on the width. Sixteen table entries
// are two registers of doubles, so a lookup is one two-table permute.
OV_AVX512 inline __m512i splat16(int32_t c) { return _mm512_set1_epi32(c); }

OV_AVX512 inline __m256 logEight(__m512d z, __m512d j, __m512d invc, __m512d logc)
{
    const __m512d r = _mm512_fmadd_pd(z, invc, _mm512_set1_pd(-1.0));
    const __m512d y0 = _mm512_fmadd_pd(j, _mm512_set1_pd(kLn2), logc);
    const __m512d r2 = _mm512_mul_pd(r, r);
    __m512d p = _mm512_fmadd_pd(_mm512_set1_pd(kLogA1), r, _mm512_set1_pd(kLogA2));
    p = _mm512_fmadd_pd(_mm512_set1_pd(kLogA0), r2, p);
    p = _mm512_fmadd_pd(p, r2, _mm512_add_pd(y0, r));
    return _mm512_cvtpd_ps(p);
}

OV_AVX512 inline __m512 log10Sixteen(__m512i hx, __mmask16& edge)
{
    edge = __mmask16(_mm512_cmpgt_epi32_mask(splat16(0x00800000), hx) | _mm512_cmpgt_epi32_mask(hx, splat16(0x7f7fffff)));
    const __m512i k = _mm512_sub_epi32(_mm512_srai_epi32(hx, 23), splat16(127));
    const __m512i neg = _mm512_srli_epi32(k, 31);
    const __m512i mx = _mm512_or_si512(_mm512_and_si512(hx, splat16(0x007fffff)),
                                       _mm512_slli_epi32(_mm512_sub_epi32(splat16(0x7f), neg), 23));
    const __m512 y = _mm512_cvtepi32_ps(_mm512_add_epi32(k, neg));
    const __m512i tmp = _mm512_sub_epi32(mx, splat16(kLogOff));
    const __m512i idx = _mm512_and_si512(_mm512_srli_epi32(tmp, 23 - 4), splat16(15));
    const __m512i j = _mm512_srai_epi32(tmp, 23);
    const __m512i top = _mm512_and_si512(tmp, splat16(int32_t(0xff800000u)));
    const __m512 iz = _mm512_castsi512_ps(_mm512_sub_epi32(mx, top));
    const __m512i idxLo = _mm512_cvtepi32_epi64(_mm512_castsi512_si256(idx));
    const __m512i idxHi = _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(idx, 1));
    const __m512d invc0 = _mm512_loadu_pd(kLogInvC), invc1 = _mm512_loadu_pd(kLogInvC + 8);
    const __m512d logc0 = _mm512_loadu_pd(kLogC), logc1 = _mm512_loadu_pd(kLogC + 8);
    const __m256 lmLo = logEight(_mm512_cvtps_pd(_mm512_castps512_ps256(iz)),
                                 _mm512_cvtepi32_pd(_mm512_castsi512_si256(j)),
                                 _mm512_permutex2var_pd(invc0, idxLo, invc1), _mm512_permutex2var_pd(logc0, idxLo, logc1));
    const __m256 lmHi = logEight(_mm512_cvtps_pd(_mm512_extractf32x8_ps(iz, 1)),
                                 _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(j, 1)),
                                 _mm512_permutex2var_pd(invc0, idxHi, invc1), _mm512_permutex2var_pd(logc0, idxHi, logc1));
    const __m512 lm = _mm512_insertf32x8(_mm512_castps256_ps512(lmLo), lmHi, 1);
    const __m512 s =
        _mm512_add_ps(_mm512_mul_ps(y, _mm512_set1_ps(kLog10_2Lo)), _mm512_mul_ps(_mm512_set1_ps(kInvLn10), lm));
    return _mm512_add_ps(s, _mm512_mul_ps(y, _mm512_set1_ps(kLog10_2Hi)));
}

// Lanes of v, or the library's log10 of in where edge has them; in is a copy (out may be x).
inline void log10Patch(const float* in, const float* lane, unsigned edge, float* out, int count)
{
    for (int l = 0; l < count; ++l) out[l] = (edge >> l & 1) ? std::log10(in[l]) : lane[l];
}

OV_AVX512 void log10Avx512(const float* x, float* out, int n)
{
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        __mmask16 edge;
        const __m512 v = log10Sixteen(_mm512_loadu_si512(x + i), edge);
        if (edge == 0) {
            _mm512_storeu_ps(out + i, v);
        } else {
            alignas(64) float lane[16];
            float in[16];
            std::memcpy(in, x + i, sizeof in);
            _mm512_store_ps(lane, v);
            log10Patch(in, lane, edge, out + i, 16);
        }
    }
    if (i < n) {
        // The last lanes masked: the lanes past n read as zero and are neither kept nor patched.
        const int rest = n - i;
        const __mmask16 live = __mmask16((1u << rest) - 1);
        __mmask16 edge;
        const __m512 v = log10Sixteen(_mm512_maskz_loadu_epi32(live, x + i), edge);
        edge = __mmask16(edge & live);
        if (edge == 0) {
            _mm512_mask_storeu_ps(out + i, live, v);
        } else {
            alignas(64) float lane[16];
            float in[16];
            std::memcpy(in, x + i, sizeof(float) * size_t(rest));
            _mm512_store_ps(lane, v);
            log10Patch(in, lane, edge, out + i, rest);
        }
    }
}

// ---- exp ----
// exp(x) = 2^(k/128) exp(r), x = k ln2/128 + r, |r| <= ln2/256; 2^(k/128) from a table as
// scale (1 + tail).
constexpr uint64_t kExpTab[256] = {
    0x0, 0x3ff0000000000000,
    0x3c9b3b4f1a88bf6e, 0x3feff63da9fb3335,
    0xbc7160139cd8dc5d, 0x3fefec9a3e778061,
    0xbc905e7a108766d1, 0x3fefe315e86e7f85,
    0x3c8cd2523567f613, 0x3fefd9b0d3158574,
    0xbc8bce8023f98efa, 0x3fefd06b29ddf6de,
    0x3c60f74e61e6c861, 0x3fefc74518759bc8,
    0x3c90a3e45b33d399, 0x3fefbe3ecac6f383,
    0x3c979aa65d837b6d, 0x3fefb5586cf9890f,
    0x3c8eb51a92fdeffc, 0x3fefac922b7247f7,
    0x3c3ebe3d702f9cd1, 0x3fefa3ec32d3d1a2,
    0xbc6a033489906e0b, 0x3fef9b66affed31b,
    0xbc9556522a2fbd0e, 0x3fef9301d0125b51,
    0xbc5080ef8c4eea55, 0x3fef8abdc06c31cc,
    0xbc91c923b9d5f416, 0x3fef829aaea92de0,
    0x3c80d3e3e95c55af, 0x3fef7a98c8a58e51,
    0xbc801b15eaa59348, 0x3fef72b83c7d517b,
    0xbc8f1ff055de323d, 0x3fef6af9388c8dea,
    0x3c8b898c3f1353bf, 0x3fef635beb6fcb75,
    0xbc96d99c7611eb26, 0x3fef5be084045cd4,
    0x3c9aecf73e3a2f60, 0x3fef54873168b9aa,
    0xbc8fe782cb86389d, 0x3fef4d5022fcd91d,
    0x3c8a6f4144a6c38d, 0x3fef463b88628cd6,
    0x3c807a05b0e4047d, 0x3fef3f49917ddc96,
    0x3c968efde3a8a894, 0x3fef387a6e756238,
    0x3c875e18f274487d, 0x3fef31ce4fb2a63f,
    0x3c80472b981fe7f2, 0x3fef2b4565e27cdd,
    0xbc96b87b3f71085e, 0x3fef24dfe1f56381,
    0x3c82f7e16d09ab31, 0x3fef1e9df51fdee1,
    0xbc3d219b1a6fbffa, 0x3fef187fd0dad990,
    0x3c8b3782720c0ab4, 0x3fef1285a6e4030b,
    0x3c6e149289cecb8f, 0x3fef0cafa93e2f56,
    0x3c834d754db0abb6, 0x3fef06fe0a31b715,
    0x3c864201e2ac744c, 0x3fef0170fc4cd831,
    0x3c8fdd395dd3f84a, 0x3feefc08b26416ff,
    0xbc86a3803b8e5b04, 0x3feef6c55f929ff1,
    0xbc924aedcc4b5068, 0x3feef1a7373aa9cb,
    0xbc9907f81b512d8e, 0x3feeecae6d05d866,
    0xbc71d1e83e9436d2, 0x3feee7db34e59ff7,
    0xbc991919b3ce1b15, 0x3feee32dc313a8e5,
    0x3c859f48a72a4c6d, 0x3feedea64c123422,
    0xbc9312607a28698a, 0x3feeda4504ac801c,
    0xbc58a78f4817895b, 0x3feed60a21f72e2a,
    0xbc7c2c9b67499a1b, 0x3feed1f5d950a897,
    0x3c4363ed60c2ac11, 0x3feece086061892d,
    0x3c9666093b0664ef, 0x3feeca41ed1d0057,
    0x3c6ecce1daa10379, 0x3feec6a2b5c13cd0,
    0x3c93ff8e3f0f1230, 0x3feec32af0d7d3de,
    0x3c7690cebb7aafb0, 0x3feebfdad5362a27,
    0x3c931dbdeb54e077, 0x3feebcb299fddd0d,
    0xbc8f94340071a38e, 0x3feeb9b2769d2ca7,
    0xbc87deccdc93a349, 0x3feeb6daa2cf6642,
    0xbc78dec6bd0f385f, 0x3feeb42b569d4f82,
    0xbc861246ec7b5cf6, 0x3feeb1a4ca5d920f,
    0x3c93350518fdd78e, 0x3feeaf4736b527da,
    0x3c7b98b72f8a9b05, 0x3feead12d497c7fd,
    0x3c9063e1e21c5409, 0x3feeab07dd485429,
    0x3c34c7855019c6ea, 0x3feea9268a5946b7,
    0x3c9432e62b64c035, 0x3feea76f15ad2148,
    0xbc8ce44a6199769f, 0x3feea5e1b976dc09,
    0xbc8c33c53bef4da8, 0x3feea47eb03a5585,
    0xbc845378892be9ae, 0x3feea34634ccc320,
    0xbc93cedd78565858, 0x3feea23882552225,
    0x3c5710aa807e1964, 0x3feea155d44ca973,
    0xbc93b3efbf5e2228, 0x3feea09e667f3bcd,
    0xbc6a12ad8734b982, 0x3feea012750bdabf,
    0xbc6367efb86da9ee, 0x3fee9fb23c651a2f,
    0xbc80dc3d54e08851, 0x3fee9f7df9519484,
    0xbc781f647e5a3ecf, 0x3fee9f75e8ec5f74,
    0xbc86ee4ac08b7db0, 0x3fee9f9a48a58174,
    0xbc8619321e55e68a, 0x3fee9feb564267c9,
    0x3c909ccb5e09d4d3, 0x3feea0694fde5d3f,
    0xbc7b32dcb94da51d, 0x3feea11473eb0187,
    0x3c94ecfd5467c06b, 0x3feea1ed0130c132,
    0x3c65ebe1abd66c55, 0x3feea2f336cf4e62,
    0xbc88a1c52fb3cf42, 0x3feea427543e1a12,
    0xbc9369b6f13b3734, 0x3feea589994cce13,
    0xbc805e843a19ff1e, 0x3feea71a4623c7ad,
    0xbc94d450d872576e, 0x3feea8d99b4492ed,
    0x3c90ad675b0e8a00, 0x3feeaac7d98a6699,
    0x3c8db72fc1f0eab4, 0x3feeace5422aa0db,
    0xbc65b6609cc5e7ff, 0x3feeaf3216b5448c,
    0x3c7bf68359f35f44, 0x3feeb1ae99157736,
    0xbc93091fa71e3d83, 0x3feeb45b0b91ffc6,
    0xbc5da9b88b6c1e29, 0x3feeb737b0cdc5e5,
    0xbc6c23f97c90b959, 0x3feeba44cbc8520f,
    0xbc92434322f4f9aa, 0x3feebd829fde4e50,
    0xbc85ca6cd7668e4b, 0x3feec0f170ca07ba,
    0x3c71affc2b91ce27, 0x3feec49182a3f090,
    0x3c6dd235e10a73bb, 0x3feec86319e32323,
    0xbc87c50422622263, 0x3feecc667b5de565,
    0x3c8b1c86e3e231d5, 0x3feed09bec4a2d33,
    0xbc91bbd1d3bcbb15, 0x3feed503b23e255d,
    0x3c90cc319cee31d2, 0x3feed99e1330b358,
    0x3c8469846e735ab3, 0x3feede6b5579fdbf,
    0xbc82dfcd978e9db4, 0x3feee36bbfd3f37a,
    0x3c8c1a7792cb3387, 0x3feee89f995ad3ad,
    0xbc907b8f4ad1d9fa, 0x3feeee07298db666,
    0xbc55c3d956dcaeba, 0x3feef3a2b84f15fb,
    0xbc90a40e3da6f640, 0x3feef9728de5593a,
    0xbc68d6f438ad9334, 0x3feeff76f2fb5e47,
    0xbc91eee26b588a35, 0x3fef05b030a1064a,
    0x3c74ffd70a5fddcd, 0x3fef0c1e904bc1d2,
    0xbc91bdfbfa9298ac, 0x3fef12c25bd71e09,
    0x3c736eae30af0cb3, 0x3fef199bdd85529c,
    0x3c8ee3325c9ffd94, 0x3fef20ab5fffd07a,
    0x3c84e08fd10959ac, 0x3fef27f12e57d14b,
    0x3c63cdaf384e1a67, 0x3fef2f6d9406e7b5,
    0x3c676b2c6c921968, 0x3fef3720dcef9069,
    0xbc808a1883ccb5d2, 0x3fef3f0b555dc3fa,
    0xbc8fad5d3ffffa6f, 0x3fef472d4a07897c,
    0xbc900dae3875a949, 0x3fef4f87080d89f2,
    0x3c74a385a63d07a7, 0x3fef5818dcfba487,
    0xbc82919e2040220f, 0x3fef60e316c98398,
    0x3c8e5a50d5c192ac, 0x3fef69e603db3285,
    0x3c843a59ac016b4b, 0x3fef7321f301b460,
    0xbc82d52107b43e1f, 0x3fef7c97337b9b5f,
    0xbc892ab93b470dc9, 0x3fef864614f5a129,
    0x3c74b604603a88d3, 0x3fef902ee78b3ff6,
    0x3c83c5ec519d7271, 0x3fef9a51fbc74c83,
    0xbc8ff7128fd391f0, 0x3fefa4afa2a490da,
    0xbc8dae98e223747d, 0x3fefaf482d8e67f1,
    0x3c8ec3bc41aa2008, 0x3fefba1bee615a27,
    0x3c842b94c3a9eb32, 0x3fefc52b376bba97,
    0x3c8a64a931d185ee, 0x3fefd0765b6e4540,
    0xbc8e37bae43be3ed, 0x3fefdbfdad9cbe14,
    0x3c77893b4d91cd9d, 0x3fefe7c1819e90d8,
    0x3c5305c14160cc89, 0x3feff3c22b8f71f1,
};
constexpr double kInvLn2N = 0x1.71547652b82fep0 * 128, kExpShift = 0x1.8p52;
constexpr double kNegLn2HiN = -0x1.62e42fefa0000p-8, kNegLn2LoN = -0x1.cf79abc9e3b3ap-47;
constexpr double kExpC2 = 0x1.ffffffffffdbdp-2, kExpC3 = 0x1.555555555543cp-3, kExpC4 = 0x1.55555cf172b91p-5,
                 kExpC5 = 0x1.1111167a4d017p-7;

// The exponential's core (no range test): within a unit or so of exp(x) for |x| < 512, and
// for |x| below 2^-54 (zero included) 1 + x rounded, as the library's exp gives.
OV_AVX2 inline __m256d expCore(__m256d x)
{
    __m256d kd = _mm256_fmadd_pd(_mm256_set1_pd(kInvLn2N), x, _mm256_set1_pd(kExpShift));
    const __m256i ki = _mm256_castpd_si256(kd);
    kd = _mm256_sub_pd(kd, _mm256_set1_pd(kExpShift));
    const __m256d r = _mm256_fmadd_pd(kd, _mm256_set1_pd(kNegLn2LoN), _mm256_fmadd_pd(kd, _mm256_set1_pd(kNegLn2HiN), x));
    const __m256i idx = _mm256_slli_epi64(_mm256_and_si256(ki, _mm256_set1_epi64x(127)), 1);
    const __m256i topBits = _mm256_slli_epi64(ki, 52 - 7);
    // Each lane's tail and scale sit side by side: one 16-byte load per lane, no gather.
    const __m128i idxLo = _mm256_castsi256_si128(idx), idxHi = _mm256_extracti128_si256(idx, 1);
    const auto pair = [](int64_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kExpTab + k)); };
    const __m256i p02 = _mm256_inserti128_si256(_mm256_castsi128_si256(pair(_mm_cvtsi128_si64(idxLo))),
                                                pair(_mm_cvtsi128_si64(idxHi)), 1);
    const __m256i p13 = _mm256_inserti128_si256(_mm256_castsi128_si256(pair(_mm_extract_epi64(idxLo, 1))),
                                                pair(_mm_extract_epi64(idxHi, 1)), 1);
    const __m256d tail = _mm256_castsi256_pd(_mm256_unpacklo_epi64(p02, p13));
    const __m256i sbits = _mm256_add_epi64(_mm256_unpackhi_epi64(p02, p13), topBits);
    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d p23 = _mm256_fmadd_pd(r, _mm256_set1_pd(kExpC3), _mm256_set1_pd(kExpC2));
    const __m256d p45 = _mm256_fmadd_pd(r, _mm256_set1_pd(kExpC5), _mm256_set1_pd(kExpC4));
    const __m256d a = _mm256_fmadd_pd(r2, p23, _mm256_add_pd(tail, r));
    const __m256d tmp = _mm256_fmadd_pd(_mm256_mul_pd(r2, r2), p45, a);
    const __m256d scale = _mm256_castsi256_pd(sbits);
    return _mm256_fmadd_pd(scale, tmp, scale);
}

// The exponent fields of four lanes.
OV_AVX2 inline __m256i exponentField(__m256d x)
{
    return _mm256_and_si256(_mm256_srli_epi64(_mm256_castpd_si256(x), 52), _mm256_set1_epi64x(0x7ff));
}

OV_AVX2 inline __m256d expFour(__m256d x, int& edge)
{
    // Lanes with |x| < 512 (exponent field below 0x408) run here: below 2^-54 (zero included)
    // the library's 1 + x is what the core gives.
    edge = _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(exponentField(x), _mm256_set1_epi64x(0x407))));
    return expCore(x);
}

// Lanes the vector form leaves to the library (edge) take std::exp.
OV_AVX2 inline __m256d expFourPatched(__m256d x)
{
    int edge = 0;
    const __m256d v = expFour(x, edge);
    if (edge == 0) return v;
    alignas(32) double in[4], lane[4];
    _mm256_store_pd(in, x);
    _mm256_store_pd(lane, v);
    for (int l = 0; l < 4; ++l)
        if (edge >> l & 1) lane[l] = std::exp(in[l]);
    return _mm256_load_pd(lane);
}

// Eight lanes of expCore.
OV_AVX512 inline __m512d expCoreEight(__m512d x)
{
    __m512d kd = _mm512_fmadd_pd(_mm512_set1_pd(kInvLn2N), x, _mm512_set1_pd(kExpShift));
    const __m512i ki = _mm512_castpd_si512(kd);
    kd = _mm512_sub_pd(kd, _mm512_set1_pd(kExpShift));
    const __m512d r =
        _mm512_fmadd_pd(kd, _mm512_set1_pd(kNegLn2LoN), _mm512_fmadd_pd(kd, _mm512_set1_pd(kNegLn2HiN), x));
    const __m512i idx = _mm512_slli_epi64(_mm512_and_si512(ki, _mm512_set1_epi64(127)), 1);
    const __m512i topBits = _mm512_slli_epi64(ki, 52 - 7);
    // One 16-byte load of tail and scale per lane, as the four-lane form does (gathers are slower).
    alignas(64) int64_t at[8];
    _mm512_store_si512(at, idx);
    const auto pair = [](int64_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kExpTab + k)); };
    const __m512i even = _mm512_inserti64x4(
        _mm512_castsi256_si512(_mm256_inserti128_si256(_mm256_castsi128_si256(pair(at[0])), pair(at[2]), 1)),
        _mm256_inserti128_si256(_mm256_castsi128_si256(pair(at[4])), pair(at[6]), 1), 1);
    const __m512i odd = _mm512_inserti64x4(
        _mm512_castsi256_si512(_mm256_inserti128_si256(_mm256_castsi128_si256(pair(at[1])), pair(at[3]), 1)),
        _mm256_inserti128_si256(_mm256_castsi128_si256(pair(at[5])), pair(at[7]), 1), 1);
    const __m512d tail = _mm512_castsi512_pd(_mm512_unpacklo_epi64(even, odd));
    const __m512i sbits = _mm512_add_epi64(_mm512_unpackhi_epi64(even, odd), topBits);
    const __m512d r2 = _mm512_mul_pd(r, r);
    const __m512d p23 = _mm512_fmadd_pd(r, _mm512_set1_pd(kExpC3), _mm512_set1_pd(kExpC2));
    const __m512d p45 = _mm512_fmadd_pd(r, _mm512_set1_pd(kExpC5), _mm512_set1_pd(kExpC4));
    const __m512d a = _mm512_fmadd_pd(r2, p23, _mm512_add_pd(tail, r));
    const __m512d tmp = _mm512_fmadd_pd(_mm512_mul_pd(r2, r2), p45, a);
    const __m512d scale = _mm512_castsi512_pd(sbits);
    return _mm512_fmadd_pd(scale, tmp, scale);
}

OV_AVX512 inline __m512i exponentFieldEight(__m512d x)
{
    return _mm512_and_si512(_mm512_srli_epi64(_mm512_castpd_si512(x), 52), _mm512_set1_epi64(0x7ff));
}

// Lanes the vector form leaves to the library (|x| of 512 and more, NaN) take std::exp; in is a
// copy of the lanes (out may be x).
OV_AVX512 inline void expEight(const double* in, double* out, __mmask8 live)
{
    const __m512d x = _mm512_maskz_loadu_pd(live, in);
    const __mmask8 edge = __mmask8(_mm512_cmpgt_epi64_mask(exponentFieldEight(x), _mm512_set1_epi64(0x407)) & live);
    const __m512d v = expCoreEight(x);
    if (edge == 0) {
        _mm512_mask_storeu_pd(out, live, v);
        return;
    }
    alignas(64) double xs[8], lane[8];
    _mm512_store_pd(xs, x);
    _mm512_store_pd(lane, v);
    for (int l = 0; l < 8; ++l)
        if (live >> l & 1) out[l] = (edge >> l & 1) ? std::exp(xs[l]) : lane[l];
}

OV_AVX512 void expAvx512(const double* x, double* out, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) expEight(x + i, out + i, 0xff);
    if (i < n) expEight(x + i, out + i, __mmask8((1u << (n - i)) - 1));
}

OV_AVX2 void expAvx2(const double* x, double* out, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) _mm256_storeu_pd(out + i, expFourPatched(_mm256_loadu_pd(x + i)));
    if (i < n) {
        // The last lanes through the same form, over a padded copy.
        alignas(32) double in[4] = {1.0, 1.0, 1.0, 1.0}, lane[4];
        const int rest = n - i;
        std::memcpy(in, x + i, sizeof(double) * size_t(rest));
        _mm256_store_pd(lane, expFourPatched(_mm256_load_pd(in)));
        std::memcpy(out + i, lane, sizeof(double) * size_t(rest));
    }
}

// Rounding 10^y to float: a = y ln10 (for a gain in dB, db ln10/20 against the y = db/20 the
// power takes) carries at most 2^-51 of relative error, so for |a| < 32 an exponential of it
// within 2^-46 of e^a (relative) lies within some 250 units of a double of 10^y (the argument's
// error as much again, the power's one unit); a double more than 4096 units from a midpoint of
// floats rounds as the power would.
constexpr double kLn10 = 0x1.26bb1bbb55516p+1;
constexpr double kLn10Over20 = kLn10 / 20.0;
constexpr int64_t kMidpoint = int64_t(1) << 28, kMargin = 4096;

// e^a for |a| < 32 within that bound, without a table: a = k ln2 + r with |r| <= ln2/2, e^r as
// its Taylor sum to r^11 (the rest is below 2^-46.2 of it; the sum's roundings add a few units),
// 2^k added to the exponent bits. Estrin's order keeps the sum's chain four steps long.
// (std::exp's own bits are expCore's job.)
constexpr double kInvLn2 = 0x1.71547652b82fep0, kNegLn2Hi = -0x1.62e42fefa0000p-1, kNegLn2Lo = -0x1.cf79abc9e3b3ap-40;
OV_AVX2 inline __m256d tenCore(__m256d a)
{
    __m256d kd = _mm256_fmadd_pd(_mm256_set1_pd(kInvLn2), a, _mm256_set1_pd(kExpShift));
    const __m256i ki = _mm256_castpd_si256(kd);
    kd = _mm256_sub_pd(kd, _mm256_set1_pd(kExpShift));
    const __m256d r = _mm256_fmadd_pd(kd, _mm256_set1_pd(kNegLn2Lo), _mm256_fmadd_pd(kd, _mm256_set1_pd(kNegLn2Hi), a));
    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d q0 = _mm256_add_pd(_mm256_set1_pd(1.0), r);
    const __m256d q1 = _mm256_fmadd_pd(_mm256_set1_pd(1.0 / 6.0), r, _mm256_set1_pd(0.5));
    const __m256d q2 = _mm256_fmadd_pd(_mm256_set1_pd(1.0 / 120.0), r, _mm256_set1_pd(1.0 / 24.0));
    const __m256d q3 = _mm256_fmadd_pd(_mm256_set1_pd(1.0 / 5040.0), r, _mm256_set1_pd(1.0 / 720.0));
    const __m256d q4 = _mm256_fmadd_pd(_mm256_set1_pd(1.0 / 362880.0), r, _mm256_set1_pd(1.0 / 40320.0));
    const __m256d q5 = _mm256_fmadd_pd(_mm256_set1_pd(1.0 / 39916800.0), r, _mm256_set1_pd(1.0 / 3628800.0));
    const __m256d r4 = _mm256_mul_pd(r2, r2);
    const __m256d s0 = _mm256_fmadd_pd(q1, r2, q0);
    const __m256d s1 = _mm256_fmadd_pd(q3, r2, q2);
    const __m256d s2 = _mm256_fmadd_pd(q5, r2, q4);
    const __m256d r8 = _mm256_mul_pd(r4, r4);
    const __m256d p = _mm256_fmadd_pd(s2, r8, _mm256_fmadd_pd(s1, r4, s0));
    return _mm256_castsi256_pd(_mm256_add_epi64(_mm256_castpd_si256(p), _mm256_slli_epi64(ki, 52)));
}

// The power the library takes for y (db / 20 with Db).
template <bool Db>
inline float tenPowLibrary(double y)
{
    return float(std::pow(10.0, Db ? y / 20.0 : y));
}

// float(std::exp(a)) for a = x s: tenCore is within 2^-46 (relative) of e^a for |a| < 32 and
// the library's exp within a unit of it, so a core value more than 4096 units from a float
// midpoint rounds as the library's would; the others (|a| of 32 and more, NaN, near a
// midpoint) are left in need. a = 0 gives the core's exact 1.
OV_AVX2 inline __m128 expFloatFour(__m256d a, int& need)
{
    const __m256d inRange =
        _mm256_cmp_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), a), _mm256_set1_pd(32.0), _CMP_LT_OQ);
    const __m256d d = tenCore(a);
    const __m256i sum = _mm256_add_epi64(_mm256_castpd_si256(d), _mm256_set1_epi64x(kMidpoint + kMargin));
    const __m256i shifted = _mm256_and_si256(sum, _mm256_set1_epi64x((int64_t(1) << 29) - 1));
    const __m256i far = _mm256_cmpgt_epi64(shifted, _mm256_set1_epi64x(2 * kMargin));
    need = _mm256_movemask_pd(_mm256_and_pd(inRange, _mm256_castsi256_pd(far))) ^ 0xf;
    return _mm256_cvtpd_ps(d);
}

// Four lanes of 10^y as floats (y = db / 20 with Db); the lanes that need the library's power
// (|y ln10| of 32 and more, NaN) are left in need. y = 0 gives the core's exact 1.
template <bool Db>
OV_AVX2 inline __m128 tenPowFour(__m256d v, int& need)
{
    return expFloatFour(_mm256_mul_pd(v, _mm256_set1_pd(Db ? kLn10Over20 : kLn10)), need);
}

// Eight lanes of tenPowFour.
template <bool Db>
OV_AVX512 inline void tenPowEight(const double* y, float* out, __mmask8 live)
{
    const __m512d v = _mm512_maskz_loadu_pd(live, y);
    const __m512d a = _mm512_mul_pd(v, _mm512_set1_pd(Db ? kLn10Over20 : kLn10));
    const __mmask8 inRange = _mm512_cmpgt_epi64_mask(_mm512_set1_epi64(0x404), exponentFieldEight(a));
    const __m512d d = expCoreEight(a);
    const __m512i low = _mm512_and_si512(_mm512_castpd_si512(d), _mm512_set1_epi64((int64_t(1) << 29) - 1));
    const __m512i off = _mm512_sub_epi64(low, _mm512_set1_epi64(kMidpoint));
    const __mmask8 far = __mmask8(_mm512_cmpgt_epi64_mask(off, _mm512_set1_epi64(kMargin)) |
                                  _mm512_cmpgt_epi64_mask(_mm512_set1_epi64(-kMargin), off));
    const __mmask8 need = __mmask8(~(inRange & far) & live);
    const __m256 f = _mm512_cvtpd_ps(d);
    if (need == 0) {
        _mm256_mask_storeu_ps(out, live, f);
        return;
    }
    alignas(64) double in[8];
    alignas(32) float lane[8];
    _mm512_store_pd(in, v);
    _mm256_store_ps(lane, f);
    for (int l = 0; l < 8; ++l)
        if (live >> l & 1) out[l] = (need >> l & 1) ? tenPowLibrary<Db>(in[l]) : lane[l];
}

template <bool Db>
OV_AVX512 void tenPowAvx512(const double* y, float* out, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) tenPowEight<Db>(y + i, out + i, 0xff);
    if (i < n) tenPowEight<Db>(y + i, out + i, __mmask8((1u << (n - i)) - 1));
}

// out = four(x) four lanes at a time, each lane four leaves in need taken from exact instead.
template <class Four, class Exact>
OV_AVX2 inline void foursWithExact(const double* x, float* out, int n, Four four, Exact exact)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        int need = 0;
        const __m128 v = four(_mm256_loadu_pd(x + i), need);
        if (need == 0) {
            _mm_storeu_ps(out + i, v);
        } else {
            alignas(16) float lane[4];
            _mm_store_ps(lane, v);
            for (int l = 0; l < 4; ++l) out[i + l] = (need >> l & 1) ? exact(x[i + l]) : lane[l];
        }
    }
    if (i < n) {
        alignas(32) double in[4] = {0.0, 0.0, 0.0, 0.0};
        const int rest = n - i;
        std::memcpy(in, x + i, sizeof(double) * size_t(rest));
        int need = 0;
        alignas(16) float lane[4];
        _mm_store_ps(lane, four(_mm256_load_pd(in), need));
        for (int l = 0; l < rest; ++l) out[i + l] = (need >> l & 1) ? exact(in[l]) : lane[l];
    }
}

template <bool Db>
OV_AVX2 void tenPowAvx2(const double* y, float* out, int n)
{
    foursWithExact(
        y, out, n, [](__m256d v, int& need) OV_AVX2 { return tenPowFour<Db>(v, need); },
        [](double v) { return tenPowLibrary<Db>(v); });
}

OV_AVX2 void expToFloatAvx2(const double* x, double s, float* out, int n)
{
    const __m256d sv = _mm256_set1_pd(s);
    foursWithExact(
        x, out, n, [sv](__m256d v, int& need) OV_AVX2 { return expFloatFour(_mm256_mul_pd(v, sv), need); },
        [s](double v) { return float(std::exp(v * s)); });
}

// With AVX-512 the exact exponential's lanes, rounded.
OV_AVX512 void expToFloatAvx512(const double* x, double s, float* out, int n)
{
    alignas(64) double a[8], e[8];
    for (int i = 0; i < n; i += 8) {
        const int c = n - i < 8 ? n - i : 8;
        for (int l = 0; l < c; ++l) a[l] = x[i + l] * s;
        expEight(a, e, __mmask8((1u << c) - 1));
        for (int l = 0; l < c; ++l) out[i + l] = float(e[l]);
    }
}

#pragma GCC diagnostic pop

} // namespace

void tenPowToFloat(const double* y, float* out, int n)
{
    if (g_avx512) return tenPowAvx512<false>(y, out, n);
    if (g_avx2) return tenPowAvx2<false>(y, out, n);
    for (int i = 0; i < n; ++i) out[i] = float(std::pow(10.0, y[i]));
}

void dbToGain(const double* db, float* out, int n)
{
    if (g_avx512) return tenPowAvx512<true>(db, out, n);
    if (g_avx2) return tenPowAvx2<true>(db, out, n);
    for (int i = 0; i < n; ++i) out[i] = float(std::pow(10.0, db[i] / 20.0));
}

void expToFloat(const double* x, double s, float* out, int n)
{
    if (g_avx512) return expToFloatAvx512(x, s, out, n);
    if (g_avx2) return expToFloatAvx2(x, s, out, n);
    for (int i = 0; i < n; ++i) out[i] = float(std::exp(x[i] * s));
}

void log10(const float* x, float* out, int n)
{
    if (g_avx512) return log10Avx512(x, out, n);
    if (g_avx2) return log10Avx2(x, out, n);
    for (int i = 0; i < n; ++i) out[i] = std::log10(x[i]);
}

void exp(const double* x, double* out, int n)
{
    if (g_avx512) return expAvx512(x, out, n);
    if (g_avx2) return expAvx2(x, out, n);
    for (int i = 0; i < n; ++i) out[i] = std::exp(x[i]);
}

bool vectorised() { return g_avx2; }

} // namespace vecexplog
