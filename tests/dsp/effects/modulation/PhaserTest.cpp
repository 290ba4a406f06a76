// Four-stage phasers: knob laws, sweep rates and ranges, response (peak/dip count and place)
// at a held coefficient, LFO shapes, rate conversion, channels.
#include "support/EffectRig.h"

#include "dsp/effects/modulation/PhaserFamily.h"

#include <gtest/gtest.h>

#include <complex>
#include <set>

using namespace modtest;

namespace {

FourStagePhaserBase* phaser(Rig& rig, int slot = 0) {
    return dynamic_cast<FourStagePhaserBase*>(rig.fx().instance(slot));
}

// The same break frequency as coefficient a has at 44100 Hz.
double converted(double a, double fs) {
    if (fs == 44100.0) return a;
    const double k = (1.0 - a) / (1.0 + a) * fs / 44100.0;
    return (1.0 - k) / (1.0 + k);
}

// Four all-pass stages with a one-sample feedback path around them.
double chainDb(double a, double fb, double w) {
    const std::complex<double> zi = std::polar(1.0, -w);
    const std::complex<double> A = (a + zi) / (1.0 + a * zi);
    const std::complex<double> A4 = A * A * A * A;
    return 20.0 * std::log10(std::abs(A4 / (1.0 - fb * zi * A4)));
}

double dftDb(const std::vector<float>& h, double w) {
    std::complex<double> s = 0.0;
    for (size_t n = 0; n < h.size(); ++n) s += double(h[n]) * std::polar(1.0, -w * double(n));
    return 20.0 * std::log10(std::abs(s));
}

// Frequencies of the interior minima of a response sampled on a log grid.
std::vector<double> dips(const std::vector<double>& hz, const std::vector<double>& db) {
    std::vector<double> out;
    for (size_t i = 1; i + 1 < db.size(); ++i)
        if (db[i] < db[i - 1] && db[i] <= db[i + 1]) out.push_back(hz[i]);
    return out;
}

// Coefficient of the last sample of each block over `seconds`.
std::vector<double> coefficientTrack(Rig& rig, double seconds, int block) {
    const size_t n = size_t(double(rig.rate()) * seconds);
    std::vector<double> track;
    const Channels x(size_t(rig.channels()), std::vector<float>(size_t(block)));
    for (size_t i = 0; i < n; i += size_t(block)) {
        rig.render(x, block);
        track.push_back(phaser(rig)->coefficient());
    }
    return track;
}

} // namespace

TEST(Phasers, KnobLaws) {
    struct Case {
        const char* id;
        std::vector<std::pair<int, float>> knobs;
        float rate, depth, feedback;
    };
    const Case cases[] = {
        {"Phaser", {}, 1.57f, -0.35f, 0.61f},
        {"Phaser", {{0, 1.f}, {1, 1.f}, {2, 0.f}}, 5.f, -0.1f, 0.85f},
        {"RUVE.OrangePhaser", {}, 1.57f, -0.3247006f, 0.6f},
        {"ZA2.OrangePhaser", {{0, 0.f}, {1, 0.f}}, 0.1f, -0.1f, 0.6f},
        {"ZA2.OrangePhaser", {{0, 1.f}}, 1.57f, -0.3499558f, 0.6f},
        {"RUVE.PhaserPro", {}, 1.3151f, -0.25f, 0.61f},
        {"ZA2.PhaserPro", {{0, 0.f}, {1, 1.f}, {2, 1.f}}, 1.f, -0.35f, 0.85f},
        {"ZA2.PhaserPro", {{0, 1.f}}, 9.7687f, -0.25f, 0.61f},
        {"RUVE.MutronPhaserII", {}, 1.57f, -0.25f, 0.61f},
        {"ZA2.MutronPhaserII", {{0, 0.f}, {2, 1.f}, {1, 0.f}}, 5.f, -0.1f, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Rig rig(c.id, 44100.f, 1);
        for (auto [i, v] : c.knobs) rig.fx().setParameter(i, v);
        auto* fx = phaser(rig);
        ASSERT_NE(fx, nullptr);
        EXPECT_NEAR(fx->rate(), c.rate, 1e-4f);
        EXPECT_NEAR(fx->depth(), c.depth, 1e-6f);
        EXPECT_NEAR(fx->feedback(), c.feedback, 1e-6f);
    }
    // Knob counts, and the knobs beyond them are ignored.
    const std::pair<const char*, int> counts[] = {
        {"Phaser", 4}, {"RUVE.OrangePhaser", 2}, {"RUVE.PhaserPro", 4}, {"RUVE.MutronPhaserII", 3}};
    for (auto [id, n] : counts) {
        Rig rig(id, 44100.f, 1);
        EXPECT_EQ(rig.fx().getNumParameters(), n) << id;
        const float before = phaser(rig)->rate();
        rig.fx().setParameter(n, 0.9f);
        EXPECT_EQ(phaser(rig)->rate(), before) << id;
    }
}

TEST(Phasers, ProShapeSwitchTextsAndValueList) {
    Rig rig("RUVE.PhaserPro", 44100.f, 1);
    auto* fx = dynamic_cast<FxPhaserPro*>(rig.fx().instance(0));
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->shape(), FxPhaserPro::NORM); // default 0.3
    const struct {
        float v;
        int shape;
        const wchar_t* text;
    } cases[] = {{0.f, FxPhaserPro::NORM, L"NORM"},  {0.39f, FxPhaserPro::NORM, L"NORM"},
                 {0.4f, FxPhaserPro::RISE, L"RISE"}, {0.45f, FxPhaserPro::RISE, L"RISE"},
                 {0.5f, FxPhaserPro::FALL, L"FALL"}, {0.55f, FxPhaserPro::FALL, L"FALL"},
                 {0.6f, FxPhaserPro::STEP, L"STEP"}, {1.f, FxPhaserPro::STEP, L"STEP"}};
    for (auto c : cases) {
        SCOPED_TRACE(c.v);
        rig.fx().setParameter(3, c.v);
        EXPECT_EQ(fx->shape(), c.shape);
        EXPECT_EQ(rig.fx().getParameterText(3), c.text);
        EXPECT_EQ(rig.fx().getParameterText(3, c.v), c.text);
    }
    const auto list = rig.fx().getParameterTypeAndValueList(3);
    EXPECT_EQ(list.type, 1);
    EXPECT_EQ(list.values, (std::vector<float>{0.f, 0.45f, 0.55f, 1.f}));
    EXPECT_EQ(rig.fx().getParameterTypeAndValueList(0).type, 0);
    EXPECT_EQ(rig.fx().getParameterText(1, 0.6f), L"6.0");
}

TEST(Phasers, SweepRateAndCoefficientRange) {
    struct Case {
        const char* id;
        std::vector<std::pair<int, float>> knobs;
        double hz, aLo, aHi; // a at 44100 Hz
    };
    const Case cases[] = {
        {"Phaser", {{1, 1.f}}, 5.0, -0.95, -0.6},
        {"Phaser", {{1, 0.2f}, {2, 0.f}}, 1.08, -0.7, -0.6}, // depth 0 still swings
        {"RUVE.OrangePhaser", {{1, 0.5f}}, 2.55, -0.9247006, -0.6},
        {"RUVE.PhaserPro", {}, 1.3151, -0.85, -0.6},
        {"ZA2.PhaserPro", {{0, 1.f}, {1, 1.f}}, 9.7687, -0.95, -0.6},
        {"RUVE.MutronPhaserII", {{2, 1.f}}, 5.0, -0.85, -0.6},
    };
    for (float fs : {32000.f, 44100.f, 96000.f})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.id << " at " << fs);
            Rig rig(c.id, fs, 1);
            for (auto [i, v] : c.knobs) rig.fx().setParameter(i, v);
            rig.start();
            const std::vector<double> t = coefficientTrack(rig, 4.0 / c.hz + 0.2, 8);
            EXPECT_NEAR(double(fs) / 8.0 / meanPeriod(t), c.hz, c.hz * 0.004);
            const auto [lo, hi] = std::minmax_element(t.begin(), t.end());
            // The plain phaser's coefficient stands as it is at every rate.
            const bool plain = std::string(c.id) == "Phaser";
            EXPECT_NEAR(*lo, plain ? c.aLo : converted(c.aLo, fs), 2e-4);
            EXPECT_NEAR(*hi, plain ? c.aHi : converted(c.aHi, fs), 2e-4);
            EXPECT_GT(*lo, -1.0);
        }
}

// With the LFO at a turning point (sine models at 0.1 Hz) or on a step (Pro in STEP), the
// chain is static for thousands of samples: its impulse response must be the four-stage
// all-pass with feedback at the stated coefficient: two interior dips, no dry signal.
TEST(Phasers, ResponseAtAHeldCoefficient) {
    struct Case {
        const char* id;
        std::vector<std::pair<int, float>> knobs;
        bool step; // Pro in STEP on its 2/3 level; else the sine's top at a quarter period
        double a, fb;
    };
    const Case cases[] = {
        {"Phaser", {{1, 0.f}}, false, -0.95, 0.61},
        {"RUVE.OrangePhaser", {{1, 0.f}}, false, -0.9247006, 0.6},
        {"RUVE.MutronPhaserII", {{2, 0.f}, {0, 1.f}}, false, -0.85, 0.85},
        {"ZA2.PhaserPro", {{0, 0.f}, {3, 1.f}}, true, (0.5 + 1.0 / 3.0) * -0.25 - 0.6, 1.15 * 0.61},
    };
    for (const Case& c : cases) {
        std::vector<double> dips44;
        for (float fs : {44100.f, 48000.f, 96000.f}) {
            SCOPED_TRACE(testing::Message() << c.id << " at " << fs);
            Rig rig(c.id, fs, 1);
            for (auto [i, v] : c.knobs) rig.fx().setParameter(i, v);
            rig.start();
            rig.fx().reset(); // the sweep restarts at sample 0
            size_t at, len;
            if (c.step) {
                const double h = fs / 2.0; // 1 Hz
                at = size_t(h / 12.0) + 20;
                len = size_t(h / 6.0) - 40;
            } else {
                len = size_t(4096.0 * fs / 44100.0); // the same time at every rate
                at = size_t(fs / (4.0 * 0.1)) - len / 2;
            }
            std::vector<float> x(at + len, 0.f);
            x[at] = 1.f;
            const Channels y = rig.render({x}, 512);
            const std::vector<float> h(y[0].begin() + long(at), y[0].end());
            const bool plain = std::string(c.id) == "Phaser";
            const double a = plain ? c.a : converted(c.a, fs);
            std::vector<double> hz, db;
            for (int k = 0; k <= 400; ++k) {
                const double f = 30.0 * std::pow(20000.0 / 30.0, k / 400.0);
                const double w = 2.0 * M_PI * f / fs;
                hz.push_back(f);
                db.push_back(dftDb(h, w));
                if (k % 8 == 0) {
                    EXPECT_NEAR(db.back(), chainDb(a, c.fb, w), 0.15) << f << " Hz";
                }
            }
            const std::vector<double> d = dips(hz, db);
            ASSERT_EQ(d.size(), 2u) << testing::PrintToString(d);
            for (double f : d) EXPECT_NEAR(dftDb(h, 2.0 * M_PI * f / fs), -20.0 * std::log10(1.0 + c.fb), 0.2);
            // The dips stay nearly put in Hz across rates: the converted coefficient keeps each
            // stage's break frequency, but the one-sample feedback delay shortens with the rate,
            // which moves the upper dip more.
            // The plain phaser's dips move with the rate instead.
            const double scale = plain ? fs / 44100.0 : 1.0;
            if (fs == 44100.f) {
                dips44 = d;
            } else if (plain) {
                for (size_t i = 0; i < 2; ++i) EXPECT_NEAR(d[i], dips44[i] * scale, dips44[i] * scale * 0.02);
            } else {
                for (size_t i = 0; i < 2; ++i) EXPECT_NEAR(d[i], dips44[i], dips44[i] * (i == 0 ? 0.06 : 0.12));
            }
        }
    }
}

TEST(Phasers, ProShapes) {
    for (float fs : {44100.f, 96000.f}) {
        SCOPED_TRACE(fs);
        // STEP: seven coefficient levels per cycle.
        {
            Rig rig("RUVE.PhaserPro", fs, 1);
            rig.fx().setParameter(0, 1.f);
            rig.fx().setParameter(3, 1.f);
            rig.start();
            const std::vector<double> t = coefficientTrack(rig, 0.5, 1);
            EXPECT_EQ(std::set<double>(t.begin(), t.end()).size(), 7u);
            // The 90-degree point falls from -0.6 to its lowest at half a period and back.
            EXPECT_NEAR(*std::max_element(t.begin(), t.end()), converted(-0.6, fs), 1e-5);
            EXPECT_NEAR(*std::min_element(t.begin(), t.end()), converted(-0.85, fs), 1e-5);
        }
        // RISE / FALL: the coefficient falls (the sweep goes down) for 10% / 90% of a cycle.
        for (auto [knob, share] : {std::pair{0.45f, 0.1}, std::pair{0.55f, 0.9}}) {
            SCOPED_TRACE(knob);
            Rig rig("RUVE.PhaserPro", fs, 1);
            rig.fx().setParameter(0, 0.f); // 1 Hz
            rig.fx().setParameter(3, knob);
            rig.start();
            rig.fx().reset(); // two whole cycles from the start of one
            const std::vector<double> t = coefficientTrack(rig, 2.0, 4);
            size_t down = 0, moves = 0;
            for (size_t i = 1; i < t.size(); ++i) {
                if (t[i] != t[i - 1]) ++moves;
                if (t[i] < t[i - 1]) ++down;
            }
            EXPECT_NEAR(double(down) / double(moves), share, 0.01);
        }
    }
}

TEST(Phasers, ChannelsRunTheirOwnChainsInStep) {
    const char* const ids[] = {"Phaser", "RUVE.OrangePhaser", "ZA2.PhaserPro", "RUVE.MutronPhaserII"};
    for (const char* id : ids) {
        SCOPED_TRACE(id);
        Rig stereo(id, 48000.f, 2), left(id, 48000.f, 1), right(id, 48000.f, 1);
        stereo.start();
        left.start();
        right.start();
        const size_t n = 20000;
        const std::vector<float> a = sine(440.f, 48000.f, n), b = sine(1700.f, 48000.f, n, 0.3f);
        const Channels y = stereo.render({a, b}, 333);
        const Channels yl = left.render({a}, 333), yr = right.render({b}, 333);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_NEAR(y[0][i], yl[0][i], 1e-6f) << i;
            ASSERT_NEAR(y[1][i], yr[0][i], 1e-6f) << i;
        }
    }
}
