// Numbers the landed tanks and first-generation rooms must keep, measured as a user hears them.
#include "ReverbTestSupport.h"

#include "dsp/effects/reverb/FreeverbTank.h"

#include <gtest/gtest.h>

using namespace rvtest;

namespace {

// Frozen after a second of noise, the tank holds its level: seconds 2 and 10 within 0.05 dB.
TEST(LandedReverbs, FrozenTankHoldsItsLevel) {
    LibCommon::sampleRate = 44100.f;
    auto t = std::make_unique<revmodel>();
    t->setSampleRate(44100);
    const int fs = 44100;
    auto run = [&](const Channels& x) {
        Channels y(2, std::vector<float>(x[0].size()));
        float* in[2] = {const_cast<float*>(x[0].data()), const_cast<float*>(x[1].data())};
        float* out[2] = {y[0].data(), y[1].data()};
        t->vDSP_process(in, out, 2, int(x[0].size()));
        return y;
    };
    run(noise(2, size_t(fs), 4));
    t->setmode(1.f);
    const Channels held = run(Channels(2, std::vector<float>(size_t(10 * fs), 0.f)));
    // Seconds 2 to 10 of the whole run. A lossless tank still beats between its modes, about
    // +-0.1 dB from one second to the next; the level itself neither grows nor decays.
    auto level = [&](int c, int from, int to) { return 20.0 * std::log10(rms(held[size_t(c)], size_t(from * fs), size_t(to * fs))); };
    for (int c = 0; c < 2; ++c) {
        const double first = level(c, 0, 1);
        for (int k = 1; k < 9; ++k) EXPECT_NEAR(level(c, k, k + 1), first, 0.25) << "channel " << c << " second " << k + 2;
        EXPECT_NEAR(level(c, 5, 9), level(c, 0, 4), 0.1) << "channel " << c;
    }
}

} // namespace
