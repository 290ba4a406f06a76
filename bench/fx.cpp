// Real-time factor of every registered effect: 48000 Hz, blocks of 128, stereo holder, powered on
// and past the power fade. "rtf" is seconds of audio per second of CPU; "ns_per_sample" the cost
// of one frame. Our own flags, before Google Benchmark's:
//   --blocks=16,64,128,512,2048   block sizes (default 128)
//   --channels=1,2                channel counts (default 2)
//   --rate=96000                  sample rate (default 48000)
//   --iterations=N                exactly N timed calls per benchmark (for instruction counts
//                                 under callgrind, comparable between builds)
//   --knob=INDEX:VALUE            sets a knob of every id before it runs (repeatable), for the
//                                 cost away from the defaults (e.g. a layer mixed in)
// With more than one block size or channel count every id runs at each, named
// fx/<id>/block:<n>/ch:<c>; otherwise the name is fx/<id>.
#include "dsp/effects/modulation/FxSampleRateChanger.h"
#include "dsp/effects/modulation/fxNoiseGenerator.h"
#include "dsp/effects/modulation/stereoChorusCore.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/LibCommon.h"
#include "dsp/framework/MultiChannelFx.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr float kRate = 48000.f;
constexpr int kBlock = 128;
constexpr int kBuffers = 4; // routing effects use four path buffers
constexpr int kMaxBlock = 4096;
constexpr size_t kNoiseFrames = 48000 + kMaxBlock;

float g_rate = kRate;
std::vector<std::pair<int, float>> g_knobs;

void benchFx(benchmark::State& state, const std::string& id, int block, int channels) {
    const float rate = g_rate;
    LibCommon::sampleRate = rate;
    DSPLib::MultiChannelFx fx(id);
    fx.setChannels(channels);
    fx.setSampleRate(rate);
    for (const auto& [index, value] : g_knobs) fx.setParameter(index, value);
    fx.powerOn(true);

    // One second of noise at -12 dBFS rms per channel, read in a moving window so the effect
    // does not see the same block over and over.
    std::vector<std::vector<float>> noise(2, std::vector<float>(kNoiseFrames));
    uint32_t s = 0x12345678u;
    for (auto& ch : noise)
        for (auto& v : ch) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            v = 0.433f * (float(double(s) / 2147483648.0) - 1.f);
        }
    std::vector<std::vector<float>> spare(kBuffers, std::vector<float>(size_t(block))), out = spare, aux = spare;
    float* inPtr[kBuffers];
    float* outPtr[kBuffers];
    float* auxPtr[kBuffers];
    for (int b = 0; b < kBuffers; ++b) {
        inPtr[b] = spare[size_t(b)].data();
        outPtr[b] = out[size_t(b)].data();
        auxPtr[b] = aux[size_t(b)].data();
    }
    IFxCommon::ProcessParam p;
    p.iChannels = channels;
    p.iSamples = block;
    p.ppIn = inPtr;
    p.ppOut = outPtr;
    p.ppAux = auxPtr;

    // Pre-roll of silence past the fade (the fade scales the input buffers, so not the noise).
    for (int i = 0; i < int(rate / 20) / block + 2; ++i) fx.process(p);

    size_t pos = 0;
    const size_t step = size_t(block);
    for (auto _ : state) {
        for (int c = 0; c < channels; ++c) {
            inPtr[c] = noise[size_t(c)].data() + pos;
            // A host's input was written just before the call and is in cache; a window of the
            // noise that the effect's own traffic pushed out is not. The next call's window is
            // asked for now, into the second-level cache, so that short blocks time the effect
            // rather than a trip to memory.
            size_t next = pos + step;
            if (next + step > kNoiseFrames) next = 0;
            const float* w = noise[size_t(c)].data() + next;
            for (size_t i = 0; i < step; i += 16) __builtin_prefetch(w + i, 0, 2);
            __builtin_prefetch(w + step - 1, 0, 2);
        }
        fx.process(p);
        benchmark::DoNotOptimize(outPtr[0][0]);
        benchmark::ClobberMemory();
        pos += step;
        if (pos + step > kNoiseFrames) pos = 0;
    }
    const double frames = double(state.iterations()) * block;
    state.counters["rtf"] = benchmark::Counter(frames / rate, benchmark::Counter::kIsRate);
    state.counters["ns_per_sample"] =
        benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(int64_t(frames));
}

// "--name=1,2,3": the list; exits on a malformed value.
bool takeList(const std::string& arg, const std::string& name, int lo, int hi, std::vector<int>& into) {
    const std::string prefix = "--" + name + "=";
    if (arg.rfind(prefix, 0) != 0) return false;
    into.clear();
    std::string rest = arg.substr(prefix.size());
    size_t start = 0;
    while (start <= rest.size()) {
        const size_t comma = rest.find(',', start);
        const std::string item = rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        char* end = nullptr;
        const long v = std::strtol(item.c_str(), &end, 10);
        if (item.empty() || *end != '\0' || v < lo || v > hi) {
            std::fprintf(stderr, "bench_fx: %s wants integers in %d..%d, got \"%s\"\n", prefix.c_str(), lo, hi, item.c_str());
            std::exit(1);
        }
        into.push_back(int(v));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

// "--knob=INDEX:VALUE"; exits on a malformed one.
bool takeKnob(const std::string& arg) {
    const std::string prefix = "--knob=";
    if (arg.rfind(prefix, 0) != 0) return false;
    const std::string rest = arg.substr(prefix.size());
    char* end = nullptr;
    const long index = std::strtol(rest.c_str(), &end, 10);
    const bool indexOk = end != rest.c_str() && *end == ':' && index >= 0 && index < 1000;
    const char* valueAt = indexOk ? end + 1 : end;
    const float value = std::strtof(valueAt, &end);
    if (!indexOk || end == valueAt || *end != '\0' || !std::isfinite(value)) {
        std::fprintf(stderr, "bench_fx: --knob= wants INDEX:VALUE, got \"%s\"\n", rest.c_str());
        std::exit(1);
    }
    g_knobs.emplace_back(int(index), value);
    return true;
}

// The two-group chorus engine that several choruses own, on its own: stereo, as its owners set it.
void benchChorusCore(benchmark::State& state) {
    LibCommon::sampleRate = kRate;
    stereoChorusCore core;
    core.setSampleRate(kRate);
    core.setRate(0, 4.f);
    core.setRate(1, 0.4f);
    core.setDelay(0, 1.f);
    core.setPan(0, 0.75f);
    core.setPan(1, 0.25f);
    core.setWidth(0.4f);
    core.setMix(1.f);
    std::vector<std::vector<float>> in(2, std::vector<float>(kBlock)), out = in;
    uint32_t s = 0x9e3779b9u;
    for (auto& ch : in)
        for (auto& v : ch) {
            s = s * 1664525u + 1013904223u;
            v = float(double(s) / 4294967296.0) - 0.5f;
        }
    float* ip[2] = {in[0].data(), in[1].data()};
    float* op[2] = {out[0].data(), out[1].data()};
    for (auto _ : state) {
        core.process(ip, op, kBlock, 2);
        benchmark::DoNotOptimize(op[0][0]);
        benchmark::ClobberMemory();
    }
    const double frames = double(state.iterations()) * kBlock;
    state.counters["rtf"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(int64_t(frames));
}


// An embedded one-channel block without an id (owners run one per side): two instances,
// switched on, set as their owner at its defaults sets them, on noise.
template <class Block>
void benchEmbedded(benchmark::State& state, float knob0) {
    LibCommon::sampleRate = kRate;
    Block side[2];
    std::vector<std::vector<float>> in(2, std::vector<float>(kNoiseFrames)), out(2, std::vector<float>(kBlock));
    uint32_t s = 0x2545F491u;
    for (int c = 0; c < 2; ++c) {
        side[c].fxOnSampleRateChanged();
        side[c].setParameter(0, knob0);
        side[c].powerOn(true);
        for (auto& v : in[size_t(c)]) {
            s = s * 1664525u + 1013904223u;
            v = 0.433f * (float(double(s) / 2147483648.0) - 1.f);
        }
    }
    size_t pos = 0;
    for (auto _ : state) {
        for (int c = 0; c < 2; ++c) {
            float* ip[1] = {in[size_t(c)].data() + pos};
            float* op[1] = {out[size_t(c)].data()};
            IFxCommon::ProcessParam p;
            p.iChannels = 1;
            p.iSamples = kBlock;
            p.ppIn = ip;
            p.ppOut = op;
            side[c].process(p);
        }
        benchmark::DoNotOptimize(out[0][0]);
        benchmark::ClobberMemory();
        pos += kBlock;
        if (pos + kBlock > kNoiseFrames) pos = 0;
    }
    const double frames = double(state.iterations()) * kBlock;
    state.counters["rtf"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(int64_t(frames));
}
} // namespace

// Our own main: the ids are known only once the families' registrations have run.
int main(int argc, char** argv) {
    std::vector<int> blocks{kBlock}, channels{2}, rate{int(kRate)}, iterations;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (takeList(a, "blocks", 1, kMaxBlock, blocks) || takeList(a, "channels", 1, 2, channels) ||
            takeList(a, "rate", 32000, 96000, rate) || takeList(a, "iterations", 1, 100000000, iterations) || takeKnob(a))
            continue;
        argv[kept++] = argv[i];
    }
    argc = kept;
    g_rate = float(rate.front());
    const bool named = blocks.size() > 1 || channels.size() > 1;
    for (const auto& id : DSPLib::GetFxIds())
        for (int b : blocks)
            for (int c : channels) {
                const std::string name =
                    named ? "fx/" + id + "/block:" + std::to_string(b) + "/ch:" + std::to_string(c) : "fx/" + id;
                auto* run = benchmark::RegisterBenchmark(name.c_str(), benchFx, id, b, c)->Unit(benchmark::kMicrosecond);
                if (!iterations.empty()) run->Iterations(iterations.front());
            }
    benchmark::RegisterBenchmark("core/stereoChorusCore", benchChorusCore)->Unit(benchmark::kMicrosecond);
    // 8000 Hz in force, as the tape-copy modulator runs it by default.
    benchmark::RegisterBenchmark("core/FxSampleRateChanger", benchEmbedded<FxSampleRateChanger>, 0.55f)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("core/fxNoiseGenerator", benchEmbedded<fxNoiseGenerator>, 0.6f)
        ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
