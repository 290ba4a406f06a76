// Real-time factor of the whole engine (input level, guitar modelling, live path, output level):
// an empty live path, and a typical rig of drive, pack amp, delay and reverb. 48000 Hz, blocks
// of 128 stereo samples; "rtf" is seconds of audio per second of CPU (shown as a rate).
#include "sigpath/IRuvoSigPath.h"
#include "sigpath/manager/AudioProcessorManager.h"
#include "sigpath/manager/standins/StandIns.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

constexpr int kN = 128;
constexpr double kRate = 48000.0;

const char* kRig = R"({"name": "bench", "version": "1.8", "bpm": 120, "sigPath": [
  {"dspId": "ZA2.TS9", "id": "b-ts9", "active": true, "param": [{"id": 0, "value": 0.5}]},
  {"dspId": "ZA2.TwinTaldo", "id": "b-amp", "active": true, "AmpType": "PackAmpHead", "link": false, "param": []},
  {"dspId": "ZA2.PingPongDelay", "id": "b-delay", "active": true, "param": []},
  {"dspId": "ZA2.DigitalReverb", "id": "b-reverb", "active": true, "param": []}]})";

// A product root of its own, with the amp list that marks the pack amp.
struct Root {
    Root() {
        char tmpl[] = "/tmp/ov_bench_engine_XXXXXX";
        path = mkdtemp(tmpl);
        setenv("OV_ROOT", path.c_str(), 1);
        const auto docs = std::filesystem::path(path) / "Documents" / "OrVane" / "ZEMA_ZA2";
        std::filesystem::create_directories(docs);
        std::ofstream(docs / "AmpList.json")
            << R"({"ZEMA_FX_2": [{"ampList": [{"dspId": "ZA2.TwinTaldo", "storeCategory": "Amp"}]}]})";
    }
    ~Root() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

void run(benchmark::State& state, const char* preset) {
    if (!ov::standins::kEngineStandInsRegistered) {
        state.SkipWithError("stand-ins missing");
        return;
    }
    Root root;
    ov::zema::AudioProcessorManagerImpl engine{float(kRate)};
    float bpm = 120.0f;
    if (preset && !engine.ruvoSigPath()->loadPresetFromString(preset, bpm)) {
        state.SkipWithError("the rig does not load");
        return;
    }
    AutoBuffer in[8], out[8];
    for (int c = 0; c < 8; ++c) {
        in[c].resizeTo(c < 2 ? kN : 0);
        out[c].resizeTo(c < 2 ? kN : 0);
    }
    long t = 0;
    for (auto _ : state) {
        for (int i = 0; i < kN; ++i, ++t) in[0][i] = in[1][i] = 0.3f * float(std::sin(2.0 * M_PI * 110.0 * double(t) / kRate));
        ov::audioprocessor::ProcessParam p;
        p.channels = 2;
        p.outputChannels = 2;
        p.in = in;
        p.out = out;
        engine.Process(&p);
        benchmark::DoNotOptimize(out[0].data[kN - 1]);
    }
    state.counters["rtf"] = benchmark::Counter(double(state.iterations()) * kN / kRate, benchmark::Counter::kIsRate);
}

void BM_EngineEmptyPath(benchmark::State& state) { run(state, nullptr); }
void BM_EngineTypicalRig(benchmark::State& state) { run(state, kRig); }

} // namespace

BENCHMARK(BM_EngineEmptyPath);
BENCHMARK(BM_EngineTypicalRig);
