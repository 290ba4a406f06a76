/*
 * Works through float arrays with a stride per operand, from simple arithmetic and reductions to
 * complex numbers, matrices, filters and windows. Much of the element-wise work passes a by-value
 * lambda to strided2 or strided3, which turn a count into array offsets. Polar conversions,
 * magnitudes and phases instead go through stack buffers to the vecmath kernels, and chunkable
 * decides how many elements may be read ahead of the first write. Convolution picks a vector width
 * from a processor flag set at load, with results that don't depend on it. Apart from that flag
 * nothing is kept between calls.
 */
#include "platform/vdsp/vDSP.h"
#include "platform/vdsp/Lanes.h"

#include "platform/vdsp/VecMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

extern "C++" {

// Second-order recursive filter. The first two elements of A and C are history from earlier
// samples, so A holds N + 2 inputs and the N results start at C[2 * IC]. A caller filtering in
// blocks must carry the last two inputs and outputs over to the front of the next block.
void vDSP_deq22(const float* A, vDSP_Stride IA, const float* B, float* C, vDSP_Stride IC, vDSP_Length N)
{
    // B holds three feed-forward and two feedback coefficients, already divided by the leading
    // feedback one. The feedback pair is subtracted: with B = {1, 0, 0, -0.5, 0} and zero history,
    // inputs 1, 0, 0 give 1, 0.5, 0.25.
    const float b0 = B[0], b1 = B[1], b2 = B[2], a1 = B[3], a2 = B[4];
    // The history lives in locals so that A == C (in place) reads every input before it is overwritten.
    float x2 = A[0], x1 = A[IA];
    float y2 = C[0], y1 = C[IC];
    const float* a = A + 2 * IA;
    float* c = C + 2 * IC;
    for (vDSP_Length n = 0; n < N; ++n) {
        const float x0 = a[static_cast<vDSP_Stride>(n) * IA];
        const float y0 = b0 * x0 + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        c[static_cast<vDSP_Stride>(n) * IC] = y0;
        // The older value must shift first; the other order would put x0 in both places.
        x2 = x1;
        x1 = x0;
        y2 = y1;
        y1 = y0;
    }
}

} // extern "C++"

namespace {

// Runs f(i, ia, ib, ic) over N elements; a separate unit-stride copy lets the compiler vectorise the common case.
template <typename F>
inline void strided3(vDSP_Stride IA, vDSP_Stride IB, vDSP_Stride IC, vDSP_Length N, F f)
{
    // The count becomes signed so that its products with a stride stay signed and a negative
    // stride walks backwards from the pointer given.
    const auto n = static_cast<vDSP_Stride>(N);
    if (IA == 1 && IB == 1 && IC == 1) {
        for (vDSP_Stride i = 0; i < n; ++i)
            f(i, i, i);
    } else {
        for (vDSP_Stride i = 0; i < n; ++i)
            f(i * IA, i * IB, i * IC);
    }
}

// The two-array form of strided3. Both visit elements in ascending i, which decides the outcome
// when an output overlaps an input at another offset.
template <typename F>
inline void strided2(vDSP_Stride IA, vDSP_Stride IC, vDSP_Length N, F f)
{
    const auto n = static_cast<vDSP_Stride>(N);
    if (IA == 1 && IC == 1) {
        for (vDSP_Stride i = 0; i < n; ++i)
            f(i, i);
    } else {
        for (vDSP_Stride i = 0; i < n; ++i)
            f(i * IA, i * IC);
    }
}

} // namespace

extern "C++" {

void vDSP_vadd(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC, vDSP_Length N)
{
    strided3(IA, IB, IC, N, [=](vDSP_Stride a, vDSP_Stride b, vDSP_Stride c) { C[c] = A[a] + B[b]; });
}

// The subtrahend comes first in the argument list: B = {1}, A = {5} gives 4. Swapping the arrays
// to match the other functions flips the sign of the result.
void vDSP_vsub(const float* B, vDSP_Stride IB, const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N)
{
    strided3(IA, IB, IC, N, [=](vDSP_Stride a, vDSP_Stride b, vDSP_Stride c) { C[c] = A[a] - B[b]; });
}

void vDSP_vmul(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC, vDSP_Length N)
{
    strided3(IA, IB, IC, N, [=](vDSP_Stride a, vDSP_Stride b, vDSP_Stride c) { C[c] = A[a] * B[b]; });
}

// The divisor comes first, as the subtrahend does in vDSP_vsub. A zero divisor isn't trapped: it
// gives an infinity, or NaN for 0 / 0.
void vDSP_vdiv(const float* B, vDSP_Stride IB, const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N)
{
    strided3(IA, IB, IC, N, [=](vDSP_Stride a, vDSP_Stride b, vDSP_Stride c) { C[c] = A[a] / B[b]; });
}

// Four independent strides are one more than strided3 carries, hence the loop of its own.
void vDSP_vma(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, const float* C, vDSP_Stride IC, float* D,
              vDSP_Stride ID, vDSP_Length N)
{
    const auto n = static_cast<vDSP_Stride>(N);
    for (vDSP_Stride i = 0; i < n; ++i)
        D[i * ID] = A[i * IA] * B[i * IB] + C[i * IC];
}

void vDSP_vsmul(const float* A, vDSP_Stride IA, const float* B, float* C, vDSP_Stride IC, vDSP_Length N)
{
    // The scalar is read once before the loop, so the result holds even if C overlaps the place B
    // points to. The other functions with scalar operands do the same.
    const float b = *B;
    strided2(IA, IC, N, [=](vDSP_Stride a, vDSP_Stride c) { C[c] = A[a] * b; });
}

void vDSP_vsadd(const float* A, vDSP_Stride IA, const float* B, float* C, vDSP_Stride IC, vDSP_Length N)
{
    const float b = *B;
    strided2(IA, IC, N, [=](vDSP_Stride a, vDSP_Stride c) { C[c] = A[a] + b; });
}

void vDSP_vsdiv(const float* A, vDSP_Stride IA, const float* B, float* C, vDSP_Stride IC, vDSP_Length N)
{
    const float b = *B;
    // Divides per element; multiplying by 1 / b would round twice and could change the last bit.
    strided2(IA, IC, N, [=](vDSP_Stride a, vDSP_Stride c) { C[c] = A[a] / b; });
}

void vDSP_vsma(const float* A, vDSP_Stride IA, const float* B, const float* C, vDSP_Stride IC, float* D,
               vDSP_Stride ID, vDSP_Length N)
{
    const float b = *B;
    // The middle offset belongs to the addend array C here and the last one to D, so the strides
    // go in as IA, IC, ID.
    strided3(IA, IC, ID, N, [=](vDSP_Stride a, vDSP_Stride c, vDSP_Stride d) { D[d] = A[a] * b + C[c]; });
}

void vDSP_vsmsa(const float* A, vDSP_Stride IA, const float* B, const float* C, float* D, vDSP_Stride ID, vDSP_Length N)
{
    const float b = *B, c = *C;
    strided2(IA, ID, N, [=](vDSP_Stride a, vDSP_Stride d) { D[d] = A[a] * b + c; });
}

void vDSP_vsq(const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N)
{
    strided2(IA, IC, N, [=](vDSP_Stride a, vDSP_Stride c) { C[c] = A[a] * A[a]; });
}

void vDSP_vabs(const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N)
{
    strided2(IA, IC, N, [=](vDSP_Stride a, vDSP_Stride c) { C[c] = std::fabs(A[a]); });
}

void vDSP_vneg(const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N)
{
    strided2(IA, IC, N, [=](vDSP_Stride a, vDSP_Stride c) { C[c] = -A[a]; });
}

void vDSP_vclip(const float* A, vDSP_Stride IA, const float* B, const float* C, float* D, vDSP_Stride ID, vDSP_Length N)
{
    const float lo = *B, hi = *C;
    strided2(IA, ID, N, [=](vDSP_Stride a, vDSP_Stride d) {
        const float x = A[a];
        // NaN fails both comparisons and passes through unchanged. With limits -1 and 1, an input
        // of 3 gives 1 and -2 gives -1.
        D[d] = x < lo ? lo : (x > hi ? hi : x);
    });
}

void vDSP_vlim(const float* A, vDSP_Stride IA, const float* B, const float* C, float* D, vDSP_Stride ID, vDSP_Length N)
{
    const float t = *B, c = *C;
    // An input equal to the threshold takes +c. NaN fails the comparison and takes -c.
    strided2(IA, ID, N, [=](vDSP_Stride a, vDSP_Stride d) { D[d] = A[a] >= t ? c : -c; });
}

void vDSP_vmax(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC, vDSP_Length N)
{
    // A failed comparison picks B, so a NaN in A is dropped in favour of B while a NaN in B is
    // kept. vDSP_vmin behaves the same way.
    strided3(IA, IB, IC, N, [=](vDSP_Stride a, vDSP_Stride b, vDSP_Stride c) { C[c] = A[a] > B[b] ? A[a] : B[b]; });
}

void vDSP_vmin(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC, vDSP_Length N)
{
    strided3(IA, IB, IC, N, [=](vDSP_Stride a, vDSP_Stride b, vDSP_Stride c) { C[c] = A[a] < B[b] ? A[a] : B[b]; });
}

void vDSP_vfill(const float* A, float* C, vDSP_Stride IC, vDSP_Length N)
{
    const float a = *A;
    const auto n = static_cast<vDSP_Stride>(N);
    for (vDSP_Stride i = 0; i < n; ++i)
        C[i * IC] = a;
}

void vDSP_vclr(float* C, vDSP_Stride IC, vDSP_Length N)
{
    const auto n = static_cast<vDSP_Stride>(N);
    for (vDSP_Stride i = 0; i < n; ++i)
        C[i * IC] = 0.0f;
}

// Each value is computed from its index rather than by adding b repeatedly, so rounding errors
// don't build up along the ramp. A start of 1 and a step of 0.5 give 1, 1.5, 2.
void vDSP_vramp(const float* A, const float* B, float* C, vDSP_Stride IC, vDSP_Length N)
{
    const float a = *A, b = *B;
    const auto n = static_cast<vDSP_Stride>(N);
    for (vDSP_Stride i = 0; i < n; ++i)
        C[i * IC] = a + static_cast<float>(i) * b;
}

void vDSP_sve(const float* A, vDSP_Stride IA, float* C, vDSP_Length N)
{
    const auto n = static_cast<vDSP_Stride>(N);
    float s = 0.0f;
#pragma omp simd reduction(+ : s)
    for (vDSP_Stride i = 0; i < n; ++i)
        s += A[i * IA];
    *C = s;
}

void vDSP_svesq(const float* A, vDSP_Stride IA, float* C, vDSP_Length N)
{
    const auto n = static_cast<vDSP_Stride>(N);
    float s = 0.0f;
#pragma omp simd reduction(+ : s)
    for (vDSP_Stride i = 0; i < n; ++i)
        s += A[i * IA] * A[i * IA];
    *C = s;
}

void vDSP_meanv(const float* A, vDSP_Stride IA, float* C, vDSP_Length N)
{
    // An empty input gives 0 here; the division below would otherwise make it 0 / 0, a NaN.
    if (N == 0) {
        *C = 0.0f;
        return;
    }
    vDSP_sve(A, IA, C, N);
    *C /= static_cast<float>(N);
}

// C first receives the sum of squares and is then overwritten with the root of their mean: {3, 4}
// gives 25, then sqrt(12.5), about 3.54.
void vDSP_rmsqv(const float* A, vDSP_Stride IA, float* C, vDSP_Length N)
{
    if (N == 0) {
        *C = 0.0f;
        return;
    }
    vDSP_svesq(A, IA, C, N);
    *C = std::sqrt(*C / static_cast<float>(N));
}

void vDSP_maxv(const float* A, vDSP_Stride IA, float* C, vDSP_Length N)
{
    // Starting from minus infinity lets any larger element replace it, negative ones included. NaN
    // elements fail the comparison and are skipped; an empty or all-NaN input returns the start
    // value. vDSP_minv mirrors this from plus infinity.
    float m = -std::numeric_limits<float>::infinity();
    const auto n = static_cast<vDSP_Stride>(N);
    for (vDSP_Stride i = 0; i < n; ++i)
        m = A[i * IA] > m ? A[i * IA] : m;
    *C = m;
}

void vDSP_minv(const float* A, vDSP_Stride IA, float* C, vDSP_Length N)
{
    float m = std::numeric_limits<float>::infinity();
    const auto n = static_cast<vDSP_Stride>(N);
    for (vDSP_Stride i = 0; i < n; ++i)
        m = A[i * IA] < m ? A[i * IA] : m;
    *C = m;
}

void vDSP_maxmgv(const float* A, vDSP_Stride IA, float* C, vDSP_Length N)
{
    // Magnitudes can't be below 0, so 0 is a valid start and also the result for an empty input.
    float m = 0.0f;
    const auto n = static_cast<vDSP_Stride>(N);
    for (vDSP_Stride i = 0; i < n; ++i) {
        const float v = std::fabs(A[i * IA]);
        m = v > m ? v : m;
    }
    *C = m;
}

void vDSP_maxvi(const float* A, vDSP_Stride IA, float* C, vDSP_Length* I, vDSP_Length N)
{
    float m = -std::numeric_limits<float>::infinity();
    vDSP_Length at = 0;
    for (vDSP_Length i = 0; i < N; ++i) {
        const float v = A[static_cast<vDSP_Stride>(i) * IA];
        // The strict comparison keeps the first of equal maxima. If nothing exceeds minus
        // infinity, the index stays 0.
        if (v > m) {
            m = v;
            at = i * static_cast<vDSP_Length>(IA);
        }
    }
    *C = m;
    *I = at;
}

// Converts to decibels relative to B. A nonzero F treats the input as amplitude, zero as power: a
// ratio of 10 gives 20 dB or 10 dB. A ratio of zero gives minus infinity and a negative one NaN.
void vDSP_vdbcon(const float* A, vDSP_Stride IA, const float* B, float* C, vDSP_Stride IC, vDSP_Length N,
                 unsigned int F)
{
    const float alpha = F ? 20.0f : 10.0f;
    const float ref = *B;
    strided2(IA, IC, N, [=](vDSP_Stride a, vDSP_Stride c) { C[c] = alpha * std::log10(A[a] / ref); });
}

void vDSP_vfix32(const float* A, vDSP_Stride IA, int* C, vDSP_Stride IC, vDSP_Length N)
{
    // Out-of-range values saturate and NaN gives 0 instead of an undefined conversion.
    constexpr float lo = -2147483648.0f, hi = 2147483520.0f; // largest float below 2^31
    strided2(IA, IC, N, [=](vDSP_Stride a, vDSP_Stride c) {
        const float x = A[a];
        // x != x holds only for NaN and must be tested first, because NaN would slip through both
        // limits into the cast. The cast drops the fraction, so -1.9 gives -1, and 2^31 or more
        // gives 2147483520.
        C[c] = x != x ? 0 : static_cast<int>(x < lo ? lo : (x > hi ? hi : x));
    });
}

void vDSP_vflt32(const int* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N)
{
    // Integers beyond 2^24 in magnitude may be rounded: 16777217 becomes 16777216.
    strided2(IA, IC, N, [=](vDSP_Stride a, vDSP_Stride c) { C[c] = static_cast<float>(A[a]); });
}

namespace {

// Elements gathered per chunk, and the size of each stack buffer in the functions below; a chunk
// must not exceed it.
constexpr int kGather = 64;

// Whether element-wise work from A (stride IA, pairs) to C may run in chunks: C is A itself with
// the same stride, or the two ranges do not meet.
bool chunkable(const float* A, vDSP_Stride IA, const float* C, vDSP_Stride IC, vDSP_Length N, int width)
{
    if (A == C && IA == IC)
        return true;
    // The end pointers below assume the first element lies lowest in memory, which fails for
    // negative strides; those take the one-at-a-time path.
    if (IA <= 0 || IC <= 0)
        return false;
    // One past the last float touched: 4 pairs at stride 2 end at 3 * 2 + 2 = 8. N must be at
    // least 1, since N - 1 would wrap at 0; the callers return early for that. Ranges that merely
    // touch count as separate.
    const float* aEnd = A + (N - 1) * vDSP_Length(IA) + vDSP_Length(width);
    const float* cEnd = C + (N - 1) * vDSP_Length(IC) + vDSP_Length(width);
    return aEnd <= C || cEnd <= A;
}

} // namespace

// Turns (magnitude, angle) pairs into (real, imaginary) pairs. Strides count floats, so tightly
// packed pairs have stride 2.
void vDSP_rect(const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N)
{
    const auto n = static_cast<vDSP_Stride>(N);
    if (n <= 0)
        return;
    // Overlapping at another offset: one element at a time, each read before it is written.
    const vDSP_Stride chunk = chunkable(A, IA, C, IC, N, 2) ? kGather : 1;
    float mag[kGather], ang[kGather], re[kGather], im[kGather];
    for (vDSP_Stride base = 0; base < n; base += chunk) {
        const int len = int(std::min<vDSP_Stride>(chunk, n - base));
        // The whole chunk is copied out before any of it is written back, which is what allows C
        // to be A.
        for (int j = 0; j < len; ++j) {
            mag[j] = A[(base + j) * IA];
            ang[j] = A[(base + j) * IA + 1];
        }
        vecmath::polarToRect(mag, ang, 1.0f, re, im, len);
        for (int j = 0; j < len; ++j) {
            C[(base + j) * IC] = re[j];
            C[(base + j) * IC + 1] = im[j];
        }
    }
}

// The inverse of vDSP_rect: (3, 4) becomes magnitude 5 and angle about 0.927 radians.
void vDSP_polar(const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N)
{
    const auto n = static_cast<vDSP_Stride>(N);
    if (n <= 0)
        return;
    // Overlapping at another offset: one element at a time, each read before it is written.
    const vDSP_Stride chunk = chunkable(A, IA, C, IC, N, 2) ? kGather : 1;
    float x[kGather], y[kGather], mag[kGather], ang[kGather];
    for (vDSP_Stride base = 0; base < n; base += chunk) {
        const int len = int(std::min<vDSP_Stride>(chunk, n - base));
        for (int j = 0; j < len; ++j) {
            x[j] = A[(base + j) * IA];
            y[j] = A[(base + j) * IA + 1];
        }
        vecmath::magnitude(x, y, mag, len);
        // The imaginary part goes first, as in std::atan2.
        vecmath::atan2(y, x, ang, len);
        for (int j = 0; j < len; ++j) {
            C[(base + j) * IC] = mag[j];
            C[(base + j) * IC + 1] = ang[j];
        }
    }
}

// Squared magnitude without the root: (3, 4) gives 25. Both parts are read before the store, so C
// may be either input array when the strides match.
void vDSP_zvmags(const DSPSplitComplex* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N)
{
    const float* re = A->realp;
    const float* im = A->imagp;
    strided2(IA, IC, N, [=](vDSP_Stride a, vDSP_Stride c) { C[c] = re[a] * re[a] + im[a] * im[a]; });
}

namespace {

// f(re, im, out, len) over chunks of unit-stride copies (or straight on the arrays when every
// stride is 1); out may be re or im with the same stride.
template <typename F>
void splitChunks(const DSPSplitComplex* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N, F f)
{
    const auto n = static_cast<vDSP_Stride>(N);
    if (n <= 0)
        return;
    const float* re = A->realp;
    const float* im = A->imagp;
    // Both input arrays must pass, since a chunk written to C could spoil unread elements of
    // either one.
    const bool safe = (C == re || chunkable(re, IA, C, IC, N, 1)) && (C == im || chunkable(im, IA, C, IC, N, 1));
    if (IA == 1 && IC == 1 && safe) {
        // Here f gets the caller's arrays and the full length, so it must cope with its output
        // being one of its inputs. On the buffered path it sees separate arrays of at most kGather
        // elements.
        f(re, im, C, int(n));
        return;
    }
    // Overlapping at another offset: one element at a time, each read before it is written.
    const vDSP_Stride chunk = safe ? kGather : 1;
    float a[kGather], b[kGather], c[kGather];
    for (vDSP_Stride base = 0; base < n; base += chunk) {
        const int len = int(std::min<vDSP_Stride>(chunk, n - base));
        for (int j = 0; j < len; ++j) {
            a[j] = re[(base + j) * IA];
            b[j] = im[(base + j) * IA];
        }
        f(a, b, c, len);
        for (int j = 0; j < len; ++j)
            C[(base + j) * IC] = c[j];
    }
}

} // namespace

void vDSP_zvabs(const DSPSplitComplex* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N)
{
    splitChunks(A, IA, C, IC, N, [](const float* re, const float* im, float* out, int len) {
        vecmath::magnitude(re, im, out, len);
    });
}

void vDSP_zvphas(const DSPSplitComplex* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N)
{
    splitChunks(A, IA, C, IC, N, [](const float* re, const float* im, float* out, int len) {
        vecmath::atan2(im, re, out, len);
    });
}

void vDSP_zvmul(const DSPSplitComplex* A, vDSP_Stride IA, const DSPSplitComplex* B, vDSP_Stride IB,
                const DSPSplitComplex* C, vDSP_Stride IC, vDSP_Length N, int conjugate)
{
    const float* ar = A->realp;
    const float* ai = A->imagp;
    const float* br = B->realp;
    const float* bi = B->imagp;
    float* cr = C->realp;
    float* ci = C->imagp;
    // conjugate = -1 multiplies by the conjugate of A.
    const float s = conjugate == -1 ? -1.0f : 1.0f;
    // All four parts are loaded before either store, so C may be A or B at equal strides. For 1 +
    // 2i times 3 + 4i this gives -5 + 10i; with conjugate = -1 it gives 11 - 2i.
    strided3(IA, IB, IC, N, [=](vDSP_Stride a, vDSP_Stride b, vDSP_Stride c) {
        const float xr = ar[a], xi = s * ai[a], yr = br[b], yi = bi[b];
        cr[c] = xr * yr - xi * yi;
        ci[c] = xr * yi + xi * yr;
    });
}

// IC counts floats and IZ counts elements of each split array, so packed data uses IC = 2 with IZ
// = 1. vDSP_ztoc follows the same convention.
void vDSP_ctoz(const DSPComplex* C, vDSP_Stride IC, const DSPSplitComplex* Z, vDSP_Stride IZ, vDSP_Length N)
{
    const float* c = reinterpret_cast<const float*>(C);
    float* re = Z->realp;
    float* im = Z->imagp;
    const auto n = static_cast<vDSP_Stride>(N);
    for (vDSP_Stride i = 0; i < n; ++i) {
        // Read both halves first: in-place callers may alias the split arrays with the pairs.
        const float r = c[i * IC], m = c[i * IC + 1];
        re[i * IZ] = r;
        im[i * IZ] = m;
    }
}

void vDSP_ztoc(const DSPSplitComplex* Z, vDSP_Stride IZ, DSPComplex* C, vDSP_Stride IC, vDSP_Length N)
{
    const float* re = Z->realp;
    const float* im = Z->imagp;
    float* c = reinterpret_cast<float*>(C);
    const auto n = static_cast<vDSP_Stride>(N);
    for (vDSP_Stride i = 0; i < n; ++i) {
        const float r = re[i * IZ], m = im[i * IZ];
        c[i * IC] = r;
        c[i * IC + 1] = m;
    }
}

// Row-major product of an M by P matrix and a P by N matrix into M by N. C must not overlap A or
// B, because results are stored while later ones still need the inputs. P = 0 leaves C all zeros.
void vDSP_mmul(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC,
               vDSP_Length M, vDSP_Length N, vDSP_Length P)
{
    const auto m = static_cast<vDSP_Stride>(M), n = static_cast<vDSP_Stride>(N), p = static_cast<vDSP_Stride>(P);
    if (IA == 1 && IB == 1 && IC == 1) {
        // Row of C accumulated across B's rows: the inner loop runs along contiguous memory.
        for (vDSP_Stride i = 0; i < m; ++i) {
            float* c = C + i * n;
            for (vDSP_Stride j = 0; j < n; ++j)
                c[j] = 0.0f;
            for (vDSP_Stride k = 0; k < p; ++k) {
                const float a = A[i * p + k];
                const float* b = B + k * n;
                for (vDSP_Stride j = 0; j < n; ++j)
                    c[j] += a * b[j];
            }
        }
        return;
    }
    // Strides apply to the flattened element index, not to rows: element (i, j) of C sits at (i *
    // n + j) * IC.
    for (vDSP_Stride i = 0; i < m; ++i)
        for (vDSP_Stride j = 0; j < n; ++j) {
            float s = 0.0f;
            for (vDSP_Stride k = 0; k < p; ++k)
                s += A[(i * p + k) * IA] * B[(k * n + j) * IB];
            C[(i * n + j) * IC] = s;
        }
}

namespace {

// Unit-stride input convolution over register tiles: kTile vectors of W lanes hold kTile * W
// outputs for the whole tap loop, so nothing but the input is loaded per tap. Every output is
// summed as the plain loop sums it (from 0, taps in order, each product rounded before it is
// added), so the result does not depend on the vector width or the tile. A tile is written only
// after every input it reads, so C may overlay A (C[i] reads A[i..i+P-1]).
template <int W>
struct ConvKernel {
    typedef float V __attribute__((vector_size(W * 4)));
    // Eight accumulators, the broadcast tap and the loaded input come to ten vectors, which fit
    // the sixteen vector registers of x86-64 without spilling.
    static constexpr vDSP_Stride kTile = 8;

    // TV vectors of outputs from i0, summed over every tap.
    template <int TV>
    __attribute__((always_inline)) static inline void tile(const float* A, const float* F, vDSP_Stride IF, float* C,
                                                           vDSP_Stride IC, vDSP_Stride i0, vDSP_Stride p)
    {
        // Lane l of acc[t] belongs to output i0 + t * W + l. Forced inlining matters: it lets this
        // body be compiled with the AVX target of convUnitAvx rather than the baseline.
        V acc[TV];
        for (int t = 0; t < TV; ++t) acc[t] = V{};
        const float* a0 = A + i0;
        for (vDSP_Stride k = 0; k < p; ++k) {
            const V fv = V{} + F[k * IF];
            for (int t = 0; t < TV; ++t) {
                V x;
                // memcpy makes this an unaligned load, as a0 + k moves by one float per tap.
                std::memcpy(&x, a0 + k + t * W, sizeof x);
                acc[t] += x * fv;
            }
        }
        // Results pass through a buffer because IC may be other than 1.
        float out[TV * W];
        std::memcpy(out, acc, sizeof out);
        for (vDSP_Stride j = 0; j < TV * W; ++j) C[(i0 + j) * IC] = out[j];
    }

    __attribute__((always_inline)) static inline void run(const float* A, const float* F, vDSP_Stride IF, float* C,
                                                          vDSP_Stride IC, vDSP_Stride n, vDSP_Stride p)
    {
        vDSP_Stride i0 = 0;
        // After this loop fewer than 8 * W outputs remain, and each narrower tile halves that
        // bound, so one test per width is enough. For n = 100 and W = 8: one tile of 64, one of
        // 32, then 4 single outputs.
        for (; i0 + kTile * W <= n; i0 += kTile * W) tile<kTile>(A, F, IF, C, IC, i0, p);
        // Short blocks and the rest: narrower tiles, then single outputs.
        if (i0 + 4 * W <= n) {
            tile<4>(A, F, IF, C, IC, i0, p);
            i0 += 4 * W;
        }
        if (i0 + 2 * W <= n) {
            tile<2>(A, F, IF, C, IC, i0, p);
            i0 += 2 * W;
        }
        if (i0 + W <= n) {
            tile<1>(A, F, IF, C, IC, i0, p);
            i0 += W;
        }
        for (; i0 < n; ++i0) {
            float acc = 0.0f;
            const float* a = A + i0;
            for (vDSP_Stride k = 0; k < p; ++k) acc += a[k] * F[k * IF];
            C[i0 * IC] = acc;
        }
    }
};

// Eight lanes where the processor has them; AVX without FMA, so every product is still
// rounded on its own and the two versions agree bit for bit.
__attribute__((target("avx"))) void convUnitAvx(const float* A, const float* F, vDSP_Stride IF, float* C,
                                                vDSP_Stride IC, vDSP_Stride n, vDSP_Stride p)
{
    ConvKernel<8>::run(A, F, IF, C, IC, n, p);
}

void convUnitSse(const float* A, const float* F, vDSP_Stride IF, float* C, vDSP_Stride IC, vDSP_Stride n,
                 vDSP_Stride p)
{
    ConvKernel<4>::run(A, F, IF, C, IC, n, p);
}

// Set during static initialisation. A call from an earlier static constructor would find it false
// and take the four-lane path, with the same results.
const bool g_hasAvx = lanes::hasAvx();

} // namespace

// Computes C[i] as the sum of A[i + k] * F[k], with the filter not reversed: A = {1, 2, 3}, F =
// {1, 10} and N = 2 give 21 and 32. For a true convolution, point F at its last tap and pass a
// negative IF. A must hold N + P - 1 elements.
void vDSP_conv(const float* A, vDSP_Stride IA, const float* F, vDSP_Stride IF, float* C, vDSP_Stride IC,
               vDSP_Length N, vDSP_Length P)
{
    const auto n = static_cast<vDSP_Stride>(N), p = static_cast<vDSP_Stride>(P);
    if (IA == 1) {
        if (g_hasAvx) convUnitAvx(A, F, IF, C, IC, n, p);
        else convUnitSse(A, F, IF, C, IC, n, p);
        return;
    }
    // Strided input: outputs one at a time, each read before it is written.
    for (vDSP_Stride i = 0; i < n; ++i) {
        float acc = 0.0f;
        for (vDSP_Stride k = 0; k < p; ++k) acc += A[(i + k) * IA] * F[k * IF];
        C[i * IC] = acc;
    }
}

void vDSP_hann_window(float* C, vDSP_Length N, int Flag)
{
    // w[n] = 0.5 (1 - cos(2 pi n / N)); normalised: sqrt(2/3) (1 - cos), i.e. unit mean square.
    const double scale = (Flag & vDSP_HANN_NORM) ? 0.8165 : 0.5;
    // The half form writes the first (N + 1) / 2 values: 3 for N = 5, and 4 for N = 8, which stops
    // just short of the peak at index 4.
    const vDSP_Length count = (Flag & vDSP_HALF_WINDOW) ? (N + 1) / 2 : N;
    // Dividing by N rather than N - 1 makes the window periodic: N = 4 gives 0, 0.5, 1, 0.5, and
    // the closing zero would be the next period's first value.
    for (vDSP_Length i = 0; i < count; ++i)
        C[i] = static_cast<float>(scale * (1.0 - std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(N))));
}

// Periodic like the Hann window, but rising from 0.08 to 1 at N / 2. Only the half-window flag has
// an effect here.
void vDSP_hamm_window(float* C, vDSP_Length N, int Flag)
{
    const vDSP_Length count = (Flag & vDSP_HALF_WINDOW) ? (N + 1) / 2 : N;
    for (vDSP_Length i = 0; i < count; ++i)
        C[i] = static_cast<float>(0.54 - 0.46 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(N)));
}

void vDSP_blkman_window(float* C, vDSP_Length N, int Flag)
{
    const vDSP_Length count = (Flag & vDSP_HALF_WINDOW) ? (N + 1) / 2 : N;
    for (vDSP_Length i = 0; i < count; ++i) {
        const double t = 2.0 * M_PI * static_cast<double>(i) / static_cast<double>(N);
        // The three terms cancel to about 0 at the start (0.42 - 0.5 + 0.08) and add up to 1 at
        // the middle, where cos(t) is -1 and cos(2t) is 1.
        C[i] = static_cast<float>(0.42 - 0.5 * std::cos(t) + 0.08 * std::cos(2.0 * t));
    }
}

} // extern "C++"
