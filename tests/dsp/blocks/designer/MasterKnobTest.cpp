/*
 * Checks the power amp master knob block: the gain that each type and knob position gives, which
 * filters are switched on, and how audio passes through it. Settings are made by choosing a type
 * and then a knob position, and the results are read back through getters or by processing noise.
 * The block keeps its own sample rate apart from the library's global one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/blocks/designer/PowerampMasterKnob.h"
#include "support/RateGuard.h"

namespace {
// A fixed seed makes every run identical. The shift leaves 23 bits, so the values lie from -0.5 up
// to but not including 0.5.
std::vector<float> noise(int n) {
    std::vector<float> v(static_cast<size_t>(n));
    unsigned s = 12345u;
    for (auto& x : v) {
        s = s * 1664525u + 1013904223u;
        x = float(int(s >> 9) - (1 << 22)) / float(1 << 23);
    }
    return v;
}
} // namespace

TEST(MasterKnob, TypesNamesAndLevels) {
    PowerampMasterKnob m;
    struct Case { int type; float knob; double levelDb; const wchar_t* name; } cases[] = {
        {0, 0.5f, 0.0, L"Master JC120"},  {0, 0.f, -50.0, L"Master JC120"},  {1, 0.f, -120.7, L"Master DC30"},
        {1, 1.f, 3.65, L"Master DC30"},   {2, 0.05f, -30.0, L"Master BB1962"}, {3, 0.75f, 6.0, L"Master JCM800"},
        {4, 0.f, -30.0, L"Master VH4"},   {4, 1.f, 16.44, L"Master VH4"},     {7, 0.38f, -6.37, L"Master VH4"},
    };
    // One object goes through all rows, so each row also checks that nothing lingers from the
    // previous type. Type 7 is clamped to 4, as the getType check after the loop confirms.
    for (auto c : cases) {
        m.setType(c.type);
        m.setMasterKnob(c.knob);
        EXPECT_NEAR(20.0 * std::log10(m.getPreGain()), c.levelDb, 1e-3) << c.type << " " << c.knob;
        EXPECT_EQ(m.getTypeName(), c.name);
        EXPECT_EQ(m.getPostGain(), 1.f);
    }
    EXPECT_EQ(m.getType(), 4);
    const float before = m.getPreGain();
    m.setType(-2);
    EXPECT_EQ(m.getTypeName(), L"??");
    m.setMasterKnob(0.9f);
    EXPECT_EQ(m.getPreGain(), before);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(m.voicingOn(i));
}

TEST(MasterKnob, FilterSwitching) {
    PowerampMasterKnob m;
    m.setType(3);
    m.setMasterKnob(0.3f);
    // Type 3 at this knob position uses only the first three of the six knob filters.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m.knobFilterOn(i), i < 3) << i;
    m.setType(0);
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(m.knobFilterOn(i));
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(m.voicingOn(i));
}

// Type 0 at 0.5 is the identity; the block keeps its own rate and leaves the caller's.
TEST(MasterKnob, IdentityAndOwnRate) {
    test::RateGuard rate(48000.f);
    PowerampMasterKnob m;
    m.setMasterKnob(0.5f);
    auto in = noise(5000);
    std::vector<float> out(in.size());
    m.process(in.data(), out.data(), int(in.size()));
    // The comparison is exact, so no filter may touch the signal here, not even by a rounding
    // error.
    EXPECT_EQ(in, out);
    EXPECT_EQ(LibCommon::sampleRate, 48000.f);
    EXPECT_EQ(m.getSampleRate(), 44100.f);
    m.setSampleRate(96000.f);
    EXPECT_EQ(LibCommon::sampleRate, 48000.f);
}

// Every type and knob stays finite at every rate; a block longer than the work buffer is split.
TEST(MasterKnob, StableEverywhere) {
    for (float fs : {32000.f, 44100.f, 48000.f, 88200.f, 96000.f})
        for (int type = 0; type < 5; ++type)
            for (float k : {0.f, 0.37f, 1.f}) {
                // A new block for each combination keeps filter state from leaking into the next
                // one.
                PowerampMasterKnob m;
                m.setSampleRate(fs);
                m.setType(type);
                m.setMasterKnob(k);
                auto buf = noise(9000);
                // Input and output are the same buffer, so this covers in-place use as well.
                m.process(buf.data(), buf.data(), int(buf.size()));
                for (float v : buf) ASSERT_TRUE(std::isfinite(v)) << fs << " " << type;
            }
}
