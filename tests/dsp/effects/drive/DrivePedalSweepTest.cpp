// Every drive pedal id at every engine rate: bounded and finite under noise and hot tones at any
// block length, knob values conformed, in place the same as out of place.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/framework/FxRegistry.h"

namespace {
using namespace fxtest;

// Each id is also turned into a test name at the end of the file, so two ids must not become equal
// once dots are replaced by underscores.
const char* const kIds[] = {
    "RUVE.Axis", "RUVE.ShredMaster", "ZA2.ShredMaster", "RUVE.Octavia", "RUVE.OctaviaClassic", "RUVE.VoodooAxe",
    "RUVE.Page1Classic", "RUVE.Spitfire", "RUVE.Voodoo1", "RUVE.VoodooBlues", "ZA2.BKTubeDriver",
    "ZA2.TrebleBooster", "ZA2.Fuzz", "ZA2.HarmonixBigMuff", "ZA2.RogerMayerAxisFuzz", "ZA2.MoonShineV2",
    "ZA2.AngryCharlieV3", "RUVE.SparkBooster", "ZA2.SparkBooster", "RUVE.VoxV810", "ZA2.VoxV810", "RUVE.PSA1",
    "ZA2.PSA1", "RUVE.AcousticPreamp", "ZA2.AcousticPreamp", "RUVE.FuzzFactory", "ZA2.FuzzFactory",
};

// One holder driven block by block, with the input and output in one buffer or in two.
std::vector<float> render(DSPLib::MultiChannelFx& fx, const std::vector<float>& x, int block, bool inPlace) {
    std::vector<float> y(x.size());
    std::vector<float> a(static_cast<size_t>(block)), b(static_cast<size_t>(block));
    for (size_t pos = 0; pos < x.size(); pos += size_t(block)) {
        // The last block is cut to what is left: 96000 samples at block 4096 make 23 full blocks
        // and one of 1792.
        const int m = int(std::min<size_t>(size_t(block), x.size() - pos));
        std::copy(x.begin() + long(pos), x.begin() + long(pos) + m, a.begin());
        float* in[1] = {a.data()};
        // In place, the output pointer is the input buffer itself, so the copy into y has to
        // happen before the next block refills a.
        float* out[1] = {inPlace ? a.data() : b.data()};
        fx.process(DSPLib::MultiChannelFx::ProcessParam{1, m, in, out, nullptr});
        std::copy(out[0], out[0] + m, y.begin() + long(pos));
    }
    return y;
}

// Members are built in the order they are declared: ftz and guard are in force before fx is
// constructed, and are released only after fx is gone. Keep fx last.
struct Holder {
    explicit Holder(const char* id, float rate) : guard(rate), fx(id) {
        fx.setChannels(1);
        fx.setSampleRate(rate);
        fx.powerOn(true);
    }
    DenormalsOff ftz;
    test::RateGuard guard;
    DSPLib::MultiChannelFx fx;
};

class DrivePedalId : public ::testing::TestWithParam<const char*> {};

TEST_P(DrivePedalId, FiniteAtEveryRateAndBlock) {
    const char* id = GetParam();
    ASSERT_TRUE(DSPLib::IsFxAvailable(id)) << id;
    for (float rate : DSPLib::kSupportedRates) {
        const auto x = noise(size_t(2 * rate), 0.5f, 7);
        for (int block : {1, 128, 4096}) {
            // A fresh holder for each block size, so that no filter or envelope state carries over
            // from the previous run.
            Holder h(id, rate);
            const auto y = render(h.fx, x, block, true);
            // Checked ahead of the peak, because NaN compares false with everything and a peak
            // found by comparison can step over it.
            ASSERT_TRUE(allFinite(y)) << id << " " << rate << " block " << block;
            EXPECT_LT(peak(y), 20.f) << id << " " << rate << " block " << block;
        }
        Holder h(id, rate);
        // All knobs go to full before the first block; with a sine of amplitude 10 the bound is
        // therefore looser, 100 instead of 20.
        for (int k = 0; k < h.fx.getNumParameters(); ++k) h.fx.setParameter(k, 1.f);
        const auto y = render(h.fx, sine(110.0, 10.0, rate, size_t(rate / 2)), 256, true);
        ASSERT_TRUE(allFinite(y)) << id << " hot sine at " << rate;
        EXPECT_LT(peak(y), 100.f) << id << " hot sine at " << rate;
    }
}

// Knob 1.5 acts as 1, NaN as not set, and the buffers' sharing does not change the sound.
TEST_P(DrivePedalId, ConformedKnobsAndInPlace) {
    const char* id = GetParam();
    ASSERT_TRUE(DSPLib::IsFxAvailable(id)) << id;
    const float rate = 48000.f;
    const auto x = noise(size_t(rate), 0.25f, 11); // -12 dBFS peak
    Holder ref(id, rate);
    const auto a = render(ref.fx, x, 128, false);
    {
        Holder h(id, rate);
        // One run covers two rules: NaN on every knob must leave the defaults, and the shared
        // buffer must not matter. The vectors are compared exactly, so a NaN in the output would
        // fail too.
        for (int k = 0; k < h.fx.getNumParameters(); ++k) h.fx.setParameter(k, std::nanf(""));
        EXPECT_EQ(render(h.fx, x, 128, true), a) << id << " NaN or in place";
    }
    const int knobs = ref.fx.getNumParameters();
    for (int k = 0; k < knobs; ++k) {
        Holder over(id, rate), one(id, rate);
        over.fx.setParameter(k, 1.5f);
        one.fx.setParameter(k, 1.f);
        EXPECT_FLOAT_EQ(over.fx.getParameter(k), one.fx.getParameter(k)) << id << " knob " << k;
        // The two renders also differ in buffer sharing, so a mismatch here can come from the
        // clamp or from in-place processing; the check above tells them apart.
        EXPECT_EQ(render(over.fx, x, 128, false), render(one.fx, x, 128, true)) << id << " knob " << k;
    }
    // Valid indices run from 0 to knobs - 1, so these two reads sit just outside either end and
    // must give 0.
    EXPECT_EQ(ref.fx.getParameter(knobs), 0.f) << id;
    EXPECT_EQ(ref.fx.getParameter(-1), 0.f) << id;
}

INSTANTIATE_TEST_SUITE_P(Drive, DrivePedalId, ::testing::ValuesIn(kIds), [](const auto& info) {
    // GoogleTest accepts letters, digits and underscores in a parameter name, so "RUVE.Axis"
    // becomes "RUVE_Axis".
    std::string s = info.param;
    for (char& c : s)
        if (c == '.') c = '_';
    return s;
});

} // namespace
