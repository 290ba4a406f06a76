#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

#include "dsp/effects/amps_staged/StagedAmp.h"
#include "support/EffectRig.h"
#include "support/RateGuard.h"

// The base-rate lines run as lane wavefronts where the CPU allows; whatever path runs, every
// line must give the bits of its stages run one after another over the whole block.
namespace {

using namespace Staged;

constexpr float kRates[] = {32000.f, 44100.f, 48000.f, 88200.f, 96000.f};

struct Chain {
    FiltOnePole hp, hp2;
    Bank<2> pre;
    Bank<3> a;
    Bank<4> b;
    Bank<7> tone;
    Bank<12> longRow;
    TwoBranchStack<3, 3, 3, 3> stack;
    TwoBranchStack<5, 4, 2, 3> wide;

    Chain()
    {
        hp.setHPF(12.f);
        hp2.setHPF(80.f);
        pre.set({{Kind::PK, 6.f, 80.f, 0.7f}, {Kind::HS, -3.f, 5000.f, 1.f}});
        a.set({{Kind::LS, -12.f, 480.f, 1.5f}, {Kind::HS, 16.5f, 3600.f, 2.f}, {Kind::HP, 0.f, 200.f, 0.7f}});
        b.set({{Kind::LS, 7.5f, 30.f, 4.5f}, {Kind::HS, 1.9f, 5500.f, 2.4f}, {Kind::PK, -9.f, 700.f, 3.f},
               {Kind::LP, 0.f, 9000.f, 0.7f}});
        tone.set({{Kind::PK, 4.f, 100.f, 0.5f}, {Kind::PK, -6.f, 400.f, 1.f}, {Kind::PK, 3.f, 1200.f, 2.f},
                  {Kind::HS, -2.f, 4000.f, 0.8f}, {Kind::LS, 5.f, 60.f, 1.2f}, {Kind::HP, 0.f, 40.f, 0.7f},
                  {Kind::LP, 0.f, 11000.f, 0.9f}});
        for (int i = 0; i < 12; ++i)
            design(longRow[i], {i % 2 ? Kind::PK : Kind::HS, float(i) - 6.f, 50.f * float(i + 1) * float(i + 1), 0.6f + 0.1f * float(i)});
        setStack(stack);
        setStack(wide);
        wide.setTreble(0.3f); // only row A
    }
    template <int A, int B, int C, int D>
    static void setStack(TwoBranchStack<A, B, C, D>& s)
    {
        for (int i = 0; i < A; ++i) design(s.fixed[i], {Kind::PK, 2.f * float(i) - 3.f, 150.f * float(i + 1), 0.7f});
        for (int i = 0; i < B; ++i) design(s.treble[i], {Kind::HS, 3.f - float(i), 1500.f + 900.f * float(i), 1.5f});
        for (int i = 0; i < C; ++i) design(s.bass[i], {Kind::LS, 4.f - float(i), 60.f + 40.f * float(i), 1.f});
        for (int i = 0; i < D; ++i) {
            design(s.branchA[i], {Kind::PK, 5.f - float(i), 500.f + 300.f * float(i), 0.8f});
            design(s.branchB[i], {Kind::PK, -4.f + float(i), 700.f + 500.f * float(i), 1.3f});
        }
        s.trebleGain = 0.8f;
        s.bassGain = 1.3f;
        s.gainA = 0.9f;
        s.gainB = 1.1f;
        s.setTreble(0.7f);
    }
};

// The stages one after another over the block.
template <int N>
void refRow(Bank<N>& row, float* x, int n)
{
    for (auto& f : row.f) {
        auto r = f.run();
        for (int i = 0; i < n; ++i) x[i] = r(x[i]);
        f.keep(r);
    }
}
void refHp(FiltOnePole& h, float* x, int n)
{
    auto r = h.hpRun();
    for (int i = 0; i < n; ++i) x[i] = r(x[i]);
    h.keep(r);
}
void refGain(float g, float* x, int n)
{
    for (int i = 0; i < n; ++i) x[i] = x[i] * g;
}
template <int A, int B, int C, int D>
void refStack(TwoBranchStack<A, B, C, D>& s, float* x, int n)
{
    refRow(s.fixed, x, n);
    refRow(s.treble, x, n);
    refGain(s.trebleGain, x, n);
    refRow(s.bass, x, n);
    refGain(s.bassGain, x, n);
    std::vector<float> ya(x, x + n), yb(x, x + n);
    refRow(s.branchA, ya.data(), n);
    refRow(s.branchB, yb.data(), n);
    const float a = s.gainA * s.mixA, c = s.gainB * s.mixB;
    for (int i = 0; i < n; ++i) x[i] = ya[(size_t)i] * a + yb[(size_t)i] * c;
}

struct Case {
    const char* name;
    std::function<void(Chain&, float*, int)> fast, ref;
};
const Case kCases[] = {
    {"high-pass and two rows", [](Chain& c, float* x, int n) { line(x, x, n, c.hp, c.a, c.b); },
     [](Chain& c, float* x, int n) { refHp(c.hp, x, n), refRow(c.a, x, n), refRow(c.b, x, n); }},
    {"two high-passes and a row", [](Chain& c, float* x, int n) { line(x, x, n, c.hp, c.hp2, c.a); },
     [](Chain& c, float* x, int n) { refHp(c.hp, x, n), refHp(c.hp2, x, n), refRow(c.a, x, n); }},
    {"gain first, high-pass last", [](Chain& c, float* x, int n) { line(x, x, n, c.hp, Scale{2.5f}, c.a, c.hp2, Scale{0.7f}); },
     [](Chain& c, float* x, int n) { refHp(c.hp, x, n), refGain(2.5f, x, n), refRow(c.a, x, n), refHp(c.hp2, x, n), refGain(0.7f, x, n); }},
    {"high-pass after a long line", [](Chain& c, float* x, int n) { line(x, x, n, c.pre, c.tone, c.hp); },
     [](Chain& c, float* x, int n) { refRow(c.pre, x, n), refRow(c.tone, x, n), refHp(c.hp, x, n); }},
    {"stack, gain, high-pass", [](Chain& c, float* x, int n) { line(x, x, n, c.stack, Scale{1.3f}, c.hp2); },
     [](Chain& c, float* x, int n) { refStack(c.stack, x, n), refGain(1.3f, x, n), refHp(c.hp2, x, n); }},
    {"high-pass between rows", [](Chain& c, float* x, int n) { line(x, x, n, c.a, c.hp, c.b); },
     [](Chain& c, float* x, int n) { refRow(c.a, x, n), refHp(c.hp, x, n), refRow(c.b, x, n); }},
    {"rows with gains", [](Chain& c, float* x, int n) { line(x, x, n, c.a, Scale{1.7f}, c.pre, Scale{0.3f}); },
     [](Chain& c, float* x, int n) { refRow(c.a, x, n), refGain(1.7f, x, n), refRow(c.pre, x, n), refGain(0.3f, x, n); }},
    {"nine sections in two passes", [](Chain& c, float* x, int n) { line(x, x, n, c.pre, c.tone); },
     [](Chain& c, float* x, int n) { refRow(c.pre, x, n), refRow(c.tone, x, n); }},
    {"long row", [](Chain& c, float* x, int n) { c.longRow.process(x, n); },
     [](Chain& c, float* x, int n) { refRow(c.longRow, x, n); }},
    {"seven-section row", [](Chain& c, float* x, int n) { c.tone.process(x, n); },
     [](Chain& c, float* x, int n) { refRow(c.tone, x, n); }},
    {"high-pass and tone stack", [](Chain& c, float* x, int n) { line(x, x, n, c.hp, c.stack); },
     [](Chain& c, float* x, int n) { refHp(c.hp, x, n), refStack(c.stack, x, n); }},
    {"high-pass, row and wide stack", [](Chain& c, float* x, int n) { line(x, x, n, c.hp, c.pre, c.wide); },
     [](Chain& c, float* x, int n) { refHp(c.hp, x, n), refRow(c.pre, x, n), refStack(c.wide, x, n); }},
    {"stack alone", [](Chain& c, float* x, int n) { c.stack.process(x, n); },
     [](Chain& c, float* x, int n) { refStack(c.stack, x, n); }},
};

TEST(StagedWavefront, LinesGiveTheBitsOfTheirStagesOneByOne)
{
    const int blocks[] = {1, 2, 3, 5, 16, 47, 48, 49, 128, 500, 1, 7, 1024, 31};
    for (const Case& cs : kCases) {
        SCOPED_TRACE(cs.name);
        for (float rate : kRates) {
            SCOPED_TRACE(rate);
            test::RateGuard rg(rate);
            Chain fast, ref;
            std::vector<float> x = fxtest::sine(190.0, 0.7, rate, size_t(1862));
            for (size_t i = 0; i < x.size(); i += 5) x[i] += 0.4f * float(i % 11) / 11.f - 0.2f;
            std::vector<float> y = x, z = x;
            size_t pos = 0;
            for (int len : blocks) {
                cs.fast(fast, y.data() + pos, len);
                cs.ref(ref, z.data() + pos, len);
                pos += (size_t)len;
            }
            ASSERT_EQ(pos, x.size());
            for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(std::memcmp(&y[i], &z[i], sizeof(float)), 0) << i << " " << y[i] << " " << z[i];
            // The states carried on equal too: a further block still agrees.
            std::vector<float> tail(300, 0.25f), tail2 = tail;
            cs.fast(fast, tail.data(), 300);
            cs.ref(ref, tail2.data(), 300);
            ASSERT_EQ(std::memcmp(tail.data(), tail2.data(), sizeof(float) * 300), 0);
        }
    }
}

// Two channels' lines side by side (the joint pass) against each channel's stages one by one,
// with the second channel set apart: other designs, gains and treble mix.
struct TwinCase {
    const char* name;
    std::function<void(Chain&, Chain&, float*, float*, int)> twin;
    std::function<void(Chain&, float*, int)> ref;
};
const TwinCase kTwinCases[] = {
    {"high-pass, gain and rows",
     [](Chain& a, Chain& b, float* x, float* y, int n) {
         lineTwin(x, x, y, y, n, stages(a.hp, Scale{2.5f}, a.a, a.b), stages(b.hp, Scale{2.5f}, b.a, b.b));
     },
     [](Chain& c, float* x, int n) { refHp(c.hp, x, n), refGain(2.5f, x, n), refRow(c.a, x, n), refRow(c.b, x, n); }},
    {"two high-passes (no wavefront)",
     [](Chain& a, Chain& b, float* x, float* y, int n) { lineTwin(x, x, y, y, n, stages(a.hp, a.hp2), stages(b.hp, b.hp2)); },
     [](Chain& c, float* x, int n) { refHp(c.hp, x, n), refHp(c.hp2, x, n); }},
    {"high-pass, row and wide stack",
     [](Chain& a, Chain& b, float* x, float* y, int n) {
         lineTwin(x, x, y, y, n, stages(a.hp, a.pre, a.wide), stages(b.hp, b.pre, b.wide));
     },
     [](Chain& c, float* x, int n) { refHp(c.hp, x, n), refRow(c.pre, x, n), refStack(c.wide, x, n); }},
    {"stack alone", [](Chain& a, Chain& b, float* x, float* y, int n) { bankTwin(a.stack, x, b.stack, y, n); },
     [](Chain& c, float* x, int n) { refStack(c.stack, x, n); }},
    {"two-section row", [](Chain& a, Chain& b, float* x, float* y, int n) { bankTwin(a.pre, x, b.pre, y, n); },
     [](Chain& c, float* x, int n) { refRow(c.pre, x, n); }},
    {"seven-section row", [](Chain& a, Chain& b, float* x, float* y, int n) { bankTwin(a.tone, x, b.tone, y, n); },
     [](Chain& c, float* x, int n) { refRow(c.tone, x, n); }},
    // Passes of at most four sections, which two channels can share one register.
    {"high-pass and three-section row",
     [](Chain& a, Chain& b, float* x, float* y, int n) { lineTwin(x, x, y, y, n, stages(a.hp, a.a), stages(b.hp, b.a)); },
     [](Chain& c, float* x, int n) { refHp(c.hp, x, n), refRow(c.a, x, n); }},
    // High-passes right before a register group run in its loop; one after a gain does not.
    {"two high-passes and four-section row",
     [](Chain& a, Chain& b, float* x, float* y, int n) {
         lineTwin(x, x, y, y, n, stages(a.hp, a.hp2, a.b), stages(b.hp, b.hp2, b.b));
     },
     [](Chain& c, float* x, int n) { refHp(c.hp, x, n), refHp(c.hp2, x, n), refRow(c.b, x, n); }},
    {"high-pass, gain, high-pass, three-section row",
     [](Chain& a, Chain& b, float* x, float* y, int n) {
         lineTwin(x, x, y, y, n, stages(a.hp, Scale{0.8f}, a.hp2, a.a), stages(b.hp, Scale{0.8f}, b.hp2, b.a));
     },
     [](Chain& c, float* x, int n) { refHp(c.hp, x, n), refGain(0.8f, x, n), refHp(c.hp2, x, n), refRow(c.a, x, n); }},
    {"gain, four-section row, high-pass",
     [](Chain& a, Chain& b, float* x, float* y, int n) {
         lineTwin(x, x, y, y, n, stages(Scale{1.7f}, a.b, a.hp2), stages(Scale{1.7f}, b.b, b.hp2));
     },
     [](Chain& c, float* x, int n) { refGain(1.7f, x, n), refRow(c.b, x, n), refHp(c.hp2, x, n); }},
    {"row, gain, high-pass, row",
     [](Chain& a, Chain& b, float* x, float* y, int n) {
         lineTwin(x, x, y, y, n, stages(a.a, Scale{0.6f}, a.hp, a.b), stages(b.a, Scale{0.6f}, b.hp, b.b));
     },
     [](Chain& c, float* x, int n) { refRow(c.a, x, n), refGain(0.6f, x, n), refHp(c.hp, x, n), refRow(c.b, x, n); }},
    {"twelve-section row", [](Chain& a, Chain& b, float* x, float* y, int n) { bankTwin(a.longRow, x, b.longRow, y, n); },
     [](Chain& c, float* x, int n) { refRow(c.longRow, x, n); }},
    // Sections after a stack's rows: a gain on the rows is a step of its own, one on a section
    // after them is that register's.
    {"high-pass, stack, gain and rows after it",
     [](Chain& a, Chain& b, float* x, float* y, int n) {
         lineTwin(x, x, y, y, n, stages(a.hp, a.stack, Scale{0.7f}, a.a, a.b), stages(b.hp, b.stack, Scale{0.7f}, b.a, b.b));
     },
     [](Chain& c, float* x, int n) {
         refHp(c.hp, x, n), refStack(c.stack, x, n), refGain(0.7f, x, n), refRow(c.a, x, n), refRow(c.b, x, n);
     }},
    {"row, wide stack, row and gain",
     [](Chain& a, Chain& b, float* x, float* y, int n) {
         lineTwin(x, x, y, y, n, stages(a.pre, a.wide, a.a, Scale{1.3f}), stages(b.pre, b.wide, b.a, Scale{1.3f}));
     },
     [](Chain& c, float* x, int n) { refRow(c.pre, x, n), refStack(c.wide, x, n), refRow(c.a, x, n), refGain(1.3f, x, n); }},
    {"stack, high-pass, seven-section row",
     [](Chain& a, Chain& b, float* x, float* y, int n) {
         lineTwin(x, x, y, y, n, stages(a.stack, a.hp2, a.tone), stages(b.stack, b.hp2, b.tone));
     },
     [](Chain& c, float* x, int n) { refStack(c.stack, x, n), refHp(c.hp2, x, n), refRow(c.tone, x, n); }},
};

TEST(StagedWavefront, TwinLinesGiveEachChannelTheBitsOfItsStages)
{
    // The second set ends blocks just past a span, so a pass is shorter than its groups' lag.
    const std::vector<int> blockSets[] = {{1, 2, 3, 5, 16, 47, 48, 49, 128, 500, 1, 7, 1024, 31},
                                          {257, 259, 262, 270, 285, 513, 33}};
    for (const std::vector<int>& blocks : blockSets) {
        for (const TwinCase& cs : kTwinCases) {
            SCOPED_TRACE(cs.name);
            size_t total = 0;
            for (int len : blocks) total += (size_t)len;
            for (float rate : kRates) {
                SCOPED_TRACE(rate);
                test::RateGuard rg(rate);
                Chain fastA, fastB, refA, refB;
                for (Chain* c : {&fastB, &refB}) {
                    c->hp.setHPF(30.f);
                    c->pre.set({{Kind::PK, -4.f, 120.f, 1.1f}, {Kind::LS, 2.f, 300.f, 0.9f}});
                    c->tone[3] = c->tone[1];
                    design(c->a[1], {Kind::PK, 4.f, 900.f, 2.f});
                    design(c->longRow[10], {Kind::LS, 3.f, 250.f, 0.8f});
                    c->stack.setTreble(0.2f);
                    c->stack.gainA = 1.4f;
                    c->wide.setTreble(0.9f);
                    c->wide.bassGain = 0.6f;
                }
                std::vector<float> x = fxtest::sine(190.0, 0.7, rate, total);
                std::vector<float> u = fxtest::sine(610.0, 0.5, rate, total);
                for (size_t i = 0; i < x.size(); i += 5) x[i] += 0.4f * float(i % 11) / 11.f - 0.2f;
                std::vector<float> ya = x, za = x, yb = u, zb = u;
                size_t pos = 0;
                for (int len : blocks) {
                    cs.twin(fastA, fastB, ya.data() + pos, yb.data() + pos, len);
                    cs.ref(refA, za.data() + pos, len);
                    cs.ref(refB, zb.data() + pos, len);
                    pos += (size_t)len;
                }
                ASSERT_EQ(pos, x.size());
                ASSERT_EQ(std::memcmp(ya.data(), za.data(), sizeof(float) * x.size()), 0);
                ASSERT_EQ(std::memcmp(yb.data(), zb.data(), sizeof(float) * x.size()), 0);
            }
        }
    }
}

// A line's calls are planned from its stages' types at compile time: the plan must be the one
// its built line gives.
template <class... S>
void expectPlanOfBuiltLine(std::tuple<S...> a, std::tuple<S...> b)
{
    skew::Line l;
    [&]<std::size_t... I>(std::index_sequence<I...>) { (skew::add(l, std::get<I>(a), std::get<I>(b)), ...); }(
        std::index_sequence_for<S...>{});
    ASSERT_TRUE(l.ok);
    const skew::Plan built = skew::planOf(l);
    const skew::Plan& typed = skew::kPlan<std::tuple<S...>>;
    ASSERT_TRUE(typed.known);
    EXPECT_EQ(typed.regs, l.regs);
    EXPECT_EQ(typed.ops, l.ops);
    EXPECT_EQ(typed.rows, l.rows);
    EXPECT_EQ(typed.sections, l.sections);
    ASSERT_EQ(typed.steps, built.steps);
    for (int i = 0; i < built.steps; ++i) {
        SCOPED_TRACE(i);
        const skew::Step &t = typed.step[i], &u = built.step[i];
        EXPECT_EQ(t.kind, u.kind);
        EXPECT_EQ(t.at, u.at);
        EXPECT_EQ(t.h, u.h);
        EXPECT_EQ(t.from, u.from);
        EXPECT_EQ(t.count, u.count);
        EXPECT_EQ(t.lastOne, u.lastOne);
        EXPECT_EQ(t.scaled, u.scaled);
    }
}

TEST(StagedWavefront, PlanFromTheStageTypesIsTheBuiltLines)
{
    Chain a, b;
    expectPlanOfBuiltLine(stages(a.hp, Scale{2.5f}, a.a, a.b), stages(b.hp, Scale{2.5f}, b.a, b.b));
    expectPlanOfBuiltLine(stages(a.hp, a.pre, a.wide), stages(b.hp, b.pre, b.wide));
    expectPlanOfBuiltLine(stages(a.hp, a.hp2, a.b), stages(b.hp, b.hp2, b.b));
    expectPlanOfBuiltLine(stages(a.hp, Scale{0.8f}, a.hp2, a.a), stages(b.hp, Scale{0.8f}, b.hp2, b.a));
    expectPlanOfBuiltLine(stages(Scale{1.7f}, a.b, a.hp2), stages(Scale{1.7f}, b.b, b.hp2));
    expectPlanOfBuiltLine(stages(a.a, Scale{0.6f}, a.hp, a.b), stages(b.a, Scale{0.6f}, b.hp, b.b));
    expectPlanOfBuiltLine(stages(a.longRow), stages(b.longRow));
    expectPlanOfBuiltLine(stages(a.hp, a.stack, Scale{0.7f}, a.a, a.b), stages(b.hp, b.stack, Scale{0.7f}, b.a, b.b));
    expectPlanOfBuiltLine(stages(a.pre, a.wide, a.a, Scale{1.3f}), stages(b.pre, b.wide, b.a, Scale{1.3f}));
    expectPlanOfBuiltLine(stages(a.stack, a.hp2, a.tone), stages(b.stack, b.hp2, b.tone));
    // Ops after a gain on a one-section register, and a gain on the rows' own step.
    expectPlanOfBuiltLine(stages(a.a, Scale{0.5f}, Scale{0.9f}, a.hp, a.hp2, a.pre, a.hp),
                          stages(b.a, Scale{0.5f}, Scale{0.9f}, b.hp, b.hp2, b.pre, b.hp));
    expectPlanOfBuiltLine(stages(a.tone, a.longRow, a.b), stages(b.tone, b.longRow, b.b));
}

// A plan that is not the line's (none, or another line's) is replaced by one made at run time:
// the same bits as the line's own.
TEST(StagedWavefront, LinesPlannedAtRunTimeGiveTheBitsOfTheirOwnPlan)
{
    const std::vector<int> blocks = {16, 47, 300, 7, 64, 1, 33, 257};
    size_t total = 0;
    for (int len : blocks) total += (size_t)len;
    auto run = [](Chain& a, Chain& b, float* x, float* y, int n, bool own) {
        auto ta = stages(a.hp, a.hp2, a.stack, Scale{0.7f}, a.a, a.tone);
        auto tb = stages(b.hp, b.hp2, b.stack, Scale{0.7f}, b.a, b.tone);
        skew::Line l;
        [&]<std::size_t... I>(std::index_sequence<I...>) { (skew::add(l, std::get<I>(ta), std::get<I>(tb)), ...); }(
            std::make_index_sequence<6>{});
        const skew::Plan& other = skew::kPlan<decltype(stages(a.pre, a.tone))>;
        skew::run(l, own ? skew::kPlan<decltype(ta)> : n % 2 ? other : skew::Plan{}, x, x, y, y, n);
    };
    for (float rate : kRates) {
        SCOPED_TRACE(rate);
        test::RateGuard rg(rate);
        Chain a, b, c, d;
        for (Chain* e : {&b, &d}) e->stack.setTreble(0.2f), e->hp.setHPF(30.f);
        std::vector<float> x = fxtest::sine(190.0, 0.7, rate, total), y = fxtest::sine(610.0, 0.5, rate, total);
        std::vector<float> u = x, v = y;
        size_t pos = 0;
        for (int len : blocks) {
            run(a, b, x.data() + pos, y.data() + pos, len, true);
            run(c, d, u.data() + pos, v.data() + pos, len, false);
            pos += (size_t)len;
        }
        ASSERT_EQ(std::memcmp(x.data(), u.data(), sizeof(float) * total), 0);
        ASSERT_EQ(std::memcmp(y.data(), v.data(), sizeof(float) * total), 0);
    }
}

} // namespace
