// The audio thread runs the flow model while another thread reads the spectrum and the
// analysis copy; run under ThreadSanitizer.
#include "../EngineTestSupport.h"
#include "../FlowTestSupport.h"

#include "dsp/framework/FxRegistry.h"
#include "engine/RuvoSoundFlowModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

TEST(FlowStress, SpectrumReadsBesideTheAudioThread) {
    if (!DSPLib::IsFxAvailable("ZA2.EQ4")) GTEST_SKIP() << "ZA2.EQ4 not built";
    flowtest::TempProduct product;
    RuvoSoundFlowModel flow;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        enginetest::Block a(512), b(300);
        a.fillSine(1000.f, 44100.f, 0.5f);
        b.fillSine(1000.f, 44100.f, 0.5f);
        for (int k = 0; k < 3000; ++k) {
            auto p = (k % 50 == 0) ? b.param() : a.param();
            flow.Process(&p);
        }
        done = true;
    });
    int reads = 0;
    while (!done) {
        auto s = flow.getSpectrum();
        for (float v : s) ASSERT_FALSE(std::isnan(v));
        ++reads;
    }
    audio.join();
    EXPECT_GT(reads, 0);
    // A copy that meets a reader is skipped until the next block; on a loaded machine the reader
    // can hold the samples through every block of the run, so give the copy one block alone.
    enginetest::Block last(512);
    last.fillSine(1000.f, 44100.f, 0.5f);
    auto p = last.param();
    flow.Process(&p);
    EXPECT_EQ(flow.getSpectrum().size(), 256u);
}
