#pragma once
// What the chain tests share: designs of every kind, a noise signal and the loop over the
// register forms, rates and block patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "dsp/effects/amps/vintage/VintageAmp.h"
#include "support/RateGuard.h"

namespace vintagetest {

using namespace Vintage;

// Designs of every kind, steep and shallow, near the top of the band and low.
inline const Design kDesigns[] = {
    {Kind::PK, 6.f, 700.f, 0.7f},  {Kind::LS, -12.f, 40.f, 4.f}, {Kind::HS, 9.f, 3000.f, 2.f},
    {Kind::LP, 0.f, 18000.f, 0.9f}, {Kind::HP, 0.f, 30.f, 0.7f},  {Kind::PK, -18.f, 5000.f, 8.f},
    {Kind::HS, -30.f, 20100.f, 2.1f}, {Kind::LS, 15.f, 200.f, 3.f},
};

inline std::vector<float> noise(int n)
{
    std::vector<float> x(static_cast<size_t>(n));
    uint32_t s = 0x1234567u;
    for (float& v : x) {
        s = s * 1664525u + 1013904223u;
        v = float(double(s) / 4294967296.0) - 0.5f;
    }
    return x;
}

// Both register forms (four sections to a register where the machine has AVX, and two), every
// rate, each block pattern: run(pattern). The form in force is put back after.
template <class Run> inline void forEachFormRateAndPattern(std::initializer_list<std::vector<int>> patterns, Run&& run)
{
    const bool quads = chainQuads;
    for (bool q : {false, quads}) {
        chainQuads = q;
        for (float rate : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f}) {
            test::RateGuard guard(rate);
            for (const std::vector<int>& pattern : patterns) run(pattern);
        }
    }
    chainQuads = quads;
}

// The chain against its filters run one after another over the whole signal (FiltBiquad's own
// scalar form), bit for bit, fed in blocks of a repeating pattern and redesigned midway; the same
// chain paired on one pass with another of other designs and input (out of place) gives the
// same bits, and so does its partner against its own filters.
template <int N>
inline void expectChainMatchesSeries(const std::vector<int>& pattern)
{
    const int total = 3000;
    const std::vector<float> in = noise(total);
    std::vector<float> in2(in.rbegin(), in.rend());
    for (float& v : in2) v *= -3.f;
    Chain<N> chain, paired, partner;
    std::array<FiltBiquad, N> ref, ref2;
    const auto designAll = [&](int shift) {
        for (int k = 0; k < N; ++k) {
            const Design& d = kDesigns[size_t((k + shift) % 8)];
            chain.setOne(k, d);
            paired.setOne(k, d);
            design(ref[size_t(k)], d);
            const Design& e = kDesigns[size_t((k + shift + 5) % 8)];
            partner.setOne(k, e);
            design(ref2[size_t(k)], e);
        }
    };
    designAll(0);
    std::vector<float> got(in), want(in), pairGot(in), partnerGot(in2.size()), partnerWant(in2);
    int pos = 0, turn = 0;
    bool redesigned = false;
    while (pos < total) {
        const int m = std::min(pattern[size_t(turn++) % pattern.size()], total - pos);
        if (!redesigned && pos >= total / 2) {
            designAll(3); // the states are kept
            redesigned = true;
        }
        chain.process(got.data() + pos, m); // in place
        for (auto& f : ref) f.process(want.data() + pos, want.data() + pos, m);
        Chain<N>::processPair(paired, partner, pairGot.data() + pos, pairGot.data() + pos, in2.data() + pos,
                              partnerGot.data() + pos, m);
        for (auto& f : ref2) f.process(partnerWant.data() + pos, partnerWant.data() + pos, m);
        pos += m;
    }
    ASSERT_EQ(0, std::memcmp(got.data(), want.data(), sizeof(float) * size_t(total)))
        << "sections " << N << ", first block " << pattern[0];
    ASSERT_EQ(0, std::memcmp(pairGot.data(), want.data(), sizeof(float) * size_t(total))) << "paired, sections " << N;
    ASSERT_EQ(0, std::memcmp(partnerGot.data(), partnerWant.data(), sizeof(float) * size_t(total)))
        << "partner, sections " << N << ", first block " << pattern[0];
    chain.clear();
    for (auto& f : ref) f.clearState();
    std::vector<float> a(64, 0.f), b(64, 0.f);
    a[0] = b[0] = 1.f;
    chain.process(a.data(), 64);
    for (auto& f : ref) f.process(b.data(), b.data(), 64);
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), sizeof(float) * 64)) << "after clear, sections " << N;
}

// Hooks on both ends of the chain's loop (a high-pass before, a high-pass or a gain after) against
// the three run one after another over each block, in place and not; a pre hook that stores what
// it passes on, and a short chain run as another's pre hook, against each stage alone.
template <int N>
inline void expectHooksOnBothEndsMatch(const std::vector<int>& pattern, bool inPlace)
{
    const int total = 2000;
    const std::vector<float> in = noise(total);
    Chain<N> hooked, gained, plain;
    for (int k = 0; k < N; ++k) {
        const Design& d = kDesigns[size_t((k + 5) % 8)];
        hooked.setOne(k, d);
        gained.setOne(k, d);
        plain.setOne(k, d);
    }
    FiltOnePole preH, postH, preP, postP;
    preH.setHPF(5.f);
    preP.setHPF(5.f);
    postH.setHPF(40.f);
    postP.setHPF(40.f);
    const float g = 1.6788f;
    const size_t count = static_cast<size_t>(total);
    std::vector<float> got(inPlace ? in : std::vector<float>(count)), gotGain(got), want(in);
    int pos = 0, turn = 0;
    while (pos < total) {
        const int m = std::min(pattern[size_t(turn++) % pattern.size()], total - pos);
        const float* from = inPlace ? got.data() + pos : in.data() + pos;
        FiltOnePole::HpRun pre = preH.hpRun(), post = postH.hpRun();
        hooked.process(from, got.data() + pos, m, pre, post);
        preH.keep(pre);
        postH.keep(post);
        Through none;
        GainBy by{g};
        gained.process(inPlace ? gotGain.data() + pos : in.data() + pos, gotGain.data() + pos, m, none, by);
        float* w = want.data() + pos;
        preP.HPF_Process(w, w, m);
        plain.process(w, m);
        postP.HPF_Process(w, w, m);
        pos += m;
    }
    // The gained chain has no pre-hook: its plain form is the chain alone.
    Chain<N> alone;
    for (int k = 0; k < N; ++k) alone.setOne(k, kDesigns[size_t((k + 5) % 8)]);
    std::vector<float> aloneOut(in);
    pos = 0, turn = 0;
    while (pos < total) {
        const int m = std::min(pattern[size_t(turn++) % pattern.size()], total - pos);
        alone.process(aloneOut.data() + pos, m);
        applyGain(aloneOut.data() + pos, aloneOut.data() + pos, m, g);
        pos += m;
    }
    // A short chain beside this one (its pre hook, both on one signal), the signal stored on the
    // way in (a high-pass before both), against each chain alone on the high-passed signal.
    Chain<N> main, mainAlone;
    Chain<2> side, sideAlone;
    for (int k = 0; k < N; ++k) {
        main.setOne(k, kDesigns[size_t(k % 8)]);
        mainAlone.setOne(k, kDesigns[size_t(k % 8)]);
    }
    for (int k = 0; k < 2; ++k) {
        side.setOne(k, kDesigns[size_t((k + 6) % 8)]);
        sideAlone.setOne(k, kDesigns[size_t((k + 6) % 8)]);
    }
    FiltOnePole hpS, hpA;
    hpS.setHPF(20.f);
    hpA.setHPF(20.f);
    std::vector<float> mainOut(count), sideOut(count), stored(count), host(count), mainWant(in), sideWant(count);
    pos = 0, turn = 0;
    while (pos < total) {
        const int m = std::min(pattern[size_t(turn++) % pattern.size()], total - pos);
        Chain<2>::Beside b = side.beside(sideOut.data() + pos);
        StoreTo<FiltOnePole::HpRun> hp{hpS.hpRun(), stored.data() + pos};
        main.process(in.data() + pos, mainOut.data() + pos, m, hp);
        hpS.keep(hp.pre);
        // The stored signal through the short chain on a host chain's loop.
        Chain<N> copy = main;
        copy.process(stored.data() + pos, host.data() + pos, m, b);
        side.keep(b);
        float* w = mainWant.data() + pos;
        hpA.HPF_Process(w, w, m);
        sideAlone.process(w, sideWant.data() + pos, m);
        mainAlone.process(w, m);
        pos += m;
    }
    EXPECT_EQ(0, std::memcmp(mainOut.data(), mainWant.data(), sizeof(float) * count))
        << "stored, sections " << N << ", first block " << pattern[0];
    EXPECT_EQ(0, std::memcmp(sideOut.data(), sideWant.data(), sizeof(float) * count))
        << "beside, sections " << N << ", first block " << pattern[0];
    EXPECT_EQ(0, std::memcmp(got.data(), want.data(), sizeof(float) * count))
        << "high-passes, sections " << N << ", first block " << pattern[0] << (inPlace ? ", in place" : "");
    EXPECT_EQ(0, std::memcmp(gotGain.data(), aloneOut.data(), sizeof(float) * count))
        << "gain, sections " << N << ", first block " << pattern[0] << (inPlace ? ", in place" : "");
}

// A chain with a gain before section K against the two chains it stands for with applyGain
// between them, a high-pass on the loop before and a gain after, the gain and the designs
// changed midway, in place and not; a pair of such chains against each alone.
template <int N, int K>
inline void expectGainInsideMatches(const std::vector<int>& pattern, bool inPlace)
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
inline void expectPairHooksMatch(const std::vector<int>& pattern, bool inPlace)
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

} // namespace vintagetest
