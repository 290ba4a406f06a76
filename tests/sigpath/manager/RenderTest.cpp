/*
 * Renders a synthesized riff offline through fixture presets and judges the audio by its
 * properties instead of by stored output. The same preset must give the same samples for different
 * block sizes, bad options must be refused with a message, and scene switches are compared with a
 * render that holds one scene. The tests that call the renderer first create a temporary root and
 * write the amp list below it, because the preset loader learns from that list which effects are
 * amps. The last test needs no root: it checks the riff generator alone.
 */
#include "ManagerTestSupport.h"

#include "sigpath/manager/standins/StandIns.h"
#include "tools/render/Render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace managertest;

namespace {

std::string fixturePreset(const char* name = "render.json") {
    // Without OV_SOURCE_DIR the path starts at the working directory, so the tests then have to
    // run from the source root.
    const char* src = std::getenv("OV_SOURCE_DIR");
    return slurp(fs::path(src ? src : ".") / "tests" / "sigpath" / "manager" / "fixtures" / name);
}

TEST(Render, OutputDoesNotDependOnTheBlockSize) {
    ASSERT_TRUE(ov::standins::kEngineStandInsRegistered);
    TempRoot root;
    writeAmpList();
    const std::string preset = fixturePreset();
    ASSERT_FALSE(preset.empty());
    for (int rate : {44100, 96000}) {
        SCOPED_TRACE(rate);
        ovtools::WavData riff = ovrender::synthesizeRiff(2.0, rate);
        // The riff comes with one channel; copying it gives the renderer a stereo input.
        riff.channels.push_back(riff.channels[0]);
        ovtools::WavData reference;
        // The first size, 1, supplies the reference for the others. Sizes need not divide the
        // length: at 44100 Hz, 689 blocks of 128 leave 8 of the 88200 frames over, and the frame
        // count below must still be exact.
        for (int block : {1, 7, 128, 4096}) {
            SCOPED_TRACE(block);
            ovrender::Options o;
            o.presetText = preset;
            o.rate = rate;
            o.block = block;
            ovtools::WavData out;
            std::string error;
            ASSERT_TRUE(ovrender::render(o, riff, out, error)) << error;
            ASSERT_EQ(out.numChannels(), 2);
            ASSERT_EQ(out.numFrames(), size_t(2 * rate));
            if (reference.channels.empty()) {
                reference = out;
                // Silent renders would match each other at every block size, so the reference must
                // first prove that it carries sound and no NaN or infinity.
                double energy = 0.0;
                for (float v : out.channels[0]) {
                    ASSERT_TRUE(std::isfinite(v));
                    energy += double(v) * v;
                }
                EXPECT_GT(energy, 1.0); // the rig plays
                continue;
            }
            for (int c = 0; c < 2; ++c)
                for (size_t i = 0; i < out.numFrames(); ++i)
                    ASSERT_NEAR(out.channels[size_t(c)][i], reference.channels[size_t(c)][i], 1e-6f) << c << " " << i;
        }
    }
}

TEST(Render, RefusesWhatItCannotPlay) {
    TempRoot root;
    writeAmpList();
    ovtools::WavData riff = ovrender::synthesizeRiff(0.1, 48000);
    struct Case { const char* name; std::string preset; int rate; int block; };
    // Each case breaks one thing and keeps the rest valid, so a refusal can be put down to the
    // named cause.
    for (const Case& c : {Case{"broken preset", "{ not json", 48000, 128}, Case{"preset without an amp", R"({"sigPath": []})", 48000, 128},
                          Case{"rate", fixturePreset(), 22050, 128}, Case{"block", fixturePreset(), 48000, 0}}) {
        ovrender::Options o;
        o.presetText = c.preset;
        o.rate = c.rate;
        o.block = c.block;
        ovtools::WavData out;
        std::string error;
        // A refusal has four parts: false is returned, the error is not empty, it fits on one
        // line, and no audio is handed back.
        EXPECT_FALSE(ovrender::render(o, riff, out, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.name;
        EXPECT_EQ(out.numFrames(), 0u) << c.name;
    }
}

// A switch lands between two blocks and is measured against the scene held from the start. The
// swap rig has effects off in its base and leaves slot 3 empty: a switch there changes nothing.
TEST(Render, SceneSwitchesAreMeasuredAgainstTheHeldScene) {
    TempRoot root;
    writeAmpList();
    ovtools::WavData riff = ovrender::synthesizeRiff(2.0, 48000);
    ovrender::Options o;
    o.presetText = fixturePreset("scenes-swap.json");
    ASSERT_FALSE(o.presetText.empty());
    // At 48000 Hz, 0.5 s is frame 24000, or 240 blocks of 100, and 1.0 s is 480 blocks. Both
    // switches therefore fall exactly on a block boundary and the reported frames can be compared
    // for equality.
    o.block = 100;
    ovtools::WavData plain, out;
    std::string error;
    ASSERT_TRUE(ovrender::render(o, riff, plain, error)) << error;
    o.sceneSwitches = {{0.5, 3}, {1.0, 1}};
    std::vector<ovrender::SwitchReport> reports;
    ASSERT_TRUE(ovrender::renderSwitches(o, riff, out, reports, error)) << error;
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].frame, 24000u);
    EXPECT_EQ(reports[1].frame, 48000u);
    // This range spans the first switch at frame 24000 and stops at the second. Equality is exact,
    // so even a tiny fade at the switch to the empty slot would fail.
    for (size_t i = 0; i < 48000; ++i) ASSERT_EQ(out.channels[0][i], plain.channels[0][i]) << i;
    EXPECT_EQ(reports[0].peak, reports[0].heldPeak);
    EXPECT_EQ(reports[0].settledDiff, 0.0);
    // The fuzz, phaser and tape scene plays through its switch. (Its phaser and tape restart
    // their sweep when switched on, so it never matches the held render sample for sample.)
    EXPECT_GT(reports[1].heldRms, 0.01);
    // Level stands in for a sample comparison here: the switched scene must reach at least half
    // the RMS of the held one.
    EXPECT_GT(reports[1].rms, 0.5 * reports[1].heldRms);
}

TEST(Render, RiffIsAPluckedLineAtItsPeak) {
    const ovtools::WavData r = ovrender::synthesizeRiff(2.0, 44100, -6.0);
    ASSERT_EQ(r.numChannels(), 1);
    ASSERT_EQ(r.numFrames(), 88200u);
    // A peak of -6 dB is about 0.501 of full scale; the tolerance is in decibels.
    float peak = 0.0f;
    for (float v : r.channels[0]) peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(20.0 * std::log10(peak), -6.0, 1e-4);
    EXPECT_EQ(ovrender::synthesizeRiff(2.0, 44100, -6.0).channels, r.channels); // deterministic
}

} // namespace
