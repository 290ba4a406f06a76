// Real-time factor of the reverbs with ids of the down-sampled and spring families and of the
// reverb engines that have none (run through their harness ids): 48000 Hz, blocks of 128,
// stereo holder, powered on and past the power fade. "rtf" is seconds of audio per second of CPU.
#include "dsp/effects/reverb/ReverbEngineHarness.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/LibCommon.h"
#include "dsp/framework/MultiChannelFx.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr float kRate = 48000.f;
constexpr int kBlock = 128;
constexpr size_t kNoiseFrames = 48000;

void benchReverb(benchmark::State& state, const std::string& id) {
    LibCommon::sampleRate = kRate;
    DSPLib::MultiChannelFx fx(id);
    fx.setChannels(2);
    fx.setSampleRate(kRate);
    fx.powerOn(true);
    std::vector<std::vector<float>> noise(2, std::vector<float>(kNoiseFrames));
    uint32_t s = 0x2468ace1u;
    for (auto& ch : noise)
        for (auto& v : ch) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            v = 0.433f * (float(double(s) / 2147483648.0) - 1.f);
        }
    std::vector<std::vector<float>> in(2, std::vector<float>(kBlock)), out = in;
    float* inPtr[2] = {in[0].data(), in[1].data()};
    float* outPtr[2] = {out[0].data(), out[1].data()};
    IFxCommon::ProcessParam p{2, kBlock, inPtr, outPtr, nullptr};
    for (int i = 0; i < int(kRate / 20) / kBlock + 2; ++i) fx.process(p); // past the fade
    size_t pos = 0;
    for (auto _ : state) {
        inPtr[0] = noise[0].data() + pos;
        inPtr[1] = noise[1].data() + pos;
        fx.process(p);
        benchmark::DoNotOptimize(outPtr[0][0]);
        benchmark::ClobberMemory();
        pos += kBlock;
        if (pos + kBlock > kNoiseFrames) pos = 0;
    }
    const double frames = double(state.iterations()) * kBlock;
    state.counters["rtf"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(int64_t(frames));
}

} // namespace

int main(int argc, char** argv) {
    reverb::registerEngineHarnessIds();
    std::vector<std::string> ids(std::begin(reverb::kEngineHarnessIds), std::end(reverb::kEngineHarnessIds));
    for (const char* id : {"zema.reverb", "SpringReverb", "RUVE.63Spring", "RUVE.DualSpring", "ZA2.DualSpring",
                           "RUVE.AmbientReverb", "ZA2.AmbientReverb", "RUVE.ReverbProRack", "ZA2.ReverbProRack",
                           "ZA2.Nebula", "ZA2.SpringReverbHD", "ZA2.63Spring", "ZA2.OverDrivenResonance"})
        ids.emplace_back(id);
    for (const auto& id : ids)
        benchmark::RegisterBenchmark(("reverb/" + id).c_str(), benchReverb, id)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
