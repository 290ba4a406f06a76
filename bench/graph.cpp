// Cost of the processor graph itself: an empty chain, ten pass-through effects in a chain
// (against the same ten effects called directly) and a dual-path graph.
// Blocks of 128 stereo samples at 48000 Hz; "rtf" is seconds of audio per second of CPU (shown
// as a rate). The graph's own cost is the chain's time minus the direct calls' time; a block
// lasts 2.667 ms.
#include "dsp/framework/LibCommon.h"
#include "dsp/framework/MultiChannelFx.h"
#include "engine/CFxMidiDeco.h"
#include "engine/DualPath.h"
#include "engine/FxDescriptor.h"
#include "engine/MiddleFx.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace ov::audioprocessor;

namespace {

constexpr int kN = 128;
constexpr double kRate = 48000.0;
constexpr double kBlockSeconds = kN / kRate;

struct Buffers {
    Buffers() {
        for (int c = 0; c < 8; ++c) {
            in[c].resizeTo(c < 2 ? kN : 0);
            out[c].resizeTo(c < 2 ? kN : 0);
        }
        for (int i = 0; i < kN; ++i) in[0][i] = in[1][i] = float(std::sin(0.05 * i));
    }
    ProcessParam param() {
        ProcessParam p;
        p.channels = 2;
        p.in = in;
        p.out = out;
        return p;
    }
    AutoBuffer in[8];
    AutoBuffer out[8];
};

FxDescriptor& dummyDescriptor() {
    static FxDescriptor d(L"Dummy");
    return d;
}

CFxMidiDeco* dummy() {
    auto* d = new CFxMidiDeco(FxPool::sharedInstance().CreateFx(&dummyDescriptor(), true), "");
    d->Activate(false);
    return d;
}

void counters(benchmark::State& s) {
    s.counters["rtf"] = benchmark::Counter(kBlockSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void clear(CFxs& chain) {
    chain.ownsItems = true;
    while (chain.size()) chain.Remove(int(chain.size()) - 1);
}

void BM_EmptySerialChain(benchmark::State& s) {
    LibCommon::sampleRate = float(kRate);
    CFxs chain;
    chain.Activate();
    Buffers b;
    for (auto _ : s) {
        auto p = b.param();
        benchmark::DoNotOptimize(chain.Process(&p));
    }
    counters(s);
}
BENCHMARK(BM_EmptySerialChain);

void BM_TenDummiesInChain(benchmark::State& s) {
    LibCommon::sampleRate = float(kRate);
    CFxs chain;
    chain.Activate();
    for (int i = 0; i < 10; ++i) chain.PushBack(dummy());
    Buffers b;
    for (auto _ : s) {
        auto p = b.param();
        benchmark::DoNotOptimize(chain.Process(&p));
        benchmark::ClobberMemory();
    }
    counters(s);
    clear(chain);
}
BENCHMARK(BM_TenDummiesInChain);

// The same ten effects called directly, ping-ponging two buffers: the DSP share of the above.
void BM_TenDummiesDirect(benchmark::State& s) {
    LibCommon::sampleRate = float(kRate);
    std::vector<std::unique_ptr<DSPLib::MultiChannelFx>> fx;
    for (int i = 0; i < 10; ++i) {
        fx.push_back(std::make_unique<DSPLib::MultiChannelFx>("Dummy"));
        fx.back()->setChannels(2);
        fx.back()->powerOn(true);
    }
    Buffers b;
    float* a[2] = {b.in[0].data, b.in[1].data};
    float* o[2] = {b.out[0].data, b.out[1].data};
    for (auto _ : s) {
        for (int i = 0; i < 10; ++i) {
            IFxCommon::ProcessParam p{2, kN, (i & 1) ? o : a, (i & 1) ? a : o, nullptr};
            fx[size_t(i)]->process(p);
        }
        benchmark::ClobberMemory();
    }
    counters(s);
}
BENCHMARK(BM_TenDummiesDirect);

// Splitter, three pass-through effects per lane, mixer with two after the mix.
void BM_DualPathGraph(benchmark::State& s) {
    LibCommon::sampleRate = float(kRate);
    CFxs chain;
    chain.Activate();
    auto* sp = new ov::Splitter();
    auto* mx = new ov::Mixer(sp);
    for (int k = 0; k < 2; ++k) {
        auto lane = ov::CreateSigpath();
        for (int i = 0; i < 3; ++i) lane->PushBack(dummy());
        sp->PushBack(lane.release());
    }
    auto post = ov::CreateSigpath();
    for (int i = 0; i < 2; ++i) post->PushBack(dummy());
    mx->PushBack(post.release());
    sp->mixer = mx;
    sp->Activate();
    chain.PushBack(sp->asProcessor());
    chain.PushBack(mx->asProcessor());
    SystemParam sys;
    sys.sampleRate = int(kRate);
    sys.bufferSize = kN;
    chain.onSystemParamChanged(sys);
    Buffers b;
    for (auto _ : s) {
        auto p = b.param();
        benchmark::DoNotOptimize(chain.Process(&p));
        benchmark::ClobberMemory();
    }
    counters(s);
    clear(chain);
}
BENCHMARK(BM_DualPathGraph);

} // namespace
