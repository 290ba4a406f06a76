/*
 * Checks the LFO shapes, its rotary output and the note lengths of DelayBPM. Most LFO tests either
 * measure the waveform (period, peaks, edge lengths) or run two copies through different entry
 * points and demand equal samples. The LFO carries its state, a sample counter plus gliding rate
 * and depth, from call to call. Tests of a steady waveform therefore run a warm-up first, while
 * comparison tests copy the object after its setters so that both start alike. Uneven block
 * lengths are used to show that results do not depend on how a run is cut.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dsp/blocks/lfo/DelayBPM.h"
#include "dsp/blocks/lfo/LFO.h"
#include "dsp/framework/LibCommon.h"

namespace {

constexpr float kFs = 48000.f;

// Gives an LFO that has already run for one second, returned with its state, so the next sample
// continues the waveform instead of starting it. Tests that need exact peaks depend on this,
// because the depth climbs from zero after a start.
LFO settled(int type, float rate, float depth = 1.f)
{
    LFO l;
    l.setSampleRate(kFs);
    l.setType(type);
    l.setRate(rate);
    l.setDepth(depth);
    std::vector<float> warm(48000);
    l.getVector(warm.data(), (int)warm.size()); // glides settle and one full period passes
    return l;
}

// Indices where the signal crosses its mid level upwards.
std::vector<int> upCrossings(const std::vector<float>& v)
{
    // The mid level comes from the signal itself, so depth and offset do not matter. The vector
    // must not be empty, since both iterators are dereferenced.
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    const float mid = 0.5f * (*lo + *hi);
    std::vector<int> idx;
    // A sample resting exactly on the mid level counts as above it, so a plateau there gives one
    // crossing. A crossing at index 0 cannot be seen.
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i - 1] < mid && v[i] >= mid) idx.push_back((int)i);
    return idx;
}

TEST(LFO, EveryShapeHasItsPeriodAndAmplitude)
{
    // 4 Hz at 48 kHz: a period of 12000 samples.
    for (int type = 0; type < LFO::kTypeCount; ++type) {
        SCOPED_TRACE(type);
        LFO l = settled(type, 4.f, 0.5f);
        std::vector<float> v(48000);
        l.getVector(v.data(), (int)v.size());
        const std::vector<int> up = upCrossings(v);
        // One second holds four periods. Three crossings are the least that give two distances to
        // compare, and fewer would leave the loop below with little or nothing to check.
        ASSERT_GE(up.size(), 3u);
        for (size_t i = 1; i < up.size(); ++i) EXPECT_EQ(up[i] - up[i - 1], 12000);
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        // With a depth of 0.5 the peaks must lie at plus and minus 0.5, so the shapes are centred
        // on zero and share one scale.
        EXPECT_NEAR(*hi, 0.5f, 1e-3f);
        EXPECT_NEAR(*lo, -0.5f, 1e-3f);
    }
}

TEST(LFO, TriangleDutyAndSaws)
{
    // A shape, its duty knob and the number of rising samples expected in a period of 12000. For
    // type 0 the knob maps to 0.2..0.8: duty 0 rises for 0.2 x 12000 = 2400 samples, duty 1 for
    // 9600. Types 4 and 5 rise for 0.9 and 0.1 of the period, 10800 and 1200 samples.
    struct Case {
        int type;
        float duty;
        int rising;
    } cases[] = {{0, 0.f, 2400}, {0, 1.f, 9600}, {0, 0.5f, 6000}, {4, 0.f, 10800}, {5, 1.f, 1200}};
    for (const Case& c : cases) {
        LFO l;
        l.setSampleRate(kFs);
        l.setDuty(c.duty);
        if (c.type == 0) {
            EXPECT_FLOAT_EQ(l.getDuty(), 0.2f + 0.6f * c.duty);
        }
        l.setType(c.type);
        l.setRate(4.f);
        l.setDepth(1.f);
        // Three periods let the glides settle; the measured buffer is then exactly one period, so
        // the count of rising steps does not depend on where it begins.
        std::vector<float> warm(12000 * 3), v(12000);
        l.getVector(warm.data(), (int)warm.size());
        l.getVector(v.data(), 12000);
        int rising = 0;
        for (int i = 1; i < 12000; ++i) rising += v[i] > v[i - 1];
        // The tolerance of 2 covers the step across the buffer's ends, which is not counted, and
        // rounding at the turning points.
        EXPECT_NEAR(rising, c.rising, 2) << c.type << " duty " << c.duty;
    }
}

TEST(LFO, TypeSelectionAndNames)
{
    LFO l;
    l.setType(9);
    EXPECT_EQ(l.getType(), 0);
    EXPECT_STREQ(l.getTypeName(), L"Triangle");
    l.setType(6);
    EXPECT_STREQ(l.getTypeName(), L"Cosine");
    l.setType(3);
    EXPECT_STREQ(l.getTypeName(), L"Rounded Pulse");
    l.setType(-2);
    EXPECT_STREQ(l.getTypeName(), L"??");

    // Types 7 and 8 must give identical samples at equal settings, not merely similar ones.
    LFO a = settled(7, 3.f), b = settled(8, 3.f);
    std::vector<float> va(5000), vb(5000);
    a.getVector(va.data(), 5000);
    b.getVector(vb.data(), 5000);
    EXPECT_EQ(va, vb);
}

TEST(LFO, DepthGlidesUpAfterReset)
{
    LFO l = settled(1, 2.f);
    l.reset();
    EXPECT_EQ(l.getCount(), 0);
    float v[100];
    // One sample moves the depth 1% of the way from 0 to 1, to 0.01. After 99 more the remainder
    // is 0.99 to the power of 100, about 0.366, so the depth reads about 0.634.
    l.getVector(v, 1);
    EXPECT_FLOAT_EQ(l.getSmoothDepth(), 0.01f);
    l.getVector(v, 99);
    EXPECT_NEAR(l.getSmoothDepth(), 1.f - std::pow(0.99f, 100.f), 1e-4f); // about 1 - 1/e
}

TEST(LFO, PulseSlewTimes)
{
    // Samples taken to swing from -1 to +1 at 48 kHz: 48 is 1 ms for type 2, 3360 is 70 ms for
    // type 7.
    for (auto [type, swing] : {std::pair{2, 48}, std::pair{7, 3360}}) {
        LFO l = settled(type, 1.f);
        // Two periods at 1 Hz, so one complete rising edge is found even when the buffer begins in
        // the middle of another.
        std::vector<float> v(96000);
        l.getVector(v.data(), (int)v.size());
        // Count the samples of one rising edge, from the last -1 to the first +1.
        int start = -1, len = -1;
        for (int i = 1; i < (int)v.size(); ++i) {
            // The exact comparisons with -1 and +1 need a depth that has fully arrived at 1, which
            // settled() provides. An edge already under way at the start is skipped because start
            // is still -1, and if no edge completes len stays -1 and the check fails.
            if (v[i - 1] == -1.f && v[i] > -1.f) start = i - 1;
            if (start >= 0 && v[i] == 1.f) {
                len = i - start;
                break;
            }
        }
        EXPECT_NEAR(len, swing, 1) << type; // float steps may need one more to reach +1
    }
}

TEST(LFO, SecondOutputRunsShiftedByAPeriodFraction)
{
    LFO l;
    l.setSampleRate(kFs);
    l.setType(0);
    l.setRate(4.f);
    l.setDepth(1.f);
    l.setPeriodShift(0.5f);
    // Four seconds of warm-up. The second call overwrites only the first 24000 samples, two
    // periods, which is more than the loop below reads.
    std::vector<float> a(96000 * 2), b(96000 * 2);
    l.getVectorsPeriodShift(a.data(), b.data(), (int)a.size()); // the slow glides settle
    l.getVectorsPeriodShift(a.data(), b.data(), 24000);
    // Half of a 12000-sample period is 6000 samples, and the second output runs ahead: b[i] equals
    // a[i + 6000].
    for (int i = 0; i < 6000; ++i) ASSERT_NEAR(b[i], a[i + 6000], 2e-3f) << i;

    LFO s;
    s.setSampleRate(kFs);
    s.setType(0);
    s.setRate(4.f);
    s.setDepth(1.f);
    // Without a period shift the two outputs must be the same sample for sample, here even while
    // the glides are still running.
    s.getVectorsPeriodShift(a.data(), b.data(), 2000);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(a[i], b[i]);
}

TEST(LFO, RotaryStaysWithinUnitRange)
{
    LFO l;
    l.setSampleRate(kFs);
    // A depth far above 1 must not push the rotary output out of -1..1. The check on the maximum
    // below makes sure that the range is also reached, so silence would not pass.
    l.setDepth(7.f);
    l.setRate(6.f);
    l.setPhase(1.f);
    std::vector<float> v(20000);
    l.getVectorRotary(v.data(), (int)v.size());
    for (float x : v) ASSERT_LE(std::fabs(x), 1.f);
    EXPECT_GT(*std::max_element(v.begin(), v.end()), 0.99f);
}

TEST(LFO, ZeroNegativeHugeAndNanRatesStayFinite)
{
    for (float rate : {0.f, -3.f, 1e9f}) {
        for (int type = 0; type < LFO::kTypeCount; ++type) {
            LFO l;
            l.setSampleRate(kFs);
            l.setType(type);
            l.setRate(rate);
            l.setDepth(1.f);
            std::vector<float> v(20000), w(20000);
            // The three ways of rendering run one after another on the same object, so each starts
            // from the counter and glides the previous one left behind.
            l.getVector(v.data(), 10000);
            l.getVectorsPeriodShift(v.data() + 10000, w.data(), 10000);
            l.getVectorRotary(w.data(), 20000);
            for (float x : v) ASSERT_TRUE(std::isfinite(x)) << rate << " type " << type;
            for (float x : w) ASSERT_TRUE(std::isfinite(x)) << rate << " type " << type;
            // The counter must not turn negative, as it could if an extreme rate overflowed the
            // arithmetic behind the wrap.
            ASSERT_GE(l.getCount(), 0);
        }
    }
    LFO l;
    l.setRate(2.f);
    // A NaN rate is refused and the old 2 Hz stay. The duty likewise keeps its initial 0.5, and a
    // knob of 5 is held at 1, which maps to 0.2 + 0.6 = 0.8.
    l.setRate(NAN);
    EXPECT_EQ(l.getRate(), 2.f);
    l.setDuty(NAN);
    EXPECT_FLOAT_EQ(l.getDuty(), 0.5f);
    l.setDuty(5.f);
    EXPECT_FLOAT_EQ(l.getDuty(), 0.8f);
}

// The sine and cosine rotor pair gives what each rotor gives alone: with both in one state
// (one angle pass), with their phases apart, and while rate, phase and acceleration move.
TEST(LFO, RotaryPairMatchesEachRotorAlone)
{
    for (float apart : {0.f, 0.3f}) {
        LFO s, c;
        for (LFO* l : {&s, &c}) {
            l->setSampleRate(kFs);
            l->setRotaryAcceleration(40.f);
            l->setRate(6.f);
        }
        s.setType(1);
        c.setType(6);
        c.setPhase(apart);
        // The copies are taken after the last setter, so both pairs start from the same state.
        // From here on a change must be made to all four objects or the comparison means nothing.
        LFO s1 = s, c1 = c;
        std::vector<float> a(700), b(700), a1(700), b1(700);
        int pos = 0;
        // The lengths add up to 700, the buffer size. Position 68 falls on a block border (1 + 3 +
        // 64), where the rate drops and both phases move by the same amount, keeping their
        // distance.
        for (int n : {1, 3, 64, 65, 130, 7, 200, 230}) {
            if (pos == 68) {
                for (LFO* l : {&s, &c, &s1, &c1}) l->setRate(0.9f);
                s.setPhase(1.f), s1.setPhase(1.f);
                c.setPhase(apart + 1.f), c1.setPhase(apart + 1.f);
            }
            if (pos == 400)
                for (LFO* l : {&s, &c, &s1, &c1}) l->setRotaryAcceleration(900.f);
            LFO::getVectorsRotary(s, a.data() + pos, c, b.data() + pos, n);
            s1.getVectorRotary(a1.data() + pos, n);
            c1.getVectorRotary(b1.data() + pos, n);
            pos += n;
        }
        for (int i = 0; i < pos; ++i) {
            // Equality is exact, so a shared angle pass may save work but not round differently
            // from a rotor on its own.
            ASSERT_EQ(a[size_t(i)], a1[size_t(i)]) << apart << " at " << i;
            ASSERT_EQ(b[size_t(i)], b1[size_t(i)]) << apart << " at " << i;
        }
        EXPECT_EQ(s.getCount(), s1.getCount());
        EXPECT_EQ(c.getCount(), c1.getCount());
        EXPECT_EQ(c.getSmoothRate(), c1.getSmoothRate());
    }
}

// A pair in one state makes its samples once; the pair gives what each gives alone, also after
// one of them moves its rate (the states part) and while the glides run.
TEST(LFO, PairMatchesEachAlone)
{
    // Types 1, 0 and 3 go through the pair call. Both LFOs have equal settings at first, which is
    // the case where the samples can be shared.
    for (int type : {1, 0, 3}) {
        LFO a, b;
        for (LFO* l : {&a, &b}) {
            l->setSampleRate(kFs);
            l->setType(type);
            l->setRate(3.f);
            l->setDepth(0.8f);
        }
        LFO a1 = a, b1 = b;
        std::vector<float> x(2000), y(2000), x1(2000), y1(2000);
        int pos = 0;
        // The border at 430 comes after 1 + 64 + 65 + 300. Only b changes its rate there, so a
        // pair that went on sharing would give b the samples of a. The lengths add up to 1937, and
        // only that part of the buffers is compared.
        for (int n : {1, 64, 65, 300, 7, 500, 1000}) {
            if (pos == 430) b.setRate(5.f), b1.setRate(5.f);
            LFO::getVectorPair(a, x.data() + pos, b, y.data() + pos, n);
            a1.getVector(x1.data() + pos, n);
            b1.getVector(y1.data() + pos, n);
            pos += n;
        }
        for (int i = 0; i < pos; ++i) {
            ASSERT_EQ(x[size_t(i)], x1[size_t(i)]) << type << " at " << i;
            ASSERT_EQ(y[size_t(i)], y1[size_t(i)]) << type << " at " << i;
        }
        // Counter and glided rate are compared too, since a shared pass must also leave b where a
        // run of its own would have.
        EXPECT_EQ(b.getCount(), b1.getCount());
        EXPECT_EQ(b.getSmoothRate(), b1.getSmoothRate());
    }
}

// A settled rotor against its definition: the sine of the counter's angle, the counter
// wrapping where one more sample would reach a whole period.
TEST(LFO, SettledRotorFollowsItsCounter)
{
    for (float rate : {6.7f, 0.85f}) {
        LFO l;
        l.setSampleRate(kFs);
        l.setType(1);
        // At 0.01 ms the rate covers about 88% of its remaining distance with each sample, so it
        // has landed on the target long before the warm-up ends.
        l.setRotaryAcceleration(0.01f);
        l.setRate(rate);
        l.setPhase(0.4f);
        std::vector<float> warm(96000);
        l.getVectorRotary(warm.data(), (int)warm.size());
        // The reference below uses the target rate throughout, so the glide must have ended
        // exactly on it, not just near it.
        ASSERT_EQ(l.getSmoothRate(), rate);
        // Read before the next block: this is the count the first sample of v is made from.
        int32_t c = l.getCount();
        std::vector<float> v(20000);
        const int blocks[] = {1, 63, 64, 65, 300, 7};
        for (int pos = 0, k = 0; pos < 20000; ++k) {
            const int n = std::min(20000 - pos, blocks[k % 6]);
            l.getVectorRotary(v.data() + pos, n);
            pos += n;
        }
        for (size_t i = 0; i < v.size(); ++i) {
            // The order of the float operations matters, because the sine is compared for
            // equality; regrouping the product could change the last bit.
            const float angle = (float)c * LibCommon::twoPi * rate / kFs + 0.4f;
            ASSERT_EQ(v[i], std::sin(angle)) << rate << " at " << i;
            // At 6.7 Hz a period is 48000 / 6.7 = 7164.2 samples, so the counter runs from 0 to
            // 7164 and the next step takes it back to 0.
            c = ((float)(c + 1) * rate >= kFs) ? 0 : c + 1;
        }
    }
}

// Rotors against their definition while they spin up, brake and settle, at every rate: each
// step glides the rate by the acceleration's coefficient (landing on the target once a step
// leaves it in place), and the counter wraps where one more sample would reach a whole period.
// The horn and drum rotors run through one call side by side, the cosine sharing the horn's; a
// copy of the drum runs alone.
TEST(LFO, RotorsFollowTheirDefinitionAtEveryRate)
{
    // A start rate, the rate it changes to, and the acceleration time in milliseconds.
    struct Rotor {
        float from, to, ms;
    };
    // Besides ordinary spin-up and braking, 40000 Hz runs into the upper limit of a tenth of the
    // sample rate, and 0 Hz into kMinRate.
    const Rotor rotors[] = {{0.f, 6.7f, 20.f}, {6.7f, 0.85f, 5.f}, {0.f, 40000.f, 1.f}, {3.f, 0.f, 2.f}};
    for (float fs : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f}) {
        for (const Rotor& r : rotors) {
            LFO s, c, d, alone;
            for (LFO* l : {&s, &c, &d, &alone}) {
                l->setSampleRate(fs);
                l->setRotaryAcceleration(r.ms);
            }
            s.setType(1);
            c.setType(6);
            d.setType(1);
            alone.setType(1);
            // Share of the remaining distance covered per sample: 20 ms at 48000 Hz is 960
            // samples, giving about 0.00104.
            const float coef = 1.f - std::exp(-1.f / (r.ms * 0.001f * fs));
            // The reference state; index 0 is the rotor shared by s and c, index 1 the one of d
            // and alone, which runs at 0.8 of the rate.
            float smooth[2] = {0.f, 0.f}, target[2] = {r.from, 0.8f * r.from};
            int32_t count[2] = {0, 0};
            std::vector<float> a(1), b(1), e(1), f(1);
            const int blocks[] = {1, 13, 64, 200, 7, 517, 2000};
            for (int k = 0, pos = 0; pos < int(fs); ++k) {
                // The target changes at the first block border after an eighth of a second.
                // Testing for the old target keeps this from running again.
                if (pos >= int(fs) / 8 && target[0] == r.from) {
                    target[0] = r.to;
                    target[1] = 0.8f * r.to;
                }
                // The rates are set before each block, changed or not, so repeating a value must
                // not disturb the glide.
                s.setRate(target[0]), c.setRate(target[0]), d.setRate(target[1]), alone.setRate(target[1]);
                const int n = blocks[k % 7];
                a.resize(size_t(n)), b.resize(size_t(n)), e.resize(size_t(n)), f.resize(size_t(n));
                LFO::getVectorsRotaryWith(s, a.data(), c, b.data(), d, e.data(), n);
                alone.getVectorRotary(f.data(), n);
                for (int i = 0; i < n; ++i) {
                    for (int j = 0; j < 2; ++j) {
                        const float next = smooth[j] + (target[j] - smooth[j]) * coef;
                        // Near the target a step becomes too small to alter the float. Without
                        // this jump the rate would stop short of the target for good.
                        smooth[j] = next == smooth[j] ? target[j] : next;
                        // The limits apply to the rate used for angle and counter, not to the
                        // glided value, which is compared unlimited further down. Written with a
                        // negation, the test also sends NaN to kMinRate.
                        const float R = !(smooth[j] > LFO::kMinRate) ? LFO::kMinRate : std::min(fs / 10.f, smooth[j]);
                        const float angle = (float)count[j] * LibCommon::twoPi * R / fs + 0.f;
                        const float got = j == 0 ? a[size_t(i)] : e[size_t(i)];
                        ASSERT_NEAR(got, std::sin(angle), 2e-6f) << fs << " Hz, rotor " << j << " at " << pos + i;
                        count[j] = ((float)(count[j] + 1) * R >= fs) ? 0 : count[j] + 1;
                    }
                }
                ASSERT_EQ(s.getCount(), count[0]) << fs << " Hz at " << pos + n;
                ASSERT_EQ(c.getCount(), count[0]) << fs << " Hz at " << pos + n;
                ASSERT_EQ(d.getCount(), count[1]) << fs << " Hz at " << pos + n;
                ASSERT_EQ(alone.getCount(), count[1]) << fs << " Hz at " << pos + n;
                // The sines above are allowed a small error, but the drum must be bit-equal
                // whether it runs beside the others or alone.
                ASSERT_EQ(std::vector<float>(e), f) << fs << " Hz at " << pos + n;
                ASSERT_EQ(s.getSmoothRate(), smooth[0]);
                ASSERT_EQ(d.getSmoothRate(), smooth[1]);
                pos += n;
            }
        }
    }
}

TEST(LFO, GetValueMatchesGetVector)
{
    LFO a = settled(1, 5.f), b = settled(1, 5.f);
    std::vector<float> v(1000);
    a.getVector(v.data(), 1000);
    for (int i = 0; i < 1000; ++i) {
        // getValue reads the sample at the current count and updateCnt moves on, so one getVector
        // sample equals this pair of calls in this order.
        ASSERT_FLOAT_EQ(b.getValue(), v[i]) << i;
        b.updateCnt();
    }
}

TEST(DelayBPM, NoteTimesAndNames)
{
    // The time is the fraction of a whole note times 240 / BPM. Knob 7/13 picks 1/4, and at 120
    // BPM that is 0.25 x 2 s = 0.5 s.
    EXPECT_FLOAT_EQ(DelayBPM::getBPMTime(7.f / 13.f, 120.f), 0.5f);
    EXPECT_FLOAT_EQ(DelayBPM::getBPMTime(1.f, 60.f), 4.f);
    EXPECT_EQ(DelayBPM::getBPMName(0.f), L"1/32");
    // Within a note length the order is straight, triplet (2/3), dotted (3/2), so the times do not
    // rise steadily with the knob.
    const float fractions[14] = {0.03125f, 0.0625f, 0.041666668f, 0.09375f, 0.125f, 0.083333336f, 0.1875f,
                                 0.25f,    0.16666667f, 0.375f, 0.5f, 0.33333334f, 0.75f, 1.f};
    const wchar_t* names[14] = {L"1/32", L"1/16", L"1/16t", L"1/16d", L"1/8", L"1/8t", L"1/8d",
                                L"1/4",  L"1/4t", L"1/4d",  L"1/2",   L"1/2t", L"1/2d", L"1/1"};
    for (int k = 0; k <= 13; ++k) {
        const float knob = (float)k / 13.f;
        // In float, k / 13 x 13 can come out slightly below k, and the lookup must still give k
        // and not the entry before it.
        EXPECT_EQ(DelayBPM::indexFor(knob), k);
        EXPECT_EQ(DelayBPM::getBPMName(knob), names[k]);
        EXPECT_NEAR(DelayBPM::getBPMTime(knob, 120.f), fractions[k] * 2.0, 1e-6) << k;
        // Just below the next entry still selects this one.
        if (k < 13) {
            EXPECT_EQ(DelayBPM::indexFor(((float)k + 0.99f) / 13.f), k);
        }
    }
}

TEST(DelayBPM, OutOfRangeKnobsAndTemposAreClamped)
{
    // A NaN knob selects the first entry; values beyond the ends, infinity included, select the
    // nearest end.
    EXPECT_EQ(DelayBPM::indexFor(NAN), 0);
    EXPECT_EQ(DelayBPM::indexFor(-5.f), 0);
    EXPECT_EQ(DelayBPM::indexFor(1.5f), 13);
    EXPECT_EQ(DelayBPM::getBPMName(INFINITY), L"1/1");
    // No division by zero: tempos below 40 BPM run at 40.
    EXPECT_FLOAT_EQ(DelayBPM::getBPMTime(1.f, 0.f), 6.f);
    EXPECT_FLOAT_EQ(DelayBPM::getBPMTime(1.f, NAN), 6.f);
    EXPECT_FLOAT_EQ(DelayBPM::getBPMTime(1.f, -120.f), 6.f);
}

} // namespace
