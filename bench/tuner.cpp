// Tuner and pitch detector: real-time factor of one mono instance at 48000 Hz, blocks of 128.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/tuner/PvPitchDetector.h"
#include "dsp/tuner/Tuner.h"

namespace {
constexpr int kBlock = 128;
constexpr float kRate = 48000.f;

// A second of a plucked-like tone, cycled block by block.
struct Signal {
    std::vector<float> x;
    size_t at = 0;
    Signal() : x(size_t(kRate)) {
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = float(0.5 * std::exp(-3.0 * double(i) / kRate) * std::sin(2 * M_PI * 196.0 * double(i) / kRate) +
                         0.1 * std::sin(2 * M_PI * 587.3 * double(i) / kRate));
    }
    // Returns a pointer into x itself, not a copy, so a caller that writes through it changes the
    // signal for later laps.
    float* next() {
        float* p = x.data() + at;
        at += kBlock;
        // One second is 48000 samples, exactly 375 blocks of 128, so the wrap comes after the last
        // whole block and no sample is skipped. Without it the next caller would read past the end
        // of the vector.
        if (at + kBlock > x.size()) at = 0;
        return p;
    }
};

void reportRate(benchmark::State& state) {
    // 375 iterations stand for one second of audio. kIsRate then divides by the measured time, so
    // 3750 iterations done in 0.1 s read as 100.
    const double seconds = double(state.iterations()) * kBlock / kRate;
    state.counters["rtf"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

void BM_Tuner(benchmark::State& state) {
    std::unique_ptr<ITuner> t(ITuner::create());
    t->setSampleRate(kRate);
    Signal s;
    for (auto _ : state) {
        float* p = s.next();
        t->process(&p, &p, kBlock);
        benchmark::DoNotOptimize(t->getParameter(1));
    }
    reportRate(state);
}
BENCHMARK(BM_Tuner);

void BM_PitchDetector(benchmark::State& state) {
    auto d = std::make_unique<PvPitchDetector>();
    d->setSensitivity(0.5f);
    d->setSampleRate(kRate);
    d->reset();
    Signal s;
    for (auto _ : state) {
        d->detect_process(s.next(), kBlock);
        benchmark::DoNotOptimize(d->getDetectedPitchFreq());
    }
    reportRate(state);
}
BENCHMARK(BM_PitchDetector);
} // namespace
