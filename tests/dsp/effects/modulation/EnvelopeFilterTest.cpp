// Envelope filters: knob laws and texts, follower timing, sweep edges, filter shapes and
// blend laws.
#include "support/EffectRig.h"

#include "dsp/effects/modulation/EnvelopeFilterFamily.h"

#include <gtest/gtest.h>

using namespace modtest;

namespace {
template <class T>
T* as(Rig& rig) {
    return dynamic_cast<T*>(rig.fx().instance(0));
}
// Level change (dB) of a quiet tone, which leaves the envelope near 0.
double quietGainDb(Rig& rig, float hz) {
    const size_t n = size_t(rig.rate() * 0.5f);
    const std::vector<float> x = sine(hz, rig.rate(), n, 1e-4f);
    const Channels y = rig.render({x}, 256);
    return 20.0 * std::log10(rms(y[0], n / 2) / rms(x, n / 2));
}
} // namespace

TEST(EnvelopeFilters, KnobLawsAndTexts) {
    Rig q("QTron", 44100.f, 1);
    auto* qt = as<FxQtron>(q);
    ASSERT_NE(qt, nullptr);
    EXPECT_NEAR(qt->q(), 4.35f, 1e-5f);
    EXPECT_NEAR(qt->detectorGain(), std::pow(10.f, 3.f / 20.f), 1e-5f);
    EXPECT_EQ(qt->lowEdge(), 400.f);
    EXPECT_EQ(qt->highEdge(), 2200.f);
    const std::pair<float, const wchar_t*> modes[] = {{0.2f, L"LP"}, {0.4f, L"BP"}, {0.5f, L"HP"}, {0.9f, L"MIX"}};
    for (auto [v, t] : modes) {
        q.fx().setParameter(0, v);
        EXPECT_EQ(q.fx().getParameterText(0), t) << v;
    }
    EXPECT_EQ(q.fx().getParameterText(1), L"UP");
    q.fx().setParameter(2, 0.7f);
    EXPECT_EQ(q.fx().getParameterText(2), L"LO");
    EXPECT_EQ(qt->lowEdge(), 300.f);
    EXPECT_EQ(qt->highEdge(), 1400.f);

    Rig m("MuTron", 44100.f, 1);
    auto* mt = as<FxMuTron>(m);
    EXPECT_EQ(m.fx().getParameterText(3), L"LOW");
    EXPECT_EQ(m.fx().getParameterText(4), L"DOWN"); // the rising sweep
    EXPECT_EQ(mt->highEdge(), 3000.f);
    m.fx().setParameter(3, 0.6f);
    m.fx().setParameter(0, 0.9f);
    EXPECT_EQ(m.fx().getParameterText(3), L"HIGH");
    EXPECT_EQ(m.fx().getParameterText(0), L"N");
    EXPECT_EQ(mt->lowEdge(), 100.f);
    EXPECT_EQ(mt->highEdge(), 1200.f);

    Rig b("RUVE.BassEnvelopeFilter", 44100.f, 1);
    auto* be = as<FxBassEnvelopeFilter>(b);
    EXPECT_NEAR(be->q(), 2.0005f, 1e-5f);
    const std::pair<float, const wchar_t*> bmodes[] = {
        {0.3f, L"LP"}, {0.4f, L"BP"}, {0.6f, L"HP"}, {0.7f, L"MIX"},
        // Past the ends the end items; in between, what the kernel does (5 acts as the high-pass).
        {0.f, L"LP"}, {1.f, L"MIX"}, {0.5f, L"HP"}};
    for (auto [v, t] : bmodes) EXPECT_EQ(b.fx().getParameterText(1, v), t) << v;
    EXPECT_EQ(b.fx().getParameterText(6), L"OFF");
    EXPECT_EQ(b.fx().getParameterText(6, 0.6f), L"ON");
    EXPECT_EQ(b.fx().getParameterTypeAndValueList(1).values, (std::vector<float>{0.3f, 0.4f, 0.6f, 0.7f}));
    EXPECT_EQ(b.fx().getParameterTypeAndValueList(6).type, 1);
    b.fx().setParameter(3, 0.6f);
    EXPECT_EQ(be->highEdge(), 1600.f);
}

// A loud tone drives the sweep to its top edge; in silence the envelope falls with the
// release time and the sweep returns to the bottom edge.
TEST(EnvelopeFilters, FollowerAndSweepEdges) {
    for (float fs : {32000.f, 96000.f}) {
        SCOPED_TRACE(fs);
        Rig rig("QTron", fs, 1);
        rig.fx().setParameter(4, 1.f); // +18 dB detector
        rig.start();
        auto* fx = as<FxQtron>(rig);
        rig.render({sine(300.f, fs, size_t(fs * 0.5f), 0.5f)}, 256);
        EXPECT_EQ(fx->frequency(), 2200.f);
        const float e0 = fx->envelope();
        rig.render({std::vector<float>(size_t(fs * 0.1224f))}, 64);
        EXPECT_NEAR(fx->envelope() / e0, std::exp(-1.f), 0.01f);
        rig.render({std::vector<float>(size_t(fs * 3.f))}, 512);
        EXPECT_NEAR(fx->frequency(), 400.f, 0.5f);
        rig.fx().setParameter(1, 1.f); // falling: silence sits at the top edge
        rig.render({std::vector<float>(256)}, 256);
        EXPECT_NEAR(fx->frequency(), 2200.f, 0.5f);
    }
}

TEST(EnvelopeFilters, QtronShapesAndBlend) {
    for (float fs : {44100.f, 96000.f}) {
        SCOPED_TRACE(fs);
        {
            Rig rig("QTron", fs, 1); // mode 0.9: half dry plus the +18 dB band-pass at 400 Hz
            rig.start();
            EXPECT_NEAR(quietGainDb(rig, 400.f), 20.0 * std::log10(0.5 + 0.5 * 7.943282), 0.3);
        }
        {
            Rig rig("QTron", fs, 1);
            rig.fx().setParameter(0, 0.5f); // high-pass at 400 Hz
            rig.start();
            EXPECT_LT(quietGainDb(rig, 60.f), -30.0);
            EXPECT_NEAR(quietGainDb(rig, 5000.f), 0.0, 0.3);
        }
        {
            Rig rig("QTron", fs, 1);
            rig.fx().setParameter(0, 0.2f); // low-pass, resonant peak = Q at the corner
            rig.start();
            EXPECT_NEAR(quietGainDb(rig, 400.f), 20.0 * std::log10(4.35), 0.3);
            EXPECT_LT(quietGainDb(rig, 8000.f), -40.0);
        }
    }
}

TEST(EnvelopeFilters, MuTronKeepsTheLowBand) {
    for (float mode : {0.2f, 0.4f, 0.5f, 0.9f}) {
        SCOPED_TRACE(mode);
        Rig rig("MuTron", 48000.f, 1);
        rig.fx().setParameter(0, mode);
        rig.start();
        const size_t n = 24000;
        const std::vector<float> x = sine(50.f, 48000.f, n, 0.3f);
        const Channels y = rig.render({x}, 200, true); // in place
        EXPECT_NEAR(20.0 * std::log10(rms(y[0], n / 2) / rms(x, n / 2)), 0.0, 1.5);
    }
}

TEST(EnvelopeFilters, BassEnvelopeFilter) {
    const float fs = 48000.f;
    {
        // Defaults: switch off since construction, so a fixed 200 Hz low-pass, Q about 2.
        Rig rig("ZA2.BassEnvelopeFilter", fs, 1);
        rig.start(2000);
        EXPECT_NEAR(quietGainDb(rig, 200.f), 20.0 * std::log10(2.0005), 0.3);
        EXPECT_LT(quietGainDb(rig, 3000.f), -40.0);
        // Switch on: the sensitivity glides to 1 and, with the falling direction, silence
        // opens the filter to the high edge.
        rig.fx().setParameter(6, 0.6f);
        rig.render({std::vector<float>(4000)}, 128);
        auto* fx = as<FxBassEnvelopeFilter>(rig);
        EXPECT_NEAR(fx->smoothedSensitivity(), 1.f, 1e-4f);
        EXPECT_NEAR(fx->frequency(), 2000.f, 1.f);
        // Switched off again, the sensitivity falls back to 0: the fixed 200 Hz low-pass of a
        // fresh effect, not a sweep left open at the high edge.
        rig.fx().setParameter(5, 0.1f);
        rig.fx().setParameter(6, 0.4f);
        rig.render({std::vector<float>(4000)}, 128);
        EXPECT_EQ(fx->smoothedSensitivity(), 0.f);
        EXPECT_LT(quietGainDb(rig, 3000.f), -40.0);
    }
    {
        Rig rig("RUVE.BassEnvelopeFilter", fs, 1);
        rig.fx().setParameter(0, 0.f); // mix 0
        rig.start(4000);
        const std::vector<float> x = sine(150.f, fs, 4000, 0.3f);
        const Channels y = rig.render({x}, 100, true);
        for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[0][i], x[i], 1e-6f) << i;
    }
    {
        // Mode 0.7: band-pass (0 dB at 200 Hz) on top of the full dry signal.
        Rig rig("RUVE.BassEnvelopeFilter", fs, 1);
        rig.fx().setParameter(1, 0.7f);
        rig.start(4000);
        EXPECT_NEAR(quietGainDb(rig, 200.f), 20.0 * std::log10(2.0), 0.3);
        EXPECT_NEAR(quietGainDb(rig, 5000.f), 0.0, 0.3);
    }
}
