/*
 * Fixes the contents of the effect registry and the behaviour of its pass-through effect. An id
 * leads to a class name, and CreateFx turns it into a new instance that the caller owns, or into
 * null for an unknown id. The exact counts and the sort order are part of the expectation, so
 * adding, renaming or removing an id means updating the numbers here. The remaining tests cover
 * the split into available and missing ids and the library's version information.
 */
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/MultiChannelFx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <cstdio>
#include <cwchar>
#include <map>
#include <memory>
#include <set>

TEST(Registry, TableHoldsEveryId) {
    auto all = DSPLib::GetAllFxIds();
    ASSERT_EQ(all.size(), 414u);
    EXPECT_EQ(all.front(), "AC Boost");
    EXPECT_EQ(all.back(), "zemaOne.Transformer");
    // A set drops duplicates, so an equal size proves that each id is unique.
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), 414u);
    std::set<std::string> classes;
    for (const auto& r : DSPLib::fxIdTable()) classes.insert(r.className);
    // Fewer classes than ids, since several ids can share one class: 414 ids use 349 classes.
    EXPECT_EQ(classes.size(), 349u);
    std::map<std::string, int> perPrefix;
    for (const auto& id : all) {
        auto dot = id.find('.');
        // The key is the text through the first dot, or empty without one: "ZA2.Delay" counts
        // under "ZA2." and "AC Boost" under "".
        perPrefix[dot == std::string::npos ? "" : id.substr(0, dot + 1)]++;
    }
    // These four groups add up to 376; the other 38 ids belong to prefixes that only the total
    // covers.
    EXPECT_EQ(perPrefix[""], 96);
    EXPECT_EQ(perPrefix["RUVE."], 88);
    EXPECT_EQ(perPrefix["ZA2."], 159);
    EXPECT_EQ(perPrefix["zema."], 33);
}

TEST(Registry, ByteOrderPlacesFamilies) {
    auto all = DSPLib::GetAllFxIds();
    auto pos = [&](const std::string& id) { return std::find(all.begin(), all.end(), id) - all.begin(); };
    // Plain byte order: upper-case families sort among the bare names by their first letter.
    EXPECT_LT(pos("Plexi"), pos("RUVE.63Spring"));
    // Decided by the second byte: 'U' sorts before 'e', as every upper-case letter precedes the
    // lower-case ones.
    EXPECT_LT(pos("RUVE.VoxV810"), pos("RectifierTaldo"));
    EXPECT_LT(pos("Whammy"), pos("ZA2.63Spring"));
    EXPECT_LT(pos("ZA2.ZaboMXRSiFuzz"), pos("ZD.EQ"));
    EXPECT_LT(pos("VintageDelay"), pos("WemboDesktop.Plexi"));
    EXPECT_LT(pos("Whammy"), pos("ZD.EQ"));
    EXPECT_LT(pos("mastering.stereoImaging"), pos("zema.BinaryDataCheck"));
}

TEST(Registry, AliasesShareAClass) {
    EXPECT_EQ(DSPLib::ClassOfFx("Dummy"), "fxDummy");
    EXPECT_EQ(DSPLib::ClassOfFx("zema.filter"), "fxDummy");
    EXPECT_EQ(DSPLib::ClassOfFx("ZA2.KorvexCab"), DSPLib::ClassOfFx("ZA2.HDEngineCab"));
    // The same short name under two prefixes may mean different classes, as with Fuzz, or one
    // class, as with Delay below, so the prefix must not be dropped in a lookup.
    EXPECT_EQ(DSPLib::ClassOfFx("RUVE.Fuzz"), "fxFuzzBasic");
    EXPECT_EQ(DSPLib::ClassOfFx("ZA2.Fuzz"), "fxFuzzBasicZede2");
    EXPECT_EQ(DSPLib::ClassOfFx("RUVE.Delay"), DSPLib::ClassOfFx("ZA2.Delay"));
    EXPECT_EQ(DSPLib::SizeOfFx("Dummy"), DSPLib::SizeOfFx("zema.postdistortion"));
}

TEST(Registry, BadIdsYieldNothing) {
    // Lookup is by exact text: wrong case, a bare prefix, a trailing space and a truncated name
    // all fail, with no trimming or nearest match.
    for (const char* id : {"", "za2.delay", "ZA2", "ZA2.Delay ", "Dumm", "Dummy "}) {
        EXPECT_EQ(DSPLib::CreateFx(id), nullptr) << id;
        EXPECT_EQ(DSPLib::SizeOfFx(id), 0) << id;
        EXPECT_THROW(DSPLib::MultiChannelFx m(id), std::invalid_argument) << id;
    }
}

TEST(Registry, DummyIdsPassAudio) {
    for (const char* id : {"Dummy", "zema.filter", "zema.predistortion", "zema.postdistortion"}) {
        std::unique_ptr<IFxCommon> fx(DSPLib::CreateFx(id));
        ASSERT_TRUE(fx) << id;
        fx->powerOn(true);
        float in[512], out[512];
        // Whole numbers from -3 to 3 are exact in float, so the output can be compared for
        // equality, and levels above 1 show that nothing is clipped.
        for (int i = 0; i < 512; ++i) in[i] = float(i % 7) - 3.f;
        float* pi[1] = {in};
        float* po[1] = {out};
        for (int b = 0; b < 4; ++b) fx->process({1, 512, pi, po, nullptr});
        for (int i = 0; i < 512; ++i) ASSERT_EQ(out[i], in[i]);
    }
    // Each call makes a separate object, even for the same id.
    std::unique_ptr<IFxCommon> a(DSPLib::CreateFx("Dummy")), b(DSPLib::CreateFx("Dummy"));
    EXPECT_NE(a.get(), b.get());
}

// The pass-through ignores power (no fade, on or off, in place or not) and keeps 64 knob values
// so the presets that carry them save back unchanged.
TEST(Registry, DummyIgnoresPowerAndKeepsItsKnobs) {
    std::unique_ptr<IFxCommon> fx(DSPLib::CreateFx("Dummy"));
    ASSERT_TRUE(fx);
    float in[2][256], out[2][256], inPlace[256];
    float* pi[2] = {in[0], in[1]};
    float* po[2] = {out[0], out[1]};
    float* pp[1] = {inPlace};
    for (int step = 0; step < 8; ++step) {
        // Power goes on at steps 0 and 4 and off at 2 and 6, directly before a block, where a fade
        // would show at once. The odd steps run on without a switch.
        if (step % 2 == 0) fx->powerOn(step % 4 == 0);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i) in[c][i] = std::sin(0.01f * float(i + 256 * step) + float(c));
        fx->process({2, 256, pi, po, nullptr});
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i) ASSERT_EQ(out[c][i], in[c][i]) << step << " " << c << " " << i;
        std::copy(in[0], in[0] + 256, inPlace);
        // Input and output are the same buffer here, so the comparison uses the source copy in
        // in[0].
        fx->process({1, 256, pp, pp, nullptr});
        for (int i = 0; i < 256; ++i) ASSERT_EQ(inPlace[i], in[0][i]);
    }
    fx->process({0, 256, pi, po, nullptr}); // no channels: nothing to do, nothing touched
    EXPECT_EQ(fx->getNumParameters(), 64);
    // Multiples of 1/64 are exact in float, which allows the equality check after the round trip.
    for (int i = 0; i < 64; ++i) fx->setParameter(i, float(i) / 64.f);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(fx->getParameter(i), float(i) / 64.f) << i;
    // Index 64 is the first past the end: the write is ignored and the read gives 0.
    fx->setParameter(64, 0.5f);
    EXPECT_EQ(fx->getParameter(64), 0.f);
    // NaN is refused and the earlier 3/64 stays.
    fx->setParameter(3, std::nanf(""));
    EXPECT_EQ(fx->getParameter(3), 3.f / 64.f);
}

TEST(Registry, AvailableAndMissingPartitionTheTable) {
    auto avail = DSPLib::GetFxIds();
    auto missing = DSPLib::GetMissingFxIds();
    EXPECT_EQ(avail.size() + missing.size(), 414u);
    // A second call must give the same ids in the same order.
    EXPECT_EQ(avail, DSPLib::GetFxIds());
    for (const auto& id : avail) EXPECT_TRUE(DSPLib::IsFxAvailable(id));
    // Keep the gap visible in every test log.
    std::printf("effect ids built: %zu of 414; missing %zu\n", avail.size(), missing.size());
}

TEST(Registry, LibInfo) {
    DspLibInfo info;
    // Filled without any terminator, so the length checks below can only succeed if the call
    // writes its own.
    std::wmemset(info.date, L'x', 1024);
    GetDspLibInfo(info);
    EXPECT_EQ(info.version, 2);
    EXPECT_LT(std::wcslen(info.date), 1024u);
    EXPECT_EQ(std::wcslen(info.date), 11u);
    EXPECT_EQ(std::wcslen(info.time), 8u);
}
