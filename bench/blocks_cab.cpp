// Cabinet convolution paths: real-time factor at 48000 Hz (HD core at its 44100 Hz stream),
// blocks of 128, one channel.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "dsp/blocks/cabinet/CabSim.h"
#include "dsp/blocks/cabinet/HDEngineCabSim.h"
#include "dsp/blocks/cabinet/zemaAmp2CabCelestion.h"
#include "dsp/blocks/cabinet/zemaAmp2CabSim.h"
#include "dsp/framework/LibCommon.h"

namespace {
constexpr unsigned kBlock = 128;

// Of the two callables only proc runs inside the timed loop, so building and configuring the core
// in setup() stays out of the result.
template <class Setup, class Proc>
void run(benchmark::State& state, float rate, Setup setup, Proc proc) {
    const float old = LibCommon::sampleRate;
    // Set before setup() so that a core reading the global while it is built or configured sees
    // the same rate the result is computed with.
    LibCommon::sampleRate = rate;
    auto core = setup();
    // A fixed input each block: feeding the output back would decay into denormals.
    std::vector<float> in(kBlock), out(kBlock);
    // 37 and 17 share no factor, so the samples visit all 17 levels before repeating, from -0.5 to
    // 16/17 - 0.5 = 0.44.
    for (unsigned i = 0; i < kBlock; ++i) in[i] = float((i * 37) % 17) / 17.f - 0.5f;
    for (auto _ : state) {
        proc(*core, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // kIsRate divides this by the measured time: 1000 iterations at 48000 Hz hold 2.667 s of
    // audio, so 0.01 s of CPU gives about 267.
    const double seconds = double(state.iterations()) * kBlock / rate;
    state.counters["rtf"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    LibCommon::sampleRate = old;
}

void BM_CabSim(benchmark::State& state) {
    run(state, 48000.f, [] { auto c = std::make_unique<CabSim>(); c->setType(10); return c; },
        [](CabSim& c, const float* i, float* o) { c.vDSP_firProcess(i, o, kBlock); });
}
void BM_zemaAmp2CabSim(benchmark::State& state) {
    run(state, 48000.f, [] { auto c = std::make_unique<zemaAmp2CabSim>(); c->setType(0, 20, 2); return c; },
        [](zemaAmp2CabSim& c, const float* i, float* o) { c.vDSP_Process(i, o, kBlock); });
}
void BM_zemaAmp2CabCelestion(benchmark::State& state) {
    run(state, 48000.f, [] { auto c = std::make_unique<zemaAmp2CabCelestion>(); c->setType(14, 1, 0); return c; },
        [](zemaAmp2CabCelestion& c, const float* i, float* o) { c.vDSP_Process(i, o, kBlock); });
}
void BM_HDEngineCabSim(benchmark::State& state) {
    // Lives outside the lambda, which captures it by reference, so its allocation is not timed.
    std::vector<float> room(kBlock);
    run(state, 44100.f, [] { auto c = std::make_unique<HDEngineCabSim>(); c->setPosition(0.5f, 0.f, 0.5f); return c; },
        [&](HDEngineCabSim& c, const float* i, float* o) {
            // Both calls read the same input block and both are timed, so the figure is their
            // combined cost.
            c.vDSP_RoomProcess(i, room.data(), kBlock);
            c.vDSP_Process(i, o, kBlock);
        });
}
} // namespace

BENCHMARK(BM_CabSim);
BENCHMARK(BM_zemaAmp2CabSim);
BENCHMARK(BM_zemaAmp2CabCelestion);
BENCHMARK(BM_HDEngineCabSim);
