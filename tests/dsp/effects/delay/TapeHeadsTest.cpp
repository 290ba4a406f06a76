// Heads of one tape echo run side by side give the bits of each head run on its own.
#include "dsp/effects/delay/TapeDelayLine.h"
#include "support/LaneWidths.h"
#include "support/RateGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using DelayFx::TapeDelayLine;

namespace {
// A linear congruential generator with a fixed start, so two calls of one length return identical
// samples. Unsigned arithmetic wraps modulo 2^32, which keeps the sequence well defined. A
// comparison of two runs can therefore ask for exact equality.
std::vector<float> noise(int n) {
    std::vector<float> x(size_t(n), 0.f);
    uint32_t s = 12345u;
    for (auto& v : x) {
        s = s * 1664525u + 1013904223u;
        // Reading the state as signed centres the noise on zero. The factor then brings it to -0.5
        // to 0.5: a state of 2^31 reads as -2^31 and becomes -0.5.
        v = float(int32_t(s)) * (0.5f / 2147483648.f);
    }
    return x;
}
} // namespace

// Two sets of four lines get the same settings and input. One set runs line by line through
// process, the other in one processHeads call per block, and outputs and final glide positions
// must match exactly.
TEST(TapeHeads, SideBySideGivesTheBitsOfEachHeadAlone) {
    test::RateGuard rate(48000.f);
    // Heads gliding from far away toward their targets with wobble; in the last case the first
    // head sits too close to the write position for the block pass, so all run sample by sample.
    struct Case {
        // Applies to head 0 alone; heads 1 to 3 keep targets of 1800, 2700 and 3600 samples in all
        // the cases.
        float firstTarget;
        // Samples per call. The 24000 samples are not a multiple of 128 or 17, so those cases also
        // end on a shorter call, of 64 and 13 samples.
        int block;
    } cases[] = {{900.f, 128}, {900.f, 17}, {900.f, 1}, {60.f, 128}};
    const auto x = noise(48000 / 2);
    // The heads' vector form where the processor has one, and the plain one.
    lanewidths::atEveryWidth([&] {
        for (const auto& c : cases) {
            // Built anew for each case at each width, so no tape content or glide state carries
            // over from the run before.
            std::unique_ptr<TapeDelayLine> alone[4], together[4];
            for (int k = 0; k < 4; ++k) {
                // One body sets up both sets, so a setting changed here cannot reach one set and
                // miss the other.
                for (auto* set : {&alone, &together}) {
                    auto& line = (*set)[k];
                    line = std::make_unique<TapeDelayLine>(TapeDelayLine::Variant::Echorec, 48000);
                    // Heads start at 2000, 5000, 8000 and 11000 samples, all beyond their targets,
                    // so the delay is moving while the two forms are compared.
                    line->currentDelay = 2000.0 + 3000.0 * k;
                    line->targetDelay = k == 0 ? c.firstTarget : 900.f * float(k + 1);
                    // Modulation differs from head to head (7.5, 15, 22.5, 30), so a mix-up
                    // between heads run side by side would show in the output.
                    line->modulation = 7.5f * float(k + 1);
                    line->feedback = 0.6f;
                }
            }
            std::vector<float> ya[4], yt[4];
            // Sized here, before pointers into the buffers are taken below; a later resize could
            // leave those pointers dangling. Both sets start from zeros.
            for (int k = 0; k < 4; ++k) ya[k] = yt[k] = std::vector<float>(x.size(), 0.f);
            // Borrowed pointers only. The unique_ptr array keeps ownership and outlives the calls.
            TapeDelayLine* lines[4] = {together[0].get(), together[1].get(), together[2].get(), together[3].get()};
            for (int i = 0; i < int(x.size()); i += c.block) {
                const int n = std::min(c.block, int(x.size()) - i);
                for (int k = 0; k < 4; ++k) alone[k]->process(x.data() + i, ya[k].data() + i, n);
                float* outs[4] = {yt[0].data() + i, yt[1].data() + i, yt[2].data() + i, yt[3].data() + i};
                // All four heads read the same input, as they do in the separate calls above, and
                // write to their own outputs.
                TapeDelayLine::processHeads(lines, 4, x.data() + i, outs, n);
            }
            for (int k = 0; k < 4; ++k) {
                // Vector equality compares element by element with no tolerance, so one differing
                // rounding step anywhere fails the head.
                EXPECT_EQ(ya[k], yt[k]) << "head " << k << ", first target " << c.firstTarget << ", calls of " << c.block;
                // Compares state as well as sound: a glide that drifted at the very end might not
                // have reached the output yet.
                EXPECT_EQ(alone[k]->currentDelay, together[k]->currentDelay);
            }
        }
    });
}

// The reference here is processHeads on each group of four, not process on single heads, so this
// test builds on the one above to tie pairs back to a head on its own.
TEST(TapeHeads, PairsGiveTheBitsOfEachGroupAlone) {
    test::RateGuard rate(48000.f);
    const auto x = noise(48000 / 4);
    auto y = x;
    // The second group hears the first one's noise backwards. With different inputs, a head fed
    // from the wrong group gives a different output.
    std::reverse(y.begin(), y.end());
    const float* ins[2] = {x.data(), y.data()};
    // The second group's first head too close for the block pass in the last case.
    for (float secondFirst : {900.f, 60.f}) {
        lanewidths::atEveryWidth([&] {
            std::unique_ptr<TapeDelayLine> alone[8], paired[8];
            for (int k = 0; k < 8; ++k) {
                for (auto* set : {&alone, &paired}) {
                    auto& line = (*set)[k];
                    line = std::make_unique<TapeDelayLine>(TapeDelayLine::Variant::Echorec, 48000);
                    // k % 4 is the place within a group and k / 4 the group. Head 5 starts at 1500
                    // + 2500 + 100 = 4100 samples and heads for 1600 + 50 = 1650.
                    line->currentDelay = 1500.0 + 2500.0 * (k % 4) + 100.0 * (k / 4);
                    // Head 4 is the second group's first head; secondFirst replaces the 850 the
                    // formula would give it.
                    line->targetDelay = k == 4 ? secondFirst : 800.f * float(k % 4 + 1) + 50.f * float(k / 4);
                    line->modulation = 5.5f * float(k + 1);
                    line->feedback = 0.5f + 0.05f * float(k);
                }
            }
            std::vector<float> ya[8], yp[8];
            for (int k = 0; k < 8; ++k) ya[k] = yp[k] = std::vector<float>(x.size(), 0.f);
            TapeDelayLine* lines[8];
            // Order matters: entries 0 to 3 are the group reading in[0], entries 4 to 7 the one
            // reading in[1], and outs follows the same order.
            for (int k = 0; k < 8; ++k) lines[k] = paired[k].get();
            TapeDelayLine* groupA[4] = {alone[0].get(), alone[1].get(), alone[2].get(), alone[3].get()};
            TapeDelayLine* groupB[4] = {alone[4].get(), alone[5].get(), alone[6].get(), alone[7].get()};
            for (int i = 0; i < int(x.size()); i += 128) {
                const int n = std::min(128, int(x.size()) - i);
                float* outA[4] = {ya[0].data() + i, ya[1].data() + i, ya[2].data() + i, ya[3].data() + i};
                float* outB[4] = {ya[4].data() + i, ya[5].data() + i, ya[6].data() + i, ya[7].data() + i};
                TapeDelayLine::processHeads(groupA, 4, ins[0] + i, outA, n);
                TapeDelayLine::processHeads(groupB, 4, ins[1] + i, outB, n);
                float* outs[8];
                for (int k = 0; k < 8; ++k) outs[k] = yp[k].data() + i;
                const float* in[2] = {ins[0] + i, ins[1] + i};
                TapeDelayLine::processHeadPairs(lines, in, outs, n);
            }
            for (int k = 0; k < 8; ++k) {
                EXPECT_EQ(ya[k], yp[k]) << "head " << k << ", second group's first target " << secondFirst;
                EXPECT_EQ(alone[k]->currentDelay, paired[k]->currentDelay);
            }
        });
    }
}

// A head's block pass (reads, playback filters, writes) gives the bits of its sample loop, for
// each voicing that has one; close to the write position the block falls back to the loop.
TEST(TapeHeads, BlockPassGivesTheBitsOfTheSampleLoop) {
    test::RateGuard rate(48000.f);
    struct Case {
        TapeDelayLine::Variant variant;
        float target;
        int block;
    } cases[] = {{TapeDelayLine::Variant::Zede2, 900.f, 128}, {TapeDelayLine::Variant::Zede2, 900.f, 17},
                 {TapeDelayLine::Variant::Zede2, 60.f, 128},  {TapeDelayLine::Variant::Echorec, 900.f, 128},
                 {TapeDelayLine::Variant::Echorec, 60.f, 128}};
    const auto x = noise(48000 / 2);
    for (const auto& c : cases) {
        // One line runs through process in blocks, its twin through tick one sample at a time. The
        // twin knows no block length and so serves as the reference.
        TapeDelayLine block(c.variant, 48000), loop(c.variant, 48000);
        for (auto* line : {&block, &loop}) {
            line->designFilters();
            // Both lines start far out, at 4000 samples, and glide to 900 or 60, so the comparison
            // covers a moving delay.
            line->currentDelay = 4000.0;
            line->targetDelay = c.target;
            line->modulation = 7.5f;
            line->feedback = 0.7f;
        }
        std::vector<float> yb(x.size(), 0.f), yl(x.size(), 0.f);
        for (int i = 0; i < int(x.size()); i += c.block)
            block.process(x.data() + i, yb.data() + i, std::min(c.block, int(x.size()) - i));
        for (size_t i = 0; i < x.size(); ++i) yl[i] = loop.tick(x[i]);
        EXPECT_EQ(yb, yl) << "target " << c.target << ", calls of " << c.block;
        EXPECT_EQ(block.currentDelay, loop.currentDelay);
    }
}
