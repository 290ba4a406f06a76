// The generated gain tables of the classic amps: shapes, rates and the marks on our own voicings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/effects/amps_classic/ClassicAmpGainTables.h"

namespace {
using namespace ClassicAmpTables;
using Table = const float (*)[5];

double hz(float c, double fs) { return -std::log(1.0 - double(c)) * fs / (2.0 * M_PI); }

struct Named {
    const char* name;
    Table t;
};

// The tables we designed ourselves, each at every rate it is generated for.
const std::vector<Named>& invented() {
    static const std::vector<Named> k = {
        {"gainAC30TB_44", gainAC30TB_44}, {"gainAC30TB_32", gainAC30TB_32}, {"cutAC30_44", cutAC30_44},
        {"cutAC30_32", cutAC30_32}, {"presnMatchlessDC30_44", presnMatchlessDC30_44},
        {"presnMatchlessDC30_32", presnMatchlessDC30_32}, {"gainBogner_44", gainBogner_44},
        {"gainBogner_32", gainBogner_32}, {"gainBogner_22", gainBogner_22}, {"presnBogner_44", presnBogner_44},
        {"presnBogner_32", presnBogner_32}, {"presnBogner_22", presnBogner_22}, {"gainAD30_44", gainAD30_44},
        {"gainAD30_32", gainAD30_32}, {"gainAD30_clean_44", gainAD30_clean_44}, {"gainAD30_clean_32", gainAD30_clean_32},
        {"presnLaneyGH50_44", presnLaneyGH50_44}, {"presnLaneyGH50_32", presnLaneyGH50_32},
        {"gainHiwatt103_44", gainHiwatt103_44}, {"gainHiwatt103_32", gainHiwatt103_32},
        {"presnHiwatt103_44", presnHiwatt103_44}, {"presnHiwatt103_32", presnHiwatt103_32},
        {"presnENGL_44", presnENGL_44}, {"presnENGL_32", presnENGL_32}, {"presnENGL_22", presnENGL_22},
        {"presnENGL_48", presnENGL_48}, {"presnENGL_88", presnENGL_88}, {"presnENGL_96", presnENGL_96},
        {"presnEVH_44", presnEVH_44}, {"presnEVH_32", presnEVH_32}, {"presnRect_44", presnRect_44},
        {"presnRect_32", presnRect_32}, {"presnRect_22", presnRect_22}, {"presnRect_48", presnRect_48},
        {"presnRect_88", presnRect_88}, {"presnRect_96", presnRect_96}, {"gainDrZ_44", gainDrZ_44},
        {"gainDrZ_32", gainDrZ_32},
    };
    return k;
}

bool isGainTable(const std::string& name) { return name.rfind("gain", 0) == 0; }

// A gain knob opens up: every band's gain rises (or holds) row by row, and the rows' total rises.
TEST(ClassicAmpTables, InventedGainTablesRiseRowByRow) {
    for (const Named& n : invented()) {
        if (!isGainTable(n.name)) continue;
        for (int r = 1; r < 5; ++r) {
            float before = 0.f, now = 0.f;
            for (int b = 0; b < 3; ++b) {
                EXPECT_GE(n.t[r][b], n.t[r - 1][b]) << n.name << " row " << r << " band " << b;
                before += n.t[r - 1][b];
                now += n.t[r][b];
            }
            EXPECT_GT(now, before) << n.name << " row " << r;
        }
    }
}

// Every split coefficient is a stable one-pole low-pass: inside (0, 1).
TEST(ClassicAmpTables, CoefficientsAreStable) {
    std::vector<Named> all = invented();
    all.insert(all.end(), {{"gainJCM800_44", gainJCM800_44}, {"gainJCM800_32", gainJCM800_32},
                           {"plexiVol_96", plexiVol_96}, {"gainENGL_22", gainENGL_22}, {"rect2Gain_96", rect2Gain_96},
                           {"volJC120_32", volJC120_32}, {"twin65Vol_96", twin65Vol_96},
                           {"gainMatchlessDC30_32", gainMatchlessDC30_32}, {"Deluxe65::twin65Vol_44", Deluxe65::twin65Vol_44},
                           {"Deluxe65::twin65Vol_32", Deluxe65::twin65Vol_32}});
    for (const Named& n : all)
        for (int r = 0; r < 5; ++r)
            for (int k = 3; k < 5; ++k) {
                EXPECT_GT(n.t[r][k], 0.f) << n.name << " row " << r;
                EXPECT_LT(n.t[r][k], 1.f) << n.name << " row " << r;
            }
}

// A derived rate keeps the 44100 Hz crossovers: the JCM800 stage splits at 550 and 4200 Hz.
TEST(ClassicAmpTables, DerivedRateKeepsTheCrossovers) {
    EXPECT_NEAR(hz(gainJCM800_32[0][3], 32000.0), 550.0, 0.01);
    EXPECT_NEAR(hz(gainJCM800_32[0][4], 32000.0), 4200.0, 0.01);
    EXPECT_NEAR(hz(gainDrZ_32[2][3], 32000.0), 220.0, 0.01); // a voicing's crossover, in Hz
    EXPECT_NEAR(hz(gainDrZ_44[2][4], 44100.0), 2500.0, 0.01);
}

// The Deluxe65 has its own copies of the Twin volume tables, different in row 4's gains only.
TEST(ClassicAmpTables, Deluxe65TablesDifferFromTheTwinsInRow4Only) {
    struct Pair {
        Table own, twin;
    };
    for (const Pair& p : {Pair{Deluxe65::twin65Vol_44, twin65Vol_44}, Pair{Deluxe65::twin65Vol_32, twin65Vol_32}}) {
        for (int r = 0; r < 5; ++r)
            for (int k = 0; k < 5; ++k)
                if (r < 4 || k >= 3) {
                    EXPECT_EQ(p.own[r][k], p.twin[r][k]) << r << " " << k;
                }
        EXPECT_EQ(p.own[4][0], 0.48872739f);
        EXPECT_EQ(p.own[4][1], 0.55872738f);
        EXPECT_EQ(p.own[4][2], 0.55872738f);
        EXPECT_EQ(p.twin[4][0], 0.8484547f);
    }
}

// The generated source marks each of our own voicings, and only those, as not measured.
TEST(ClassicAmpTables, OwnVoicingsAreLabelled) {
    const char* src = std::getenv("OV_SOURCE_DIR");
    if (!src) GTEST_SKIP() << "OV_SOURCE_DIR not set";
    std::ifstream f(std::string(src) + "/src/dsp/effects/amps_classic/ClassicAmpGainTables.cpp");
    ASSERT_TRUE(f) << "generated tables not found";
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    auto labelled = [&](const std::string& name) {
        const std::string decl = "const float " + name + "[5][5] = {";
        for (size_t i = 1; i < lines.size(); ++i)
            if (lines[i] == decl)
                return lines[i - 1].find("Our own voicing (tools/gen/ampgain/voicings/") != std::string::npos &&
                       lines[i - 1].find("not measured from any amplifier") != std::string::npos;
        ADD_FAILURE() << name << " not in the generated source";
        return false;
    };
    for (const Named& n : invented()) EXPECT_TRUE(labelled(n.name)) << n.name;
    for (const char* given : {"gainJCM800_44", "presnJCM800_32", "plexiVol_48", "twin65Vol_44", "gainMatchlessDC30_44"})
        EXPECT_FALSE(labelled(given)) << given;
}

} // namespace
