// Filter blocks and routing effects: real-time factor at 48000 Hz, blocks of 128.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/framework/LibCommon.h"
#include "dsp/framework/MultiChannelFx.h"

namespace {
constexpr int kBlock = 128;
constexpr float kRate = 48000.f;

// Returns a new vector each time, because the benchmarks process their buffer in place and must
// not share one.
std::vector<float> signal() {
    std::vector<float> b(kBlock);
    for (int i = 0; i < kBlock; ++i) b[size_t(i)] = float((i * 37) % 17) / 17.f - 0.5f;
    return b;
}

// Call after the timed loop, when iterations() is the number of blocks processed: 375 blocks of
// 128 make exactly one second of audio.
void reportRate(benchmark::State& state) {
    const double seconds = double(state.iterations()) * kBlock / kRate;
    state.counters["rtf"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

void BM_BiquadScalar(benchmark::State& state) {
    // The filter is given no rate of its own here, so the global has to be set before setPK.
    LibCommon::sampleRate = kRate;
    FiltBiquad f;
    f.setPK(6.f, 1000.f, 1.f);
    auto b = signal();
    for (auto _ : state) {
        f.process(b.data(), b.data(), kBlock);
        benchmark::DoNotOptimize(b.data());
    }
    reportRate(state);
}
void BM_BiquadVector(benchmark::State& state) {
    LibCommon::sampleRate = kRate;
    FiltBiquad f;
    // Same peak settings and input as the scalar benchmark, so the two results compare process
    // with vDSP_process alone.
    f.setPK(6.f, 1000.f, 1.f);
    auto b = signal();
    for (auto _ : state) {
        f.vDSP_process(b.data(), b.data(), kBlock);
        benchmark::DoNotOptimize(b.data());
    }
    reportRate(state);
}
void BM_OnePoleLowPass(benchmark::State& state) {
    LibCommon::sampleRate = kRate;
    FiltOnePole f;
    f.setLPF(1000.f);
    auto b = signal();
    for (auto _ : state) {
        f.LPF_Process(b.data(), b.data(), kBlock);
        benchmark::DoNotOptimize(b.data());
    }
    reportRate(state);
}

// A routing effect through its holder, stereo, four path buffers.
void routing(benchmark::State& state, const char* id, float mode) {
    // Set before the holder is constructed, so an effect that reads the global during construction
    // finds the benchmark's rate.
    LibCommon::sampleRate = kRate;
    DSPLib::MultiChannelFx fx(id);
    fx.setChannels(2);
    fx.powerOn(true);
    fx.setParameter(0, mode);
    // signal() runs once and the vector copies its result into four separate buffers.
    std::vector<std::vector<float>> bufs(4, signal());
    // These pointers stay valid only while the vectors in bufs are not resized, so bufs must keep
    // its size until the loop ends.
    float* io[4] = {bufs[0].data(), bufs[1].data(), bufs[2].data(), bufs[3].data()};
    // Two channels are declared although io carries four pointers; passing io twice makes the
    // effect write over its input buffers.
    DSPLib::MultiChannelFx::ProcessParam p{2, kBlock, io, io, nullptr};
    for (auto _ : state) {
        fx.process(p);
        benchmark::DoNotOptimize(io[0]);
    }
    reportRate(state);
}
void BM_SplitterFreq(benchmark::State& s) { routing(s, "ZA2.Splitter", 0.001f); }
void BM_SplitterLevel(benchmark::State& s) { routing(s, "ZA2.Splitter", 0.002f); }
void BM_MixerStereoOut(benchmark::State& s) { routing(s, "ZA2.MixerStereoOut", 0.76f); }
void BM_AutoGain(benchmark::State& s) { routing(s, "ZA2.AutoGain", 0.f); }
} // namespace

BENCHMARK(BM_BiquadScalar);
BENCHMARK(BM_BiquadVector);
BENCHMARK(BM_OnePoleLowPass);
BENCHMARK(BM_SplitterFreq);
BENCHMARK(BM_SplitterLevel);
BENCHMARK(BM_MixerStereoOut);
BENCHMARK(BM_AutoGain);
