// Phase-vocoder shifters, the spectral swell and the synth analysis: real-time factor of one mono
// instance at 48000 Hz, blocks of 128.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dsp/blocks/pitch/PvGetSynthInfo.h"
#include "dsp/blocks/pitch/PvPitchShiftDn.h"
#include "dsp/blocks/pitch/PvPitchShiftUp.h"
#include "dsp/blocks/pitch/PvPitchShiftWhammy.h"
#include "dsp/blocks/pitch/PvSmoothAttack.h"

namespace {
constexpr int kBlock = 128;
constexpr float kRate = 48000.f;

// A second of a plucked-like tone, cycled block by block.
struct Signal {
    std::vector<float> x;
    // Start of the next block; at + kBlock never exceeds x.size(), so next() can hand out a full
    // block.
    size_t at = 0;
    Signal() : x(size_t(kRate))
    {
        // The 196 Hz part decays from 0.5 to about 0.025 over the second, while the 587.3 Hz part
        // holds at 0.1, so the input never fades to silence.
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = float(0.5 * std::exp(-3.0 * double(i) / kRate) * std::sin(2 * M_PI * 196.0 * double(i) / kRate) +
                         0.1 * std::sin(2 * M_PI * 587.3 * double(i) / kRate));
    }
    // The returned pointer covers kBlock samples owned by this object. As 48000 / 128 = 375, the
    // 375th call moves at to 48000 and wraps it to 0, so no samples are skipped.
    const float* next()
    {
        const float* p = x.data() + at;
        at += kBlock;
        if (at + kBlock > x.size())
            at = 0;
        return p;
    }
};

void reportRate(benchmark::State& state)
{
    const double seconds = double(state.iterations()) * kBlock / kRate;
    state.counters["rtf"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

// Sets the rate, resets, then sets the shift, so the reset comes before the semitone value and
// cannot undo it. T must offer setSemitone even where the shift is 0.
template <class T>
void runShifter(benchmark::State& state, T& t, float semitone)
{
    t.setSampleRate(kRate);
    t.reset();
    t.setSemitone(semitone);
    Signal s;
    std::vector<float> out(kBlock);
    for (auto _ : state) {
        t.process(s.next(), out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    reportRate(state);
}

void BM_PvPitchShiftDn(benchmark::State& state)
{
    PvPitchShiftDn t;
    runShifter(state, t, -12.f);
}
void BM_PvPitchShiftUp(benchmark::State& state)
{
    PvPitchShiftUp t;
    runShifter(state, t, 12.f);
}
// Seven semitones is a ratio of 2^(7/12), about 1.498, where the two benchmarks above use the
// octave ratios 0.5 and 2.
void BM_PvPitchShiftWhammy(benchmark::State& state)
{
    PvPitchShiftWhammy t;
    runShifter(state, t, 7.f);
}
// Has its own loop because it configures the harmonizer after reset() and makes no setSemitone
// call, which runShifter would.
void BM_PvPitchShiftHarmonizer(benchmark::State& state)
{
    PvPitchShiftWhammy t;
    t.setSampleRate(kRate);
    t.reset();
    t.setHarmonizerMode(0);
    t.setHarmonizer(0, 0, 3, 0, 0.2f);
    Signal s;
    std::vector<float> out(kBlock);
    for (auto _ : state) {
        t.process(s.next(), out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
    }
    reportRate(state);
}
void BM_PvSmoothAttack(benchmark::State& state)
{
    // Attack and decay are set before runShifter, so its setSampleRate and reset calls come after
    // them.
    PvSmoothAttack t;
    t.setAttack(0.001f);
    t.setDecay(0.05f);
    runShifter(state, t, 0.f);
}
void BM_PvGetSynthInfo(benchmark::State& state)
{
    PvGetSynthInfo t;
    t.setSampleRate(kRate);
    t.reset();
    Signal s;
    for (auto _ : state) {
        // No output buffer is passed, so ClobberMemory takes the place of DoNotOptimize in keeping
        // the object's writes from being optimised away.
        t.process(s.next(), nullptr, kBlock);
        benchmark::ClobberMemory();
    }
    reportRate(state);
}

BENCHMARK(BM_PvPitchShiftDn);
BENCHMARK(BM_PvPitchShiftUp);
BENCHMARK(BM_PvPitchShiftWhammy);
BENCHMARK(BM_PvPitchShiftHarmonizer);
BENCHMARK(BM_PvSmoothAttack);
BENCHMARK(BM_PvGetSynthInfo);
} // namespace
