#pragma once

// Minimum-phase counterpart of a FIR kernel by the real-cepstrum method, over a pooled real FFT.
// The transform allocates and takes a lock: call it from build or loader threads, never from the
// audio thread.

#include <mutex>

#include "platform/vdsp/vDSP.h"

namespace r8b {

struct FFTPool;

// Recursive mutex guarding the FFT pool.
class CSyncObject {
public:
    void acquire() { m_mutex.lock(); }
    void release() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

// Number of binary digits of v (at least 1): 0 -> 1, 1 -> 1, 2..3 -> 2, 4..7 -> 3 ...
int getBitOccupancy(int v);

// One real FFT of 2^LenBits double values in the classic packed layout: after forward(),
// a[0] = R[0], a[1] = R[Len/2], a[2k] = R[k], a[2k+1] = I[k] with R[k] = sum a[j] cos(2 pi jk/Len)
// and I[k] = sum a[j] sin(2 pi jk/Len) (+sin). inverse() reads the same layout, unscaled, so
// forward then inverse multiplies by Len/2. Computed in single precision on the vector layer.
class CDSPRealFFT {
public:
    int getLenBits() const { return LenBits; }
    int getLen() const { return Len; }
    double getInvMulti() const { return InvMulti; }
    void forward(double* a);
    void inverse(double* a);

private:
    friend class CDSPRealFFTKeeper;
    friend struct FFTPool;
    explicit CDSPRealFFT(int lenBits);
    ~CDSPRealFFT();
    CDSPRealFFT(const CDSPRealFFT&) = delete;
    CDSPRealFFT& operator=(const CDSPRealFFT&) = delete;

    int LenBits;
    int Len;
    double InvMulti;
    CDSPRealFFT* Next = nullptr;
    FFTSetup setup = nullptr;
    float* re = nullptr; // Len/2 + 1
    float* im = nullptr;
};

// Holds one FFT object of a size from the process-wide pool for its lifetime.
class CDSPRealFFTKeeper {
public:
    static constexpr int kMaxLenBits = 24; // the vector layer's largest transform

    explicit CDSPRealFFTKeeper(int lenBits);
    ~CDSPRealFFTKeeper();
    CDSPRealFFTKeeper(const CDSPRealFFTKeeper&) = delete;
    CDSPRealFFTKeeper& operator=(const CDSPRealFFTKeeper&) = delete;

    // Null when the size is out of range or the plan could not be made.
    CDSPRealFFT* operator->() const { return Object; }
    CDSPRealFFT* get() const { return Object; }

    // Free objects of a size in the pool (for checks and diagnostics).
    static int countFree(int lenBits);

private:
    CDSPRealFFT* Object = nullptr;
    static CDSPRealFFT* acquire(int lenBits);
    static void release(CDSPRealFFT* object);
};

// Replaces kernel[0..kernelLen-1] with its minimum-phase counterpart on the Len-point grid,
// Len = the smallest power of two >= kernelLen * lenMult (lenMult below 2 counts as 2). A
// request beyond the largest transform, or an empty kernel, leaves the kernel unchanged and
// returns false.
bool calcMinPhaseTransform(double* kernel, int kernelLen, int lenMult = 2, bool doFinalMul = true);

} // namespace r8b
