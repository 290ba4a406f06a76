#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PvTestSupport.h"
#include "dsp/blocks/pitch/PvPitchShiftDn.h"
#include "dsp/blocks/pitch/PvPitchShiftUp.h"
#include "dsp/blocks/pitch/PvPitchShiftWhammy.h"
#include "dsp/blocks/pitch/PvSmoothAttack.h"
#include "dsp/sweep/AllocCounter.h"
#include "support/LaneWidths.h"

namespace {

using namespace pvtest;

// The four engine classes behind one face, for the cases they share.
struct AnyShifter {
    virtual ~AnyShifter() = default;
    virtual void setSampleRate(float rate) = 0;
    virtual void setSemitone(float semitone) = 0;
    virtual float getSemitone() const = 0;
    virtual void reset() = 0;
    virtual void process(const float* in, float* out, int n) = 0;
    virtual const pv::Engine& engine() const = 0;
    // Switches to the real-plan transforms where the class has them; false where it has not.
    virtual bool useRealPlans() = 0;
};

template <class T>
struct Shifter final : AnyShifter {
    T t;
    void setSampleRate(float rate) override { t.setSampleRate(rate); }
    void setSemitone(float semitone) override { t.setSemitone(semitone); }
    float getSemitone() const override { return t.getSemitone(); }
    void reset() override { t.reset(); }
    void process(const float* in, float* out, int n) override { t.process(in, out, n); }
    const pv::Engine& engine() const override { return t.engine(); }
    bool useRealPlans() override
    {
        if constexpr (requires { t.useRealPlans(); }) {
            t.useRealPlans();
            return true;
        }
        return false;
    }
};

struct Kind {
    const char* name;
    std::unique_ptr<AnyShifter> (*make)();
    float deepest; // semitone used for the shifted runs
};

template <class T>
std::unique_ptr<AnyShifter> make()
{
    return std::make_unique<Shifter<T>>();
}

const Kind kKinds[] = {
    {"down", make<PvPitchShiftDn>, -12.0f},
    {"up", make<PvPitchShiftUp>, 12.0f},
    {"harmonizer", make<PvPitchShiftWhammy>, -12.0f},
    {"swell", make<PvSmoothAttack>, 0.0f},
};

std::vector<float> through(AnyShifter& s, const std::vector<float>& x, const std::vector<int>& pattern)
{
    return run([&](const float* in, float* out, int n) { s.process(in, out, n); }, x, pattern);
}

// Every register width of the vector loops gives the same bits: each engine, with the half-size
// and the real-plan transforms, at the internal rate and above it.
TEST(PvShifters, EveryLaneWidthGivesTheSameBits)
{
    const std::vector<float> x = chord(12000, 48000.0);
    for (const Kind& kind : kKinds)
        for (bool realPlans : {false, true})
            for (float rate : {44100.0f, 48000.0f}) {
                SCOPED_TRACE(testing::Message() << kind.name << (realPlans ? " real plans " : " ") << rate);
                std::vector<float> first;
                lanewidths::atEveryWidth([&] {
                    auto s = kind.make();
                    if (realPlans && !s->useRealPlans())
                        return;
                    s->setSampleRate(rate);
                    s->setSemitone(kind.deepest);
                    const std::vector<float> y = through(*s, x, {64, 100, 17});
                    if (first.empty()) {
                        first = y;
                        return;
                    }
                    ASSERT_EQ(std::memcmp(y.data(), first.data(), sizeof(float) * y.size()), 0);
                });
            }
}

TEST(PvShifters, ZeroSemitonesIsAPureDelay)
{
    const struct {
        const char* name;
        std::unique_ptr<AnyShifter> (*make)();
        int block, delay;
    } cases[] = {
        {"down", make<PvPitchShiftDn>, 256, 768},
        {"down", make<PvPitchShiftDn>, 512, 768},
        {"up", make<PvPitchShiftUp>, 64, 960},
        {"up", make<PvPitchShiftUp>, 256, 960},
        {"harmonizer", make<PvPitchShiftWhammy>, 64, 960},
        {"harmonizer", make<PvPitchShiftWhammy>, 128, 960},
    };
    const auto x = chord(20000);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " block " + std::to_string(c.block));
        auto s = c.make();
        const auto y = through(*s, x, {c.block});
        for (int i = 0; i < c.delay; ++i)
            ASSERT_NEAR(y[size_t(i)], 0.0f, 1e-4f) << i; // rounding of the transforms only
        EXPECT_EQ(bestLag(x, y, c.delay - 200, c.delay + 200, 6000, 8000), c.delay);
        EXPECT_GT(correlation(x, y, c.delay, 6000, 12000), 0.9999);
    }
}

TEST(PvShifters, SwellWithInstantAttackAndNoDecayPassesASineDelayed)
{
    PvSmoothAttack s;
    s.setAttack(1.0f);
    s.setDecay(0.0f);
    const auto x = chord(20000);
    const auto y = run([&](const float* in, float* out, int n) { s.process(in, out, n); }, x, {64});
    EXPECT_NEAR(bestLag(x, y, 760, 1160, 6000, 8000), 960, 1);
    EXPECT_GT(correlation(x, y, 960, 6000, 12000), 0.99);
}

TEST(PvShifters, OctaveShiftsMoveTheDominantFrequency)
{
    const struct {
        const char* name;
        std::unique_ptr<AnyShifter> (*make)();
        float semitone;
        double in, out;
        int block;
    } cases[] = {
        {"down", make<PvPitchShiftDn>, -12, 880, 440, 256},
        {"down", make<PvPitchShiftDn>, -24, 880, 220, 256},
        {"up", make<PvPitchShiftUp>, 12, 440, 880, 256},
        {"up", make<PvPitchShiftUp>, 7, 440, 440 * std::pow(2.0, 7 / 12.0), 64},
        {"harmonizer", make<PvPitchShiftWhammy>, -12, 880, 440, 256},
        {"harmonizer", make<PvPitchShiftWhammy>, 12, 440, 880, 256},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.semitone));
        auto s = c.make();
        s->setSemitone(c.semitone);
        const auto y = through(*s, sine(44100, c.in), {c.block});
        // After the glide has settled (90 hops of the slowest hop, 256 samples).
        const double f = dominantHz(y, 30000, 8192, 100, 2000);
        EXPECT_NEAR(f, c.out, 0.01 * c.out);
        EXPECT_LT(levelAt(y, 30000, 8192, c.in), 0.1 * levelAt(y, 30000, 8192, c.out));
    }
}

TEST(PvShifters, SemitonesAreClampedAndNaNIsRefused)
{
    const struct {
        const char* name;
        std::unique_ptr<AnyShifter> (*make)();
        float value, stored;
    } cases[] = {
        {"down", make<PvPitchShiftDn>, 5, 0},        {"down", make<PvPitchShiftDn>, -30, -24},
        {"down", make<PvPitchShiftDn>, -7, -7},      {"up", make<PvPitchShiftUp>, -3, 0},
        {"up", make<PvPitchShiftUp>, 30, 24},        {"up", make<PvPitchShiftUp>, 5, 5},
        {"harmonizer", make<PvPitchShiftWhammy>, 30, 24}, {"harmonizer", make<PvPitchShiftWhammy>, -30, -24},
        {"swell", make<PvSmoothAttack>, 7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
        auto s = c.make();
        s->setSemitone(c.value);
        EXPECT_EQ(s->getSemitone(), c.stored);
        s->setSemitone(NAN);
        EXPECT_EQ(s->getSemitone(), c.stored);
    }
}

TEST(PvShifters, SynthesisHopsFollowTheRatio)
{
    const struct {
        const char* name;
        std::unique_ptr<AnyShifter> (*make)();
        float semitone;
        int hs;
    } cases[] = {
        {"down", make<PvPitchShiftDn>, 0, 256},         {"down", make<PvPitchShiftDn>, -12, 128},
        {"down", make<PvPitchShiftDn>, -24, 64},        {"up", make<PvPitchShiftUp>, 12, 128},
        {"up", make<PvPitchShiftUp>, 24, 256},          {"harmonizer", make<PvPitchShiftWhammy>, -24, 16},
        {"harmonizer", make<PvPitchShiftWhammy>, 24, 256}, {"swell", make<PvSmoothAttack>, 0, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.semitone));
        auto s = c.make();
        s->setSemitone(c.semitone);
        through(*s, sine(44100, 300), {512}); // long enough for every glide to settle
        EXPECT_EQ(s->engine().synthesisHop(), c.hs);
        EXPECT_EQ(s->engine().getSmoothedSemitone(), s->getSemitone());
    }
}

TEST(PvShifters, BlocksThatAreNotAMultipleOfTheHopWaitLessThanAHopAndNeverDropOut)
{
    for (int block : {100, 1, 37, 1000}) {
        SCOPED_TRACE(block);
        PvPitchShiftDn s;
        const auto x = chord(30000);
        const auto y = run([&](const float* in, float* out, int n) { s.process(in, out, n); }, x, {block});
        if (block == 100) { // the first two blocks are silent
            for (int i = 0; i < 200; ++i)
                ASSERT_EQ(y[size_t(i)], 0.0f);
        }
        const int lag = bestLag(x, y, 700, 1100, 6000, 6000);
        EXPECT_GE(lag, 768);
        EXPECT_LT(lag, 768 + 256);
        // One clean delayed copy from the first sound on: no gap anywhere.
        EXPECT_GT(correlation(x, y, lag, lag + 1024, int(x.size()) - lag - 1024), 0.9999);
    }
}

// Longest run of equal consecutive samples from `from` on: a shifter waiting for input holds its
// last sample.
int longestHold(const std::vector<float>& y, size_t from)
{
    int longest = 0, run = 0;
    for (size_t i = from; i < y.size(); ++i) {
        run = y[i] == y[i - 1] ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

TEST(PvShifters, AnUpwardGlideSetBeforeTheFirstBlockNeverWaitsForInput)
{
    for (float semitone : {5.f, 12.f, 24.f})
        for (int block : {64, 100, 1}) {
            SCOPED_TRACE(std::to_string(semitone) + " block " + std::to_string(block));
            PvPitchShiftUp s;
            s.setSemitone(semitone);
            const auto y = run([&](const float* in, float* out, int n) { s.process(in, out, n); }, chord(44100),
                               {block});
            EXPECT_LT(longestHold(y, 2000), 2);
        }
}

TEST(PvShifters, ChangingTheBlockSizeKeepsTheGlideAndTheSound)
{
    for (const auto& k : kKinds) {
        if (k.deepest == 0.0f)
            continue;
        SCOPED_TRACE(k.name);
        const double in = k.deepest < 0 ? 880 : 440;
        const auto x = sine(42560, in); // 665 blocks of 64, or 40 pairs of 64 and 1000
        auto steady = k.make();
        auto varied = k.make();
        steady->setSemitone(k.deepest);
        varied->setSemitone(k.deepest);
        const auto a = through(*steady, x, {64});
        const auto b = through(*varied, x, {64, 1000});
        // The glide is driven by the input alone: the same point after the same input.
        EXPECT_EQ(steady->engine().getSmoothedSemitone(), varied->engine().getSmoothedSemitone());
        // Mid-glide, both outputs are at the same pitch within a hop's worth of time.
        for (int at : {8000, 14000, 30000}) {
            const double fa = dominantHz(a, at, 4096, 100, 2000);
            const double fb = dominantHz(b, at, 4096, 100, 2000);
            EXPECT_NEAR(fb, fa, 0.02 * fa) << "at " << at;
        }
        for (float v : b)
            ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(PvShifters, EveryRateAndBlockPatternIsCleanAndAllocationFree)
{
    const std::vector<std::vector<int>> patterns = {{1}, {100}, {4096}, {64, 1000}, {5000}};
    for (const auto& k : kKinds)
        for (float rate : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f})
            for (const auto& pattern : patterns) {
                SCOPED_TRACE(std::string(k.name) + " at " + std::to_string(int(rate)) + " blocks " +
                             std::to_string(pattern[0]));
                auto s = k.make();
                s->setSampleRate(rate);
                s->reset();
                s->setSemitone(k.deepest);
                auto x = sine(int(rate * 0.6f), 330, rate);
                // A loud burst and a step, to stress the phase and the continuity ramp.
                for (size_t i = x.size() / 2; i < x.size() / 2 + 500; ++i)
                    x[i] = (i % 7 < 3) ? 1.0f : -1.0f;
                std::vector<float> y;
                size_t allocations = 0;
                {
                    sweep::AllocScope scope;
                    y = x; // allocated before the count below
                    allocations = scope.count();
                }
                {
                    sweep::AllocScope scope;
                    size_t at = 0, p = 0;
                    while (at < y.size()) {
                        const int n = int(std::min<size_t>(size_t(pattern[p++ % pattern.size()]), y.size() - at));
                        s->process(y.data() + at, y.data() + at, n);
                        at += size_t(n);
                    }
                    allocations = scope.count();
                }
                EXPECT_EQ(allocations, 0u);
                double energy = 0;
                for (float v : y) {
                    ASSERT_TRUE(std::isfinite(v));
                    ASSERT_LT(std::fabs(v), 8.0f);
                    ASSERT_TRUE(v == 0.0f || std::fabs(v) > 1e-30f); // no denormals
                    energy += double(v) * v;
                }
                EXPECT_GT(energy, 1.0); // it does sound
            }
}

TEST(PvShifters, ResetClearsTheAudioAndKeepsTheTarget)
{
    for (const auto& k : kKinds) {
        SCOPED_TRACE(k.name);
        auto s = k.make();
        s->setSemitone(k.deepest);
        const auto x = sine(20000, 300);
        const auto first = through(*s, x, {256});
        s->reset();
        EXPECT_EQ(s->getSemitone(), k.deepest);
        EXPECT_EQ(s->engine().getSmoothedSemitone(), 0.0f);
        const auto again = through(*s, x, {256});
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(first[i], again[i]) << i;
    }
}

TEST(PvShifters, NonFiniteInputPassesAndTheSoundComesBack)
{
    for (const auto& k : kKinds) {
        SCOPED_TRACE(k.name);
        auto s = k.make();
        s->setSemitone(k.deepest);
        auto x = sine(44100, 300);
        x[5000] = NAN;
        x[5001] = INFINITY;
        const auto y = through(*s, x, {128});
        for (size_t i = 30000; i < y.size(); ++i)
            ASSERT_TRUE(std::isfinite(y[i])) << i;
        EXPECT_GT(rms(y, 30000, 8000), 0.05);
    }
}

TEST(PvShifters, HostRatesAreConvertedToTheInternalRate)
{
    // At 96000 Hz a 1000 Hz tone shifted an octave down comes out at 500 Hz, whatever the block.
    for (int block : {1, 100, 4096}) {
        SCOPED_TRACE(block);
        PvPitchShiftDn s;
        s.setSampleRate(96000.f);
        s.reset();
        s.setSemitone(-12);
        const auto y = run([&](const float* in, float* out, int n) { s.process(in, out, n); },
                           sine(96000, 1000, 96000), {block});
        EXPECT_NEAR(dominantHz(y, 70000, 16384, 200, 2000, 96000), 500, 5);
    }
    // Refused rates leave the rate as it was.
    PvPitchShiftUp u;
    u.setSampleRate(48000.f);
    for (float bad : {NAN, 0.f, -44100.f, 1e9f})
        u.setSampleRate(bad);
    EXPECT_EQ(u.getSampleRate(), 48000.f);
}

} // namespace

// Shifters that share their analysis give the bits they give alone: when their inputs coincide
// (the same frames are found), when one is reset alone (its frames differ for a while) and when
// their inputs differ (nothing is found), at the rates whose output step is below and above one.
// An owner converting once for an up and a down shifter (its converter reset with them) gives
// each the bits of its own conversion, at every rate and over uneven blocks.
TEST(PvShifters, OneConversionForSeveralShiftersGivesTheirOwnBits)
{
    for (const float rate : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f}) {
        SCOPED_TRACE(rate);
        const int n = int(rate);
        const std::vector<float> x = pvtest::chord(n, rate);
        PvPitchShiftDn down[2];
        PvPitchShiftUp up[2];
        for (int k = 0; k < 2; ++k) {
            down[k].setSampleRate(rate);
            down[k].setSemitone(-12.f);
            up[k].setSampleRate(rate);
            up[k].setSemitone(7.f);
        }
        pv::RateIn conv;
        conv.prepare(down[1].getSampleRate());
        std::vector<float> own[2] = {x, x}, shared[2] = {x, x};
        const int blocks[] = {128, 37, 256, 1, 500};
        for (int at = 0, b = 0; at < n; ++b) {
            const int len = std::min(blocks[b % 5], n - at);
            if (b == 40) {
                for (int k = 0; k < 2; ++k) {
                    down[k].reset();
                    up[k].reset();
                }
                conv.reset();
            }
            down[0].process(x.data() + at, own[0].data() + at, len);
            up[0].process(x.data() + at, own[1].data() + at, len);
            int m = 0;
            const float* c = conv.convert(x.data() + at, len, m);
            down[1].processConverted(c, m, shared[0].data() + at, len);
            up[1].processConverted(c, m, shared[1].data() + at, len);
            at += len;
        }
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(0, std::memcmp(own[k].data(), shared[k].data(), sizeof(float) * size_t(n)));
    }
}

TEST(PvShifters, SharedAnalysisWithDifferentBinCountsGivesEachEnginesBits)
{
    // Readers whose bins are the fewest run their synthesis on the slot's spectrum (the storer
    // too when its bins are), writing their bins there; readers with more bins copy theirs from
    // it, and one with more bins than the storer analyses for itself.
    struct Case {
        int bins[3]; // the storer's first
    };
    for (const Case c : {Case{{64, 64, 512}}, Case{{128, 64, 256}}, Case{{512, 64, 64}}, Case{{512, 128, 64}}}) {
        SCOPED_TRACE(c.bins[0]);
        SCOPED_TRACE(c.bins[1]);
        const float rate = 48000.f;
        const int n = int(rate), block = 200;
        const std::vector<float> a = pvtest::chord(n, rate);
        pv::SharedAnalysis shared;
        const float semis[3] = {-12.f, -7.f, -19.f};
        std::unique_ptr<pv::Engine> alone[3], together[3];
        for (int k = 0; k < 3; ++k) {
            const pv::Engine::Config config{256, c.bins[k], pv::Engine::Order::VocoderThenResample,
                                            pv::Engine::Continuity::Ramp32, -24.f, 0.f};
            alone[k] = std::make_unique<pv::Engine>(config);
            together[k] = std::make_unique<pv::Engine>(config);
            for (pv::Engine* e : {alone[k].get(), together[k].get()}) {
                e->setSampleRate(rate);
                e->setSemitone(semis[k]);
            }
            together[k]->shareAnalysis(&shared, k == 0);
        }
        std::vector<float> y[2][3];
        for (int k = 0; k < 3; ++k)
            y[0][k] = y[1][k] = a;
        for (int at = 0; at + block <= n; at += block)
            for (int k = 0; k < 3; ++k) {
                alone[k]->process(y[0][k].data() + at, y[0][k].data() + at, block);
                together[k]->process(y[1][k].data() + at, y[1][k].data() + at, block);
            }
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(0, std::memcmp(y[0][k].data(), y[1][k].data(), sizeof(float) * size_t(n)));
        EXPECT_GT(shared.hits(), 0);
    }
}

TEST(PvShifters, SharedAnalysisGivesTheBitsOfEachShifterAlone)
{
    // Large blocks let the storer run many hops ahead of the readers, and five shifters keep
    // most slots pinned, so the storer meets slots it must skip or finds none free.
    struct Case {
        float rate;
        bool sameInput;
        bool resetOne;
        int block;
        int shifters;
    };
    for (const Case c : {Case{48000.f, true, false, 200, 2}, Case{48000.f, true, true, 200, 2},
                         Case{32000.f, true, true, 200, 2}, Case{96000.f, false, false, 200, 2},
                         Case{48000.f, true, true, 4000, 5}, Case{44100.f, true, false, 1, 5}}) {
        SCOPED_TRACE(c.rate);
        SCOPED_TRACE(c.block);
        const int n = int(c.rate);
        const std::vector<float> a = pvtest::chord(n, c.rate);
        std::vector<float> b = c.sameInput ? a : pvtest::sine(n, 310.0, c.rate);
        pv::SharedAnalysis shared;
        constexpr int kMax = 5;
        PvPitchShiftDn alone[kMax], together[kMax];
        const float semis[kMax] = {-24.f, -12.f, -7.f, -19.f, -5.f};
        for (int k = 0; k < c.shifters; ++k) {
            for (PvPitchShiftDn* s : {&alone[k], &together[k]}) {
                s->setSampleRate(c.rate);
                s->setSemitone(semis[k]);
            }
            together[k].shareAnalysis(&shared, k == 0);
        }
        std::vector<float> y[2][kMax];
        for (int k = 0; k < c.shifters; ++k)
            y[0][k] = y[1][k] = k == 1 ? b : a;
        for (int at = 0; at + c.block <= n; at += c.block) {
            if (c.resetOne && at / c.block == 4000 / c.block) {
                alone[1].reset();
                together[1].reset();
            }
            for (int k = 0; k < c.shifters; ++k) {
                alone[k].process(y[0][k].data() + at, y[0][k].data() + at, c.block);
                together[k].process(y[1][k].data() + at, y[1][k].data() + at, c.block);
            }
        }
        for (int k = 0; k < c.shifters; ++k)
            EXPECT_EQ(0, std::memcmp(y[0][k].data(), y[1][k].data(), sizeof(float) * size_t(n)));
        EXPECT_EQ(c.sameInput, shared.hits() > 0);
    }
}

// At equal hops the propagated phases keep their lock to the analysis phases over a long run: the
// propagation's per-bin rounding bias (up to about 1.5e-5 rad a hop) walks them off by radians in
// half an hour, which dulls a 0-semitone voice by some dB. 40000 hops (about a minute at hop 64)
// of random analysis phases, held once a hop as the engine does.
TEST(PvShifters, EqualHopsKeepThePhasesLockedToTheAnalysis)
{
    constexpr int kBins = pv::kFrame / 2, kHops = 40000;
    const float omega = float(2.0 * M_PI * 64.0 / double(pv::kFrame));
    std::vector<float> expected(kBins), bins(kBins), prev(kBins, 0.0f), cur(kBins);
    for (int k = 0; k < kBins; ++k) {
        expected[size_t(k)] = float(k) * omega;
        bins[size_t(k)] = float(k);
    }
    std::vector<float> unheld(kBins, 0.0f), held(kBins, 0.0f), offset(kBins, 0.0f);
    uint32_t s = 2463534242u;
    const auto wrapped = [](double v) { return std::remainder(v, 2.0 * M_PI); };
    double unheldDrift = 0.0, heldDrift = 0.0;
    for (int h = 0; h < kHops; ++h) {
        for (float& c : cur) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            c = float((double(s) / 4294967296.0 * 2.0 - 1.0) * M_PI);
        }
        pv::advancePhase(prev.data(), cur.data(), expected.data(), bins.data(), 1.0f / omega, omega, unheld.data(), kBins);
        pv::advancePhase(prev.data(), cur.data(), expected.data(), bins.data(), 1.0f / omega, omega, held.data(), kBins);
        pv::holdPhaseLock(cur.data(), offset.data(), held.data(), kBins, h == 0);
        if (h == 0) {
            ASSERT_EQ(0, std::memcmp(unheld.data(), held.data(), sizeof(float) * kBins)); // captured, not moved
        }
        prev.swap(cur);
    }
    // prev holds the last analysis phases; offsets from the first hop, where both runs agreed.
    for (int k = 1; k < kBins; ++k) {
        const double off = offset[size_t(k)];
        unheldDrift = std::max(unheldDrift, std::fabs(wrapped(double(unheld[size_t(k)]) - prev[size_t(k)] - off)));
        heldDrift = std::max(heldDrift, std::fabs(wrapped(double(held[size_t(k)]) - prev[size_t(k)] - off)));
    }
    EXPECT_GT(unheldDrift, 0.4); // the fault this guards against
    EXPECT_LE(heldDrift, pv::kPhaseLockLimit + 1e-5);
}
