// A pedal effect played on one thread while another switches it, turns its knobs and changes
// the rate: run under ThreadSanitizer.
#include "engine/EffectCatalogue.h"
#include "engine/ZemaPedalFx.h"
#include "model/DistortionModel.h"
#include "model/PedalFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

using PedalStress = modeltest::PedalRoot;

// One thread plays without pause while this one changes knobs, state and rate, so the calls
// overlap at many points.
TEST_F(PedalStress, PlayingWhileSwitchingAndTurningKnobs) {
    makeCore = [](const std::string&) -> ov::zema::IBlock* {
        ov::audioprocessor::SystemParam p;
        return new ov::zema::BlockImpl("ZA2.Volume", &p);
    };
    writePedal("fuzz");
    // Declared before the effect so that it is destroyed after it.
    ZemaDistDescriptor d(L"fuzz");
    std::unique_ptr<ZEMADistortion> fx(dynamic_cast<ZEMADistortion*>(ZEMADistortion::createZemaPedal(&d, 0)));
    ASSERT_TRUE(fx);
    fx->Activate();

    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    // A plain bool is enough: only the audio thread touches it until the join.
    bool finite = true;
    std::thread audio([&] {
        constexpr int n = 256;
        ov::audioprocessor::BlockBuffers in(8, 2), out(8, 2);
        for (int c = 0; c < 2; ++c) {
            in.size(c, n, false);
            out.size(c, n, false);
        }
        while (!stop.load()) {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i) in[c].data[i] = 0.25f * std::sin(0.01f * float(i + passes.load()));
            ov::audioprocessor::ProcessParam p;
            p.channels = p.outputChannels = 2;
            p.in = in.data();
            p.out = out.data();
            // Process returns false while the effect is off, and the output is then not checked.
            if (fx->Process(&p))
                for (int i = 0; i < n; ++i) finite = finite && std::isfinite(out[0].data[i]);
            passes.fetch_add(1);
        }
    });
    // Off at steps 0, 7, 14 and on at 3, 10, 17, so the effect plays for four steps in seven. The
    // last switch, at 297, leaves it on for the remaining passes.
    for (int k = 0; k < 300; ++k) {
        fx->setParameter(k % 6, float(k % 10) / 10.0f);
        if (k % 7 == 0) fx->Deactivate();
        if (k % 7 == 3) fx->Activate();
        // The rate alternates: 48000 at steps 0, 100 and 200, 44100 at 50, 150 and 250.
        if (k % 50 == 0) fx->setSampleRate(k % 100 == 0 ? 48000.0 : 44100.0);
    }
    while (passes.load() < 50) std::this_thread::yield();
    stop = true;
    audio.join();
    EXPECT_TRUE(finite);
}

} // namespace
