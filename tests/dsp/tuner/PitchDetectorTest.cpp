// Pitch detector: onset-published notes, held pitch without onset, rates and block sizes.
#include "dsp/framework/LibCommon.h"
#include "dsp/sweep/AllocCounter.h"
#include "dsp/tuner/PvPitchDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {
constexpr double kPi = 3.14159265358979323846;

// Tone with an amplitude envelope env(t) in seconds, played in blocks (a list cycled through).
template <class Env>
void play(PvPitchDetector& d, float rate, double hz, double seconds, Env env, std::vector<int> blocks = {128},
          double* phase = nullptr) {
    // Without a caller's phase the sine starts at zero on each call; with one, a later call goes
    // on where the last one stopped.
    double local = 0.0;
    double& ph = phase ? *phase : local;
    const long total = long(seconds * rate);
    std::vector<float> buf(8192);
    size_t bi = 0;
    for (long done = 0; done < total;) {
        // The last block is cut to what is left, so exactly total samples are played. A block must
        // be at least 1, or done would stand still, and at most 8192, the size of buf.
        const int n = int(std::min<long>(blocks[bi++ % blocks.size()], total - done));
        for (int i = 0; i < n; ++i) {
            buf[size_t(i)] = float(env(double(done + i) / rate) * std::sin(ph));
            ph += 2 * kPi * hz / rate;
        }
        d.detect_process(buf.data(), n);
        done += n;
    }
}
auto flat = [](double) { return 0.5; };
auto silence = [](double) { return 0.0; };

// Sensitivity 0.5 gives a threshold of 2.0, as TableAndSensitivity checks. Each case builds its
// own detector, because a published pitch is held and would leak into the next case.
std::unique_ptr<PvPitchDetector> make(float rate) {
    auto d = std::make_unique<PvPitchDetector>();
    d->setSensitivity(0.5f);
    d->setSampleRate(rate);
    d->reset();
    return d;
}
} // namespace

TEST(PitchDetector, TableAndSensitivity) {
    const auto& t = NoteTable_440();
    // The table runs from B1 to B6, five octaves of semitones (61.735 * 32 = 1975.5). A4 lies 34
    // semitones above B1, hence index 34.
    EXPECT_NEAR(t.front().freq, 61.735f, 0.001f);
    EXPECT_NEAR(t.back().freq, 1975.53f, 0.01f);
    EXPECT_STREQ(t.front().label, "B");
    EXPECT_NEAR(t[34].freq, 440.f, 1e-3f);
    PvPitchDetector d;
    EXPECT_FLOAT_EQ(d.threshold(), 2.0f);
    d.setSensitivity(1.f);
    EXPECT_FLOAT_EQ(d.threshold(), 0.5f);
    d.setSensitivity(0.f);
    EXPECT_FLOAT_EQ(d.threshold(), 3.5f);
    EXPECT_NEAR(PvPitchDetector::estimate_cent_diff(880.f, 440.f), 1200.f, 1e-3f);
}

TEST(PitchDetector, CleanToneIsDetectedAfterThreeAgreeingHops) {
    auto d = make(44100.f);
    EXPECT_EQ(d->getDetectedPitchFreq(), 0.f);
    play(*d, 44100.f, 220.0, 0.5, flat);
    EXPECT_NEAR(d->getDetectedPitchFreq(), 220.0f, 0.01f);
    EXPECT_NEAR(d->lastStableFreq(), 220.0f, 0.01f);
}

TEST(PitchDetector, NotesAtEveryRateAndBlockSize) {
    // The whole guitar range from the low E, and drop D below it.
    const double notes[] = {73.42, 82.41, 98.0, 110.0, 146.83, 329.63, 659.26, 1046.5};
    for (float rate : DSPLib::kSupportedRates)
        for (double hz : notes)
            for (const std::vector<int>& blocks : {std::vector<int>{128}, std::vector<int>{512, 37, 1000}, std::vector<int>{4096}}) {
                auto d = make(rate);
                play(*d, rate, hz, 0.6, flat, blocks);
                SCOPED_TRACE(::testing::Message() << rate << " Hz, tone " << hz << ", first block " << blocks[0]);
                // At 73.42 Hz the 5 cents allow an error of about 0.21 Hz, while a reading one
                // octave off is 1200 cents away.
                EXPECT_LT(std::fabs(PvPitchDetector::estimate_cent_diff(d->getDetectedPitchFreq(), float(hz))), 5.f);
            }
}

TEST(PitchDetector, LowStringsWithStrongHarmonicsReadTheirFundamental) {
    // A plucked low string: upper partials as strong as the fundamental, decaying.
    for (float rate : DSPLib::kSupportedRates)
        for (double hz : {73.42, 82.41, 110.0}) {
            auto d = make(rate);
            std::vector<float> buf(256);
            const double amps[] = {0.4, 0.5, 0.35, 0.2, 0.1};
            const long total = long(0.8 * rate);
            for (long done = 0; done < total; done += 256) {
                for (int i = 0; i < 256; ++i) {
                    const double t = double(done + i) / rate;
                    double v = 0;
                    // Partial h starts at amps[h] and decays at 1.5 + h per second, so the second
                    // partial leads at first (0.5 against 0.4) and the fundamental overtakes it
                    // after ln(1.25) = 0.22 s. The phase comes from the absolute time t, so blocks
                    // join without a jump.
                    for (int h = 0; h < 5; ++h) v += amps[h] * std::exp(-t * (1.5 + h)) * std::sin(2 * kPi * hz * (h + 1) * t);
                    buf[size_t(i)] = float(v);
                }
                d->detect_process(buf.data(), 256);
            }
            SCOPED_TRACE(::testing::Message() << rate << " Hz, string " << hz);
            EXPECT_LT(std::fabs(PvPitchDetector::estimate_cent_diff(d->getDetectedPitchFreq(), float(hz))), 5.f);
        }
}

TEST(PitchDetector, PitchIsKeptThroughSilenceAndWithoutOnset) {
    auto d = make(48000.f);
    play(*d, 48000.f, 220.0, 0.5, flat);
    ASSERT_NEAR(d->getDetectedPitchFreq(), 220.f, 0.01f);
    play(*d, 48000.f, 220.0, 0.5, silence);
    EXPECT_NEAR(d->getDetectedPitchFreq(), 220.f, 0.01f);
    // A quiet tone swelling in over seconds has no onset: nothing new is published.
    play(*d, 48000.f, 329.63, 4.0, [](double t) { return 0.012 * t / 4.0; });
    EXPECT_NEAR(d->getDetectedPitchFreq(), 220.f, 0.01f);
    // A plucked note is.
    play(*d, 48000.f, 329.63, 0.5, flat);
    EXPECT_NEAR(d->getDetectedPitchFreq(), 329.63f, 0.01f);
}

TEST(PitchDetector, ResamplesToTheInternalRate) {
    auto d = make(48000.f);
    std::vector<float> buf(512, 0.f);
    d->detect_process(buf.data(), 512);
    // 512 samples at 48000 Hz last as long as 512 * 44100 / 48000 = 470.4 samples at 44100 Hz, so
    // 470 are analysed; at 44100 Hz the count stays 512.
    EXPECT_EQ(d->lastAnalysedCount(), 470);
    auto e = make(44100.f);
    e->detect_process(buf.data(), 512);
    EXPECT_EQ(e->lastAnalysedCount(), 512);
}

TEST(PitchDetector, ProcessNeverAllocatesAndSurvivesHostileInput) {
    auto d = make(32000.f);
    std::vector<float> buf(10000, std::nanf(""));
    {
        // The detector and the buffer are made before the scope opens, so the count covers the
        // detect_process calls alone. The block lengths vary widely, so working buffers must not
        // grow with them.
        sweep::AllocScope scope;
        d->detect_process(buf.data(), 10000);
        for (int n : {1, 7, 4096, 300}) d->detect_process(buf.data(), n);
        EXPECT_EQ(scope.count(), 0u);
    }
    EXPECT_EQ(d->getDetectedPitchFreq(), 0.f);
    // A NaN leaves the former value in place: the rate stays 32000 and the sensitivity 0.5, whose
    // threshold is 2.0.
    d->setSampleRate(std::nanf(""));
    d->setSensitivity(std::nanf(""));
    EXPECT_EQ(d->getSampleRate(), 32000.f);
    EXPECT_FLOAT_EQ(d->threshold(), 2.0f);
}
