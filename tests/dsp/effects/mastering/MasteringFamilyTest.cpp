/*
 * Runs each mastering effect at every test rate with audible settings and compares two instances
 * that differ only in host block size. `setWorking` picks the knobs by id, and its last branch
 * takes whatever id is not named above it, here the reverb. A new id needs a branch of its own, or
 * it gets the reverb's knobs.
 */
#include "MasteringTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace mtest;

namespace {
const char* const kIds[] = {"mastering.Reverb", "mastering.multiComp", "mastering.stereoImaging",
                            "mastering.linearPhaseEQ", "mastering.Dithering"};

// Settings that make every effect work: crossovers, bands on, compression, dither, width.
void setWorking(Fx& fx, const std::string& id) {
    auto& f = fx.fx;
    if (id == "mastering.multiComp") {
        // Nine knobs per band: 5, 14 and 23 are the crossovers of the first three bands, while 9 *
        // b + 1 and 9 * b + 3 are threshold and ratio.
        f.setParameter(5, 250.f), f.setParameter(14, 1500.f), f.setParameter(23, 6000.f);
        for (int b = 0; b < 4; ++b) f.setParameter(9 * b + 1, 0.6f), f.setParameter(9 * b + 3, 0.8f);
    } else if (id == "mastering.linearPhaseEQ") {
        for (int b = 0; b < 3; ++b) {
            f.setParameter(5 * b, 1.f), f.setParameter(5 * b + 1, 0.f);
            f.setParameter(5 * b + 2, 500.f * float(b + 1)), f.setParameter(5 * b + 3, 4.f);
        }
    } else if (id == "mastering.Dithering") {
        f.setParameter(0, 0.6f), f.setParameter(3, 1.f), f.setParameter(4, 0.002f), f.setParameter(7, 0.004f);
    } else if (id == "mastering.stereoImaging") {
        f.setParameter(0, 0.3f), f.setParameter(1, 0.8f);
    } else {
        f.setParameter(0, 0.3f), f.setParameter(8, 0.001f);
    }
}
} // namespace

// Every id at every rate: finite, bounded and the same for a one-sample host block as for 4096.
TEST(MasteringFamily, EveryRateAndBlockSize) {
    for (const char* id : kIds)
        for (float rate : rvtest::kRates) {
            SCOPED_TRACE(std::string(id) + " at " + std::to_string(int(rate)));
            const Channels in = rvtest::noise(2, 6000, 17, 0.4f);
            Fx a(id, rate, 2), b(id, rate, 2);
            setWorking(a, id);
            setWorking(b, id);
            // Reset after the knobs are set, so both instances start from the same state and only
            // the block size can tell them apart.
            a.fx.reset(), b.fx.reset();
            const Channels x = a.render(in, 4096), y = b.render(in, 1);
            for (size_t c = 0; c < 2; ++c)
                for (size_t i = 0; i < x[c].size(); ++i) {
                    ASSERT_TRUE(std::isfinite(x[c][i]));
                    // A loose bound for input around 0.4: it catches runaway feedback or gain, not
                    // small level errors.
                    ASSERT_LT(std::fabs(x[c][i]), 16.f);
                    ASSERT_NEAR(x[c][i], y[c][i], 1e-6f) << i;
                }
        }
}
