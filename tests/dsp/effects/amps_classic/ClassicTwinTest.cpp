// Classic amps whose two channel instances run in one pass: each channel comes out as running
// its instance alone does, bit for bit, with different knobs per channel, varying blocks and a
// power cycle.
#include "support/TwinCheck.h"

#include <gtest/gtest.h>

#include "dsp/effects/amps_classic/ClassicLanes.h"

namespace {
using fxrig::Knobs;

// The rows pass the label second and the seed last, while the fields take the label after both
// knob lists. The id and label share a type, as do the two lists, so swapping either pair still
// compiles and only mislabels or mirrors a case. A list holds {knob index, value} pairs, with
// indices counted per model: {5, 0.3f} is the preamp volume on a JCM800 but the presence on an
// EVH.
fxrig::TwinCase amp(const char* id, const char* what, Knobs left, Knobs right, uint32_t seed) {
    fxrig::TwinCase c{id, std::move(left), std::move(right), what};
    // Set by name because the braces above fill only the leading fields; those after them keep
    // their defaults unless assigned here.
    c.seed = seed;
    // Set whatever the lists hold: the "JCM800 defaults" row has two empty ones and still gets
    // true. The flag is therefore no sign that the knobs differ.
    c.channelsDiffer = true;
    return c;
}

// Both whole-table tests below walk these rows, so a new row is checked in each form of the loops.
// Models with a switch appear with it equal on both sides and again with it different, since two
// instances in different switch states no longer run the same steps. For EvhOlvek knob 6 selects
// lead from 0.5 up, so {{6, 0.f}}, {{6, 1.f}} pairs a clean left with a lead right. movedCase
// takes its seed third, not last, and a further list of the knobs that move on one side. Each row
// has a seed of its own.
const fxrig::TwinCase kCases[] = {
    amp("JCM800", "JCM800 defaults", {}, {}, 3u),
    amp("JCM800", "JCM800 other knobs", {{0, 0.9f}, {2, 0.2f}}, {{0, 0.3f}, {1, 0.8f}, {4, 1.f}}, 5u),
    amp("CrunchChannel", "Crunch", {{0, 1.f}}, {{0, 0.2f}, {3, 0.7f}}, 7u),
    amp("SexyChannel", "Sexy", {{1, 0.1f}}, {{2, 0.9f}}, 11u),
    amp("LeadChannel", "Lead", {{0, 0.6f}}, {{0, 0.1f}, {2, 0.4f}}, 13u),
    amp("Plexi", "Plexi", {{0, 0.8f}}, {{0, 0.3f}, {2, 0.6f}}, 23u),
    amp("WemboDesktop.Plexi", "Plexi, new controls", {{1, 0.7f}}, {{0, 0.4f}}, 29u),
    amp("Rectifier", "Rectifier", {{0, 0.8f}, {6, 1.f}}, {{5, 0.3f}, {2, 0.6f}}, 31u),
    amp("RectifierTaldo", "Rectifier, Taldo", {{1, 0.7f}}, {{0, 0.4f}}, 37u),
    amp("ZA2.RectifierTaldo", "Rectifier, sections", {}, {{2, 0.9f}}, 41u),
    amp("ZA2.RectifierTaldo", "Rectifier, sections differ: each alone", {{9, 0.f}}, {{9, 1.f}}, 43u),
    amp("EVH", "EVH", {{0, 0.8f}, {6, 1.f}}, {{5, 0.3f}, {2, 0.6f}}, 47u),
    amp("EvhOlvek", "EVH, clean channel", {{6, 0.f}, {1, 0.7f}}, {{6, 0.f}, {0, 0.4f}}, 53u),
    amp("EvhOlvek", "EVH, channels differ: each alone", {{6, 0.f}}, {{6, 1.f}}, 59u),
    amp("ZA2.EvhOlvek", "EVH, sections", {}, {{2, 0.9f}}, 61u),
    amp("ZA2.EvhOlvek", "EVH, preamp off", {{7, 0.f}}, {{7, 0.f}, {1, 0.2f}}, 67u),
    amp("ZA2.EvhOlvek", "EVH, tone stack off", {{8, 0.f}}, {{8, 0.f}, {1, 0.2f}}, 71u),
    amp("ENGL", "ENGL", {{0, 0.8f}}, {{5, 0.3f}, {2, 0.6f}}, 73u),
    amp("ENGLTarn", "ENGL, revoiced", {{6, 1.f}, {1, 0.7f}}, {{0, 0.4f}}, 79u),
    amp("ZA2.ENGLTarn", "ENGL, sections", {}, {{2, 0.9f}}, 83u),
    amp("ZA2.ENGLOlvek", "ENGL, preamp off", {{6, 0.f}}, {{6, 0.f}, {1, 0.2f}}, 89u),
    amp("ZA2.ENGLOlvek", "ENGL, tone stack off", {{7, 0.f}}, {{7, 0.f}, {1, 0.2f}}, 97u),
    amp("Twin", "Twin", {{0, 0.8f}}, {{3, 0.3f}, {2, 0.6f}}, 101u),
    amp("TwinTaldo", "Twin, Taldo", {{4, 1.f}, {1, 0.7f}}, {{0, 0.4f}}, 103u),
    amp("ZA2.TwinTaldo", "Twin, sections", {}, {{2, 0.9f}}, 107u),
    amp("ZA2.TwinTaldo", "Twin, preamp off", {{6, 0.f}}, {{6, 0.f}, {1, 0.2f}}, 109u),
    amp("ZA2.TwinTaldo", "Twin, tone stack off", {{7, 0.f}}, {{7, 0.f}, {1, 0.2f}}, 113u),
    amp("RolandJC120", "JC120", {{0, 1.f}, {1, 0.8f}}, {{3, 0.3f}, {2, 0.6f}}, 127u),
    amp("JC120Tarn", "JC120, Tarn", {{1, 0.7f}}, {{0, 1.f}, {2, 0.4f}}, 131u),
    amp("ZA2.JC120Tarn", "JC120, sections", {}, {{2, 0.9f}}, 137u),
    amp("ZA2.JC120Tarn", "JC120, preamp off", {{5, 0.f}}, {{5, 0.f}, {1, 0.2f}}, 139u),
    amp("ZA2.JC120Tarn", "JC120, tone stack off", {{6, 0.f}}, {{6, 0.f}, {1, 0.2f}}, 149u),
    amp("MatchlessDC30", "Matchless", {{0, 0.8f}}, {{1, 0.3f}, {2, 0.6f}}, 151u),
    amp("Hiwatt103", "Hiwatt", {{6, 1.f}, {1, 0.7f}}, {{0, 0.4f}}, 157u),
    amp("LaneyGH50", "Laney", {{0, 0.9f}}, {{0, 0.2f}, {3, 0.8f}}, 163u),
    amp("OrangeAD30", "AD30", {{0, 0.7f}}, {{1, 0.3f}}, 167u),
    amp("Bogner", "Bogner", {{0, 0.6f}}, {{0, 0.95f}, {2, 0.1f}}, 173u),
    amp("DrZ", "DrZ", {{0, 0.8f}}, {{1, 0.3f}, {2, 0.6f}}, 179u),
    amp("Deluxe65", "Deluxe 65", {{3, 1.f}, {1, 0.7f}}, {{0, 0.4f}}, 181u),
    amp("AC Boost", "AC30 top boost", {{5, 1.f}, {1, 0.7f}}, {{0, 0.4f}, {3, 0.9f}}, 191u),
    amp("AC Boost", "AC30, boost on one side", {{5, 0.f}}, {{5, 1.f}}, 193u),
    amp("Deluxe57", "Deluxe 57", {{2, 0.8f}}, {{1, 0.3f}, {3, 0.6f}}, 197u),
    amp("Deluxe57", "Deluxe 57, other channel on one side", {{0, 1.f}}, {{0, 0.f}}, 199u),
    amp("JCM900", "JCM900 (low-pass between the curves)", {{0, 0.7f}}, {{0, 0.2f}}, 17u),
    fxrig::movedCase("JCM800", "JCM800 knobs moved on one side", 19u, {{0, 0.5f}}, {{0, 0.5f}}, {{0, 1.f}, {3, 0.1f}}),
    amp("Bassman", "Bassman", {{5, 0.9f}}, {{1, 0.2f}, {3, 0.8f}}, 241u),
    amp("Bassman", "Bassman, treble cut in", {{0, 0.f}, {5, 0.3f}}, {{0, 0.f}, {2, 0.1f}}, 251u),
    amp("Bassman", "Bassman, bright on one side: each alone", {{0, 1.f}}, {{0, 0.f}}, 257u),
    fxrig::movedCase("Bassman", "Bassman knobs moved on one side", 263u, {}, {}, {{5, 0.1f}, {1, 0.9f}, {4, 0.2f}}),
    amp("RectifierTaldo", "Rectifier, Taldo, other knobs", {{0, 0.2f}, {5, 0.9f}}, {{3, 0.7f}}, 269u),
    amp("RolandJC120", "JC120, bright on one side", {{0, 1.f}}, {{0, 0.f}}, 211u),
    amp("Hiwatt103", "Hiwatt, bright on one side", {{6, 0.f}}, {{6, 1.f}}, 223u),
    fxrig::movedCase("Hiwatt103", "Hiwatt knobs moved on one side", 227u, {{5, 0.5f}}, {{5, 0.5f}},
                     {{5, 1.f}, {0, 0.1f}, {1, 0.9f}}),
    fxrig::movedCase("Bogner", "Bogner knobs moved on one side", 229u, {}, {}, {{0, 1.f}, {4, 0.1f}, {2, 0.9f}}),
    fxrig::movedCase("MatchlessDC30", "Matchless knobs moved on one side", 233u, {}, {}, {{0, 0.1f}, {1, 0.9f}}),
    fxrig::movedCase("OrangeAD30", "AD30 knobs moved on one side", 239u, {}, {}, {{0, 1.f}, {1, 0.1f}}),
    amp("OrangeAD200", "AD200", {{4, 0.9f}, {1, 0.2f}}, {{0, 0.3f}, {3, 0.8f}}, 271u),
    fxrig::movedCase("OrangeAD200", "AD200 knobs moved on one side", 277u, {}, {}, {{4, 0.1f}, {2, 0.9f}, {0, 1.f}}),
    amp("B15", "B15 (ticked glides)", {{0, 0.9f}}, {{2, 0.2f}}, 281u),
    amp("B15", "B15, channels differ", {{3, 0.f}}, {{3, 1.f}, {1, 0.8f}}, 287u),
    fxrig::movedCase("B15", "B15 glides moved on one side", 289u, {{3, 1.f}}, {{3, 1.f}}, {{1, 0.1f}, {2, 0.9f}, {0, 0.2f}}),
    amp("SuperBassman", "Super Bassman, bright on", {{6, 1.f}, {0, 0.9f}}, {{6, 1.f}, {4, 0.2f}}, 293u),
    amp("SuperBassman", "Super Bassman, bright on one side", {{6, 0.f}}, {{6, 1.f}}, 307u),
    fxrig::movedCase("SuperBassman", "Super Bassman glides and blend moved on one side", 311u, {}, {},
                     {{1, 0.9f}, {2, 0.1f}, {3, 0.8f}, {5, 0.9f}}),
    amp("Acoustic360", "Acoustic 360", {{0, 0.9f}, {6, 0.8f}}, {{3, 0.2f}, {5, 0.7f}}, 313u),
    fxrig::movedCase("Acoustic360", "Acoustic 360 blend and tone moved on one side", 317u, {}, {},
                     {{2, 0.9f}, {3, 0.1f}, {6, 0.2f}, {0, 1.f}}),
    amp("PowerAmp", "Power amp", {{1, 0.9f}, {2, 0.8f}}, {{0, 0.2f}, {4, 0.7f}}, 331u),
    fxrig::movedCase("PowerAmp", "Power amp knobs moved on one side", 337u, {}, {}, {{1, 0.1f}, {3, 0.9f}, {0, 1.f}}),
    fxrig::movedCase("SVT", "SVT glides moved on one side (ticked)", 283u, {}, {}, {{5, 0.1f}, {6, 0.9f}, {7, 0.2f}, {0, 1.f}}),
    amp("SVT", "SVT, bright on one side", {{0, 0.f}}, {{0, 1.f}, {4, 0.9f}}, 347u),
    amp("SVT", "SVT, one switched filter each, not the same", {{3, 0.f}}, {{1, 1.f}}, 349u),
    amp("SVT", "SVT, all switched filters", {{3, 1.f}, {1, 1.f}}, {{3, 1.f}, {1, 1.f}, {2, 1.f}}, 353u),
    amp("SVT", "SVT, switched filters differ in count", {{3, 1.f}}, {{1, 1.f}, {0, 0.f}}, 359u),
    amp("GK800", "GK800, every switch in", {{5, 1.f}, {6, 1.f}}, {{5, 1.f}, {6, 1.f}, {0, 0.3f}}, 367u),
    amp("GK800", "GK800, switches differ", {{7, 0.f}}, {{5, 1.f}, {3, 0.9f}}, 373u),
    fxrig::movedCase("GK800", "GK800 glides moved on one side", 379u, {}, {}, {{1, 0.1f}, {4, 0.9f}, {0, 1.f}}),
    amp("GK700RBII", "GK700", {{1, 0.8f}, {2, 0.3f}}, {{0, 0.2f}, {6, 0.9f}}, 383u),
    fxrig::movedCase("GK700RBII", "GK700 knobs moved on one side", 389u, {}, {}, {{2, 0.9f}, {1, 0.1f}, {3, 0.2f}}),
    amp("RedHead", "RedHead, switched filters differ in count", {{0, 1.f}}, {{0, 0.f}, {3, 0.8f}}, 397u),
    amp("RedHead", "RedHead, as many filters, not the same", {{0, 1.f}, {1, 0.f}}, {{6, 0.9f}}, 401u),
    fxrig::movedCase("RedHead", "RedHead knobs moved on one side", 409u, {}, {}, {{3, 0.9f}, {5, 0.1f}, {6, 0.7f}}),
};
} // namespace

// Runs with vexLanes as it finds it, so the form of the loops tested here depends on the
// processor. The array goes in whole, leaving no count to update when rows are added.
TEST(ClassicTwins, JointPassEqualsEachChannelAlone) { fxrig::expectTwinsMatchAlone(kCases); }

// Host blocks longer than a kernel's chunk: the joint pass cuts them into chunks, its own way
// for one chunk and another for several.
TEST(ClassicTwins, JointPassOverBlocksLongerThanAChunkEqualsEachChannelAlone) {
    std::vector<fxrig::TwinCase> cases;
    // The id doubles as the label. Both are string literals, so the pointers stay valid after the
    // loop ends.
    for (const char* id : {"JCM800", "Plexi", "Rectifier", "EVH", "ENGL", "Twin", "RolandJC120"}) {
        // Knobs 0 to 2 mean different things per model, but none flips a switch here, so both
        // sides stay in the same switch state. On the RolandJC120 knob 0 is the bright switch,
        // which acts only at a full 1.0: 0.8 on the left and the default 0 on the right both leave
        // it off.
        fxrig::TwinCase c = amp(id, id, {{0, 0.8f}}, {{1, 0.3f}, {2, 0.6f}}, 421u);
        // Lengths are given relative to kMaxBlockSize so that they keep straddling the limit if it
        // changes. The first is over it, the third exactly on it, and the short 16 and 3 follow
        // long blocks, so state left by a long block is carried into a short one.
        c.patterns = {{DSPLib::kMaxBlockSize + 904, 16, DSPLib::kMaxBlockSize, 3}};
        // Two full chunks and a last one of a single sample, the shortest remainder a cut can
        // leave.
        c.againBlocks = {2 * DSPLib::kMaxBlockSize + 1, 7};
        cases.push_back(std::move(c));
    }
    // A vector does not carry its length in its type as kCases does, hence the pointer and count.
    fxrig::expectTwinsMatchAlone(cases.data(), cases.size());
}

// The joint loops' two-operand form, which processors without AVX take: the same bits.
TEST(ClassicTwins, JointPassEqualsEachChannelAloneInTheTwoOperandForm) {
    // The flag is shared by the whole process, so leaving it changed would switch later tests to
    // this form too. The destructor puts it back however the test body is left.
    struct Restore {
        // Read when the object is constructed, so the declaration has to stay ahead of the
        // assignment below; after it, false would be saved.
        bool was = ClassicLanes::vexLanes;
        // Restores the saved value rather than true, because on a processor without AVX the flag
        // must stay false.
        ~Restore() { ClassicLanes::vexLanes = was; }
    } restore;
    // Stays false for the whole call, so each comparison is made under this one setting; the two
    // forms are not compared with each other directly.
    ClassicLanes::vexLanes = false;
    // Where the flag was already false this repeats the first test. The long-block cases are not
    // part of kCases and do not run here.
    fxrig::expectTwinsMatchAlone(kCases);
}
