#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <array>
#include <vector>

#include "dsp/effects/amps/vintage/VintageAmp.h"
#include "support/RateGuard.h"
#include "VintageChainSupport.h"

using namespace Vintage;
using namespace vintagetest;

namespace {
// A chain with a gain before section K against the two chains it stands for with applyGain
// between them, a high-pass on the loop before and a gain after, the gain and the designs
// changed midway, in place and not; a pair of such chains against each alone.
template <int N, int K>
void expectGainInsideMatches(const std::vector<int>& pattern, bool inPlace)
{
    const int total = 2400;
    const std::vector<float> in = noise(total);
    Chain<N, K> joined, pairA, pairB;
    Chain<K> head;
    Chain<N - K> tail;
    const auto designAll = [&](int shift, float g) {
        for (int k = 0; k < N; ++k) {
            const Design& d = kDesigns[size_t((k + shift) % 8)];
            joined.setOne(k, d);
            pairA.setOne(k, d);
            pairB.setOne(k, kDesigns[size_t((k + shift + 3) % 8)]);
            if (k < K)
                head.setOne(k, d);
            else
                tail.setOne(k - K, d);
        }
        joined.setGain(g);
        pairA.setGain(g);
        pairB.setGain(g * 2.5f);
    };
    designAll(0, 1.7782794f);
    FiltOnePole hpJ, hpW;
    hpJ.setHPF(10.f);
    hpW.setHPF(10.f);
    const float out = 0.70794576f;
    const size_t count = static_cast<size_t>(total);
    std::vector<float> got(inPlace ? in : std::vector<float>(count)), want(in), a(count), b(count);
    int pos = 0, turn = 0;
    float g = 1.7782794f;
    bool changed = false;
    while (pos < total) {
        const int m = std::min(pattern[size_t(turn++) % pattern.size()], total - pos);
        if (!changed && pos >= total / 2) {
            g = 0.031622775f; // the states are kept
            designAll(5, g);
            changed = true;
        }
        FiltOnePole::HpRun hp = hpJ.hpRun();
        GainBy by{out};
        joined.process(inPlace ? got.data() + pos : in.data() + pos, got.data() + pos, m, hp, by);
        hpJ.keep(hp);
        float* w = want.data() + pos;
        hpW.HPF_Process(w, w, m);
        head.process(w, m);
        applyGain(w, w, m, g);
        tail.process(w, m);
        applyGain(w, w, m, out);
        Chain<N, K>::processPair(pairA, pairB, in.data() + pos, a.data() + pos, in.data() + pos, b.data() + pos, m);
        pos += m;
    }
    EXPECT_EQ(0, std::memcmp(got.data(), want.data(), sizeof(float) * count))
        << "sections " << N << ", gain at " << K << ", first block " << pattern[0] << (inPlace ? ", in place" : "");
    // The pair against each chain alone (a fresh chain over the same blocks).
    Chain<N, K> aloneA, aloneB;
    std::vector<float> aWant(in), bWant(in);
    pos = 0, turn = 0;
    changed = false;
    const auto alone = [&](int shift, float gg) {
        for (int k = 0; k < N; ++k) {
            aloneA.setOne(k, kDesigns[size_t((k + shift) % 8)]);
            aloneB.setOne(k, kDesigns[size_t((k + shift + 3) % 8)]);
        }
        aloneA.setGain(gg);
        aloneB.setGain(gg * 2.5f);
    };
    alone(0, 1.7782794f);
    while (pos < total) {
        const int m = std::min(pattern[size_t(turn++) % pattern.size()], total - pos);
        if (!changed && pos >= total / 2) {
            alone(5, 0.031622775f);
            changed = true;
        }
        aloneA.process(aWant.data() + pos, m);
        aloneB.process(bWant.data() + pos, m);
        pos += m;
    }
    EXPECT_EQ(0, std::memcmp(a.data(), aWant.data(), sizeof(float) * count)) << "pair, first, " << N << "/" << K;
    EXPECT_EQ(0, std::memcmp(b.data(), bWant.data(), sizeof(float) * count)) << "pair, second, " << N << "/" << K;
}
} // namespace

TEST(VintageChain, GainInsideTheChainKeepsTheBits)
{
    // Block lengths for each form: groups of four or eight (the gain inside a group or on
    // its first section), one wavefront, the short unrolled one, the scalar edges.
    const auto run = [](const std::vector<int>& pattern) {
        for (bool inPlace : {false, true}) {
            expectGainInsideMatches<2, 1>(pattern, inPlace);
            expectGainInsideMatches<4, 3>(pattern, inPlace);
            expectGainInsideMatches<6, 3>(pattern, inPlace);
            expectGainInsideMatches<8, 4>(pattern, inPlace);
            expectGainInsideMatches<9, 8>(pattern, inPlace);
            expectGainInsideMatches<10, 8>(pattern, inPlace);
            expectGainInsideMatches<11, 3>(pattern, inPlace);
            expectGainInsideMatches<14, 8>(pattern, inPlace);
            expectGainInsideMatches<16, 9>(pattern, inPlace);
        }
    };
    forEachFormRateAndPattern({{1}, {3, 1, 7}, {7}, {12, 14}, {16}, {16, 3}, {19}, {128}, {5, 600, 2}}, run);
}

namespace {
// A pair hook with both ends: a high-pass and a gain before, a second high-pass after.
struct BothEnds {
    HpPairIn<true> in;
    HpPairIn<false> out;
    __m128 pairIn(__m128 v) { return in.pairIn(v); }
    __m128 pairOut(__m128 v) { return out.pairIn(v); }
};
// Only the output end.
struct OutEnd {
    HpPairIn<false> out;
    __m128 pairOut(__m128 v) { return out.pairIn(v); }
};

// Two chains with pair hooks against each chain alone with the hooks' stages as passes of their
// own (high-pass, gain, chain, high-pass), gains and designs changed midway (states kept).
template <int N, bool In>
void expectPairHooksMatch(const std::vector<int>& pattern, bool inPlace)
{
    const int total = 2400;
    const size_t count = static_cast<size_t>(total);
    const std::vector<float> inA = noise(total);
    std::vector<float> inB(inA.rbegin(), inA.rend());
    for (float& v : inB) v *= -2.f;
    Chain<N> pa, pb, sa, sb;
    FiltOnePole hiA, hiB, hoA, hoB, rhiA, rhiB, rhoA, rhoB;
    for (FiltOnePole* f : {&hiA, &hiB, &rhiA, &rhiB}) f->setHPF(12.f);
    for (FiltOnePole* f : {&hoA, &hoB, &rhoA, &rhoB}) f->setHPF(70.f);
    const auto designAll = [&](int shift) {
        for (int k = 0; k < N; ++k) {
            const Design& d = kDesigns[size_t((k + shift) % 8)];
            const Design& e = kDesigns[size_t((k + shift + 5) % 8)];
            pa.setOne(k, d), sa.setOne(k, d);
            pb.setOne(k, e), sb.setOne(k, e);
        }
    };
    designAll(0);
    std::vector<float> gotA(inPlace ? inA : std::vector<float>(count)), gotB(inPlace ? inB : std::vector<float>(count));
    std::vector<float> wantA(inA), wantB(inB);
    float gA = 1.7782794f, gB = 0.25f;
    int pos = 0, turn = 0;
    bool changed = false;
    while (pos < total) {
        const int m = std::min(pattern[size_t(turn++) % pattern.size()], total - pos);
        if (!changed && pos >= total / 2) {
            designAll(3);
            gA = 0.031622775f, gB = 3.f;
            changed = true;
        }
        const float* fa = inPlace ? gotA.data() + pos : inA.data() + pos;
        const float* fb = inPlace ? gotB.data() + pos : inB.data() + pos;
        if constexpr (In) {
            BothEnds h{HpPairIn<true>(hiA, hiB, gA, gB), HpPairIn<false>(hoA, hoB)};
            Chain<N>::processPair(pa, pb, fa, gotA.data() + pos, fb, gotB.data() + pos, m, h);
            h.in.keep(hiA, hiB);
            h.out.keep(hoA, hoB);
        } else {
            OutEnd h{HpPairIn<false>(hoA, hoB)};
            Chain<N>::processPair(pa, pb, fa, gotA.data() + pos, fb, gotB.data() + pos, m, h);
            h.out.keep(hoA, hoB);
        }
        float *wa = wantA.data() + pos, *wb = wantB.data() + pos;
        if constexpr (In) {
            rhiA.HPF_Process(wa, wa, m), rhiB.HPF_Process(wb, wb, m);
            applyGain(wa, wa, m, gA), applyGain(wb, wb, m, gB);
        }
        sa.process(wa, m), sb.process(wb, m);
        rhoA.HPF_Process(wa, wa, m), rhoB.HPF_Process(wb, wb, m);
        pos += m;
    }
    EXPECT_EQ(0, std::memcmp(gotA.data(), wantA.data(), sizeof(float) * count))
        << "first, sections " << N << (In ? ", both ends" : ", output end") << ", first block " << pattern[0]
        << (inPlace ? ", in place" : "");
    EXPECT_EQ(0, std::memcmp(gotB.data(), wantB.data(), sizeof(float) * count))
        << "second, sections " << N << (In ? ", both ends" : ", output end") << ", first block " << pattern[0]
        << (inPlace ? ", in place" : "");
}
} // namespace

TEST(VintageChain, PairHooksKeepTheBits)
{
    // One section, the short pair wave, one wavefront, groups of 2, 4, 6 (long chains, short
    // blocks), the unrolled and the scalar edges; nine and ten sections on blocks of 16 as one
    // wavefront in the AVX-512 form.
    const auto run = [](const std::vector<int>& pattern) {
        for (bool inPlace : {false, true}) {
            expectPairHooksMatch<1, true>(pattern, inPlace);
            expectPairHooksMatch<2, true>(pattern, inPlace);
            expectPairHooksMatch<2, false>(pattern, inPlace);
            expectPairHooksMatch<3, true>(pattern, inPlace);
            expectPairHooksMatch<6, true>(pattern, inPlace);
            expectPairHooksMatch<8, true>(pattern, inPlace);
            expectPairHooksMatch<8, false>(pattern, inPlace);
            expectPairHooksMatch<9, false>(pattern, inPlace);
            expectPairHooksMatch<10, true>(pattern, inPlace);
        }
    };
    forEachFormRateAndPattern({{1}, {3, 1, 7}, {7}, {12, 14}, {16}, {16, 3}, {19}, {128}, {5, 600, 2}}, run);
}
