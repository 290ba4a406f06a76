/*
 * Checks the steps that bring an old amp document up to the current form, first one by one and
 * then as a whole chain. The single block migrators edit the document they are given and report
 * whether they changed it; the preset migrator takes a constant input and returns a new document.
 * Small helpers build a document around a list of blocks and fetch blocks or parameters by id.
 * Many expected numbers are written as the same float and double steps the result goes through,
 * because they are compared exactly.
 */
#include "app/AppTestSupport.h"
#include "model/Amp2BlockMigrator.h"
#include "model/Amp2PresetMigrator.h"
#include "model/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

using modeltest::parse;

namespace {

// extra is spliced in behind the closing brace of "blocks", still inside "sigPath", so it must
// begin with a comma when it is not empty.
Json::Value doc(const std::string& items, const std::string& extra = "") {
    return parse(R"({"sigPath": {"blocks": {"items": )" + items + "}" + extra + "}}");
}

// The result refers into d and is valid only while d lives and its list is unchanged. Being
// constant, the lookup adds no missing members.
const Json::Value& items(const Json::Value& d) { return d["sigPath"]["blocks"]["items"]; }

// Returns a copy, which is null when no parameter has that id.
Json::Value param(const Json::Value& block, int id) { return ZemaAmp2::BlockMigratorHelper::GetParamValueById(block["params"], id); }

// Returns the first match as a pointer into d, or null, so callers must check it before use and
// keep d alive.
const Json::Value* find(const Json::Value& d, const std::string& id) {
    for (const auto& i : items(d))
        if (i["id"].asString() == id) return &i;
    return nullptr;
}

// A failed migration leaves here as an exception.
Json::Value migrate(const std::string& version, const Json::Value& d) {
    return ZemaAmp2::PresetMigratorFactory().Create()->Migrate(version, d);
}

} // namespace

TEST(AmpMigrator, EqLevelFollowsTheVersion) {
    const Json::Value in = doc(R"([{"id": "zema.eq", "params": [{"id": 0, "value": 0.1}, {"id": 1, "value": 0.5}]},
                                  {"id": "zema.eq2", "params": [{"id": 0, "value": 0.1}, {"id": 1, "value": 1.0}]},
                                  {"id": "zema.zdeq", "params": [{"id": 0, "value": 0.1}, {"id": 1, "value": 1.0}]}])");
    // The border is 1.5, and empty or unreadable versions count as old. "1.10" is newer than 1.5
    // because its second part is compared as the number 10; as text or as a decimal it would come
    // out older.
    struct Case {
        const char* version;
        bool migrates;
    } cases[] = {{"1.4", true}, {"", true}, {"abc", true}, {"0.9", true},
                 {"1.5", false}, {"1.6", false}, {"2.0", false}, {"1.10", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // Migrate works in place, so each case needs its own copy.
        Json::Value d = in;
        EXPECT_EQ(ZemaAmp2::EQBlockMigrator().Migrate(c.version, d), c.migrates);
        if (!c.migrates) {
            EXPECT_EQ(d, in);
            continue;
        }
        const Json::Value& eq = items(d)[0]["params"][1]["value"];
        ASSERT_TRUE(eq.isDouble());
        // The level is scaled by 0.4 and raised by 0.3, so 0 to 1 becomes 0.3 to 0.7. The product
        // is a float, widened before the double 0.3 is added: 0.5 gives 0.5000000029802323, not
        // 0.5. Doing it all in one type would break this exact check.
        EXPECT_EQ(eq.asDouble(), double(0.5f * 0.4f) + 0.3);
        EXPECT_NEAR(eq.asDouble(), 0.5000000029802323, 1e-16);
        EXPECT_NEAR(items(d)[1]["params"][1]["value"].asDouble(), 0.7000000059604645, 1e-16);
        EXPECT_EQ(items(d)[2], in["sigPath"]["blocks"]["items"][2]) << "zema.zdeq is no EQ of the amp";
        // Only the parameter with id 1 is rescaled; its neighbour keeps its value.
        EXPECT_EQ(items(d)[0]["params"][0], in["sigPath"]["blocks"]["items"][0]["params"][0]);
    }
}

TEST(AmpMigrator, OldCabinetBecomesTheSecondGenerationCabinet) {
    Json::Value d = doc(R"([{"id": "zema.cab", "isActive": true, "name": "C", "params": [
        {"id": 0, "value": 0.007}, {"id": 1, "value": 0}, {"id": 2, "value": 0.2},
        {"id": 3, "value": 0.5}, {"id": 4, "value": 0.5}, {"id": 5, "value": 0.3}, {"id": 7, "value": 1}]}])");
    ASSERT_TRUE(ZemaAmp2::Cab2BlockMigrator().Migrate("", d));
    const Json::Value& cab = items(d)[0];
    EXPECT_EQ(cab["id"], "zema.cab2");
    EXPECT_EQ(cab["isActive"], true);
    EXPECT_EQ(cab["name"], "C");
    std::vector<int> order;
    // An entry without an id is listed as -1.
    for (const auto& e : cab["params"]) order.push_back(e.isMember("id") ? e["id"].asInt() : -1);
    // The first seven entries stand where the seven old ones stood, under their new ids; old id 7
    // was last and leaves the entry without an id. The ten ids still missing follow in rising
    // order, which makes 17 entries.
    EXPECT_EQ(order, (std::vector<int>{0, 4, 2, 7, 8, 9, -1, 1, 3, 5, 6, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(cab["params"][6], Json::Value(Json::objectValue)) << "an unknown old parameter leaves an empty object";
    EXPECT_EQ(param(cab, 0), 0.007);
    EXPECT_EQ(param(cab, 4), 0.001);
    // The old range of 0 to 1 is squeezed into 0.5 to 1, so 0.2 becomes 0.6.
    EXPECT_EQ(param(cab, 2).asDouble(), 0.2 * 0.5 + 0.5);
    // Ids 7 and 9 hold the y and x that cabMicPositionOf gives for 0.5 and 0.5, widened from
    // float.
    EXPECT_EQ(param(cab, 7).asDouble(), double(0.4999f));
    EXPECT_EQ(param(cab, 9).asDouble(), double(float(0.0475)));
    EXPECT_EQ(param(cab, 8), 0.5);
    EXPECT_TRUE(param(cab, 1).isInt());
    EXPECT_TRUE(param(cab, 10).isDouble());
    EXPECT_EQ(param(cab, 13), 0.8);

    // A cabinet that already has the new id is not taken for an old one: the answer is false and
    // even its empty parameter list is not filled.
    Json::Value none = doc(R"([{"id": "zema.cab2", "params": []}])");
    const Json::Value before = none;
    EXPECT_FALSE(ZemaAmp2::Cab2BlockMigrator().Migrate("", none));
    EXPECT_EQ(none, before);
}

TEST(AmpMigrator, MicrophonePositionAndType) {
    // In the centre the distance is 0, so x is just the constant term 0.0475 of the curve below,
    // and y is 0.4999 rather than 0.5.
    const auto centre = ZemaAmp2::cabMicPositionOf(0.5f, 0.5f);
    EXPECT_EQ(centre.d, 0.0f);
    EXPECT_EQ(centre.y, 0.4999f);
    EXPECT_EQ(centre.x, float(0.0475));
    const auto corner = ZemaAmp2::cabMicPositionOf(0.0f, 0.0f);
    EXPECT_NEAR(corner.d, 0.9428f, 1e-4);
    // The corner's distance is about 0.9428, yet x is the curve's value at 0.75, about 0.348, so
    // the distance is capped before it enters the curve.
    const double m = 0.75;
    // The brackets fix the order of the additions; another order could round differently and fail
    // the exact comparison.
    EXPECT_EQ(corner.x, float((((0.5573 * m + 0.0475) + (-2.6388 * m * m)) + 5.8017 * m * m * m) + (-3.4166 * m * m * m * m)));
    // 1e-39 lies below the smallest normal float and counts as zero; 0.001 and negative values do
    // not.
    for (float v : {0.0f, 1e-39f}) EXPECT_TRUE(ZemaAmp2::cabMicValueIsZero(v)) << v;
    for (float v : {-0.5f, 0.001f, 1.0f}) EXPECT_FALSE(ZemaAmp2::cabMicValueIsZero(v)) << v;
}

TEST(AmpMigrator, CombinedCabinetSplitsIntoLoaderOrCabinetAndToneMatching) {
    // Impulse-response form, without tone-matching data.
    Json::Value ir = doc(R"([{"id": "zema.preamp"}, {"id": "zema.CabAMCombine", "params": [
        {"id": 11, "value": 1}, {"id": 12, "value": 0.25}, {"id": 18, "value": 0.75}]}, {"id": "zema.eq"}])");
    // The combined block is replaced where it stood, in position 1, and the tone-matching block
    // goes to the end, behind zema.eq.
    ASSERT_TRUE(ZemaAmp2::CabAMCombineBlockMigrator().Migrate("", ir));
    ASSERT_EQ(items(ir).size(), 4u);
    const Json::Value& loader = items(ir)[1];
    EXPECT_EQ(loader["id"], "zema.IRLoader");
    EXPECT_EQ(loader["name"], "Untitled");
    // Loader ids are the old ones less 12: 12 becomes 0 and 18 becomes 6.
    EXPECT_EQ(param(loader, 0), 0.25);
    EXPECT_EQ(param(loader, 6), 0.75);
    // Ids 7 and 8 have no source in the input and are filled in. JsonCpp compares the type as
    // well, so an integer 1 would not equal 1.0.
    EXPECT_EQ(param(loader, 7), 1.0);
    EXPECT_EQ(param(loader, 8), -1.0);
    EXPECT_EQ(items(ir)[3]["id"], "zema.toneMatching");
    EXPECT_TRUE(items(ir)[3]["params"].isNull());

    // Cabinet form with tone-matching data.
    Json::Value cab = doc(R"([{"id": "zema.CabAMCombine", "params": [{"id": 0, "value": 0.003}, {"id": 1, "value": 0.2},
        {"id": 3, "value": 0.5}, {"id": 4, "value": 0.5}, {"id": 100, "value": [1, 2]}]}])");
    ASSERT_TRUE(ZemaAmp2::CabAMCombineBlockMigrator().Migrate("", cab));
    const Json::Value& c2 = items(cab)[0];
    EXPECT_EQ(c2["id"], "zema.cab2");
    EXPECT_EQ(c2["params"].size(), 22u);
    EXPECT_EQ(param(c2, 4).asDouble(), double(0.004f));
    // This 0.8 has been through a float and is about 0.800000012, unlike the plain 0.8 that
    // Cab2BlockMigrator stores under the same id.
    EXPECT_EQ(param(c2, 13).asDouble(), double(0.8f));
    EXPECT_EQ(param(c2, 12), 1.0);
    EXPECT_EQ(param(c2, 21), -1.0);
    const Json::Value& tm = items(cab)[1];
    EXPECT_EQ(tm["id"], "zema.toneMatching");
    // The array under id 100 of the combined block moves to id 0 of the tone-matching block, where
    // id 100 then holds a number of its own.
    EXPECT_EQ(param(tm, 0), parse("[1, 2]"));
    // An integer here, whereas the block added by the full chain below holds the real number -1.0.
    EXPECT_EQ(param(tm, 9), -1);
    EXPECT_EQ(param(tm, 100).asDouble(), double(0.4f));
}

TEST(AmpMigrator, ChainUpgradesAnOldAmpAndLeavesACurrentOneAlone) {
    // One document with something for several steps at once: an EQ level, two reverbs, a noise
    // gate, an old cabinet, a loader with its data under id 8, and no tone-matching block.
    const Json::Value old = doc(R"([{"id": "zema.eq", "params": [{"id": 0, "value": 0}, {"id": 1, "value": 1.0}]},
        {"id": "zema.reverb"}, {"id": "zema.cab", "params": [{"id": 0, "value": 0.001}]}, {"id": "zema.reverb"},
        {"id": "zema.IRLoader", "params": [{"id": 8, "value": [0.5, 0.25]}]},
        {"id": "zema.transformer", "params": [{"id": 9, "value": 0.5}]}])", R"(, "noisegate": {"on": true})");
    const Json::Value before = old;
    const Json::Value out = migrate("1.0", old);
    EXPECT_EQ(old, before) << "the input is never changed";
    ASSERT_TRUE(out.isObject());
    EXPECT_FALSE(out["sigPath"].isMember("noisegate"));
    EXPECT_EQ(find(out, "zema.reverb"), nullptr);
    ASSERT_NE(find(out, "zema.cab2"), nullptr);
    const Json::Value* loader = find(out, "zema.IRLoader");
    ASSERT_NE(loader, nullptr);
    // The loader's array moves up from id 8 to id 9, and id 8 is then set to -1.
    EXPECT_EQ(param(*loader, 9), parse("[0.5, 0.25]"));
    EXPECT_EQ(param(*loader, 8), -1.0);
    const Json::Value* tr = find(out, "zema.transformer");
    EXPECT_EQ(param(*tr, 9), 0.5);
    // Id 10 is added with 0, while the existing id 9 keeps its value.
    EXPECT_EQ(param(*tr, 10), 0.0);
    const Json::Value* tm = find(out, "zema.toneMatching");
    ASSERT_NE(tm, nullptr);
    // The added block brings a full array of 2048 values, looked up here by position, not by id.
    EXPECT_EQ((*tm)["params"][0]["value"].size(), 2048u);
    EXPECT_EQ(param(*tm, 9), -1.0);
    EXPECT_TRUE(param(*tm, 9).isDouble());
    EXPECT_NEAR(items(out)[0]["params"][1]["value"].asDouble(), 0.7000000059604645, 1e-16);

    // Already current: an identical copy comes back.
    const Json::Value current = doc(R"([{"id": "zema.preamp", "params": [{"id": 0, "value": 0.5}]},
        {"id": "zema.toneMatching", "params": [{"id": 9, "value": -1}]}])", R"(, "noisegate": null)");
    // Nothing may be added, reordered or retyped: the null noise gate stays a member and the
    // integer -1 stays an integer.
    EXPECT_EQ(migrate("2.0", current), current);
    EXPECT_EQ(ZemaAmp2::PresetMigratorFactory().Create()->MigrateAndReturnNullIfExcept("2.0", current), current);
}

TEST(AmpMigrator, FailureLeavesTheInputAndIsLoggedOnce) {
    apptest::CaptureLogger log;
    // Three ways to have no usable block list: items is a number, items is missing, or an entry in
    // it is not an object.
    for (const char* text : {R"({"sigPath": {"blocks": {"items": 5}}})", R"({"sigPath": {"blocks": {}}})",
                             R"({"sigPath": {"blocks": {"items": [7]}}})"}) {
        SCOPED_TRACE(text);
        const Json::Value bad = parse(text);
        const Json::Value before = bad;
        // Each case must count only its own messages.
        log.lines.clear();
        EXPECT_THROW(migrate("2.0", bad), std::exception);
        EXPECT_EQ(bad, before);
        int errors = 0;
        for (const auto& l : log.lines) errors += l.find("ConcretePresetMigrator::Migrate failed") != std::string::npos;
        EXPECT_EQ(errors, 1);
        // Called after the count, so anything it logs cannot disturb the check for a single
        // message. The same failure gives null here where Migrate throws.
        EXPECT_TRUE(ZemaAmp2::PresetMigratorFactory().Create()->MigrateAndReturnNullIfExcept("2.0", bad).isNull());
    }
}

TEST(AmpMigrator, HelperFindsAndSetsParametersById) {
    // Id 4 appears twice, first without a value; the search does not stop there and returns the 2
    // of the second entry.
    Json::Value params = parse(R"([{"id": 3, "value": 1}, {"id": 4}, {"id": 4, "value": 2}])");
    EXPECT_EQ(ZemaAmp2::BlockMigratorHelper::GetParamValueById(params, 4), 2);
    EXPECT_TRUE(ZemaAmp2::BlockMigratorHelper::GetParamValueById(params, 5).isNull());
    ZemaAmp2::BlockMigratorHelper::SetParamValueById(params, 3, 0.5f);
    // No entry has id 6, so one is appended at index 3. 0.5 and 0.25 are exact in binary and
    // survive the step from float to double unchanged.
    ZemaAmp2::BlockMigratorHelper::SetParamValueById(params, 6, 0.25f);
    EXPECT_EQ(params[0]["value"], 0.5);
    EXPECT_EQ(params[3], parse(R"({"id": 6, "value": 0.25})"));
    Json::Value d = doc("[]");
    // An empty list simply has no such block and gives null, but a document without the path to
    // the list is an error and throws.
    EXPECT_EQ(ZemaAmp2::BlockMigratorHelper::GetBlock(d, "zema.cab"), nullptr);
    Json::Value missing = parse("{}");
    EXPECT_THROW(ZemaAmp2::BlockMigratorHelper::GetBlock(missing, "zema.cab"), std::logic_error);
}
