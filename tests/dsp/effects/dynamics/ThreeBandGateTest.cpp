/*
 * Tests a family of three-band gates that share the same per-band state: a threshold, a floor,
 * opening and closing coefficients and a current gain g. The first test compares the knob maps and
 * coefficients with values worked out here by cf(). The others render audio, through Rig::render
 * or, where a separate key signal is needed, through renderKeyed(). Gate state carries over from
 * one render to the next on the same Rig, and several tests rely on this to watch an open gate
 * close or a closed one open.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/effects/dynamics/ThreeBandGate.h"
#include "support/RateGuard.h"

using namespace dyntest;

namespace {
// One-pole smoothing coefficient for a corner of f Hz: 80 Hz at 44100 Hz gives about 0.01133. The
// rate is cut to a whole number before the division.
float cf(float f, float fs) { return float(1.0 - std::exp(-2.0 * M_PI * double(f) / double(int(fs)))); }

// Renders main through the gate with key as the side input.
std::vector<float> renderKeyed(Rig& r, const std::vector<float>& main, const std::vector<float>& key, int block = 256) {
    // key must be at least as long as main, since both are read at the same offset. The last block
    // may be shorter than the others. The casts are needed because ProcessParam takes non-const
    // channel pointers.
    std::vector<float> y(main.size());
    for (size_t pos = 0; pos < main.size(); pos += size_t(block)) {
        const int n = int(std::min<size_t>(size_t(block), main.size() - pos));
        float* in[1] = {const_cast<float*>(main.data()) + pos};
        float* out[1] = {y.data() + pos};
        float* aux[1] = {const_cast<float*>(key.data()) + pos};
        IFxCommon::ProcessParam p{1, n, in, out, aux};
        r.fx.process(p);
    }
    return y;
}
} // namespace

TEST(ThreeBandGate, ThresholdAndCoefficientMaps) {
    // Must come before the gates are built: their constructors take no rate, while the
    // coefficients expected below are for 44100 Hz.
    test::RateGuard rg(44100.f);
    {
        fxNoisegateBasic g;
        EXPECT_NEAR(g.band(0).threshold, 0.0001091f, 1e-7f);
        g.setParameter(0, 0.f);
        EXPECT_FLOAT_EQ(g.band(1).threshold, 0.0001f);
        g.setParameter(0, 1.f);
        EXPECT_NEAR(g.band(2).threshold, 0.0024971f, 1e-7f);
        EXPECT_EQ(g.getParameterText(3), L"MUTE");
        EXPECT_EQ(g.getParameterText(3, 0.2f), L"REDUC");
        EXPECT_EQ(g.getParameterTypeAndValueList(3).type, 1);
        // Default is "MUTE" with floor 0; the "REDUC" setting leaves a floor of 0.1, which is -20
        // dB.
        EXPECT_FLOAT_EQ(g.band(0).floor, 0.f);
        g.setParameter(3, 0.f);
        EXPECT_FLOAT_EQ(g.band(0).floor, 0.1f);
        EXPECT_FLOAT_EQ(g.band(0).open, cf(130.f * 0.7f + 15.f, 44100.f));
        EXPECT_FLOAT_EQ(g.band(2).open, cf(20.f * 0.7f + 2.f, 44100.f));
        EXPECT_FLOAT_EQ(g.band(1).close, cf(130.f * 0.7f + 15.f, 44100.f));
        // This gate has indices 0 to 3, so a write to 4 is dropped and reads back as 0.
        g.setParameter(4, 0.5f);
        EXPECT_EQ(g.getParameter(4), 0.f);
    }
    {
        fxISPDecimatorG g;
        g.setParameter(0, 0.f);
        // Text and threshold use different scales: knob 0 reads -70dB while the level compared is
        // 1e-5, or -100 dB, and knob 1 reads 10dB for about -60 dB. Changing one must not drag the
        // other along.
        EXPECT_NEAR(g.band(0).threshold, 1e-5f, 1e-10f);
        EXPECT_EQ(g.getParameterText(0), L"-70dB");
        g.setParameter(0, 1.f);
        EXPECT_NEAR(20.f * std::log10(g.band(0).threshold), -60.05f, 0.01f);
        EXPECT_EQ(g.getParameterText(0), L"10dB");
        EXPECT_EQ(g.getNumParameters(), 1);
    }
    {
        fxNoisegateOlvek o;
        fxISPDecimatorG i;
        for (int b = 0; b < 3; ++b)
            EXPECT_FLOAT_EQ(o.band(b).open, i.band(b).open);
        EXPECT_FLOAT_EQ(i.band(0).open, cf(80.f, 44100.f));
        EXPECT_EQ(o.getParameterText(2), L"REDUC");
    }
    {
        fxZemaAmpNoisegate z;
        EXPECT_FLOAT_EQ(z.band(0).threshold, z.band(2).threshold);
        EXPECT_LT(z.band(1).threshold, z.band(0).threshold);
        // Here the coefficient comes from a time constant, not a corner: 0.1 s is 4410 samples,
        // giving about 0.000227 per sample.
        EXPECT_NEAR(z.band(0).close, 1.f - std::exp(-1.f / (0.1f * 44100.f)), 1e-7f);
        EXPECT_EQ(z.getParameter(2), 0.f);
    }
    // Default speed 0.16 of the keyed gate, also after a rate change.
    for (float fs : {44100.f, 96000.f}) {
        // Built at another rate on purpose: coefficients left over from 32000 Hz would fail the
        // checks. The corners follow the laws used for fxNoisegateBasic above, with 0.16 as the
        // speed: 130 × 0.16 + 15 = 35.8 Hz for the low band and 20 × 0.16 + 2 = 5.2 Hz for the
        // high band.
        Rig r("Noisegate", 32000.f);
        r.fx.setSampleRate(fs);
        r.fx.fxOnSampleRateChanged();
        auto* g = r.as<fxNoisegate>();
        EXPECT_NEAR(g->band(0).open, cf(35.8f, fs), 1e-6f) << fs;
        EXPECT_NEAR(g->band(1).open, cf(18.2f, fs), 1e-6f) << fs;
        EXPECT_NEAR(g->band(2).open, cf(5.2f, fs), 1e-6f) << fs;
    }
}

// Below the threshold in every band: "REDUC" leaves the input 20 dB down, "MUTE" silences it;
// well above it the gate is transparent.
TEST(ThreeBandGate, FloorReducesOrMutesAndOpenIsTransparent) {
    for (float fs : kRates) {
        for (float floorKnob : {0.f, 1.f}) {
            Rig r("RUVE.NoiseGate", fs);
            r.set(3, floorKnob);
            // A quiet 200 Hz tone, far below -80 dB in every band.
            std::vector<float> x = sine(fs, 200.f, 2e-6f, size_t(fs));
            std::vector<float> y = r.render(x);
            // Measured from 0.7 s on, when the gate has had time to close. The input RMS is about
            // 1.4e-6, so the 1e-9 limit for "MUTE" means more than 60 dB of reduction.
            const size_t a = size_t(fs * 0.7f), b = x.size();
            if (floorKnob < 0.5f)
                EXPECT_NEAR(db(rms(y, a, b) / rms(x, a, b)), -20.0, 0.2) << fs;
            else
                EXPECT_LT(rms(y, a, b), 1e-9) << fs;
        }
        Rig r("ZA2.NoiseGate", fs);
        r.set(0, 0.f);
        // Two tones far apart in frequency, so that more than one band has to open for the sum to
        // pass unchanged.
        std::vector<float> x = sine(fs, 100.f, 0.5f, size_t(fs));
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += 0.3f * float(std::sin(2.0 * M_PI * 5000.0 * double(i) / fs));
        std::vector<float> y = r.render(x);
        const size_t a = size_t(fs * 0.5f);
        EXPECT_NEAR(db(rms(y, a, x.size()) / rms(x, a, x.size())), 0.0, 0.3) << fs;
    }
}

// The keyed gate listens to the side input, not to the audio it gates.
TEST(ThreeBandGate, KeyedGatesFollowTheSideInput) {
    const float fs = 48000.f;
    for (const char* id : {"Noisegate", "NoisegateOlvek", "zema.noisegate"}) {
        Rig r(id, fs);
        const size_t n = size_t(fs);
        std::vector<float> main = sine(fs, 440.f, 0.5f, n);
        std::vector<float> loud = sine(fs, 330.f, 0.3f, n);
        std::vector<float> quiet(n, 0.f);
        std::vector<float> y1 = renderKeyed(r, main, loud);
        const size_t a = n / 2;
        EXPECT_NEAR(db(rms(y1, a, n) / rms(main, a, n)), 0.0, 1.0) << id;
        // Same Rig as before, so the gates start open and must close although main is still loud.
        // Only the last tenth of the second is measured; main is steady, which makes its later
        // half a fair reference.
        std::vector<float> y2 = renderKeyed(r, main, quiet);
        EXPECT_LT(db(rms(y2, n - n / 10, n) / rms(main, a, n)), -40.0) << id;
    }
}

// With the key silent the leaky gate closes each band with its own time constant.
TEST(ThreeBandGate, LeakyGateClosesWithBandTimeConstants) {
    const float fs = 44100.f;
    Rig r("zema.noisegate", fs);
    const size_t n = size_t(fs * 0.5f);
    std::vector<float> main = sine(fs, 440.f, 0.5f, n);
    // Noise reaches all three bands at once, which a single tone would not do well; the fixed seed
    // keeps runs repeatable.
    std::vector<float> key(n);
    std::mt19937 rng(1);
    std::normal_distribution<float> nd(0.f, 0.3f);
    for (float& v : key)
        v = nd(rng);
    renderKeyed(r, main, key);
    auto* g = r.as<fxZemaAmpNoisegate>();
    float g0[3];
    for (int b = 0; b < 3; ++b) {
        g0[b] = g->band(b).g;
        EXPECT_GT(g0[b], 0.9f) << b;
    }
    const size_t m = size_t(fs * 0.1f);
    std::vector<float> silent(m, 0.f);
    std::vector<float> part(main.begin(), main.begin() + long(m));
    renderKeyed(r, part, silent);
    // After 0.1 s of silent key the gains should be down to about 0.368, 0.463 and 0.513 of where
    // they started. Dividing by g0 removes the starting gain, which need not be exactly 1.
    const double taus[3] = {0.1, 0.13, 0.15};
    for (int b = 0; b < 3; ++b)
        EXPECT_NEAR(g->band(b).g / g0[b], std::exp(-0.1 / taus[b]), 0.01) << b;
}

// High-band mode gates only the content above 1000 Hz and low-passes the whole output.
TEST(ThreeBandGate, OlvekHighBandMode) {
    const float fs = 44100.f;
    for (bool high : {false, true}) {
        Rig r("NoisegateOlvek", fs);
        r.set(2, high ? 0.8f : 0.2f);
        const size_t n = size_t(fs * 0.6f);
        // This key is at -100 dB and stays under the threshold. The normal mode therefore shuts
        // the tone off, while the high-band mode lets 200 Hz through and the low-pass costs it
        // only about 0.17 dB.
        std::vector<float> quiet = sine(fs, 200.f, 1e-5f, n);
        std::vector<float> y = renderKeyed(r, quiet, quiet);
        const size_t a = n / 2;
        const double gdb = db(rms(y, a, n) / rms(quiet, a, n));
        if (high) {
            // One-pole low-pass at 1000 Hz seen at 200 Hz (plus the 1000 Hz biquad corner).
            EXPECT_NEAR(gdb, 0.0, 0.5);
        } else {
            EXPECT_LT(gdb, -60.0);
        }
        // Loud enough to open the gate in either mode, so a loss here comes from the output
        // low-pass: one pole at 1000 Hz takes about 18 dB off 8 kHz.
        std::vector<float> bright = sine(fs, 8000.f, 0.3f, n);
        std::vector<float> y2 = renderKeyed(r, bright, bright);
        const double bdb = db(rms(y2, a, n) / rms(bright, a, n));
        if (high)
            EXPECT_LT(bdb, -10.0);
        else
            EXPECT_NEAR(bdb, 0.0, 0.5);
    }
}
