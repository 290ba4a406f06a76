// The amp designer's knob-driven blocks: the preamp gain knob and the designer tone stack
// (driven directly, as its owner does): real-time factor at 48000 Hz, blocks of 128, one
// channel.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "dsp/effects/amps_designer/PreampGainKnob.h"
#include "dsp/effects/amps_designer/zemaTonestack.h"
#include "dsp/framework/LibCommon.h"

namespace {
constexpr int kBlock = 128;
constexpr float kRate = 48000.f;

template <class Proc>
void run(benchmark::State& state, Proc proc) {
    // A fixed input each block: feeding the output back would decay into denormals.
    std::vector<float> in(kBlock), out(kBlock);
    for (int i = 0; i < kBlock; ++i) in[i] = float((i * 37) % 17) / 17.f - 0.5f;
    for (auto _ : state) {
        proc(in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double seconds = double(state.iterations()) * kBlock / kRate;
    state.counters["rtf"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

void BM_PreampGainKnob(benchmark::State& state) {
    const DSPLib::RateScope scope(kRate);
    PreampGainKnob k;
    k.setSampleRate(kRate);
    k.setType(int(state.range(0)));
    k.setGainKnob(0.6f);
    run(state, [&](const float* i, float* o) { k.process(i, o, kBlock); });
}

void BM_DesignerTonestack(benchmark::State& state) {
    const DSPLib::RateScope scope(kRate);
    auto ts = std::make_unique<zemaTonestack>();
    ts->setSampleRate(kRate);
    ts->fxOnSampleRateChanged();
    ts->setParameter(0, float(state.range(0)) * 0.001f); // 4: a modelled stack, 9: the parametric EQ
    ts->powerOn(true);
    std::vector<float> buf(kBlock);
    run(state, [&](const float* i, float* o) {
        std::copy(i, i + kBlock, buf.data());
        float* io[1] = {buf.data()};
        ts->process(io, io, kBlock);
        std::copy(buf.begin(), buf.end(), o);
    });
}
} // namespace

BENCHMARK(BM_PreampGainKnob)->Arg(0)->Arg(4)->Arg(5);
BENCHMARK(BM_DesignerTonestack)->Arg(4)->Arg(9);
