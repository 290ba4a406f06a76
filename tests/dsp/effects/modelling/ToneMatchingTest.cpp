/*
 * Drives the tone matching effect through its command knob, its binary data and its audio path,
 * and checks the spectrum analyser on its own. A full pass learns a source and a target from pink
 * noise, builds a filter and compares the band levels of the result. Shorter tests load spectra or
 * taps directly and so skip the learning. Builds run apart from the calls that request them, so a
 * test waits for the build before it reads or plays the result. Taps and spectra both hold 2048
 * floats, hence the 8192 bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

#include "dsp/blocks/fft/OVFFTWrapper.h"
#include "dsp/blocks/filters/FiltBiquad.h"
#include "support/EffectRig.h"
#include "dsp/effects/modelling/FreqResponseDiff.h"
#include "dsp/effects/modelling/ToneMatching.h"
#include "support/RateGuard.h"

using namespace dyntest;

namespace {
// Pink noise (Kellet's three-pole approximation of a -3 dB/octave slope).
std::vector<float> pink(size_t n, unsigned seed) {
    // The fixed seed makes each signal repeatable, while different seeds give signals that share
    // only their spectrum.
    std::mt19937 g(seed);
    std::normal_distribution<float> d(0.f, 1.f);
    std::vector<float> v(n);
    float b0 = 0, b1 = 0, b2 = 0;
    for (auto& x : v) {
        const float w = d(g);
        b0 = 0.99765f * b0 + w * 0.0990460f;
        b1 = 0.96300f * b1 + w * 0.2965164f;
        b2 = 0.57000f * b2 + w * 1.0526913f;
        x = 0.05f * (b0 + b1 + b2 + w * 0.1848f);
    }
    return v;
}

std::vector<float> lowPassed(std::vector<float> x, float fs, float hz) {
    // setLP takes no sample rate, so the guard carrying fs has to exist before the filter is set
    // up.
    test::RateGuard rg(fs);
    FiltBiquad lp;
    lp.setLP(0.f, hz, 0.7f);
    lp.process(x.data(), x.data(), int(x.size()));
    return x;
}

// Average power spectrum (Hann, 4096 points) in dB, from sample `from` on.
std::vector<double> spectrumDb(const std::vector<float>& x, size_t from) {
    OVFFTWrapper f;
    f.status_init(4096, OVFFTWrapper::kHann);
    std::vector<double> acc(2048, 0.0);
    std::vector<float> m(2048);
    int frames = 0;
    // Frames overlap by half and only whole frames count: 44100 samples give 20. Powers are summed
    // and converted to dB at the end, so loud frames weigh more than they would in a mean of dB
    // values.
    for (size_t pos = from; pos + 4096 <= x.size(); pos += 2048, ++frames) {
        f.forward_transform(x.data() + pos);
        f.get_magnitude(m.data(), 2048);
        for (int k = 0; k < 2048; ++k) acc[size_t(k)] += double(m[size_t(k)]) * m[size_t(k)];
    }
    // A signal shorter than one frame leaves frames at 0; the two max calls then give -300 dB
    // instead of a division by zero or a log of zero.
    for (auto& a : acc) a = 10.0 * std::log10(std::max(a / std::max(frames, 1), 1e-30));
    return acc;
}

// Mean of a dB spectrum over one third of an octave around hz.
double bandDb(const std::vector<double>& s, double hz, double fs) {
    // The band reaches a sixth of an octave to each side. At 1000 Hz and 44100 Hz the edges of 891
    // and 1122 Hz become bins 82 to 104, both included.
    const int k0 = int(hz / std::pow(2.0, 1.0 / 6.0) * 4096.0 / fs), k1 = int(hz * std::pow(2.0, 1.0 / 6.0) * 4096.0 / fs);
    double sum = 0.0;
    for (int k = k0; k <= k1; ++k) sum += s[size_t(k)];
    return sum / double(k1 - k0 + 1);
}

void command(Rig& r, int c) { r.set(0, float(c) / 1000.f + 0.0001f); }

std::vector<float> lowPassTaps() {
    std::vector<float> h(2048, 0.f);
    // A decay over 64 taps whose sum, the gain at 0 Hz, is about 0.53; the other taps stay zero.
    for (int i = 0; i < 64; ++i) h[size_t(i)] = 0.5f * std::exp(-float(i) / 8.f) / 8.f;
    return h;
}
} // namespace

TEST(ToneMatching, FullLearningPassMatchesTheTargetShape) {
    const float fs = 44100.f;
    Rig r("zema.toneMatching", fs);
    auto* t = r.as<ToneMatching>();
    ASSERT_NE(t, nullptr);
    command(r, 0);
    command(r, 100);
    std::vector<float> src = pink(size_t(3 * fs), 1);
    r.run(src);
    command(r, 101);
    command(r, 200);
    std::vector<float> tgt = lowPassed(pink(size_t(3 * fs), 2), fs, 1500.f);
    r.run(tgt);
    command(r, 201);
    command(r, 300);
    // Command 300 starts the filter build, so readiness means nothing until the wait has returned.
    ASSERT_TRUE(t->waitForBuild(20000));
    EXPECT_TRUE(t->isReady());
    command(r, 400);
    ASSERT_TRUE(t->waitForBuild(20000));
    const std::vector<float> probe = pink(size_t(4 * fs), 3);
    const std::vector<float> y = r.render(probe);
    const std::vector<float> want = lowPassed(pink(size_t(4 * fs), 4), fs, 1500.f);
    // The first 8192 samples are left out so that filter start-up does not count. Probe and
    // reference use different seeds, so only their spectra can be compared.
    const auto sy = spectrumDb(y, 8192), sw = spectrumDb(want, 8192);
    std::vector<double> diff;
    for (double f = 100.0; f <= 8000.0; f *= std::pow(2.0, 1.0 / 3.0)) diff.push_back(bandDb(sy, f, fs) - bandDb(sw, f, fs));
    double mean = 0.0;
    // Removing the mean leaves the overall level untested: an output 5 dB too loud in every band
    // passes, but a single band more than 2 dB off that mean fails.
    for (double d : diff) mean += d / double(diff.size());
    for (size_t i = 0; i < diff.size(); ++i) EXPECT_NEAR(diff[i], mean, 2.0) << "band " << i;
}

TEST(ToneMatching, CommandsFollowTheirConditions) {
    Rig r("zema.toneMatching", 44100.f);
    auto* t = r.as<ToneMatching>();
    EXPECT_EQ(t->state(), 0);
    command(r, 100); // already learning the source: no reset, not learned
    EXPECT_FALSE(t->sourceLearned());
    // No audio is fed in this test, so command 300 has no spectra to work from: the wait succeeds
    // and yet no filter is ready.
    for (int c : {101, 200, 201, 300}) command(r, c);
    ASSERT_TRUE(t->waitForBuild(5000));
    EXPECT_FALSE(t->isReady());
    EXPECT_EQ(t->state(), 1);
    r.set(0, 0.0999f); // c = 99: recorded, ignored
    EXPECT_EQ(t->lastCommand(), 99);
    EXPECT_EQ(t->state(), 1);
    r.set(0, 0.1005f);
    EXPECT_EQ(t->lastCommand(), 100);
    EXPECT_EQ(t->state(), 0);
    EXPECT_TRUE(t->sourceLearned());
    command(r, 202);
    EXPECT_EQ(t->state(), 2);
    command(r, 0);
    EXPECT_EQ(t->state(), 5);
}

TEST(ToneMatching, DryWhereNoFilterPlays) {
    // Matching without a filter, the off state, and source learning all pass the input unchanged.
    for (int c : {400, 0, 300}) {
        Rig r("zema.toneMatching", 48000.f);
        command(r, 0);
        command(r, c);
        r.as<ToneMatching>()->waitForBuild(5000);
        const std::vector<float> x = pink(8192, 5);
        // Exact equality, because a dry path that scaled or filtered even slightly would already
        // be wrong here.
        EXPECT_EQ(r.render(x), x) << c;
    }
}

TEST(ToneMatching, StoredRateResamplesTheLoadedFilter) {
    // {run rate, knob 9, expected compensation, taps used as loaded}
    for (auto [fs, stored, comp, asLoaded] : {std::tuple{48000.f, 44100.f, 0.919f, false},
                                             {96000.f, 48000.f, 0.5f, false},
                                             {48000.f, 48000.f, 1.f, true},
                                             {48000.f, 0.f, 1.f, true},
                                             {48000.f, -1.f, 1.f, true}}) {
        Rig r("zema.toneMatching", fs);
        auto* t = r.as<ToneMatching>();
        std::vector<float> h = lowPassTaps();
        ASSERT_TRUE(t->setBinaryData(0, h.data(), 8192));
        r.set(9, stored);
        ASSERT_TRUE(t->waitForBuild(5000));
        // The expected factor is the stored rate over the running rate: 44100 / 48000 = 0.919 and
        // 48000 / 96000 = 0.5. A stored rate of 0 or -1 counts as no rate and leaves the taps as
        // they are.
        EXPECT_NEAR(t->compensation(), comp, comp == 0.5f ? 0.04f : 0.01f) << fs << " " << stored; // interpolating a short filter keeps less energy
        std::vector<float> z(64, 0.f);
        // The playing values are read only after some audio has been processed, since a finished
        // build is taken up by the audio path.
        r.run(z);
        EXPECT_NEAR(t->playingCompensation(), t->compensation(), 1e-6f);
        if (asLoaded) {
            EXPECT_EQ(std::vector<float>(t->playingTaps(), t->playingTaps() + 2048), h);
        }
        std::vector<float> back(2048);
        ASSERT_TRUE(t->getBinaryData(0, back.data(), 8192)); // the stored taps, not the resampled ones
        EXPECT_EQ(back, h);
    }
    Rig r("zema.toneMatching", 48000.f);
    const auto range = r.fx.getParameterTypeAndValueList(9);
    EXPECT_EQ(range.type, 0);
    ASSERT_EQ(range.values.size(), 2u);
    EXPECT_LE(range.values[0], 0.f);
    EXPECT_GE(range.values[1], 96000.f);
}

TEST(ToneMatching, BinaryDataRefusesBadInputAndKeepsTheCallersArray) {
    Rig r("zema.toneMatching", 44100.f);
    auto* t = r.as<ToneMatching>();
    // One value more than a spectrum needs, so that the refused size of 8196 bytes still lies
    // inside the array.
    std::vector<float> v(2049, -6.f), out(2048);
    EXPECT_FALSE(t->getBinaryData(0, out.data(), 8192)); // nothing computed or loaded
    ASSERT_TRUE(t->getRealtimeData(0, out.data(), 8192));
    EXPECT_TRUE(std::isinf(out[10]) && out[10] < 0.f);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (auto [id, size, bad] : {std::tuple{1, 8191, 0.f}, {1, 8196, 0.f}, {3, 8192, 0.f}, {0, 8192, nan},
                                 {1, 8192, inf}, {2, 8192, nan}, {2, 8192, 1e6f}}) {
        std::vector<float> w = v;
        // A bad value of 0 marks the rows whose size or id is the error, and the data stays valid
        // there. NaN compares unequal to 0 and is therefore written.
        w[7] = bad == 0.f ? w[7] : bad;
        EXPECT_FALSE(t->setBinaryData(id, w.data(), size)) << id << " " << size << " " << bad;
    }
    EXPECT_FALSE(t->sourceLearned());
    EXPECT_FALSE(t->isReady());
    EXPECT_FALSE(t->setBinaryData(0, nullptr, 8192));
    // dB spectra round-trip through realtime data, and the caller's values stay dB.
    for (size_t k = 0; k < 2048; ++k) v[k] = -40.f + 0.01f * float(k);
    const std::vector<float> sent = v;
    ASSERT_TRUE(t->setBinaryData(1, v.data(), 8192));
    ASSERT_TRUE(t->setBinaryData(2, v.data(), 8192));
    // The setter takes a non-const pointer, so this shows that any conversion from dB happens
    // outside the caller's array.
    EXPECT_EQ(v, sent);
    EXPECT_TRUE(t->sourceLearned() && t->targetLearned());
    // Realtime ids sit one below the binary ids: data written as 1 and 2 is read back as 0 and 1.
    for (int id : {0, 1}) {
        ASSERT_TRUE(t->getRealtimeData(id, out.data(), 8192));
        for (size_t k = 0; k < 2048; k += 97) EXPECT_NEAR(out[k], sent[k], 1e-3f) << id;
    }
    EXPECT_FALSE(t->getRealtimeData(3, out.data(), 8192));
    EXPECT_EQ(r.fx.realtimeDataSize(2), 8192);
    EXPECT_EQ(r.fx.realtimeDataSize(3), 0);
}

TEST(ToneMatching, SilentSpectraGiveAFiniteFilter) {
    // A silent source: every ratio is 1. A silent target band: the level factor is 1.
    for (auto [src, tgt] : {std::pair{-400.f, -20.f}, {-20.f, -400.f}, {-400.f, -400.f}}) {
        Rig r("zema.toneMatching", 44100.f);
        auto* t = r.as<ToneMatching>();
        std::vector<float> s(2048, src), g(2048, tgt);
        ASSERT_TRUE(t->setBinaryData(1, s.data(), 8192));
        ASSERT_TRUE(t->setBinaryData(2, g.data(), 8192));
        // The spectra were written directly, so the learning commands can be left out before 300.
        command(r, 0);
        command(r, 300);
        ASSERT_TRUE(t->waitForBuild(20000));
        ASSERT_TRUE(t->isReady());
        std::vector<float> h(2048);
        ASSERT_TRUE(t->getBinaryData(0, h.data(), 8192));
        double e = 0.0;
        for (float x : h) {
            ASSERT_TRUE(std::isfinite(x));
            e += double(x) * x;
        }
        EXPECT_GT(e, 0.0);
        std::vector<float> d(2048);
        ASSERT_TRUE(t->getRealtimeData(2, d.data(), 8192));
        if (src < -300.f) {
            // With a ratio of 1 the curve reads -20 log10(2211.84), about -66.9 dB, not 0 dB.
            EXPECT_NEAR(d[100], -20.f * std::log10(2211.84f), 0.1f); // ratio 1
        }
    }
}

TEST(ToneMatching, NewTapsKeepTheFilterHistory) {
    // A filter change mid-signal steps no further than the two filters' own outputs differ.
    const float fs = 44100.f;
    const std::vector<float> x = sine(fs, 200.f, 0.5f, 8192);
    std::vector<float> a = lowPassTaps(), b = a;
    for (auto& v : b) v *= 1.05f;
    // Reference output of one unchanging filter, from a fresh rig so that no state carries over
    // between the two renders.
    auto steady = [&](const std::vector<float>& h) {
        Rig r("zema.toneMatching", fs);
        r.as<ToneMatching>()->setBinaryData(0, const_cast<float*>(h.data()), 8192);
        command(r, 400);
        r.as<ToneMatching>()->waitForBuild(5000);
        return r.render(x);
    };
    const std::vector<float> ya = steady(a), yb = steady(b);
    Rig r("zema.toneMatching", fs);
    auto* t = r.as<ToneMatching>();
    t->setBinaryData(0, a.data(), 8192);
    command(r, 400);
    t->waitForBuild(5000);
    std::vector<float> y(x.size());
    const size_t swap = 4096;
    for (size_t pos = 0; pos < x.size(); pos += 256) {
        if (pos == swap) {
            t->setBinaryData(0, b.data(), 8192);
            // Waiting here puts the new taps in place for the block at sample 4096; otherwise the
            // change could land in a later block and the window checked below would miss it.
            ASSERT_TRUE(t->waitForBuild(5000));
        }
        float* in[1] = {const_cast<float*>(x.data()) + pos};
        float* out[1] = {y.data() + pos};
        r.fx.process(IFxCommon::ProcessParam{1, 256, in, out, in});
    }
    double own = 0.0, natural = 0.0;
    for (size_t i = 2048; i < x.size(); ++i) {
        own = std::max(own, double(std::fabs(ya[i] - yb[i])));
        natural = std::max(natural, double(std::fabs(ya[i] - ya[i - 1])));
    }
    // If the new taps work on the old input history, the step at the change is at most the step of
    // the first filter's output plus the gap between the two outputs, which is natural + own.
    // Clearing the history could exceed that bound.
    for (size_t i = swap - 4; i < swap + 64; ++i) EXPECT_LE(std::fabs(y[i] - y[i - 1]), natural + own + 1e-4) << i;
    for (size_t i = swap + 64; i < x.size(); ++i) EXPECT_NEAR(y[i], yb[i], 1e-4) << i;
}

// The last row is one sample short of 32768 and must read 0, so the spectrum appears only once
// that many samples are in. The 7232 extra samples of the second row must not change the reading.
TEST(FreqResponseDiff, AFullScaleSineOnABinReadsZeroDb) {
    // {bin of the sine, samples fed before the capture, expected normalised magnitude}
    for (auto [bin, fed, want] : {std::tuple{100, 32768, 1.f}, {700, 40000, 1.f}, {100, 32767, 0.f}}) {
        FreqResponseDiff a;
        std::vector<float> x(static_cast<size_t>(fed));
        // The frequency is bin / 4096 cycles per sample, exactly on a bin, so the peak is not
        // spread between neighbours.
        for (size_t n = 0; n < x.size(); ++n) x[n] = float(std::sin(2.0 * M_PI * bin * double(n) / 4096.0));
        for (size_t pos = 0; pos < x.size(); pos += 512) a.process(x.data() + pos, int(std::min<size_t>(512, x.size() - pos)));
        a.SetMode(2);
        std::vector<float> s(2048);
        a.GetSourceMag(s.data());
        EXPECT_NEAR(s[size_t(bin)], want, 0.01f) << bin << " " << fed;
        EXPECT_LT(s[size_t(bin) + 40], 0.01f);
    }
}
