// The reverbs' side-by-side kernels against the plain one-filter, one-comb-at-a-time code they
// replace: the same float and double operations, so the same bits, at any block length.
#include "ReverbTestSupport.h"

#include "dsp/blocks/filters/BiquadLanes.h"
#include "dsp/effects/reverb/FDNReverb.h"
#include "dsp/effects/reverb/FDNverb.h"
#include "dsp/effects/reverb/FreeverbTank.h"
#include "dsp/effects/reverb/EchoLoop.h"
#include "dsp/effects/reverb/LaneRuns.h"
#include "dsp/effects/reverb/OverdrivePreamp.h"
#include "dsp/effects/reverb/ReverbUtil.h"
#include "dsp/effects/reverb/RevmodelDnSample.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace rvtest;

namespace {

// Single-sample calls, lengths that leave remainders after groups of four, eight or sixteen, and
// blocks long enough for the kernels' main loops. For signals that do not divide evenly, the last
// call is shorter.
constexpr int kBlocks[] = {1, 37, 128, 1000, 4096};

// Equal bits, and something there to compare.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    // The energy of the first signal guards against an empty pass: two silent outputs would match
    // bit for bit and prove nothing. A NaN in it fails as well, because NaN > 0 is false.
    double e = 0.0;
    for (float v : a) e += double(v) * double(v);
    // The sizes are compared before memcmp, which reads as many bytes as the first vector holds.
    // Comparing bytes also tells +0 from -0, which a float == would not.
    return e > 0.0 && a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0;
}

// Only the first section depends on salt: 6 and 900 for channel 0, 5 and 1000 for channel 1. That
// is enough for swapped or shared channel lanes to show up.
void design(FiltBiquad* f, int salt) {
    f[0].setPK(6.f - float(salt), 900.f + 100.f * float(salt), 2.f);
    f[1].setLP(0.f, 5000.f, 0.7f);
    f[2].setHS(-9.f, 3000.f, 4.f);
}

} // namespace

TEST(ReverbLaneKernels, BiquadChainEqualsTheFiltersInTurn) {
    const Channels x = noise(2, 6000, 5);
    for (float rate : {44100.f, 96000.f})
        for (int block : kBlocks) {
            // The filter setters take no rate argument, so the global rate is set before any
            // filter is designed.
            LibCommon::sampleRate = rate;
            // Filters carry memory from sample to sample, so the reference and the chains each get
            // their own set, designed alike.
            FiltBiquad plain[2][3], lanes[2][3];
            for (int c = 0; c < 2; ++c) {
                design(plain[c], c);
                design(lanes[c], c);
            }
            FiltBiquad* const l[3] = {&lanes[0][0], &lanes[0][1], &lanes[0][2]};
            FiltBiquad* const r[3] = {&lanes[1][0], &lanes[1][1], &lanes[1][2]};
            // Both chains are handed the same left filters and run one after the other on each
            // block. Each can match the reference only if neither leaves running state in those
            // filters for the other to pick up.
            BiquadLanes::Chain<3> stereo, mono;
            Channels want = x, got = x;
            std::vector<float> monoGot = x[0];
            for (size_t pos = 0; pos < x[0].size(); pos += size_t(block)) {
                const int m = int(std::min(size_t(block), x[0].size() - pos));
                // The reference sends the whole block through one filter before the next, in
                // place, which is the order the chain must reproduce.
                for (int c = 0; c < 2; ++c)
                    for (auto& f : plain[c]) f.process(want[size_t(c)].data() + pos, want[size_t(c)].data() + pos, m);
                stereo.processStereo(l, r, got[0].data() + pos, got[1].data() + pos, m);
                mono.processMono(l, monoGot.data() + pos, m);
            }
            EXPECT_TRUE(sameBits(want[0], got[0]) && sameBits(want[1], got[1])) << rate << " " << block;
            EXPECT_TRUE(sameBits(want[0], monoGot)) << rate << " " << block;
        }
}

// Sections of every kind, different per channel.
void designChain(FiltBiquad* f, int k, int salt) {
    // The kinds repeat every four sections, and both position and channel move the frequency.
    // Section 1 of channel 1 has hz = 240 + 37 = 277, so its low-pass sits at 4277; in channel 0
    // it sits at 4240.
    for (int i = 0; i < k; ++i) {
        const float hz = 120.f * float(i + 1) + 37.f * float(salt);
        switch (i % 4) {
        case 0: f[i].setPK(5.f - float(salt + i), hz, 1.5f); break;
        case 1: f[i].setLP(0.f, 4000.f + hz, 0.7f); break;
        case 2: f[i].setHS(-7.f, 2500.f + hz, 3.f); break;
        default: f[i].setLS(4.f, hz, 2.f); break;
        }
    }
}

template <int K>
void waveChainCase() {
    // The seed depends on K, so each chain length is tried on its own noise.
    const Channels x = noise(2, 3000, 11 + K);
    for (float rate : {32000.f, 96000.f})
        for (int block : {1, 2, std::max(1, K - 2), std::max(1, K - 1), K, K + 1, 7, 2 * K + 8, 20, 37, 1000}) {
            LibCommon::sampleRate = rate;
            FiltBiquad plain[2][K], lanes[2][K];
            for (int c = 0; c < 2; ++c) {
                designChain(plain[c], K, c);
                designChain(lanes[c], K, c);
            }
            FiltBiquad* l[K];
            FiltBiquad* r[K];
            for (int k = 0; k < K; ++k) l[k] = &lanes[0][k], r[k] = &lanes[1][k];
            // The chains outlive the block loop, so whatever they carry over has to survive calls
            // of changing length. As in the biquad test, stereo and mono share the left filters.
            reverb::WaveChain<K> stereo, mono;
            Channels want = x, got = x;
            std::vector<float> monoGot = x[0];
            // A varying block pattern, the front's fill and drain falling everywhere.
            size_t pos = 0;
            for (int call = 0; pos < x[0].size(); ++call) {
                // Every third call takes a single sample. A block of 7 thus gives calls of 7, 7,
                // 1, 7, 7, 1, starting at 0, 7, 14, 15, 22 and 29.
                const int m = int(std::min(size_t(call % 3 == 2 ? 1 : block), x[0].size() - pos));
                for (int c = 0; c < 2; ++c)
                    for (auto& f : plain[c]) f.process(want[size_t(c)].data() + pos, want[size_t(c)].data() + pos, m);
                stereo.processStereo(l, r, got[0].data() + pos, got[1].data() + pos, m);
                mono.processMono(l, monoGot.data() + pos, m);
                // The position moves by the samples actually processed, since m often differs from
                // block.
                pos += size_t(m);
            }
            EXPECT_TRUE(sameBits(want[0], got[0]) && sameBits(want[1], got[1])) << K << " " << rate << " " << block;
            EXPECT_TRUE(sameBits(want[0], monoGot)) << K << " " << rate << " " << block;
        }
}

// Both widths of the front (eight lanes where AVX-512 runs, four elsewhere).
TEST(ReverbLaneKernels, WavefrontChainEqualsTheFiltersInTurn) {
    for (bool wide : {true, false}) {
        // The width flag is global and is set before the chains of each case are built, so one
        // chain never sees it change midway.
        reverb::s_wideWaves = wide;
        waveChainCase<1>();
        waveChainCase<2>();
        waveChainCase<3>();
        waveChainCase<4>();
        waveChainCase<5>();
        waveChainCase<7>();
    }
    // Puts the flag back to wide for the tests that follow. The checks above are EXPECTs, which do
    // not leave the function on failure, so this line is still reached.
    reverb::s_wideWaves = true;
}

// Two chains sharing one front with a weighed sum between them (with and without the shared
// term): the same bits as the first
// chain, the sum and the second chain in turn, over block patterns that put the front's fill,
// drain and the short-block path everywhere.
TEST(ReverbLaneKernels, WeighedFrontEqualsTwoChainsAndTheSumInTurn) {
    // Ten filters per channel: 0 to 4 run before the weighed sum and 5 to 9 after it.
    constexpr int K = 5;
    const Channels x = noise(2, 3000, 31), e = noise(2, 3000, 32), sIn = noise(1, 3000, 33);
    for (bool withS : {true, false})
    for (bool wide : {true, false})
        for (float rate : {32000.f, 48000.f, 96000.f})
            for (int block : {1, 8, 9, 10, 11, 16, 27, 28, 29, 64, 1000}) {
                reverb::s_wideWaves = wide;
                LibCommon::sampleRate = rate;
                FiltBiquad plain[2][2 * K], lanes[2][2 * K];
                for (int c = 0; c < 2; ++c) {
                    designChain(plain[c], 2 * K, c);
                    designChain(lanes[c], 2 * K, c);
                }
                FiltBiquad* l[2 * K];
                FiltBiquad* r[2 * K];
                for (int k = 0; k < 2 * K; ++k) l[k] = &lanes[0][k], r[k] = &lanes[1][k];
                reverb::WaveChain<K> first, second;
                Channels want = x, got = x;
                // Room for two floats per sample of the longest block, 1000.
                std::vector<float> scratch(2 * 1000);
                size_t pos = 0;
                for (int call = 0; pos < x[0].size(); ++call) {
                    // Every fourth call takes 5 samples, fewer than the ten sections in the joint
                    // front. With a block of 8 the calls start at 0, 8, 16, 24 and 29. For a block
                    // of 1 this is the longer call, not the shorter.
                    const int m = int(std::min(size_t(call % 4 == 3 ? 5 : block), x[0].size() - pos));
                    for (int c = 0; c < 2; ++c) {
                        float* w = want[size_t(c)].data() + pos;
                        for (int k = 0; k < K; ++k) plain[c][k].process(w, w, m);
                        // The order of the terms is part of the result: weighed e first, then the
                        // first chain's output, then the shared term. Regrouping the sum could
                        // change the last bit. Without the shared term the addition is left out
                        // altogether.
                        for (int i = 0; i < m; ++i)
                            w[i] = withS ? 3.f * e[size_t(c)][pos + size_t(i)] + 0.25f * w[i] + sIn[0][pos + size_t(i)]
                                         : 3.f * e[size_t(c)][pos + size_t(i)] + 0.25f * w[i];
                        for (int k = K; k < 2 * K; ++k) plain[c][k].process(w, w, m);
                    }
                    // One call covers both chains and the sum. The first four pointer lists split
                    // at K, and a null shared input stands for the two-term sum. Both chain
                    // objects must stay paired over all blocks, as they hold the state between
                    // calls.
                    first.processStereoWeighed(second, l, r, l + K, r + K, got[0].data() + pos, got[1].data() + pos,
                                               3.f, e[0].data() + pos, e[1].data() + pos, 0.25f,
                                               withS ? sIn[0].data() + pos : nullptr,
                                               scratch.data(), m);
                    pos += size_t(m);
                }
                EXPECT_TRUE(sameBits(want[0], got[0]) && sameBits(want[1], got[1]))
                    << withS << " " << wide << " " << rate << " " << block;
            }
    // Restores the wide setting for later tests.
    reverb::s_wideWaves = true;
}

// The plain multi-tap line the fast form stands for.
template <int K>
int tapLinePlain(std::vector<float>& line, int w, const float* g, const int* d, const float* in, float* out, int n) {
    const int len = int(line.size());
    for (int i = 0; i < n; ++i) {
        float acc = 0.f;
        for (int k = 0; k < K; ++k) {
            // A delay may exceed the ring, so one added length is not always enough. With a ring
            // of 700, w = 0 and a delay of 1405, the index goes -1405, -705, -5, 695, the same as
            // a delay of 5.
            int r = w - d[k];
            while (r < 0) r += len;
            acc += g[k] * line[size_t(r)];
        }
        out[i] = acc;
        // The write comes after all the taps are read, so a delay equal to the ring length still
        // finds the oldest sample at w. The feedback is summed in double and rounded to float
        // once, and the fast form must round at the same point.
        line[size_t(w)] = reverb::flush(float(double(in[i]) + 0.3 * double(acc)));
        if (++w == len) w = 0;
    }
    return w;
}

TEST(ReverbLaneKernels, TapLineEqualsThePlainLoop) {
    constexpr int kLen = 700;
    // The six-tap run uses all of these. The four-tap run takes the first four gains but the last
    // four delays of each set, through d + 2.
    const float gains[6] = {0.1319f, -0.05215757f, 0.3f, 0.05070284f, 0.2f, 0.04516774f};
    // Long taps, taps inside one vector of the write, and taps just ahead of it (wrapped).
    const int delaySets[][6] = {{43, 149, 517, 471, 142, 104}, {1, 3, 7, 8, 9, 30}, {kLen - 1, kLen - 3, 8, 600, 2, 64},
                                {kLen, 2 * kLen + 5, 12, 13, 99, 250}};
    const Channels x = noise(1, 5000, 21, 0.5f);
    for (const auto& d : delaySets)
        for (int block : {1, 7, 64, 333, 4096}) {
            // The reference and the fast form each own a ring, and the four-tap pair has two more,
            // because every run writes its feedback into its line.
            std::vector<float> a(kLen, 0.f), b(kLen, 0.f);
            std::vector<float> want(x[0].size()), got(x[0].size()), want4(x[0].size()), got4(x[0].size());
            std::vector<float> a4(kLen, 0.f), b4(kLen, 0.f);
            int wa = 0, wb = 0, wa4 = 0, wb4 = 0;
            // At a block of 4096 the 700-sample ring wraps several times within one call, while at
            // 1 the write position is handed over after every sample.
            for (size_t pos = 0; pos < x[0].size(); pos += size_t(block)) {
                const int m = int(std::min(size_t(block), x[0].size() - pos));
                wa = tapLinePlain<6>(a, wa, gains, d, x[0].data() + pos, want.data() + pos, m);
                wb = reverb::tapRun<6>(b.data(), kLen, wb, gains, d, 0.3, x[0].data() + pos, got.data() + pos, m);
                wa4 = tapLinePlain<4>(a4, wa4, gains, d + 2, x[0].data() + pos, want4.data() + pos, m);
                wb4 = reverb::tapRun<4>(b4.data(), kLen, wb4, gains, d + 2, 0.3, x[0].data() + pos, got4.data() + pos, m);
            }
            // Ring contents and write position are compared along with the output, so a wrong
            // write near the end is caught even if no tap has read it yet.
            EXPECT_TRUE(sameBits(want, got) && sameBits(a, b) && wa == wb) << d[0] << " " << block;
            EXPECT_TRUE(sameBits(want4, got4) && sameBits(a4, b4) && wa4 == wb4) << d[0] << " " << block;
        }
}

// The echo loop against its definition step by step, with short rings so the stretches wrap often.
TEST(ReverbLaneKernels, EchoLoopEqualsItsStepsOneByOne) {
    struct Case {
        int len, delay;
    };
    // Every delay is shorter than its ring. 49 in 50 reads almost the oldest sample, and 1 in 64
    // reads what the previous step wrote, so there a step cannot start before the one before it is
    // finished.
    const Case cases[] = {{50, 7}, {50, 49}, {64, 1}, {1000, 333}};
    const Channels x = noise(2, 3000, 31, 0.4f);
    LibCommon::sampleRate = 48000.f;
    for (const Case& k : cases)
        for (int sides : {1, 2})
            for (int block : {1, 5, 128, 3000}) {
                FiltBiquad f1[2], f2[2];
                for (int c = 0; c < 2; ++c) {
                    f1[c].setLS(-6.f + float(c), 40.f, 3.f);
                    f2[c].setPK(-1.1f, 2500.f - 300.f * float(c), 2.4f);
                }
                // Copied before any sample is run, so the reference filters start with the same
                // design and the same state as those given to echoLoop.
                FiltBiquad g1[2] = {f1[0], f1[1]}, g2[2] = {f2[0], f2[1]};
                std::vector<float> ringA[2], ringB[2];
                Channels want(2, std::vector<float>(x[0].size())), got = want;
                // Declared outside the block loop because it must carry each side's progress from
                // call to call; the argument struct is rebuilt for every block.
                reverb::EchoSide side[2];
                float fb[2] = {};
                int w[2] = {};
                for (int c = 0; c < 2; ++c) ringA[c].assign(size_t(k.len), 0.f), ringB[c] = ringA[c];
                // Sized for the longest block, 3000 samples.
                std::vector<float> scratch[2] = {std::vector<float>(3000), std::vector<float>(3000)};
                for (size_t pos = 0; pos < x[0].size(); pos += size_t(block)) {
                    const int m = int(std::min(size_t(block), x[0].size() - pos));
                    for (int c = 0; c < sides; ++c)
                        for (int j = 0; j < m; ++j) {
                            const float t = x[size_t(c)][pos + size_t(j)];
                            int r = w[c] - k.delay;
                            if (r < 0) r += k.len;
                            // The read comes before the write, and the filtered echo fb is renewed
                            // only after it, so it enters the ring one step later. With a delay of
                            // 7, an input of 1 at step 0 stores 0.9, is heard as 0.9 at step 7,
                            // and its filtered copy is written at step 8.
                            const float y = ringA[c][size_t(r)];
                            want[size_t(c)][pos + size_t(j)] = y + t;
                            ringA[c][size_t(w[c])] = reverb::flush((t + fb[c]) * 0.9f);
                            // f1 comes before f2 in the loop, and the result is flushed before it
                            // is kept. Both matter for equal bits.
                            fb[c] = reverb::flush(g2[c].tick(g1[c].tick(y)));
                            if (++w[c] == k.len) w[c] = 0;
                        }
                    reverb::EchoLoopArgs a{};
                    // With one side only the first entries are filled in, so echoLoop has to go by
                    // the sides count and leave the second ones alone.
                    for (int c = 0; c < sides; ++c) {
                        a.ring[c] = ringB[c].data();
                        a.t[c] = x[size_t(c)].data() + pos;
                        a.out[c] = got[size_t(c)].data() + pos;
                        a.scratch[c] = scratch[c].data();
                        a.f1[c] = &f1[c];
                        a.f2[c] = &f2[c];
                        a.side[c] = &side[c];
                    }
                    reverb::echoLoop(a, sides, k.len, k.delay, 0.9f, m);
                }
                // Only the sides that ran are compared; an unused side is all zeros, which
                // sameBits refuses.
                for (int c = 0; c < sides; ++c)
                    EXPECT_TRUE(sameBits(want[size_t(c)], got[size_t(c)]) && sameBits(ringA[c], ringB[c]))
                        << k.len << " " << k.delay << " " << sides << " " << block;
            }
}

// Both channels of the drive stage in one pass against each channel alone.
TEST(ReverbLaneKernels, DrivePreampStereoEqualsEachChannelAlone) {
    const Channels x = noise(2, 5000, 41, 0.6f);
    for (float rate : {32000.f, 96000.f})
        for (int block : {1, 2, 3, 4, 33, 4096}) {
            LibCommon::sampleRate = rate;
            // Three separate stages, since each keeps its own state. The right one processes its
            // signal as a single first channel, so the test also shows that the second channel of
            // the stereo pass behaves like the first.
            OverdrivePreamp both, left, right;
            for (auto* p : {&both, &left, &right}) {
                p->init();
                p->setDrive(0.6f);
            }
            Channels got = x, want = x;
            for (size_t pos = 0; pos < x[0].size(); pos += size_t(block)) {
                const int m = int(std::min(size_t(block), x[0].size() - pos));
                float* io[2] = {got[0].data() + pos, got[1].data() + pos};
                both.process(io, m, 2);
                float* l[1] = {want[0].data() + pos};
                float* r[1] = {want[1].data() + pos};
                left.process(l, m, 1);
                right.process(r, m, 1);
            }
            EXPECT_TRUE(sameBits(want[0], got[0]) && sameBits(want[1], got[1])) << rate << " " << block;
        }
}

// The rack engine's pre-delayed mix four ticks at a time against one tick per call, with
// pre-delays shorter than, equal to and longer than the four.
TEST(ReverbLaneKernels, RackPreDelayInFoursEqualsTickByTick) {
    const Channels x = noise(1, 3000, 23);
    const float rate = 32000.f;
    LibCommon::sampleRate = rate;
    for (int pre : {0, 1, 3, 4, 5, 700}) {
        std::vector<float> y[2];
        for (int run = 0; run < 2; ++run) {
            FDNReverb e;
            e.setSampleRate(rate);
            e.reset();
            e.setParameter(24, 0.7f);
            // The half sample keeps the conversion back to samples away from a whole-number edge.
            // At 32000 the full range is 3200 samples, so pre = 3 is set as 3.5 / 3200, which
            // comes out as 3 despite float rounding.
            e.setParameter(25, float((double(pre) + 0.5) / (0.1 * double(rate))));
            // Stops the test if the engine settled on another delay, as the comparison would then
            // not cover the intended case.
            ASSERT_EQ(e.preDelaySamples(), pre);
            y[run] = x[0];
            // The first run takes blocks of 1000, which can be worked in fours; the second takes
            // one sample per call and serves as the reference.
            const int block = run ? 1 : 1000;
            for (size_t pos = 0; pos < y[run].size(); pos += size_t(block)) {
                float* io[1] = {y[run].data() + pos};
                e.vDSP_process(io, io, int(std::min(size_t(block), y[run].size() - pos)));
            }
        }
        EXPECT_TRUE(sameBits(y[0], y[1])) << pre;
    }
}

// The drive stage's clipper over a block against clip() on each sample, on both sides of both
// knees, at lengths around the vector widths.
TEST(ReverbLaneKernels, DriveClipperRunEqualsClipPerSample) {
    // The noise level of 8 is high enough to reach past the knees, while its smaller samples stay
    // below them.
    const Channels x = noise(1, 300, 17, 8.f);
    for (float drive : {0.f, 0.3f, 1.f}) {
        OverdrivePreamp p;
        p.setDrive(drive);
        for (int n : {1, 3, 4, 7, 8, 9, 15, 16, 17, 300}) {
            // got is copied while want still holds the raw samples; the loop below then clips want
            // in place.
            std::vector<float> want(x[0].begin(), x[0].begin() + n), got = want;
            for (float& v : want) v = p.clip(v);
            p.clipRun(got.data(), n);
            EXPECT_TRUE(sameBits(want, got)) << drive << " " << n;
        }
    }
}

// Mono runs the left side alone, stereo both sides. Each side equals its own combs and
// all-passes run one after another.
TEST(ReverbLaneKernels, FreeverbTankEqualsItsCombsAndAllPassesInTurn) {
    const Channels x = noise(2, 20000, 9);
    for (int channels : {1, 2})
        for (float rate : {32000.f, 96000.f})
            for (int block : kBlocks) {
                // Tank and reference are built anew for each combination, so every case starts
                // from silent delay lines.
                revmodel tank;
                tank.setSampleRate(int(rate));
                tank.setroomsize(0.9f);
                tank.setdamp(0.3f);
                // The reference: the tank's own combs and all-passes, one after another.
                std::vector<std::vector<float>> lines;
                comb combs[2][FreeverbCore::kCombs];
                allpass aps[2][FreeverbCore::kAllpasses];
                // Only the sides that will run get reference filters. In the mono case the second
                // row stays without buffers and must not be processed.
                for (int side = 0; side < channels; ++side) {
                    for (int k = 0; k < FreeverbCore::kCombs; ++k) {
                        lines.emplace_back(size_t(tank.combLength(side, k)), 0.f);
                        combs[side][k].setbuffer(lines.back().data(), tank.combLength(side, k));
                        combs[side][k].setfeedback(tank.combFeedback());
                        combs[side][k].setdamp(tank.combDamp());
                    }
                    for (int k = 0; k < FreeverbCore::kAllpasses; ++k) {
                        lines.emplace_back(size_t(tank.allpassLength(side, k)), 0.f);
                        aps[side][k].setbuffer(lines.back().data(), tank.allpassLength(side, k));
                        aps[side][k].setfeedback(0.5f);
                    }
                }
                const size_t len = x[0].size(), b = size_t(block);
                Channels want(2, std::vector<float>(len)), got = want;
                std::vector<float> scaled(b), co(b), acc(b);
                for (size_t pos = 0; pos < len; pos += b) {
                    const int m = int(std::min(b, len - pos));
                    for (int side = 0; side < channels; ++side) {
                        // Input gain is applied ahead of the combs and wet gain after the last
                        // all-pass, as separate multiplications. Merging them into one factor
                        // could alter the rounding and break the bit comparison.
                        for (int i = 0; i < m; ++i) scaled[size_t(i)] = x[side][pos + size_t(i)] * tank.inputGain();
                        std::fill(acc.begin(), acc.end(), 0.f);
                        for (auto& c : combs[side]) {
                            c.process(scaled.data(), co.data(), m);
                            for (int i = 0; i < m; ++i) acc[size_t(i)] += co[size_t(i)];
                        }
                        for (auto& a : aps[side]) a.process(acc.data(), acc.data(), m);
                        for (int i = 0; i < m; ++i) want[side][pos + size_t(i)] = acc[size_t(i)] * tank.wetGain();
                    }
                    float* in[2] = {const_cast<float*>(x[0].data()) + pos, const_cast<float*>(x[1].data()) + pos};
                    float* out[2] = {got[0].data() + pos, got[1].data() + pos};
                    tank.vDSP_process(in, out, channels, m);
                }
                // For one channel the right side is skipped: its reference is never computed and
                // stays at zero.
                for (int side = 0; side < channels; ++side)
                    EXPECT_TRUE(sameBits(want[side], got[side])) << channels << " " << rate << " " << block << " " << side;
            }
}

TEST(ReverbLaneKernels, ReducedRateTankEqualsItsTicksInTurn) {
    const Channels x = noise(2, 20000, 13);
    for (int rate : {22050, 48000})
        for (int block : kBlocks) {
            RevmodelDnSample tank;
            tank.setSampleRate(rate);
            tank.setroomsize(0.8f);
            tank.setdampf0(3000.f);
            std::vector<std::vector<float>> lines;
            comb combs[FreeverbCore::kCombs];
            allpass aps[FreeverbCore::kAllpasses];
            for (int k = 0; k < FreeverbCore::kCombs; ++k) {
                // This tank has one set of lines for both outputs, so the reference takes the
                // lengths of side 0 alone.
                lines.emplace_back(size_t(tank.combLength(0, k)), 0.f);
                combs[k].setbuffer(lines.back().data(), tank.combLength(0, k));
                combs[k].setfeedback(tank.combFeedback());
                combs[k].setdamp(tank.combDamp());
            }
            for (int k = 0; k < FreeverbCore::kAllpasses; ++k) {
                lines.emplace_back(size_t(tank.allpassLength(0, k)), 0.f);
                aps[k].setbuffer(lines.back().data(), tank.allpassLength(0, k));
                aps[k].setfeedback(0.5f);
            }
            std::vector<float> want(x[0].size());
            for (size_t i = 0; i < want.size(); ++i) {
                float s = 0.f;
                // Both inputs are averaged into one feed before the input gain: 0.4 on the left
                // and 0.2 on the right give 0.3 times the gain. The multiplications have to stay
                // in this order for equal bits.
                const float v = (x[0][i] + x[1][i]) * 0.5f * tank.inputGain();
                // All combs take the same input and are summed, then the all-passes run in series
                // on that sum, one sample at a time, so the reference knows no blocks at all.
                for (auto& c : combs) s += c.tick(v);
                for (auto& a : aps) s = a.tick(s);
                want[i] = s * tank.wetGain();
            }
            Channels got(2, std::vector<float>(x[0].size()));
            for (size_t pos = 0; pos < x[0].size(); pos += size_t(block)) {
                const int m = int(std::min(size_t(block), x[0].size() - pos));
                float* in[2] = {const_cast<float*>(x[0].data()) + pos, const_cast<float*>(x[1].data()) + pos};
                float* out[2] = {got[0].data() + pos, got[1].data() + pos};
                tank.vDSP_process(in, out, 2, m);
            }
            // One reference serves both channels, since the tank gives the same signal left and
            // right.
            EXPECT_TRUE(sameBits(want, got[0]) && sameBits(want, got[1])) << rate << " " << block;
        }
}

// The stereo network runs both sides' lines together, and converts both sides' rates a stretch of
// host samples at a time: its left side is the mono network's (host sample by host sample), and
// both sides are what one-sample calls give, at host rates below and above the internal one, for
// any blocks.
TEST(ReverbLaneKernels, FdnStereoSidesEqualOneSampleCalls) {
    const Channels x = noise(2, 20000, 17);
    for (int rate : {22050, 32000, 44100, 48000, 96000, 192000}) {
        Channels ref(2, std::vector<float>(x[0].size()));
        {
            // The one-sample reference does not depend on the block length, so it is made once per
            // rate and reused for all blocks below.
            FDNverb one;
            one.setSampleRate(float(rate));
            one.setParameter(3, 0.7f);
            one.setParameter(5, 0.3f);
            for (size_t pos = 0; pos < x[0].size(); ++pos) {
                float* in[2] = {const_cast<float*>(x[0].data()) + pos, const_cast<float*>(x[1].data()) + pos};
                float* out[2] = {ref[0].data() + pos, ref[1].data() + pos};
                one.process_stereo(in, out, 1);
            }
        }
        for (int block : {7, 37, 600}) {
            FDNverb mono, stereo;
            for (FDNverb* f : {&mono, &stereo}) {
                f->setSampleRate(float(rate));
                f->setParameter(3, 0.7f);
                f->setParameter(5, 0.3f);
            }
            std::vector<float> want(x[0].size());
            Channels got(2, std::vector<float>(x[0].size()));
            for (size_t pos = 0; pos < x[0].size(); pos += size_t(block)) {
                const int m = int(std::min(size_t(block), x[0].size() - pos));
                // The mono network gets the left input only. As the stereo left side must equal it
                // bit for bit, the right input may not leak into the left output.
                mono.process_mono(const_cast<float*>(x[0].data()) + pos, want.data() + pos, m);
                float* in[2] = {const_cast<float*>(x[0].data()) + pos, const_cast<float*>(x[1].data()) + pos};
                float* out[2] = {got[0].data() + pos, got[1].data() + pos};
                stereo.process_stereo(in, out, m);
            }
            // Two separate demands: stereo left equals mono in the same blocks, and both stereo
            // sides equal the one-sample calls.
            EXPECT_TRUE(sameBits(want, got[0])) << rate << " " << block;
            EXPECT_TRUE(sameBits(ref[0], got[0]) && sameBits(ref[1], got[1])) << rate << " " << block;
        }
    }
}

// The network runs its ticks eight at a time in time lanes, a rest of three to seven as one
// shorter group and a smaller rest one by one; any mix gives the ticks of one at a time (blocks
// of one sample), stereo and left alone.
// Both widths of the stereo mix (sixteen lanes where AVX-512 runs).
TEST(ReverbLaneKernels, FdnTicksInGroupsEqualTicksOneByOne) {
    const Channels x = noise(2, 6000, 23);
    for (bool wide : {true, false})
    for (int block : {2, 3, 4, 6, 7, 13, 16, 17, 19, 20, 37, 128, 1000, 4096}) {
        // Set before the networks are built and held for the whole comparison, so both the
        // one-tick and the grouped network run at the same width.
        FDNverb::s_wideMix = wide;
        FDNverb one, grouped;
        for (FDNverb* f : {&one, &grouped}) {
            f->setSampleRate(44100.f);
            f->setParameter(3, 0.8f);
            f->setParameter(4, 0.4f);
        }
        Channels want(2, std::vector<float>(x[0].size())), got = want;
        std::vector<float> monoWant(x[0].size()), monoGot(x[0].size());
        // The mono pair keeps the settings it was constructed with, unlike the stereo pair above.
        // It is compared only with itself, so the two signals need not agree with the stereo ones.
        FDNverb monoOne, monoGrouped;
        for (size_t pos = 0; pos < x[0].size(); ++pos) {
            float* in[2] = {const_cast<float*>(x[0].data()) + pos, const_cast<float*>(x[1].data()) + pos};
            float* out[2] = {want[0].data() + pos, want[1].data() + pos};
            one.core_process_stereo(in, out, 1);
            monoOne.core_process_mono(in[0], monoWant.data() + pos, 1);
        }
        // The block decides the grouping: 13 is eight and a group of five, 17 is two eights and a
        // single tick, 19 is two eights and a group of three, and 2 is just two single ticks.
        for (size_t pos = 0; pos < x[0].size(); pos += size_t(block)) {
            const int m = int(std::min(size_t(block), x[0].size() - pos));
            float* in[2] = {const_cast<float*>(x[0].data()) + pos, const_cast<float*>(x[1].data()) + pos};
            float* out[2] = {got[0].data() + pos, got[1].data() + pos};
            grouped.core_process_stereo(in, out, m);
            monoGrouped.core_process_mono(in[0], monoGot.data() + pos, m);
        }
        EXPECT_TRUE(sameBits(want[0], got[0]) && sameBits(want[1], got[1])) << block << " " << wide;
        EXPECT_TRUE(sameBits(monoWant, monoGot)) << block << " " << wide;
    }
    // Leaves the global flag at wide for whatever runs next.
    FDNverb::s_wideMix = true;
}

// The rack reverb's two engines in lockstep give what each gives alone, also when one of them
// ran ahead (then they run apart).
TEST(ReverbLaneKernels, RackEnginesInLockstepEqualEachAlone) {
    const Channels x = noise(2, 9000, 29);
    for (float rate : {44100.f, 96000.f})
        for (int block : kBlocks)
            for (bool ahead : {false, true}) {
                LibCommon::sampleRate = rate;
                // Engines 0 and 1 run alone as the reference for left and right; 2 and 3 are the
                // pair under test. All four get the same settings, so only the way they are called
                // differs.
                FDNReverb e[4];
                for (auto& f : e) {
                    f.setSampleRate(rate);
                    f.reset();
                    f.setParameter(24, 1.f);
                    f.setParameter(21, 0.6f);
                    f.setParameter(25, 0.05f);
                }
                Channels want = x, got = x;
                if (ahead) {
                    // Both right engines take one extra block of silence first.
                    std::vector<float> pad(77, 0.f);
                    float* pp[1] = {pad.data()};
                    e[1].vDSP_process(pp, pp, 77);
                    // The pad was processed in place, so it is cleared again to give engine 3 the
                    // same silence as engine 1.
                    std::fill(pad.begin(), pad.end(), 0.f);
                    // Engine 3 is now 77 samples ahead of its partner 2, just as 1 is ahead of 0.
                    // The pair call has to cope with the two standing at different positions and
                    // still match.
                    e[3].vDSP_process(pp, pp, 77);
                }
                for (size_t pos = 0; pos < x[0].size(); pos += size_t(block)) {
                    const int m = int(std::min(size_t(block), x[0].size() - pos));
                    float* l[1] = {want[0].data() + pos};
                    float* r[1] = {want[1].data() + pos};
                    e[0].vDSP_process(l, l, m);
                    e[1].vDSP_process(r, r, m);
                    // Static, as it drives two engines at once; each keeps its own state and works
                    // in place on its own channel.
                    FDNReverb::vDSP_processPair(e[2], e[3], got[0].data() + pos, got[1].data() + pos, m);
                }
                EXPECT_TRUE(sameBits(want[0], got[0]) && sameBits(want[1], got[1])) << rate << " " << block << " " << ahead;
            }
}
