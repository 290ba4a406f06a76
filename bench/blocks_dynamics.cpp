// Amp dynamics blocks: real-time factor at 48000 Hz, blocks of 128, one channel.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "dsp/blocks/dynamics/Limiter.h"
#include "dsp/blocks/designer/PowerampMasterKnob.h"
#include "dsp/blocks/dynamics/zemaOnePostComp.h"
#include "dsp/framework/LibCommon.h"

namespace {
// Being a namespace-scope constant, it can be used in the lambdas below without a capture.
constexpr int kBlock = 128;

// setup must return a pointer-like owner, since proc receives *block; the block lives until run
// returns.
template <class Setup, class Proc>
void run(benchmark::State& state, Setup setup, Proc proc) {
    const float rate = 48000.f;
    const float old = LibCommon::sampleRate;
    LibCommon::sampleRate = rate;
    // The library may call a benchmark function several times while it settles the iteration
    // count, and each call starts here with a newly built block.
    auto block = setup();
    std::vector<float> in(kBlock), out(kBlock);
    // Repeats every 17 samples; sample 2, for example, is 74 % 17 = 6, giving 6/17 - 0.5 = -0.15.
    for (int i = 0; i < kBlock; ++i) in[size_t(i)] = float((i * 37) % 17) / 17.f - 0.5f;
    for (auto _ : state) {
        proc(*block, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double seconds = double(state.iterations()) * kBlock / rate;
    state.counters["rtf"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    // Puts the global back so that a benchmark run later does not inherit this rate.
    LibCommon::sampleRate = old;
}

// This process takes arrays of channel pointers, so the lambda passes the addresses of its own
// pointer parameters as one-element arrays.
void BM_PostComp(benchmark::State& state) {
    run(state, [] {
            auto c = std::make_unique<zemaOnePostComp>();
            c->powerOn(true);
            return c;
        },
        [](zemaOnePostComp& c, float* i, float* o) { c.process(&i, &o, kBlock); });
}
void BM_Limiter(benchmark::State& state) {
    run(state, [] {
            auto l = std::make_unique<Limiter>();
            l->setSampleRate(48000.f);
            l->setGain(0.5f);
            return l;
        },
        [](Limiter& l, const float* i, float* o) { l.process(i, o, kBlock); });
}
void BM_PowerampMasterKnob(benchmark::State& state) {
    run(state, [] {
            auto m = std::make_unique<PowerampMasterKnob>();
            // The rate is given to the object as well as the global, and before the type and knob,
            // so those setters run with it already in place.
            m->setSampleRate(48000.f);
            m->setType(4);
            m->setMasterKnob(0.6f);
            return m;
        },
        [](PowerampMasterKnob& m, const float* i, float* o) { m.process(i, o, kBlock); });
}
} // namespace

BENCHMARK(BM_PostComp);
BENCHMARK(BM_Limiter);
BENCHMARK(BM_PowerampMasterKnob);
