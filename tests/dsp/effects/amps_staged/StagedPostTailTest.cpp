/*
 * Feeds the same two-channel signal to two pairs of identically built tails, one pair through the
 * joint routine and the other stage by stage, and demands equal bits after each block. State
 * carries over from block to block, so an error in what one block leaves behind surfaces in a
 * later one. The rate guard must be set before the tails are built, because they read the sample
 * rate while being constructed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/blocks/dynamics/zemaOnePostComp.h"
#include "dsp/effects/amps_staged/StagedAmp.h"
#include "support/RateGuard.h"

// The joint post-compressor tail against each channel's stages in turn: the output high-pass,
// the transformer, the gain and the compressor alone, over blocks of many lengths (shorter
// than the transformer's history, across the compressor's chunks) with the compressors'
// knobs moved between blocks.
namespace {

using namespace Staged;

struct Tail {
    FiltOnePole hp;
    TransformerStage tr;
    zemaOnePostComp comp;
    // knobs must point to at least kNumParams values.
    Tail(float hz, float k, float limit, const float* knobs)
    {
        hp.setHPF(hz);
        tr.setShape(k, limit);
        tr.setDelayForRate(LibCommon::sampleRate);
        comp.powerOn(true);
        for (int i = 0; i < zemaOnePostComp::kNumParams; ++i) comp.setParameter(i, knobs[i]);
    }
    // The reference path, in place. The gain comes before the compressor, which therefore reacts
    // to the raised level.
    void plain(float* x, int n, float g)
    {
        hp.HPF_Process(x, x, n);
        tr.process(x, x, n);
        for (int i = 0; i < n; ++i) x[i] *= g;
        comp.processBlock(x, x, n);
    }
};

// Loud and quiet stretches (the compressor works, then lies flat), one channel's shifted.
float signal(int channel, int i)
{
    // The pattern repeats every 1400 samples. Channel 1 runs 397 ahead, so it turns quiet at i =
    // 103 while channel 0 stays loud until 500, and the two compressors are in different phases.
    const int j = (i + 397 * channel) % 1400;
    if (j < 500) return 0.9f * std::sin(0.013f * float(j) * float(1 + channel)) + 0.3f * std::sin(0.41f * float(j));
    if (j < 800) return 1e-4f * std::sin(0.2f * float(j));
    if (j < 1000) return 3.f * std::cos(0.07f * float(j));
    // The negative zeros matter because the comparison is by bits and tells -0 from 0.
    return j % 9 == 0 ? 0.5f : -0.f;
}

bool same(const std::vector<float>& a, const std::vector<float>& b)
{
    return std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

void runAt(float rate)
{
    test::RateGuard guard(rate);
    const float knobsA[6] = {0.6f, 0.5f, 0.3f, 0.1f, 0.2f, 0.4f}, knobsB[6] = {0.2f, 0.9f, 0.f, 0.5f, 0.05f, 0.f};
    Tail fa(10.f, 3.f, 0.4f, knobsA), fb(30.f, 5.f, 0.25f, knobsB), pa(10.f, 3.f, 0.4f, knobsA),
        pb(30.f, 5.f, 0.25f, knobsB);
    // One round is 2576 samples, not a multiple of 1400, so each round meets the signal at another
    // phase.
    const int lengths[] = {1, 3, 5, 15, 16, 17, 128, 7, 255, 256, 257, 600, 2, 100, 333, 513, 4, 64};
    int at = 0;
    for (int round = 0; round < 3; ++round) {
        for (int n : lengths) {
            std::vector<float> xa(static_cast<size_t>(n)), xb(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) xa[size_t(i)] = signal(0, at + i), xb[size_t(i)] = signal(1, at + i);
            std::vector<float> ya = xa, yb = xb;
            // A refusal is accepted only where the fused envelopes are unavailable.
            ASSERT_TRUE(postTailTwin(fa.hp, fa.tr, fa.comp, xa.data(), fb.hp, fb.tr, fb.comp, xb.data(), 3.981072f, n) ||
                        !zemaOnePostComp::twinEnvelopesFused());
            if (!zemaOnePostComp::twinEnvelopesFused()) GTEST_SKIP() << "no AVX2";
            // The factor is 12 dB and must match the one given to the joint call.
            pa.plain(ya.data(), n, 3.981072f);
            pb.plain(yb.data(), n, 3.981072f);
            ASSERT_TRUE(same(xa, ya)) << "channel A, block of " << n << " at " << at << ", " << rate << " Hz";
            ASSERT_TRUE(same(xb, yb)) << "channel B, block of " << n << " at " << at << ", " << rate << " Hz";
            ASSERT_EQ(fa.tr.lastGain(), pa.tr.lastGain());
            ASSERT_EQ(fb.tr.lastGain(), pb.tr.lastGain());
            ASSERT_EQ(fa.comp.envelope(), pa.comp.envelope());
            ASSERT_EQ(fb.comp.envelope(), pb.comp.envelope());
            at += n;
        }
        // The knobs move between blocks: threshold, ratio and release of both.
        const float moved[3] = {0.9f, 0.35f, 0.f};
        // The joint tail and its reference get the same move; otherwise they would part in the
        // next round. After the first round, A's knob 0 goes to 0.9 and B's knob 1 to 0.
        for (Tail* t : {&fa, &pa}) t->comp.setParameter(0, moved[round]), t->comp.setParameter(4, 0.6f);
        for (Tail* t : {&fb, &pb}) t->comp.setParameter(1, moved[2 - round]), t->comp.setParameter(2, 0.7f);
    }
}

TEST(StagedPostTail, JointTailGivesEachChannelsBitsAlone)
{
    // A failed assertion or a skip leaves only runAt, so the second rate is still tried.
    runAt(48000.f);
    runAt(96000.f);
}

} // namespace
