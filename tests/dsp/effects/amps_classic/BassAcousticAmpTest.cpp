// The bass amps, the Bassman and the acoustic models: names, texts, the rate tables and what the
// body and EQ stages do to a signal. The generated body responses are checked for their shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "ClassicAmpRender.h"
#include "dsp/effects/amps_classic/AcousticAmps.h"
#include "dsp/effects/amps_classic/AcousticBodyTables.h"
#include "dsp/effects/amps_classic/BassAmps.h"
#include "dsp/effects/amps_classic/BassmanAmp.h"
#include "platform/vdsp/Lanes.h"

namespace {
using namespace ampcheck;

struct Named {
    const char* id;
    int knobs;
    std::vector<std::wstring> names; // by index; the rest read "Knob"
};

TEST(BassAcousticAmps, NamesAndCounts) {
    const Named rows[] = {
        {"Bassman", 6, {L"Knob", L"Presence", L"Middle", L"Bass", L"Treble", L"PreampVol"}},
        {"SVT", 8, {L"Bright ", L"Ultra High", L"Mid", L"Ultra Lo", L"PreampVol", L"Treble", L"Middle", L"Bass"}},
        {"GK800", 8, {L"Volume", L"Treble", L"HiMiddle", L"LoMiddle", L"Bass", L"LoCut", L"HiBoostSW"}},
        {"GK700RBII", 7, {}},
        {"RedHead", 8, {L"Transency", L"Turbo", L"PreampVol", L"Aural", L"Bass", L"Mid", L"MidFreq", L"Treble"}},
        {"PowerAmp", 5, {L"PreampVol", L"Presence", L"Bass", L"Middle", L"Treble"}},
        {"Acoustic360", 7, {}},
        {"SuperBassman", 7, {}},
        {"OrangeAD200", 5, {}},
        {"B15", 4, {L"PreampVol", L"Treble", L"Bass", L"Channel"}},
        {"AcousticImg", 7, {}},
        {"RUVE.AcousticImgAura", 6, {}},
        {"ZA2.AcousticImgAura", 6, {}},
        {"AcousticPro", 6, {L"Body", L"Mid", L"Top", L"Presence", L"StringEnhance", L"GuitarType"}},
        {"RUVE.AcousticSim", 6, {L"Body", L"Mid", L"Top", L"Presence", L"StringEnhance", L"GuitarType"}},
        {"ZA2.AcousticSim", 6, {L"Body", L"Mid", L"Top", L"Presence", L"StringEnhance", L"GuitarType"}},
        {"Acoustic", 5, {L"Master", L"Bass", L"Middle", L"Treble"}},
    };
    for (const Named& r : rows) {
        test::RateGuard g(48000.f);
        DSPLib::MultiChannelFx fx(r.id);
        ASSERT_EQ(fx.getNumParameters(), r.knobs) << r.id;
        for (int i = 0; i <= r.knobs; ++i)
            EXPECT_EQ(fx.getParameterName(i), i < int(r.names.size()) ? r.names[size_t(i)] : L"Knob") << r.id << " " << i;
    }
}

std::wstring textAt(const char* id, int knob, float v) {
    test::RateGuard g(48000.f);
    DSPLib::MultiChannelFx fx(id);
    fx.setParameter(knob, v);
    return fx.getParameterText(knob);
}

// The Acoustic360 peak frequency compares with 0.5 in single precision and with its other steps
// in double, so the stored 0.3, 0.4 and 0.6 sit just above their steps and 0.7 just below.
TEST(BassAcousticAmps, Texts) {
    struct Row {
        const char* id;
        int knob;
        float v;
        const wchar_t* text;
    };
    for (const Row& r : {Row{"Acoustic360", 5, 0.29f, L"50"}, Row{"Acoustic360", 5, 0.3f, L"100"},
                         Row{"Acoustic360", 5, 0.4f, L"200"}, Row{"Acoustic360", 5, 0.5f, L"400"},
                         Row{"Acoustic360", 5, 0.6f, L"1000"}, Row{"Acoustic360", 5, 0.7f, L"1000"},
                         Row{"Acoustic360", 5, 0.71f, L"2200"}, Row{"Acoustic360", 6, 0.3f, L"3.0"},
                         Row{"RUVE.AcousticImgAura", 1, 0.f, L"Dreadnought"},
                         Row{"RUVE.AcousticImgAura", 1, 0.0049f, L"Piezo"},
                         Row{"RUVE.AcousticImgAura", 1, 0.005f, L"Bluegrass"},
                         Row{"RUVE.AcousticImgAura", 1, 0.0015f, L"Concert"}, Row{"AcousticImg", 0, 0.5f, L"0.0dB"},
                         Row{"AcousticImg", 5, 1.f, L"12.0dB"}, Row{"AcousticImg", 6, 0.003f, L"0.0"},
                         Row{"AcousticPro", 3, 0.f, L"-12.0dB"}, Row{"AcousticPro", 4, 0.7f, L"7.0"},
                         Row{"SVT", 0, 0.5f, L"5.0"}})
        EXPECT_EQ(textAt(r.id, r.knob, r.v), r.text) << r.id << " knob " << r.knob << " at " << r.v;
}

// Knob 1 of the AcousticImg writes knob 6, which selects the type; knob 6 alone leaves knob 1.
TEST(BassAcousticAmps, AcousticImgTypeKnobWritesKnob6) {
    test::RateGuard g(48000.f);
    ampAcousticImg img;
    EXPECT_EQ(img.getParameter(1), 0.f);
    EXPECT_EQ(img.bodyChoice(), 5) << "a new model plays knob 6's default";
    img.setParameter(1, 0.003f);
    EXPECT_EQ(img.getParameter(6), 0.003f);
    EXPECT_EQ(img.bodyChoice(), 3);
    EXPECT_EQ(img.typeGain(), 0.4f);
    img.setParameter(6, 0.001f);
    EXPECT_EQ(img.bodyChoice(), 1);
    EXPECT_EQ(img.getParameter(1), 0.003f);
    EXPECT_EQ(img.getParameterText(1), L"Jumbo");
}

// With the blend at 0 the imaging model is its level: 0 dB at 0.5, +12 dB at 1, in place too.
TEST(BassAcousticAmps, ImagingBlendZeroIsTheLevel) {
    const auto x = stereoNoise(48000);
    for (bool inPlace : {true, false})
        for (auto [level, gain] : {std::pair{0.5f, 1.0}, std::pair{1.f, 3.9810717055}}) {
            RunSpec s;
            s.inPlace = inPlace;
            s.knobs = {{2, 0.f}, {0, level}};
            const auto y = render("AcousticImg", s, x);
            for (size_t i = 0; i < x[0].size(); ++i)
                ASSERT_NEAR(y[0][i], gain * x[0][i], 1e-6 * gain * std::fabs(x[0][i]) + 1e-9)
                    << "level " << level << (inPlace ? " in place" : "") << " sample " << i;
        }
}

// Magnitude of an impulse response at f.
double magnitudeAt(const std::vector<float>& h, double f, float rate) {
    std::complex<double> sum = 0;
    for (size_t i = 0; i < h.size(); ++i) sum += double(h[i]) * std::polar(1.0, -2.0 * M_PI * f * double(i) / rate);
    return std::abs(sum);
}

// Built at 44.1 kHz and moved to 96 kHz, the knob filters follow the rate: the treble peak of
// the imaging model stays at 4500 Hz.
TEST(BassAcousticAmps, ImagingTreblePeakFollowsTheRate) {
    std::vector<float> h[2];
    for (int k = 0; k < 2; ++k) {
        RunSpec s;
        s.builtAt = 44100.f;
        s.rate = 96000.f;
        s.knobs = {{2, 1.f}, {5, k ? 0.5f : 1.f}};
        Channels imp(2, std::vector<float>(16384, 0.f));
        imp[0][0] = imp[1][0] = 1.f;
        h[k] = render("RUVE.AcousticImgAura", s, imp)[0];
    }
    double bestF = 0, best = 0;
    for (double f = 2000; f <= 12000; f += 5) {
        const double r = magnitudeAt(h[0], f, 96000.f) / magnitudeAt(h[1], f, 96000.f);
        if (r > best) best = r, bestF = f;
    }
    EXPECT_NEAR(bestF, 4500.0, 90.0);
    EXPECT_NEAR(db(best), 12.0, 0.1);
}

// The Bassman's cabinet and output gain by rate: 32 kHz has its own, every other rate the 44.1 kHz ones.
TEST(BassAcousticAmps, BassmanCabinetAndGainByRate) {
    struct Row {
        float rate;
        int taps;
        float gain;
    };
    for (const Row& r : {Row{44100.f, 347, 0.1f}, Row{32000.f, 250, 0.2f}, Row{48000.f, 347, 0.1f},
                         Row{96000.f, 347, 0.1f}}) {
        test::RateGuard g(r.rate);
        ampBassman amp;
        EXPECT_EQ(amp.cabFirLength(), r.taps) << r.rate;
        EXPECT_EQ(amp.outputGain(), r.gain) << r.rate;
    }
}

// The SVT's Mid switch moves its peak to 200, 400 or 800 Hz and keeps it through a rate change.
TEST(BassAcousticAmps, SvtMidSwitchPositions) {
    for (auto [v, hz] : {std::pair{0.49f, 200.f}, std::pair{0.5f, 400.f}, std::pair{0.51f, 800.f}}) {
        test::RateGuard g(44100.f);
        ampSVT svt;
        svt.setParameter(2, v);
        EXPECT_EQ(svt.midFrequency(), hz);
        LibCommon::sampleRate = 96000.f;
        svt.fxOnSampleRateChanged();
        EXPECT_EQ(svt.midFrequency(), hz);
    }
}

// A tone-peak step glides: the sound moves over several control ticks, not at once.
TEST(BassAcousticAmps, TonePeakStepGlides) {
    const float rate = 48000.f;
    auto lowLevel = [&](float bass, int ticks) {
        test::RateGuard g(rate);
        DSPLib::MultiChannelFx fx("GK800");
        fx.setChannels(1);
        fx.setSampleRate(rate);
        fx.powerOn(true);
        std::vector<float> buf(BassAmpBase::kTick);
        float* p[1] = {buf.data()};
        for (int i = 0; i < 400; ++i) fx.process(IFxCommon::ProcessParam{1, BassAmpBase::kTick, p, p, nullptr});
        fx.setParameter(4, bass);
        for (int i = 0; i < ticks; ++i) fx.process(IFxCommon::ProcessParam{1, BassAmpBase::kTick, p, p, nullptr});
        const auto x = sine(82.0, 0.01, rate, 8192);
        std::vector<float> y(x.size());
        for (size_t pos = 0; pos < x.size(); pos += BassAmpBase::kTick) {
            std::copy_n(x.begin() + long(pos), BassAmpBase::kTick, buf.begin());
            fx.process(IFxCommon::ProcessParam{1, BassAmpBase::kTick, p, p, nullptr});
            std::copy_n(buf.begin(), BassAmpBase::kTick, y.begin() + long(pos));
        }
        return amplitudeAt(y, 0, 2048, 82.0, rate);
    };
    const double before = lowLevel(0.6f, 0), after = lowLevel(1.f, 2000);
    const double soon = lowLevel(1.f, 1);
    EXPECT_GT(db(after / before), 3.0) << "bass up by 4.8 dB at 82 Hz";
    EXPECT_LT(db(soon / before), 0.5 * db(after / before)) << "one tick later the glide has hardly begun";
}

// The dry/driven blend knobs move the mix.
TEST(BassAcousticAmps, BlendKnobsChangeTheMix) {
    for (auto [id, knob] : {std::pair{"Acoustic360", 2}, std::pair{"SuperBassman", 1}}) {
        RunSpec a, b;
        a.knobs = {{knob, 0.f}};
        b.knobs = {{knob, 1.f}};
        EXPECT_NE(firstDifference(render(id, a), render(id, b)), "") << id;
    }
}

// Each tone knob moves its own band: from 0 to 1 the level at its frequency rises (or, for the
// GK700's 1200 Hz cut, falls) by at least `change` dB at a faint, nearly linear input.
TEST(BassAcousticAmps, ToneKnobsMoveTheirBands) {
    struct Row {
        const char* id;
        int knob;
        double hz, change;
    };
    const Row rows[] = {
        {"SVT", 7, 82, 6},          {"SVT", 5, 4500, 6},       {"GK800", 4, 82, 6},         {"GK800", 1, 4000, 6},
        {"GK700RBII", 6, 82, 6},    {"GK700RBII", 1, 1200, -6}, {"RedHead", 4, 82, 6},      {"RedHead", 7, 4500, 6},
        {"PowerAmp", 2, 82, 6},     {"PowerAmp", 4, 4500, 6},  {"SuperBassman", 2, 82, 6},  {"SuperBassman", 5, 4500, 6},
        {"B15", 2, 82, 6},          {"B15", 1, 4000, 6},       {"Acoustic360", 4, 82, 3},   {"Acoustic360", 3, 4500, 3},
        {"OrangeAD200", 3, 82, 3},  {"OrangeAD200", 1, 4500, 3}, {"Acoustic", 1, 82, 10},   {"Acoustic", 3, 4500, 10},
        {"AcousticImg", 3, 82, 10}, {"AcousticPro", 1, 700, 10}, {"ZA2.AcousticSim", 1, 700, 10},
    };
    for (const Row& r : rows) {
        auto level = [&](float v) {
            RunSpec s;
            s.knobs = {{r.knob, v}};
            const auto y = render(r.id, s, stereoSine(r.hz, 1e-4, 48000.f, 24000));
            return amplitudeAt(y[0], 8000, 16000, r.hz, 48000.f);
        };
        const double change = db(level(1.f) / level(0.f));
        if (r.change > 0) EXPECT_GT(change, r.change) << r.id << " knob " << r.knob;
        else EXPECT_LT(change, r.change) << r.id << " knob " << r.knob;
    }
}

// The acoustic amp's body path rings on after the input stops; the banks decay on their own.
TEST(BassAcousticAmps, AcousticBodyHasATail) {
    Channels imp(2, std::vector<float>(4096, 0.f));
    imp[0][0] = imp[1][0] = 1.f;
    const auto h = render("Acoustic", RunSpec{}, imp)[0];
    double late = 0;
    for (size_t i = 600; i < 1000; ++i) late += double(h[i]) * h[i];
    EXPECT_GT(late, 1e-8);
    EXPECT_TRUE(fxtest::allFinite(h));
}

// The acoustic amp's body response runs as partitioned FFT convolution: against a sum in double
// precision it is as close as the direct float sum it replaced, over blocks of every length.
TEST(BassAcousticAmps, AcousticBodyConvolutionAsCloseAsTheDirectSum) {
    constexpr int kTaps = 1024, kLen = 12000;
    std::vector<float> x(kLen);
    uint32_t seed = 7;
    for (float& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 23) * 0.3f;
    }
    std::vector<double> ref(kLen, 0.0);
    for (int i = 0; i < kLen; ++i)
        for (int k = 0; k <= i && k < kTaps; ++k) ref[size_t(i)] += double(AcousticBodyTables::acMartinD18[k]) * x[size_t(i - k)];
    BodyConvolution direct(kTaps);
    direct.setTable(AcousticBodyTables::acMartinD18);
    FirConvolver fft;
    fft.setLength(kTaps);
    fft.setTaps(AcousticBodyTables::acMartinD18);
    ASSERT_GT(fft.partition(), 0) << "long enough for the FFT form";
    std::vector<float> a(kLen), b(kLen);
    const int blocks[] = {1, 7, 64, 128, 333, 16, 512, 3};
    for (int pos = 0, j = 0; pos < kLen; ++j) {
        const int n = std::min({blocks[j % 8], kLen - pos, 512});
        direct.process(x.data() + pos, a.data() + pos, n);
        fft.process(x.data() + pos, b.data() + pos, n);
        pos += n;
    }
    double ea = 0, eb = 0, r = 0;
    for (int i = 0; i < kLen; ++i) {
        ea += (a[size_t(i)] - ref[size_t(i)]) * (a[size_t(i)] - ref[size_t(i)]);
        eb += (b[size_t(i)] - ref[size_t(i)]) * (b[size_t(i)] - ref[size_t(i)]);
        r += ref[size_t(i)] * ref[size_t(i)];
    }
    EXPECT_LE(std::sqrt(eb / r), 1e-6);
    EXPECT_LE(std::sqrt(eb), std::sqrt(ea)) << "direct " << std::sqrt(ea / r) << ", FFT " << std::sqrt(eb / r);
}

// The acoustic amp's banks run from paired copies of their designs: a voicing switched before
// power-on plays exactly as one set from the start, either way round.
TEST(BassAcousticAmps, AcousticVoicingSwitchRetunesThePairedBanks) {
    for (const auto& [first, then] : {std::pair{1.f, 0.f}, std::pair{0.f, 1.f}}) {
        RunSpec switched, direct;
        switched.knobs = {{4, first}};
        switched.lateKnobs = {{4, then}};
        direct.knobs = {{4, then}};
        const auto x = stereoNoise(4096);
        RunSpec kept;
        kept.knobs = {{4, first}};
        const auto y = render("Acoustic", direct, x);
        EXPECT_EQ(firstDifference(render("Acoustic", switched, x), y), "") << then;
        const auto k = render("Acoustic", kept, x);
        std::vector<float> d(y[0].size());
        for (size_t i = 0; i < d.size(); ++i) d[i] = k[0][i] - y[0][i];
        EXPECT_GT(rms(d), 0.01 * rms(y[0])) << "the voicings differ";
    }
}

// The body convolution gives every output the plain loop's float sum bit for bit (oldest input
// first, each product rounded on its own), whatever the block pattern, across a change of table
// (the new table from the next sample on, over the whole history) and a reset.
TEST(BassAcousticAmps, BodyConvolutionIsThePlainSumOverAnyBlocks) {
    struct Case {
        int taps;
        std::vector<int> blocks;
    };
    const Case cases[] = {{453, {16}}, {453, {1, 7, 64, 128, 333, 16, 512, 3}}, {453, {4096}},
                          {1, {5, 1, 40}},  {9, {2, 31, 33}},                     {1024, {16, 200, 2048}}};
    constexpr int kLen = 9000, kSwitch = 4100, kReset = 7000;
    std::vector<float> x(kLen);
    uint32_t seed = 11;
    for (float& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 23) * 0.5f;
    }
    for (const Case& c : cases) {
        std::vector<float> t1(size_t(c.taps)), t2(size_t(c.taps));
        for (int k = 0; k < c.taps; ++k) {
            t1[size_t(k)] = AcousticBodyTables::acousticTypeDreadnough[k % 453] * (k % 3 == 1 ? -1.f : 1.f);
            t2[size_t(k)] = AcousticBodyTables::guitarTypeJumbo[(k * 7) % 453];
        }
        // Switch at a block start: the blocks below are cut there.
        std::vector<float> want(kLen);
        for (int i = 0; i < kLen; ++i) {
            const float* h = i < kSwitch ? t1.data() : t2.data();
            const int start = i < kReset ? 0 : kReset;
            float acc = 0.f;
            for (int k = c.taps - 1; k >= 0; --k)
                if (i - k >= start) acc += x[size_t(i - k)] * h[k];
            want[size_t(i)] = acc;
        }
        BodyConvolution conv(c.taps);
        conv.setTable(t1.data());
        std::vector<float> got(kLen);
        for (int pos = 0, j = 0; pos < kLen; ++j) {
            if (pos == kSwitch) conv.setTable(t2.data());
            if (pos == kReset) conv.clear();
            int n = std::min(c.blocks[size_t(j) % c.blocks.size()], kLen - pos);
            for (int cut : {kSwitch, kReset})
                if (pos < cut && pos + n > cut) n = cut - pos;
            std::copy(x.begin() + pos, x.begin() + pos + n, got.begin() + pos);
            conv.process(got.data() + pos, got.data() + pos, n); // in place
            pos += n;
        }
        int bad = 0;
        for (int i = 0; i < kLen; ++i) bad += std::memcmp(&got[size_t(i)], &want[size_t(i)], sizeof(float)) != 0;
        EXPECT_EQ(bad, 0) << c.taps << " taps, first block " << c.blocks[0];
    }
}

// ---- Generated body responses

using namespace AcousticBodyTables;

struct Body {
    const char* name;
    const float* taps;
};
const Body kImaging[6] = {{"acousticTypeDreadnough", acousticTypeDreadnough}, {"acousticTypeOrchestra", acousticTypeOrchestra},
                          {"acousticTypeConcert", acousticTypeConcert},       {"acousticTypeJumbo", acousticTypeJumbo},
                          {"acousticTypeNylon", acousticTypeNylon},           {"acousticTypeBluegrass", acousticTypeBluegrass}};
const Body kSimulator[6] = {{"guitarTypeStandard", guitarTypeStandard}, {"guitarTypeJumbo", guitarTypeJumbo},
                            {"guitarTypeEnhanced", guitarTypeEnhanced}, {"guitarTypePeizo", guitarTypePeizo},
                            {"guitarTypeDreadnought", guitarTypeDreadnought}, {"guitarTypeBluegrass", guitarTypeBluegrass}};

double energy(const float* h, int n) {
    double e = 0;
    for (int i = 0; i < n; ++i) e += double(h[i]) * h[i];
    return e;
}

// Band levels (dB) in third-octaves from 80 Hz to 8 kHz at 44.1 kHz.
std::vector<double> bands(const float* h, int n) {
    const std::vector<float> v(h, h + n);
    std::vector<double> out;
    for (double f = 80; f < 8000; f *= 1.26) out.push_back(db(magnitudeAt(v, f, 44100.f)));
    return out;
}

TEST(AcousticBodyTables, UnitEnergyAndDistinctSpectra) {
    EXPECT_EQ(int(sizeof(acousticTypeJumbo) / sizeof(float)), 453);
    EXPECT_EQ(int(sizeof(acMartinD18) / sizeof(float)), 2048);
    EXPECT_NEAR(energy(acMartinD18, kMartinTaps), 1.0, 1e-5);
    for (const Body* family : {kImaging, kSimulator}) {
        std::vector<std::vector<double>> spectra;
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(energy(family[i].taps, kBodyTaps), 1.0, 1e-5) << family[i].name;
            spectra.push_back(bands(family[i].taps, kBodyTaps));
        }
        for (int i = 0; i < 6; ++i)
            for (int j = i + 1; j < 6; ++j) {
                double d = 0;
                for (size_t b = 0; b < spectra[size_t(i)].size(); ++b)
                    d += std::fabs(spectra[size_t(i)][b] - spectra[size_t(j)][b]);
                EXPECT_GT(d / double(spectra[size_t(i)].size()), 0.5) << family[i].name << " against " << family[j].name;
            }
    }
}

// Every generated response is marked as our own design.
TEST(AcousticBodyTables, LabelledAsOurOwn) {
    const char* src = std::getenv("OV_SOURCE_DIR");
    if (!src) GTEST_SKIP() << "OV_SOURCE_DIR not set";
    std::ifstream f(std::string(src) + "/src/dsp/effects/amps_classic/AcousticBodyTables.cpp");
    ASSERT_TRUE(f);
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    int tables = 0;
    for (size_t i = 1; i < lines.size(); ++i)
        if (lines[i].rfind("const float ", 0) == 0) {
            ++tables;
            EXPECT_NE(lines[i - 1].find("Our own body response"), std::string::npos) << lines[i];
            EXPECT_NE(lines[i - 1].find("not measured"), std::string::npos) << lines[i];
        }
    EXPECT_EQ(tables, 13);
}

} // namespace

TEST(BassPushPull, OnePassGivesEachCurvesOwnBits) {
    // p(x) - q(-x) in place against the curves' own calls, over lengths that do and do not fill
    // the wide groups (of eight, and of sixteen with a last eight), with curves of different
    // gains and biases (clipping reached at the ends), and one with its clip bounds crossed
    // (clipLo above clipHi), which the curves' own calls still define.
    struct Pair {
        float preP, biasP, preQ, biasQ;
        bool crossed;
    };
    const Pair pairs[] = {{1.f, 0.2f, 1.f, 0.2f, false},
                          {3.5f, 0.1f, 0.7f, 0.35f, false},
                          {12.f, -0.2f, 5.f, 0.f, false},
                          {2.f, 0.2f, 1.5f, 0.3f, true}};
    const auto set = [](AudioNonLinearCurve& c, float pre, float bias, bool crossed) {
        const ClassicAmpBase::RationalTail& t = ClassicAmpBase::kPushPullTail;
        if (crossed) c.setRationalBias(pre, 1.f, bias, t.clipHi * 0.5f, t.clipLo * 0.5f, t.a0, t.a1, t.b0, t.b1, t.b2);
        else setBassRational(c, pre, bias);
    };
    std::vector<float> x(300);
    uint32_t s = 12345;
    for (float& v : x) {
        s = s * 1664525u + 1013904223u;
        v = 2.5f * (float(s >> 8) / 8388608.f - 1.f);
    }
    for (const Pair& pr : pairs) {
        AudioNonLinearCurve p, q;
        set(p, pr.preP, pr.biasP, pr.crossed);
        set(q, pr.preQ, pr.biasQ, pr.crossed);
        for (int len : {0, 1, 5, 7, 8, 9, 15, 16, 17, 23, 24, 32, 40, 47, 64, 129, 136, 256, 300}) {
            std::vector<float> want(x.begin(), x.begin() + len);
            std::vector<float> neg(size_t(len), 0.f), a(size_t(len), 0.f);
            for (int i = 0; i < len; ++i) neg[size_t(i)] = -want[size_t(i)];
            p.vDSP_rationalBiasProcess(want.data(), a.data(), len);
            q.vDSP_rationalBiasProcess(neg.data(), neg.data(), len);
            for (int i = 0; i < len; ++i) want[size_t(i)] = a[size_t(i)] - neg[size_t(i)];
            std::vector<float> got(x.begin(), x.begin() + len);
            std::vector<float> sa(size_t(len) + 1, 0.f), sb(size_t(len) + 1, 0.f);
            pushPullRational(p, q, got.data(), sa.data(), sb.data(), len);
            EXPECT_EQ(got, want) << "length " << len << ", pre-gain " << pr.preP;
            // The pair form: this pair on one channel, the next pair of the table on the other.
            const Pair& other = pairs[size_t(&pr - pairs + 1) % std::size(pairs)];
            AudioNonLinearCurve po, qo;
            set(po, other.preP, other.biasP, other.crossed);
            set(qo, other.preQ, other.biasQ, other.crossed);
            std::vector<float> wantB(x.rbegin(), x.rbegin() + len), gotB = wantB;
            pushPullRational(po, qo, wantB.data(), sa.data(), sb.data(), len);
            std::vector<float> gotA(x.begin(), x.begin() + len);
            pushPullRationalPair(p, q, gotA.data(), po, qo, gotB.data(), sa.data(), sb.data(), len);
            EXPECT_EQ(gotA, want) << "pair, length " << len << ", pre-gain " << pr.preP;
            EXPECT_EQ(gotB, wantB) << "pair, length " << len << ", pre-gain " << other.preP;
        }
    }
}

TEST(BassPoly4, PairGivesEachCurvesOwnBits) {
    // Both channels' fourth-order curves on one pass against each curve's own call, in place,
    // over lengths that do and do not fill the wide groups, with curves of different gains and
    // biases on the two channels (clipping reached at the ends).
    struct Curve {
        float pre, bias;
    };
    const Curve curves[] = {{1.4125376f, -0.3f}, {4.f, 0.1f}, {0.5f, 0.25f}, {12.f, -0.05f}};
    std::vector<float> x(300);
    uint32_t s = 4242u;
    for (float& v : x) {
        s = s * 1664525u + 1013904223u;
        v = 2.5f * (float(s >> 8) / 8388608.f - 1.f);
    }
    for (const Curve& ca : curves) {
        const Curve& cb = curves[(&ca - curves + 1) % 4];
        AudioNonLinearCurve p, q;
        setBassPoly4(p, ca.pre, ca.bias);
        setBassPoly4(q, cb.pre, cb.bias);
        for (int len : {0, 1, 7, 8, 9, 15, 16, 17, 24, 64, 129, 300}) {
            std::vector<float> wantA(x.begin(), x.begin() + len), wantB(x.rbegin(), x.rbegin() + len);
            std::vector<float> gotA = wantA, gotB = wantB;
            p.vDSP_poly4BiasProcess(wantA.data(), wantA.data(), len);
            q.vDSP_poly4BiasProcess(wantB.data(), wantB.data(), len);
            poly4BiasPair(p, gotA.data(), q, gotB.data(), len);
            EXPECT_EQ(gotA, wantA) << "length " << len << ", pre-gain " << ca.pre;
            EXPECT_EQ(gotB, wantB) << "length " << len << ", pre-gain " << cb.pre;
        }
    }
}

TEST(BassPoly4, CurvesAroundTheDcBlocksGiveTheBitsOfTheSeparatePasses) {
    // The first curves, the DC blocks (alone, or then the blends with dry signals and second DC
    // blocks) and the second curves on one pass, against the curves' pair calls, each DC block's
    // own call and the scalar blend: calls of several lengths in sequence (state carried; lengths
    // not a multiple of 8 are refused and run as the separate passes), every rate, curves, DC
    // corners and mixes that differ between the channels.
    std::vector<float> x(1200), dry(1200);
    uint32_t s = 99u;
    for (size_t i = 0; i < x.size(); ++i) {
        s = s * 1664525u + 1013904223u;
        x[i] = 0.3f + 2.f * (float(s >> 8) / 8388608.f - 1.f);
        dry[i] = 0.7f * std::sin(0.01f * float(i)) - 0.2f;
    }
    const auto blend = [](float* out, const float* d, double mix, int n) {
        for (int i = 0; i < n; ++i) out[i] = float(mix * out[i] - (1.0 - mix) * d[i]);
    };
    for (bool withBlend : {false, true}) {
        for (float rate : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f}) {
            DSPLib::RateScope scope(rate);
            AudioNonLinearCurve p1, q1, p2, q2;
            setBassPoly4(p1, 1.4125376f, -0.3f);
            setBassPoly4(q1, 4.f, 0.1f);
            setBassPoly4(p2, 0.5f, 0.25f);
            setBassPoly4(q2, 12.f, -0.05f);
            FiltOnePole wantDc[4], dc[4];
            for (int k = 0; k < 4; ++k) {
                wantDc[k].DCBlockSetFc(20.f + 9.f * float(k));
                dc[k].DCBlockSetFc(20.f + 9.f * float(k));
            }
            const double mixA = 0.3, mixB = 0.85;
            const std::vector<float> dryA(dry), dryB(dry.rbegin(), dry.rend());
            std::vector<float> wantA(x), wantB(x.rbegin(), x.rend()), gotA = wantA, gotB = wantB;
            const int lengths[] = {16, 8, 7, 24, 1, 64, 128, 17, 40};
            for (int i = 0, call = 0; i < int(x.size()); ++call) {
                const int len = std::min(lengths[call % 9], int(x.size()) - i);
                float *wa = wantA.data() + i, *wb = wantB.data() + i, *ga = gotA.data() + i, *gb = gotB.data() + i;
                const auto passes = [&](FiltOnePole* d, float* a, float* b) {
                    poly4BiasPair(p1, a, q1, b, len);
                    d[0].DCBlockProcess(a, a, len);
                    d[1].DCBlockProcess(b, b, len);
                    if (withBlend) {
                        blend(a, dryA.data() + i, mixA, len);
                        blend(b, dryB.data() + i, mixB, len);
                        d[2].DCBlockProcess(a, a, len);
                        d[3].DCBlockProcess(b, b, len);
                    }
                    poly4BiasPair(p2, a, q2, b, len);
                };
                passes(wantDc, wa, wb);
                const BassDcBlend mid{&dc[2], &dc[3], dryA.data() + i, dryB.data() + i, mixA, mixB};
                const bool taken = poly4DcPair(p1, q1, dc[0], dc[1], withBlend ? &mid : nullptr, p2, q2, ga, gb, len);
                EXPECT_EQ(taken, lanes::hasAvx() && len % 8 == 0) << "length " << len;
                if (!taken) passes(dc, ga, gb);
                i += len;
            }
            EXPECT_EQ(gotA, wantA) << "rate " << rate << (withBlend ? ", with the blends" : "");
            EXPECT_EQ(gotB, wantB) << "rate " << rate << (withBlend ? ", with the blends" : "");
        }
    }
}

TEST(BassSupplyPost, OneLoopGivesTheBitsOfTheKneeThenTheFilters) {
    // The DC blocks (or none), the knee pair (pre-gains of 1 or not) then none, one or two
    // biquads per channel on one loop, against each DC block's own call, the knee pair and the
    // filters' own pair calls: even call lengths in sequence (state carried across calls), in
    // place, every rate, DC blocks, knees, gains and filters that differ between the channels.
    if (!PowerSupply::vexPair) GTEST_SKIP() << "the loop is a VEX form; without it the stages run alone";
    std::vector<float> x(2400);
    uint32_t s = 777u;
    for (float& v : x) {
        s = s * 1664525u + 1013904223u;
        v = 1.8f * (float(s >> 8) / 8388608.f - 1.f);
    }
    for (float rate : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f}) {
        DSPLib::RateScope scope(rate);
        struct Case {
            int count;
            bool withDc;
            float preA, preB;
        };
        const Case cases[] = {{1, false, 1.f, 1.f}, {2, false, 1.f, 1.f}, {1, true, 1.f, 1.f},
                              {2, true, 1.f, 1.f},  {0, true, 0.8f, 1.7f}, {0, false, 2.5f, 0.3f},
                              {2, true, 0.6f, 1.2f}};
        for (auto [count, withDc, preA, preB] : cases) {
            FiltOnePole da, db, ea, eb;
            for (FiltOnePole* d : {&da, &ea}) d->DCBlockSetFc(20.f);
            for (FiltOnePole* d : {&db, &eb}) d->DCBlockSetFc(35.f);
            PowerSupply sa, sb, ra, rb;
            FiltBiquad fa[2], fb[2], ga[2], gb[2];
            for (PowerSupply* p : {&sa, &ra}) p->setPowerSupplyHardKnee(0.05f, 0.2f, 0.4430982f, 3.f);
            for (PowerSupply* p : {&sb, &rb}) p->setPowerSupplyHardKnee(0.002f, 0.08f, 0.15f, 6.5f);
            for (FiltBiquad* f : {&fa[0], &ga[0]}) f->setPK(4.5f, 200.f, 1.14f);
            for (FiltBiquad* f : {&fa[1], &ga[1]}) f->setLP(0.f, 8130.f, 0.71f);
            for (FiltBiquad* f : {&fb[0], &gb[0]}) f->setLS(3.5f, 150.f, 3.f);
            for (FiltBiquad* f : {&fb[1], &gb[1]}) f->setHS(-1.f, 2500.f, 2.f);
            FiltBiquad* const pa[] = {&fa[0], &fa[1]};
            FiltBiquad* const pb[] = {&fb[0], &fb[1]};
            FiltBiquad* const qa[] = {&ga[0], &ga[1]};
            FiltBiquad* const qb[] = {&gb[0], &gb[1]};
            std::vector<float> gotA(x), gotB(x.rbegin(), x.rend()), wantA = gotA, wantB = gotB;
            size_t pos = 0;
            for (int len : {2, 16, 4, 128, 8, 6, 64, 2, 30, 10, 256, 14, 12}) {
                if (pos + size_t(len) > x.size()) break;
                float *a = gotA.data() + pos, *b = gotB.data() + pos;
                float *wa = wantA.data() + pos, *wb = wantB.data() + pos;
                ASSERT_TRUE(BassAmpBase::supplyPostPair(withDc ? &da : nullptr, withDc ? &db : nullptr, sa, sb, pa, pb,
                                                        count, a, b, len, preA, preB));
                if (withDc) {
                    ea.DCBlockProcess(wa, wa, len);
                    eb.DCBlockProcess(wb, wb, len);
                }
                ASSERT_TRUE(PowerSupply::processHardKneePair(ra, rb, wa, wa, wb, wb, unsigned(len), preA, preB));
                if (count == 1) FiltBiquad::vDSP_processPair(ga[0], gb[0], wa, wa, wb, wb, len);
                else if (count == 2) FiltBiquad::vDSP_processCascadePair(qa, qb, count, wa, wa, wb, wb, len);
                pos += size_t(len);
            }
            gotA.resize(pos), gotB.resize(pos), wantA.resize(pos), wantB.resize(pos);
            EXPECT_EQ(gotA, wantA) << "rate " << rate << ", sections " << count << ", DC " << withDc << ", pre " << preA;
            EXPECT_EQ(gotB, wantB) << "rate " << rate << ", sections " << count << ", DC " << withDc << ", pre " << preB;
            EXPECT_EQ(sa.getEnvelope(), ra.getEnvelope());
            EXPECT_EQ(sb.getEnvelope(), rb.getEnvelope());
            for (auto [got, want] : {std::pair{&da, &ea}, {&db, &eb}}) {
                EXPECT_EQ(got->hpRun().x, want->hpRun().x);
                EXPECT_EQ(got->hpRun().y, want->hpRun().y);
            }
        }
    }
    // Odd lengths are left to the stages' own calls.
    PowerSupply sa, sb;
    sa.setPowerSupplyHardKnee(0.05f, 0.2f, 0.4f, 3.f);
    sb.setPowerSupplyHardKnee(0.05f, 0.2f, 0.4f, 3.f);
    FiltBiquad f, g;
    FiltBiquad* const pa[] = {&f};
    FiltBiquad* const pb[] = {&g};
    float a[7] = {}, b[7] = {};
    FiltOnePole da, db;
    EXPECT_FALSE(BassAmpBase::supplyPostPair(nullptr, nullptr, sa, sb, pa, pb, 1, a, b, 7));
    EXPECT_FALSE(BassAmpBase::supplyPostPair(&da, &db, sa, sb, pa, pb, 1, a, b, 7));
}
