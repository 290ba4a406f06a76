// The designer banks' cascades with their histories kept by the owner, alone and two side by
// side, against FiltBiquad's own cascade: the same bits for every count of sections, in ragged
// blocks (shorter and longer than the front), with designs moved mid-stream.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/effects/amps_designer/DesignerCascade.h"
#include "dsp/effects/amps_designer/DesignerSlotBank.h"
#include "dsp/framework/LibCommon.h"

namespace {
struct Bank {
    std::vector<FiltBiquad> ref, mine;
    std::vector<float> hist;
    Bank(int count, int seed) : ref(size_t(count)), mine(size_t(count)), hist(size_t(count) * 4, 0.f) { design(seed); }
    void design(int seed) {
        DSPLib::RateScope scope(48000.f);
        for (size_t k = 0; k < ref.size(); ++k) {
            const float hz = 60.f * float(1 + (int(k) * 7 + seed) % 19) * (1.f + 0.37f * float(seed % 3));
            const float gain = float((int(k) + seed) % 9) - 4.f;
            for (FiltBiquad* f : {&ref[k], &mine[k]}) {
                if ((k + size_t(seed)) % 3 == 0) f->setPK(gain * 3.f, hz, 0.5f + 0.3f * float(k));
                else if ((k + size_t(seed)) % 3 == 1) f->setLS(gain, hz, 0.7f);
                else f->setLP(0.f, std::min(hz * 8.f, 20000.f), 0.9f);
            }
        }
    }
    std::vector<FiltBiquad*> refs() {
        std::vector<FiltBiquad*> p;
        for (FiltBiquad& f : ref) p.push_back(&f);
        return p;
    }
    struct Held {
        std::vector<const FiltBiquad*> f;
        std::vector<float (*)[4]> h;
        Designer::Cascade c;
    };
    Held held() {
        Held r;
        for (size_t k = 0; k < mine.size(); ++k) {
            r.f.push_back(&mine[k]);
            r.h.push_back(reinterpret_cast<float (*)[4]>(hist.data() + 4 * k));
        }
        r.c = {r.f.data(), r.h.data(), int(mine.size())};
        return r;
    }
};
} // namespace

TEST(DesignerCascade, SameBitsAsTheFilterCascadeAloneAndInPairs) {
    const int blocks[] = {1, 2, 3, 5, 8, 16, 17, 64, 128, 7, 4};
    const bool lanes = Designer::cascadeLanes;
    for (bool wide : {lanes, false})
    for (int countA = 0; countA <= 8; ++countA)
        for (int countB : {countA, (countA + 3) % 9}) {
            Designer::cascadeLanes = wide;
            Bank a(countA, 1), b(countB, 2);
            const auto x = fxtest::noise(3000, 0.5f, 3), z = fxtest::noise(3000, 0.5f, 4);
            std::vector<float> ra(x), rb(z), ma(x), mb(z);
            size_t pos = 0;
            for (int k = 0; pos < x.size(); ++k) {
                const int n = int(std::min(x.size() - pos, size_t(blocks[k % 11])));
                if (k == 40) {
                    a.design(5);
                    b.design(6);
                }
                auto pa = a.refs(), pb = b.refs();
                FiltBiquad::vDSP_processCascade(pa.data(), countA, ra.data() + pos, ra.data() + pos, n);
                FiltBiquad::vDSP_processCascade(pb.data(), countB, rb.data() + pos, rb.data() + pos, n);
                auto ha = a.held(), hb = b.held();
                if (k % 5 == 4) {
                    Designer::runCascade(ha.c, ma.data() + pos, n);
                    Designer::runCascade(hb.c, mb.data() + pos, n);
                } else {
                    Designer::runCascadePair(ha.c, ma.data() + pos, hb.c, mb.data() + pos, n);
                }
                pos += size_t(n);
            }
            Designer::cascadeLanes = lanes;
            ASSERT_EQ(0, std::memcmp(ra.data(), ma.data(), sizeof(float) * ra.size())) << countA << " " << countB << " lanes " << wide;
            ASSERT_EQ(0, std::memcmp(rb.data(), mb.data(), sizeof(float) * rb.size())) << countA << " " << countB;
        }
}

// The fused lanes: the same bits alone and beside another cascade, and no further from the
// exact cascade (in double) than the plain sums, for every count of sections.
TEST(DesignerCascade, FusedLanesKeepTheirBitsInPairsAndAreAsCloseToExact) {
    if (!Designer::cascadeLanes || !__builtin_cpu_supports("fma")) GTEST_SKIP() << "no AVX2 and FMA";
    const auto x = fxtest::noise(6000, 0.5f, 7), z = fxtest::noise(6000, 0.5f, 8);
    for (int count = 1; count <= 8; ++count) {
        Bank plain(count, 3), alone(count, 3), paired(count, 3), other(count, 4);
        std::vector<float> yp(x), ya(x), yq(x), yo(z);
        auto hp = plain.held(), ha = alone.held(), hq = paired.held(), ho = other.held();
        ha.c.fused = hq.c.fused = ho.c.fused = true;
        for (size_t pos = 0; pos < x.size(); pos += 100) {
            Designer::runCascade(hp.c, yp.data() + pos, 100);
            Designer::runCascade(ha.c, ya.data() + pos, 100);
            Designer::runCascadePair(hq.c, yq.data() + pos, ho.c, yo.data() + pos, 100);
        }
        ASSERT_EQ(0, std::memcmp(ya.data(), yq.data(), sizeof(float) * ya.size())) << count;
        // The exact cascade of the same coefficients.
        std::vector<double> yd(x.begin(), x.end());
        for (const FiltBiquad& f : plain.mine) {
            double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
            for (double& v : yd) {
                const double y = double(f.getB0()) * v + double(f.getB1()) * x1 + double(f.getB2()) * x2 -
                                 double(f.getA1()) * y1 - double(f.getA2()) * y2;
                x2 = x1;
                x1 = v;
                y2 = y1;
                y1 = y;
                v = y;
            }
        }
        double ep = 0, ef = 0, ref = 0;
        for (size_t i = 0; i < yd.size(); ++i) {
            ep += (yp[i] - yd[i]) * (yp[i] - yd[i]);
            ef += (ya[i] - yd[i]) * (ya[i] - yd[i]);
            ref += yd[i] * yd[i];
        }
        EXPECT_GT(ep, 0.0) << count;
        EXPECT_LT(std::sqrt(ep / ref), 1e-4) << count;
        EXPECT_LE(ef, ep * 1.1) << count; // energies: 5 % in rms
    }
}

// A slot bank keeps its cascade in lane form between blocks: against the cascade over the
// slots' own filters and histories, gathered every block, the same bits alone and in pairs,
// with slots switched on and off and redesigned mid-stream, the state cleared, and banks of
// different counts side by side; plain and fused sums, lanes and section by section.
TEST(DesignerSlotBank, LaneFormGivesTheBitsOfTheCascadeGatheredEachBlock) {
    struct Ref {
        FiltBiquad f[8];
        float h[8][4] = {};
        bool on[8] = {};
        void run(bool fused, float* x, int n) {
            const FiltBiquad* fs[8];
            float (*hs[8])[4];
            int count = 0;
            for (int k = 0; k < 8; ++k)
                if (on[k]) {
                    fs[count] = &f[k];
                    hs[count++] = &h[k];
                }
            Designer::runCascade({fs, hs, count, fused}, x, n);
        }
    };
    const auto design = [](Designer::SlotBank& bank, Ref& ref, int k, int seed) {
        const int type = (k + seed) % 5;
        const float gain = float((k * 5 + seed) % 13) - 6.f, hz = 80.f * float(1 + (k * 3 + seed) % 23), q = 0.6f + 0.2f * float(seed % 4);
        const bool on = (k * 7 + seed) % 3 != 0;
        bank.setSlot(k, gain, hz, q, type, on);
        FiltBiquad& f = ref.f[k];
        switch (type) {
        case Designer::kPeak: f.setPK(gain, hz, q); break;
        case Designer::kLowShelf: f.setLS(gain, hz, q); break;
        case Designer::kHighShelf: f.setHS(gain, hz, q); break;
        case Designer::kLowPass: f.setLP(gain, hz, q); break;
        default: f.setHP(gain, hz, q); break;
        }
        ref.on[k] = on;
    };
    const int blocks[] = {1, 2, 3, 5, 8, 16, 17, 64, 128, 7, 4, 9};
    const bool lanes = Designer::cascadeLanes;
    for (float rate : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f})
    for (bool wide : {lanes, false})
    for (bool fused : {false, true}) {
        if (fused && !wide) continue; // the fused sums exist only in lanes
        DSPLib::RateScope scope(rate);
        Designer::cascadeLanes = wide;
        Designer::SlotBank a, b;
        Ref ra, rb;
        a.flat();
        b.flat();
        a.setFusedSums(fused);
        b.setFusedSums(fused);
        for (int k = 0; k < 8; ++k) {
            design(a, ra, k, 1);
            design(b, rb, k, 2);
        }
        const auto x = fxtest::noise(4000, 0.5f, 11), z = fxtest::noise(4000, 0.5f, 12);
        std::vector<float> ma(x), mb(z), ea(x), eb(z);
        size_t pos = 0;
        for (int blk = 0; pos < x.size(); ++blk) {
            const int n = int(std::min(x.size() - pos, size_t(blocks[blk % 12])));
            if (blk % 9 == 8) // a few slots at a time, some blocks both banks
                for (int k = blk % 4; k < 8; k += 3) {
                    design(a, ra, k, blk);
                    if (blk % 2) design(b, rb, (k + 1) % 8, blk + 1);
                }
            if (blk == 70) {
                a.clearState();
                for (auto& h : ra.h)
                    for (float& v : h) v = 0.f;
            }
            if (blk % 7 == 3) {
                a.process(ma.data() + pos, n);
                b.process(mb.data() + pos, n);
            } else {
                Designer::SlotBank::processPair(a, ma.data() + pos, b, mb.data() + pos, n);
            }
            ra.run(fused, ea.data() + pos, n);
            rb.run(fused, eb.data() + pos, n);
            pos += size_t(n);
        }
        Designer::cascadeLanes = lanes;
        ASSERT_EQ(0, std::memcmp(ea.data(), ma.data(), sizeof(float) * ea.size())) << rate << " lanes " << wide << " fused " << fused;
        ASSERT_EQ(0, std::memcmp(eb.data(), mb.data(), sizeof(float) * eb.size())) << rate << " lanes " << wide << " fused " << fused;
    }
}

// Two pairs of banks in one sixteen-lane front (where the machine has AVX-512) against the
// same banks as two pairs in eight lanes: the same bits for every count of one group, the
// counts apart (no shared front), fused sums, one-poles and gains on, blocks shorter and longer
// than the front, counts moved mid-stream so the calls go from one form to the other.
TEST(DesignerSlotBank, FourBanksInOneFrontGiveTheBitsOfTwoPairs) {
    const auto design = [](Designer::SlotBank& bank, int count, int seed) {
        for (int k = 0; k < 8; ++k) {
            const float gain = float((k * 5 + seed) % 13) - 6.f, hz = 70.f * float(1 + (k * 3 + seed) % 29);
            bank.setSlot(k, gain, hz, 0.5f + 0.25f * float((k + seed) % 4), (k + seed) % 5, k < count);
        }
        bank.setHPF(30.f + float(seed), seed % 2 == 0);
        bank.setLPF(9000.f - 100.f * float(seed), seed % 3 == 0);
        bank.gain = seed % 4 == 1 ? 1.f : 0.8f + 0.05f * float(seed % 5);
    };
    struct Case {
        int counts[4];
        bool fused;
    };
    const Case cases[] = {{{1, 1, 1, 1}, false}, {{2, 2, 2, 2}, false}, {{3, 3, 3, 3}, false}, {{4, 4, 4, 4}, false},
                          {{3, 3, 4, 4}, false}, {{4, 3, 4, 3}, false}, {{5, 5, 5, 5}, false}, {{3, 3, 3, 3}, true}};
    const int blocks[] = {1, 2, 3, 5, 6, 7, 8, 16, 17, 64, 128, 4, 9, 15};
    const bool wide = Designer::cascadeWide;
    for (float rate : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f})
        for (const Case& c : cases) {
            DSPLib::RateScope scope(rate);
            Designer::SlotBank mine[4], ref[4];
            for (int j = 0; j < 4; ++j) {
                for (Designer::SlotBank* s : {&mine[j], &ref[j]}) {
                    s->flat();
                    s->setFusedSums(c.fused);
                    design(*s, c.counts[j], j + 1);
                }
            }
            std::vector<std::vector<float>> m(4), e(4);
            for (int j = 0; j < 4; ++j) m[size_t(j)] = e[size_t(j)] = fxtest::noise(3000, 0.5f, 20 + j);
            size_t pos = 0;
            for (int blk = 0; pos < m[0].size(); ++blk) {
                const int n = int(std::min(m[0].size() - pos, size_t(blocks[blk % 14])));
                if (blk == 40 || blk == 90) // every bank to the next count, and back to the case's
                    for (int j = 0; j < 4; ++j)
                        for (Designer::SlotBank* s : {&mine[j], &ref[j]})
                            design(*s, blk == 40 ? c.counts[0] % 4 + 1 : c.counts[j], j + 1 + blk);
                if (blk == 60) // one bank alone moves its count
                    for (Designer::SlotBank* s : {&mine[2], &ref[2]}) design(*s, 2, 7);
                Designer::cascadeWide = wide;
                Designer::SlotBank::processQuad(mine[0], m[0].data() + pos, mine[1], m[1].data() + pos, mine[2],
                                                m[2].data() + pos, mine[3], m[3].data() + pos, n, blk % 2 == 0, true);
                Designer::cascadeWide = false;
                Designer::SlotBank::processPair(ref[0], e[0].data() + pos, ref[1], e[1].data() + pos, n, blk % 2 == 0, true);
                Designer::SlotBank::processPair(ref[2], e[2].data() + pos, ref[3], e[3].data() + pos, n, blk % 2 == 0, true);
                pos += size_t(n);
            }
            Designer::cascadeWide = wide;
            for (int j = 0; j < 4; ++j)
                ASSERT_EQ(0, std::memcmp(e[size_t(j)].data(), m[size_t(j)].data(), sizeof(float) * e[0].size()))
                    << rate << " bank " << j << " counts " << c.counts[0] << c.counts[1] << c.counts[2] << c.counts[3]
                    << " fused " << c.fused;
        }
}

// Two banks one after the other on each side, both sides' sections end to end in one
// sixteen-lane front (where the machine has AVX-512), against the two pairs in eight lanes: the
// same bits for a first bank of four and every second count, and where the front cannot take
// them (first count not four, second bank's one-poles on, fused sums); blocks shorter and longer
// than the front, counts moved mid-stream.
TEST(DesignerSlotBank, TwoBanksEndToEndGiveTheBitsOfOneAfterTheOther) {
    const auto design = [](Designer::SlotBank& bank, int count, int seed, bool onePoles) {
        for (int k = 0; k < 8; ++k) {
            const float gain = float((k * 7 + seed) % 11) - 5.f, hz = 90.f * float(1 + (k * 5 + seed) % 23);
            bank.setSlot(k, gain, hz, 0.6f + 0.3f * float((k + seed) % 3), (k + seed) % 5, k < count);
        }
        bank.setHPF(25.f + float(seed), onePoles);
        bank.setLPF(8000.f - 150.f * float(seed), onePoles && seed % 2 == 0);
        bank.gain = 0.7f + 0.1f * float(seed % 4);
    };
    struct Case {
        int first, second;
        bool onePoles, fused;
    };
    const Case cases[] = {{4, 1, false, false}, {4, 2, false, false}, {4, 3, false, false}, {4, 4, false, false},
                          {3, 2, false, false}, {4, 5, false, false}, {4, 2, true, false}, {4, 3, false, true}};
    const int blocks[] = {1, 2, 3, 5, 8, 13, 14, 15, 16, 17, 64, 128, 7, 4, 9};
    const bool wide = Designer::cascadeWide;
    for (float rate : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f})
        for (const Case& c : cases) {
            DSPLib::RateScope scope(rate);
            Designer::SlotBank mine[4], ref[4]; // a, a2, b, b2
            for (int j = 0; j < 4; ++j)
                for (Designer::SlotBank* s : {&mine[j], &ref[j]}) {
                    s->flat();
                    s->setFusedSums(c.fused);
                    design(*s, j % 2 ? c.second : c.first, j + 1, j % 2 ? c.onePoles : true);
                }
            std::vector<std::vector<float>> m(2), e(2);
            for (int j = 0; j < 2; ++j) m[size_t(j)] = e[size_t(j)] = fxtest::noise(3000, 0.5f, 40 + j);
            size_t pos = 0;
            for (int blk = 0; pos < m[0].size(); ++blk) {
                const int n = int(std::min(m[0].size() - pos, size_t(blocks[blk % 15])));
                if (blk == 50 || blk == 100) // second banks to the next count, and back
                    for (int j : {1, 3})
                        for (Designer::SlotBank* s : {&mine[j], &ref[j]})
                            design(*s, blk == 50 ? c.second % 4 + 1 : c.second, j + blk, c.onePoles);
                Designer::cascadeWide = wide;
                Designer::SlotBank::processChainPair(mine[0], mine[1], m[0].data() + pos, mine[2], mine[3],
                                                     m[1].data() + pos, n, blk % 3 != 0);
                Designer::cascadeWide = false;
                Designer::SlotBank::processPair(ref[0], e[0].data() + pos, ref[2], e[1].data() + pos, n);
                Designer::SlotBank::processPair(ref[1], e[0].data() + pos, ref[3], e[1].data() + pos, n, false,
                                                blk % 3 != 0);
                pos += size_t(n);
            }
            Designer::cascadeWide = wide;
            for (int j = 0; j < 2; ++j)
                ASSERT_EQ(0, std::memcmp(e[size_t(j)].data(), m[size_t(j)].data(), sizeof(float) * e[0].size()))
                    << rate << " side " << j << " counts " << c.first << c.second << " one-poles " << c.onePoles
                    << " fused " << c.fused;
        }
}

// A chain of five banks a side (base, lead, split, then the split's output through two banks
// apart), both sides over two sixteen-lane fronts where the machine has AVX-512 and the counts
// are 4, 2, 4, 3, 3, against each bank in turn in eight lanes: the same bits; and where the
// fronts cannot take them (other counts, one-poles or a gain between the banks, fused sums)
// nothing runs. Blocks from one sample to past the longest front, counts moved mid-stream.
TEST(DesignerSlotBank, SplitChainOverTwoFrontsGivesTheBitsOfEachBankInTurn) {
    const auto design = [](Designer::SlotBank& bank, int count, int seed, bool onePoles, float gain) {
        for (int k = 0; k < 8; ++k) {
            const float db = float((k * 5 + seed) % 13) - 6.f, hz = 80.f * float(1 + (k * 7 + seed) % 27);
            bank.setSlot(k, db, hz, 0.55f + 0.3f * float((k + seed) % 4), (k + seed) % 5, k < count);
        }
        bank.setHPF(28.f + float(seed % 7), onePoles);
        bank.setLPF(9000.f - 120.f * float(seed % 9), onePoles && seed % 2 == 0);
        bank.gain = gain;
    };
    struct Case {
        const char* name;
        int counts[5];
        int onePolesAt; // the bank with its one-poles on (-1 none; the base's run before the fronts)
        float gains[5];
        bool fused, fits;
    };
    const Case cases[] = {
        {"fits", {4, 2, 4, 3, 3}, -1, {1, 1, 1, 1, 1}, false, true},
        {"base one-poles, mid gains", {4, 2, 4, 3, 3}, 0, {0.7f, 1, 1, 0.8f, 1.3f}, false, true},
        {"lead gain", {4, 2, 4, 3, 3}, -1, {1, 0.9f, 1, 1, 1}, false, false},
        {"split gain", {4, 2, 4, 3, 3}, -1, {1, 1, 1.1f, 1, 1}, false, false},
        {"mid one-poles", {4, 2, 4, 3, 3}, 4, {1, 1, 1, 1, 1}, false, false},
        {"split of three", {4, 2, 3, 3, 3}, -1, {1, 1, 1, 1, 1}, false, false},
        {"base of five", {5, 2, 4, 3, 3}, -1, {1, 1, 1, 1, 1}, false, false},
        {"mids apart", {4, 2, 4, 3, 2}, -1, {1, 1, 1, 1, 1}, false, false},
        {"fused", {4, 2, 4, 3, 3}, -1, {1, 1, 1, 1, 1}, true, false},
    };
    const int blocks[] = {1, 7, 16, 128, 509, 2, 8, 9, 13, 14, 15, 17, 24, 3};
    const bool wide = Designer::cascadeWide;
    for (float rate : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f})
        for (const Case& c : cases) {
            DSPLib::RateScope scope(rate);
            Designer::SlotBank mine[10], ref[10]; // a's five, then b's
            const auto designAll = [&](int shift) {
                for (int j = 0; j < 10; ++j)
                    for (Designer::SlotBank* s : {&mine[j], &ref[j]}) {
                        s->setFusedSums(c.fused);
                        design(*s, c.counts[j % 5], j + 1 + shift, j % 5 == c.onePolesAt, c.gains[j % 5]);
                    }
            };
            for (int j = 0; j < 10; ++j) {
                mine[j].flat();
                ref[j].flat();
            }
            designAll(0);
            const size_t len = 6000;
            std::vector<std::vector<float>> m(4, std::vector<float>(len)), e(4, std::vector<float>(len));
            m[0] = e[0] = fxtest::noise(len, 0.5f, 60);
            m[2] = e[2] = fxtest::noise(len, 0.5f, 61);
            size_t pos = 0;
            int taken = 0;
            for (int blk = 0; pos < len; ++blk) {
                const int n = int(std::min(len - pos, size_t(blocks[blk % 14])));
                if (blk == 30) // a split of three for a while (no fit), then the case again
                    for (Designer::SlotBank* s : {&mine[2], &ref[2], &mine[7], &ref[7]})
                        design(*s, 3, 9, false, 1.f);
                if (blk == 45 || blk == 70) designAll(blk);
                Designer::SlotBank* const mb[10] = {&mine[0], &mine[1], &mine[2], &mine[3], &mine[4],
                                                    &mine[5], &mine[6], &mine[7], &mine[8], &mine[9]};
                float* const x[4] = {m[0].data() + pos, m[1].data() + pos, m[2].data() + pos, m[3].data() + pos};
                Designer::cascadeWide = wide;
                if (Designer::SlotBank::processSplitFork(mb, x, n)) ++taken;
                else
                    for (int side = 0; side < 2; ++side) {
                        Designer::SlotBank* b = mine + 5 * side;
                        float* y = x[2 * side];
                        b[0].process(y, n);
                        b[1].process(y, n, false, true);
                        b[2].process(y, n, false, true);
                        std::copy(y, y + n, x[2 * side + 1]);
                        b[3].process(y, n, false, true);
                        b[4].process(x[2 * side + 1], n, false, true);
                    }
                Designer::cascadeWide = false;
                for (int side = 0; side < 2; ++side) {
                    Designer::SlotBank* b = ref + 5 * side;
                    float* y = e[size_t(2 * side)].data() + pos;
                    float* y2 = e[size_t(2 * side + 1)].data() + pos;
                    b[0].process(y, n);
                    b[1].process(y, n, false, true);
                    b[2].process(y, n, false, true);
                    std::copy(y, y + n, y2);
                    b[3].process(y, n, false, true);
                    b[4].process(y2, n, false, true);
                }
                pos += size_t(n);
            }
            Designer::cascadeWide = wide;
            if (!c.fits) {
                EXPECT_EQ(0, taken) << c.name;
            } else if (wide) {
                EXPECT_GT(taken, 0) << c.name;
            }
            for (int j = 0; j < 4; ++j)
                ASSERT_EQ(0, std::memcmp(e[size_t(j)].data(), m[size_t(j)].data(), sizeof(float) * len))
                    << rate << " " << c.name << " output " << j;
        }
}

// Banks that read their input from elsewhere: processChainPair from a source and processFork
// (the second pair first, out of the first pair's buffers, which it then runs in place) against
// copies and the calls they stand for. Every pair of counts, one-poles on (the copies' path) and
// off, blocks shorter and longer than the front, counts moved mid-stream.
TEST(DesignerSlotBank, BanksReadingAnotherBufferGiveTheBitsOfCopies) {
    const auto design = [](Designer::SlotBank& bank, int count, int seed, bool onePoles) {
        for (int k = 0; k < 8; ++k) {
            const float gain = float((k * 7 + seed) % 11) - 5.f, hz = 90.f * float(1 + (k * 5 + seed) % 23);
            bank.setSlot(k, gain, hz, 0.6f + 0.3f * float((k + seed) % 3), (k + seed) % 5, k < count);
        }
        bank.setHPF(25.f + float(seed), onePoles);
        bank.gain = 0.7f + 0.1f * float(seed % 4);
    };
    const int blocks[] = {1, 2, 5, 8, 9, 10, 16, 17, 64, 128, 7, 4};
    for (int first = 1; first <= 5; ++first)
        for (int second = 1; second <= 4; ++second)
            for (bool onePoles : {false, true}) {
                Designer::SlotBank mine[4], ref[4];
                for (int j = 0; j < 4; ++j)
                    for (Designer::SlotBank* s : {&mine[j], &ref[j]}) {
                        s->flat();
                        design(*s, j < 2 ? first : second, j + 1, onePoles && j == 3);
                    }
                const size_t len = 2000;
                const auto in0 = fxtest::noise(len, 0.5f, 60), in1 = fxtest::noise(len, 0.5f, 61);
                std::vector<float> m[4], e[4];
                for (auto* v : {m, e})
                    for (int j = 0; j < 4; ++j) v[j].assign(len, 0.f);
                size_t pos = 0;
                for (int blk = 0; pos < len; ++blk) {
                    const int n = int(std::min(len - pos, size_t(blocks[blk % 12])));
                    if (blk == 40) // the second pair to another count
                        for (int j : {2, 3})
                            for (Designer::SlotBank* s : {&mine[j], &ref[j]}) design(*s, second % 4 + 1, j + 9, false);
                    float* const mb[4] = {m[0].data() + pos, m[1].data() + pos, m[2].data() + pos, m[3].data() + pos};
                    float* const eb[4] = {e[0].data() + pos, e[1].data() + pos, e[2].data() + pos, e[3].data() + pos};
                    // A chain from the inputs, then a fork of its outputs.
                    Designer::SlotBank::processChainPair(mine[0], mine[2], mb[0], mine[1], mine[3], mb[1], n, true,
                                                         in0.data() + pos, in1.data() + pos);
                    Designer::SlotBank::processFork(mine[0], mb[0], mine[1], mb[1], mine[2], mb[2], mine[3], mb[3], n,
                                                    false, true);
                    std::copy(in0.data() + pos, in0.data() + pos + n, eb[0]);
                    std::copy(in1.data() + pos, in1.data() + pos + n, eb[1]);
                    Designer::SlotBank::processPair(ref[0], eb[0], ref[1], eb[1], n);
                    Designer::SlotBank::processPair(ref[2], eb[0], ref[3], eb[1], n, false, true);
                    std::copy(eb[0], eb[0] + n, eb[2]);
                    std::copy(eb[1], eb[1] + n, eb[3]);
                    Designer::SlotBank::processPair(ref[0], eb[0], ref[1], eb[1], n, false, true);
                    Designer::SlotBank::processPair(ref[2], eb[2], ref[3], eb[3], n, false, true);
                    pos += size_t(n);
                }
                for (int j = 0; j < 4; ++j)
                    ASSERT_EQ(0, std::memcmp(e[j].data(), m[j].data(), sizeof(float) * len))
                        << "counts " << first << second << " one-poles " << onePoles << " buffer " << j;
            }
}
