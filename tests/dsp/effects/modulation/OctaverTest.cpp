// Octavers: the dry taper, the octave-down voice's pitch, the bass peak switch, finite output
// at every rate.
#include "support/EffectRig.h"

#include "dsp/effects/modulation/Octavers.h"

#include <gtest/gtest.h>

#include <complex>

using namespace modtest;

namespace {
// Level in dB of the tone at hz in x (one DFT bin on a Hann window).
double lineDb(const std::vector<float>& x, size_t from, float hz, float fs) {
    // Phase runs from the start of the window, not of x; only the magnitude is used, so the
    // starting phase has no effect.
    std::complex<double> acc = 0.0;
    const size_t n = x.size() - from;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n));
        acc += w * double(x[from + i]) * std::polar(1.0, -2.0 * M_PI * hz * double(i) / fs);
    }
    // The sum is not divided by n, so only differences between results of equal length mean
    // anything. The 1e-12 keeps silence finite, at -240 dB.
    return 20.0 * std::log10(std::abs(acc) + 1e-12);
}
} // namespace

TEST(Octavers, DryTaperAlone) {
    Rig rig("RUVE.Octaver", 48000.f, 1);
    rig.fx().setParameter(1, 0.f);
    rig.fx().setParameter(2, 0.f);
    rig.start(96000);
    const std::vector<float> x = sine(440.f, 48000.f, 48000);
    const Channels y = rig.render({x}, 128);
    // Only the second half is compared, which leaves the first 24000 samples for settling. -10.57
    // dB is a gain of about 0.296.
    EXPECT_NEAR(20.0 * std::log10(rms(y[0], 24000) / rms(x, 24000)), -10.57, 0.05);
}

TEST(Octavers, OctaveDownLine) {
    for (const char* id : {"RUVE.Octaver", "ZA2.BassOctaver"}) {
        SCOPED_TRACE(id);
        const float fs = 48000.f;
        Rig rig(id, fs, 1);
        rig.fx().setParameter(0, 0.f);
        // The octave-down knob has index 1 on the plain octaver and 2 on the bass one.
        rig.fx().setParameter(std::string(id) == "RUVE.Octaver" ? 1 : 2, 1.f);
        if (std::string(id) == "RUVE.Octaver") rig.fx().setParameter(2, 0.f);
        rig.start(96000);
        const std::vector<float> x = sine(440.f, fs, 48000);
        const Channels y = rig.render({x}, 256);
        const double at220 = lineDb(y[0], 24000, 220.f, fs);
        // 24000 samples at 48 kHz give 2 Hz bins, so each probed tone fits whole cycles (220 Hz
        // makes 110) and barely leaks into the others. 6 dB is twice the amplitude.
        for (float hz : {110.f, 330.f, 440.f, 660.f, 880.f}) EXPECT_GT(at220, lineDb(y[0], 24000, hz, fs) + 6.0) << hz;
    }
}

TEST(Octavers, BassToneSwitchAndFinite) {
    test::RateGuard guard(44100.f);
    FxBassOctaver fx;
    // Read before any knob is set, so this checks the default position.
    EXPECT_EQ(fx.peakHz(), 150.f);
    EXPECT_EQ(fx.getParameterText(1), L"Mid");
    fx.setParameter(1, 0.7f);
    EXPECT_EQ(fx.peakHz(), 400.f);
    fx.setParameter(1, 0.2f);
    EXPECT_EQ(fx.peakHz(), 50.f);
    for (const char* id : {"ZA2.Octaver", "RUVE.BassOctaver"})
        for (float rate : kRates) {
            Rig rig(id, rate, 1);
            for (int i = 0; i < 3; ++i) rig.fx().setParameter(i, 1.f);
            rig.start();
            const Channels y = rig.render(noise(1, size_t(rate), 2), 333);
            EXPECT_TRUE(allFinite(y)) << id << " " << rate;
            EXPECT_LT(peak(y[0]), 20.f);
        }
}
