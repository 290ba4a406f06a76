/*
 * Exercises ParamFx, which runs an effect's knobs from a table of ParamSpec entries. A value given
 * to setParameter is first clamped, snapped to a listed value or refused, then stored, and then
 * handed to onParameter. TableFx logs each of those actions with the sample rate in force at that
 * moment, so the tests can check order, value and rate. Most tests clear the log after
 * construction, because applying the defaults already fills it.
 */
#include "dsp/framework/ParamFx.h"
#include "dsp/framework/TextFormat.h"
#include "support/RateGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using DSPLib::ParamSpec;

// Maps 0..1 to 100..1000 Hz, so the default 0.5 reads "550Hz".
std::wstring hzText(float v) { return wstringWithFormat(L"%.0fHz", double(100.f + 900.f * v)); }
const wchar_t* const kModeLabels[] = {L"Low", L"Mid", L"High"};

// Declares the defaults out of index order: the gain (index 2) is applied first.
const ParamSpec kTable[] = {
    {.name = L"Freq", .def = 0.5f, .order = 1, .unit = L"Hz", .text = hzText},
    {.name = L"Mode", .def = 0.001f, .order = 1, .values = DSPLib::kItems3, .labels = kModeLabels},
    {.name = L"Gain", .def = 6.f, .order = 0, .lo = -12.f, .hi = 12.f, .unit = L"dB"},
    {.name = L"Level", .def = 0.25f, .order = 2},
};

// Records every knob action with the rate the action saw.
class TableFx : public ParamFx {
public:
    struct Action {
        int index;
        float value;
        float rate;
    };
    std::vector<Action> actions;

    // applyDefaults() has to run here and not in the base constructor: during base construction a
    // virtual call would not reach this class's onParameter, and the actions vector would not
    // exist yet.
    TableFx() : ParamFx(kTable) { applyDefaults(); }
    void onParameter(int index, float value) override { actions.push_back({index, value, LibCommon::sampleRate}); }
    // Gives the position in the value list, not the stored value: 0.001 is the second of 0, 0.001
    // and 0.002, hence 1.
    int mode() const { return choice(1); }
};

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

} // namespace

TEST(ParamFx, DefaultsAppliedOnceInTableOrder) {
    TableFx fx;
    ASSERT_EQ(fx.actions.size(), 4u);
    // Gain has order 0 and comes first, Freq and Mode share order 1 and keep their table order,
    // and Level with order 2 is last.
    const int order[] = {2, 0, 1, 3};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(fx.actions[i].index, order[i]);
    EXPECT_FLOAT_EQ(fx.getParameter(2), 6.f);
    EXPECT_EQ(fx.mode(), 1);
}

TEST(ParamFx, ValuePolicy) {
    struct Case {
        int index;
        float set;
        float expect; // what getParameter reads afterwards
    };
    // Rows run in sequence on one effect, so a refused value expects what the row before left
    // behind: NaN on knob 0 reads 0.3 from the third row. Finite values clamp to the range, and
    // the switch takes the nearest listed value, with the halfway point 0.0005 going up to 0.001.
    const Case cases[] = {
        {0, 7.f, 1.f},       {0, -5.f, 0.f},     {0, 0.3f, 0.3f},     {0, kNaN, 0.3f},   {0, kInf, 0.3f},
        {0, -kInf, 0.3f},    {2, 40.f, 12.f},    {2, -40.f, -12.f},   {2, -3.f, -3.f},   {1, 1.f, 0.002f},
        {1, -1.f, 0.f},      {1, 0.0004f, 0.f},  {1, 0.0005f, 0.001f}, {1, 0.0014f, 0.001f}, {1, 0.0016f, 0.002f},
        {1, kNaN, 0.002f},
    };
    TableFx fx;
    for (const auto& c : cases) {
        fx.actions.clear();
        const float before = fx.getParameter(c.index);
        fx.setParameter(c.index, c.set);
        EXPECT_FLOAT_EQ(fx.getParameter(c.index), c.expect) << c.index << " <- " << c.set;
        if (std::isfinite(c.set)) {
            ASSERT_EQ(fx.actions.size(), 1u);
            EXPECT_FLOAT_EQ(fx.actions[0].value, c.expect) << "the action sees the stored value";
        } else {
            EXPECT_TRUE(fx.actions.empty()) << "a refused value runs no action";
            EXPECT_EQ(fx.getParameter(c.index), before);
        }
    }
}

TEST(ParamFx, OutOfTableIndicesIgnored) {
    TableFx fx;
    fx.actions.clear();
    fx.setParameter(-1, 0.5f);
    // The table has indices 0 to 3, so 4 is the first one past its end. Such indices fall back to
    // the generic name and text.
    fx.setParameter(4, 0.5f);
    EXPECT_TRUE(fx.actions.empty());
    EXPECT_EQ(fx.getParameter(4), 0.f);
    EXPECT_EQ(fx.getParameterName(7), L"7");
    EXPECT_EQ(fx.getParameterText(7, 0.25f), L"2.5");
}

TEST(ParamFx, TextsAgreeAndDescribeTheTable) {
    TableFx fx;
    EXPECT_EQ(fx.getNumParameters(), 4);
    EXPECT_EQ(fx.getParameterName(0), L"Freq");
    EXPECT_EQ(fx.getParameterText(0), L"550Hz");
    EXPECT_EQ(fx.getParameterText(0, 2.f), L"1000Hz") << "text of the value the policy would store";
    EXPECT_EQ(fx.getParameterText(1), L"Mid");
    EXPECT_EQ(fx.getParameterText(1, 1.f), L"High");
    EXPECT_EQ(fx.getParameterText(1, kNaN), L"Mid") << "a refused value shows the stored one";
    // Level has neither unit, labels nor text function, so it is shown as 0.25 times ten.
    EXPECT_EQ(fx.getParameterText(3), L"2.5");
    for (int i = 0; i < fx.getNumParameters(); ++i)
        for (float v : {0.f, 0.0013f, 0.37f, 1.f, 9.f}) {
            fx.setParameter(i, v);
            // The stored value must pass through the policy unchanged: 9 on the gain is stored as
            // 12, and the text for 12 has to match the knob's own.
            EXPECT_EQ(fx.getParameterText(i), fx.getParameterText(i, fx.getParameter(i))) << i << " " << v;
        }

    auto cont = fx.getParameterTypeAndValueList(2);
    EXPECT_EQ(cont.type, 0);
    EXPECT_EQ(cont.values, (std::vector<float>{-12.f, 12.f}));
    auto sw = fx.getParameterTypeAndValueList(1);
    EXPECT_EQ(sw.type, 1);
    EXPECT_EQ(sw.values, (std::vector<float>{0.f, 0.001f, 0.002f}));
}

TEST(ParamFx, RateChangeReappliesEveryValueAtTheNewRate) {
    test::RateGuard rate(44100.f);
    TableFx fx;
    fx.setParameter(0, 0.8f);
    fx.actions.clear();
    fx.setSampleRate(96000.f);
    fx.fxOnSampleRateChanged();
    ASSERT_EQ(fx.actions.size(), 4u);
    // Index 0 sits second in the log because values are reapplied in the table's order, after the
    // gain.
    EXPECT_EQ(fx.actions[1].index, 0);
    EXPECT_FLOAT_EQ(fx.actions[1].value, 0.8f);
    // The thread's rate was set to 44100, so seeing 96000 here shows that the effect's own rate is
    // in force while its actions run.
    for (const auto& a : fx.actions) EXPECT_EQ(a.rate, 96000.f);
    EXPECT_EQ(fx.dspRate(), 96000.f);
    EXPECT_EQ(fx.fadeLength(), 288);

    // Another instance's rate on this thread does not leak into this one's knob actions.
    test::RateGuard other(32000.f);
    fx.actions.clear();
    fx.setParameter(3, 0.5f);
    ASSERT_EQ(fx.actions.size(), 1u);
    EXPECT_EQ(fx.actions[0].rate, 96000.f);
}

TEST(ParamFx, DefaultOutsideItsValuesIsTakenByThePolicy) {
    // A switch default between listed values acts as its nearest listed value.
    static const ParamSpec table[] = {{.name = L"Route", .def = 0.5f, .values = DSPLib::kItems3}};
    // A local struct cannot use automatic variables of the enclosing function, so the table has to
    // be static.
    struct OneFx : ParamFx {
        OneFx() : ParamFx(table) { applyDefaults(); }
        void onParameter(int, float) override {}
    } fx;
    // The listed values are 0, 0.001 and 0.002, so 0.5 lies beyond the last one and lands on it.
    EXPECT_FLOAT_EQ(fx.getParameter(0), 0.002f);
}
