#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/effects/synth/SynthSignal.h"
#include "dsp/effects/synth/WaveGenerator.h"

using namespace synthtest;

namespace {
// A generator already at its rate and depth (the glides run from 1 Hz and 0).
std::vector<float> settled(int type, float hz, float fs, size_t n, float dutyX = 0.5f) {
    WaveGenerator g;
    g.setSampleRate(fs);
    g.reset();
    g.setType(type);
    g.setRate(hz);
    g.setDepth(1.f);
    g.setDuty(dutyX);
    std::vector<float> warm(static_cast<size_t>(fs)), out(n);
    g.getVector(warm.data(), int(warm.size()));
    g.getVector(out.data(), int(n));
    return out;
}

// body() once per bank lane width this machine has (eight, and sixteen with AVX-512): both
// kernels must give the one-at-a-time values.
template <class Body>
void atEveryLaneWidth(Body body) {
    const int keep = WaveBank::laneWidth;
    for (int width = 8; width <= WaveBank::widestLanes(); width *= 2) {
        WaveBank::laneWidth = width;
        SCOPED_TRACE(width);
        body();
    }
    WaveBank::laneWidth = keep;
}

// Fraction of samples that rise (a triangle's rising part).
double risingShare(const std::vector<float>& x) {
    size_t up = 0;
    for (size_t i = 1; i < x.size(); ++i) up += x[i] > x[i - 1];
    return double(up) / double(x.size() - 1);
}
} // namespace

TEST(WaveGenerator, NamesAndTypeStore) {
    const wchar_t* const names[] = {L"Sine",   L"Cosine",   L"Triangle",    L"Square",     L"Rounded Square",
                                    L"Saw Up", L"Saw Down", L"White Noise", L"Pink Noise", L"Random Level"};
    WaveGenerator g;
    for (int t = 0; t < WaveGenerator::kTypeCount; ++t) {
        g.setType(t);
        EXPECT_EQ(g.getType(), t);
        EXPECT_STREQ(g.getTypeName(), names[t]);
    }
    g.setType(12);
    EXPECT_EQ(g.getType(), 0);
    g.setType(-3);
    EXPECT_STREQ(g.getTypeName(), L"??");
    g.setDuty(0.f);
    EXPECT_FLOAT_EQ(g.getDuty(), 0.2f);
    g.setDuty(1.f);
    EXPECT_FLOAT_EQ(g.getDuty(), 0.8f);
}

// Each periodic shape at 441 Hz: its fundamental, peak, and rising share of the period.
TEST(WaveGenerator, ShapesAtEveryRate) {
    struct Shape {
        int type;
        double rising; // share of rising samples (< 0: not checked)
        double peak;
    };
    const Shape shapes[] = {
        {WaveGenerator::Sine, 0.5, 1.0},   {WaveGenerator::Cosine, 0.5, 1.0},  {WaveGenerator::Triangle, 0.5, 1.0},
        {WaveGenerator::SawUp, 0.9, 1.0},  {WaveGenerator::SawDown, 0.1, 1.0}, {WaveGenerator::Square, -1.0, 1.0},
        {WaveGenerator::RoundedSquare, -1.0, 1.0},
    };
    for (float fs : modtest::kRates) {
        for (const Shape& s : shapes) {
            SCOPED_TRACE(testing::Message() << fs << " type " << s.type);
            const auto x = settled(s.type, 441.f, fs, size_t(fs / 4));
            ASSERT_TRUE(allFinite(x));
            const float peak = *std::max_element(x.begin(), x.end());
            EXPECT_NEAR(peak, s.peak, 0.02);
            EXPECT_GT(toneLevel(x, 441.0, fs, 0, x.size()), 0.5);
            EXPECT_LT(toneLevel(x, 300.0, fs, 0, x.size()), 0.02);
            if (s.rising >= 0) {
                EXPECT_NEAR(risingShare(x), s.rising, 0.02);
            }
        }
    }
}

// The saws against their double-precision shape at the period the counter keeps: within a few
// float roundings on both parts of the wave, wherever the rate glides.
TEST(WaveGenerator, SawsFollowTheExactShape) {
    for (float fs : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f})
        for (int type : {int(WaveGenerator::SawUp), int(WaveGenerator::SawDown)}) {
            const double duty = type == WaveGenerator::SawUp ? double(0.9f) : double(0.1f);
            WaveGenerator g;
            g.setSampleRate(fs);
            g.reset();
            g.setType(type);
            g.setDepth(1.f);
            double worst = 0.0;
            for (int round = 0; round < 40; ++round) {
                // Rates from 30 Hz to 0.4 fs, each glided to for a while.
                g.setRate(30.f * std::pow(0.4f * fs / 30.f, float((round * 17) % 40) / 39.f));
                for (int i = 0; i < 2000; ++i) {
                    float t = g.getCounter();
                    const float v = g.getValue();
                    const float P = fs / g.getSmoothRate();
                    // A falling period leaves the counter behind: the position is folded back.
                    if (t >= P) t -= std::floor(t / P) * P;
                    const double c = t;
                    const double D = duty * double(P);
                    const double u = c < D ? c / D : (double(P) - c) / (double(P) - D);
                    worst = std::max(worst, std::fabs(double(v) - double(g.getSmoothDepth()) * (2.0 * u - 1.0)));
                    g.updateCnt();
                }
            }
            EXPECT_LT(worst, 4.5e-7) << fs << " " << type;
            EXPECT_GT(worst, 0.0) << fs << " " << type;
        }
}

TEST(WaveGenerator, SquareEdgeAndDutyGlide) {
    const float fs = 44100.f;
    // Low for the duty part of the period; the edge takes at most 5 samples at 44.1 kHz.
    auto x = settled(WaveGenerator::Square, 100.f, fs, 441 * 4, 0.f);
    size_t low = 0;
    for (float v : x) low += v < 0.f;
    EXPECT_NEAR(double(low) / double(x.size()), 0.2, 0.01);
    size_t edge = 0;
    for (float v : x) edge += std::fabs(v) < 0.999f;
    EXPECT_LE(edge, size_t(8 * 5));

    // The rounded square slows down near its rails.
    auto r = settled(WaveGenerator::RoundedSquare, 100.f, fs, 441 * 4, 0.5f);
    size_t slow = 0;
    for (float v : r) slow += std::fabs(v) > 0.8f && std::fabs(v) < 0.999f;
    EXPECT_GT(slow, 8u * 20u);
}

TEST(WaveGenerator, GlidesAfterReset) {
    const float fs = 44100.f;
    WaveGenerator g;
    g.setSampleRate(fs);
    g.reset();
    g.setRate(1000.f);
    g.setDepth(1.f);
    std::vector<float> x(100);
    g.getVector(x.data(), 100);
    EXPECT_NEAR(g.getSmoothDepth(), 1.0 - std::exp(-1.0), 0.01);
    std::vector<float> y(2000);
    g.getVector(y.data(), 1900);
    // 2000 samples of a 0.0005 glide from 1 Hz cover 1 - 1/e of the way.
    EXPECT_NEAR(g.getSmoothRate(), 1.0 + 999.0 * (1.0 - std::exp(-1.0)), 15.0);

    g.setDepth(0.f);
    std::vector<float> z(4000);
    g.getVector(z.data(), 4000);
    EXPECT_LT(std::fabs(z.back()), 1e-12f);
    EXPECT_TRUE(allFinite(z));
}

TEST(WaveGenerator, NoiseShapes) {
    const float fs = 44100.f;
    // Random level holds one value for a whole period: 1 Hz holds it for 44100 samples.
    auto held = settled(WaveGenerator::RandomLevel, 1.f, fs, size_t(fs) * 2);
    size_t changes = 0;
    for (size_t i = 1; i < held.size(); ++i) changes += held[i] != held[i - 1];
    EXPECT_LE(changes, 2u);

    auto white = settled(WaveGenerator::WhiteNoise, 1.f, fs, 1 << 16);
    EXPECT_NEAR(rms(white, 0, white.size()), 0.7586 / std::sqrt(3.0), 0.01);
    EXPECT_LE(*std::max_element(white.begin(), white.end()), 0.7586f);

    // Pink: the octave below carries more energy per hertz than the octave above.
    auto pink = settled(WaveGenerator::PinkNoise, 1.f, fs, 1 << 16);
    ASSERT_TRUE(allFinite(pink));
    double lo = 0, hi = 0;
    for (double f = 200; f < 400; f += 20) lo += toneLevel(pink, f, fs, 0, pink.size());
    for (double f = 3200; f < 6400; f += 320) hi += toneLevel(pink, f, fs, 0, pink.size());
    EXPECT_GT(lo, 2.0 * hi);
}

TEST(WaveGenerator, PinkBankByRate) {
    struct Row {
        float rate;
        int bands;
    };
    for (Row r : {Row{32000.f, 7}, Row{44100.f, 7}, Row{96000.f, 7}, Row{22050.f, 6}, Row{10.f, 0}}) {
        WaveGenerator g;
        g.setSampleRate(r.rate);
        EXPECT_EQ(g.pinkBandCount(), r.bands) << r.rate;
        if (r.bands == 7) {
            EXPECT_NEAR(g.pinkNormaliser(), 0.5028f, 0.001f);
        }
    }
    // With no band the pink shape is silent instead of infinite.
    WaveGenerator g;
    g.setSampleRate(10.f);
    g.setType(WaveGenerator::PinkNoise);
    g.setDepth(1.f);
    std::vector<float> x(500);
    g.getVector(x.data(), 500);
    EXPECT_TRUE(allFinite(x));
    EXPECT_EQ(*std::max_element(x.begin(), x.end()), 0.f);
}

// Every instance has its own noise source: a reset one renders as a new one, and rendering one
// generator never moves another's sequence.
TEST(WaveGenerator, NoiseIsPerInstanceAndRestartsOnReset) {
    auto make = [] {
        WaveGenerator g;
        g.setSampleRate(48000.f);
        g.reset();
        g.setType(WaveGenerator::WhiteNoise);
        g.setDepth(1.f);
        return g;
    };
    WaveGenerator a = make();
    std::vector<float> first(1000), again(1000);
    a.getVector(first.data(), 1000);
    WaveGenerator b = a;
    b.reset();
    std::vector<float> spent(777);
    a.getVector(spent.data(), 777);
    b.getVector(again.data(), 1000);
    EXPECT_EQ(again, first);
}

// The side-by-side bank gives every generator's own values bit for bit, for each shape, through
// rate jumps that leave counters periods behind, still oscillators and odd block lengths; so
// does a bank that keeps the lane shapes between calls.
TEST(WaveGenerator, BankMatchesOneAtATime) {
    atEveryLaneWidth([&] {
    const int types[] = {WaveGenerator::Triangle, WaveGenerator::Square, WaveGenerator::SawUp,
                         WaveGenerator::SawDown,  WaveGenerator::Sine,   WaveGenerator::RoundedSquare};
    for (float fs : {32000.f, 48000.f, 96000.f}) {
        constexpr int kCount = 37;
        std::vector<WaveGenerator> bank(kCount), single;
        for (int g = 0; g < kCount; ++g) {
            bank[size_t(g)].setSampleRate(fs);
            bank[size_t(g)].reset();
            // Runs of one shape, broken by others, of lengths that leave spare lanes.
            bank[size_t(g)].setType(types[(g < 20 ? g / 10 : g / 3) % 6]);
            bank[size_t(g)].setDuty(float(g % 5) / 4.f);
        }
        single = bank;
        // The lane shapes again, kept in a bank between calls (handed back and taken again now
        // and then).
        std::vector<WaveGenerator> held;
        for (const auto& w : bank)
            if (w.getType() != WaveGenerator::Sine && w.getType() != WaveGenerator::RoundedSquare) held.push_back(w);
        std::vector<int> heldFrom;
        for (int g = 0; g < kCount; ++g)
            if (bank[size_t(g)].getType() != WaveGenerator::Sine && bank[size_t(g)].getType() != WaveGenerator::RoundedSquare)
                heldFrom.push_back(g);
        std::vector<WaveGenerator*> heldPtr;
        for (auto& w : held) heldPtr.push_back(&w);
        WaveBank wb;
        std::vector<std::vector<float>> a(kCount, std::vector<float>(97)), b = a, c = a;
        const int blocks[] = {1, 7, 64, 97, 8, 27};
        for (int round = 0; round < 24; ++round) {
            const int n = blocks[round % 6];
            for (int g = 0; g < kCount; ++g) {
                // Jumps up and down (to zero, to far above), depth on and off.
                const float hz = (round % 7 == 3) ? 0.f : float(40 + 97 * ((g * 13 + round * 29) % 41));
                const float amp = (round % 5 == 2) ? 0.f : 0.1f + 0.01f * float(g);
                for (auto* w : {&bank[size_t(g)], &single[size_t(g)]}) {
                    w->setRate(hz);
                    w->setDepth(amp);
                }
            }
            if (round % 5 == 4) wb.sync();
            const bool lanes = wb.bound() || wb.bind(heldPtr.data(), int(heldPtr.size()));
            std::vector<float*> heldOut;
            std::vector<float> rates, depths;
            for (size_t h = 0; h < held.size(); ++h) {
                const int g = heldFrom[h];
                rates.push_back((round % 7 == 3) ? 0.f : float(40 + 97 * ((g * 13 + round * 29) % 41)));
                depths.push_back((round % 5 == 2) ? 0.f : 0.1f + 0.01f * float(g));
                if (!lanes) {
                    held[h].setRate(rates.back());
                    held[h].setDepth(depths.back());
                }
                heldOut.push_back(c[size_t(g)].data());
            }
            if (lanes) wb.setTargets(rates.data(), depths.data());
            if (lanes)
                wb.render(heldOut.data(), n);
            else
                WaveGenerator::getVectors(heldPtr.data(), heldOut.data(), int(heldPtr.size()), n);
            WaveGenerator* gens[kCount];
            float* outs[kCount];
            for (int g = 0; g < kCount; ++g) {
                gens[g] = &bank[size_t(g)];
                outs[g] = a[size_t(g)].data();
            }
            WaveGenerator::getVectors(gens, outs, kCount, n);
            for (int g = 0; g < kCount; ++g) {
                single[size_t(g)].getVector(b[size_t(g)].data(), n);
                const bool isHeld = std::find(heldFrom.begin(), heldFrom.end(), g) != heldFrom.end();
                for (int i = 0; i < n; ++i) {
                    ASSERT_EQ(a[size_t(g)][size_t(i)], b[size_t(g)][size_t(i)]) << fs << " " << g << " " << round << " " << i;
                    if (isHeld) {
                        ASSERT_EQ(c[size_t(g)][size_t(i)], b[size_t(g)][size_t(i)]) << fs << " " << g << " " << round << " " << i;
                    }
                }
                EXPECT_EQ(bank[size_t(g)].getCounter(), single[size_t(g)].getCounter());
                EXPECT_EQ(bank[size_t(g)].getSmoothRate(), single[size_t(g)].getSmoothRate());
            }
        }
        wb.sync();
        for (size_t h = 0; h < held.size(); ++h) {
            EXPECT_EQ(held[h].getCounter(), single[size_t(heldFrom[h])].getCounter());
            EXPECT_EQ(held[h].getSmoothRate(), single[size_t(heldFrom[h])].getSmoothRate());
            EXPECT_EQ(held[h].getRate(), single[size_t(heldFrom[h])].getRate());
        }
    }
    });
}

TEST(WaveGenerator, MixSumsInOrder) {
    constexpr int kVoices = 5, kN = 21;
    std::vector<std::vector<float>> v(kVoices, std::vector<float>(kN));
    const float* voices[kVoices];
    const float gains[kVoices] = {1.f, 0.5f, 1.5f, 0.75f, 2.f};
    for (int k = 0; k < kVoices; ++k) {
        for (int i = 0; i < kN; ++i) v[size_t(k)][size_t(i)] = std::sin(0.37f * float(i * (k + 1))) * 1e3f * float(k + 1);
        voices[k] = v[size_t(k)].data();
    }
    std::vector<float> sum(kN, 0.25f), want(kN, 0.25f);
    WaveGenerator::mixInto(sum.data(), voices, gains, kVoices, kN);
    for (int k = 0; k < kVoices; ++k)
        for (int i = 0; i < kN; ++i) want[size_t(i)] += voices[k][i] * gains[k];
    for (int i = 0; i < kN; ++i) EXPECT_EQ(sum[size_t(i)], want[size_t(i)]) << i;
}

// A bank of partner halves sums its values into a buffer as mixInto sums the generators' own
// ones, bit for bit: halves of one shape each (summed straight from the lanes) and mixed halves.
TEST(WaveGenerator, BankMixMatchesMixInto) {
    atEveryLaneWidth([&] {
    struct Row {
        int lo, hi, odd; // shapes of the halves; every third generator of the low half takes `odd`
        // Partners with equal depths and duties (the bank then shares their glides), until a
        // partner's depth strays from round `split` on; the two gains.
        bool partnered;
        int split;
        float gainLo, gainHi;
    };
    const Row rows[] = {{WaveGenerator::Square, WaveGenerator::Square, WaveGenerator::Square, false, 0, 1.5f, 0.75f},
                        {WaveGenerator::SawUp, WaveGenerator::SawDown, WaveGenerator::SawUp, false, 0, 1.5f, 0.75f},
                        {WaveGenerator::Square, WaveGenerator::Triangle, WaveGenerator::SawDown, false, 0, 1.5f, 0.75f},
                        {WaveGenerator::Square, WaveGenerator::Square, WaveGenerator::Square, true, 18, 1.f, 1.f},
                        {WaveGenerator::SawUp, WaveGenerator::SawDown, WaveGenerator::SawUp, true, 11, 1.f, 1.f},
                        {WaveGenerator::Square, WaveGenerator::Square, WaveGenerator::Square, true, 9, 1.5f, 0.75f},
                        {WaveGenerator::Triangle, WaveGenerator::Triangle, WaveGenerator::Triangle, true, 13, 1.f, 2.f}};
    constexpr int kHalf = 19, kCount = 2 * kHalf;
    for (const Row& r : rows) {
        std::vector<WaveGenerator> held(kCount), single;
        for (int g = 0; g < kCount; ++g) {
            held[size_t(g)].setSampleRate(48000.f);
            held[size_t(g)].reset();
            held[size_t(g)].setType(g < kHalf ? (g % 3 == 2 ? r.odd : r.lo) : r.hi);
            held[size_t(g)].setDuty(float((r.partnered ? g % kHalf : g) % 5) / 4.f);
        }
        single = held;
        std::vector<WaveGenerator*> heldPtr, singlePtr;
        for (int g = 0; g < kCount; ++g) {
            heldPtr.push_back(&held[size_t(g)]);
            singlePtr.push_back(&single[size_t(g)]);
        }
        WaveBank wb;
        const bool lanes = wb.bind(heldPtr.data(), kCount, true);
        std::vector<std::vector<float>> cols(kCount, std::vector<float>(97));
        const int blocks[] = {1, 7, 64, 97, 19, 27};
        for (int round = 0; round < 18; ++round) {
            const int n = blocks[round % 6];
            std::vector<float> got(size_t(n), 0.25f), want = got;
            float rates[kCount], depths[kCount];
            for (int g = 0; g < kCount; ++g) {
                rates[g] = float(40 + 97 * ((g * 13 + round * 29) % 41));
                const int d = r.partnered && (round < r.split || g < kHalf) ? g % kHalf : g;
                depths[g] = 0.1f + 0.01f * float(d);
                single[size_t(g)].setRate(rates[g]);
                single[size_t(g)].setDepth(depths[g]);
                if (!lanes) {
                    held[size_t(g)].setRate(rates[g]);
                    held[size_t(g)].setDepth(depths[g]);
                }
            }
            if (lanes) wb.setTargets(rates, depths);
            std::vector<float*> outs;
            for (auto& c : cols) outs.push_back(c.data());
            WaveGenerator::getVectors(singlePtr.data(), outs.data(), kCount, n);
            const float* voices[kCount];
            float gains[kCount];
            for (int k = 0; k < kHalf; ++k) {
                voices[2 * k] = cols[size_t(k)].data();
                gains[2 * k] = r.gainLo;
                voices[2 * k + 1] = cols[size_t(kHalf + k)].data();
                gains[2 * k + 1] = r.gainHi;
            }
            WaveGenerator::mixInto(want.data(), voices, gains, kCount, n);
            if (lanes) {
                wb.renderMix(got.data(), r.gainLo, r.gainHi, n);
            } else {
                WaveGenerator::getVectors(heldPtr.data(), outs.data(), kCount, n);
                WaveGenerator::mixInto(got.data(), voices, gains, kCount, n);
            }
            ASSERT_EQ(got, want) << r.lo << " " << round;
        }
        // The state handed back is each generator's own, shared glides included.
        wb.sync();
        for (int g = 0; g < kCount; ++g) {
            EXPECT_EQ(held[size_t(g)].getSmoothDepth(), single[size_t(g)].getSmoothDepth()) << g;
            EXPECT_EQ(held[size_t(g)].getCounter(), single[size_t(g)].getCounter()) << g;
        }
    }
    });
}

// Moving on without values leaves a generator where rendering would: the shapes that are a
// function of the counter and glides do it, the others refuse and stay put.
TEST(WaveGenerator, AdvanceMatchesRendering) {
    for (int type = 0; type < WaveGenerator::kTypeCount; ++type) {
        WaveGenerator a;
        a.setSampleRate(48000.f);
        a.reset();
        a.setType(type);
        a.setRate(5000.f);
        a.setDepth(0.5f);
        WaveGenerator b = a;
        std::vector<float> x(300), y(300);
        a.getVector(x.data(), 300);
        const bool moved = b.advance(300);
        const bool pure = type == WaveGenerator::Sine || type == WaveGenerator::Cosine || type == WaveGenerator::Triangle ||
                          type == WaveGenerator::SawUp || type == WaveGenerator::SawDown;
        EXPECT_EQ(moved, pure) << type;
        if (!moved) continue;
        a.setRate(300.f);
        b.setRate(300.f);
        a.getVector(x.data(), 300);
        b.getVector(y.data(), 300);
        EXPECT_EQ(x, y) << type;
        EXPECT_EQ(a.getCounter(), b.getCounter()) << type;
    }
}

// A sine at rate 0 (a synth with no pitch yet) rendered and advanced over more than 2^24
// samples, where its counter stops growing: every value and counter as one sample at a time.
TEST(WaveGenerator, StillSineMatchesOneAtATime) {
    const int total = (1 << 24) + 100000;
    for (const int block : {4093, 128}) {
        WaveGenerator a;
        a.setSampleRate(48000.f);
        a.reset();
        a.setType(WaveGenerator::Sine);
        a.setRate(0.f);
        a.setDepth(0.5f);
        WaveGenerator b = a, c = a;
        std::vector<float> x(size_t(block), 1.f);
        int bad = 0;
        for (int done = 0; done < total; done += block) {
            a.getVector(x.data(), block);
            c.advance(block);
            for (int i = 0; i < block; ++i) {
                const float y = b.getValue();
                b.updateCnt();
                bad += std::bit_cast<uint32_t>(x[size_t(i)]) != std::bit_cast<uint32_t>(y);
            }
            bad += a.getCounter() != b.getCounter() || c.getCounter() != b.getCounter();
        }
        EXPECT_EQ(bad, 0) << block;
        EXPECT_EQ(a.getCounter(), 16777216.f) << block;
    }
}

// Partners whose rates are a fixed multiple of each other's, as the synth's two banks are, over
// long runs: once their glides become exact multiples (about a second from a reset) the bank
// derives the second's glide and period from the first's. Every value still equals one
// generator at a time, through rates that fall to zero, depths that fall silent, rates that
// drop sharply under a counter, and multiples that are not powers of two.
TEST(WaveGenerator, BankMixWithPartnerRatesMatchesOneAtATime) {
    atEveryLaneWidth([&] {
    struct Row {
        int shape;
        float ratioLo, ratioHi;
        bool scales; // whether the partners' glides ever run scaled
        int silentBin; // partner pair whose rate goes to zero now and then (-1: none)
        float fs;
    };
    const Row rows[] = {{WaveGenerator::Square, 0.5f, 2.f, true, 0, 48000.f},
                        {WaveGenerator::SawUp, 0.5f, 2.f, true, 3, 44100.f},
                        {WaveGenerator::Square, 1.f, 2.f, true, -1, 96000.f},
                        {WaveGenerator::Square, 1.f, 3.f, false, -1, 48000.f},
                        {WaveGenerator::Triangle, 0.5f, 0.5f, true, 9, 32000.f},
                        // Upper partners above half the sample rate beside calm lower ones.
                        {WaveGenerator::Square, 1.f, 60.f, false, -1, 48000.f},
                        {WaveGenerator::SawUp, 1.f, 60.f, false, 5, 44100.f}};
    constexpr int kHalf = 19, kCount = 2 * kHalf;
    for (const Row& r : rows) {
        std::vector<WaveGenerator> held(kCount), single;
        for (int g = 0; g < kCount; ++g) {
            held[size_t(g)].setSampleRate(r.fs);
            held[size_t(g)].reset();
            held[size_t(g)].setType(g < kHalf ? r.shape : (r.shape == WaveGenerator::SawUp ? WaveGenerator::SawDown : r.shape));
            held[size_t(g)].setDuty(float(g % kHalf % 5) / 4.f);
        }
        single = held;
        std::vector<WaveGenerator*> heldPtr;
        for (auto& w : held) heldPtr.push_back(&w);
        WaveBank wb;
        if (!wb.bind(heldPtr.data(), kCount, true)) GTEST_SKIP() << "no vector lanes on this machine";
        std::vector<float> col(128);
        std::vector<std::vector<float>> cols(kCount, col);
        const int blocks[] = {64, 37, 128, 1, 64, 90};
        bool scaled = false;
        int done = 0;
        for (int round = 0; done < int(1.4f * r.fs); ++round) {
            const int n = blocks[round % 6];
            done += n;
            float rates[kCount], depths[kCount];
            for (int k = 0; k < kHalf; ++k) {
                // A bin's pitch wanders; now and then one drops sharply or to nothing.
                float f = 60.f + 23.f * float(k) + 7.f * float((k * 7 + round * 3) % 11);
                if (round % 97 == 50) f *= 0.05f;
                if (k == r.silentBin && round % 61 > 40) f = 0.f;
                const float d = (k == kHalf - 1 && round % 53 > 30) ? 0.f : 0.05f + 0.01f * float(k);
                rates[k] = f * r.ratioLo;
                rates[kHalf + k] = f * r.ratioHi;
                depths[k] = depths[kHalf + k] = d;
            }
            for (int g = 0; g < kCount; ++g) {
                single[size_t(g)].setRate(rates[g]);
                single[size_t(g)].setDepth(depths[g]);
            }
            wb.setTargets(rates, depths);
            std::vector<float> got(size_t(n), 0.25f), want = got;
            const float* voices[kCount];
            float gains[kCount];
            for (int g = 0; g < kCount; ++g) single[size_t(g)].getVector(cols[size_t(g)].data(), n);
            for (int k = 0; k < kHalf; ++k) {
                voices[2 * k] = cols[size_t(k)].data();
                gains[2 * k] = 1.f;
                voices[2 * k + 1] = cols[size_t(kHalf + k)].data();
                gains[2 * k + 1] = 1.f;
            }
            WaveGenerator::mixInto(want.data(), voices, gains, kCount, n);
            // Now and then in two calls on the same targets (the bank keeps what it found on the
            // first).
            const int first = round % 3 == 1 ? n / 3 : n;
            wb.renderMix(got.data(), 1.f, 1.f, first);
            scaled = scaled || wb.scaledPairs() > 0;
            if (first < n) wb.renderMix(got.data() + first, 1.f, 1.f, n - first);
            ASSERT_EQ(got, want) << r.shape << " " << r.ratioHi << " round " << round;
            scaled = scaled || wb.scaledPairs() > 0;
        }
        EXPECT_EQ(scaled, r.scales) << r.shape << " " << r.ratioHi;
        wb.sync();
        for (int g = 0; g < kCount; ++g) {
            EXPECT_EQ(held[size_t(g)].getSmoothRate(), single[size_t(g)].getSmoothRate()) << g;
            EXPECT_EQ(held[size_t(g)].getCounter(), single[size_t(g)].getCounter()) << g;
        }
    }
    });
}
