// Vector-layer throughput: the biquad routine, FIR convolution and the packed real FFT.
// items/s counts samples (for the FFT, transform points).
#include "platform/vdsp/FirConvolver.h"
#include "platform/vdsp/vDSP.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// The generator starts from the same seed on each call, so runs are comparable, and two calls with
// the same n return the same values.
std::vector<float> noise(size_t n)
{
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> d(-1.f, 1.f);
    std::vector<float> v(n);
    for (auto& x : v)
        x = d(rng);
    return v;
}

void BM_deq22(benchmark::State& state)
{
    const auto n = size_t(state.range(0));
    // The routine finds its two previous inputs and outputs at the front of the arrays: elements 0
    // and 1 are history, 2 to n + 1 are the block.
    auto in = noise(n + 2);
    std::vector<float> out(n + 2, 0.f);
    const float b[5] = {0.0675f, 0.135f, 0.0675f, -1.143f, 0.4128f};
    for (auto _ : state) {
        vDSP_deq22(in.data(), 1, b, out.data(), 1, n);
        // The last two outputs become the history of the next iteration, so the filter's state
        // runs on as in a stream. The feedback coefficients must therefore describe a stable
        // filter, or the output would grow from one iteration to the next.
        out[0] = out[n];
        out[1] = out[n + 1];
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_deq22)->Arg(128)->Arg(4096);

// FIR as the blocks run it: history + block, filter read backwards; blocks of 16 and 32 (a short
// host block, and the same at twice the rate) against 128.
void BM_convFir(benchmark::State& state)
{
    const auto taps = size_t(state.range(0));
    const auto n = size_t(state.range(1));
    // Each output needs taps - 1 samples of history besides its own: 64 taps and a block of 16
    // read 79 samples.
    auto work = noise(n + taps - 1);
    auto h = noise(taps);
    std::vector<float> out(n);
    for (auto _ : state) {
        vDSP_conv(work.data(), 1, h.data() + taps - 1, -1, out.data(), 1, n, taps);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
    state.counters["taps"] = double(taps);
}
BENCHMARK(BM_convFir)->ArgsProduct({{64, 512, 2048}, {16, 32, 128}})->ArgNames({"taps", "block"});

void BM_fftZripRoundTrip(benchmark::State& state)
{
    const auto log2n = vDSP_Length(state.range(0));
    const size_t n = size_t(1) << log2n;
    FFTSetup setup = vDSP_create_fftsetup(log2n, kFFTRadix2);
    auto re = noise(n / 2), im = noise(n / 2);
    DSPSplitComplex z{re.data(), im.data()};
    // A forward and inverse pair of the packed real transform multiplies the data by 2n. For n =
    // 1024 that is 2048, so without this scaling the in-place data would overflow a float after
    // about a dozen iterations.
    const float scale = 1.f / float(2 * n);
    for (auto _ : state) {
        vDSP_fft_zrip(setup, &z, 1, log2n, kFFTDirection_Forward);
        vDSP_fft_zrip(setup, &z, 1, log2n, kFFTDirection_Inverse);
        vDSP_vsmul(re.data(), 1, &scale, re.data(), 1, n / 2);
        vDSP_vsmul(im.data(), 1, &scale, im.data(), 1, n / 2);
        benchmark::DoNotOptimize(re.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
    vDSP_destroy_fftsetup(setup);
}
BENCHMARK(BM_fftZripRoundTrip)->Arg(10)->Arg(12);

void BM_fftZripForward(benchmark::State& state)
{
    const auto log2n = vDSP_Length(state.range(0));
    const size_t n = size_t(1) << log2n;
    FFTSetup setup = vDSP_create_fftsetup(log2n, kFFTRadix2);
    const auto x = noise(n);
    std::vector<float> re(n / 2), im(n / 2);
    DSPSplitComplex z{re.data(), im.data()};
    for (auto _ : state) {
        // The transform overwrites re and im, so they are refilled from x each time and the split
        // is part of the measured time. Stride 2 counts floats, which means adjacent pairs: even
        // samples go to re, odd ones to im.
        vDSP_ctoz(reinterpret_cast<const DSPComplex*>(x.data()), 2, &z, 1, n / 2);
        vDSP_fft_zrip(setup, &z, 1, log2n, kFFTDirection_Forward);
        benchmark::DoNotOptimize(re.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
    vDSP_destroy_fftsetup(setup);
}
BENCHMARK(BM_fftZripForward)->Arg(10)->Arg(12);

} // namespace

// The streaming convolver: taps, partition (-1 direct, 0 automatic), block. Items are samples,
// so the rate reads as cost per sample across block sizes.
void BM_firConvolver(benchmark::State& state)
{
    const int L = int(state.range(0)), part = int(state.range(1)), block = int(state.range(2));
    const size_t nb = static_cast<size_t>(block);
    std::vector<float> h(static_cast<size_t>(L), 0.f), in(nb), out(nb);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    // Dividing by the length keeps the sum of the tap magnitudes at or below 0.5, so the output
    // stays within 0.25 for every filter length.
    for (auto& v : h) v = u(rng) / float(L);
    for (auto& v : in) v = u(rng);
    FirConvolver c;
    c.setLength(L, part);
    c.setTaps(h.data());
    for (auto _ : state) {
        c.process(in.data(), out.data(), block);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * block);
}
BENCHMARK(BM_firConvolver)
    ->ArgsProduct({{128, 256, 512, 1025, 4608}, {-1, 0, 32, 64, 128, 256}, {16, 128}})
    ->ArgNames({"taps", "part", "block"});
