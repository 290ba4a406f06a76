#pragma once

// Built-in cabinet impulse responses (generated; see tools/gen/cabir). Every response is a mono
// float array at the rate its database names; an empty entry has no response (null, length 0).
namespace CabData {
struct CabEntry {
    const char* name;
    const float* response; // null for an empty entry
    int length;            // samples held by response
    int closed;            // 1 closed back, 0 open back
};

// First generation, one set per rate (49 entries). 32000 Hz fills 0..39, 22050 Hz 0..18.
extern const CabEntry s_CabDatabase_44[49];
extern const CabEntry s_CabDatabase_48[49];
extern const CabEntry s_CabDatabase_88[49];
extern const CabEntry s_CabDatabase_96[49];
extern const CabEntry s_CabDatabase_32[49];
extern const CabEntry s_CabDatabase_22[49];
constexpr int kCabSimEntries = 49;

// Second-generation collections, 44100 Hz.
extern const CabEntry s_CabTwoNotesDatabase_44[52];
extern const CabEntry s_CabAmplitube4Database_44[9];
extern const CabEntry s_CabOthersDatabase_44[3];
extern const CabEntry s_CabZaboQuellanDatabase_44[6];
// The FIR combiner's set (23 entries, at least 942 samples each), 44100 Hz, synthetic.
extern const CabEntry s_CabCombineDatabase_44[23];

// Speaker-choice databases (46 entries), 44100 Hz.
extern const CabEntry s_CabCelestionDatabase_O_SM57_44[46];
extern const CabEntry s_CabCelestionDatabase_O_MD421_44[46];
extern const CabEntry s_CabCelestionDatabase_O_R_121_44[46];
extern const CabEntry s_CabCelestionDatabase_C_SM57_44[46];
extern const CabEntry s_CabCelestionDatabase_C_MD421_44[46];
extern const CabEntry s_CabCelestionDatabase_C_R_121_44[46];

// HD engine (55 entries), 44100 Hz: centre per microphone, diffuse and room.
extern const CabEntry s_CabCenterDatabase_C_SM57_44[55];
extern const CabEntry s_CabCenterDatabase_C_MD421_44[55];
extern const CabEntry s_CabCenterDatabase_C_R_121_44[55];
extern const CabEntry s_CabCenterDatabase_C_C414_44[55];
extern const CabEntry s_CabDiffDatabase_C_C414_44[55];
extern const CabEntry s_CabRoomDatabase_C_TLM_107_44[55];

extern const unsigned kBlobChecksum;
extern const unsigned long kBlobFloats;

// The first-generation set of a rate (exact match of the six rates), else null.
inline const CabEntry* cabSimDatabaseFor(float rate) {
    if (rate == 44100.f) return s_CabDatabase_44;
    if (rate == 48000.f) return s_CabDatabase_48;
    if (rate == 88200.f) return s_CabDatabase_88;
    if (rate == 96000.f) return s_CabDatabase_96;
    if (rate == 32000.f) return s_CabDatabase_32;
    if (rate == 22050.f) return s_CabDatabase_22;
    return nullptr;
}
} // namespace CabData
