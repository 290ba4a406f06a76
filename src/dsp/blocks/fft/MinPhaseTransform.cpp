#include "dsp/blocks/fft/MinPhaseTransform.h"

#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

namespace r8b {

namespace {

constexpr int kSlots = 31;

// Bit count of every byte value.
struct OccupancyTable {
    unsigned char v[256];
    constexpr OccupancyTable() : v()
    {
        for (int i = 0; i < 256; ++i) {
            int b = 0;
            for (int x = i; x != 0; x >>= 1)
                ++b;
            v[i] = static_cast<unsigned char>(b);
        }
    }
};
constexpr OccupancyTable kOccupancy;

} // namespace

struct FFTPool {
    CSyncObject StateSync;
    CDSPRealFFT* FFTObjects[kSlots] = {};
    FFTPool()
    {
        // Brings the vector layer's planner lock to life first, so that it outlives this pool
        // at exit and the plans can be destroyed there.
        vDSP_destroy_fftsetup(vDSP_create_fftsetup(1, kFFTRadix2));
    }
    ~FFTPool();
};

namespace {

FFTPool& pool()
{
    static FFTPool p;
    return p;
}

} // namespace

int getBitOccupancy(int v)
{
    if (v <= 0)
        return 1;
    const auto u = static_cast<std::uint32_t>(v);
    if (u >> 24)
        return 24 + kOccupancy.v[u >> 24];
    if (u >> 16)
        return 16 + kOccupancy.v[u >> 16];
    if (u >> 8)
        return 8 + kOccupancy.v[u >> 8];
    return u ? kOccupancy.v[u] : 1;
}

CDSPRealFFT::CDSPRealFFT(int lenBits)
    : LenBits(lenBits), Len(1 << lenBits), InvMulti(2.0 / double(1 << lenBits))
{
    setup = vDSP_create_fftsetup(vDSP_Length(lenBits), kFFTRadix2);
    re = new (std::nothrow) float[size_t(Len / 2 + 1)];
    im = new (std::nothrow) float[size_t(Len / 2 + 1)];
}

CDSPRealFFT::~CDSPRealFFT()
{
    vDSP_destroy_fftsetup(setup);
    delete[] re;
    delete[] im;
}

void CDSPRealFFT::forward(double* a)
{
    const int h = Len / 2;
    if (Len < 2) // a single value is its own transform
        return;
    for (int k = 0; k < h; ++k) {
        re[k] = float(a[2 * k]);
        im[k] = float(a[2 * k + 1]);
    }
    const DSPSplitComplex z{re, im};
    vDSP_fft_zrip(setup, &z, 1, vDSP_Length(LenBits), kFFTDirection_Forward);
    // The layer gives twice the DFT with the -sin sign; the packed layout wants +sin, plain scale.
    a[0] = 0.5 * double(re[0]);
    a[1] = 0.5 * double(im[0]);
    for (int k = 1; k < h; ++k) {
        a[2 * k] = 0.5 * double(re[k]);
        a[2 * k + 1] = -0.5 * double(im[k]);
    }
}

void CDSPRealFFT::inverse(double* a)
{
    const int h = Len / 2;
    if (Len < 2)
        return;
    re[0] = float(a[0]);
    im[0] = float(a[1]);
    for (int k = 1; k < h; ++k) {
        re[k] = float(a[2 * k]);
        im[k] = float(-a[2 * k + 1]);
    }
    const DSPSplitComplex z{re, im};
    vDSP_fft_zrip(setup, &z, 1, vDSP_Length(LenBits), kFFTDirection_Inverse);
    // The layer's inverse is Len times the inverse DFT; the packed layout's is Len/2 times.
    for (int k = 0; k < h; ++k) {
        a[2 * k] = 0.5 * double(re[k]);
        a[2 * k + 1] = 0.5 * double(im[k]);
    }
}

FFTPool::~FFTPool()
{
    for (auto*& head : FFTObjects) {
        while (head) {
            CDSPRealFFT* next = head->Next;
            delete head;
            head = next;
        }
    }
}

CDSPRealFFT* CDSPRealFFTKeeper::acquire(int lenBits)
{
    if (lenBits < 1 || lenBits > kMaxLenBits)
        return nullptr;
    FFTPool& p = pool();
    p.StateSync.acquire();
    CDSPRealFFT* obj = p.FFTObjects[lenBits];
    if (obj) {
        p.FFTObjects[lenBits] = obj->Next;
        obj->Next = nullptr;
    } else {
        // Made under the pool's lock, so one size's plans are never made twice at once.
        obj = new (std::nothrow) CDSPRealFFT(lenBits);
        if (obj && (!obj->setup || !obj->re || !obj->im)) {
            delete obj;
            obj = nullptr;
        }
    }
    p.StateSync.release();
    return obj;
}

void CDSPRealFFTKeeper::release(CDSPRealFFT* object)
{
    if (!object)
        return;
    FFTPool& p = pool();
    p.StateSync.acquire();
    object->Next = p.FFTObjects[object->LenBits];
    p.FFTObjects[object->LenBits] = object;
    p.StateSync.release();
}

CDSPRealFFTKeeper::CDSPRealFFTKeeper(int lenBits) : Object(acquire(lenBits)) {}

CDSPRealFFTKeeper::~CDSPRealFFTKeeper() { release(Object); }

int CDSPRealFFTKeeper::countFree(int lenBits)
{
    if (lenBits < 0 || lenBits >= kSlots)
        return 0;
    FFTPool& p = pool();
    p.StateSync.acquire();
    int n = 0;
    for (const CDSPRealFFT* o = p.FFTObjects[lenBits]; o; o = o->Next)
        ++n;
    p.StateSync.release();
    return n;
}

bool calcMinPhaseTransform(double* kernel, int kernelLen, int lenMult, bool doFinalMul)
{
    if (!kernel || kernelLen < 1)
        return false;
    if (lenMult < 2)
        lenMult = 2;
    const std::int64_t want = std::int64_t(kernelLen) * lenMult;
    if (want - 1 > std::int64_t(1) << CDSPRealFFTKeeper::kMaxLenBits)
        return false;
    const int lenBits = getBitOccupancy(int(want - 1));
    if (lenBits > CDSPRealFFTKeeper::kMaxLenBits)
        return false;
    const int Len = 1 << lenBits;
    const int Len2 = Len / 2;

    CDSPRealFFTKeeper ffto(lenBits);
    if (!ffto.get())
        return false;
    std::vector<double> p(size_t(Len), 0.0);
    std::vector<double> m(size_t(Len2) + 1, 0.0);
    for (int i = 0; i < kernelLen; ++i)
        p[size_t(i)] = kernel[i];

    ffto->forward(p.data());

    // Log magnitude. A minimum-phase kernel is real and positive at DC and at Nyquist alike, so
    // writing a negative DC or Nyquist value back into its spectrum would add a constant (or
    // alternating) offset over the whole Len grid that the truncation to kernelLen then cuts in
    // half. The kernel's polarity is kept instead: the result is the minimum-phase kernel of the
    // magnitude, times the sign of the input's DC.
    constexpr double eps = 1e-50;
    const double polarity = p[0] < 0.0 ? -1.0 : 1.0;
    m[0] = std::fabs(p[0]);
    m[size_t(Len2)] = std::fabs(p[1]);
    p[0] = std::log(std::fabs(p[0]) + eps);
    p[1] = std::log(std::fabs(p[1]) + eps);
    for (int k = 1; k < Len2; ++k) {
        const double re = p[size_t(2 * k)], im = p[size_t(2 * k + 1)];
        m[size_t(k)] = std::sqrt(re * re + im * im);
        p[size_t(2 * k)] = std::log(m[size_t(k)] + eps);
        p[size_t(2 * k + 1)] = 0.0;
    }

    // Odd part of the real cepstrum.
    ffto->inverse(p.data());
    const double inv = 2.0 / double(Len);
    p[0] = 0.0;
    for (int k = 1; k < Len2; ++k)
        p[size_t(k)] *= inv;
    p[size_t(Len2)] = 0.0;
    for (int k = Len2 + 1; k < Len; ++k)
        p[size_t(k)] *= -inv;

    // Its transform's imaginary part is the minimum phase.
    ffto->forward(p.data());
    const double dc = m[0], nyq = m[size_t(Len2)];
    for (int k = 1; k < Len2; ++k) {
        const double phi = p[size_t(2 * k + 1)];
        p[size_t(2 * k)] = m[size_t(k)] * std::cos(phi);
        p[size_t(2 * k + 1)] = m[size_t(k)] * std::sin(phi);
    }
    p[0] = dc;
    p[1] = nyq;

    ffto->inverse(p.data());
    const double scale = (doFinalMul ? inv : 1.0) * polarity;
    for (int i = 0; i < kernelLen; ++i)
        kernel[i] = p[size_t(i)] * scale;
    return true;
}

} // namespace r8b
