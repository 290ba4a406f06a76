#include "dsp/blocks/filters/BiquadJumpFade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dsp/blocks/filters/FilterTestUtil.h"
#include "support/RateGuard.h"

using namespace filtertest;
using Path = BiquadJumpFade::Path;
using test::RateGuard;

namespace {

constexpr int kBlock = 128;

float peakOf(const std::vector<float>& y, size_t from, size_t to) {
    float p = 0.f;
    for (size_t i = from; i < std::min(to, y.size()); ++i) {
        EXPECT_TRUE(std::isfinite(y[i]));
        p = std::max(p, std::fabs(y[i]));
    }
    return p;
}

// Noise through a filter in blocks; at block `at` the design changes by `to`. With a guard the
// change and the processing go through it.
std::vector<float> render(const std::vector<float>& x, Path path, bool guarded,
                          const std::function<void(FiltBiquad&)>& from, const std::function<void(FiltBiquad&)>& to,
                          size_t at) {
    FiltBiquad f;
    BiquadJumpFade g(path);
    from(f);
    std::vector<float> y(x.size());
    for (size_t b = 0; b * kBlock < x.size(); ++b) {
        if (b == at) {
            if (guarded) g.redesign(f, to);
            else to(f);
        }
        const size_t off = b * kBlock;
        const int n = int(std::min<size_t>(kBlock, x.size() - off));
        if (guarded) g.process(f, x.data() + off, y.data() + off, n);
        else if (path == Path::Vector) f.vDSP_process(x.data() + off, y.data() + off, n);
        else f.process(x.data() + off, y.data() + off, n);
    }
    return y;
}

struct Jump {
    std::string name;
    Path path;
    std::function<void(FiltBiquad&)> from, to;
};

std::vector<Jump> jumps() {
    return {
        // A bright switch thrown: a +18 dB shelf to a -13.5 dB one an octave lower.
        {"shelf, vector path", Path::Vector, [](FiltBiquad& f) { f.setHS(18.3f, 925.f, 1.65f); },
         [](FiltBiquad& f) { f.setHS(-13.5f, 490.f, 1.9f); }},
        {"shelf, scalar path", Path::Scalar, [](FiltBiquad& f) { f.setHS(18.3f, 925.f, 1.65f); },
         [](FiltBiquad& f) { f.setHS(-13.5f, 490.f, 1.9f); }},
        // A low cut sent to its floor.
        {"high-pass to 10 Hz, vector path", Path::Vector, [](FiltBiquad& f) { f.setHP(0.f, 2000.f, 0.7f); },
         [](FiltBiquad& f) { f.setHP(0.f, 10.f, 0.7f); }},
        {"high-pass to 10 Hz, scalar path", Path::Scalar, [](FiltBiquad& f) { f.setHP(0.f, 2000.f, 0.7f); },
         [](FiltBiquad& f) { f.setHP(0.f, 10.f, 0.7f); }},
        {"narrow peak down to 60 Hz, scalar path", Path::Scalar, [](FiltBiquad& f) { f.setPK(18.f, 3000.f, 40.f); },
         [](FiltBiquad& f) { f.setPK(18.f, 60.f, 40.f); }},
        // From a design that rings on its memory too: a resonant low-pass sent from the top down.
        {"resonant low-pass down to 50 Hz, vector path", Path::Vector, [](FiltBiquad& f) { f.setLP(0.f, 15000.f, 20.f); },
         [](FiltBiquad& f) { f.setLP(0.f, 50.f, 20.f); }},
        {"resonant low-pass down to 50 Hz, scalar path", Path::Scalar, [](FiltBiquad& f) { f.setLP(0.f, 15000.f, 20.f); },
         [](FiltBiquad& f) { f.setLP(0.f, 50.f, 20.f); }},
    };
}

} // namespace

// Far jumps: the bare filter rings up to 40 dB over the signal (most at high rates); through the
// guard the output stays within the louder of the two designs held still, and settles onto the
// new design.
TEST(BiquadJumpFade, FarJumpsStayWithinTheSignalAtEveryRate) {
    for (float rate : kRates) {
        RateGuard rg(rate);
        const size_t half = size_t(rate / 2.f) / kBlock * kBlock, len = 3 * half;
        std::vector<float> x = noise(int(len), 7);
        for (float& v : x) v *= 0.5f;
        for (const Jump& j : jumps()) {
            SCOPED_TRACE(j.name + " at " + std::to_string(int(rate)));
            const size_t at = half / kBlock;
            const std::vector<float> bare = render(x, j.path, false, j.from, j.to, at);
            const std::vector<float> guarded = render(x, j.path, true, j.from, j.to, at);
            const std::vector<float> heldOld = render(x, j.path, false, j.from, j.from, at);
            const std::vector<float> heldNew = render(x, j.path, false, j.to, j.to, at);
            const size_t win = size_t(rate / 10.f);
            const float held = std::max(peakOf(heldOld, half, half + win), peakOf(heldNew, half, half + win));
            EXPECT_LT(peakOf(guarded, half, half + win), 1.5f * held);
            // Before the jump the guard changes nothing.
            EXPECT_EQ(0, std::memcmp(guarded.data(), bare.data(), half * sizeof(float)));
            // A second on, the new design alone (a 10 Hz corner and the narrow peak take longest).
            double err = 0.0, ref = 0.0;
            for (size_t i = len - win; i < len; ++i) {
                err += double(guarded[i] - heldNew[i]) * double(guarded[i] - heldNew[i]);
                ref += double(heldNew[i]) * double(heldNew[i]);
            }
            EXPECT_LT(std::sqrt(err / ref), 0.05);
        }
    }
}

namespace {
// Noise through a shelf gliding from +18 dB at 900 Hz to -13.5 dB at 490 Hz and back, one step
// per block over `steps` blocks each way, bare (guard null) or through the guard; counts the
// blocks that start a fade.
std::vector<float> glide(Path path, BiquadJumpFade* guard, int steps, int& fades) {
    const std::vector<float> x = noise(96000, 3);
    FiltBiquad f;
    std::vector<float> y(x.size());
    const auto at = [](float v) {
        return [v](FiltBiquad& b) { b.setHS(18.f - 31.5f * v, 900.f - 410.f * v, 1.65f + 0.25f * v); };
    };
    // The first design lands on a silent memory: never a fade.
    if (guard) guard->redesign(f, at(0.f));
    else at(0.f)(f);
    fades = guard && guard->fading() ? 1 : 0;
    for (size_t b = 0; b * kBlock < x.size(); ++b) {
        const int k = int(b % size_t(2 * steps));
        const float v = float(k <= steps ? k : 2 * steps - k) / float(steps);
        const size_t off = b * kBlock;
        if (guard) {
            const bool was = guard->fading();
            guard->redesign(f, at(v));
            fades += guard->fading() && !was ? 1 : 0;
            guard->process(f, x.data() + off, y.data() + off, kBlock);
        } else {
            at(v)(f);
            if (path == Path::Vector) f.vDSP_process(x.data() + off, y.data() + off, kBlock);
            else f.process(x.data() + off, y.data() + off, kBlock);
        }
    }
    return y;
}

double relRms(const std::vector<float>& a, const std::vector<float>& ref) {
    double e = 0.0, r = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        e += double(a[i] - ref[i]) * double(a[i] - ref[i]);
        r += double(ref[i]) * double(ref[i]);
    }
    return std::sqrt(e / r);
}
} // namespace

// Glides as automation moves a knob (half a second end to end, a step per block) pass through
// bit for bit on both paths; so does a design made on a silent memory.
TEST(BiquadJumpFade, GlidesAndDesignsOnSilenceAreUntouched) {
    RateGuard rg(96000.f);
    for (Path path : {Path::Vector, Path::Scalar}) {
        BiquadJumpFade g(path);
        int fades = 0, none = 0;
        const std::vector<float> bare = glide(path, nullptr, 375, none);
        const std::vector<float> guarded = glide(path, &g, 375, fades);
        EXPECT_EQ(0, fades);
        EXPECT_EQ(0, std::memcmp(bare.data(), guarded.data(), bare.size() * sizeof(float)));
    }
}

// A sweep end to end in 30 ms steps the direct form's memory far each block, and the bare
// vector path rings on it. The guard may fade some of those steps: the sweep comes out no louder
// than bare and nearer the scalar path's (whose state carries across a change smoothly, and
// which the guard leaves alone).
TEST(BiquadJumpFade, FastSweepsComeOutNoWorse) {
    RateGuard rg(96000.f);
    int fades = 0, none = 0;
    BiquadJumpFade gv(Path::Vector), gs(Path::Scalar);
    const std::vector<float> bare = glide(Path::Vector, nullptr, 22, none);
    const std::vector<float> guarded = glide(Path::Vector, &gv, 22, fades);
    const std::vector<float> scalar = glide(Path::Scalar, nullptr, 22, none);
    const std::vector<float> scalarGuarded = glide(Path::Scalar, &gs, 22, none);
    EXPECT_EQ(0, none);
    EXPECT_EQ(0, std::memcmp(scalar.data(), scalarGuarded.data(), scalar.size() * sizeof(float)));
    EXPECT_LE(peakOf(guarded, 0, guarded.size()), peakOf(bare, 0, bare.size()));
    EXPECT_LT(relRms(guarded, scalar), relRms(bare, scalar));
}

// A second far jump in mid-fade, single-sample blocks and a clear: no step beyond the signal,
// and clear() ends the fade.
TEST(BiquadJumpFade, JumpsInMidFadeAndTinyBlocks) {
    RateGuard rg(48000.f);
    const std::vector<float> x = noise(48000, 11);
    FiltBiquad f;
    BiquadJumpFade g(Path::Vector);
    f.setHS(18.3f, 925.f, 1.65f);
    std::vector<float> y(x.size());
    float peak = 0.f;
    for (size_t i = 0; i < x.size(); ++i) {
        if (i == 24000) g.redesign(f, [](FiltBiquad& b) { b.setHS(-13.5f, 490.f, 1.9f); });
        if (i == 24100) g.redesign(f, [](FiltBiquad& b) { b.setHS(18.3f, 925.f, 1.65f); });
        if (i == 24150) g.redesign(f, [](FiltBiquad& b) { b.setHP(0.f, 10.f, 0.7f); });
        g.process(f, x.data() + i, y.data() + i, 1);
        if (i < 24000) peak = std::max(peak, std::fabs(y[i]));
    }
    EXPECT_LT(peakOf(y, 24000, 30000), 1.5f * peak);
    g.redesign(f, [](FiltBiquad& b) { b.setHS(18.3f, 925.f, 1.65f); });
    EXPECT_TRUE(g.fading());
    g.clear();
    EXPECT_FALSE(g.fading());
}

// A shelf steeper than the cookbook's swept linearly from 18 kHz to 10 Hz in 17 blocks: the
// last steps are octaves, and each leaves a memory that rings on its own many times over the
// input. The next design's ring is followed past the limit to twice that one's, so the steps
// still fade where they ring far more (the new design then starts with its own transient).
TEST(BiquadJumpFade, StepsFromAMemoryThatRingsStillFade) {
    RateGuard rg(48000.f);
    std::vector<float> x = noise(48000, 5);
    for (float& v : x) v *= 0.5f;
    const size_t start = 125, steps = 17, win = 9600;
    const auto run = [&](bool guarded, bool held) {
        FiltBiquad f;
        BiquadJumpFade g;
        std::vector<float> y(x.size());
        for (size_t b = 0; b * kBlock < x.size(); ++b) {
            const float t = held ? 1.f : float(std::clamp<size_t>(b, start, start + steps) - start) / float(steps);
            const auto at = [&](FiltBiquad& h) { h.setLS(-35.f, 18310.f + (10.f - 18310.f) * t, 10.f); };
            if (guarded) g.redesign(f, at);
            else at(f);
            const size_t off = b * kBlock;
            if (guarded) g.process(f, x.data() + off, y.data() + off, kBlock);
            else f.vDSP_process(x.data() + off, y.data() + off, kBlock);
        }
        return y;
    };
    const size_t end = (start + steps) * kBlock;
    const float held = peakOf(run(false, true), end, end + win);
    EXPECT_GT(peakOf(run(false, false), end, end + win), 30.f * held);
    EXPECT_LT(peakOf(run(true, false), end, end + win), 4.f * held);
}
