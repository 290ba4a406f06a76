#pragma once
// Vector layer: the vector, FFT, convolution and window operations the DSP code calls,
// with the argument conventions of the platform library it was written against.
// Plain loops that the compiler vectorises; the FFT runs on FFTW (single precision).

#include <cstddef>

typedef long vDSP_Stride;
typedef unsigned long vDSP_Length;
typedef unsigned long FFTRadix;
typedef int FFTDirection;

enum { kFFTRadix2 = 0, kFFTRadix3 = 1, kFFTRadix5 = 2 };
enum { kFFTDirection_Forward = 1, kFFTDirection_Inverse = -1 };
enum { vDSP_HALF_WINDOW = 1, vDSP_HANN_DENORM = 0, vDSP_HANN_NORM = 2 };

struct DSPComplex {
    float real;
    float imag;
};
struct DSPSplitComplex {
    float* realp;
    float* imagp;
};

typedef struct OpaqueFFTSetup* FFTSetup;

extern "C++" {

// Biquad over a vector: C[n] = A[n]B0 + A[n-1]B1 + A[n-2]B2 - C[n-1]B3 - C[n-2]B4 for n = 2..N+1;
// A and C hold N+2 elements, the first two being the previous state. A == C (same stride) is allowed:
// every input is read before its place is overwritten.
void vDSP_deq22(const float* A, vDSP_Stride IA, const float* B, float* C, vDSP_Stride IC, vDSP_Length N);
// Correlation when IF > 0, convolution when F points at the last tap and IF < 0:
// C[n] = sum_p A[n+p] F[p*IF], n < N, p < P. A holds N + P - 1 elements. C may be A itself.
void vDSP_conv(const float* A, vDSP_Stride IA, const float* F, vDSP_Stride IF, float* C, vDSP_Stride IC,
               vDSP_Length N, vDSP_Length P);

void vDSP_vadd(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC, vDSP_Length N);
// C = A - B (note the argument order: B first)
void vDSP_vsub(const float* B, vDSP_Stride IB, const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_vmul(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC, vDSP_Length N);
// C = A / B (note the argument order: B first)
void vDSP_vdiv(const float* B, vDSP_Stride IB, const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N);
// D = A*B + C (all vectors)
void vDSP_vma(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, const float* C, vDSP_Stride IC, float* D,
              vDSP_Stride ID, vDSP_Length N);
void vDSP_vsmul(const float* A, vDSP_Stride IA, const float* B, float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_vsadd(const float* A, vDSP_Stride IA, const float* B, float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_vsdiv(const float* A, vDSP_Stride IA, const float* B, float* C, vDSP_Stride IC, vDSP_Length N); // C = A / *B
// D = A*B + C (B scalar, C vector)
void vDSP_vsma(const float* A, vDSP_Stride IA, const float* B, const float* C, vDSP_Stride IC, float* D,
               vDSP_Stride ID, vDSP_Length N);
// D = A*B + C (B and C scalars)
void vDSP_vsmsa(const float* A, vDSP_Stride IA, const float* B, const float* C, float* D, vDSP_Stride ID, vDSP_Length N);
void vDSP_vsq(const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_vabs(const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_vneg(const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_vmax(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_vmin(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_vfill(const float* A, float* C, vDSP_Stride IC, vDSP_Length N); // C = *A
void vDSP_vclr(float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_vramp(const float* A, const float* B, float* C, vDSP_Stride IC, vDSP_Length N); // C[n] = *A + n * *B
// Clip to [B, C]
void vDSP_vclip(const float* A, vDSP_Stride IA, const float* B, const float* C, float* D, vDSP_Stride ID, vDSP_Length N);
// D = A >= B ? C : -C
void vDSP_vlim(const float* A, vDSP_Stride IA, const float* B, const float* C, float* D, vDSP_Stride ID, vDSP_Length N);
// C = sum of A
void vDSP_sve(const float* A, vDSP_Stride IA, float* C, vDSP_Length N);
void vDSP_svesq(const float* A, vDSP_Stride IA, float* C, vDSP_Length N); // sum of squares
void vDSP_meanv(const float* A, vDSP_Stride IA, float* C, vDSP_Length N);
void vDSP_rmsqv(const float* A, vDSP_Stride IA, float* C, vDSP_Length N);
void vDSP_maxv(const float* A, vDSP_Stride IA, float* C, vDSP_Length N);
void vDSP_minv(const float* A, vDSP_Stride IA, float* C, vDSP_Length N);
void vDSP_maxmgv(const float* A, vDSP_Stride IA, float* C, vDSP_Length N); // largest magnitude
// Largest value and its index (in elements of A's memory, i.e. n * IA)
void vDSP_maxvi(const float* A, vDSP_Stride IA, float* C, vDSP_Length* I, vDSP_Length N);
// C (M x N) = A (M x P) * B (P x N), row-major
void vDSP_mmul(const float* A, vDSP_Stride IA, const float* B, vDSP_Stride IB, float* C, vDSP_Stride IC,
               vDSP_Length M, vDSP_Length N, vDSP_Length P);
// C = alpha * log10(A / B); F = 0: power (alpha 10), F = 1: amplitude (alpha 20)
void vDSP_vdbcon(const float* A, vDSP_Stride IA, const float* B, float* C, vDSP_Stride IC, vDSP_Length N,
                 unsigned int F);
// Truncates toward zero; out-of-range values saturate, NaN gives 0.
void vDSP_vfix32(const float* A, vDSP_Stride IA, int* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_vflt32(const int* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N);
// Polar (magnitude, angle) pairs to rectangular (x, y) pairs and back. Strides count floats:
// 2 for packed pairs. In place is allowed.
void vDSP_rect(const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_polar(const float* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_zvmags(const DSPSplitComplex* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_zvabs(const DSPSplitComplex* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N);
void vDSP_zvphas(const DSPSplitComplex* A, vDSP_Stride IA, float* C, vDSP_Stride IC, vDSP_Length N); // (-pi, pi]
// C = A * B, or conj(A) * B when conjugate is -1
void vDSP_zvmul(const DSPSplitComplex* A, vDSP_Stride IA, const DSPSplitComplex* B, vDSP_Stride IB,
                const DSPSplitComplex* C, vDSP_Stride IC, vDSP_Length N, int conjugate);
// Interleaved to split and back. IC counts floats (2 = consecutive pairs, as for real data viewed
// as pairs); IZ counts elements of the split arrays.
void vDSP_ctoz(const DSPComplex* C, vDSP_Stride IC, const DSPSplitComplex* Z, vDSP_Stride IZ, vDSP_Length N);
void vDSP_ztoc(const DSPSplitComplex* Z, vDSP_Stride IZ, DSPComplex* C, vDSP_Stride IC, vDSP_Length N);
// Windows of N points, periodic form (w[n] over n/N). Hann: vDSP_HANN_DENORM 0.5(1 - cos),
// vDSP_HANN_NORM 0.8165(1 - cos); vDSP_HALF_WINDOW computes only the first (N+1)/2 points.
void vDSP_hann_window(float* C, vDSP_Length N, int Flag);
void vDSP_hamm_window(float* C, vDSP_Length N, int Flag); // 0.54 - 0.46 cos
void vDSP_blkman_window(float* C, vDSP_Length N, int Flag); // 0.42 - 0.5 cos + 0.08 cos 2

// FFT set-up for every size up to 2^log2n (log2n <= 24; null when out of range); made and destroyed
// outside the audio thread. Transforms never allocate (complex ones above 2^18 points may, inside
// FFTW: such sizes are for off-line work); one set-up is used by one thread at a time.
// Destroying a null set-up is harmless. A log2n above the set-up's leaves the data unchanged.
FFTSetup vDSP_create_fftsetup(vDSP_Length log2n, FFTRadix radix);
void vDSP_destroy_fftsetup(FFTSetup setup);
// In-place real FFT in the packed layout: forward gives 2x the DFT, with realp[0] = DC and
// imagp[0] = Nyquist; inverse gives N x the inverse transform (no 1/N scaling).
void vDSP_fft_zrip(FFTSetup setup, const DSPSplitComplex* C, vDSP_Stride IC, vDSP_Length log2n, FFTDirection direction);
// In-place complex FFT, unscaled both ways.
void vDSP_fft_zip(FFTSetup setup, const DSPSplitComplex* C, vDSP_Stride IC, vDSP_Length log2n, FFTDirection direction);

} // extern "C++"
