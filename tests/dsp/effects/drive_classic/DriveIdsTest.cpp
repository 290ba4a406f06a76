// Every drive id of the pedal families, driven as the engine drives it: silent from power-on,
// finite at every rate and block size, recovered after a hot input, knob values conformed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/EffectRig.h"

using namespace drivetest;

namespace {

// Ids with and without a prefix share one list. Each also serves as a test name, so they must stay
// distinct after dots turn into underscores.
const char* const kIds[] = {
    // first generation
    "DistortionTS9", "Overdrive", "OverdriveTarn", "MetalZoneMT2", "ProCoRat", "SABdriver", "DistortionOlvek", "Fuzz",
    "MaestroBassmaster", "GuitarMuff", "BassBigMuff", "Sansamp",
    // RUVE chain and its ZA2 twins
    "RUVE.TS9", "RUVE.BKTubeDriver", "RUVE.KlonCentaur", "RUVE.FulltoneOCD", "RUVE.OverdrivePro", "RUVE.Distortion",
    "RUVE.DsOne", "RUVE.Booster", "RUVE.TrebleBooster", "RUVE.Fuzz", "RUVE.HarmonixBigMuff", "RUVE.BassDeluxe",
    "RUVE.BassDIDrive", "ZA2.TS9", "ZA2.OverdrivePro", "ZA2.Distortion", "ZA2.Booster", "ZA2.BassDeluxe",
    "ZA2.BassDIDrive",
    // ZA2 models
    "ZA2.SuperBoltV2", "ZA2.MorningGloryV4", "ZA2.Crayon", "ZA2.Strike", "ZA2.FulltoneOCD", "ZA2.KlonCentaur",
    "ZA2.DsOne", "ZA2.ZaboMXRSiFuzz", "ZA2.MarshallSupaFuzz", "ZA2.MaestroFuzzToneFZ1", "ZA2.ZaboMXROctavia",
    "ZA2.FuzzModeler"};

bool allFinite(const std::vector<float>& y) {
    for (float v : y)
        if (!std::isfinite(v)) return false;
    return true;
}

// Reads b at each index of a, so b must be at least as long. The tests compare the result with
// exactly 0, meaning no sample may differ.
double worstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    double w = 0;
    for (size_t i = 0; i < a.size(); ++i) w = std::max(w, double(std::fabs(a[i] - b[i])));
    return w;
}

// Where a model's own envelope outlasts the second after a hot input: the Crayon's bias follower
// releases over 0.22 s from a level 40 dB above the quiet one, and is 1.1 dB off at 1 s.
double recoveryAllowanceDb(const std::string& id) { return id == "ZA2.Crayon" ? 1.5 : 0.5; }

class DriveId : public ::testing::TestWithParam<const char*> {};

} // namespace

TEST_P(DriveId, SilentFromPowerOn) {
    Rig rig(GetParam(), 48000.f);
    // Calls the holder's power-on directly, because the rig's own version renders 10 ms of silence
    // and throws it away, and a thump in that stretch would go unseen.
    rig.fx().powerOn(true);
    float peak = 0.f;
    for (float v : rig.render(std::vector<float>(48000 * 3), 256)) peak = std::max(peak, std::fabs(v));
    EXPECT_LT(peak, 1e-5f); // -100 dBFS
}

TEST_P(DriveId, HotSineLeavesNoTrace) {
    for (float rate : {44100.f, 48000.f, 96000.f}) {
        // Half a second of hot signal, then 1.2 s of quiet tone. At 48000 Hz that is 24000 + 57600
        // = 81600 samples.
        const size_t hot = size_t(rate * 0.5f), after = size_t(rate * 1.2f);
        std::vector<float> loud = tones(rate, {1000.0}, 10.f, hot); // +20 dBFS
        // Silence as long as the hot part, so the quiet tone starts at the same sample and phase
        // in both inputs.
        std::vector<float> quiet(hot);
        const auto tail = tones(rate, {1000.0}, 0.1f, after); // -20 dBFS
        loud.insert(loud.end(), tail.begin(), tail.end());
        quiet.insert(quiet.end(), tail.begin(), tail.end());
        Rig a(GetParam(), rate), b(GetParam(), rate);
        a.powerOn();
        b.powerOn();
        const auto ya = a.render(loud), yb = b.render(quiet);
        ASSERT_TRUE(allFinite(ya)) << rate;
        // The window opens one second after the hot part and runs for the last 0.2 s: samples
        // 72000 to 81600 at 48000 Hz.
        const size_t from = hot + size_t(rate), to = from + size_t(rate * 0.2f);
        // Measured against a twin that never heard the hot sine, so the pedal's own gain cancels
        // and only what the overload left behind remains.
        EXPECT_NEAR(db(rms(ya, from, to)), db(rms(yb, from, to)), recoveryAllowanceDb(GetParam())) << rate;
    }
}

TEST_P(DriveId, FiniteAtEveryRateAndBlockSize) {
    for (float rate : kRates) {
        const auto x = noise(size_t(rate * 2.f), 5u, 0.5f);
        for (int block : {1, 128, 4096}) {
            // A new rig for each block size, so every run starts from the same state.
            Rig rig(GetParam(), rate);
            rig.powerOn();
            ASSERT_TRUE(allFinite(rig.render(x, block))) << rate << " block " << block;
        }
    }
}

TEST_P(DriveId, KnobValuesConformAndInPlaceMatches) {
    const auto x = noise(9600, 9u, 0.3f);
    auto renderWith = [&](int knob, float value, bool inPlace) {
        Rig rig(GetParam(), 48000.f);
        // A negative knob means all defaults, and value is then ignored. Otherwise the knob is set
        // before power-on, so the 10 ms warm-up already runs with it.
        if (knob >= 0) rig.set(knob, value);
        rig.powerOn();
        return rig.render(x, 128, inPlace);
    };
    const auto plain = renderWith(-1, 0.f, false);
    EXPECT_EQ(worstDifference(renderWith(-1, 0.f, true), plain), 0.0) << "in place";
    // Used only to ask for the knob count; the renders build their own rigs.
    Rig probe(GetParam(), 48000.f);
    for (int k = 0; k < probe.fx().getNumParameters(); ++k) {
        // Exact equality is fair here because both sides start from a new rig and play the same
        // noise; 1.5 must be stored as 1, not merely sound close to it.
        EXPECT_EQ(worstDifference(renderWith(k, 1.5f, false), renderWith(k, 1.f, false)), 0.0) << "knob " << k;
        // NaN has to leave the knob at its default, so the result must equal the untouched render.
        EXPECT_EQ(worstDifference(renderWith(k, std::numeric_limits<float>::quiet_NaN(), false), plain), 0.0)
            << "knob " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, DriveId, ::testing::ValuesIn(kIds), [](const auto& info) {
    // GoogleTest does not take dots in parameter names: "RUVE.TS9" becomes "RUVE_TS9".
    std::string s = info.param;
    for (char& c : s)
        if (c == '.') c = '_';
    return s;
});
