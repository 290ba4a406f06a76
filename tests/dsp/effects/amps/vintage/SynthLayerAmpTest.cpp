#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dsp/effects/amps/vintage/SynthLayerAmp.h"
#include "dsp/framework/FxRegistry.h"
#include "support/EffectRig.h"
#include "support/TwinCheck.h"
#include "support/RateGuard.h"

// The amp cores have no ids of their own; the tests reach them (here and in the model table of
// VintageAmpTest.cpp) under test ids.
static const DSPLib::FxClassRegistration<ampArchon100Lead> kLeadClass("ampArchon100Lead");
static const DSPLib::FxClassRegistration<ampArchon100Clean> kCleanClass("ampArchon100Clean");
static const DSPLib::FxClassRegistration<ampBluGuitarAmpOneIridium> kAmpOneClass("ampBluGuitarAmpOneIridium");
static const bool kCoreIds = DSPLib::registerExtraFxId("Test.ArchonLead", "ampArchon100Lead") &&
                             DSPLib::registerExtraFxId("Test.ArchonClean", "ampArchon100Clean") &&
                             DSPLib::registerExtraFxId("Test.AmpOneIridium", "ampBluGuitarAmpOneIridium");

namespace {

using Signal = std::vector<float>;

Signal sine(double f, double amp, float rate, size_t n)
{
    Signal x(n);
    for (size_t i = 0; i < n; ++i) x[i] = float(amp * std::sin(2.0 * M_PI * f * double(i) / rate));
    return x;
}

Signal noise(size_t n, float rms, uint32_t seed = 3)
{
    return fxrig::xorshiftNoise(n, rms * std::sqrt(3.f), seed);
}

double rmsDb(const Signal& x, size_t from)
{
    double s = 0;
    for (size_t i = from; i < x.size(); ++i) s += double(x[i]) * x[i];
    return 10.0 * std::log10(std::max(s / double(x.size() - from), 1e-300));
}

// An effect at a rate, powered on and through its power switch (which ends the block it falls
// in); `run` processes in place through the first channel.
struct Fx {
    test::RateGuard guard;
    std::unique_ptr<IFxCommon> fx;

    Fx(IFxCommon* made, float rate, std::initializer_list<std::pair<int, float>> knobs = {}, bool warm = true)
        : guard(rate), fx(made)
    {
        fx->setSampleRate(rate);
        fx->fxOnSampleRateChanged();
        for (auto [k, v] : knobs) fx->setParameter(k, v);
        fx->powerOn(true);
        if (warm) run(Signal(4096, 0.f), 2048);
    }
    Fx(const std::string& id, float rate, std::initializer_list<std::pair<int, float>> knobs = {})
        : Fx(DSPLib::CreateFx(id), rate, knobs)
    {
    }
    Signal run(const Signal& x, int block, float** side = nullptr)
    {
        Signal y = x;
        for (size_t pos = 0; pos < y.size(); pos += size_t(block)) {
            const int m = int(std::min<size_t>(size_t(block), y.size() - pos));
            float* io[1] = {y.data() + pos};
            fx->process(IFxCommon::ProcessParam{1, m, io, io, side});
        }
        return y;
    }
};

// Level of a small tone after the settling time, in dB.
double toneDb(const std::string& id, std::initializer_list<std::pair<int, float>> knobs, double hz, double amp)
{
    const float rate = 48000.f;
    Fx a(id, rate, knobs);
    const Signal y = a.run(sine(hz, amp, rate, 24000), 256);
    return rmsDb(y, 12000);
}

struct LevelCase {
    const char* what;
    const char* id;
    std::initializer_list<std::pair<int, float>> a, b;
    double hz, amp;
    double low, high; // bounds of level(b) - level(a), dB
};

TEST(AmpCores, KnobsActOnTheSignal)
{
    const LevelCase cases[] = {
        // Gain 0 and 0.25 put the preamp at -60 and +13.86 dB; the rest of a small signal's path is linear.
        {"lead gain", "Test.ArchonLead", {{0, 0.f}}, {{0, 0.25f}}, 1000, 1e-5, 73.36, 74.36},
        // Master 0 and 0.5 put the power stage at -60 and +5.08 dB.
        {"lead master", "Test.ArchonLead", {{0, 0.25f}, {7, 0.f}}, {{0, 0.25f}, {7, 0.5f}}, 1000, 1e-5, 64.58, 65.58},
        {"lead bright", "Test.ArchonLead", {{6, 0.f}}, {{6, 1.f}}, 8000, 1e-4, 3, 12},
        {"lead treble", "Test.ArchonLead", {{3, 0.f}}, {{3, 1.f}}, 3000, 1e-4, 6, 1e9},
        // Gain 0 and 0.25 set the preamp's input and output gains together: -99 and -22.1 dB.
        {"clean gain", "Test.ArchonClean", {{0, 0.f}}, {{0, 0.25f}}, 1000, 1e-4, 76.4, 77.4},
        {"clean master", "Test.ArchonClean", {{7, 0.f}}, {{7, 0.5f}}, 1000, 1e-2, 60, 1e9},
        {"clean bass, treble 0", "Test.ArchonClean", {{3, 0.f}, {1, 0.f}}, {{3, 0.f}, {1, 1.f}}, 100, 1e-3, 3, 1e9},
        // Treble at the top takes the bass filters out of the path.
        {"clean bass, treble 1", "Test.ArchonClean", {{3, 1.f}, {1, 0.f}}, {{3, 1.f}, {1, 1.f}}, 100, 1e-3, -1e-6, 1e-6},
        {"clean bright", "Test.ArchonClean", {{6, 0.f}}, {{6, 1.f}}, 4000, 1e-3, 3, 12},
        {"AMP1 master", "Test.AmpOneIridium", {{4, 0.f}}, {{4, 0.5f}}, 1000, 1e-3, 60, 1e9},
        // Six peaks, the 2 kHz one at +1.5 dB, its neighbours an octave away adding to it.
        {"AMP1 voicing", "Test.AmpOneIridium", {{5, 0.f}}, {{5, 1.f}}, 2000, 1e-6, 1.5, 4},
        {"AMP1 middle", "Test.AmpOneIridium", {{2, 0.f}}, {{2, 1.f}}, 880, 1e-6, 10, 1e9},
    };
    for (const LevelCase& c : cases) {
        const double d = toneDb(c.id, c.b, c.hz, c.amp) - toneDb(c.id, c.a, c.hz, c.amp);
        EXPECT_GE(d, c.low) << c.what;
        EXPECT_LE(d, c.high) << c.what;
    }
}

// The AMP1's power stage makes a constant of silence; it is taken out where it arises, so a
// start from silence is silent at once, and the sound is that of the stage with the constant.
TEST(AmpCores, AmpOneStartsSilent)
{
    for (float rate : DSPLib::kSupportedRates) {
        Fx a(DSPLib::CreateFx("Test.AmpOneIridium"), rate, {}, false);
        const Signal y = a.run(Signal(8192, 0.f), 512);
        for (float v : y) ASSERT_EQ(v, 0.f) << rate;
    }
}

// Every core at every rate: finite, bounded on loud noise, any block length alike, and silent
// again after it.
TEST(AmpCores, FiveRatesAndAnyBlock)
{
    for (const char* id : {"Test.ArchonLead", "Test.ArchonClean", "Test.AmpOneIridium"})
        for (float rate : DSPLib::kSupportedRates) {
            SCOPED_TRACE(std::string(id) + " @ " + std::to_string(int(rate)));
            Signal x = noise(8192, 0.5f);
            x.resize(x.size() + size_t(rate), 0.f);
            Fx a(id, rate), b(id, rate), c(id, rate);
            const Signal ya = a.run(x, 1), yb = b.run(x, 4096), yc = c.run(x, 37);
            double worst = 0, peak = 0;
            for (size_t i = 0; i < x.size(); ++i) {
                ASSERT_TRUE(std::isfinite(ya[i]));
                worst = std::max({worst, double(std::fabs(ya[i] - yb[i])), double(std::fabs(yc[i] - yb[i]))});
                peak = std::max(peak, double(std::fabs(yb[i])));
            }
            EXPECT_LT(worst, 1e-5);
            EXPECT_LT(peak, 20.0);
            EXPECT_GT(peak, 1e-3);
            EXPECT_LT(rmsDb(yb, yb.size() - 4800), -120.0);
        }
}

TEST(AmpCores, BrightSwitchTexts)
{
    for (const char* id : {"Test.ArchonLead", "ZA2.VurevuDazuda"}) {
        Fx a(id, 48000.f);
        EXPECT_EQ(a.fx->getParameterText(6), L"Bright On") << id;
        EXPECT_EQ(a.fx->getParameterText(6, 0.5f), L"Bright Off");
        EXPECT_EQ(a.fx->getParameterText(6, 0.5001f), L"Bright On");
        a.fx->setParameter(6, 0.5f);
        EXPECT_EQ(a.fx->getParameterText(6), L"Bright Off");
        const auto list = a.fx->getParameterTypeAndValueList(6);
        EXPECT_EQ(list.type, 1);
        EXPECT_EQ(list.values, (std::vector<float>{0.f, 1.f}));
        EXPECT_EQ(a.fx->getParameterText(1), L"5.0");
    }
    Fx clean("ZA2.ZozoziDirodeze", 48000.f);
    EXPECT_EQ(clean.fx->getParameterText(6), L"Bright Off");
}

struct Wrapper {
    const char* id;
    int knobs, master, mix;
    const wchar_t* tone; // the synth tone's default text
};
const Wrapper kWrappers[] = {{"ZA2.Zaderod", 9, 4, 6, L"8.8"},
                             {"ZA2.VurevuDazuda", 11, 7, 8, L"9.3"},
                             {"ZA2.ZozoziDirodeze", 11, 7, 8, L"9.3"}};

IFxCommon* coreOf(const std::string& id)
{
    if (id == "ZA2.Zaderod") return new ampBluGuitarAmpOneIridium;
    if (id == "ZA2.VurevuDazuda") return new ampArchon100Lead;
    return new ampArchon100Clean;
}

// At the defaults (mix 0) a wrapper is its core.
TEST(SynthLayerAmps, DefaultsAreTheCore)
{
    for (const Wrapper& w : kWrappers)
        for (float rate : {32000.f, 44100.f, 96000.f}) {
            SCOPED_TRACE(std::string(w.id) + " @ " + std::to_string(int(rate)));
            Fx wrapped(w.id, rate), core(coreOf(w.id), rate);
            EXPECT_EQ(wrapped.fx->getNumParameters(), w.knobs);
            const Signal x = sine(196.0, 0.3, rate, 16384);
            const Signal a = wrapped.run(x, 256), b = core.run(x, 256);
            for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-6) << i;
        }
}

TEST(SynthLayerAmps, MixLaw)
{
    const struct {
        float x, amp, synth;
    } cases[] = {{0.f, 1.f, 0.f}, {0.25f, 1.f, 0.5f}, {0.5f, 1.f, 1.f}, {0.75f, 0.5f, 1.3521f}, {1.f, 0.f, 2.1871f}};
    for (const auto& c : cases) {
        const LayerMix m = LayerMix::at(c.x);
        EXPECT_NEAR(m.amp, c.amp, 1e-6) << c.x;
        EXPECT_NEAR(m.synth, c.synth, 1e-4) << c.x;
    }
}

// The synth is heard through the mix, the master at 0 silences amp and synth alike, and the
// sound does not depend on the block length with the synth in it.
TEST(SynthLayerAmps, SynthLayerAndMaster)
{
    const float rate = 48000.f;
    const Signal x = sine(196.0, 0.25, rate, 24000);
    for (const Wrapper& w : kWrappers) {
        SCOPED_TRACE(w.id);
        Fx synthOnly(w.id, rate, {{w.mix, 1.f}}), muted(w.id, rate, {{w.mix, 1.f}}), ampOnly(w.id, rate);
        muted.fx->setParameter(w.master, 0.f);
        const Signal s = synthOnly.run(x, 256), a = ampOnly.run(x, 256), m = muted.run(x, 256);
        EXPECT_GT(rmsDb(s, 12000), -60.0);
        EXPECT_GT(std::fabs(rmsDb(s, 12000) - rmsDb(a, 12000)), 0.5);
        EXPECT_LT(rmsDb(m, 2400), -100.0);
        Fx one(w.id, rate, {{w.mix, 0.7f}}), big(w.id, rate, {{w.mix, 0.7f}});
        const Signal y1 = one.run(x, 1), y4096 = big.run(x, 4096);
        double worst = 0;
        for (size_t i = 0; i < x.size(); ++i) worst = std::max(worst, double(std::fabs(y1[i] - y4096[i])));
        EXPECT_LT(worst, 1e-5);
    }
}

// A layer mixed out rests (the synth and its compressor cost nothing); mixed back in, it starts
// from a reset and is heard again at the mix's top (where the amp itself is out) about as loud
// as a layer that played all along.
TEST(SynthLayerAmps, LayerComesBackAfterRest)
{
    const float rate = 48000.f;
    const Signal x = sine(196.0, 0.25, rate, 12000), later = sine(247.0, 0.25, rate, 48000);
    for (const Wrapper& w : kWrappers) {
        SCOPED_TRACE(w.id);
        Fx rested(w.id, rate, {{w.mix, 1.f}}), always(w.id, rate, {{w.mix, 1.f}});
        rested.run(x, 256);
        always.run(x, 256);
        rested.fx->setParameter(w.mix, 0.f);
        rested.run(x, 256);
        always.run(x, 256);
        rested.fx->setParameter(w.mix, 1.f);
        const Signal r = rested.run(later, 256), s = always.run(later, 256);
        ASSERT_TRUE(std::all_of(r.begin(), r.end(), [](float v) { return std::isfinite(v); }));
        EXPECT_GT(rmsDb(r, 12000), -40.0);
        EXPECT_NEAR(rmsDb(r, 12000), rmsDb(s, 12000), 8.0);
    }
}

// The dry copy lives in the amp: the side buffers are never written, and none is needed.
TEST(SynthLayerAmps, SideBufferUntouchedAndOptional)
{
    const float rate = 44100.f;
    const Signal x = sine(330.0, 0.2, rate, 8192);
    for (const Wrapper& w : kWrappers) {
        SCOPED_TRACE(w.id);
        Fx withSide(w.id, rate, {{w.mix, 0.5f}}), without(w.id, rate, {{w.mix, 0.5f}});
        Signal side(8192, 0.125f);
        const Signal a = withSide.run(x, 512, nullptr);
        Signal b = x;
        for (size_t pos = 0; pos < b.size(); pos += 512) {
            float* io[1] = {b.data() + pos};
            float* sp[1] = {side.data() + pos};
            without.fx->process(IFxCommon::ProcessParam{1, 512, io, io, sp});
        }
        EXPECT_TRUE(std::all_of(side.begin(), side.end(), [](float v) { return v == 0.125f; }));
        EXPECT_EQ(a, b);
    }
}

TEST(SynthLayerAmps, PeakMeter)
{
    const float rate = 48000.f;
    for (const Wrapper& w : kWrappers) {
        SCOPED_TRACE(w.id);
        Fx a(w.id, rate);
        EXPECT_EQ(a.fx->realtimeDataSize(0), 4);
        EXPECT_EQ(a.fx->realtimeDataSize(1), 0);
        const Signal y = a.run(sine(440.0, 0.3, rate, 9600), 128);
        float peak = 0, late = 0;
        for (size_t i = 0; i < y.size(); ++i) peak = std::max(peak, std::fabs(y[i]));
        for (size_t i = y.size() / 2; i < y.size(); ++i) late = std::max(late, std::fabs(y[i]));
        unsigned char buf[8];
        std::memset(buf, 0xA5, sizeof buf);
        EXPECT_FALSE(a.fx->getRealtimeData(0, buf, 3));
        EXPECT_FALSE(a.fx->getRealtimeData(1, buf, 4));
        EXPECT_FALSE(a.fx->getRealtimeData(0, nullptr, 4));
        for (unsigned char c : buf) ASSERT_EQ(c, 0xA5);
        ASSERT_TRUE(a.fx->getRealtimeData(0, buf, 4));
        float got;
        std::memcpy(&got, buf, 4);
        EXPECT_GT(got, 0.5f * late); // linear, not dB
        EXPECT_LE(got, peak * 1.01f);
        EXPECT_EQ(buf[4], 0xA5);
    }
}

TEST(SynthLayerAmps, TextsAndRange)
{
    for (const Wrapper& w : kWrappers) {
        SCOPED_TRACE(w.id);
        Fx a(w.id, 48000.f);
        const int tone = w.mix + 1, mod = w.mix + 2;
        EXPECT_EQ(a.fx->getParameterText(w.mix), L"0.0");
        EXPECT_EQ(a.fx->getParameterText(tone), w.tone);
        a.fx->setParameter(mod, 0.005f);
        EXPECT_EQ(a.fx->getParameterText(mod), L"0.0");
        EXPECT_EQ(a.fx->getParameterText(mod, 0.009f), L"0.0");
        EXPECT_EQ(a.fx->getParameterText(mod, 0.25f), L"2.5");
        EXPECT_EQ(a.fx->getParameterTypeAndValueList(tone).type, 0);
        a.fx->setParameter(w.knobs, 0.7f); // ignored
        EXPECT_EQ(a.fx->getParameter(w.knobs), 0.f);
        EXPECT_EQ(a.fx->getParameterText(w.knobs), L"0.0");
        EXPECT_EQ(a.fx->getParameter(-1), 0.f);
        a.fx->setParameter(0, std::nanf(""));
        EXPECT_EQ(a.fx->getParameter(0), 0.5f);
    }
}

} // namespace

// Both channels' instances in one pass give each channel the bits of its instance run alone:
// different knobs per channel (the bright switch on one side only, the treble on either side of
// its middle, the synth layer up), odd block patterns and a power cycle.
TEST(SynthLayerAmps, JointPassEqualsEachChannelAlone)
{
    const fxrig::TwinCase cases[] = {
        {"ZA2.VurevuDazuda", {{8, 0.6f}}, {{8, 0.8f}, {6, 0.f}, {3, 0.8f}, {0, 0.9f}}},
        {"ZA2.ZozoziDirodeze", {{8, 0.7f}, {3, 0.7f}}, {{8, 0.4f}, {6, 1.f}, {1, 0.2f}, {9, 0.3f}}},
        {"ZA2.Zaderod", {{6, 0.6f}}, {{6, 0.9f}, {0, 0.8f}, {5, 0.9f}, {4, 0.7f}}},
        // One layer resting, the other heard.
        {"ZA2.VurevuDazuda", {{8, 0.f}}, {{8, 0.6f}}},
        {"ZA2.Zaderod", {{6, 0.7f}}, {{6, 0.f}, {0, 0.8f}}},
    };
    fxrig::expectTwinsMatchAlone(cases);
}
