/*
 * Drives the cabinet effect through the common effect interface, created by its registered id, and
 * judges it by its output, parameter texts and meters. The Cab harness brings an instance up at a
 * given rate and feeds it whole signals in blocks of a chosen length. Many tests run two instances
 * on the same repeatable noise and compare them, so a difference can only come from the settings,
 * rate or block length under test. The room is muted unless a test asks for it, which leaves the
 * microphones alone in the output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dsp/effects/amps_designer/HDEngineCab.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/IFxCommon.h"
#include "support/EffectRig.h"
#include "support/RateGuard.h"

namespace {

using Signal = std::vector<float>;

// The seed is fixed by default, so separate calls return identical samples and renders of
// different instances can be compared one by one.
Signal noise(size_t n, float amp, uint32_t seed = 3)
{
    return fxrig::xorshiftNoise(n, amp, seed);
}

Signal sine(double f, double amp, float rate, size_t n)
{
    Signal x(n);
    for (size_t i = 0; i < n; ++i) x[i] = float(amp * std::sin(2.0 * M_PI * f * double(i) / rate));
    return x;
}

// Owns one running effect. The guard is declared before the effect, so it is constructed first and
// destroyed last, and the effect is created and released within the guard's lifetime.
struct Cab {
    test::RateGuard guard;
    std::unique_ptr<IFxCommon> fx;

    explicit Cab(float rate, const char* id = "ZA2.HDEngineCab", bool muteRoom = true) : guard(rate), fx(DSPLib::CreateFx(id))
    {
        EXPECT_TRUE(fx);
        fx->setSampleRate(rate);
        fx->fxOnSampleRateChanged();
        fx->powerOn(true);
        if (muteRoom) fx->setParameter(16, 1.f);
    }
    // Plays a fifth of a second of silence, 9600 samples at 48 kHz, and discards the result, so
    // that start-up and parameter changes are over before a test measures.
    void settle(float rate)
    {
        Signal z(size_t(rate / 5), 0.f);
        stereo(z, z, 512);
    }
    // Stereo call in blocks; returns left and right.
    std::pair<Signal, Signal> stereo(const Signal& l, const Signal& r, int block)
    {
        Signal a = l, b = r;
        for (size_t pos = 0; pos < a.size(); pos += size_t(block)) {
            // The last block may be shorter: 48000 samples in blocks of 512 end with one of 384.
            const int m = int(std::min<size_t>(size_t(block), a.size() - pos));
            float* io[2] = {a.data() + pos, b.data() + pos};
            // Input and output share the same pointers, so the effect runs in place on the copies
            // and the caller's signals stay unchanged.
            IFxCommon::ProcessParam p{2, m, io, io, nullptr};
            fx->process(p);
        }
        return {a, b};
    }
    Signal mono(const Signal& x, int block)
    {
        Signal a = x;
        for (size_t pos = 0; pos < a.size(); pos += size_t(block)) {
            const int m = int(std::min<size_t>(size_t(block), a.size() - pos));
            float* io[1] = {a.data() + pos};
            IFxCommon::ProcessParam p{1, m, io, io, nullptr};
            fx->process(p);
        }
        return a;
    }
};

double maxDiff(const Signal& a, const Signal& b)
{
    double d = 0;
    for (size_t i = 0; i < a.size(); ++i) d = std::max(d, double(std::fabs(a[i] - b[i])));
    return d;
}

// A sum of squares, not a mean, so it grows with length; `from` skips the start of a render.
double energy(const Signal& x, size_t from = 0)
{
    double s = 0;
    for (size_t i = from; i < x.size(); ++i) s += double(x[i]) * x[i];
    return s;
}

TEST(HDEngineCab, BothIdsAvailable)
{
    EXPECT_TRUE(DSPLib::IsFxAvailable("ZA2.HDEngineCab"));
    EXPECT_TRUE(DSPLib::IsFxAvailable("ZA2.KorvexCab"));
    Cab c(48000.f);
    EXPECT_EQ(c.fx->getNumParameters(), 19);
    // Zeroed first, so the mode of 2 has to come from the call.
    FxCapability cap{};
    c.fx->capability(cap);
    EXPECT_EQ(cap.mode, 2);
}

// The muted second microphone's make-up: defaults equal both SM57s centred and unmuted.
TEST(HDEngineCab, DefaultsEqualTwoCentredMicrophones)
{
    for (float rate : {44100.f, 48000.f}) {
        Cab a(rate), b(rate);
        b.fx->setParameter(9, 0.f);
        b.fx->setParameter(11, 0.f);
        const Signal x = noise(8192, 0.3f);
        const auto ya = a.stereo(x, x, 256), yb = b.stereo(x, x, 256);
        EXPECT_LT(maxDiff(ya.first, yb.first), 1e-6) << rate;
        EXPECT_LT(maxDiff(ya.second, yb.second), 1e-6) << rate;
        // Two silent renders would also be equal; this rules that out.
        EXPECT_GT(energy(ya.first), 1.0);
    }
}

// With the voicing on, a change of cabinet ran the last cabinet's filter memory through the new
// designs: a blast some 40 dB over what the new cabinet gives. Mic 1 is muted with the change,
// so that the blast is not hidden under it.
TEST(HDEngineCab, ACabinetChangeStartsTheVoicingAfresh)
{
    const float rate = 48000.f;
    const Signal x = noise(size_t(rate), 0.5f), after = noise(size_t(rate / 10), 0.5f, 5);
    const auto setUp = [](Cab& c, float cabinet) {
        // Parameter 0 picks the cabinet and 18 turns the voicing on. Parameter 3 at 0.004 is the
        // setting whose text reads "Bypass (Mic1)".
        for (auto [k, v] : {std::pair{18, 1.f}, {0, cabinet}, {1, 1.f}, {4, 1.f}, {3, 0.004f}}) c.fx->setParameter(k, v);
    };
    const auto peak = [](const Signal& y) {
        float p = 0.f;
        for (float v : y) p = std::max(p, std::abs(v));
        return p;
    };
    Cab moved(rate, "ZA2.HDEngineCab", false), still(rate, "ZA2.HDEngineCab", false);
    // `moved` starts on another cabinet, while `still` is on the destination from the outset and
    // serves as the reference.
    setUp(moved, 0.012f);
    setUp(still, 0.001f);
    for (Cab* c : {&moved, &still}) {
        // A second of noise fills the filter memory before anything is switched.
        c->stereo(x, x, 64);
        c->fx->setParameter(5, 1.f);
    }
    moved.fx->setParameter(0, 0.001f);
    // From here both have the same settings. A factor of 2 is about 6 dB, which leaves room for
    // differing tails but not for a 40 dB jump, a factor of 100.
    EXPECT_LT(peak(moved.stereo(after, after, 64).first), 2.f * peak(still.stereo(after, after, 64).first));
}

TEST(HDEngineCab, PanAndMute)
{
    const float rate = 48000.f;
    const Signal x = noise(19200, 0.3f);
    {
        Cab c(rate);
        c.fx->setParameter(8, 1.f); // mic 1 fully right
        c.settle(rate);
        // A one-channel call returns the left side. With mic 1 panned away from it, and the second
        // microphone and the room muted, nothing should remain.
        const Signal y = c.mono(x, 256);
        EXPECT_LT(energy(y, 4800), 1e-12);
    }
    {
        Cab c(rate);
        c.fx->setParameter(2, 1.f);
        c.settle(rate);
        const auto y = c.stereo(x, x, 256);
        EXPECT_LT(energy(y.first, 4800), 1e-12);
        EXPECT_LT(energy(y.second, 4800), 1e-12);
        EXPECT_EQ(c.fx->getParameterText(2), L"Mute");
    }
}

TEST(HDEngineCab, BlockLengthAndPitchThroughTheRateBridge)
{
    const float rate = 48000.f;
    Cab c(rate);
    const size_t n = 48000;
    const Signal x = sine(1000.0, 0.1, rate, n);
    const auto y = c.stereo(x, x, 512);
    ASSERT_EQ(y.first.size(), n);
    // Frequency from the zero crossings of the second half.
    int crossings = 0;
    size_t first = 0, last = 0;
    // Counts upward crossings only, one per period, and skips the first half so the start does not
    // disturb the measurement.
    for (size_t i = n / 2; i + 1 < n; ++i)
        if (y.first[i] <= 0.f && y.first[i + 1] > 0.f) {
            const size_t at = i;
            if (!crossings) first = at;
            last = at;
            ++crossings;
        }
    // Also keeps the division below from a zero span, since `first` and `last` coincide when there
    // is a single crossing.
    ASSERT_GT(crossings, 100);
    // N crossings enclose N - 1 periods: 500 crossings at 48 samples per period span 23952
    // samples, and 499 * 48000 / 23952 = 1000 Hz.
    const double f = double(crossings - 1) * rate / double(last - first);
    EXPECT_NEAR(f, 1000.0, 2.0);
    // Block length does not change the sound.
    for (float r : {44100.f, 48000.f, 96000.f}) {
        Cab a(r), b(r);
        a.settle(r);
        b.settle(r);
        const Signal z = noise(24000, 0.3f);
        EXPECT_LT(maxDiff(a.stereo(z, z, 64).first, b.stereo(z, z, 1000).first), 1e-5) << r;
    }
}

// Only a host rate other than 44100 Hz is bridged.
TEST(HDEngineCab, BridgesOnlyOtherRates)
{
    for (float rate : {32000.f, 44100.f, 48000.f, 96000.f}) {
        Cab c(rate);
        auto* cab = dynamic_cast<HDEngineCab*>(c.fx.get());
        ASSERT_NE(cab, nullptr);
        EXPECT_EQ(cab->resampling(), rate != 44100.f) << rate;
    }
}

TEST(HDEngineCab, TextsAndMeters)
{
    Cab c(44100.f);
    EXPECT_EQ(c.fx->getParameterText(0), L"4x12 Metal01v3");
    c.fx->setParameter(0, 0.017f);
    EXPECT_EQ(c.fx->getParameterText(0), L"2x12 HD_LOFI");
    c.fx->setParameter(1, 0.f);
    EXPECT_EQ(c.fx->getParameterText(1), L"-Inf dB");
    c.fx->setParameter(1, 0.75f);
    EXPECT_EQ(c.fx->getParameterText(1), L"0.0 dB");
    c.fx->setParameter(3, 0.004f);
    // The cabinet's text depends on the microphone setting too: changing parameter 3 alone
    // replaces it.
    EXPECT_EQ(c.fx->getParameterText(0), L"No HDEngineCab Data");
    EXPECT_EQ(c.fx->getParameterText(3), L"Bypass (Mic1)");
    EXPECT_EQ(c.fx->getParameterText(8), L"0 (Center)");
    c.fx->setParameter(8, 0.f);
    EXPECT_EQ(c.fx->getParameterText(8), L"90.0 L");
    c.fx->setParameter(16, 0.5f);
    EXPECT_EQ(c.fx->getParameterText(16), L"Mute (MicRoom)");
    c.fx->setParameter(18, 0.5f);
    EXPECT_EQ(c.fx->getParameterText(18), L"Studio");
    // NaN is refused and the earlier 0.75 stays.
    c.fx->setParameter(1, std::nanf(""));
    EXPECT_FLOAT_EQ(c.fx->getParameter(1), 0.75f);

    // A fresh instance that has processed nothing: its six meters must report the floor of -60,
    // overwriting the 1 in `v`. A request of the wrong size fails and leaves the buffer as it was.
    Cab m(44100.f);
    for (int id = 0; id < 6; ++id) {
        float v = 1.f;
        EXPECT_TRUE(m.fx->getRealtimeData(id, &v, 4));
        EXPECT_FLOAT_EQ(v, -60.f);
        float w[2] = {5.f, 5.f};
        EXPECT_FALSE(m.fx->getRealtimeData(id, w, 8));
        EXPECT_EQ(w[0], 5.f);
    }
    float v = 0.f;
    EXPECT_FALSE(m.fx->getRealtimeData(6, &v, 4));
    const Signal x = noise(22050, 0.5f);
    m.stereo(x, x, 256);
    EXPECT_TRUE(m.fx->getRealtimeData(0, &v, 4));
    EXPECT_GT(v, -40.f);
}

// Different cabinets and microphones give measurably different spectra.
TEST(HDEngineCab, CabinetsAndMicrophonesDiffer)
{
    const float rate = 44100.f;
    const Signal x = noise(16384, 0.3f);
    // Each render uses a new instance, so no tail of an earlier setting leaks in. 44100 Hz keeps
    // the rate bridge out of the comparison.
    auto render = [&](float cab, float mic) {
        Cab c(rate);
        c.fx->setParameter(0, cab);
        c.fx->setParameter(3, mic);
        return c.stereo(x, x, 512).first;
    };
    const Signal base = render(0.f, 0.f);
    for (auto [cab, mic] : {std::pair{0.004f, 0.f}, std::pair{0.f, 0.002f}, std::pair{0.014f, 0.f}}) {
        const Signal y = render(cab, mic);
        double d = 0;
        for (size_t i = 4096; i < x.size(); ++i) d += double(y[i] - base[i]) * (y[i] - base[i]);
        // The difference is taken sample by sample and set against the base's energy, so 0.01
        // means more than 1 percent, or -20 dB, whatever the level.
        EXPECT_GT(d / energy(base, 4096), 0.01) << cab << " " << mic;
    }
}

// With the room on, a stereo call stays finite at every rate.
TEST(HDEngineCab, RoomFiniteAtEveryRate)
{
    for (float rate : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f}) {
        Cab c(rate, "ZA2.KorvexCab", false);
        c.fx->setParameter(18, 1.f);
        // Half a second of noise at amplitude 1, played in blocks of 333 that do not divide the
        // length evenly. The bound of 20 also catches output that is finite but running away.
        const Signal x = noise(size_t(rate / 2), 1.f);
        const auto y = c.stereo(x, x, 333);
        EXPECT_TRUE(std::all_of(y.first.begin(), y.first.end(), [](float v) { return std::isfinite(v) && std::fabs(v) < 20.f; }));
        EXPECT_TRUE(std::all_of(y.second.begin(), y.second.end(), [](float v) { return std::isfinite(v) && std::fabs(v) < 20.f; }));
    }
}

} // namespace
