/*
 * Runs five fuzz circuits through the same checks by hiding each behind a small type-erased
 * handle. A table of factory functions feeds the parameterised tests, which build a new circuit
 * for every measurement because filters and glides carry state from block to block. These tests
 * cover gain, boundedness, block size and silence. The plain tests at the end call the static
 * curves directly or compare the two face circuits. A rate guard is in place before each circuit
 * is built.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/EffectRig.h"
#include "dsp/effects/drive_classic/FuzzCircuits.h"

using namespace drivetest;
using namespace FuzzCircuits;

namespace {

// One circuit behind a uniform face: set the gain, process in place.
struct Circuit {
    std::function<void(float)> setGain;
    std::function<void(float*, int)> process;
    // A type-erased owner of the circuit. The two closures hold it as well, so copying a Circuit
    // gives a second handle to the same state, not an independent circuit.
    std::shared_ptr<void> keep;
};

template <class T>
Circuit make() {
    auto c = std::make_shared<T>();
    Circuit r;
    // BigMuff takes its gain in two parts, the raw value and the pre-gain target derived from it,
    // and both must be set together. The other circuits do this through setGain.
    if constexpr (std::is_same_v<T, BigMuff>)
        r.setGain = [c](float g) { c->g = g; c->setPreGainTarget(BigMuff::preGainFor(g)); };
    else
        r.setGain = [c](float g) { c->setGain(g); };
    r.process = [c](float* x, int n) { c->process(x, x, n); };
    r.keep = c;
    return r;
}

struct Kind {
    const char* name;
    // A factory rather than an instance, so that no test inherits filter memory from another.
    Circuit (*make)();
};

const Kind kKinds[] = {{"Maestro", &make<MaestroFZ1A>}, {"SiFace", &make<SiFuzzFace>}, {"GeFace", &make<GeFuzzFace>},
                       {"Muff", &make<BigMuff>},        {"Rat", &make<ProCoRat>}};

// The input is taken by value and processed in place, which leaves the caller's signal intact for
// the next run. The last block is cut to the samples that remain.
std::vector<float> run(Circuit& c, std::vector<float> x, int block) {
    for (size_t pos = 0; pos < x.size(); pos += size_t(block))
        c.process(x.data() + pos, int(std::min(size_t(block), x.size() - pos)));
    return x;
}

class FuzzCircuit : public ::testing::TestWithParam<Kind> {};

} // namespace

TEST_P(FuzzCircuit, GainRaisesLevelAndStaysBounded) {
    test::RateGuard rg(48000.f);
    double level[2], dist[2];
    for (int k = 0; k < 2; ++k) {
        // A new circuit for each gain keeps the tail of the first run out of the second.
        Circuit c = GetParam().make();
        c.setGain(float(k));
        const size_t n = 48000;
        const auto y = run(c, tones(48000.f, {220.0}, 0.01f, n), 256);
        level[k] = rms(y, n - 4800, n);
        dist[k] = thd(y, n - 4800, 4800, 220.0, 48000.0);
    }
    EXPECT_GT(level[1], level[0]) << GetParam().name;
    EXPECT_GT(dist[1], 0.05) << GetParam().name;

    Circuit c = GetParam().make();
    c.setGain(1.f);
    auto x = noise(48000, 9u, 10.f);
    // One huge spike rides on already hot noise. A NaN or infinity reaching a recursive filter
    // would stay in its memory, so all later samples are checked too.
    x[100] = 1e6f;
    const auto y = run(c, x, 512);
    for (float v : y) {
        ASSERT_TRUE(std::isfinite(v)) << GetParam().name;
        ASSERT_LT(std::fabs(v), 2.f) << GetParam().name;
    }
}

TEST_P(FuzzCircuit, SameOutputAtEveryBlockSize) {
    test::RateGuard rg(44100.f);
    const auto x = noise(20000, 4u, 0.3f);
    Circuit a = GetParam().make();
    const auto ref = run(a, x, 4096);
    for (int block : {1, 33, 500}) {
        Circuit b = GetParam().make();
        const auto y = run(b, x, block);
        double worst = 0;
        for (size_t i = 0; i < y.size(); ++i) worst = std::max(worst, double(std::fabs(y[i] - ref[i])));
        EXPECT_LT(worst, 1e-6) << GetParam().name << " block " << block;
    }
}

TEST_P(FuzzCircuit, SilenceStaysQuietAtEveryRate) {
    for (float rate : kRates) {
        test::RateGuard rg(rate);
        Circuit c = GetParam().make();
        const auto y = run(c, std::vector<float>(size_t(rate)), 256);
        // Offsets in the clippers settle out through the DC blockers and high-passes.
        EXPECT_LT(rms(y, y.size() / 2, y.size()), 1e-3) << GetParam().name << " " << rate;
    }
}

INSTANTIATE_TEST_SUITE_P(Circuits, FuzzCircuit, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FuzzCircuits, TransistorCurveLimits) {
    EXPECT_NEAR(FuzzFace::transistor(0.f), 0.0147747f, 1e-6f);
    // Negative zero must give the same value as positive zero. The curve does not pass through the
    // origin, so a sign taken from -0 would show.
    EXPECT_NEAR(FuzzFace::transistor(-0.f), 0.0147747f, 1e-6f);
    EXPECT_NEAR(FuzzFace::transistor(0.32f), 0.18684f, 1e-4f);
    EXPECT_NEAR(FuzzFace::transistor(-0.384f), -0.22523f, 1e-4f);
    EXPECT_NEAR(audioTaper(0.5f), 0.29624f, 1e-5f);
}

TEST(FuzzCircuits, SiliconAndGermaniumDiffer) {
    test::RateGuard rg(44100.f);
    SiFuzzFace si;
    GeFuzzFace ge;
    auto a = tones(44100.f, {330.0}, 0.05f, 8192), b = a;
    si.process(a.data(), a.data(), int(a.size()));
    ge.process(b.data(), b.data(), int(b.size()));
    double diff = 0;
    // The first half is left out as start-up. The sum covers 4096 samples, so exceeding 1 needs a
    // mean difference of about 0.00024.
    for (size_t i = 4096; i < a.size(); ++i) diff += std::fabs(a[i] - b[i]);
    EXPECT_GT(diff, 1.0);
}

TEST(FuzzCircuits, LevelStagesStayInsideTheirBounds) {
    const struct {
        const char* name;
        float (*stage)(float);
        float bound;
    } stages[] = {{"face level", &FuzzFace::levelStage, 0.7f},
                  {"FZ-1A level", &MaestroFZ1A::levelStage, 0.8f},
                  {"Rat clip", &ProCoRat::clip, 0.5f}};
    for (const auto& s : stages) {
        // The magnitude grows by a factor of 1.7 per step, far past the point where its square
        // overflows a float. The check at 3.4e38 then covers nearly the largest float, and a NaN
        // there fails the comparison too.
        for (double m = 1e-6; m < 1e30; m *= 1.7)
            for (float x : {float(m), -float(m)}) {
                const float y = s.stage(x);
                ASSERT_TRUE(std::isfinite(y)) << s.name << " " << x;
                ASSERT_LE(std::fabs(y), s.bound) << s.name << " " << x;
            }
        EXPECT_LE(std::fabs(s.stage(3.4e38f)), s.bound) << s.name;
    }
}
