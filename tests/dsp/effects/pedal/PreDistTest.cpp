// The pre-distortion stage and its shared waveshaper: codes, texts, silence at every bias,
// hard clipping, and the generated gain tables.
#include "support/EffectRig.h"

#include "dsp/effects/pedal/PedalGainTables.h"
#include "dsp/effects/pedal/fxZemaDistPreDist.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pedaltest;

namespace {

// Test tones or silence pass through the pre-distortion stage, and the results are judged by RMS
// level, by exact zeros or by a bound on the peak. Knob 8 picks the shaper type by code, and the
// typed instance reports the type and filter frequency that the knobs lead to. The last test
// renders nothing: it recomputes the filter coefficients from corner frequencies and compares them
// with the stored tables.
std::vector<float> tone(float hz, float rate, size_t n, float amp) {
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = amp * std::sin(2.f * float(M_PI) * hz * float(i) / rate);
    return x;
}
// RMS from a start index to the end, which leaves out the settling part. The index must be below
// the size, since the divisor is the number of samples left.
float rmsFrom(const std::vector<float>& x, size_t from) {
    double s = 0.0;
    for (size_t i = from; i < x.size(); ++i) s += double(x[i]) * x[i];
    return float(std::sqrt(s / double(x.size() - from)));
}

TEST(PedalPreDist, CodesAndTexts) {
    PedalRig rig("ZD.PreDist", 44100.f, 1);
    auto& fx = rig.fx();
    auto* d = rig.instance<fxZemaDistPreDist>();
    ASSERT_TRUE(d);
    struct Case {
        float code;
        int type;
    };
    // Codes must match a known value: 0.0035 lies between two codes and is not rounded to either,
    // but falls to type 4, as 0 and 1 do.
    for (const Case c : {Case{0.004f, 0}, Case{0.003f, 1}, Case{0.002f, 2}, Case{0.001f, 3}, Case{0.0035f, 4},
                         Case{0.f, 4}, Case{1.f, 4}}) {
        fx.setParameter(8, c.code);
        EXPECT_EQ(d->shaperType(), c.type) << c.code;
    }
    fx.setParameter(1, 1.f);
    EXPECT_EQ(fx.getParameterText(1), L"1250Hz");
    fx.setParameter(1, 0.999f);
    // The frequency runs from 20 to 1250 Hz along taper curve 0; a point just below the top checks
    // the curve itself and not only its end.
    EXPECT_NEAR(d->filterHz(0), 20.f + 1230.f * Taper::curve(0, 0.999f), 1e-3f);
    // Half travel gives 1250 Hz and full travel 8000 Hz, so this knob is far from linear.
    fx.setParameter(3, 0.5f);
    EXPECT_EQ(fx.getParameterText(3), L"1250Hz");
    fx.setParameter(3, 1.f);
    EXPECT_EQ(fx.getParameterText(3), L"8000Hz");
    // Exactly 0.5 still reads as the lower choice.
    fx.setParameter(4, 0.5f);
    EXPECT_EQ(fx.getParameterText(4), L"Modern");
    fx.setParameter(4, 0.51f);
    EXPECT_EQ(fx.getParameterText(4), L"Vintage");
    EXPECT_EQ(fx.getParameterText(13), L"");
}

TEST(PedalPreDist, SilenceStaysSilentAtEveryBias) {
    for (float rate : {32000.f, 44100.f, 96000.f})
        for (float bias : {0.f, 0.5f, 1.f}) {
            PedalRig rig("ZD.PreDist", rate, 1);
            rig.set({{8, 0.004f}, {7, bias}, {6, 1.f}, {5, 1.f}});
            rig.powerOn();
            const Channels y = rig.render({std::vector<float>(8192, 0.f)}, 256);
            // Equality with zero is strict: whatever offset the bias adds inside the shaper must
            // cancel completely, with no small residue or decaying DC step left in the output.
            for (float v : y[0]) ASSERT_EQ(v, 0.f) << rate << " bias " << bias;
        }
}

TEST(PedalPreDist, ModernTypeTwoClipsHard) {
    PedalRig rig("ZD.PreDist", 44100.f, 1);
    rig.set({{8, 0.002f}, {4, 0.f}, {5, 1.f}});
    rig.powerOn();
    const float quiet = rmsFrom(rig.render({tone(1000.f, 44100.f, 22050, 1.f)}, 256)[0], 11025);
    // An amplitude of 3.981 is 12 dB above the first tone. A linear stage would raise the output
    // by those 12 dB, while hard clipping must hold the rise under 0.5 dB. Only the second half of
    // each render is measured.
    const float loud = rmsFrom(rig.render({tone(1000.f, 44100.f, 22050, 3.981f)}, 256)[0], 11025);
    // Without a real signal level the ratio below would say nothing about clipping.
    EXPECT_GT(quiet, 1e-3f);
    EXPECT_LT(20.f * std::log10(loud / quiet), 0.5f);
}

TEST(PedalPreDist, EveryTypeFiniteAtEveryRate) {
    for (float rate : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f})
        for (float code : {0.004f, 0.003f, 0.002f, 0.001f, 0.f}) {
            PedalRig rig("ZD.PreDist", rate, 1);
            rig.set({{8, code}, {6, 1.f}, {5, 1.f}, {2, 1.f}, {9, 1.f}});
            rig.powerOn();
            // The odd block size ends in a partial block of 200 samples, and the buffers are
            // processed in place.
            const Channels y = rig.render({tone(220.f, rate, 8192, 2.f)}, 333, true);
            for (float v : y[0]) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 100.f) << rate << " " << code;
        }
}

// The generated tables hold the stage's gains and c = 1 - exp(-2 pi f / fs) of its corners.
TEST(PedalPreDist, GainTablesMatchTheStageValues) {
    // One table row as plain numbers: three gains, then two corner frequencies in Hz.
    struct Row {
        double low, mid, high, fa, fb;
    };
    // The 44.1 kHz gains differ from the shared set in the first three rows; the corners are the
    // same in both.
    const Row own44[5] = {{0.01, 0.01, 0.114, 550, 4200},
                          {0.012, 0.016, 0.289, 2220, 5980},
                          {0.0688029975, 0.0968030021, 1, 360, 4130},
                          {0.31893, 0.32293, 1, 80, 1390},
                          {0.667965, 0.647965, 1, 660, 1010}};
    const Row shared[5] = {{0, 0, 0.0084, 550, 4200},
                           {0.0096, 0.0128, 0.231984, 2220, 5980},
                           {0.055042401, 0.0774424002, 0.8, 360, 4130},
                           {0.31893, 0.32293, 1, 80, 1390},
                           {0.667965, 0.647965, 1, 660, 1010}};
    struct Table {
        const float (*t)[5];
        double rate;
        const Row* rows;
    };
    // Three rates share one set of rows, yet their stored coefficients differ because the corners
    // are converted for each rate.
    for (const Table& tb : {Table{PedalTables::gainJCM800_44, 44100, own44}, Table{PedalTables::gainJCM800_48, 48000, shared},
                            Table{PedalTables::gainJCM800_88, 88200, shared}, Table{PedalTables::gainJCM800_96, 96000, shared}})
        for (int r = 0; r < 5; ++r) {
            const Row& w = tb.rows[r];
            // The tolerance of 1e-7 leaves room for rounding the gains to float and little else.
            EXPECT_NEAR(tb.t[r][0], w.low, 1e-7);
            EXPECT_NEAR(tb.t[r][1], w.mid, 1e-7);
            EXPECT_NEAR(tb.t[r][2], w.high, 1e-7);
            // For 550 Hz the coefficient is about 0.0754 at 44.1 kHz and 0.0354 at 96 kHz.
            EXPECT_NEAR(tb.t[r][3], 1.0 - std::exp(-2.0 * M_PI * w.fa / tb.rate), 1e-6) << tb.rate << " row " << r;
            EXPECT_NEAR(tb.t[r][4], 1.0 - std::exp(-2.0 * M_PI * w.fb / tb.rate), 1e-6) << tb.rate << " row " << r;
        }
    // A rate without a table of its own runs on the 44.1 kHz one.
    test::RateGuard guard(32000.f);
    // The lookup takes no argument, so the guard has to set the rate first and stay alive during
    // the call.
    EXPECT_EQ(PedalDist::jcm800Table(), PedalTables::gainJCM800_44);
}

} // namespace
