/*
 * Tests an effect that combines an uploaded FIR (data id 0) with either a built-in cabinet
 * response chosen by parameter 0 or an uploaded response (data id 1) when parameter 1 is on.
 * Inputs go in as raw bytes and the combined result is read back through id 0, while audio passes
 * through process untouched. The cases cover selection, convolution, minimum-phase conversion,
 * byte counting and how often the combination is recomputed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "dsp/data/cab/CabData.h"
#include "dsp/effects/modelling/CombineFIR.h"
#include "dsp/effects/modelling/FIR2Imp.h"
#include "dsp/framework/FxRegistry.h"

namespace {
// Builds the effect through the registry by its id, and the unique_ptr takes over the raw pointer.
// An object of another type makes the cast give null.
std::unique_ptr<CombineFIR> make() {
    return std::unique_ptr<CombineFIR>(dynamic_cast<CombineFIR*>(DSPLib::CreateFx("zema.combineFIR")));
}

// Asks for the size first and sizes the buffer from it, because the result length follows the
// inputs: 2048 samples in the fresh state, 4096 once a longer response is combined in response
// mode.
std::vector<float> read(CombineFIR& c) {
    const int bytes = c.getBinaryDataSize(0);
    std::vector<float> v(size_t(bytes) / 4);
    EXPECT_TRUE(c.getBinaryData(0, v.data(), bytes));
    return v;
}

// The interface counts bytes, not samples, hence the factor of 4.
bool set(CombineFIR& c, int id, std::vector<float> v) { return c.setBinaryData(id, v.data(), int(v.size() * 4)); }

std::vector<float> impulse(size_t n) {
    std::vector<float> v(n, 0.f);
    v[0] = 1.f;
    return v;
}

const float* builtIn(int i) { return CabData::s_CabCombineDatabase_44[i].response; }
} // namespace

TEST(CombineFIR, BuiltInResponsesAreNamedAndLongEnough) {
    const char* const names[CombineFIR::kResponses] = {"G1_DeluxeRev12K56_U47_ConeEdge_3in_44",
        "G1_TweedDeluxeP12R_R121_CapEdge_3in_44", "G1_Matchless_G12M25_R121_CapEdge_1in_44",
        "G1_JC120_Roland12s_R121_CapEdge_3in_44", "G1_TwinJensenC12N_R121_CapEdge_0in_44",
        "G1_VoxAC30Blue_SM7_OnAsix_Eleven_44", "G1_VoxAC30Blues_SM7_ConeEdge_1in_44", "G1_BassmanP10Qs_U47_Cone_3in_44",
        "G1_Marshall1960B_V30s_R121_CapEdge_1in_44", "G1_Marshall1960B_V30s_SM7_ConeEdge_1in_44",
        "G1_Marshall1960B_T75s_SM7_ConeEdge_1in_44", "G1_HiwattSE4123_R121_ConeEdge_1in_44",
        "G1_MesaRectifierV30s_SM57_CapEdge_1in_44", "G1_Marshall1960A_G12Ms_R121_CapEdge_3in_44",
        "G1_TweedDeluxeP12R_C414_CapEdge_1in_44", "G1_BassmanP10Qs_C414_CapEdge_1in_44",
        "G1_TwinJensenC12N_C414_CapEdge_1in_44", "G1_Marshall1960A_G12Ms_U87_CapEdge_1in_44",
        "G1_VHT_Uberkab_V30_SM7_CapEdge_1in_44", "G1_Orange4x12_V30s_U87_CapEdge_1in_44",
        "G1_Randall_Uberkab_T75V30_SM7_CapEdge_1in_44", "G1_Soldano412BLegendV12s_SM7_CapEdge_1in_44",
        "G1_ENGLProV30s_SM7_CapEdge_1in_44"};
    // The order matters as much as the names, since parameter 0 selects a response by its index in
    // this table.
    for (int i = 0; i < CombineFIR::kResponses; ++i) {
        const auto& e = CabData::s_CabCombineDatabase_44[i];
        EXPECT_STREQ(e.name, names[i]);
        ASSERT_GE(e.length, CombineFIR::kBuiltInTaps) << i;
        double energy = 0.0;
        for (int n = 0; n < e.length; ++n) {
            ASSERT_TRUE(std::isfinite(e.response[n]));
            energy += double(e.response[n]) * e.response[n];
        }
        // An energy floor catches a response that is finite but practically silent.
        EXPECT_GT(energy, 0.1) << i;
    }
}

TEST(CombineFIR, KnobZeroSelectsOnlyListedValues) {
    auto c = make();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getNumParameters(), 0);
    // {value, selected after it, response on}
    for (auto [v, sel, on] : {std::tuple{0.0145f, -1, true}, {0.014f, 13, true}, {0.017f, 13, false},
                              {0.5f, 13, false}, {0.021f, 14, true}, {0.029f, 22, true}, {0.001f, 0, true},
                              {0.f, -1, true}}) {
        c->setParameter(0, v);
        EXPECT_EQ(c->selectedResponse(), sel) << v;
        EXPECT_EQ(c->responseOn(), on) << v;
    }
}

TEST(CombineFIR, ImpulseGivesTheSelectedResponseThenZeros) {
    auto c = make();
    EXPECT_EQ(read(*c), std::vector<float>(2048, 0.f)); // fresh: the zero FIR, not converted
    // Convolving with a unit impulse returns the other operand, so the output is the selected
    // response itself.
    ASSERT_TRUE(set(*c, 0, impulse(2048)));
    c->setParameter(0, 0.014f);
    const std::vector<float> y = read(*c);
    ASSERT_EQ(y.size(), 2048u);
    for (int n = 0; n < 471; ++n) ASSERT_FLOAT_EQ(y[size_t(n)], builtIn(13)[n]) << n;
    // Only the first 471 taps of the response are used, and the rest must be exactly zero rather
    // than merely small.
    for (size_t n = 471; n < y.size(); ++n) ASSERT_EQ(y[n], 0.f) << n;
    // Switched off, the FIR passes unchanged.
    c->setParameter(0, 0.017f);
    EXPECT_EQ(read(*c), impulse(2048));
}

TEST(CombineFIR, LateEnergyComesBackMinimumPhase) {
    std::vector<float> F(2048), M(2048), h(2048);
    for (int i = 0; i < 2048; ++i) {
        F[size_t(i)] = float(i) / 2047.f;
        M[size_t(i)] = F[size_t(i)] < 0.2f ? 1.f : 0.05f;
    }
    // A linear-phase design puts its main peak near the middle, around sample 1024, so little of
    // its energy sits in the first 512 samples before conversion.
    FIR2Imp().CreatFIR(2048, F.data(), M.data(), 2048, h.data());
    auto c = make();
    ASSERT_TRUE(set(*c, 0, h));
    const std::vector<float> y = read(*c);
    double head = 0.0, all = 0.0, dcIn = 0.0, dcOut = 0.0;
    for (size_t n = 0; n < y.size(); ++n) {
        all += double(y[n]) * y[n];
        if (n < 512) head += double(y[n]) * y[n];
        dcIn += h[n];
        dcOut += y[n];
    }
    // Minimum phase moves the energy to the front. The sum of the taps is the gain at DC, which
    // the conversion must keep to within 1%.
    EXPECT_GT(head / all, 0.9);
    EXPECT_NEAR(dcOut, dcIn, 0.01 * std::fabs(dcIn));
}

TEST(CombineFIR, ResponseModeFiltersTheLongerByTheShorter) {
    auto c = make();
    std::vector<float> fir(2048, 0.f), resp(4096, 0.f);
    // A single tap makes the convolution predictable by hand: y[n] = 0.5 * resp[n - 3]. The result
    // takes the length of the longer input, 4096.
    fir[3] = 0.5f; // a delay of three samples at half gain
    for (size_t n = 0; n < resp.size(); ++n) resp[n] = std::sin(0.01f * float(n)) * std::exp(-float(n) / 900.f);
    ASSERT_TRUE(set(*c, 0, fir));
    ASSERT_TRUE(set(*c, 1, resp));
    c->setParameter(1, 1.f);
    const std::vector<float> y = read(*c);
    ASSERT_EQ(y.size(), 4096u);
    for (size_t n = 3; n < y.size(); n += 7) ASSERT_NEAR(y[n], 0.5f * resp[n - 3], 1e-6f) << n;
    // Without a response the FIR comes back as it is.
    auto d = make();
    ASSERT_TRUE(set(*d, 0, fir));
    d->setParameter(1, 1.f);
    EXPECT_EQ(read(*d), fir);
}

TEST(CombineFIR, CountsBytesAndRefusesBadData) {
    auto c = make();
    std::vector<float> v(600, 0.1f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The rows are a byte count that is no multiple of 4, an empty block, a NaN in either input,
    // and one sample more than the maximum.
    for (auto [id, bytes, bad] : {std::tuple{0, 2399, 0.f}, {0, 0, 0.f}, {0, 2400, nan}, {1, 2400, nan},
                                  {0, (CombineFIR::kMaxSamples + 1) * 4, 0.f}}) {
        // One float beyond bytes / 4 covers the odd bytes: 2399 / 4 is 599, and 600 floats hold
        // 2400 bytes.
        std::vector<float> w(size_t(bytes / 4 + 1), 0.1f);
        if (bad != 0.f || std::isnan(bad)) w[5] = bad;
        EXPECT_FALSE(c->setBinaryData(id, w.data(), bytes)) << id << " " << bytes;
    }
    // The refused writes left the fresh 2048-sample FIR in place.
    EXPECT_EQ(c->getBinaryDataSize(0), 2048 * 4);
    ASSERT_TRUE(set(*c, 0, v));
    EXPECT_EQ(c->getBinaryDataSize(0), 600 * 4);
    // The -7 filler shows which samples a read touched. Asking for more than is stored, or for a
    // broken byte count, must write nothing, while a shorter read is allowed and stops exactly at
    // its end.
    std::vector<float> out(601, -7.f);
    EXPECT_FALSE(c->getBinaryData(0, out.data(), 601 * 4));
    EXPECT_FALSE(c->getBinaryData(0, out.data(), 5));
    EXPECT_EQ(out[0], -7.f);
    ASSERT_TRUE(c->getBinaryData(0, out.data(), 100 * 4));
    EXPECT_EQ(out[99], 0.1f);
    EXPECT_EQ(out[100], -7.f);
}

TEST(CombineFIR, CombinesOnlyAfterAnInputChanges) {
    auto c = make();
    set(*c, 0, impulse(1024));
    c->setParameter(0, 0.003f);
    read(*c);
    // The count is taken after a read, so the work caused by the first inputs is already included
    // in it.
    const int made = c->combinations();
    std::vector<float> x(256, 0.25f), y(256, 0.f);
    float* in[1] = {x.data()};
    float* out[1] = {y.data()};
    for (int k = 0; k < 4; ++k) c->process(IFxCommon::ProcessParam{1, 256, in, out, nullptr});
    EXPECT_EQ(y, x); // the input passes
    read(*c);
    c->setParameter(0, 0.003f); // the same selection
    c->setParameter(1, 0.f);    // the same mode
    read(*c);
    EXPECT_EQ(c->combinations(), made);
    // 0.003 selects index 2 and 0.004 index 3, a real change, so exactly one more combination is
    // expected by the next read.
    c->setParameter(0, 0.004f);
    read(*c);
    EXPECT_EQ(c->combinations(), made + 1);
}
