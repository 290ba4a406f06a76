#pragma once

// Built-in tonestack tables (generated; see tools/gen/tonestack). Each table is
// [bass step][middle step][treble step][gL, gM, gH, c1, c2], steps 0..4 for knob s/4.
namespace TonestackData {
constexpr int kNumStacks = 14;
constexpr int kTableSize = 625;

struct TonestackEntry {
    const char* name;   // null for an empty entry
    const float* table; // kTableSize floats, or null for an empty entry
};

extern const TonestackEntry s_TonestackDatabase_44[kNumStacks];
extern const TonestackEntry s_TonestackDatabase_32[kNumStacks];
extern const TonestackEntry s_TonestackDatabase_22[kNumStacks]; // entries 10..13 empty
extern const TonestackEntry s_TonestackDatabase_48[kNumStacks];
extern const TonestackEntry s_TonestackDatabase_88[kNumStacks];
extern const TonestackEntry s_TonestackDatabase_96[kNumStacks];

// Split frequencies (Hz) of every entry, the same at every rate.
extern const unsigned short s_TonestackSplitHz[kNumStacks][125][2];

// The database of a rate (exact match of 22050, 32000, 44100, 48000, 88200, 96000), else null.
inline const TonestackEntry* databaseFor(float rate) {
    if (rate == 44100.f) return s_TonestackDatabase_44;
    if (rate == 48000.f) return s_TonestackDatabase_48;
    if (rate == 88200.f) return s_TonestackDatabase_88;
    if (rate == 96000.f) return s_TonestackDatabase_96;
    if (rate == 32000.f) return s_TonestackDatabase_32;
    if (rate == 22050.f) return s_TonestackDatabase_22;
    return nullptr;
}

// The table of one type at one rate, or null (unlisted rate, type out of range, empty entry).
inline const float* tableFor(float rate, int type) {
    const TonestackEntry* db = databaseFor(rate);
    if (!db || type < 0 || type >= kNumStacks) return nullptr;
    return db[type].table;
}
} // namespace TonestackData
