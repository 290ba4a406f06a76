// Flangers: delay sweep ranges, LFO rates, channel phase, polarity, minimum delay.
#include "support/EffectRig.h"

#include "dsp/effects/modulation/FlangerFamily.h"

#include <gtest/gtest.h>

using namespace modtest;

namespace {

struct Sweep {
    double loMs, hiMs, periodSamples;
};

// With the feedback at 0 and a ramp in, out = n + sign x mix x (n - d(n)): recover d(n).
Sweep measureSweep(Rig& rig, double mix, double sign, double seconds) {
    rig.start(size_t(rig.rate() * 1.f));
    const size_t n = size_t(double(rig.rate()) * seconds);
    const Channels y = rig.render({ramp(n)}, 256);
    std::vector<double> d;
    double lo = 1e9, hi = -1e9;
    for (size_t i = n / 4; i < n; ++i) {
        const double v = (double(y[0][i]) - double(i)) / (sign * mix);
        d.push_back(double(i) - v);
        lo = std::min(lo, d.back());
        hi = std::max(hi, d.back());
    }
    const double ms = 1000.0 / rig.rate();
    return {lo * ms, hi * ms, meanPeriod(d)};
}

} // namespace

TEST(Flangers, DelaySweepRangesAndRates) {
    struct Case {
        const char* id;
        std::vector<std::pair<int, float>> knobs;
        double sign, loMs, hiMs, hz;
    };
    const Case cases[] = {
        // Pro: depth limited to the manual delay, feedback 0, rate knob 0.4 = 2.935 Hz.
        {"RUVE.FlangerPro", {{3, 0.f}, {2, 0.f}, {1, 1.f}}, 1.0, 0.0, 0.2, 2.935},
        {"RUVE.FlangerPro", {{3, 0.f}, {2, 1.f}, {1, 1.f}, {4, 1.f}}, -1.0, 0.1, 8.1, 2.935},
        // EVH 117: manual 4.1..8.1 ms plus or minus the width, rate 0.1..5 Hz.
        {"RUVE.EVH117", {{3, 0.f}, {0, 1.f}, {1, 1.f}, {2, 1.f}}, 1.0, 4.1, 12.1, 5.0},
        {"ZA2.EVH117", {{3, 0.f}, {0, 0.f}, {1, 0.5f}, {2, 0.2f}}, 1.0, 2.1, 6.1, 1.08},
    };
    for (float fs : {32000.f, 48000.f, 96000.f})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.id << " at " << fs);
            Rig rig(c.id, fs, 1);
            for (auto [i, v] : c.knobs) rig.fx().setParameter(i, v);
            const double mix = std::string(c.id).find("EVH") != std::string::npos ? 0.6 : 0.7;
            const Sweep s = measureSweep(rig, mix, c.sign, 4.0 / c.hz + 1.0);
            EXPECT_NEAR(s.loMs, c.loMs, 0.03);
            EXPECT_NEAR(s.hiMs, c.hiMs, 0.03);
            EXPECT_NEAR(s.periodSamples, fs / c.hz, fs / c.hz * 0.005);
        }
}

TEST(Flangers, Za2ProRateLawAndOneSampleFloor) {
    const struct {
        float knob, hz;
    } rates[] = {{0.f, 0.04f}, {0.5f, 0.32f}, {0.75f, 1.15f}, {1.f, 8.f}};
    for (auto r : rates) {
        Rig rig("ZA2.FlangerPro", 44100.f, 1);
        rig.fx().setParameter(0, r.knob);
        auto* fx = dynamic_cast<FxFlangerProZede2*>(rig.fx().instance(0));
        ASSERT_NE(fx, nullptr);
        EXPECT_NEAR(fx->rate(), r.hz, 1e-5);
    }
    for (float fs : kRates) {
        SCOPED_TRACE(fs);
        Rig rig("ZA2.FlangerPro", fs, 1);
        const std::pair<int, float> knobs[] = {{3, 0.f}, {2, 0.f}, {1, 1.f}, {0, 1.f}};
        for (auto [i, v] : knobs) rig.fx().setParameter(i, v);
        rig.start(size_t(fs) * 2); // the manual delay glides slowly
        const Sweep s = measureSweep(rig, 0.7, 1.0, 1.0);
        EXPECT_GE(s.loMs * fs / 1000.0, 1.0 - 0.02); // ramp rounding
        // The longest manual and depth fit the ring at every rate.
        Rig wide("ZA2.FlangerPro", fs, 1);
        const std::pair<int, float> far[] = {{3, 0.f}, {0, 1.f}, {2, 1.f}};
        for (auto [i, v] : far) wide.fx().setParameter(i, v);
        wide.start(size_t(fs) * 2);
        // The depth follows the manual delay current when it is set.
        wide.fx().setParameter(1, 1.f);
        const Sweep w = measureSweep(wide, 0.7, 1.0, 2.0);
        // 6.1 ms + 0.99 x P(1) x 6.1 ms, a little less at 8 Hz where the LFO smoothing rounds the peaks.
        EXPECT_GT(w.hiMs, 11.5);
        EXPECT_LT(w.hiMs, 6.1 + 0.99 * 1.0009 * 6.1 + 0.03);
    }
}

TEST(Flangers, ChannelPhaseAndRate) {
    // A 100 Hz tone: the comb's gain falls steadily as the delay grows, so each output's envelope
    // follows its delay sweep.
    struct Case {
        const char* id;
        float rateKnob;
        double hz;
        bool antiPhase;
    };
    const Case cases[] = {{"Flanger", 1.f, 10.0, true}, {"RUVE.Flanger", 1.f, 5.0, false}, {"ZA2.Flanger", 0.f, 0.1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const float fs = 44100.f;
        Rig rig(c.id, fs, 2);
        rig.fx().setParameter(0, c.rateKnob);
        rig.start(size_t(fs));
        const size_t n = size_t(fs * (3.0 / c.hz + 0.5));
        const std::vector<float> x = sine(100.f, fs, n);
        const Channels y = rig.render({x, x}, 333);
        std::vector<double> el, er;
        for (size_t i = size_t(fs / 2); i + 441 <= n; i += 441) {
            el.push_back(rms(y[0], i, i + 441));
            er.push_back(rms(y[1], i, i + 441));
        }
        EXPECT_NEAR(meanPeriod(el) * 441.0, fs / c.hz, fs / c.hz * 0.02);
        double ml = 0, mr = 0, cov = 0, vl = 0, vr = 0;
        for (size_t i = 0; i < el.size(); ++i) ml += el[i], mr += er[i];
        ml /= double(el.size());
        mr /= double(er.size());
        for (size_t i = 0; i < el.size(); ++i) {
            cov += (el[i] - ml) * (er[i] - mr);
            vl += (el[i] - ml) * (el[i] - ml);
            vr += (er[i] - mr) * (er[i] - mr);
        }
        const double corr = cov / std::sqrt(vl * vr);
        if (c.antiPhase) EXPECT_LT(corr, -0.8);
        else EXPECT_GT(corr, 0.999);
    }
}

TEST(Flangers, MixZeroPassesTheInputAndProTexts) {
    for (const char* id : {"Flanger", "RUVE.Flanger"}) {
        Rig rig(id, 48000.f, 2);
        rig.fx().setParameter(1, 0.f);
        rig.start(4800);
        const std::vector<float> x = sine(300.f, 48000.f, 4800);
        const Channels y = rig.render({x, x}, 64);
        for (size_t i = 0; i < x.size(); i += 11) ASSERT_NEAR(y[0][i], x[i], 1e-6) << id;
    }
    Rig pro("RUVE.FlangerPro", 48000.f, 2);
    EXPECT_EQ(pro.fx().getParameterText(4), L"Even");
    EXPECT_EQ(pro.fx().getParameterText(4, 1.f), L"Odd");
    EXPECT_EQ(pro.fx().getParameterTypeAndValueList(4).type, 1);
}

// The Pro's sweep positions are formed four at a time ahead of its feedback loop, and a settled
// triangle steps only its counter: blocks of any length, in place and not, give the bits of
// one-sample calls at every rate, through the ring's wrap, with the shortest and the longest
// sweeps and feedback near its top; a stereo holder's two instances in one pass give the bits
// of each channel alone.
TEST(Flangers, Za2ProUnevenBlocksMatchOneSampleCalls) {
    struct Case {
        float manual, depth, feedback, rate;
        bool inPlace;
    };
    const Case cases[] = {{0.5f, 0.6f, 0.6f, 0.4f, false}, {0.f, 1.f, 1.f, 1.f, true}, {1.f, 1.f, 0.9f, 0.f, false},
                          {0.f, 0.f, 0.3f, 0.7f, false}};
    const std::vector<int> uneven = {13, 4, 29, 1, 3, 64, 7, 130, 9, 517};
    for (float fs : kRates) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << fs << " Hz, manual " << c.manual << ", depth " << c.depth
                                            << (c.inPlace ? ", in place" : ""));
            const Channels x = {fxrig::whiteNoise(9000, 5, 0.3f), fxrig::whiteNoise(9000, 6, 0.3f)};
            // Stereo in uneven blocks (both channels' instances in one pass), stereo one sample
            // at a time, and each channel alone in a mono holder.
            Channels y[3];
            for (int run = 0; run < 3; ++run) {
                for (int ch = 0; ch < (run == 2 ? 2 : 1); ++ch) {
                    Rig rig("ZA2.FlangerPro", fs, run == 2 ? 1 : 2);
                    rig.fx().setParameter(2, c.manual);
                    rig.fx().setParameter(1, c.depth);
                    rig.fx().setParameter(3, c.feedback);
                    rig.fx().setParameter(0, c.rate);
                    rig.start();
                    if (run < 2) y[run] = run == 0 ? rig.render(x, uneven, c.inPlace) : rig.render(x, 1, c.inPlace);
                    else y[2].push_back(rig.render({x[size_t(ch)]}, uneven, c.inPlace)[0]);
                }
            }
            for (int run = 1; run < 3; ++run)
                for (size_t ch = 0; ch < 2; ++ch)
                    for (size_t i = 0; i < y[0][ch].size(); ++i)
                        ASSERT_EQ(y[0][ch][i], y[run][ch][i]) << "run " << run << ", channel " << ch << " at " << i;
        }
    }
}

// The sweep flangers form their angles and read positions several samples at a time, and step a
// settled rate's counters to their wrap, while one-sample calls keep the per-sample wrap test:
// blocks of any length, in place and not, give the bits of one-sample calls at every rate, through
// counter and ring wraps, while knobs glide, and after a mono stretch leaves channel 1 behind
// (by one whole sweep period: the counters agree again but the rings' write positions don't).
TEST(Flangers, SweepUnevenBlocksMatchOneSampleCalls) {
    using Knobs = std::vector<std::pair<int, float>>;
    struct Case {
        const char* id;
        int channels;
        Knobs knobs, later; // `later` is set at sample 4000
        bool inPlace;
        int monoDiv; // channel 1 rests for fs / monoDiv samples from sample 2000 (0: never)
    };
    const Case cases[] = {
        // Fastest anti-phase sweep; mix and depth glide later.
        {"Flanger", 2, {{0, 1.f}}, {{1, 0.2f}, {2, 1.f}}, false, 0},
        // Shallow sweep, then the rate glides.
        {"Flanger", 2, {{0, 0.5f}, {2, 0.f}}, {{0, 0.9f}}, true, 80},
        {"RUVE.Flanger", 2, {{0, 1.f}, {2, 1.f}}, {{1, 1.f}}, true, 80},
        // 5 Hz: the rest lasts one sweep period.
        {"RUVE.Flanger", 2, {{0, 1.f}, {2, 1.f}}, {{1, 0.3f}}, false, 5},
        // Shortest delays with the feedback at its top, then the longest, inverted.
        {"RUVE.FlangerPro", 2, {{0, 1.f}, {2, 0.f}, {1, 1.f}, {3, 1.f}}, {{2, 1.f}, {4, 1.f}}, false, 80},
        // Mono; the manual delay glides.
        {"ZA2.EVH117", 1, {{2, 1.f}, {0, 1.f}, {3, 1.f}}, {{0, 0.f}, {1, 0.3f}}, true, 0},
    };
    const std::vector<int> uneven = {13, 4, 29, 1, 3, 64, 7, 130, 9, 517, 256, 300};
    constexpr size_t kLen = 28000, kMonoFrom = 2000, kLater = 4000;
    for (float fs : kRates) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.id << " at " << fs << (c.inPlace ? ", in place" : "")
                                            << ", mono rest fs/" << c.monoDiv);
            const size_t monoTo = c.monoDiv > 0 ? kMonoFrom + size_t(fs) / size_t(c.monoDiv) : kMonoFrom;
            const Channels x = {fxrig::whiteNoise(kLen, 5, 0.3f), fxrig::whiteNoise(kLen, 6, 0.3f)};
            Channels y[2];
            for (int run = 0; run < 2; ++run) {
                Rig rig(c.id, fs, c.channels);
                for (auto [i, v] : c.knobs) rig.fx().setParameter(i, v);
                rig.start();
                auto* fx = rig.fx().instance(0);
                ASSERT_NE(fx, nullptr);
                Channels in = x, out(2, std::vector<float>(kLen));
                Channels& dst = c.inPlace ? in : out;
                size_t pos = 0, k = 0;
                while (pos < kLen) {
                    if (pos == kLater)
                        for (auto [i, v] : c.later) rig.fx().setParameter(i, v);
                    size_t end = pos + size_t(run == 0 ? uneven[k++ % uneven.size()] : 1);
                    for (size_t cut : {kMonoFrom, monoTo, kLater, kLen})
                        if (pos < cut && end > cut) end = cut;
                    const bool mono = c.channels == 1 || (pos >= kMonoFrom && pos < monoTo);
                    float* pi[2] = {in[0].data() + pos, in[1].data() + pos};
                    float* po[2] = {dst[0].data() + pos, dst[1].data() + pos};
                    IFxCommon::ProcessParam p;
                    p.iChannels = mono ? 1 : 2;
                    p.iSamples = int(end - pos);
                    p.ppIn = pi;
                    p.ppOut = po;
                    fx->process(p);
                    pos = end;
                }
                y[run] = dst;
            }
            for (size_t ch = 0; ch < size_t(c.channels); ++ch)
                for (size_t i = 0; i < kLen; ++i)
                    ASSERT_EQ(y[0][ch][i], y[1][ch][i]) << "channel " << ch << " at " << i;
        }
    }
}
