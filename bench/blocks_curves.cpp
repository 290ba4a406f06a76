// Oversampled curve sections as the drive and amp models run them: up, curve, anti-alias
// filter, down, over blocks of 128 at 48000 Hz.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dsp/blocks/curves/AudioNonLinearCurve.h"
#include "dsp/blocks/resample/AudioUpDn.h"
#include "dsp/blocks/resample/FiltAliasing.h"
#include "dsp/framework/LibCommon.h"

namespace {

constexpr int kBlock = 128;

enum Curve { kPoly4Vec, kRationalBiasVec, kRationalVec, kPoly4Scalar };

// Range 0 is the oversampling factor and range 1 a Curve value, both supplied by the ArgsProduct
// registration below.
void oversampledCurve(benchmark::State& state)
{
    const int factor = (int)state.range(0);
    const Curve which = (Curve)state.range(1);
    LibCommon::sampleRate = 48000.f;
    FiltAliasing aa;
    // Must equal the factor given to upSample and dnSample, because the filter runs on the
    // raised-rate block between them.
    aa.setUpSampleFactor(factor);
    AudioNonLinearCurve curve;
    curve.setPreGain(4.f);
    curve.setBias(0.1f);
    // Both poly4 variants fall through to the same setup, so their results differ only by the
    // process call chosen in the loop.
    if (which == kRationalBiasVec)
        curve.rationalSetCurve(2);
    else if (which == kRationalVec)
        curve.setRational(3.f, 1.f, 0.f, 1.f, 0.f, 1.f, 0.f, 1.f);
    else
        curve.poly4SetCurve(0);

    // raised holds the block at the higher rate: with factor 4 that is 512 floats.
    std::vector<float> in(kBlock), out(kBlock), raised((size_t)kBlock * factor);
    for (int i = 0; i < kBlock; ++i) in[i] = 0.5f * std::sin(0.05f * (float)i);
    for (auto _ : state) {
        // Refills raised from the untouched input on every pass, which lets the curve and filter
        // work in place without feeding on their earlier output.
        AudioUpDn::upSample(in.data(), raised.data(), factor, kBlock);
        const int m = kBlock * factor;
        switch (which) {
        case kPoly4Vec: curve.vDSP_poly4BiasProcess(raised.data(), raised.data(), m); break;
        case kRationalBiasVec: curve.vDSP_rationalBiasProcess(raised.data(), raised.data(), m); break;
        case kRationalVec: curve.vDSP_rationalProcess(raised.data(), raised.data(), m); break;
        case kPoly4Scalar: curve.poly4BiasProcess(raised.data(), raised.data(), m); break;
        }
        aa.vDSP_firProcess(raised.data(), raised.data(), m);
        AudioUpDn::dnSample(raised.data(), out.data(), factor, kBlock);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Counts base-rate samples, not the raised m, so items per second compare directly across
    // factors.
    state.SetItemsProcessed(state.iterations() * kBlock);
    // Real-time factor: seconds of audio per second of CPU.
    state.counters["rtf"] = benchmark::Counter((double)kBlock / 48000.0, benchmark::Counter::kIsIterationInvariantRate);
}

// Three factors times four curves register twelve benchmarks.
BENCHMARK(oversampledCurve)
    ->ArgNames({"factor", "curve"})
    ->ArgsProduct({{2, 3, 4}, {kPoly4Vec, kRationalBiasVec, kRationalVec, kPoly4Scalar}});

} // namespace
