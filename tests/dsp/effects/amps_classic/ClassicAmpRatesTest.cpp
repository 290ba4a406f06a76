// Every classic guitar amp at every rate and block length from one sample to the largest, over
// 2 s of stereo noise: finite output throughout (the sanitizer builds run this too).
#include "ClassicAmpRender.h"

namespace {
using namespace ampcheck;

using GuitarAmpRates = GuitarAmp;

TEST_P(GuitarAmpRates, FiniteAtEveryRateAndBlock) {
    for (float rate : DSPLib::kSupportedRates) {
        const auto x = stereoNoise(size_t(2 * rate));
        for (int block : {1, 128, 4096}) {
            RunSpec s;
            s.rate = rate;
            s.block = block;
            const auto y = render(id(), s, x);
            EXPECT_TRUE(allFinite(y)) << rate << " Hz, block " << block;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Classic, GuitarAmpRates, ::testing::ValuesIn(guitarAmps()),
                         [](const auto& info) { return testName(info.param.first); });

} // namespace
