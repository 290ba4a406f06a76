/*
 * Checks the harmonizer of PvPitchShiftWhammy, from its note table to the interval it sets while
 * audio runs. A frequency becomes a degree above the key, the degree and the settings give a
 * semitone shift, and an onset in the input decides when the shift is renewed. Mode 0 finds the
 * frequency in its own input by autocorrelation, mode 1 uses one handed to it. Some tests call the
 * steps directly and in order, others play notes through process and read the resulting shift.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "PvTestSupport.h"
#include "dsp/blocks/pitch/PvPitchShiftWhammy.h"

namespace {

using namespace pvtest;

// Counts semitones from A, index 9: "C" gives 440 x 2^(-9/12), about 261.6 Hz. Only the sharp
// spellings are known; another name gives 0.
double noteHz(const char* name)
{
    static const char* const names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    for (int pc = 0; pc < 12; ++pc)
        if (std::string(names[pc]) == name)
            return 440.0 * std::pow(2.0, (pc - 9) / 12.0); // octave 4
    return 0;
}

// Plays a signal in blocks of 64 for its effect on the harmonizer's state; the audio itself is not
// handed back.
void play(PvPitchShiftWhammy& w, std::vector<float> x)
{
    run([&](const float* in, float* out, int n) { w.process(in, out, n); }, x, {64});
}

// Silence, then a tone with an onset.
std::vector<float> note(double hz, int harmonics = 1)
{
    // The 4096 silent samples matter: they make the tone's start a fresh onset each time a note is
    // played. Harmonic h has amplitude 0.5 / h.
    std::vector<float> x(4096, 0.0f);
    for (int i = 0; i < 8192; ++i) {
        double v = 0;
        for (int h = 1; h <= harmonics; ++h)
            v += 0.5 / h * std::sin(2 * M_PI * hz * h * i / 44100.0);
        x.push_back(float(v));
    }
    return x;
}

TEST(PvHarmonizer, NoteTableSpansB1ToB6)
{
    const auto* t = PvPitchShiftWhammy::noteTable();
    // One entry per semitone, pitch classes counted from C = 0. Entry 34 lies 34 semitones above
    // B1: (11 + 34) % 12 = 9, an A.
    EXPECT_NEAR(t[0].frequency, 61.735f, 0.001f);
    EXPECT_EQ(t[0].pitchClass, 11);
    EXPECT_EQ(t[34].frequency, 440.0f);
    EXPECT_EQ(t[34].pitchClass, 9);
    EXPECT_STREQ(t[34].label, "A4");
    EXPECT_NEAR(t[60].frequency, 1975.53f, 0.01f);
    EXPECT_EQ(t[60].pitchClass, 11);
    EXPECT_FLOAT_EQ(PvPitchShiftWhammy::estimate_cent_diff(880, 440), 1200.0f);
}

// The interval for a detected note, through the slave frequency.
TEST(PvHarmonizer, IntervalsFollowTheDetectedDegree)
{
    // Key as a pitch class, scale, interval in scale steps and octave shift. In C with scale 0 a
    // third above E is G, 3 semitones, above C it is E, 4 semitones; one octave up makes the first
    // 15. An interval of 8 with two octaves would be 36 and is held at 24.
    const struct {
        int key, scale, interval, octave;
        std::vector<std::pair<const char*, int>> notes; // detected note, target after it
    } cases[] = {
        {0, 0, 3, 0, {{"E", 3}, {"C", 4}, {"F#", 4}, {"A", 3}}},
        {0, 0, 3, 1, {{"E", 15}, {"F#", 12}}},
        {9, 1, -3, 0, {{"C", -3}, {"A", -4}, {"C#", -4}}},
        {0, 0, 0, -1, {{"C", -12}, {"F#", -12}, {"B", -12}}},
        {0, 0, 8, 2, {{"D", 24}}},
        {0, 1, -8, -2, {{"G", -24}}},
        {2, 0, 5, 0, {{"F#", 7}, {"C#", 6}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("key " + std::to_string(c.key) + " scale " + std::to_string(c.scale) + " interval " +
                     std::to_string(c.interval) + " octave " + std::to_string(c.octave));
        PvPitchShiftWhammy w;
        w.setHarmonizerMode(1);
        w.setHarmonizer(c.key, c.scale, c.interval, c.octave, 0.5f);
        for (const auto& [name, expected] : c.notes) {
            // The order is fixed: the frequency first, then the pitch class and degree derived
            // from it, then the shift for that degree. One object takes a case's notes in turn, so
            // each starts from the state the last one left.
            w.setHarmonizerSlaveFreq(float(noteHz(name)));
            w.updateCurrentPitchClass();
            w.updateHarmonizer(w.getDegree());
            EXPECT_EQ(w.getSemitone(), float(expected)) << name;
        }
    }
}

TEST(PvHarmonizer, SettingsJumpToTheBaseIntervalAndClamp)
{
    // The shift expected straight after the settings, before a note is known. A third in scale 1
    // starts at 3, in scale 0 at 0, or 12 with an octave up. An interval of 42 gives 0, and sums
    // beyond two octaves stop at 24 or -24.
    const struct {
        int key, scale, interval, octave;
        float target;
    } cases[] = {
        {0, 1, 3, 0, 3},   {0, 1, -6, 0, -9}, {0, 1, 8, 1, 24}, {0, 0, 3, 0, 0},
        {0, 0, 3, 1, 12},  {0, 0, 3, 9, 24},  {0, 1, -8, -5, -24}, {0, 1, 42, 0, 0},
    };
    for (const auto& c : cases) {
        PvPitchShiftWhammy w;
        w.setHarmonizer(c.key, c.scale, c.interval, c.octave, 0.5f);
        EXPECT_TRUE(w.isHarmonizerOn());
        EXPECT_EQ(w.getSemitone(), c.target) << c.interval << " " << c.octave;
        // The engine's smoothed value must already be there, so new settings do not slide in
        // audibly.
        EXPECT_EQ(w.engine().getSmoothedSemitone(), c.target); // no glide
    }
    PvPitchShiftWhammy w;
    w.setHarmonizer(0, 0, 3, 0, 0.5f);
    // Setting a shift by hand turns the harmonizer off and is limited to 24 as well.
    w.setSemitone(30);
    EXPECT_EQ(w.getSemitone(), 24.0f);
    EXPECT_FALSE(w.isHarmonizerOn());
}

TEST(PvHarmonizer, SlaveWithoutAFrequencyLandsBelowTheKey)
{
    for (int key : {0, 4, 11}) {
        PvPitchShiftWhammy w;
        w.setHarmonizerMode(1);
        w.setHarmonizer(key, 0, 3, 0, 0.5f);
        w.updateCurrentPitchClass();
        // With no frequency the pitch class is 11, that of the table's first entry. For key 4 the
        // degree is 7; adding 12 before the modulo keeps the result from going negative.
        EXPECT_EQ(w.getDegree(), (11 - key + 12) % 12) << key;
    }
}

TEST(PvHarmonizer, SilentMasterReportsZeroAndSlavesRefuseBadFrequencies)
{
    PvPitchShiftWhammy w;
    w.setHarmonizerMode(0);
    w.setHarmonizer(4, 0, 3, 0, 0.5f);
    w.updateCurrentPitchClass(); // an empty autocorrelation: no lag qualifies
    EXPECT_EQ(w.getHarmonizerMasterFreq(), 0.0f);
    // No lag found gives frequency 0 and the same degree as a slave without a frequency: 7 for key
    // 4.
    EXPECT_EQ(w.getDegree(), (11 - 4 + 12) % 12);
    PvPitchShiftWhammy slave;
    slave.setHarmonizerMode(1);
    slave.setHarmonizerSlaveFreq(329.63f);
    // NaN, infinity and a negative value are each refused, so the last good frequency stays in
    // use.
    for (float bad : {NAN, INFINITY, -5.0f})
        slave.setHarmonizerSlaveFreq(bad);
    slave.updateCurrentPitchClass();
    EXPECT_EQ(slave.getHarmonizerMasterFreq(), 329.63f);
}

TEST(PvHarmonizer, OnsetsOfPlayedNotesSetTheHarmony)
{
    PvPitchShiftWhammy w;
    w.setHarmonizerMode(1);
    w.setHarmonizer(0, 0, 3, 0, 0.0f);
    const struct {
        const char* name;
        int target;
    } seq[] = {{"E", 3}, {"C", 4}, {"F#", 4}, {"G", 4}, {"B", 3}};
    for (const auto& s : seq) {
        // The frequency is handed over before the note is played, because the onset inside play is
        // what turns it into a shift.
        w.setHarmonizerSlaveFreq(float(noteHz(s.name)));
        play(w, note(noteHz(s.name)));
        EXPECT_EQ(w.getSemitone(), float(s.target)) << s.name;
    }
}

TEST(PvHarmonizer, QuietOrSteadyInputKeepsTheHarmony)
{
    PvPitchShiftWhammy w;
    w.setHarmonizerMode(1);
    w.setHarmonizer(0, 0, 3, 0, 1.0f); // threshold 60.5: a peak of 256 A needs A above 0.24
    w.setHarmonizerSlaveFreq(float(noteHz("E")));
    auto quiet = note(noteHz("E"));
    // Scaled to 0.05 the peak is 256 x 0.05 = 12.8, below the threshold of 60.5; the full tone
    // reaches 128. The shift therefore stays at its starting 0.
    for (auto& v : quiet)
        v *= 0.1f;
    play(w, quiet);
    EXPECT_EQ(w.getSemitone(), 0.0f);
    // A long tone: its onset sets the harmony; then it goes on without a new onset while the
    // owner reports another note.
    const auto tone = note(noteHz("E"));
    auto longer = note(noteHz("E"));
    longer.resize(longer.size() + 16384);
    // Index i - 4096 continues the sine of note() in phase, so the join has no jump that could
    // count as an onset.
    for (size_t i = tone.size(); i < longer.size(); ++i)
        longer[i] = float(0.5 * std::sin(2 * M_PI * noteHz("E") * double(i - 4096) / 44100.0));
    play(w, std::vector<float>(longer.begin(), longer.begin() + long(tone.size())));
    EXPECT_EQ(w.getSemitone(), 3.0f);
    w.setHarmonizerSlaveFreq(float(noteHz("C")));
    play(w, std::vector<float>(longer.begin() + long(tone.size()), longer.end()));
    // C would call for 4, but without a new onset the 3 set for E must stay.
    EXPECT_EQ(w.getSemitone(), 3.0f);
}

TEST(PvHarmonizer, MasterDetectsTheNoteByAutocorrelation)
{
    PvPitchShiftWhammy w;
    w.setHarmonizerMode(0);
    w.setHarmonizer(0, 0, 3, 0, 0.0f);
    // The tone is an octave lower and has four harmonics, so the detector has to find the
    // fundamental rather than an overtone. Degree 4 is E in the key of C, and 50 cents is half a
    // semitone.
    play(w, note(noteHz("E") / 2, 4)); // E3 with harmonics
    EXPECT_EQ(w.getDegree(), 4);
    EXPECT_NEAR(PvPitchShiftWhammy::estimate_cent_diff(w.getHarmonizerMasterFreq(), float(noteHz("E") / 2)), 0, 50);
    EXPECT_EQ(w.getSemitone(), 3.0f);
    // A slave handed the master's frequency follows it.
    PvPitchShiftWhammy slave;
    slave.setHarmonizerMode(1);
    slave.setHarmonizer(0, 0, 3, 0, 0.0f);
    slave.setHarmonizerSlaveFreq(w.getHarmonizerMasterFreq());
    play(slave, note(noteHz("E") / 2, 4));
    EXPECT_EQ(slave.getSemitone(), 3.0f);
}

TEST(PvHarmonizer, OnlyAKeyOrScaleChangeClearsTheAudio)
{
    // The new settings, each compared with 0, 0, 3, 0, and whether they must wipe the audio held
    // inside. Repeating the same settings must not.
    const struct {
        int key, scale, interval, octave;
        bool clears;
    } cases[] = {
        {0, 0, 5, 0, false}, {0, 0, 3, 1, false}, {0, 0, 3, 0, false}, {2, 0, 3, 0, true}, {0, 1, 3, 0, true},
    };
    for (const auto& c : cases) {
        PvPitchShiftWhammy w;
        w.setHarmonizer(0, 0, 3, 0, 0.5f);
        // Fills the internal buffers first, so the next block still carries sound unless they were
        // cleared.
        play(w, sine(8192, 300));
        w.setHarmonizer(c.key, c.scale, c.interval, c.octave, 0.5f);
        std::vector<float> block = sine(64, 300);
        w.process(block.data(), block.data(), 64);
        // The single block right after the change tells the cases apart: near silence means the
        // buffers were emptied.
        EXPECT_EQ(rms(block, 0, 64) < 1e-4, c.clears) << c.key << " " << c.scale << " " << c.interval;
    }
}

} // namespace
