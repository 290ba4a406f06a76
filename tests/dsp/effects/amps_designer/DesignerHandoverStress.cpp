// Responses handed to the binary-data stages from a control thread while the audio thread
// processes: each one is taken in whole at a block boundary, never torn or freed under it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/EffectRig.h"

namespace {
void hammer(const char* id, float level) {
    fxtest::Rig r(id, 48000.f, 64);
    if (std::string(id) == "zema.IRLoader") r.set(5, level);
    std::atomic<bool> stop{false};
    std::thread control([&] {
        std::vector<float> ir(300, 0.f);
        for (int i = 0; !stop.load(); ++i) {
            std::fill(ir.begin(), ir.end(), 0.f);
            ir[size_t(i % 200)] = 0.5f;
            ir.resize(size_t(100 + i % 200));
            r.fx().setBinaryData(0, ir.data(), int(ir.size() * sizeof(float)));
            ir.resize(300);
        }
    });
    const auto x = fxtest::noise(64, 0.5f);
    std::vector<float> y(64);
    for (int b = 0; b < 6000; ++b) {
        r.runBlock(x.data(), y.data(), 64);
        for (float v : y) ASSERT_TRUE(std::isfinite(v));
        // Every response is one tap of 0.5 (or the starting unit one): never louder than that.
        for (float v : y) ASSERT_LE(std::fabs(v), 0.5f * 2.f + 1e-3f);
    }
    stop = true;
    control.join();
}
} // namespace

TEST(DesignerHandover, IrLoaderTakesResponsesWhileItPlays) { hammer("zema.IRLoader", 0.8f); }
TEST(DesignerHandover, FirCabinetTakesTapsWhileItPlays) { hammer("zema.CabAMCombine", 0.f); }
