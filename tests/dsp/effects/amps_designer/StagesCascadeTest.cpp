// The designer banks' cascades with their histories kept by the owner, alone and two side by
// side, against FiltBiquad's own cascade: the same bits for every count of sections, in ragged
// blocks (shorter and longer than the front), with designs moved mid-stream.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/effects/amps_designer/DesignerCascade.h"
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
