#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/IFxCommon.h"
#include "support/EffectRig.h"
#include "support/RateGuard.h"

namespace {

using Signal = std::vector<float>;

struct Model {
    const char* id;
    int knobs;
    int mode;
    int knob;     // a continuous knob
    int mix = -1; // the synth-layer amps' mix
};
// The models built so far; the amp cores that only the synth-layer amps run are given test ids
// (ArchonCoresTest.cpp).
const Model kModels[] = {
    {"ZA2.JTM45", 7, 2, 1},
    {"ZA2.Bassman50Silver", 10, 2, 2},
    {"ZA2.DualShowman", 10, 1, 1},
    {"ZA2.Sunn100s", 8, 2, 0},
    {"ZA2.SC100MkIII", 7, 2, 1},
    {"ZA2.SV20C", 7, 2, 1},
    {"Test.ArchonLead", 8, 2, 1},
    {"Test.ArchonClean", 8, 2, 1},
    {"Test.AmpOneIridium", 6, 1, 1},
    {"ZA2.Zaderod", 9, 1, 1, 6},
    {"ZA2.VurevuDazuda", 11, 1, 1, 8},
    {"ZA2.ZozoziDirodeze", 11, 1, 1, 8},
    {"ZA2.BlackFace", 5, 1, 1},
};

Signal noise(size_t n, float rms, uint32_t seed = 7)
{
    return fxrig::xorshiftNoise(n, rms * std::sqrt(3.f), seed);
}

Signal sine(double f, double amp, float rate, size_t n)
{
    Signal x(n);
    for (size_t i = 0; i < n; ++i) x[i] = float(amp * std::sin(2.0 * M_PI * f * double(i) / rate));
    return x;
}

double rmsDb(const Signal& x, size_t from, size_t count)
{
    double s = 0;
    for (size_t i = from; i < from + count; ++i) s += double(x[i]) * x[i];
    return 10.0 * std::log10(std::max(s / double(count), 1e-300));
}

// One effect built at a rate, powered on and past its fade-in.
struct Amp {
    test::RateGuard guard;
    std::unique_ptr<IFxCommon> fx;

    Amp(const std::string& id, float rate) : guard(rate), fx(DSPLib::CreateFx(id))
    {
        EXPECT_TRUE(fx) << id;
        fx->setSampleRate(rate);
        fx->fxOnSampleRateChanged();
        fx->powerOn(true);
        if (id == "ZA2.Sunn100s") fx->setParameter(7, 0.f); // the spring off
        if (id == "ZA2.BlackFace") fx->setParameter(3, 0.f);
        Signal z(4096, 0.f);
        run(z, 512);
    }

    // Mono run through the first channel, in place, in blocks of `block`.
    Signal run(const Signal& x, int block)
    {
        Signal y = x;
        for (size_t pos = 0; pos < y.size(); pos += size_t(block)) {
            const int m = int(std::min<size_t>(size_t(block), y.size() - pos));
            float* io[1] = {y.data() + pos};
            IFxCommon::ProcessParam p{1, m, io, io, io};
            fx->process(p);
        }
        return y;
    }
};

TEST(VintageAmps, ModelsAreAvailableWithTheirShape)
{
    for (const Model& m : kModels) {
        SCOPED_TRACE(m.id);
        ASSERT_TRUE(DSPLib::IsFxAvailable(m.id));
        Amp a(m.id, 48000.f);
        EXPECT_EQ(a.fx->getNumParameters(), m.knobs);
        FxCapability cap{};
        a.fx->capability(cap);
        EXPECT_EQ(cap.mode, m.mode);
    }
}

// Block length does not change the sound, and silence after the noise decays away.
TEST(VintageAmps, BlockSizeIndependentAndDecaysToSilence)
{
    for (const Model& m : kModels)
        for (float rate : {44100.f, 48000.f, 96000.f}) {
            SCOPED_TRACE(std::string(m.id) + " @ " + std::to_string(int(rate)));
            const size_t n = size_t(2 * rate);
            Signal x = noise(n, std::pow(10.f, -12.f / 20.f));
            x.resize(2 * n, 0.f);
            Amp a(m.id, rate), b(m.id, rate);
            const Signal ya = a.run(x, 64), yb = b.run(x, 512);
            double worst = 0;
            for (size_t i = 0; i < x.size(); ++i) worst = std::max(worst, double(std::fabs(ya[i] - yb[i])));
            EXPECT_LT(worst, 1e-5);
            const size_t tail = size_t(0.1 * rate);
            EXPECT_LT(rmsDb(ya, ya.size() - tail, tail), -120.0);
            EXPECT_TRUE(std::all_of(ya.begin(), ya.end(), [](float v) { return std::isfinite(v); }));
        }
}

// Models that take all channels compute both outputs from the first input alone; the others
// (and a mono call) write the first output only.
TEST(VintageAmps, ChannelLayout)
{
    const float rate = 48000.f;
    const int n = 4800;
    for (const Model& m : kModels) {
        SCOPED_TRACE(m.id);
        Amp mono(m.id, rate);
        Signal l = sine(440.0, 0.3, rate, n), r = noise(n, 0.2f), ref = l;
        const Signal y = mono.run(ref, n);
        // One long call, and calls whose lengths are not multiples of four.
        for (int block : {n, 7}) {
            SCOPED_TRACE(block);
            Amp stereo(m.id, rate);
            Signal o0(n, 0.f), o1(n, 0.f);
            for (int pos = 0; pos < n; pos += block) {
                const int len = std::min(block, n - pos);
                float* in[2] = {l.data() + pos, r.data() + pos};
                float* out[2] = {o0.data() + pos, o1.data() + pos};
                IFxCommon::ProcessParam p{2, len, in, out, in};
                stereo.fx->process(p);
            }
            if (m.mode == 2) {
                for (int i = 0; i < n; ++i) {
                    ASSERT_EQ(o0[size_t(i)], o1[size_t(i)]) << i;
                    ASSERT_EQ(o0[size_t(i)], y[size_t(i)]) << i;
                }
            } else {
                for (int i = 0; i < n; ++i) ASSERT_EQ(o1[size_t(i)], 0.f);
            }
        }
        // A mono call never touches a second buffer.
        Amp single(m.id, rate);
        Signal a = ref, guard(n, 0.25f);
        float* io[2] = {a.data(), guard.data()};
        IFxCommon::ProcessParam q{1, n, io, io, io};
        single.fx->process(q);
        EXPECT_TRUE(std::all_of(guard.begin(), guard.end(), [](float v) { return v == 0.25f; }));
    }
}

// At 32 kHz every switch position and knob extreme stays finite and bounded on full-scale noise.
// The synth-layer amps are held to it with the synth layer out (mix 0); with the layer in, the
// synth's +20 dB on full-scale noise goes beyond, and only a runaway bound applies.
TEST(VintageAmps, KnobExtremesStayBoundedAt32k)
{
    const float rate = 32000.f;
    const Signal x = noise(16000, 0.577f);
    for (const Model& m : kModels)
        for (int k = 0; k < m.knobs; ++k)
            for (float v : {0.f, 0.25f, 0.5f, 0.75f, 1.f}) {
                SCOPED_TRACE(std::string(m.id) + " knob " + std::to_string(k) + " = " + std::to_string(v));
                Amp a(m.id, rate);
                for (int j = 0; j < m.knobs; ++j)
                    if (j != k) a.fx->setParameter(j, j == m.mix ? 0.f : 1.f);
                a.fx->setParameter(k, v);
                const Signal y = a.run(x, 256);
                float peak = 0;
                for (float s : y) {
                    ASSERT_TRUE(std::isfinite(s));
                    peak = std::max(peak, std::fabs(s));
                }
                EXPECT_LT(peak, k == m.mix && v > 0.f ? 1000.f : 20.f);
            }
}

// Out-of-range and NaN knobs: clamped, NaN keeps the previous value.
TEST(VintageAmps, KnobsClampedAndNanRefused)
{
    for (const Model& m : kModels) {
        Amp a(m.id, 48000.f);
        a.fx->setParameter(m.knob, 0.4f);
        a.fx->setParameter(m.knob, std::nanf(""));
        EXPECT_FLOAT_EQ(a.fx->getParameter(m.knob), 0.4f);
        a.fx->setParameter(m.knob, 7.f);
        EXPECT_FLOAT_EQ(a.fx->getParameter(m.knob), 1.f);
        a.fx->setParameter(m.knobs + 3, 0.5f); // ignored
    }
}

// A power cycle makes the amp sound like a fresh one.
TEST(VintageAmps, ResetSoundsFresh)
{
    for (const Model& m : kModels) {
        SCOPED_TRACE(m.id);
        Amp a(m.id, 48000.f);
        const Signal x = noise(9600, 0.25f);
        const Signal first = a.run(x, 128);
        a.fx->reset();
        const Signal again = a.run(x, 128);
        for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(first[i], again[i], 1e-6) << i;
    }
}

struct TextCase {
    const char* id;
    int index;
    float value;
    const wchar_t* text;
};

TEST(VintageAmps, SwitchTextsUseTheSoundThresholds)
{
    const TextCase cases[] = {
        {"ZA2.JTM45", 0, 0.04f, L"Ch1"},   {"ZA2.JTM45", 0, 0.05f, L"Ch2"},   {"ZA2.JTM45", 0, 0.35f, L"Ch2"},
        {"ZA2.JTM45", 0, 0.65f, L"Jump1"}, {"ZA2.JTM45", 0, 0.75f, L"Jump2"}, {"ZA2.JTM45", 3, 0.3f, L"3.0"},
        {"ZA2.Bassman50Silver", 0, 0.49f, L"Bass Channel"}, {"ZA2.Bassman50Silver", 0, 0.5f, L"Normal Channel"},
        {"ZA2.Bassman50Silver", 1, 0.5f, L"Deep ON"}, {"ZA2.Sunn100s", 6, 0.4999f, L"Mid Boost Off"},
        {"ZA2.Sunn100s", 6, 0.5f, L"Mid Boost On"},        {"ZA2.SC100MkIII", 0, 0.5f, L"Jump2"},
        {"ZA2.SC100MkIII", 0, 0.4999f, L"Jump1"},          {"ZA2.SV20C", 0, 0.0499f, L"Ch1"},
        {"ZA2.SV20C", 0, 0.05f, L"Ch2"},                   {"ZA2.SV20C", 0, 0.3501f, L"Jump1"},
        {"ZA2.SV20C", 0, 0.65f, L"Jump1"},                 {"ZA2.SV20C", 0, 0.6501f, L"Jump2"},       {"ZA2.Bassman50Silver", 5, 0.2f, L"Bright OFF"},
        {"ZA2.BlackFace", 5, 0.5f, L"ERROR"},              {"ZA2.BlackFace", 4, 0.35f, L"3.5"},
    };
    for (const TextCase& c : cases) {
        Amp a(c.id, 48000.f);
        EXPECT_EQ(a.fx->getParameterText(c.index, c.value), c.text) << c.id << " " << c.value;
        a.fx->setParameter(c.index, c.value);
        EXPECT_EQ(a.fx->getParameterText(c.index), c.text) << c.id << " " << c.value;
    }
    Amp a("ZA2.JTM45", 48000.f);
    const auto list = a.fx->getParameterTypeAndValueList(0);
    EXPECT_EQ(list.type, 1);
    EXPECT_EQ(list.values, (std::vector<float>{0.f, 0.25f, 0.5f, 0.75f}));
}

double level1k(const std::string& id, std::initializer_list<std::pair<int, float>> knobs, double amp = 1e-4)
{
    const float rate = 48000.f;
    Amp a(id, rate);
    for (auto [k, v] : knobs) a.fx->setParameter(k, v);
    a.run(Signal(9600, 0.f), 256);
    const size_t n = 24000;
    const Signal y = a.run(sine(1000.0, amp, rate, n), 256);
    return rmsDb(y, n / 2, n / 2);
}

// The JTM45's channel paths: loudness 2 is not heard on channel 1, both are heard jumpered; the
// small-signal step between loudness settings follows the path gains.
TEST(VintageAmps, Jtm45ChannelPaths)
{
    const char* id = "ZA2.JTM45";
    EXPECT_NEAR(level1k(id, {{0, 0.f}, {2, 0.f}}), level1k(id, {{0, 0.f}, {2, 1.f}}), 1e-6);
    EXPECT_GT(std::fabs(level1k(id, {{0, 0.5f}, {2, 0.f}}) - level1k(id, {{0, 0.5f}, {2, 1.f}})), 3.0);
    EXPECT_GT(std::fabs(level1k(id, {{0, 0.5f}, {1, 0.f}}) - level1k(id, {{0, 0.5f}, {1, 1.f}})), 3.0);
    // Loudness 1 at 0 puts channel 1 at -50 dB: at least 40 dB below its default.
    EXPECT_GT(level1k(id, {{0, 0.f}}) - level1k(id, {{0, 0.f}, {1, 0.f}}), 40.0);
}

// The Bassman's master: 0 is the power stage's -100 dB; deep only acts in the bass channel.
TEST(VintageAmps, BassmanMasterAndDeep)
{
    const char* id = "ZA2.Bassman50Silver";
    EXPECT_GT(level1k(id, {{9, 0.6f}}, 1e-2) - level1k(id, {{9, 0.f}}, 1e-2), 60.0);
    EXPECT_NEAR(level1k(id, {{1, 0.f}}), level1k(id, {{1, 1.f}}), 1e-6);
    EXPECT_GT(std::fabs(level1k(id, {{0, 0.f}, {1, 0.f}}) - level1k(id, {{0, 0.f}, {1, 1.f}})), 1.0);
}

// Period of the 10 ms RMS envelope, from its autocorrelation between 0.5 and 1.5 times a guess.
double envelopePeriod(const Signal& y, float rate, double guess)
{
    const size_t w = size_t(0.01 * rate);
    std::vector<double> cs(y.size() + 1, 0.0);
    for (size_t i = 0; i < y.size(); ++i) cs[i + 1] = cs[i] + double(y[i]) * y[i];
    std::vector<double> env;
    for (size_t i = 0; i + w <= y.size(); ++i) env.push_back(std::sqrt((cs[i + w] - cs[i]) / double(w)));
    double mean = 0;
    for (double v : env) mean += v;
    mean /= double(env.size());
    for (double& v : env) v -= mean;
    auto corr = [&](size_t lag) {
        double s = 0;
        for (size_t i = 0; i + lag < env.size(); ++i) s += env[i] * env[i + lag];
        return s / double(env.size() - lag);
    };
    const size_t lo = size_t(0.5 * guess * rate), hi = size_t(1.5 * guess * rate);
    size_t best = lo;
    double bestC = -1e300;
    for (size_t lag = lo; lag <= hi; ++lag) {
        const double c = corr(lag);
        if (c > bestC) bestC = c, best = lag;
    }
    return double(best) / rate;
}

TEST(VintageAmps, DualShowmanInputLevelAndVibrato)
{
    const char* id = "ZA2.DualShowman";
    const double amp = std::pow(10.0, -50.0 / 20.0);
    EXPECT_NEAR(level1k(id, {{0, 0.f}, {1, 1.f}}, amp) - level1k(id, {{0, 0.f}, {1, 0.f}}, amp), 30.0, 0.5);

    const float rate = 48000.f;
    Amp a(id, rate);
    a.fx->setParameter(7, 1.f);
    a.fx->setParameter(8, 0.5f);
    a.run(Signal(size_t(rate), 0.f), 256); // the rate glide settles
    const Signal y = a.run(sine(440.0, 0.03, rate, size_t(2 * rate)), 256);
    EXPECT_NEAR(envelopePeriod(y, rate, 1.0 / 7.0), 1.0 / 7.0, 0.03 / 7.0);
    EXPECT_EQ(a.fx->getParameterText(7), L"Vibrato On");
    EXPECT_EQ(a.fx->getParameterText(0, 0.5f), L"Bright On");
}

// The SC100's master: 0 silences, 0.4 is unity, 1 is +11 dB.
TEST(VintageAmps, Sc100Master)
{
    const char* id = "ZA2.SC100MkIII";
    EXPECT_NEAR(level1k(id, {{6, 1.f}}, 1e-5) - level1k(id, {{6, 0.4f}}, 1e-5), 11.0, 0.05);
    EXPECT_GT(level1k(id, {{6, 0.4f}}, 1e-5) - level1k(id, {{6, 0.f}}, 1e-5), 100.0);
}

// The SV20C's selector: the other channel's volume is not heard.
TEST(VintageAmps, Sv20cChannelVolumes)
{
    const char* id = "ZA2.SV20C";
    EXPECT_NEAR(level1k(id, {{0, 0.f}, {2, 0.f}}), level1k(id, {{0, 0.f}, {2, 1.f}}), 1e-6);
    EXPECT_NEAR(level1k(id, {{0, 0.25f}, {1, 0.f}}), level1k(id, {{0, 0.25f}, {1, 1.f}}), 1e-6);
    EXPECT_GT(std::fabs(level1k(id, {{0, 0.5f}, {1, 0.2f}}) - level1k(id, {{0, 0.5f}, {1, 1.f}})), 3.0);
}

// The Sunn's tremolo at full intensity and speed 0: 1.2 Hz, the level between 0.4 and 1.
TEST(VintageAmps, SunnTremolo)
{
    const float rate = 48000.f;
    Amp a("ZA2.Sunn100s", rate);
    a.fx->setParameter(5, 1.f);
    a.fx->setParameter(4, 0.f);
    a.run(Signal(size_t(rate), 0.f), 256);
    const Signal y = a.run(sine(440.0, std::pow(10.0, -30.0 / 20.0), rate, size_t(4 * rate)), 256);
    EXPECT_NEAR(envelopePeriod(y, rate, 1.0 / 1.2), 1.0 / 1.2, 0.03 / 1.2);
    const size_t w = size_t(0.01 * rate);
    double lo = 1e9, hi = -1e9;
    for (size_t i = size_t(rate); i + w < y.size(); i += w / 4) {
        const double l = rmsDb(y, i, w);
        lo = std::min(lo, l);
        hi = std::max(hi, l);
    }
    EXPECT_NEAR(hi - lo, 8.0, 1.0);
}

// The spring runs from above 0.01: both outputs stay identical with it.
TEST(VintageAmps, SunnSpringOnBothOutputs)
{
    const float rate = 44100.f;
    Amp a("ZA2.Sunn100s", rate);
    a.fx->setParameter(7, 0.6f);
    const int n = 8192;
    Signal l = noise(size_t(n), 0.2f), r = noise(size_t(n), 0.2f, 99), o0(static_cast<size_t>(n), 0.f), o1(static_cast<size_t>(n), 0.f);
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {o0.data(), o1.data()};
    IFxCommon::ProcessParam p{2, n, in, out, in};
    a.fx->process(p);
    EXPECT_EQ(o0, o1);
    Amp dry("ZA2.Sunn100s", rate);
    dry.fx->setParameter(7, 0.01f);
    EXPECT_GT(std::fabs(rmsDb(dry.run(l, 512), 2048, 4096) - rmsDb(o0, 2048, 4096)), 0.1);
}

// The blackface combo's spring: the tail 0.2 to 1 s after an impulse, its level over the reverb
// knob (the amount curve, taken back by a volume above its middle), 0.01 not run at all.
double deluxeAmount(double reverb, double volume)
{
    const double x = volume > 0.5 ? reverb - 0.8 * (volume - 0.5) * reverb : reverb;
    return ((0.1445363 * x + 0.16335705) * x + 0.31467932) * x * x + 0.37623838 * x;
}

Signal deluxeImpulse(float reverb, float volume, float amp)
{
    const float rate = 48000.f;
    Amp a("ZA2.BlackFace", rate);
    a.fx->setParameter(0, volume);
    a.fx->setParameter(3, reverb);
    a.run(Signal(24000, 0.f), 256);
    Signal x(size_t(rate), 0.f);
    x[0] = amp;
    return a.run(x, 256);
}

TEST(VintageAmps, DeluxeSpringTailFollowsTheKnobs)
{
    const size_t from = 9600, count = 38400; // 0.2 to 1 s
    EXPECT_LT(rmsDb(deluxeImpulse(0.f, 0.35f, 1.f), from, count), -100.0);
    EXPECT_GT(rmsDb(deluxeImpulse(1.f, 0.35f, 1.f), from, count), -60.0);
    EXPECT_EQ(deluxeImpulse(0.01f, 0.35f, 1.f), deluxeImpulse(0.f, 0.35f, 1.f));
    struct Case {
        float volume, reverbA, reverbB;
    };
    for (const Case c : {Case{0.35f, 0.5f, 1.f}, Case{0.5f, 0.3f, 0.9f}, Case{1.f, 0.5f, 1.f}}) {
        SCOPED_TRACE(c.volume);
        // Small enough for the power stage to be linear: the wet part scales with the amount.
        const float amp = 1e-3f;
        const Signal dry = deluxeImpulse(0.f, c.volume, amp), a = deluxeImpulse(c.reverbA, c.volume, amp),
                     b = deluxeImpulse(c.reverbB, c.volume, amp);
        Signal wa(dry.size()), wb(dry.size());
        for (size_t i = 0; i < dry.size(); ++i) wa[i] = a[i] - dry[i], wb[i] = b[i] - dry[i];
        const double expected = 20.0 * std::log10(deluxeAmount(c.reverbA, c.volume) / deluxeAmount(c.reverbB, c.volume));
        EXPECT_NEAR(rmsDb(wa, 0, wa.size()) - rmsDb(wb, 0, wb.size()), expected, 0.3);
    }
}

// With the spring running, its switch and fades still fall on the same samples for any block.
TEST(VintageAmps, DeluxeSpringBlockSizeIndependent)
{
    const float rate = 44100.f;
    Signal x = noise(size_t(rate), 0.1f);
    x.resize(size_t(2 * rate), 0.f);
    Amp a("ZA2.BlackFace", rate), b("ZA2.BlackFace", rate);
    a.fx->setParameter(3, 0.8f);
    b.fx->setParameter(3, 0.8f);
    const Signal ya = a.run(x, 64), yb = b.run(x, 512);
    double worst = 0;
    for (size_t i = 0; i < x.size(); ++i) worst = std::max(worst, double(std::fabs(ya[i] - yb[i])));
    EXPECT_LT(worst, 1e-5);
}

// Master 0 is the power stage's -100 dB; the top half of the master raises the output level.
TEST(VintageAmps, DeluxeMaster)
{
    const char* id = "ZA2.BlackFace";
    EXPECT_GT(level1k(id, {{4, 0.5f}}, 1e-2) - level1k(id, {{4, 0.f}}, 1e-2), 60.0);
    EXPECT_GT(level1k(id, {{4, 1.f}}) - level1k(id, {{4, 0.5f}}), 3.0);
}

// Raising the reverb from 0 for the first time adds the spring without a gap in the dry sound.
TEST(VintageAmps, DeluxeFirstReverbTurnUpKeepsTheDrySound)
{
    const float rate = 48000.f;
    Amp dry("ZA2.BlackFace", rate), wet("ZA2.BlackFace", rate);
    const Signal before = noise(12000, 0.1f, 3), x = noise(4800, 0.1f, 4);
    dry.run(before, 128);
    wet.run(before, 128);
    wet.fx->setParameter(3, 1.f);
    const Signal a = dry.run(x, 128), b = wet.run(x, 128);
    const size_t span = 480; // 10 ms
    Signal diff(span);
    for (size_t i = 0; i < span; ++i) diff[i] = b[i] - a[i];
    EXPECT_LT(rmsDb(diff, 0, span) - rmsDb(a, 0, span), -12.0);
}

} // namespace
