// Multi-tap delay: tap times, levels and pans from the pattern curves, echo timing, tempo span,
// meters and independence from block size.
#include "support/EffectRig.h"

#include "dsp/effects/delay/FxMegaTapDelay.h"

#include <gtest/gtest.h>

using namespace delaytest;

namespace {
// Effect id that each Rig in these tests is built from. The concrete class is then reached through
// rig.instance, because tap times, gains and pans are read from it and not from the generic
// interface.
constexpr const char* kId = "ZA2.MegaTapDelay";
// Knob value for entry i of a list parameter. Entries lie a thousandth apart, and the extra tenth
// of a step keeps the value inside its step instead of on the edge, where float rounding could tip
// it into the neighbour: code(2) is 0.0021.
float code(int i) { return float(i) * 0.001f + 0.0001f; }
} // namespace

TEST(MegaTap, DefaultTapsEchoAtEqualSpacing) {
    const float rate = 48000.f;
    Rig rig(kId, rate, 1);
    auto* m = rig.instance<FxMegaTapDelay>();
    ASSERT_EQ(m->tapCount(), 10);
    EXPECT_EQ(rig.fx().getParameterText(3), L"10");
    EXPECT_EQ(rig.fx().getParameterText(4), L"Constant");
    EXPECT_EQ(rig.fx().getParameterText(8), L"Center");
    rig.powerOn();
    // The last of the ten taps falls at 1250.5 ms, so 1.26 s is just long enough to hold it.
    const auto x = impulse(size_t(1.26 * rate), 0, 0.5f);
    const auto y = rig.renderMono(x);
    for (int k = 0; k < 10; ++k) {
        EXPECT_NEAR(m->tapMs(k), 125.05f * float(k + 1), 1e-3f);
        // An echo lands one sample before its nominal delay, because a delay of 1 reads the sample
        // just written. Tap 0 gives 0.12505 x 48000 - 1 = 6001.4, a fractional place, so
        // interpolation splits the echo over two samples and the centre is compared instead of a
        // single index.
        const double at = 0.12505 * (k + 1) * rate - 1.0;
        const Echo e = echoIn(y, size_t(at) - 5, size_t(at) + 6, 1e-6f);
        EXPECT_NEAR(e.centre, at, 0.6) << "tap " << k;
        EXPECT_NEAR(e.amplitude, 0.4, 1e-4) << "tap " << k; // 0.5 x tap level 0.8
    }
}

TEST(MegaTap, TimePatternsStayWithinTheSpan) {
    Rig rig(kId, 44100.f, 2);
    auto& fx = rig.fx();
    auto* m = rig.instance<FxMegaTapDelay>();
    // These knob values give 1, 10 and 40 taps, since 1 + 39 x 0.25 = 10.75 is cut to 10. The
    // single tap is the edge case for curves that spread taps over a range.
    for (float taps : {0.f, 0.25f, 1.f})
        for (int pattern = 0; pattern < 5; ++pattern)
            for (float curve : {0.f, 1.f}) {
                SCOPED_TRACE("taps " + std::to_string(taps) + " pattern " + std::to_string(pattern) + " curve " + std::to_string(curve));
                fx.setParameter(3, taps);
                fx.setParameter(4, code(pattern));
                fx.setParameter(5, curve);
                fx.setParameter(6, code(pattern));
                fx.setParameter(7, curve);
                const int N = m->tapCount();
                EXPECT_EQ(N, int(1 + 39 * taps));
                for (int k = 0; k < N; ++k) {
                    EXPECT_GE(m->tapMs(k), 0.f);
                    EXPECT_LE(m->tapMs(k), m->spanMs());
                    EXPECT_GE(m->tapGain(k), 0.f);
                    EXPECT_LE(m->tapGain(k), 1.f);
                }
                // Equal spacing puts the last tap exactly on the span whatever the curve knob
                // says, also when it is the only tap.
                if (pattern == 0) {
                    EXPECT_FLOAT_EQ(m->tapMs(N - 1), m->spanMs());
                }
                if (pattern == 1 && N > 1) {
                    // The bent curve flattens at the top, where taps meet the span.
                    for (int k = 1; k < N; ++k) EXPECT_GE(m->tapMs(k), m->tapMs(k - 1) - 0.5f);
                }
            }
    // Increasing level, linear curve: tap k at (k + 1) / N.
    fx.setParameter(3, 0.25f);
    // Only the level pattern and its curve matter from here; the time pattern left over from the
    // loop has no part in the gains. With ten taps the first gets 0.1 and the last 1.
    fx.setParameter(6, code(1));
    fx.setParameter(7, 0.f);
    for (int k = 0; k < 10; ++k) EXPECT_NEAR(m->tapGain(k), float(k + 1) / 10.f, 1e-6f);
}

TEST(MegaTap, PanPatternsPlaceTapsAcrossTheField) {
    const float rate = 44100.f;
    Rig rig(kId, rate, 2);
    auto& fx = rig.fx();
    fx.setParameter(3, 1.f / 39.f); // two taps
    fx.setParameter(8, code(1));    // left to right
    auto* m = rig.instance<FxMegaTapDelay>();
    ASSERT_EQ(m->tapCount(), 2);
    EXPECT_EQ(m->tapPan(0), 0.f);
    EXPECT_EQ(m->tapPan(1), 1.f);
    rig.powerOn();
    const size_t n = size_t(1.3 * rate);
    // Only the left input carries the impulse, so what appears on the right output comes from the
    // pan of a tap and not from a dry signal on that side.
    const auto y = rig.render(Channels{impulse(n, 0, 0.5f), std::vector<float>(n)}, 256);
    const size_t t0 = size_t(0.62525 * rate), t1 = size_t(1.2505 * rate);
    // Adds the samples of [a, b). Interpolation divides an echo between two neighbours whose
    // weights add to one, so the sum gives back its full level, 0.5 x 0.8 = 0.4, wherever the
    // fraction falls.
    auto sum = [](const std::vector<float>& v, size_t a, size_t b) {
        double s = 0;
        for (size_t i = a; i < b; ++i) s += v[i];
        return s;
    };
    EXPECT_NEAR(sum(y[0], t0 - 3, t0 + 3), 0.4, 1e-4);
    EXPECT_NEAR(sum(y[1], t0 - 3, t0 + 3), 0.0, 1e-6);
    EXPECT_NEAR(sum(y[1], t1 - 3, t1 + 3), 0.4, 1e-4);
    EXPECT_NEAR(sum(y[0], t1 - 3, t1 + 3), 0.0, 1e-6);
    // Reversing the pattern swaps the ends of the field, so the first tap now sits hard right.
    fx.setParameter(8, code(2));
    EXPECT_EQ(m->tapPan(0), 1.f);
    EXPECT_EQ(fx.getParameterText(8), L"Right to Left");
}

TEST(MegaTap, TempoSpan) {
    for (float bpm : {40.f, 60.f, 120.f}) {
        Rig rig(kId, 96000.f, 2);
        auto& fx = rig.fx();
        // Zero is the ON position of the sync switch, as its text below confirms. The span then
        // comes from the tempo and the note value.
        fx.setParameter(1, 0.f);
        fx.setParameter(2, 1.f);
        fx.setBpm(bpm);
        EXPECT_EQ(fx.getParameterText(2), L"1/1");
        EXPECT_EQ(fx.getParameterText(1), L"ON");
        auto* m = rig.instance<FxMegaTapDelay>();
        // A whole note lasts four beats, or 240000 / bpm ms: 6000 ms at 40 bpm and 2000 ms at 120.
        EXPECT_NEAR(m->spanMs(), 240000.f / bpm, 0.01f);
        // This knob position selects one beat, a quarter of the span above, for example 500 ms at
        // 120 bpm.
        fx.setParameter(2, 7.f / 13.f);
        EXPECT_NEAR(m->spanMs(), 60000.f / bpm, 0.01f);
    }
    // The longest span echoes on time at the highest rate.
    Rig rig(kId, 96000.f, 1);
    rig.fx().setParameter(1, 0.f);
    rig.fx().setParameter(2, 1.f);
    rig.fx().setParameter(3, 0.f);
    rig.fx().setBpm(40.f);
    rig.powerOn();
    const size_t D = 6 * 96000;
    // With the tap knob at zero the single tap sits on the span itself: 6 s at 96 kHz is 576000
    // samples. The impulse therefore returns at D - 1, and the 100 extra samples keep that index
    // inside the render.
    const auto y = rig.renderMono(impulse(D + 100, 0, 0.5f), 4096);
    EXPECT_NEAR(y[D - 1], 0.4f, 1e-6f);
}

TEST(MegaTap, Meters) {
    Rig rig(kId, 48000.f, 2);
    auto& fx = rig.fx();
    EXPECT_EQ(fx.realtimeDataSize(0), 4); // one instance takes both channels
    auto* m = rig.instance<FxMegaTapDelay>();
    float db = 0.f;
    // An unknown meter index and a null destination are both refused with false.
    EXPECT_FALSE(m->getRealtimeData(2, &db, 4));
    EXPECT_FALSE(m->getRealtimeData(0, nullptr, 4));
    rig.powerOn();
    // A second of silence brings the meter to its floor, which is exactly -20 dB and not minus
    // infinity.
    rig.render(Channels(2, std::vector<float>(48000)), 256);
    ASSERT_TRUE(m->getRealtimeData(0, &db, 4));
    EXPECT_EQ(db, -20.f);
    // 4800 samples are 100 ms, shorter than the first tap's delay, so no echo can add to the
    // reading. An amplitude of 0.5 should show about -6.02 dB.
    std::vector<float> s(4800);
    for (size_t i = 0; i < s.size(); ++i) s[i] = 0.5f * std::sin(2.0 * M_PI * 200.0 * double(i) / 48000.0);
    rig.render(Channels{s, s}, 256); // the first tap (125 ms) is not back yet: the dry level
    ASSERT_TRUE(m->getRealtimeData(1, &db, 4));
    EXPECT_NEAR(db, 20 * std::log10(0.5), 0.3);
}

TEST(MegaTap, OutputDoesNotDependOnBlockSizeOrInPlace) {
    for (int ch : {1, 2}) {
        Channels x;
        for (int c = 0; c < ch; ++c) x.push_back(noise(30000, unsigned(c + 1)));
        // One reference for each channel count: the first run, with blocks of 4096 and separate
        // buffers, fills it and the later runs must match it bit for bit.
        Channels ref;
        for (int block : {4096, 1, 45})
            for (bool inPlace : {false, true}) {
                Rig rig(kId, 44100.f, ch);
                // A short span with the full forty taps, panned across the field, so that many
                // reads lie close together.
                rig.fx().setParameter(2, 0.1f);
                rig.fx().setParameter(3, 1.f);
                rig.fx().setParameter(8, code(1));
                rig.powerOn();
                const auto y = rig.render(x, block, inPlace);
                if (ref.empty()) {
                    ref = y;
                    continue;
                }
                for (int c = 0; c < ch; ++c)
                    for (size_t i = 0; i < y[0].size(); ++i) ASSERT_EQ(y[size_t(c)][i], ref[size_t(c)][i]) << block;
            }
    }
}

// Each output sample is the dry input plus every tap read behind the write (linear
// interpolation between the two neighbours), in tap order; taps closer than two samples to the
// write and taps far apart run through different code, so both settings are checked.
TEST(MegaTap, TapsSumAsSingleReadsForShortAndLongDelays) {
    const float rate = 44100.f;
    struct Case {
        const char* name;
        float span, taps, pattern, curve;
    };
    const Case cases[] = {{"short span, rising", 0.f, 1.f, code(1), 1.f}, {"long span, constant", 0.3f, 1.f, code(0), 0.f},
                          {"short span, constant", 0.f, 1.f, code(0), 0.f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(kId, rate, 2);
        auto& fx = rig.fx();
        fx.setParameter(2, c.span);
        fx.setParameter(3, c.taps);
        fx.setParameter(4, c.pattern);
        fx.setParameter(5, c.curve);
        fx.setParameter(8, code(1));
        auto* m = rig.instance<FxMegaTapDelay>();
        // Guards the premise of the last case: if the span or tap law changed so that the first
        // tap fell further back, the code for near taps would no longer be covered.
        if (c.span == 0.f && c.pattern == code(0)) {
            EXPECT_LT(m->tapDelay(0), 2.f); // the first tap within two samples
        }
        rig.powerOn();
        const size_t n = 6000;
        const Channels x{noise(n, 3), noise(n, 4)};
        // Mixed block lengths, including a single sample, put block borders at uneven places in
        // the history.
        const auto y = rig.render(x, std::vector<int>{1, 100, 256, 37});
        const int N = m->tapCount();
        const float level = fx.getParameter(0);
        // Reference read in double precision. For i = 10 and d = 1.25, r is 9.75, so the result is
        // 0.25 x v[9] + 0.75 x v[10]. With d below 1 the upper neighbour would be sample i + 1,
        // which is not written yet and counts as zero.
        auto at = [&](const std::vector<float>& v, double d, size_t i) {
            // Position i + 1 - d in the input history (zeros outside what was written).
            const double r = double(i) + 1.0 - d;
            const double j = std::floor(r), f = r - j;
            auto s = [&](double k) { return k < 0.0 || k > double(i) ? 0.0 : double(v[size_t(k)]); };
            return float(s(j) * (1.0 - f) + s(j + 1.0) * f);
        };
        for (size_t i = 0; i < n; ++i) {
            float left = 0.f, right = 0.f;
            for (int k = 0; k < N; ++k) {
                const double d = m->tapDelay(k);
                // Each tap reads both inputs at the same delay and pans their sum, so a tap at pan
                // 0 carries the right input to the left output too. The sums run in float and in
                // tap order to keep rounding close to the effect's own.
                const float tl = at(x[0], d, i) * m->tapGain(k) * level, tr = at(x[1], d, i) * m->tapGain(k) * level;
                left += (1.f - m->tapPan(k)) * (tl + tr);
                right += m->tapPan(k) * (tl + tr);
            }
            ASSERT_NEAR(y[0][i], x[0][i] + left, 1e-6f) << i;
            ASSERT_NEAR(y[1][i], x[1][i] + right, 1e-6f) << i;
        }
    }
}
