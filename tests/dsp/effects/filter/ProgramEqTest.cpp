#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/effects/filter/ManleyEqBase.h"
#include "support/RateGuard.h"

using namespace dyntest;

namespace {
// Stereo rig: the engine's holder with two channels and one instance taking both.
struct StereoRig {
    DSPLib::MultiChannelFx fx;
    float rate;
    StereoRig(const char* id, float fs) : fx(id), rate(fs) {
        fx.setChannels(2);
        fx.setSampleRate(fs);
        fx.fxOnSampleRateChanged();
        fx.powerOn(true);
        std::vector<float> z(1024, 0.f);
        render(z, z);
    }
    ManleyEqBase* eq() { return dynamic_cast<ManleyEqBase*>(fx.instance(0)); }
    // Gains in dB of a sine at hz on both channels, after a settle time.
    std::pair<double, double> toneDb(float hz) {
        const size_t ns = size_t(rate * 0.4f), nm = size_t(rate * 0.2f);
        std::vector<float> x = sine(rate, hz, 0.1f, ns + nm);
        std::vector<float> l = x, r = x;
        render(l, r);
        const double ref = rms(x, ns, ns + nm);
        return {db(rms(l, ns, ns + nm) / ref), db(rms(r, ns, ns + nm) / ref)};
    }
    void render(std::vector<float>& l, std::vector<float>& r) {
        for (size_t pos = 0; pos < l.size(); pos += 256) {
            const int n = int(std::min<size_t>(256, l.size() - pos));
            float* io[2] = {l.data() + pos, r.data() + pos};
            IFxCommon::ProcessParam p{2, n, io, io, io};
            fx.process(p);
        }
    }
};
} // namespace

TEST(ProgramEq, DefaultsSelectorsAndTexts) {
    test::RateGuard rg(44100.f);
    fxManleyPultecEQ e;
    for (int s = 0; s < 2; ++s) {
        EXPECT_FLOAT_EQ(e.lowHz(s), 120.f);
        EXPECT_FLOAT_EQ(e.highBoostHz(s), 16000.f);
        EXPECT_FLOAT_EQ(e.highCutHz(s), 20000.f);
    }
    EXPECT_FLOAT_EQ(e.getParameter(3), 0.5f);
    EXPECT_FLOAT_EQ(e.getParameter(12), 0.01f);
    FxCapability cap{};
    e.capability(cap);
    EXPECT_EQ(cap.mode, 2);

    struct T { int index; float v; const wchar_t* text; } texts[] = {
        {1, 0.001f, L"30Hz"},   {5, 0.001f, L"1.5kHz"},  {7, 0.001f, L"8kHz"},    {1, 0.004f, L"120Hz"},
        {7, 0.004f, L"20kHz"},  {5, 0.004f, L"4.0kHz"},  {14, 0.f, L"1.0kHz"},    {10, 0.0004f, L"20Hz"},
        {5, 0.5f, L"16.0kHz"},  {0, 0.25f, L"2.5"},      {8, 0.5f, L"OFF"},       {8, 0.51f, L"ON"}};
    for (auto t : texts)
        EXPECT_EQ(e.getParameterText(t.index, t.v), t.text) << t.index << " " << t.v;
    EXPECT_EQ(e.getParameterTypeAndValueList(5).values.size(), 11u);
    EXPECT_EQ(e.getParameterTypeAndValueList(16).values.size(), 5u);
    EXPECT_EQ(e.getParameterTypeAndValueList(8).type, 1);
    EXPECT_EQ(e.getParameterTypeAndValueList(0).type, 0);
}

TEST(ProgramEq, LinkCopiesAndMirrors) {
    test::RateGuard rg(48000.f);
    fxManleyPultecEQZede2 e;
    e.setParameter(8, 0.4f); // the switch's nearest listed value: off, and shown so
    EXPECT_EQ(e.getParameterText(8), L"OFF");
    e.setParameter(4, 0.9f);
    EXPECT_FLOAT_EQ(e.getParameter(13), 0.5f);
    e.setParameter(8, 0.5f); // the middle is still off: shown and acting alike
    EXPECT_EQ(e.getParameterText(8), L"OFF");
    EXPECT_FLOAT_EQ(e.getParameter(13), 0.5f);
    e.setParameter(8, 0.51f); // on
    EXPECT_EQ(e.getParameterText(8), L"ON");
    EXPECT_FLOAT_EQ(e.getParameter(13), 0.9f);
    e.setParameter(8, 0.f);

    e.setParameter(1, 0.001f);
    e.setParameter(8, 1.f);
    for (int k = 0; k < 8; ++k)
        EXPECT_FLOAT_EQ(e.getParameter(k + 9), e.getParameter(k)) << k;
    EXPECT_FLOAT_EQ(e.lowHz(1), 30.f);
    e.setParameter(13, 0.2f);
    EXPECT_FLOAT_EQ(e.getParameter(4), 0.2f);
    e.setParameter(16, 0.002f);
    EXPECT_FLOAT_EQ(e.highCutHz(0), 12000.f);

    e.setParameter(8, 0.f);
    EXPECT_FLOAT_EQ(e.getParameter(13), 0.2f);
    e.setParameter(4, 0.7f);
    EXPECT_FLOAT_EQ(e.getParameter(13), 0.2f);
    e.setParameter(17, 1.f);
    EXPECT_EQ(e.getParameter(17), 0.f);
}

// Every boost and cut at 0 is flat, for every frequency choice and rate.
TEST(ProgramEq, ZeroKnobsAreFlat) {
    for (const char* id : {"RUVE.ManleyEQ", "ZA2.ManleyEQ"})
        for (float fs : kRates) {
            StereoRig r(id, fs);
            for (int i : {0, 2, 4, 6, 9, 11, 13, 15})
                r.fx.setParameter(i, 0.f);
            r.fx.setParameter(1, 0.002f);
            r.fx.setParameter(14, 0.f);
            for (float hz : {60.f, 1000.f, 9000.f}) {
                auto g = r.toneDb(hz);
                EXPECT_NEAR(g.first, 0.0, 0.01) << id << " " << fs << " " << hz;
                EXPECT_NEAR(g.second, 0.0, 0.01) << id << " " << fs << " " << hz;
            }
        }
}

// Shelves reach half their gain at the corner; the peak its full gain at its centre; each
// section shapes only its own channel.
TEST(ProgramEq, BandGainsAtTheirFrequencies) {
    struct Case { const char* id; int knob; float value; int selector; float selValue; float hz; double gainDb; };
    const Case cases[] = {
        {"RUVE.ManleyEQ", 0, 1.f, 1, 0.5f, 120.f, 8.0},      // low boost 16 dB, corner 120 Hz
        {"ZA2.ManleyEQ", 0, 0.5f, 1, 0.003f, 90.f, 4.0},     // 8 dB at 90 Hz
        {"RUVE.ManleyEQ", 2, 1.f, 1, 0.002f, 60.f, -10.0},   // low cut -20 dB at 60 Hz
        {"RUVE.ManleyEQ", 4, 1.f, 5, 0.004f, 4000.f, 20.0},  // high boost peak
        {"ZA2.ManleyEQ", 4, 1.f, 5, 0.004f, 4000.f, 15.0},   // 20 x (0.5 b + 0.5), b = 0.5
        {"ZA2.ManleyEQ", 6, 1.f, 7, 0.001f, 8000.f, -10.5},  // high cut -21 dB at 8 kHz
    };
    for (float fs : {44100.f, 96000.f})
        for (const Case& c : cases)
            for (int s = 0; s < 2; ++s) {
                StereoRig r(c.id, fs);
                for (int i : {0, 2, 4, 6, 9, 11, 13, 15})
                    r.fx.setParameter(i, 0.f);
                r.fx.setParameter(3 + 9 * s, 0.5f);
                r.fx.setParameter(c.selector + 9 * s, c.selValue);
                r.fx.setParameter(c.knob + 9 * s, c.value);
                auto g = r.toneDb(c.hz);
                const double mine = s == 0 ? g.first : g.second, other = s == 0 ? g.second : g.first;
                EXPECT_NEAR(mine, c.gainDb, 0.1) << c.id << " knob " << c.knob << " section " << s << " " << fs;
                EXPECT_NEAR(other, 0.0, 0.01) << c.id << " knob " << c.knob << " section " << s << " " << fs;
            }
}

// A narrower bandwidth knob (smaller Q) widens the boost: an octave off centre lifts more.
TEST(ProgramEq, BandwidthWidensThePeak) {
    const float fs = 48000.f;
    double off[2];
    for (int k = 0; k < 2; ++k) {
        StereoRig r("RUVE.ManleyEQ", fs);
        for (int i : {0, 2, 6})
            r.fx.setParameter(i, 0.f);
        r.fx.setParameter(5, 0.004f);
        r.fx.setParameter(4, 1.f);
        r.fx.setParameter(3, k ? 1.f : 0.f);
        off[k] = r.toneDb(2000.f).first;
    }
    EXPECT_GT(off[0], off[1] + 3.0);
}

// Mono: only the first section runs, input left as it was.
TEST(ProgramEq, MonoRunsTheFirstSectionAndKeepsInput) {
    Rig r("ZA2.ManleyEQ", 44100.f);
    std::vector<float> x = sine(44100.f, 1000.f, 0.3f, 4096);
    const std::vector<float> copy = x;
    std::vector<float> y = r.render(x);
    EXPECT_EQ(x, copy);
    EXPECT_GT(rms(y, 2048, 4096), 0.1);
}
