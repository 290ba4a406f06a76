// Transforms on a prepared set-up must not allocate: malloc is interposed (glibc) and counted
// while armed.
#include "platform/vdsp/FirConvolver.h"
#include "platform/vdsp/vDSP.h"

#include <gtest/gtest.h>

#include <fftw3.h>

#include <atomic>
#include <cstdlib>
#include <vector>

// Sanitizers interpose malloc themselves; under them the counting below is left out.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OV_MALLOC_COUNTED 0
namespace {
// Declared here too because the tests skip with a plain if, so their bodies still compile under a
// sanitizer.
std::atomic<bool> armed{false};
std::atomic<int> allocations{0};
} // namespace
#else
#define OV_MALLOC_COUNTED 1
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);

namespace {
// Both have constant initial values, so they are ready for malloc calls made before main starts.
std::atomic<bool> armed{false};
std::atomic<int> allocations{0};
} // namespace

// Takes the place of malloc for the whole process, FFTW included. It forwards to glibc's own entry
// point, since calling malloc here would recurse; the blocks still come from glibc's heap, so the
// ordinary free releases them.
extern "C" void* malloc(size_t n)
{
    if (armed.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}

extern "C" void* calloc(size_t n, size_t s)
{
    if (armed.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, s);
}

extern "C" void* realloc(void* p, size_t n)
{
    if (armed.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}

extern "C" void* memalign(size_t align, size_t n)
{
    if (armed.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(align, n);
}

// Goes through memalign, which does the counting, so one request counts once.
extern "C" void* aligned_alloc(size_t align, size_t n)
{
    return memalign(align, n);
}

extern "C" int posix_memalign(void** p, size_t align, size_t n)
{
    *p = memalign(align, n);
    return *p ? 0 : 12; // ENOMEM
}

#endif

namespace {

// Shows that the counter sees allocations made inside FFTW; without this, the zero counts expected
// below would prove little.
TEST(VDspNoAllocation, CounterSeesLibraryAllocations)
{
    if (!OV_MALLOC_COUNTED) GTEST_SKIP() << "malloc belongs to the sanitizer";
    allocations = 0;
    armed = true;
    float* f = fftwf_alloc_real(1000);
    // Disarmed before the assertion, so that anything GoogleTest allocates stays out of the count.
    armed = false;
    EXPECT_GE(allocations.load(), 1);
    fftwf_free(f);
}

TEST(VDspNoAllocation, TransformsAndConvolutionDoNotAllocate)
{
    if (!OV_MALLOC_COUNTED) GTEST_SKIP() << "malloc belongs to the sanitizer";
    const vDSP_Length maxLog2 = 18;
    FFTSetup s = vDSP_create_fftsetup(maxLog2, kFFTRadix2);
    ASSERT_NE(s, nullptr);
    // Sized for the largest complex transform, 2^18 points; every smaller length reuses the front
    // of the same arrays.
    std::vector<float> re(size_t(1) << maxLog2, 0.25f), im(size_t(1) << maxLog2, -0.5f), out(4096);
    DSPSplitComplex z{re.data(), im.data()};
    // 4096 outputs with 2048 taps read 4096 + 2047 = 6143 input samples.
    std::vector<float> a(4096 + 2047, 0.1f), h(2048, 0.01f);
    allocations = 0;
    armed = true;
    for (vDSP_Length L = 1; L <= maxLog2; ++L) {
        vDSP_fft_zrip(s, &z, 1, L, kFFTDirection_Forward);
        vDSP_fft_zrip(s, &z, 1, L, kFFTDirection_Inverse);
        vDSP_fft_zip(s, &z, 1, L, kFFTDirection_Forward);
        vDSP_fft_zip(s, &z, 1, L, kFFTDirection_Inverse);
    }
    // Starting at the last tap with stride -1 walks the taps backwards to h[0], giving convolution
    // rather than correlation.
    vDSP_conv(a.data(), 1, h.data() + 2047, -1, out.data(), 1, 4096, 2048);
    armed = false;
    EXPECT_EQ(allocations.load(), 0);
    vDSP_destroy_fftsetup(s);
}

TEST(VDspNoAllocation, StreamingConvolutionDoesNotAllocate)
{
    if (!OV_MALLOC_COUNTED) GTEST_SKIP() << "malloc belongs to the sanitizer";
    std::vector<float> h(4608, 0.001f), buf(4096, 0.2f);
    for (int partition : {-1, 0, 16}) {
        FirConvolver c;
        // Sizing and the first tap load happen before arming, so they may allocate.
        c.setLength(int(h.size()), partition);
        c.setTaps(h.data());
        allocations = 0;
        armed = true;
        // Runs in place, from a single sample up to the whole buffer.
        for (int n : {1, 16, 100, 4096}) c.process(buf.data(), buf.data(), n);
        // Reloading taps of an unchanged length and clearing the history are held to the same zero
        // count as processing.
        c.setTaps(h.data());
        c.clearHistory();
        armed = false;
        EXPECT_EQ(allocations.load(), 0) << "partition " << partition;
    }
}

} // namespace
