// The springs' section cascade (a wavefront over four or eight sections to a vector) against
// the plain section-by-section loop: the same float operations per section, so the same bits,
// whatever the block pattern and whichever vector width runs.
#include "ReverbTestSupport.h"

#include "dsp/effects/reverb/ReverbUtil.h"
#include "dsp/effects/reverb/SectionCascade.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace rvtest;

namespace {

struct Coeffs {
    float b0, b1, b2, a1, a2;
};

// Stable sections, all-pass (b0 = a2, b1 = a1, b2 = 1) or general.
std::vector<Coeffs> design(int n, bool allPass) {
    std::vector<Coeffs> c;
    for (int s = 0; s < n; ++s) {
        const float r = 0.5f + 0.45f * float(s) / float(n);
        const float a1 = -2.f * r * (0.9f - 0.5f * float(s % 7) / 7.f), a2 = r * r;
        if (allPass)
            c.push_back({a2, a1, 1.f, a1, a2});
        else
            c.push_back({0.3f + 0.01f * float(s), -0.2f, 0.1f * float(s % 3), a1, a2});
    }
    return c;
}

// The plain loop, one section over the whole signal after another.
template <bool Flush, bool AllPass>
std::vector<float> plain(const std::vector<Coeffs>& c, std::vector<float> x) {
    for (const Coeffs& k : c) {
        float x1 = 0.f, x2 = 0.f, y1 = 0.f, y2 = 0.f;
        for (float& v : x) {
            float y;
            if constexpr (AllPass)
                y = ((k.a2 * v + k.a1 * x1) + x2) - k.a1 * y1 - k.a2 * y2;
            else
                y = ((k.b0 * v + k.b1 * x1) + k.b2 * x2) - k.a1 * y1 - k.a2 * y2;
            if constexpr (Flush) y = reverb::flush(y);
            x2 = x1, x1 = v, y2 = y1, y1 = y;
            v = y;
        }
    }
    return x;
}

template <int N, bool Flush, bool AllPass>
void check(const char* name) {
    const std::vector<Coeffs> c = design(N, AllPass);
    std::vector<float> x = noise(1, 3000, 11)[0];
    for (size_t i = 1500; i < x.size(); ++i) x[i] *= 1e-34f; // a tail down where flushing acts
    const std::vector<float> want = plain<Flush, AllPass>(c, x);
    const std::vector<std::vector<int>> patterns = {{1}, {7}, {N > 1 ? N - 1 : 2}, {N}, {N + 1}, {64}, {512}, {3, 100, 1, 29, 250}};
    for (int wide = 0; wide < 2; ++wide) {
        if (wide && !reverb::kCascadeWide) continue;
        for (const auto& pattern : patterns) {
            reverb::SectionCascade<N, Flush, AllPass> cascade;
            for (int s = 0; s < N; ++s) cascade.setCoeffs(s, c[size_t(s)].b0, c[size_t(s)].b1, c[size_t(s)].b2, c[size_t(s)].a1, c[size_t(s)].a2);
            std::vector<float> got = x;
            size_t pos = 0;
            for (size_t k = 0; pos < got.size(); ++k) {
                const int m = int(std::min(size_t(pattern[k % pattern.size()]), got.size() - pos));
                if (wide)
                    cascade.processWide(got.data() + pos, m);
                else
                    cascade.processNarrow(got.data() + pos, m);
                pos += size_t(m);
            }
            EXPECT_EQ(0, std::memcmp(want.data(), got.data(), sizeof(float) * want.size()))
                << name << (wide ? " wide" : " narrow") << " first block " << pattern[0];
        }
    }
    // Two cascades in one front: the second one's signal is the first one's, reversed.
    std::vector<float> xb(x.rbegin(), x.rend());
    const std::vector<float> wantB = plain<Flush, AllPass>(c, xb);
    for (int block : {1, N, 100}) {
        reverb::SectionCascade<N, Flush, AllPass> a, b;
        for (int s = 0; s < N; ++s) {
            a.setCoeffs(s, c[size_t(s)].b0, c[size_t(s)].b1, c[size_t(s)].b2, c[size_t(s)].a1, c[size_t(s)].a2);
            b.setCoeffs(s, c[size_t(s)].b0, c[size_t(s)].b1, c[size_t(s)].b2, c[size_t(s)].a1, c[size_t(s)].a2);
        }
        std::vector<float> ga = x, gb = xb;
        for (size_t pos = 0; pos < ga.size(); pos += size_t(block)) {
            const int m = int(std::min(size_t(block), ga.size() - pos));
            reverb::SectionCascade<N, Flush, AllPass>::processPair(a, b, ga.data() + pos, gb.data() + pos, m);
        }
        EXPECT_EQ(0, std::memcmp(want.data(), ga.data(), sizeof(float) * want.size())) << name << " pair " << block;
        EXPECT_EQ(0, std::memcmp(wantB.data(), gb.data(), sizeof(float) * wantB.size())) << name << " pair " << block;
    }
}

// The streaming form (inputs taken N - 1 samples before their outputs) against the plain loop,
// one cascade or two on one front, both widths, cleared midway (it fills again from there).
template <int N, bool Flush, bool AllPass>
void checkAhead(const char* name) {
    const std::vector<Coeffs> c = design(N, AllPass);
    const std::vector<float> x = noise(1, 2000, 5)[0];
    const size_t cut = 1234;
    std::vector<float> want = plain<Flush, AllPass>(c, std::vector<float>(x.begin(), x.begin() + long(cut)));
    const std::vector<float> rest = plain<Flush, AllPass>(c, std::vector<float>(x.begin() + long(cut), x.end()));
    want.insert(want.end(), rest.begin(), rest.end());
    std::vector<float> xb(x.rbegin(), x.rend());
    std::vector<float> wantB = plain<Flush, AllPass>(c, std::vector<float>(xb.begin(), xb.begin() + long(cut)));
    const std::vector<float> restB = plain<Flush, AllPass>(c, std::vector<float>(xb.begin() + long(cut), xb.end()));
    wantB.insert(wantB.end(), restB.begin(), restB.end());
    using Cascade = reverb::SectionCascade<N, Flush, AllPass>;
    // One call's inputs: buf[i] is sample from + i (from lead() on), zero past the segment's end.
    const auto feed = [](Cascade& k, const std::vector<float>& sig, size_t from, size_t end, int m, std::vector<float>& buf) {
        buf.assign(size_t(N - 1 + m), 0.f);
        for (int i = N - 1 - k.lead(); i < N - 1 + m; ++i) {
            const size_t at = from + size_t(i);
            buf[size_t(i)] = at < end ? sig[at] : 0.f;
        }
    };
    for (int mode = 0; mode < 3; ++mode) {
        if (mode == 1 && !reverb::kCascadeWide) continue;
        for (const std::vector<int>& pattern : {std::vector<int>{1}, {7}, {N + 1}, {3, 100, 1, 29, 250}}) {
            Cascade a, b;
            for (int s = 0; s < N; ++s) {
                a.setCoeffs(s, c[size_t(s)].b0, c[size_t(s)].b1, c[size_t(s)].b2, c[size_t(s)].a1, c[size_t(s)].a2);
                b.setCoeffs(s, c[size_t(s)].b0, c[size_t(s)].b1, c[size_t(s)].b2, c[size_t(s)].a1, c[size_t(s)].a2);
            }
            std::vector<float> ga(x.size()), gb(x.size()), ba, bb;
            size_t pos = 0;
            for (size_t k = 0; pos < x.size(); ++k) {
                const size_t end = pos < cut ? cut : x.size();
                const int m = int(std::min(size_t(pattern[k % pattern.size()]), end - pos));
                feed(a, x, pos, end, m, ba);
                feed(b, xb, pos, end, m, bb);
                if (mode == 2)
                    Cascade::processAheadPair(a, b, ba.data(), bb.data(), m);
                else if (mode == 1)
                    a.aheadWide(ba.data(), m), b.aheadWide(bb.data(), m);
                else
                    a.aheadNarrow(ba.data(), m), b.aheadNarrow(bb.data(), m);
                std::copy(ba.begin(), ba.begin() + m, ga.begin() + long(pos));
                std::copy(bb.begin(), bb.begin() + m, gb.begin() + long(pos));
                pos += size_t(m);
                if (pos == cut) a.clearHistory(), b.clearHistory();
            }
            EXPECT_EQ(0, std::memcmp(want.data(), ga.data(), sizeof(float) * want.size()))
                << name << " mode " << mode << " first block " << pattern[0];
            EXPECT_EQ(0, std::memcmp(wantB.data(), gb.data(), sizeof(float) * wantB.size()))
                << name << " mode " << mode << " first block " << pattern[0];
        }
    }
}

// The streaming form whose inputs change after they were handed in: each block's samples are
// scaled by a gain of that block, the taps ahead by the gain of the block that read them, so a
// block whose gain moved rewinds first. Against the plain loop over the samples each at its own
// block's gain: one cascade or two on one front (moving at different blocks), many block
// patterns, both ways back (from the plain state the front filled from, or from a copy).
template <int N, bool Flush, bool AllPass>
void checkRewind(const char* name) {
    const std::vector<Coeffs> c = design(N, AllPass);
    const std::vector<float> x = noise(1, 4000, 9)[0];
    using Cascade = reverb::RewindCascade<N, Flush, AllPass, 2048>;
    const auto gainOf = [](size_t block, int every, int side) {
        return 0.5f + 0.125f * float((block + size_t(side)) / size_t(every) % 5);
    };
    for (const std::vector<int>& pattern : {std::vector<int>{1}, {7}, {N > 1 ? N - 1 : 2}, {N + 1}, {512}, {3, 100, 1, 29, 250, 60}}) {
        for (int every : {1, 2, 5, 13}) {
            Cascade k[2];
            for (auto& cascade : k)
                for (int s = 0; s < N; ++s)
                    cascade.setCoeffs(s, c[size_t(s)].b0, c[size_t(s)].b1, c[size_t(s)].b2, c[size_t(s)].a1, c[size_t(s)].a2);
            std::vector<float> in[2] = {x, x}, got[2] = {std::vector<float>(x.size()), std::vector<float>(x.size())};
            std::vector<float> buf[2];
            float last[2] = {-1.f, -1.f};
            size_t pos = 0;
            for (size_t b = 0; pos < x.size(); ++b) {
                const int m = int(std::min(size_t(pattern[b % pattern.size()]), x.size() - pos));
                for (int side = 0; side < 2; ++side) {
                    const float g = gainOf(b, every, side);
                    for (int i = 0; i < m; ++i) in[side][pos + size_t(i)] = x[pos + size_t(i)] * g;
                    if (g != last[side]) k[side].rewind();
                    last[side] = g;
                    buf[side].assign(size_t(N - 1 + m), 0.f);
                    for (int i = N - 1 - k[side].lead(); i < N - 1 + m; ++i) {
                        const size_t at = pos + size_t(i);
                        buf[side][size_t(i)] = at < x.size() ? x[at] * g : 0.f;
                    }
                }
                if (b % 3 == 0)
                    Cascade::processStreamPair(k[0], k[1], buf[0].data(), buf[1].data(), m);
                else
                    k[0].processStream(buf[0].data(), m), k[1].processStream(buf[1].data(), m);
                for (int side = 0; side < 2; ++side)
                    std::copy(buf[side].begin(), buf[side].begin() + m, got[side].begin() + long(pos));
                pos += size_t(m);
            }
            for (int side = 0; side < 2; ++side) {
                const std::vector<float> want = plain<Flush, AllPass>(c, in[side]);
                EXPECT_EQ(0, std::memcmp(want.data(), got[side].data(), sizeof(float) * want.size()))
                    << name << " side " << side << " every " << every << " first block " << pattern[0];
            }
        }
    }
}

} // namespace

TEST(SpringCascade, StreamingFrontEqualsSectionsInTurn) {
    checkAhead<52, false, true>("chirp all-passes");
    checkAhead<13, true, false>("general sections");
    checkAhead<1, false, false>("one section");
}

TEST(SpringCascade, WavefrontEqualsSectionsInTurn) {
    check<52, false, true>("chirp all-passes");
    check<30, true, true>("dispersion all-passes");
    check<13, true, false>("general sections");
    check<1, false, false>("one section");
}

TEST(SpringCascade, RewoundStreamEqualsSectionsInTurn) {
    if (!reverb::kCascadeWide) GTEST_SKIP() << "the rewinding form runs where AVX2 does";
    checkRewind<52, false, true>("chirp all-passes");
    checkRewind<13, true, false>("general sections");
    checkRewind<1, false, false>("one section");
}
