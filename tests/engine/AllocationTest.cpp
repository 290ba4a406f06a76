// Steady-state blocks through a dual path with a middle section allocate nothing.
#include "EngineTestSupport.h"
#include "support/RateGuard.h"

#include "engine/MiddleFx.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/MultiChannelFx.h"
#include "engine/RuvoSoundFlowModel.h"
#include "FlowTestSupport.h"
#include "dsp/sweep/AllocCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>
#include <cstdlib>
#include <new>

using namespace ov::audioprocessor;

namespace {
// The lambda is wrapped into the std::function before the scope opens, so an allocation for its
// captures is not counted. The count is taken while the scope is still alive.
long allocationsDuring(const std::function<void()>& f) {
    sweep::AllocScope scope;
    f();
    return long(scope.count());
}
} // namespace

TEST(Allocation, DualPathWithMiddleSectionRunsWithoutAllocating) {
    REQUIRE_ROUTING();
    test::RateGuard rate(48000.f);
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        CFxs chain;
        chain.Activate();
        chain.ownsItems = true;
        auto* sp = new ov::Splitter();
        auto* mx = new ov::Mixer(sp);
        for (int k = 0; k < 2; ++k) {
            auto lane = ov::CreateSigpath();
            lane->PushBack(enginetest::makeDeco(L"Test.Scale"));
            sp->PushBack(lane.release());
        }
        auto post = ov::CreateSigpath();
        post->PushBack(enginetest::makeDeco(L"Dummy"));
        mx->PushBack(post.release());
        sp->mixer = mx;
        sp->Activate();
        {
            auto& fxs = sp->middleFxGroup.fxs;
            // The middle group is filled in this order: a mixer, one effect, then a splitter whose
            // sub-path 0 has an effect of its own.
            fxs.push_back(std::make_unique<ov::detail::MiddleFxMixer>());
            fxs.push_back(ov::MiddleFxFactory().Create(enginetest::makeDeco(L"Test.StereoMark")));
            auto ms = std::make_unique<ov::detail::MiddleFxSplitter>();
            ms->subPath(0)->PushBack(enginetest::makeDeco(L"Test.Scale"));
            fxs.push_back(std::move(ms));
        }
        chain.PushBack(sp->asProcessor());
        chain.PushBack(mx->asProcessor());
        SystemParam p;
        p.sampleRate = 48000;
        p.inputChannels = channels;
        // Rate and channel count go to the chain after the last PushBack and before the first
        // block, so whatever it prepares for them falls outside the count.
        chain.onSystemParamChanged(p);

        enginetest::Block b(256, channels);
        auto run = [&](int blocks) {
            for (int k = 0; k < blocks; ++k) {
                b.fillSine(330.f, 48000.f, 0.4f, k * 256);
                auto q = b.param();
                chain.Process(&q);
            }
        };
        // Eight blocks (about 43 ms) go first, so what is allocated on first use stays out of the
        // count; the next 32 must allocate nothing.
        run(8);
        EXPECT_EQ(allocationsDuring([&] { run(32); }), 0);
        while (chain.size()) chain.Remove(int(chain.size()) - 1);
    }
}

// A NaN burst at the input of a dual path with ten effects (none of them in the preset
// fixtures, whose tests take effects from the same pool): every effect plays on, the output
// stays finite, and nothing allocates on the audio thread while the guard does its work.
TEST(Allocation, DualPathWithTenEffectsPlaysOnThroughANaNBurst) {
    REQUIRE_ROUTING();
    test::RateGuard rate(48000.f);
    // An effect that is not built is replaced by Dummy, so the path has ten items either way. The
    // ids are widened char by char, which holds for plain ASCII.
    std::vector<std::wstring> ids;
    for (const char* id : {"ZA2.Compressor", "ZA2.Delay", "ZA2.Flanger", "ZA2.Phaser", "ZA2.SpringReverbHD", "ZA2.OverdrivePro",
                           "ZA2.EQ4", "ZA2.ChorusStereo", "ZA2.DigitalReverb", "ZA2.Tremulator"})
        ids.push_back(DSPLib::IsFxAvailable(id) ? std::wstring(id, id + std::strlen(id)) : L"Dummy");
    CFxs chain;
    chain.Activate();
    chain.ownsItems = true;
    auto* sp = new ov::Splitter();
    auto* mx = new ov::Mixer(sp);
    for (int k = 0; k < 2; ++k) {
        auto lane = ov::CreateSigpath();
        // Lane 0 gets ids 0 to 3 and lane 1 ids 4 to 7 (k = 1, i = 2 gives ids[6], the EQ4); the
        // last two go into the path behind the mixer.
        for (int i = 0; i < 4; ++i) lane->PushBack(enginetest::makeDeco(ids[size_t(4 * k + i)]));
        sp->PushBack(lane.release());
    }
    auto post = ov::CreateSigpath();
    for (int i = 8; i < 10; ++i) post->PushBack(enginetest::makeDeco(ids[size_t(i)]));
    mx->PushBack(post.release());
    sp->mixer = mx;
    sp->Activate();
    chain.PushBack(sp->asProcessor());
    chain.PushBack(mx->asProcessor());
    SystemParam p;
    p.sampleRate = 48000;
    p.inputChannels = 2;
    chain.onSystemParamChanged(p);

    enginetest::Block b(256, 2);
    size_t nonFinite = 0;
    double energy = 0;
    // offset counts blocks, so the second run, from 64, continues the sine of the first. With
    // spoil set, only the first block of the run carries the burst: samples 32 to 223 on both
    // channels, NaN at odd and minus infinity at even positions.
    auto run = [&](int blocks, bool spoil, int offset) {
        for (int k = 0; k < blocks; ++k) {
            b.fillSine(330.f, 48000.f, 0.4f, (offset + k) * 256);
            if (spoil && k == 0)
                for (int c = 0; c < 2; ++c)
                    for (int i = 32; i < 224; ++i)
                        b.in[c][i] = (i & 1) ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity();
            auto q = b.param();
            chain.Process(&q);
            // energy starts afresh with each block and so ends as that of the last one, while
            // nonFinite adds up over the whole test. An output that fell silent after the burst is
            // thus not hidden by earlier blocks.
            energy = 0;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i) {
                    nonFinite += !std::isfinite(b.out[c][i]);
                    energy += double(b.out[c][i]) * b.out[c][i];
                }
        }
    };
    run(64, false, 0);
    // The first run was the warm-up. The burst is in the first counted block and 63 clean ones
    // follow, which gives the path about 0.34 s to recover.
    EXPECT_EQ(allocationsDuring([&] { run(64, true, 64); }), 0);
    EXPECT_EQ(nonFinite, 0u);
    EXPECT_GT(energy, 1e-3) << "the chain plays on after the burst";
    EXPECT_EQ(DSPLib::takeGuardReport().trips, 0u) << "the input stage kept the burst from every effect";
    while (chain.size()) chain.Remove(int(chain.size()) - 1);
}

// The flow model's analysis copy is sized up front: neither steady blocks nor a change of
// block length allocate on the audio thread.
TEST(Allocation, SoundFlowRunsWithoutAllocating) {
    if (!DSPLib::IsFxAvailable("ZA2.EQ4")) GTEST_SKIP() << "ZA2.EQ4 not built";
    flowtest::TempProduct product;
    RuvoSoundFlowModel flow;
    flow.chain->PushBack(enginetest::makeDeco(L"Test.Scale"));
    enginetest::Block big(4096), small(100);
    big.fillSine(440.f, 44100.f, 0.3f);
    small.fillSine(440.f, 44100.f, 0.3f);
    auto pb = big.param(), ps = small.param();
    flow.Process(&pb); // first block may prepare
    // At k = 0, 7, 14, 21 and 28 a block of 100 follows one of 4096, so the length drops and grows
    // again five times.
    EXPECT_EQ(allocationsDuring([&] {
                  for (int k = 0; k < 30; ++k) {
                      flow.Process(&pb);
                      if (k % 7 == 0) flow.Process(&ps);
                  }
              }),
              0);
}
