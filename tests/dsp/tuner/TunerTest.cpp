// Tuner: readings of played tones at every rate, temperaments, A4, transposition, silence,
// block sizes and independence of instances.
#include "dsp/framework/LibCommon.h"
#include "dsp/sweep/AllocCounter.h"
#include "dsp/tuner/Tuner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {
constexpr double kPi = 3.14159265358979323846;

struct Reading {
    std::wstring label;
    int octave;
    float cents, freq;
    bool signal;
};

// Plays a sine (plus optional harmonics) for the given seconds in blocks of `block`.
void play(ITuner& t, float rate, double hz, double seconds, int block = 128, double amp = 0.5,
          double h2 = 0.0, double h3 = 0.0, double* phase = nullptr) {
    double local = 0.0;
    double& ph = phase ? *phase : local;
    const long total = long(seconds * rate);
    std::vector<float> buf(static_cast<size_t>(block));
    for (long done = 0; done < total; done += block) {
        const int n = int(std::min<long>(block, total - done));
        for (int i = 0; i < n; ++i) {
            buf[size_t(i)] = float(amp * (std::sin(ph) + h2 * std::sin(2 * ph) + h3 * std::sin(3 * ph)));
            ph += 2 * kPi * hz / rate;
        }
        float* ch = buf.data();
        // The same pointer is passed as input and output, so the tuner runs in place. The buffer
        // is filled anew for each block, so nothing written to it reaches the next one.
        t.process(&ch, &ch, n);
    }
}

Reading read(ITuner& t) {
    return {t.getParameterText(0), int(t.scale()), t.cent(), t.getParameter(0), t.hasSignal()};
}

std::unique_ptr<ITuner> make(float rate) {
    std::unique_ptr<ITuner> t(ITuner::create());
    t->setSampleRate(rate);
    return t;
}
} // namespace

TEST(Tuner, GuitarRangeReadsNoteOctaveAndCentsAtEveryRate) {
    struct Case {
        double hz;
        const wchar_t* label;
        int octave;
    };
    const Case cases[] = {{82.41, L"E", 2}, {110.0, L"A", 2}, {440.0, L"A", 4}, {1318.5, L"E", 6}, {196.0, L"G", 3}};
    for (float rate : DSPLib::kSupportedRates)
        for (const Case& c : cases) {
            auto t = make(rate);
            // With h2 = 0.3 and h3 = 0.1 the sum cannot exceed 0.4 * 1.4 = 0.56, so the tone has
            // harmonics but does not clip.
            play(*t, rate, c.hz, 2.0, 128, 0.4, 0.3, 0.1);
            const Reading r = read(*t);
            SCOPED_TRACE(::testing::Message() << rate << " Hz, tone " << c.hz);
            EXPECT_TRUE(r.signal);
            EXPECT_EQ(r.label, c.label);
            EXPECT_EQ(r.octave, c.octave);
            EXPECT_LT(std::fabs(r.cents), 2.f);
            EXPECT_NEAR(r.freq, c.hz, c.hz * 0.002);
        }
}

TEST(Tuner, DetunedToneReadsItsCents) {
    for (float rate : {44100.f, 48000.f}) {
        auto t = make(rate);
        // 20 cents above A4 is 445.11 Hz, and 30 cents below A2 is 108.11 Hz; both still belong to
        // A, as the neighbouring semitone is closer only beyond 50 cents.
        play(*t, rate, 440.0 * std::pow(2.0, 20.0 / 1200.0), 2.0);
        EXPECT_EQ(t->getParameterText(0), L"A");
        EXPECT_NEAR(t->cent(), 20.f, 2.f);
        auto u = make(rate);
        play(*u, rate, 110.0 * std::pow(2.0, -30.0 / 1200.0), 2.0);
        EXPECT_EQ(u->getParameterText(0), L"A");
        EXPECT_NEAR(u->cent(), -30.f, 2.f);
        EXPECT_EQ(int(u->scale()), 2);
    }
}

TEST(Tuner, ReferenceA4IsOwnedByEachInstance) {
    auto a = make(48000.f);
    auto b = make(48000.f);
    a->setA4Freq(442.f);
    b->setA4Freq(432.f);
    auto c = make(48000.f); // creating a tuner resets nothing of the others
    // Each tuner hears its own reference, so each must read A4 at 0 cents. A setting shared
    // between them would show: against 440 Hz, 442 Hz reads +7.9 cents and 432 Hz reads -31.8.
    play(*a, 48000.f, 442.0, 2.0);
    play(*b, 48000.f, 432.0, 2.0);
    play(*c, 48000.f, 440.0, 2.0);
    for (ITuner* t : {a.get(), b.get(), c.get()}) {
        EXPECT_EQ(t->getParameterText(0), L"A");
        EXPECT_EQ(int(t->scale()), 4);
        EXPECT_LT(std::fabs(t->cent()), 1.f);
    }
}

TEST(Tuner, TemperamentTables) {
    Tuner t;
    t.setTemperament(3);
    const auto& just = t.noteTable();
    // The index is 12 * octave + class, so 48 is C4 and 57 is A4. Temperament 3 keeps A4 at 440 Hz
    // and puts C4 at 3/5 of it, 264 Hz; E4 is then 264 * 5/4 = 330 and G4 264 * 3/2 = 396. C3 at
    // index 36 is half of C4, 132 Hz.
    EXPECT_NEAR(just[48].freq, 264.f, 0.01f);
    EXPECT_NEAR(just[52].freq, 330.f, 0.01f);
    EXPECT_NEAR(just[55].freq, 396.f, 0.01f);
    EXPECT_NEAR(just[57].freq, 440.f, 0.001f);
    EXPECT_NEAR(just[36].freq, 132.f, 0.01f);
    t.setTemperament(1);
    // Temperament 1 uses ratios built from pure fifths: A lies 27/16 above C, so C4 is 440 * 16/27
    // = 260.74 Hz and G4 is 1.5 times that, 391.11 Hz.
    EXPECT_NEAR(t.noteTable()[48].freq, 440.f * 16.f / 27.f, 0.01f);
    EXPECT_NEAR(t.noteTable()[55].freq, 440.f * 16.f / 27.f * 1.5f, 0.01f);
    t.setTemperament(9); // unknown: keeps the current middle octave
    EXPECT_NEAR(t.noteTable()[48].freq, 440.f * 16.f / 27.f, 0.01f);
    t.setTemperament(0);
    t.setA4Freq(442.f);
    // Equal steps put C4 nine semitones below A4: 442 * 2^(-9/12) = 262.81 Hz.
    EXPECT_NEAR(t.noteTable()[48].freq, 442.f * std::pow(2.f, -9.f / 12.f), 0.01f);
    const auto& orig = Tuner::originalTable();
    EXPECT_FLOAT_EQ(orig[12].freq, 32.703f);
    EXPECT_FLOAT_EQ(orig[57].freq, 440.f);
    EXPECT_FLOAT_EQ(orig[0].freq * 2.f, orig[12].freq);
}

TEST(Tuner, JustTemperamentReadsItsOwnSteps) {
    // 281.6 Hz is C#4 in just temperament (16/15 over 264 Hz), 112 cents above C4.
    auto t = make(48000.f);
    t->setTemperament(3);
    play(*t, 48000.f, 281.6, 2.0);
    EXPECT_EQ(t->getParameterText(0), L"C#");
    // In equal temperament the same tone would read about 27 cents above C#4 (277.18 Hz), so the 2
    // cent limit shows that the just table is used.
    EXPECT_LT(std::fabs(t->cent()), 2.f);
    auto u = make(44100.f);
    u->setTemperament(3);
    play(*u, 44100.f, 264.0, 2.0);
    EXPECT_EQ(u->getParameterText(0), L"C");
    EXPECT_EQ(int(u->scale()), 4);
    EXPECT_LT(std::fabs(u->cent()), 2.f);
}

TEST(Tuner, NoteJustBelowCKeepsItsOwnOctave) {
    auto t = make(44100.f);
    // 10 cents below C4 is 260.12 Hz. The nearest note is still C4, so the octave must follow that
    // note, although the frequency itself lies under the C where octave 4 begins.
    play(*t, 44100.f, 261.63 * std::pow(2.0, -10.0 / 1200.0), 2.0);
    EXPECT_EQ(t->getParameterText(0), L"C");
    EXPECT_EQ(int(t->scale()), 4);
    EXPECT_NEAR(t->cent(), -10.f, 2.f);
}

TEST(Tuner, Transposition) {
    Tuner t;
    t.setTransposition(-2);
    const auto& tab = t.noteTable();
    // The note shown is the concert index minus the transposition: 58 + 2 = 60 is C5, and 57 + 2 =
    // 59 is B4.
    EXPECT_EQ(tab[58].note, 0); // concert A#4 reads C5
    EXPECT_EQ(tab[58].octave, 5);
    EXPECT_EQ(tab[57].note, 11);
    EXPECT_EQ(tab[57].octave, 4);
    t.setTransposition(7); // out of range: ignored
    EXPECT_EQ(t.noteTable()[58].note, 0);
    t.setTransposition(2); // positive: every class one octave lower
    // Index 57 goes from class 9 to 7, and index 48 wraps from 0 to 10 (0 - 2 + 12); both are
    // expected in octave 3 instead of 4.
    EXPECT_EQ(t.noteTable()[57].note, 7);
    EXPECT_EQ(t.noteTable()[57].octave, 3);
    EXPECT_EQ(t.noteTable()[48].note, 10);
    EXPECT_EQ(t.noteTable()[48].octave, 3);
    t.setTransposition(0);
    EXPECT_EQ(t.noteTable()[57].note, 9);
    EXPECT_EQ(t.noteTable()[57].octave, 4);
}

TEST(Tuner, SilenceReadsNoSignalAndKeepsTheLastNote) {
    for (float rate : DSPLib::kSupportedRates) {
        auto t = make(rate);
        // Before any sound, parameter 0 reads 32.703 Hz, the C1 of the original table.
        EXPECT_FLOAT_EQ(t->getParameter(0), 32.703f);
        EXPECT_FLOAT_EQ(t->getParameter(5), -1.f);
        play(*t, rate, 110.0, 2.0);
        ASSERT_TRUE(t->hasSignal());
        play(*t, rate, 0.0, 2.0, 128, 0.0);
        EXPECT_FALSE(t->hasSignal());
        // Silence shows in hasSignal() and parameter 3, while note, octave and frequency keep the
        // last reading.
        EXPECT_FLOAT_EQ(t->getParameter(3), 1.f);
        EXPECT_EQ(t->getParameterText(0), L"A");
        EXPECT_EQ(int(t->scale()), 2);
        EXPECT_NEAR(t->getParameter(0), 110.f, 0.5f);
    }
}

TEST(Tuner, ReadingDoesNotDependOnBlockSize) {
    for (int block : {1, 37, 128, 2048, 4096, 5000}) {
        auto t = make(48000.f);
        play(*t, 48000.f, 146.83, 2.0, block);
        SCOPED_TRACE(block);
        EXPECT_EQ(t->getParameterText(0), L"D");
        EXPECT_EQ(int(t->scale()), 3);
        EXPECT_LT(std::fabs(t->cent()), 2.f);
    }
}

TEST(Tuner, FewerThanOneHopChangesNothingAndNeverAllocates) {
    auto t = make(44100.f);
    std::vector<float> buf(44100);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = float(0.3 * std::sin(2 * kPi * 330.0 * double(i) / 44100.0));
    float* ch = buf.data();
    sweep::AllocScope scope;
    // 2047 samples do not fill a hop, so parameter 0 still has its start value.
    t->process(&ch, &ch, 2047);
    EXPECT_FLOAT_EQ(t->getParameter(0), 32.703f);
    // The blocks go on at sample 2047, so the tuner hears one unbroken sine; 82 of them fit into
    // the rest of the second.
    for (int at = 2047; at + 512 <= 44100; at += 512) {
        float* p = ch + at;
        t->process(&p, &p, 512);
    }
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(t->getParameterText(0), L"E");
}

TEST(Tuner, HostileValuesAreRefused) {
    auto t = make(44100.f);
    t->setA4Freq(std::nanf(""));
    t->setA4Freq(-5.f);
    t->setParameter(5, 0.f);
    std::vector<float> buf(4096, std::nanf(""));
    float* ch = buf.data();
    t->process(&ch, &ch, 4096);
    // A NaN block came just before. A good reading here shows that neither it nor the refused A4
    // values stay in the tuner's state.
    play(*t, 44100.f, 440.0, 2.0);
    EXPECT_EQ(t->getParameterText(0), L"A");
    EXPECT_TRUE(std::isfinite(t->getParameter(0)));
    play(*t, 44100.f, 0.0, 2.0, 128, 0.0);
    EXPECT_TRUE(std::isfinite(t->getParameter(0)));
    EXPECT_EQ(t->getParameterName(0), L"Note");
    EXPECT_EQ(t->getParameterName(2), L"Scale");
    EXPECT_EQ(t->getNumParameters(), 1);
}
