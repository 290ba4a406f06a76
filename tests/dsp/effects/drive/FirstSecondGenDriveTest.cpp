// The Axis fuzz and the Shred Master pair, driven through the holder as the engine runs them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/blocks/filters/FiltOnePole.h"
#include "dsp/blocks/gain/GainKnob.h"
#include "dsp/effects/drive/FuzzTransferCurve.h"
#include "dsp/effects/drive/RuveDriveGainTables.h"
#include "dsp/effects/drive/Zede2KnobLaws.h"
#include "dsp/effects/drive/fxShredMasterZede2.h"
#include "dsp/framework/FxRegistry.h"

namespace {
using namespace fxtest;

constexpr float kRate = 44100.f;
constexpr size_t kLen = 16384;
// Measurements skip the first half as start-up and use the remaining 8192 samples, about 186 ms,
// which gives a bin spacing of 44100 / 8192 = 5.38 Hz.
constexpr size_t kFrom = 8192;

// One row of expectations for the shared tests. gain and level are knob indices, and defaults must
// hold one entry per knob. The text and NaN checks also count on 0.6 as the default of both those
// knobs.
struct Pedal {
    const char* id;
    int knobs;
    std::vector<float> defaults;
    int gain, level;
};

const std::vector<Pedal>& pedals() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<Pedal> k = {
        {"RUVE.Axis", 2, {0.6f, 0.6f}, 0, 1},
        {"RUVE.ShredMaster", 5, {0.6f, 0.5f, 0.5f, 0.5f, 0.6f}, 0, 4},
        {"ZA2.ShredMaster", 5, {0.6f, 0.5f, 0.5f, 0.5f, 0.6f}, 0, 4},
    };
    return k;
}

class DrivePedal : public ::testing::TestWithParam<Pedal> {};

TEST_P(DrivePedal, KnobsNamesAndTexts) {
    const Pedal& p = GetParam();
    Rig r(p.id, kRate);
    auto& fx = r.fx();
    ASSERT_EQ(fx.getNumParameters(), p.knobs);
    for (int i = 0; i < p.knobs; ++i) {
        EXPECT_FLOAT_EQ(fx.getParameter(i), p.defaults[size_t(i)]) << i;
        EXPECT_EQ(fx.getParameterName(i), std::to_wstring(i)); // the generation carries no names
    }
    // The level still stands at its default here: 0.6 is shown on a scale of ten as 6.0.
    EXPECT_EQ(fx.getParameterText(p.level), L"6.0");
    fx.setParameter(p.knobs, 0.1f);
    fx.setParameter(-1, 0.1f);
    // The gain is read back after two writes outside the index range and one NaN, so 0.6 proves
    // that none of the three reached it. Only then does the value 7 test the clamp to 1.
    fx.setParameter(p.gain, std::nanf(""));
    EXPECT_FLOAT_EQ(fx.getParameter(p.gain), 0.6f);
    fx.setParameter(p.gain, 7.f);
    EXPECT_EQ(fx.getParameter(p.gain), 1.f);
}

// The level taper (soft-start law, type 3) ends the chain: output follows P(level).
TEST_P(DrivePedal, LevelLaw) {
    const Pedal& p = GetParam();
    const auto x = sine(220.0, 0.1, kRate, kLen);
    double level[2];
    const float knob[2] = {0.5f, 1.f};
    for (int k = 0; k < 2; ++k) {
        Rig r(p.id, kRate);
        r.set(p.level, knob[k]);
        // Waits about 0.68 s after the knob change, so that the measured level belongs to the new
        // setting and not to the move towards it.
        r.settleSamples(30000);
        level[k] = rms(r.run(x), kFrom);
    }
    // Everything ahead of the level stage is the same in both runs and cancels in the ratio, which
    // leaves only the law's own ratio between knob 1 and knob 0.5.
    EXPECT_NEAR(db(level[1] / level[0]), db(Zede2Laws::softStart(1.f) / Zede2Laws::softStart(0.5f)), 0.2) << p.id;
    Rig r(p.id, kRate);
    r.set(p.level, 0.f);
    r.settleSamples(30000);
    // Knob 0 must close the output, not just lower it: 1e-6 is -120 dB.
    EXPECT_LT(rms(r.run(x), kFrom), 1e-6) << p.id;
}

// A faint signal gets more harmonics as the gain rises.
TEST_P(DrivePedal, GainRaisesHarmonics) {
    const Pedal& p = GetParam();
    const auto x = sine(220.0, 0.01, kRate, kLen);
    double harm[2];
    for (int k = 0; k < 2; ++k) {
        Rig r(p.id, kRate);
        r.set(p.gain, float(k));
        r.settle();
        harm[k] = harmonicRatio(r.run(x), kFrom, kLen - kFrom, 220.0, kRate);
    }
    EXPECT_GT(harm[1], harm[0] * 2.0) << p.id;
    // The ratio test alone would accept two tiny values, such as 1e-6 against 1e-5, so the
    // full-gain run must also reach 1 % in absolute terms.
    EXPECT_GT(harm[1], 0.01) << p.id;
}

TEST_P(DrivePedal, HotInputStaysBounded) {
    const Pedal& p = GetParam();
    Rig r(p.id, kRate);
    for (int k = 0; k < p.knobs; ++k) r.set(k, 1.f);
    r.settle();
    // Both signals go through the same rig without a reset, so the noise meets whatever state the
    // hot sine has left.
    for (const auto& x : {sine(110.0, 20.0, kRate, kLen), noise(kLen, 50.f)}) {
        const auto y = r.run(x);
        ASSERT_TRUE(allFinite(y)) << p.id;
        EXPECT_LT(peak(y), 5.f) << p.id;
    }
}

TEST_P(DrivePedal, SameSoundAtEveryBlockSize) {
    const Pedal& p = GetParam();
    const auto x = noise(12000, 0.3f, 5);
    std::vector<float> ref;
    for (int block : {256, 1, 37, 4096, 6000}) {
        Rig r(p.id, kRate, block);
        const auto y = r.run(x);
        // The first size in the list, 256, supplies the reference; the others are compared with
        // it.
        if (ref.empty()) {
            ref = y;
            continue;
        }
        float maxDiff = 0.f;
        for (size_t i = 0; i < y.size(); ++i) maxDiff = std::max(maxDiff, std::fabs(y[i] - ref[i]));
        // The tolerance is 80 dB under the reference peak: a peak of 0.5 allows 5e-5. The 1e-3
        // floor keeps it from shrinking to nothing on a very quiet output.
        EXPECT_LT(maxDiff, 1e-4f * std::max(peak(ref), 1e-3f)) << p.id << " block " << block;
    }
}

// A power switch resets the pedal without a thump, also at the highest rates.
TEST_P(DrivePedal, PowerOnIsQuiet) {
    const Pedal& p = GetParam();
    for (float rate : DSPLib::kSupportedRates) {
        test::RateGuard g(rate);
        DSPLib::MultiChannelFx fx(p.id);
        fx.setChannels(1);
        fx.setSampleRate(rate);
        // Nothing is run between power-on and the loop, so the very first block already counts
        // towards worst.
        fx.powerOn(true);
        std::vector<float> buf(256);
        float* io[1] = {buf.data()};
        float worst = 0.f;
        for (int b = 0; b < 64; ++b) {
            // The holder writes its output into this same buffer, so without the fill each block
            // would be fed the previous block's output instead of silence.
            std::fill(buf.begin(), buf.end(), 0.f);
            fx.process(DSPLib::MultiChannelFx::ProcessParam{1, 256, io, io, nullptr});
            worst = std::max(worst, peak(buf));
        }
        EXPECT_LT(worst, 1e-3f) << p.id << " at " << rate;
    }
}

INSTANTIATE_TEST_SUITE_P(Pedals, DrivePedal, ::testing::ValuesIn(pedals()), [](const auto& info) {
    std::string s = info.param.id;
    for (char& c : s)
        if (c == '.') c = '_';
    return s;
});

TEST(FuzzTransferCurve, ClipsAndInverts) {
    struct Row {
        float x, y, tol;
    };
    // A tolerance of 0 marks the clipped ends, which must be hit exactly: +0.9614693 for negative
    // input and -1.5114557 for positive, hence the inversion. The curve is not centred either: an
    // input of 0 gives about -0.827, a constant offset that a later high-pass has to remove.
    for (const Row r : {Row{-0.5f, 0.9614693f, 0.f}, Row{-0.002f, 0.9614693f, 0.f}, Row{-0.001f, 0.133f, 0.002f},
                        Row{0.f, -0.8271f, 1e-4f}, Row{0.001f, -1.5114557f, 0.f}, Row{0.1f, -1.5114557f, 0.f},
                        Row{1.f, -1.5114557f, 0.f}, Row{-1e30f, 0.9614693f, 0.f}, Row{1e30f, -1.5114557f, 0.f}})
        EXPECT_NEAR(DriveCurves::fuzzTransfer(r.x), r.y, r.tol) << r.x;
}

// The buffer form (four lanes, float thresholds) gives the per-sample curve's bits, at the
// branch and clip edges and their float neighbours, at zeros, infinities and NaN, in every lane.
TEST(FuzzTransferCurve, BufferFormMatchesPerSample) {
    std::vector<float> x = {0.f, -0.f, INFINITY, -INFINITY, NAN, 1e30f, -1e30f, 1e-30f, -1e-30f};
    for (double edge : {-0.0178, 0.00074, -0.0018}) {
        // Steps back two floats from the edge and then takes five values upward: two below, the
        // edge itself and two above.
        float f = std::nextafter(std::nextafter(float(edge), -1.f), -1.f);
        for (int k = 0; k < 5; ++k, f = std::nextafter(f, 1.f)) x.push_back(f);
    }
    // Together with the 9 special values and 15 edge values this makes 425 inputs, 106 groups of
    // four and one left over, so the end of the buffer is covered as well.
    for (int i = 0; i <= 400; ++i) x.push_back(-0.02f + 1e-4f * float(i)); // through both clips
    std::vector<float> y = x;
    DriveCurves::fuzzTransfer(y.data(), int(y.size()));
    for (size_t i = 0; i < x.size(); ++i) {
        const float want = DriveCurves::fuzzTransfer(x[i]);
        // Compares bits because == would call 0 and -0 equal and would reject a NaN that matches.
        EXPECT_EQ(std::memcmp(&want, &y[i], sizeof want), 0) << "x " << x[i] << " got " << y[i] << " want " << want;
    }
}

TEST(ShredMasterZede2, GainLawInDecibels) {
    test::RateGuard g(kRate);
    DSPLib::MultiChannelFx fx("ZA2.ShredMaster");
    auto* sm = dynamic_cast<fxShredMasterZede2*>(fx.instance(0));
    ASSERT_NE(sm, nullptr);
    // At the default gain of 0.6: 10^(-8.230379 / 20) = 0.3877, the linear value checked next.
    EXPECT_NEAR(sm->gainDb(), -8.230379f, 1e-4f);
    EXPECT_NEAR(sm->linearGain(), 0.387687f, 1e-5f);
    fx.setParameter(0, 1.f);
    // Read straight after the knob is set, with no audio processed in between, so the setter
    // itself must update the gain. Full gain lies just above unity, about +0.03 dB.
    EXPECT_NEAR(sm->linearGain(), 1.0039406f, 1e-6f);
    fx.setParameter(0, 0.f);
    EXPECT_NEAR(sm->gainDb(), -38.f, 1e-5f);
}

// Bass and treble lift their bands in both generations.
TEST(ShredMasterPair, ToneControlsMoveTheirBands) {
    struct Band {
        int knob;
        double freq;
    };
    for (const char* id : {"RUVE.ShredMaster", "ZA2.ShredMaster"})
        for (const Band b : {Band{1, 100.0}, Band{3, 5000.0}}) {
            double level[2];
            for (int k = 0; k < 2; ++k) {
                Rig r(id, kRate);
                r.set(b.knob, float(k));
                r.settle();
                const auto y = r.run(sine(b.freq, 0.1, kRate, kLen));
                // Only the amplitude at the test frequency is read, so harmonics added by the
                // distortion cannot pass for a tone control's lift.
                level[k] = amplitudeAt(y, kFrom, kLen - kFrom, b.freq, kRate);
            }
            EXPECT_GT(db(level[1] / level[0]), 3.0) << id << " knob " << b.knob;
        }
}

// Energy that folds back below a 3 kHz tone (where no harmonic lies), over the tone.
double aliasBelow3k(const std::vector<float>& y) {
    // Harmonics of 3 kHz start at 6 kHz, so what appears lower down has folded at the sample rate:
    // the 14th, 42000 Hz, lands on 2100 Hz and the 15th, 45000 Hz, on 900 Hz.
    const double f0 = amplitudeAt(y, kFrom, kLen - kFrom, 3000.0, kRate);
    double alias = 0.0;
    // Steps by one bin, 5.38 Hz, and stops at 2700 Hz to keep leakage from the tone itself out of
    // the sum.
    for (double f = 100.0; f < 2700.0; f += kRate / double(kLen - kFrom)) {
        const double a = amplitudeAt(y, kFrom, kLen - kFrom, f, kRate);
        alias += a * a;
    }
    return db(std::sqrt(alias) / f0);
}

// The fuzz runs oversampled: it folds back far less than the same chain run at the base rate.
TEST(AxisFuzz, OversamplingHoldsAliasingDown) {
    const auto x = sine(3000.0, 0.2, kRate, kLen);
    Rig r("RUVE.Axis", kRate);
    const double model = aliasBelow3k(r.run(x));

    test::RateGuard g(kRate);
    FiltOnePole inHP, postHP, postLP;
    inHP.setHPF(20.f);
    postHP.setHPF(60.f);
    postLP.setLPF(1000.f);
    GainKnob gain;
    gain.setKnobData(RuveDriveTables::fuzzVol_44);
    // The same gain as the pedal's default, so both chains drive the curve equally hard. The level
    // knob is left out here, as a plain scale factor cancels in the ratio to the tone.
    gain.setKnob(0.6f);
    gain.snapToTargets();
    std::vector<float> y = x;
    const int n = int(y.size());
    inHP.HPF_Process(y.data(), y.data(), n);
    gain.process(y.data(), y.data(), unsigned(n));
    DriveCurves::fuzzTransfer(y.data(), n);
    // This high-pass must follow the curve, since it takes out the offset the curve adds even at
    // zero input.
    postHP.HPF_Process(y.data(), y.data(), n);
    postLP.LPF_Process(y.data(), y.data(), n);
    const double plain = aliasBelow3k(y);
    // Demands at least 6 dB, so the folded part relative to the tone must be no more than about
    // half as large as in the plain chain.
    EXPECT_LT(model, plain - 6.0) << "oversampled " << model << " dB, plain " << plain << " dB";
}

// A rate without its own table uses the 44100 Hz one, whatever rate came before.
TEST(AxisFuzz, UnlistedRateDoesNotDependOnHistory) {
    const auto x = noise(8192, 0.2f, 3);
    Rig direct("RUVE.Axis", 32000.f);
    // Rendered before the second rig exists, so the changes to the shared rate further down cannot
    // touch it.
    const auto a = direct.run(x);
    Rig moved("RUVE.Axis", 48000.f);
    moved.fx().setSampleRate(32000.f);
    // The second rig was built for 48000 Hz, so the shared rate is moved by hand along with the
    // holder's, both ahead of the power-on that resets the pedal.
    LibCommon::sampleRate = 32000.f;
    moved.fx().powerOn(true); // the reset clears what the old rate left
    moved.settleSamples(24000);
    const auto b = moved.run(x);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-5f) << i;
}

} // namespace
