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

} // namespace vintagetest
