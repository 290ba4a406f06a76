// First-generation vibes and vibrato: chorus-path delay sweep, Doppler rotor, switch and depth
// rules, the voicing EQ, the mini vibe's all-pass sweep.
#include "support/EffectRig.h"

#include "dsp/blocks/filters/FiltBiquad.h"
#include "dsp/effects/modulation/FxLeslie.h"
#include "dsp/effects/modulation/VibeFamily.h"

#include <gtest/gtest.h>

#include <complex>
#include <cmath>
#include <cstring>

using namespace modtest;

namespace {

template <class T>
T* as(Rig& rig) {
    return dynamic_cast<T*>(rig.fx().instance(0));
}

double toneGainDb(Rig& rig, float hz) {
    const size_t n = size_t(rig.rate());
    const Channels y = rig.render({sine(hz, rig.rate(), n)}, 256);
    return 20.0 * std::log10(rms(y[0], n / 2) / rms(sine(hz, rig.rate(), n), n / 2));
}

} // namespace

TEST(Vibes, UniVibeSwitchDepthAndRateRules) {
    for (float fs : {44100.f, 96000.f}) {
        SCOPED_TRACE(fs);
        Rig rig("UniVibe", fs, 1);
        auto* fx = as<FxUniVibe>(rig);
        ASSERT_NE(fx, nullptr);
        EXPECT_FALSE(fx->dopplerPath()); // default 0.6
        EXPECT_NEAR(fx->chorusDepthTarget(), 0.002f * fs, 1e-3f);
        EXPECT_NEAR(fx->rotorRate(), 4.048f, 1e-5f);
        rig.fx().setParameter(1, 0.3f);
        EXPECT_TRUE(fx->dopplerPath());
        EXPECT_NEAR(fx->chorusDepthTarget(), 0.002f * fs, 1e-3f);
        rig.fx().setParameter(1, 0.5f); // exactly half runs the chorus path
        EXPECT_FALSE(fx->dopplerPath());
        EXPECT_NEAR(fx->chorusDepthTarget(), 0.001f * fs, 1e-3f);
        rig.fx().setParameter(3, 0.25f);
        EXPECT_NEAR(fx->chorusDepthTarget(), 0.0005f * fs, 1e-3f);
        rig.fx().setParameter(1, 0.7f);
        EXPECT_NEAR(fx->chorusDepthTarget(), 0.001f * fs, 1e-3f);
        // A rate change re-applies the depth knob, and sizes the Doppler lines.
        LibCommon::sampleRate = 96000.f;
        rig.fx().setSampleRate(96000.f);
        rig.fx().fxOnSampleRateChanged();
        EXPECT_NEAR(fx->chorusDepthTarget(), 0.0005f * 96000.f, 1e-3f);
        EXPECT_EQ(fx->dopplerLength(), 9600);
        EXPECT_NEAR(fx->centreDelay(), 201.6f, 1e-3f);
    }
}

// Chorus path (Vibrato01 alone): with a ramp in and mix m, out = n + m (n - d(n)): recover d.
TEST(Vibes, VibratoDelaySweepAndMix) {
    struct Case {
        float speed, depth;
        double hz;
    };
    const Case cases[] = {{0.2f, 0.7f, 2.064}, {1.f, 1.f, 10.0}, {0.05f, 0.3f, 0.576}};
    for (float fs : {32000.f, 48000.f, 96000.f})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.speed << " at " << fs);
            Rig rig("Vibrato01", fs, 1);
            rig.fx().setParameter(0, c.speed);
            rig.fx().setParameter(1, c.depth);
            rig.fx().setParameter(2, 1.f);
            rig.start(size_t(fs)); // the depth glides slowly
            const size_t n = size_t(double(fs) * (3.0 / c.hz + 0.1));
            const Channels y = rig.render({ramp(n)}, 256);
            std::vector<double> d;
            for (size_t i = 1000; i < n; ++i) d.push_back(double(i) - (double(y[0][i]) - double(i)));
            const auto [lo, hi] = std::minmax_element(d.begin(), d.end());
            const double centre = 0.0021 * fs, depth = 0.002 * fs * c.depth;
            EXPECT_NEAR(*lo, centre - depth, 0.05 + depth * 0.002);
            EXPECT_NEAR(*hi, centre + depth, 0.05 + depth * 0.002);
            EXPECT_NEAR(fs / meanPeriod(d), c.hz, c.hz * 0.005);
        }
    // Mix 0 leaves the input untouched.
    Rig rig("Vibrato01", 48000.f, 1);
    rig.fx().setParameter(2, 0.f);
    rig.start();
    const std::vector<float> x = sine(300.f, 48000.f, 5000);
    const Channels y = rig.render({x}, 128, true);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(y[0][i], x[i]);
}

TEST(Vibes, UniVibeDopplerRotor) {
    for (float fs : {32000.f, 44100.f, 96000.f}) {
        SCOPED_TRACE(fs);
        Rig rig("UniVibe", fs, 1);
        rig.fx().setParameter(1, 0.f); // Doppler path
        rig.fx().setParameter(0, 0.2f);
        rig.fx().setParameter(2, 1.f); // wet only
        rig.start();
        auto* fx = as<FxUniVibe>(rig);
        const double A = 0.18 * fs / 345.12, hz = 0.08 + 9.92 * 0.2;
        std::vector<double> c, s;
        const Channels blk(1, std::vector<float>(16));
        for (size_t i = 0; i < size_t(fs * 2.f) / 16; ++i) {
            rig.render(blk, 16);
            c.push_back(fx->cosineDelay());
            s.push_back(fx->sineDelay());
        }
        auto [clo, chi] = std::minmax_element(c.begin(), c.end());
        auto [slo, shi] = std::minmax_element(s.begin(), s.end());
        EXPECT_NEAR(*clo, 2000.0 - A, A * 0.01);
        EXPECT_NEAR(*chi, 2000.0 + A, A * 0.01);
        EXPECT_NEAR(*slo, 2000.0, A * 0.01);
        EXPECT_NEAR(*shi, 2000.0 + 2.0 * A, A * 0.01);
        EXPECT_NEAR(fs / 16.0 / meanPeriod(c), hz, hz * 0.01);
        // At mix 1 nothing arrives before the shortest delay: no dry signal.
        rig.fx().reset();
        std::vector<float> x(6000, 0.f);
        x[100] = 1.f;
        const Channels y = rig.render({x}, 256);
        EXPECT_LT(peak(std::vector<float>(y[0].begin(), y[0].begin() + long(100 + 2000 - A - 2))), 1e-6f);
        EXPECT_GT(peak(y[0]), 0.1f);
    }
}

// The voicing EQ shapes the dry path: at mix 0 the level at a tone is the four filters' gain.
TEST(Vibes, VoicingEqOnTheDryPath) {
    for (float fs : {44100.f, 96000.f}) {
        SCOPED_TRACE(fs);
        test::RateGuard guard(fs);
        FiltBiquad f[4];
        f[0].setHP(0.f, 80.f, 1.24f);
        f[1].setPK(-4.05f, 251.f, 1.f);
        f[2].setPK(1.92f, 774.f, 0.38f);
        f[3].setPK(-2.69f, 1600.f, 1.f);
        auto eqDb = [&](double hz) {
            const std::complex<double> zi = std::polar(1.0, -2.0 * M_PI * hz / fs);
            std::complex<double> h = 1.0;
            for (auto& b : f)
                h *= (double(b.getB0()) + double(b.getB1()) * zi + double(b.getB2()) * zi * zi) /
                     (1.0 + double(b.getA1()) * zi + double(b.getA2()) * zi * zi);
            return 20.0 * std::log10(std::abs(h));
        };
        // Knob 4 is stored only: no tone filter after the voicing, wherever it stands.
        for (float knob4 : {0.f, 0.8f, 1.f}) {
            Rig rig("UniVibe", fs, 1);
            rig.fx().setParameter(1, 0.f);
            rig.fx().setParameter(2, 0.f);
            rig.fx().setParameter(4, knob4);
            rig.start();
            for (float hz : {60.f, 251.f, 774.f, 1600.f, 10000.f}) {
                SCOPED_TRACE(testing::Message() << hz << " Hz, knob 4 " << knob4);
                EXPECT_NEAR(toneGainDb(rig, hz), eqDb(hz), 0.1);
            }
            EXPECT_FLOAT_EQ(rig.fx().getParameter(4), knob4);
        }
        EXPECT_LT(eqDb(251.0), eqDb(774.0) - 2.0); // the low-mid scoop under the mid lift
    }
}

TEST(Vibes, MiniVibeSweep) {
    struct Case {
        float speed, depth;
        double hz, depthValue;
    };
    const Case cases[] = {{0.3f, 0.6f, 0.6724, -0.25}, {1.f, 1.f, 3.9954, -0.35}, {0.6f, 0.f, 1.6329, -0.1}};
    for (float fs : {44100.f, 96000.f})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.speed << " at " << fs);
            Rig rig("MiniVibe", fs, 1);
            rig.fx().setParameter(0, c.speed);
            rig.fx().setParameter(2, c.depth);
            auto* fx = as<FxMicroVibe>(rig);
            EXPECT_NEAR(fx->depth(), c.depthValue, 1e-6);
            EXPECT_NEAR(fx->rate(), c.hz, 1e-4);
            rig.start();
            std::vector<double> t;
            const Channels blk(1, std::vector<float>(32));
            const double hz = fx->rate();
            for (size_t i = 0; i < size_t(double(fs) * (3.0 / hz + 0.1)) / 32; ++i) {
                rig.render(blk, 32);
                t.push_back(fx->coefficient());
            }
            EXPECT_NEAR(fs / 32.0 / meanPeriod(t), hz, hz * 0.005);
            auto conv = [&](double a) {
                const double k = (1.0 - a) / (1.0 + a) * fs / 44100.0;
                return (1.0 - k) / (1.0 + k);
            };
            const auto [lo, hi] = std::minmax_element(t.begin(), t.end());
            EXPECT_NEAR(*lo, conv(-0.6 + c.depthValue), 2e-4);
            EXPECT_NEAR(*hi, conv(-0.6), 2e-4);
        }
}

TEST(Rotary, LeslieRotorAndMix) {
    for (float fs : {32000.f, 44100.f, 96000.f}) {
        SCOPED_TRACE(fs);
        Rig rig("Leslie01", fs, 1);
        auto* fx = as<FxLeslie>(rig);
        ASSERT_NE(fx, nullptr);
        EXPECT_NEAR(fx->rotorRate(), 2.56f, 1e-5f);
        EXPECT_EQ(fx->lineLength(), int(std::floor(fs * 0.1)));
        rig.start();
        const double A = 0.18 * fs / 345.12, hz = 2.56;
        std::vector<double> c, s;
        const Channels blk(1, std::vector<float>(16));
        for (size_t i = 0; i < size_t(fs * 2.f) / 16; ++i) {
            rig.render(blk, 16);
            c.push_back(fx->cosineDelay());
            s.push_back(fx->sineDelay());
        }
        auto [clo, chi] = std::minmax_element(c.begin(), c.end());
        auto [slo, shi] = std::minmax_element(s.begin(), s.end());
        EXPECT_NEAR(*clo, 2000.0 - A, A * 0.01);
        EXPECT_NEAR(*chi, 2000.0 + A, A * 0.01);
        EXPECT_NEAR(*slo, 2000.0, A * 0.01);
        EXPECT_NEAR(*shi, 2000.0 + 2.0 * A, A * 0.01);
        EXPECT_NEAR(fs / 16.0 / meanPeriod(c), hz, hz * 0.01);
    }
    // Mix 0 passes the input; mix 1 (tone open) gives the two delayed copies averaged.
    Rig dry("Leslie01", 48000.f, 1);
    dry.fx().setParameter(1, 0.f);
    dry.start();
    const std::vector<float> x = sine(500.f, 48000.f, 6000);
    const Channels y = dry.render({x}, 100, true);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_FLOAT_EQ(y[0][i], x[i]);
    Rig wet("Leslie01", 48000.f, 1);
    wet.fx().setParameter(1, 1.f);
    wet.fx().setParameter(3, 0.f); // stored only: the taps stay full band
    wet.start();
    wet.fx().reset();
    std::vector<float> imp(4000, 0.f);
    imp[10] = 1.f;
    const Channels h = wet.render({imp}, 64);
    EXPECT_LT(peak(std::vector<float>(h[0].begin(), h[0].begin() + 1990)), 1e-6f);
    double sum = 0.0;
    for (float v : h[0]) sum += v;
    EXPECT_NEAR(sum, 1.0, 0.01); // two half-weight taps, unity at DC
    EXPECT_GT(peak(h[0]), 0.2f);  // no low-pass smearing the taps
}

// Over a long run with speed changes the rotor delays stay on their orbit about 2000 samples.
TEST(Rotary, DopplerDelaysDoNotDrift) {
    for (const char* id : {"Leslie01", "UniVibe"}) {
        SCOPED_TRACE(id);
        const float fs = 96000.f;
        Rig rig(id, fs, 1);
        if (std::string(id) == "UniVibe") rig.fx().setParameter(1, 0.f);
        rig.start();
        const Channels sec(1, std::vector<float>(size_t(fs)));
        for (int s = 0; s < 40; ++s) {
            rig.fx().setParameter(0, float((s * 7) % 10) / 9.f);
            rig.render(sec, 4096);
        }
        const double A = 0.18 * fs / 345.12;
        double lo = 1e9, hi = -1e9;
        const Channels blk(1, std::vector<float>(64));
        for (int i = 0; i < 1500; ++i) {
            rig.render(blk, 64);
            const double d = std::string(id) == "UniVibe" ? as<FxUniVibe>(rig)->cosineDelay() : as<FxLeslie>(rig)->cosineDelay();
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
        EXPECT_GE(lo, 2000.0 - A - 0.01);
        EXPECT_LE(hi, 2000.0 + A + 0.01);
        EXPECT_GT(hi - lo, A); // still swinging
    }
}

// The rotor line's block run gives tick's outputs and state bit for bit, at delays that read
// behind the chunk's writes, inside them, ahead of them (near the full length), out of range
// and NaN, over chunks of several lengths.
TEST(Vibes, RotorLineRunEqualsTicks) {
    constexpr int kLen = 70;
    RotorLine a, b;
    a.allocate(kLen);
    b.allocate(kLen);
    a.setLength(kLen);
    b.setLength(kLen);
    uint32_t s = 0x1234567u;
    const auto next = [&] {
        s = s * 1664525u + 1013904223u;
        return float(double(s) / 4294967296.0);
    };
    const float ranges[][2] = {{0.f, 3.f}, {20.f, 40.f}, {kLen - 40.f, kLen - 1.f}, {kLen - 12.f, kLen + 5.f},
                               {-3.f, 1.f}, {0.f, float(kLen)}};
    int round = 0;
    for (int len : {8, 9, 16, 23, 40, 64, 1, 5}) {
        for (const auto& r : ranges) {
            const size_t m = size_t(len);
            std::vector<float> x(m), d(m), y(m);
            for (int i = 0; i < len; ++i) {
                x[size_t(i)] = next() - 0.5f;
                d[size_t(i)] = r[0] + (r[1] - r[0]) * next();
            }
            if (++round % 7 == 0) d[0] = std::nanf("");
            a.run(x.data(), d.data(), y.data(), len);
            for (int i = 0; i < len; ++i) {
                b.delay = d[size_t(i)];
                const float z = b.tick(x[size_t(i)]);
                ASSERT_EQ(std::memcmp(&z, &y[size_t(i)], sizeof z), 0) << "chunk " << len << " sample " << i;
            }
            EXPECT_EQ(a.w, b.w);
            EXPECT_EQ(a.r1, b.r1);
            EXPECT_EQ(a.r2, b.r2);
            EXPECT_EQ(a.frac, b.frac);
            EXPECT_EQ(a.readPos, b.readPos);
        }
    }
}

// A read a hair behind the write wraps to the line's length itself in float; it must read as
// the start of the line, not as slot 0 with a fraction of the whole length (a spike of some
// +40 dB that Leslie01 gave a few minutes into a run). Both the eight-wide and the serial run.
TEST(Vibes, RotorLineReadJustBehindTheWrite) {
    constexpr int kLen = 4800;
    for (int n : {8, 1}) {
        SCOPED_TRACE(n);
        RotorLine line;
        line.allocate(kLen);
        line.setLength(kLen);
        std::vector<float> x(kLen, 0.5f), d(kLen, 100.f), y(kLen);
        line.run(x.data(), d.data(), y.data(), 1);
        for (int i = 1; i < kLen; i += 200) line.run(x.data(), d.data(), y.data(), std::min(200, kLen - i));
        while (line.w != 0) line.run(x.data(), d.data(), y.data(), 1);
        // Sample i of the chunk reads just behind its own write: i + one ulp back.
        for (int i = 0; i < 8; ++i) x[size_t(i)] = 0.05f * float(i);
        d[0] = 100.f;
        for (int i = 1; i < 8; ++i) d[size_t(i)] = std::nextafter(float(i), 10.f);
        for (int k = 0; k < 8; k += n) line.run(x.data() + k, d.data() + k, y.data() + k, n);
        for (int i = 0; i < 8; ++i) EXPECT_LE(std::fabs(y[size_t(i)]), 0.5f) << "sample " << i;
    }
}
