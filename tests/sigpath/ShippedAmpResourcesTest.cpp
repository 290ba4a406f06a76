// The generated amp and pedal resources in the repository: one cab default per pack amp, and a
// mask for every pedal panel style.
#include <juce_graphics/juce_graphics.h>

#include "app/ZemaZa2Helper.h"
#include "dsp/framework/FxRegistry.h"
#include "model/BlockModel.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// An unset OV_SOURCE_DIR gives an empty path, which both tests turn into a skip instead of a
// failure.
fs::path shipped() {
    const char* src = std::getenv("OV_SOURCE_DIR");
    return src ? fs::path(src) / "resources" : fs::path();
}

// The parse result is not looked at: for a missing file the text is empty, and the isArray or
// isObject assertion in the calling test is what reports it.
Json::Value readJson(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    Json::Value v;
    Json::Reader().parse(ss.str(), v);
    return v;
}

TEST(ShippedAmpResources, EveryPackAmpHasOneCabDefault) {
    if (shipped().empty() || !fs::exists(shipped() / "HTML")) GTEST_SKIP() << "OV_SOURCE_DIR not set";
    const Json::Value list = readJson(shipped() / "HTML" / "Config" / "ExpansionCabDefault.json");
    ASSERT_TRUE(list.isArray());
    std::set<std::string> seen;
    for (const auto& e : list) {
        const std::string id = e["dspId"].asString();
        EXPECT_TRUE(ZemaZa2Helper::isExpansionPackAmp(id)) << id;
        // insert().second is false for an id already in the set, so a second entry for the same
        // amp fails here.
        EXPECT_TRUE(seen.insert(id).second) << id;
        EXPECT_TRUE(BlockModel::isCabIrCelestionPresetID(e["cabId"].asString())) << id;
        ASSERT_TRUE(e["param"].isArray());
        for (const auto& p : e["param"]) EXPECT_TRUE(p["value"].isNumeric());
    }
    // The reverse direction: the loop above shows that each entry names a pack amp, this one that
    // each registered pack amp has an entry.
    for (const auto& id : DSPLib::GetAllFxIds()) {
        if (ZemaZa2Helper::isExpansionPackAmp(id)) {
            EXPECT_TRUE(seen.count(id)) << id;
        }
    }
}

TEST(ShippedAmpResources, EveryPanelStyleHasAMask) {
    if (shipped().empty() || !fs::exists(shipped() / "HTML")) GTEST_SKIP() << "OV_SOURCE_DIR not set";
    const Json::Value styles = readJson(shipped() / "HTML" / "Config" / "pedalcustompanel.json");
    ASSERT_TRUE(styles.isObject());
    // With no styles the loop below would pass without checking anything.
    ASSERT_FALSE(styles.getMemberNames().empty());
    for (const auto& style : styles.getMemberNames()) {
        const fs::path p = shipped() / "PedalTemplateFixedImages" / (style + "_mask.png");
        const juce::Image mask = juce::ImageFileFormat::loadFrom(juce::File(p.string()));
        ASSERT_TRUE(mask.isValid()) << p;
        // A clear corner and an opaque centre rule out an inverted mask, and an image without an
        // alpha channel, which reads 255 in the corner too.
        EXPECT_EQ(mask.getPixelAt(0, 0).getAlpha(), 0) << style;
        EXPECT_EQ(mask.getPixelAt(mask.getWidth() / 2, mask.getHeight() / 2).getAlpha(), 255) << style;
    }
}

} // namespace
