// The amp designer's main road: preamp, power amp, tone stack and cabinet, measured on signals.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "support/EffectRig.h"
#include "dsp/effects/amps_designer/DesignerGainTables.h"
#include "dsp/effects/amps_designer/zemaPreamp.h"
#include "dsp/effects/amps_designer/zemaTonestack.h"
#include "support/RateGuard.h"
#include "support/Precondition.h"

using fxtest::Rig;

namespace {
std::string text(Rig& r, int index) {
    const std::wstring w = r.fx().getParameterText(index);
    return std::string(w.begin(), w.end());
}

// Level of a sine through a rig, in dB of the output amplitude at that frequency.
double sineLevelDb(Rig& r, double hz, double amp, size_t n = 48000) {
    const auto y = r.run(fxtest::sine(hz, amp, r.rate(), n));
    return fxtest::db(fxtest::amplitudeAt(y, n / 2, n / 2, hz, r.rate()));
}
} // namespace

TEST(DesignerPreamp, FreshTextsAndLowCutFollowTheSecondTube) {
    Rig r("zema.preamp", 48000.f, 512);
    EXPECT_EQ(text(r, 14), "Tube Stage: 1");
    EXPECT_EQ(text(r, 11), "Tube Type: 12AX7");
    EXPECT_EQ(text(r, 16), "Low Cutoff: 77.5Hz");
    EXPECT_EQ(text(r, 17), "High Cutoff: 5409.9Hz");
    r.set(12, 0.002f);
    r.set(16, 1.f);
    EXPECT_EQ(text(r, 16), "Low Cutoff: 350.0Hz");
    r.set(12, 0.f);
    EXPECT_EQ(text(r, 16), "Low Cutoff: 150.0Hz");
    r.set(14, 0.3f);
    EXPECT_EQ(text(r, 14), "Tube Stage: 2");
    r.set(14, 0.7f);
    EXPECT_EQ(text(r, 14), "Tube Stage: 5");
}

TEST(DesignerPreamp, SilenceStaysSilentAtEveryBias) {
    for (float bias : {0.f, 0.5f, 1.f}) {
        Rig r("zema.preamp", 48000.f, 512);
        r.set(8, bias);
        r.set(14, 1.f); // the hottest stage
        r.settle(200);
        const auto y = r.run(std::vector<float>(48000, 0.f));
        EXPECT_LT(fxtest::peak(y), 1e-6f) << bias;
    }
}

// Every rate the DSP runs at has its own gain table; a stage moved between rates follows.
TEST(DesignerPreamp, GainTableForEveryRate) {
    using namespace DesignerTables;
    const struct {
        float rate;
        const float (*table)[5];
    } cases[] = {{32000.f, gainJCM800_32}, {44100.f, gainJCM800_44}, {48000.f, gainJCM800_48},
                 {88200.f, gainJCM800_88}, {96000.f, gainJCM800_96}};
    for (const auto& c : cases) {
        test::RateGuard g(c.rate);
        zemaPreamp p;
        EXPECT_EQ(p.gainTable(), c.table) << c.rate;
    }
    test::RateGuard g(48000.f);
    zemaPreamp p;
    p.setSampleRate(32000.f);
    p.fxOnSampleRateChanged();
    EXPECT_EQ(p.gainTable(), gainJCM800_32);
    Rig r("zema.preamp", 32000.f, 256);
    r.set(13, 1.f);
    const auto y = r.run(fxtest::sine(440.0, 0.1, 32000.f, 32000));
    EXPECT_TRUE(fxtest::allFinite(y));
    EXPECT_GT(fxtest::rms(y, 16000), 1e-3);
}

TEST(DesignerPoweramp, PresenceModeCutsTheHighsOnly) {
    EXPECT_EQ(text(*std::make_unique<Rig>("zema.poweramp", 48000.f, 512), 0), "Topology: Push Pull");
    const double amp = 0.01; // -40 dBFS
    for (const auto& [hz, want, tol] : {std::tuple{8000.0, -5.25, 0.5}, std::tuple{100.0, 0.0, 0.3}}) {
        Rig vintage("zema.poweramp", 48000.f, 512);
        Rig modern("zema.poweramp", 48000.f, 512);
        modern.set(11, 1.f);
        modern.settle();
        EXPECT_NEAR(sineLevelDb(vintage, hz, amp) - sineLevelDb(modern, hz, amp), want, tol) << hz;
    }
}

// The sag offsets move once per 32 frames however the host cuts the blocks.
TEST(DesignerPoweramp, TopologyGlideDoesNotHangOnTheBlockSize) {
    double level[2];
    int i = 0;
    for (int block : {512, 16}) {
        Rig r("zema.poweramp", 48000.f, block);
        r.set(0, 0.2f); // single ended: new offsets and output level to glide to
        const size_t n = 2 * 48000;
        const auto y = r.run(fxtest::sine(1000.0, 0.1, 48000.f, n));
        level[i++] = fxtest::db(fxtest::amplitudeAt(y, n - 4800, 4800, 1000.0, 48000.f));
    }
    EXPECT_NEAR(level[1], level[0], 0.5);
}

TEST(DesignerPoweramp, SingleEndedSilenceStaysSilentAtAnyBias) {
    for (float bias : {0.f, 0.5f, 1.f}) {
        Rig r("zema.poweramp", 48000.f, 512);
        r.set(0, 0.2f);
        r.set(10, bias);
        r.settle(400);
        EXPECT_LT(fxtest::peak(r.run(std::vector<float>(24000, 0.f))), 1e-5f) << bias;
    }
}

namespace {
// The tone stack has no id of its own: it is driven directly, as its owner does.
struct StackHarness {
    explicit StackHarness(float rate = 48000.f, int block = 512) : guard(rate), block(block) {
        ts.setSampleRate(rate);
        ts.fxOnSampleRateChanged();
        ts.powerOn(true);
        run(std::vector<float>(size_t(block) * 4, 0.f));
    }
    std::vector<float> run(const std::vector<float>& x) {
        std::vector<float> y(x.size());
        for (size_t pos = 0; pos < x.size(); pos += size_t(block)) {
            const int m = int(std::min<size_t>(size_t(block), x.size() - pos));
            std::vector<float> buf(x.begin() + long(pos), x.begin() + long(pos) + m);
            float* io[1] = {buf.data()};
            ts.process(io, io, m);
            std::copy(buf.begin(), buf.end(), y.begin() + long(pos));
        }
        return y;
    }
    void blocks(int count) { run(std::vector<float>(size_t(block) * size_t(count), 0.f)); }
    test::RateGuard guard;
    int block;
    zemaTonestack ts;
};

// Gain at hz of the stage's current filter, from an impulse response.
double gainAtDb(StackHarness& h, double hz) {
    const size_t n = 1 << 14;
    std::vector<float> x(n, 0.f);
    x[0] = 1.f;
    // Run the response as one long block so that the band gains do not move while measuring.

    const auto y = h.run(x);
    double re = 0, im = 0;
    for (size_t i = 0; i < n; ++i) {
        const double ph = 2.0 * M_PI * hz * double(i) / 48000.0;
        re += y[i] * std::cos(ph);
        im -= y[i] * std::sin(ph);
    }
    return 10.0 * std::log10(re * re + im * im);
}
} // namespace

TEST(DesignerTonestack, BandGainGlidesOnePercentPerBlock) {
    StackHarness h;
    h.ts.setParameter(0, 0.009f);
    h.ts.setParameter(4, 0.f); // band 1 at -12 dB, 130 Hz
    h.blocks(3000);
    EXPECT_NEAR(h.ts.bandHz(0), 130.f, 1e-3);
    h.ts.setParameter(4, 1.f);
    h.blocks(100);
    h.block = 1 << 14; // measure in one block: one more glide step
    const double after100 = gainAtDb(h, 130.0);
    EXPECT_NEAR(after100, 3.2, 0.35);
    h.block = 512;
    h.blocks(1900);
    h.block = 1 << 14;
    EXPECT_NEAR(gainAtDb(h, 130.0), 12.0, 0.2);
}

TEST(DesignerTonestack, UnknownTypeCodesPlayTheFirstStack) {
    const auto x = fxtest::noise(8192, 0.3f);
    std::vector<float> ref;
    for (float type : {0.002f, 0.0105f, 0.5f, 1.f}) {
        StackHarness h;
        h.ts.setParameter(0, type);
        h.ts.setParameter(1, 0.3f);
        EXPECT_EQ(h.ts.stackType(), 0) << type;
        const auto y = h.run(x);
        if (ref.empty()) ref = y;
        else EXPECT_EQ(y, ref) << type; // bit-identical
    }
    StackHarness curved;
    curved.ts.setParameter(0, 0.020f);
    curved.ts.setParameter(7, 1.f);
    EXPECT_NEAR(curved.ts.bandHz(1), 2996.6f, 0.1f);
    EXPECT_EQ(curved.ts.getParameterText(7), L"800.0Hz");
}

TEST(DesignerCab, PositionPeaksFollowTheDistanceFromTheCentre) {
    const struct {
        double hz, want;
    } cases[] = {{6000.0, 22.6}, {110.0, 5.7}};
    for (const auto& c : cases) {
        double level[2];
        int i = 0;
        for (float pos : {0.5f, 0.f}) {
            Rig r("zema.cab", 48000.f, 512);
            r.set(0, 0.015f);
            r.set(3, pos);
            r.set(4, pos);
            r.settle(1500);
            level[i++] = sineLevelDb(r, c.hz, 0.1);
        }
        EXPECT_NEAR(level[0] - level[1], c.want, 0.3) << c.hz;
    }
}

TEST(DesignerCab, ValueZeroPassesTheLevelOnly) {
    Rig r("zema.cab", 48000.f, 512);
    const auto x = fxtest::noise(4096, 0.3f);
    const auto y = r.run(x);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i], x[i], 1e-5f);
}

// With no cabinet each block is the input times the block's level, one product a sample, while
// the level glides to a new setting; every block starts on a 1 that shows the level itself.
TEST(DesignerCab, ValueZeroScalesEachBlockByItsLevel) {
    for (int block : {1, 3, 7, 8, 9, 15, 16, 17, 31, 64}) {
        SCOPED_TRACE(block);
        Rig r("zema.cab", 44100.f, block);
        r.set(2, 0.85f);
        auto x = fxtest::noise(size_t(block) * 200, 0.6f);
        for (size_t i = 0; i < x.size(); i += size_t(block)) x[i] = 1.f;
        const auto y = r.run(x);
        size_t wrong = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            const float want = x[i] * y[i - i % size_t(block)];
            wrong += std::memcmp(&want, &y[i], sizeof want) != 0;
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_NE(y[0], y[x.size() - size_t(block)]); // the level glided
    }
}

TEST(DesignerTwoMicCab, ListsLevelsAndMeters) {
    Rig r("zema.cab2", 48000.f, 512);
    r.set(0, 0.f);
    EXPECT_FLOAT_EQ(r.fx().getParameter(0), 0.001f);
    EXPECT_EQ(text(r, 2), "0.0 dB (Master)");
    r.set(2, 0.f);
    EXPECT_EQ(text(r, 2), "-Inf dB (Master)");
    r.run(std::vector<float>(4800, 0.f));
    float v = 0.f;
    EXPECT_TRUE(r.fx().getRealtimeData(2, &v, 4));
    EXPECT_EQ(v, -60.f);
    OV_EXPECT_REFUSED(r.fx().getRealtimeData(3, &v, 4));
    EXPECT_EQ(r.fx().realtimeDataSize(3), 0);
    // Muting glides the gain down (10 ms) rather than cutting it.
    Rig m("zema.cab2", 48000.f, 64);
    const auto x = fxtest::sine(200.0, 0.5, 48000.f, 9600);
    m.run(x);
    m.set(3, 1.f);
    const auto y = m.run(std::vector<float>(x.begin(), x.begin() + 960));
    EXPECT_GT(fxtest::rms(y, 0, 64), 10.0 * fxtest::rms(y, 896, 64));
    EXPECT_GT(fxtest::rms(y, 0, 64), 1e-3);
}
