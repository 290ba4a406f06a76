#include "platform/vdsp/vDSP.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

extern "C++" {

void vDSP_deq22(const float* A, vDSP_Stride IA, const float* B, float* C, vDSP_Stride IC, vDSP_Length N)
{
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
    const auto n = static_cast<vDSP_Stride>(N);
    if (IA == 1 && IB == 1 && IC == 1) {
        for (vDSP_Stride i = 0; i < n; ++i)
            f(i, i, i);
    } else {
        for (vDSP_Stride i = 0; i < n; ++i)
            f(i * IA, i * IB, i * IC);
    }
}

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

void vDSP_vsub(const float* B, vDSP_Stride IB, const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N)
{
    strided3(IA, IB, IC, N, [=](vDSP_Stride a, vDSP_Stride b, vDSP_Stride c) { C[c] = A[a] - B[b]; });
}

void vDSP_vmul(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC, vDSP_Length N)
{
    strided3(IA, IB, IC, N, [=](vDSP_Stride a, vDSP_Stride b, vDSP_Stride c) { C[c] = A[a] * B[b]; });
}

void vDSP_vdiv(const float* B, vDSP_Stride IB, const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N)
{
    strided3(IA, IB, IC, N, [=](vDSP_Stride a, vDSP_Stride b, vDSP_Stride c) { C[c] = A[a] / B[b]; });
}

void vDSP_vma(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, const float* C, vDSP_Stride IC, float* D,
              vDSP_Stride ID, vDSP_Length N)
{
    const auto n = static_cast<vDSP_Stride>(N);
    for (vDSP_Stride i = 0; i < n; ++i)
        D[i * ID] = A[i * IA] * B[i * IB] + C[i * IC];
}

void vDSP_vsmul(const float* A, vDSP_Stride IA, const float* B, float* C, vDSP_Stride IC, vDSP_Length N)
{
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
    strided2(IA, IC, N, [=](vDSP_Stride a, vDSP_Stride c) { C[c] = A[a] / b; });
}

void vDSP_vsma(const float* A, vDSP_Stride IA, const float* B, const float* C, vDSP_Stride IC, float* D,
               vDSP_Stride ID, vDSP_Length N)
{
    const float b = *B;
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
        D[d] = x < lo ? lo : (x > hi ? hi : x);
    });
}

void vDSP_vlim(const float* A, vDSP_Stride IA, const float* B, const float* C, float* D, vDSP_Stride ID, vDSP_Length N)
{
    const float t = *B, c = *C;
    strided2(IA, ID, N, [=](vDSP_Stride a, vDSP_Stride d) { D[d] = A[a] >= t ? c : -c; });
}

void vDSP_vmax(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC, vDSP_Length N)
{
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
    if (N == 0) {
        *C = 0.0f;
        return;
    }
    vDSP_sve(A, IA, C, N);
    *C /= static_cast<float>(N);
}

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
        if (v > m) {
            m = v;
            at = i * static_cast<vDSP_Length>(IA);
        }
    }
    *C = m;
    *I = at;
}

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
        C[c] = x != x ? 0 : static_cast<int>(x < lo ? lo : (x > hi ? hi : x));
    });
}

void vDSP_vflt32(const int* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N)
{
    strided2(IA, IC, N, [=](vDSP_Stride a, vDSP_Stride c) { C[c] = static_cast<float>(A[a]); });
}

void vDSP_rect(const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N)
{
    const auto n = static_cast<vDSP_Stride>(N);
    for (vDSP_Stride i = 0; i < n; ++i) {
        const float mag = A[i * IA], ang = A[i * IA + 1];
        C[i * IC] = mag * std::cos(ang);
        C[i * IC + 1] = mag * std::sin(ang);
    }
}

void vDSP_polar(const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N)
{
    const auto n = static_cast<vDSP_Stride>(N);
    for (vDSP_Stride i = 0; i < n; ++i) {
        const float x = A[i * IA], y = A[i * IA + 1];
        C[i * IC] = std::sqrt(x * x + y * y);
        C[i * IC + 1] = std::atan2(y, x);
    }
}

void vDSP_zvmags(const DSPSplitComplex* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N)
{
    const float* re = A->realp;
    const float* im = A->imagp;
    strided2(IA, IC, N, [=](vDSP_Stride a, vDSP_Stride c) { C[c] = re[a] * re[a] + im[a] * im[a]; });
}

void vDSP_zvabs(const DSPSplitComplex* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N)
{
    const float* re = A->realp;
    const float* im = A->imagp;
    strided2(IA, IC, N, [=](vDSP_Stride a, vDSP_Stride c) { C[c] = std::sqrt(re[a] * re[a] + im[a] * im[a]); });
}

void vDSP_zvphas(const DSPSplitComplex* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N)
{
    const float* re = A->realp;
    const float* im = A->imagp;
    strided2(IA, IC, N, [=](vDSP_Stride a, vDSP_Stride c) { C[c] = std::atan2(im[a], re[a]); });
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
    strided3(IA, IB, IC, N, [=](vDSP_Stride a, vDSP_Stride b, vDSP_Stride c) {
        const float xr = ar[a], xi = s * ai[a], yr = br[b], yi = bi[b];
        cr[c] = xr * yr - xi * yi;
        ci[c] = xr * yi + xi * yr;
    });
}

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
    for (vDSP_Stride i = 0; i < m; ++i)
        for (vDSP_Stride j = 0; j < n; ++j) {
            float s = 0.0f;
            for (vDSP_Stride k = 0; k < p; ++k)
                s += A[(i * p + k) * IA] * B[(k * n + j) * IB];
            C[(i * n + j) * IC] = s;
        }
}

namespace {

// One block of exactly 4*V outputs over contiguous input, the accumulators held in vector
// registers for the whole tap loop: this keeps short calls (a 16-sample block, or 32 at twice the
// rate) as cheap per sample as long ones. Each lane adds its taps in the same order as the
// general loop below, with a separate multiply and add, so both give the same bits.
typedef float ConvV4 __attribute__((vector_size(16)));

template <int V>
inline void convFixed(const float* a0, const float* F, vDSP_Stride IF, vDSP_Stride p, float* C, vDSP_Stride IC)
{
    ConvV4 acc[V];
    for (int v = 0; v < V; ++v)
        acc[v] = ConvV4{0.0f, 0.0f, 0.0f, 0.0f};
    for (vDSP_Stride k = 0; k < p; ++k) {
        const float f = F[k * IF];
        const ConvV4 fv = {f, f, f, f};
        const float* a = a0 + k;
        for (int v = 0; v < V; ++v) {
            ConvV4 x;
            std::memcpy(&x, a + 4 * v, sizeof x);
            acc[v] += x * fv;
        }
    }
    for (int v = 0; v < V; ++v)
        for (int j = 0; j < 4; ++j)
            C[(4 * v + j) * IC] = acc[v][j];
}

// Any block length over contiguous input, four taps per pass over the accumulators (still
// tap by tap in order for each output).
inline void convBlock(const float* a0, const float* F, vDSP_Stride IF, vDSP_Stride p, float* acc, vDSP_Stride len)
{
    for (vDSP_Stride j = 0; j < len; ++j)
        acc[j] = 0.0f;
    vDSP_Stride k = 0;
    for (; k + 4 <= p; k += 4) {
        const float f0 = F[k * IF], f1 = F[(k + 1) * IF], f2 = F[(k + 2) * IF], f3 = F[(k + 3) * IF];
        const float* a = a0 + k;
        for (vDSP_Stride j = 0; j < len; ++j) {
            float s = acc[j];
            s += a[j] * f0;
            s += a[j + 1] * f1;
            s += a[j + 2] * f2;
            s += a[j + 3] * f3;
            acc[j] = s;
        }
    }
    for (; k < p; ++k) {
        const float f = F[k * IF];
        const float* a = a0 + k;
        for (vDSP_Stride j = 0; j < len; ++j)
            acc[j] += a[j] * f;
    }
}

} // namespace

void vDSP_conv(const float* A, vDSP_Stride IA, const float* F, vDSP_Stride IF, float* C, vDSP_Stride IC,
               vDSP_Length N, vDSP_Length P)
{
    const auto n = static_cast<vDSP_Stride>(N), p = static_cast<vDSP_Stride>(P);
    // Outputs in blocks held in a local accumulator: the tap loop runs over contiguous input, and
    // each block is written only after every input it reads, so C may overlay A (C[i] reads A[i..i+P-1]).
    constexpr vDSP_Stride kBlock = 64;
    float acc[kBlock];
    for (vDSP_Stride i0 = 0; i0 < n; i0 += kBlock) {
        const vDSP_Stride len = std::min(kBlock, n - i0);
        if (IA == 1) {
            const float* a0 = A + i0;
            if (len == 16) {
                convFixed<4>(a0, F, IF, p, C + i0 * IC, IC);
                continue;
            }
            if (len == 32) {
                convFixed<8>(a0, F, IF, p, C + i0 * IC, IC);
                continue;
            }
            convBlock(a0, F, IF, p, acc, len);
        } else {
            for (vDSP_Stride j = 0; j < len; ++j)
                acc[j] = 0.0f;
            for (vDSP_Stride k = 0; k < p; ++k) {
                const float f = F[k * IF];
                for (vDSP_Stride j = 0; j < len; ++j)
                    acc[j] += A[(i0 + j + k) * IA] * f;
            }
        }
        for (vDSP_Stride j = 0; j < len; ++j)
            C[(i0 + j) * IC] = acc[j];
    }
}

void vDSP_hann_window(float* C, vDSP_Length N, int Flag)
{
    // w[n] = 0.5 (1 - cos(2 pi n / N)); normalised: sqrt(2/3) (1 - cos), i.e. unit mean square.
    const double scale = (Flag & vDSP_HANN_NORM) ? 0.8165 : 0.5;
    const vDSP_Length count = (Flag & vDSP_HALF_WINDOW) ? (N + 1) / 2 : N;
    for (vDSP_Length i = 0; i < count; ++i)
        C[i] = static_cast<float>(scale * (1.0 - std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(N))));
}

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
        C[i] = static_cast<float>(0.42 - 0.5 * std::cos(t) + 0.08 * std::cos(2.0 * t));
    }
}

} // extern "C++"
