/*
 * Checks the stored cabinet impulse responses: their lengths, names, energy and spectra, and which
 * entries share storage. One table of databases drives the broad loops, and some tests also index
 * it by position, so its row order is part of the contract. Spectra are compared through
 * bandLevels and maxDiffDb, which leave out an overall level difference. The last test hashes raw
 * float bits, so it notices changes too small for the tolerant checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "CabTestUtil.h"
#include "dsp/data/cab/CabData.h"

using namespace CabData;
using namespace cabtest;

namespace {
// Pairs a bare entry pointer, which carries no length, with the number of entries that hold a
// response and the rate that bandLevels and the energy check need.
struct Db {
    const char* name;
    const CabEntry* e;
    int count;
    double fs;
};
// Row order matters: rows 0 to 5 line up with minLen and rows 16 to 21 with hdLen in
// LengthsNamesAndEnergy, so a new row belongs at the end.
const Db kDbs[] = {
    {"CabSim44", s_CabDatabase_44, 49, 44100},       {"CabSim48", s_CabDatabase_48, 49, 48000},
    {"CabSim88", s_CabDatabase_88, 49, 88200},       {"CabSim96", s_CabDatabase_96, 49, 96000},
    {"CabSim32", s_CabDatabase_32, 40, 32000},       {"CabSim22", s_CabDatabase_22, 19, 22050},
    {"TwoNotes", s_CabTwoNotesDatabase_44, 52, 44100}, {"Amplitube", s_CabAmplitube4Database_44, 9, 44100},
    {"Others", s_CabOthersDatabase_44, 3, 44100},    {"ZQ", s_CabZaboQuellanDatabase_44, 6, 44100},
    {"CelOSM57", s_CabCelestionDatabase_O_SM57_44, 46, 44100},
    {"CelOMD421", s_CabCelestionDatabase_O_MD421_44, 46, 44100},
    {"CelOR121", s_CabCelestionDatabase_O_R_121_44, 46, 44100},
    {"CelCSM57", s_CabCelestionDatabase_C_SM57_44, 46, 44100},
    {"CelCMD421", s_CabCelestionDatabase_C_MD421_44, 46, 44100},
    {"CelCR121", s_CabCelestionDatabase_C_R_121_44, 46, 44100},
    {"HDSM57", s_CabCenterDatabase_C_SM57_44, 55, 44100}, {"HDMD421", s_CabCenterDatabase_C_MD421_44, 55, 44100},
    {"HDR121", s_CabCenterDatabase_C_R_121_44, 55, 44100}, {"HDC414", s_CabCenterDatabase_C_C414_44, 55, 44100},
    {"HDDiff", s_CabDiffDatabase_C_C414_44, 55, 44100},  {"HDRoom", s_CabRoomDatabase_C_TLM_107_44, 55, 44100},
};

// Entries that share a response by design.
bool shared(const Db& db, int i, int j) {
    // Callers pass i < j. rfind(prefix, 0) == 0 is a prefix test, so the first rule covers all six
    // CabSim rows and accepts just the pairs 0,1 and 4,5.
    const std::string n = db.name;
    if (n.rfind("CabSim", 0) == 0) return (i <= 1 && j <= 1) || (i >= 4 && i <= 5 && j >= 4 && j <= 5);
    if (n == "CelOSM57") return i == 0 && j == 1;
    if (n.rfind("Cel", 0) == 0) return false;
    if (n.rfind("HD", 0) == 0) {
        // Entry 0 joins the first group of three: k = 0, 1, 2 and 3 give 0, k = 4 to 6 give 1, and
        // k = 52 to 54 give 17.
        auto cab = [](int k) { return k == 0 ? 0 : (k - 1) / 3; };
        return cab(i) == cab(j);
    }
    return false;
}
} // namespace

TEST(CabData, LengthsNamesAndEnergy) {
    // Same order as the first six rows of kDbs. Each minimum is about 21.4 ms at its rate, for
    // example 942 / 44100 and 2057 / 96000.
    const int minLen[] = {942, 1028, 1885, 2057, 683, 471};
    for (int r = 0; r < 6; ++r)
        for (int i = 0; i < 49; ++i) {
            const CabEntry& e = kDbs[r].e[i];
            // The 32 kHz and 22.05 kHz sets have fewer cabinets but still 49 slots. The unused
            // ones, such as 40 to 48 at 32 kHz, must hold a null response.
            if (i >= kDbs[r].count) {
                EXPECT_EQ(e.response, nullptr) << kDbs[r].name << " " << i;
                continue;
            }
            ASSERT_NE(e.response, nullptr);
            EXPECT_GE(e.length, minLen[r]);
            EXPECT_STREQ(e.name, i == 0 ? "CabNone" : (i == 1 ? "Bassman59" : "noname"));
        }
    for (const Db& db : kDbs)
        for (int i = 0; i < db.count; ++i) {
            const CabEntry& e = db.e[i];
            double energy = 0, early = 0;
            for (int n = 0; n < e.length; ++n) {
                ASSERT_TRUE(std::isfinite(e.response[n]));
                energy += double(e.response[n]) * e.response[n];
                // The early part is the first quarter in whole samples, 257 of 1028 for instance.
                if (n < e.length / 4) early += double(e.response[n]) * e.response[n];
            }
            // Unit energy at 44100 Hz; the other rates keep the passband level (energy ~ 44100/fs).
            EXPECT_NEAR(energy, 44100.0 / db.fs, 0.12 * 44100.0 / db.fs) << db.name << " " << i;
            // Minimum phase: the energy sits at the front (room and diffuse responses hold reflections).
            if (std::string(db.name) != "HDRoom" && std::string(db.name) != "HDDiff") {
                EXPECT_GT(early / energy, 0.9) << db.name << " " << i;
            }
        }
    // Lengths for rows 16 to 21 of kDbs; the 512 belongs to HDDiff.
    const int hdLen[] = {2048, 2048, 2048, 2048, 512, 2048};
    for (int d = 0; d < 6; ++d)
        for (int i = 0; i < 55; ++i) EXPECT_EQ(kDbs[16 + d].e[i].length, hdLen[d]);
    EXPECT_STREQ(s_CabCelestionDatabase_C_R_121_44[0].name, "Cab None");
    EXPECT_STREQ(s_CabCelestionDatabase_C_R_121_44[1].name, "1x12 G12M Greenback");
    EXPECT_STREQ(s_CabCelestionDatabase_O_SM57_44[45].name, "4x12 Cel Gold");
    EXPECT_STREQ(s_CabCenterDatabase_C_SM57_44[3].name, "4x12 Metal01v3");
    EXPECT_STREQ(s_CabCenterDatabase_C_SM57_44[54].name, "4x12 HD_LOFI");
}

TEST(CabData, SharedEntriesShareAndDistinctEntriesSoundDistinct) {
    // Comparing pointers proves that the entries use one stored response, not two equal copies.
    EXPECT_EQ(s_CabDatabase_44[0].response, s_CabDatabase_44[1].response);
    EXPECT_EQ(s_CabDatabase_96[4].response, s_CabDatabase_96[5].response);
    for (int b = 0; b < 2; ++b) {
        // In both groups, entry 0 of all three microphone sets must point at the response of entry
        // 1 in the O_SM57 set.
        const CabEntry* db[3] = {b ? s_CabCelestionDatabase_C_SM57_44 : s_CabCelestionDatabase_O_SM57_44,
                                 b ? s_CabCelestionDatabase_C_MD421_44 : s_CabCelestionDatabase_O_MD421_44,
                                 b ? s_CabCelestionDatabase_C_R_121_44 : s_CabCelestionDatabase_O_R_121_44};
        for (const CabEntry* d : db) EXPECT_EQ(d[0].response, s_CabCelestionDatabase_O_SM57_44[1].response);
    }
    EXPECT_EQ(s_CabCenterDatabase_C_C414_44[0].response, s_CabCenterDatabase_C_C414_44[1].response);
    EXPECT_EQ(s_CabCenterDatabase_C_C414_44[52].response, s_CabCenterDatabase_C_C414_44[54].response);

    for (const Db& db : kDbs) {
        std::vector<std::vector<double>> levels;
        // Levels are computed once per entry because the direct sum is slow and a set of 55
        // entries makes 1485 pairs.
        for (int i = 0; i < db.count; ++i) levels.push_back(bandLevels(db.e[i].response, db.e[i].length, db.fs));
        for (int i = 0; i < db.count; ++i)
            for (int j = i + 1; j < db.count; ++j) {
                // Entry 0 of the speaker-choice sets is the open SM57 1x12 response of another set.
                if (std::string(db.name).rfind("Cel", 0) == 0 && i == 0) continue;
                if (shared(db, i, j)) {
                    EXPECT_EQ(db.e[i].response, db.e[j].response) << db.name << " " << i << " " << j;
                    continue;
                }
                EXPECT_NE(db.e[i].response, db.e[j].response);
                // Different pointers could still hold near copies, so at least one band must
                // differ by more than 1 dB after the mean difference is removed.
                EXPECT_GT(maxDiffDb(levels[size_t(i)], levels[size_t(j)]), 1.0) << db.name << " " << i << " " << j;
            }
    }
}

TEST(CabData, EveryRateHoldsTheSameCabinet) {
    // One cabinet at two rates: the same spectral shape (within a dB or two below 8 kHz).
    for (int i : {2, 10, 17, 35}) {
        // The bands sit at fixed frequencies in Hz, so the two level lists line up although the
        // rates and lengths differ.
        const auto a = bandLevels(s_CabDatabase_44[i].response, s_CabDatabase_44[i].length, 44100);
        const auto b = bandLevels(s_CabDatabase_96[i].response, s_CabDatabase_96[i].length, 96000);
        EXPECT_LT(maxDiffDb(a, b), 2.0) << i;
    }
}

TEST(CabData, AssembledBlobMatchesTheGeneratedTables) {
    // The blob is assembled in by path; a stale object would shift every response.
    const float* base = s_CabDatabase_44[0].response;
    // The sum depends on order and wraps modulo 2^32, so moved samples change it as well as
    // altered ones.
    uint32_t sum = 2166136261u;
    // The walk needs the first 44.1 kHz response to be the start of the blob, with kBlobFloats
    // floats lying contiguously from there.
    for (unsigned long i = 0; i < kBlobFloats; ++i) {
        uint32_t bits;
        // memcpy reads the bit pattern without breaking the aliasing rules.
        std::memcpy(&bits, base + i, 4);
        sum = (sum ^ bits) * 16777619u;
    }
    EXPECT_EQ(sum, kBlobChecksum);
}
