/*
 * Tests second-generation amps from the files on disk to the sound. A test writes packs and a
 * cate.json list into a temporary root, creates an effect through a descriptor, and then checks
 * the model, the panel, the log, the audio or the files. The category maps and the factory hooks
 * are static, so the fixture resets them after each test, and a test that rewrites cate.json for
 * an existing model has to load the maps again. The last test stands apart and reads cabinet names
 * from resource lists.
 */
#include "AmpFixture.h"

#include "app/TextUtils.h"
#include "engine/EffectCatalogue.h"
#include "engine/ZemaAmpFx.h"

#include <memory>

using namespace amptest;
using modeltest::parse;
using ov::zema::ZemaAmp2;

namespace {

// Adds the effect factory to the temporary amp folders of its base, and a shortcut for creating
// one part of an amp.
class SecondGeneration : public AmpRoot {
protected:
    void SetUp() override {
        AmpRoot::SetUp();
        ZemaAmpEffects::installFactory();
    }
    void TearDown() override {
        // These hooks and maps outlive a test. They are cleared before the base is torn down, so
        // the next test does not start with categories from folders of this one.
        ZemaAmpDescriptor::buildMaker = nullptr;
        ZemaAmp2Descriptor::buildMaker = nullptr;
        Amp2Model::replaceCategoryMaps({}, {});
        AmpRoot::TearDown();
    }
    // Asks the factory for one part of an amp: "V20##AMP2" becomes "V20##AMP2@@AmpHead". The
    // descriptor is kept in the fixture and so outlives the effect the test holds. The result is
    // null if the factory returns nothing or another type, which is why callers check it.
    std::unique_ptr<ZemaAmp2> create(const std::string& name, const char* part = "AmpHead") {
        descriptors.push_back(std::make_unique<ZemaAmp2Descriptor>(utf8toWStr(name + "@@" + part), part));
        return std::unique_ptr<ZemaAmp2>(dynamic_cast<ZemaAmp2*>(descriptors.back()->createFx()));
    }
    fs::path userAmp(const std::string& category, const std::string& id) const { return amp2Presets() / category / id; }
    std::vector<std::unique_ptr<ZemaAmp2Descriptor>> descriptors;
};

} // namespace

TEST_F(SecondGeneration, VersionCheckLogsButMetaAndPanelStillApply) {
    struct Case {
        const char* id;
        const char* version;
        // Versions up to 2.0 pass. Both 2.01 and 2.10 are too new, and a pack without a version
        // fails as well.
        bool passes;
    } cases[] = {{"V20", "2.0", true}, {"V19", "1.9", true}, {"V201", "2.01", false},
                 {"V210", "2.10", false}, {"VNONE", nullptr, false}};
    std::vector<std::string> ids;
    for (const auto& c : cases) ids.push_back(c.id);
    writeCate({{"Clean", "clean", ids}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        writeAmp(userAmp("clean", c.id), c.id, c.version, kHeadAndCab, kPanel, std::string("Name ") + c.id);
        apptest::CaptureLogger log;
        auto fx = create(std::string(c.id) + "##AMP2");
        ASSERT_TRUE(fx);
        // A failed check writes both lines once and is not fatal: the effect is still created with
        // its name, panel and blocks.
        EXPECT_EQ(countLines(log, "amp version fail."), c.passes ? 0 : 1);
        EXPECT_EQ(countLines(log, "something wrong "), c.passes ? 0 : 1);
        EXPECT_EQ(fx->amp.getStr("ampName"), std::string("Name ") + c.id);
        // Reads 2.0 whatever the pack says, so this field does not tell which version was on disk.
        EXPECT_EQ(fx->amp.getStr("ampVersion"), "2.0");
        EXPECT_EQ(fx->getNumParameters(), 3) << "the panel is read";
        EXPECT_EQ(blockIds(fx->amp.AmpHead()).size(), 3u);
    }
}

TEST_F(SecondGeneration, BadPacksThrowAndChangeNothing) {
    writeCate({{"Clean", "clean", {"NODATA", "NOMETA", "BADBLOCK", "NOLIST"}}});
    // There is a blocks object but no items list in it, which counts as a wrong file format and
    // not as an empty amp.
    writeAmp(userAmp("clean", "NOLIST"), "NOLIST", "1.0", R"({"sigPath": {"blocks": {}}})");
    writeAmp(userAmp("clean", "NODATA"), "NODATA", "2.0", nullptr);
    writeAmp(userAmp("clean", "NOMETA"), "NOMETA", "2.0");
    // Written in full and then stripped of its meta file, so that is the one thing missing.
    fs::remove(userAmp("clean", "NOMETA") / "meta.json");
    // The first block is valid and the second unknown, so loading fails when part of the work is
    // already done.
    writeAmp(userAmp("clean", "BADBLOCK"), "BADBLOCK", "2.0",
             R"({"sigPath": {"blocks": {"items": [{"id": "zema.preamp"}, {"id": "bad.block"}]}}})");
    struct Case {
        const char* id;
        Amp2ModelExceptionType expected;
    } cases[] = {{"NODATA", Amp2ModelExceptionTypeInvalidFileFormat},
                 {"NOMETA", Amp2ModelExceptionTypeInvalidFileFormat},
                 {"BADBLOCK", Amp2ModelExceptionTypeUnsupportedModule},
                 {"NOLIST", Amp2ModelExceptionTypeInvalidFileFormat}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // Takes a snapshot of paths and contents under the root, so a rewritten file shows up as
        // well as a new or missing one.
        const auto files = [&] {
            std::vector<std::pair<std::string, std::string>> all;
            for (const auto& e : fs::recursive_directory_iterator(root.root))
                all.emplace_back(e.path().string(), e.is_regular_file() ? apptest::slurp(e.path()) : "");
            return all;
        };
        const auto before = files();
        try {
            create(c.id);
            ADD_FAILURE() << "no exception";
        } catch (Amp2ModelExceptionType e) {
            // The enum value itself is thrown, so it is caught by value here to compare it;
            // EXPECT_THROW would check no more than the type.
            EXPECT_EQ(e, c.expected);
        }
        EXPECT_EQ(files(), before);
    }

    // A model that had blocks keeps them when a pack's block cannot be built.
    Amp2Model::loadCategoryMaps();
    Amp2Model amp;
    amp.init();
    amp.deserializeJson(parse(kHeadAndCab));
    ASSERT_EQ(blockIds(amp.AmpHead()).size(), 3u);
    // The pack starts with a valid preamp, so a loader that replaced blocks one at a time would
    // leave the model half changed. The new blocks must be complete before the old ones are given
    // up.
    EXPECT_THROW(amp.loadWithPack(userAmp("clean", "BADBLOCK").string()), Amp2ModelExceptionType);
    EXPECT_EQ(blockIds(amp.AmpHead()), (std::vector<std::string>{"zema.preamp", "zema.tonestack", "zema.poweramp"}));
}

TEST_F(SecondGeneration, PacksAreMigratedAndSplit) {
    writeCate({{"Old", "old", {"OLD"}}});
    // A 1.0 pack holds head and cabinet in one list. Loading sorts them: the active preamp stays
    // in the head, the reverb, which is not marked active, is gone, and the cabinet becomes
    // zema.cab2 followed by zema.toneMatching.
    writeAmp(userAmp("old", "OLD"), "OLD", "1.0", R"({"sigPath": {"blocks": {"items": [
        {"id": "zema.preamp", "isActive": true}, {"id": "zema.reverb"},
        {"id": "zema.cab", "isActive": true, "params": [{"id": 0, "value": 0.012}]}]}, "noisegate": {"a": 1}}})");
    auto fx = create("OLD##AMP2");
    ASSERT_TRUE(fx);
    EXPECT_EQ(blockIds(fx->amp.AmpHead()), (std::vector<std::string>{"zema.preamp"}));
    EXPECT_EQ(blockIds(fx->amp.AmpCab()), (std::vector<std::string>{"zema.cab2", "zema.toneMatching"}));
    const auto type = GetCabType(fx->amp.AmpCab());
    EXPECT_EQ(type.type, 2);
    // The cabinet's number is its parameter times 1000, so 0.012 means 12 and has survived the
    // change from cab to cab2.
    EXPECT_EQ(type.value, 12);

    // The head effect plays the head; the cab effect folds its stereo cabinet back to mono.
    auto cab = create("OLD##AMP2", "AmpCab");
    ASSERT_TRUE(cab);
    ov::audioprocessor::BlockBuffers in, out;
    for (int c = 0; c < 2; ++c) {
        in.size(c, 8, true);
        out.size(c, 8, true);
    }
    // Only the first channel gets a signal, since both effects are run with one channel.
    for (int i = 0; i < 8; ++i) in[0].data[i] = 0.1f;
    ProcessParam p;
    p.channels = 1;
    p.in = in.data();
    p.out = out.data();
    ASSERT_TRUE(fx->Process(&p));
    EXPECT_FLOAT_EQ(out[0].data[3], 0.2f);
    // Set again because Process can write to this field; the check below reads it back after the
    // call.
    p.channels = 1;
    ASSERT_TRUE(cab->Process(&p));
    EXPECT_EQ(p.channels, 1);
    // The two sides come out as 0.4 and 0.9, and mono is their mean, 0.65. Returning one side or
    // the plain sum would fail.
    EXPECT_FLOAT_EQ(out[0].data[3], 0.5f * (0.4f + 0.9f));
}

TEST_F(SecondGeneration, CabType) {
    struct Case {
        const char* items;
        // The index is the parameter times 1000, rounded: 0.0125 gives 13 and 0.0124 gives 12. It
        // is -1 when the block is an IR loader or no cabinet is found. With both an IR loader and
        // a cabinet in the list, the loader, which comes first, decides.
        int kind, index;
    } cases[] = {
        {R"([{"id": "zema.cab2", "params": [{"id": 0, "value": 0.0125}]}])", 2, 13},
        {R"([{"id": "zema.cab2", "params": [{"id": 0, "value": 0.0124}]}])", 2, 12},
        {R"([{"id": "zema.IRLoader"}, {"id": "zema.cab2"}])", 1, -1},
        {R"([{"id": "zema.cab2celestion", "params": [{"id": 0, "value": 0.003}]}])", 3, 3},
        {R"([{"id": "ZA2.KorvexCab", "params": [{"id": 0, "value": 0.002}]}])", 5, 2},
        {R"([{"id": "zema.eq"}])", 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items);
        AmpCabModel cab;
        cab.init();
        cab.deserializeJson(parse(std::string(R"({"blocks": {"items": )") + c.items + "}}"));
        const auto t = GetCabType(&cab);
        EXPECT_EQ(t.type, c.kind);
        EXPECT_EQ(t.value, c.index);
    }
}

TEST_F(SecondGeneration, EffectNamesAndCategories) {
    struct Case {
        const char* name;
        const char* id;
    } cases[] = {{"A@@B##C", "A@@B"}, {"A##B@@C", "A"}, {"A@@B", "A"}, {"@@B", ""}, {"A", "A"}};
    // The id ends at "##" if there is one, and otherwise at "@@". So A@@B##C keeps its "@@" and
    // gives A@@B, while A@@B gives A.
    for (const auto& c : cases) EXPECT_EQ(Amp2Model::ampIdOfEffectName(c.name), c.id) << c.name;

    // Has two duplicates: the amp TWICE is in two categories, and the name First has two paths. In
    // both cases the earlier entry wins.
    writeCate({{"First", "first", {"TWICE"}}, {"Second", "second", {"TWICE"}}, {"First", "other", {"X"}}});
    writeAmp(userAmp("first", "TWICE"), "TWICE", "2.0", kHeadAndCab, kPanel, "In first");
    writeAmp(userAmp("second", "TWICE"), "TWICE", "2.0", kHeadAndCab, kPanel, "In second");
    auto fx = create("TWICE##AMP2");
    ASSERT_TRUE(fx);
    EXPECT_EQ(fx->amp.getStr("ampName"), "In first");
    EXPECT_EQ(fx->amp.getCategoryPath("TWICE"), "first");
    EXPECT_EQ(fx->amp.getC2CPath("First"), "first");
    EXPECT_EQ(fx->amp.getC2CPath("Second"), "second");
    // An empty name and an unknown id give an empty path and not an error.
    EXPECT_EQ(fx->amp.getC2CPath(""), "");
    EXPECT_EQ(fx->amp.getCategoryPath("unknown"), "");
}

TEST_F(SecondGeneration, FactoryIconWinsOverAUserAmpOfTheSameId) {
    writeCate({{"Factory", "factory", {"SAME"}}}, factoryAmps());
    // Factory packs lie directly under their id, while user packs lie in a category folder.
    writeAmp(factoryAmps() / "SAME", "SAME", "2.0");
    writeCate({{"Mine", "mine", {"SAME"}}});
    writeAmp(userAmp("mine", "SAME"), "SAME", "2.0");
    // The two icons get different contents, so the result shows which file was read.
    apptest::spit(userAmp("mine", "SAME") / "icon.png", "USER");
    apptest::spit(factoryAmps() / "SAME" / "icon.png", "FACT");
    EXPECT_EQ(Amp2Model::iconOfAmpWithId("SAME"), AmpBaseModel::pngDataUrl("FACT"));
    // The id becomes part of a path, so one that climbs out of the folder must give no icon, even
    // though the target exists.
    EXPECT_EQ(Amp2Model::iconOfAmpWithId("../SAME"), "");
    auto fx = create("SAME##AMP2");
    ASSERT_TRUE(fx);
    EXPECT_EQ(fx->amp.panel()->getStr("iconImage"), AmpBaseModel::pngDataUrl("FACT"));
    EXPECT_EQ(fx->amp.createAmpCabIcon(), "");
    EXPECT_EQ(fx->getMetaData()["id"], "SAME");

    // A factory amp is never deleted.
    fx->amp.remove();
    EXPECT_TRUE(fs::exists(factoryAmps() / "SAME" / "meta.json"));
}

TEST_F(SecondGeneration, SaveRenameRemoveKeepToTheUsersFolders) {
    writeCate({{"Clean", "clean", {"MINE"}}});
    writeAmp(userAmp("clean", "MINE"), "MINE", "2.0");
    auto fx = create("MINE##AMP2");
    ASSERT_TRUE(fx);
    fx->amp.set("ampName", __OVValue__(std::string("Clean")));
    fx->amp.set("ampCategory", __OVValue__(std::string("Clean")));
    // The icon arrives as base64. The decoded bytes go into icon.png, while the panel keeps the
    // text as a data URL.
    ASSERT_TRUE(fx->amp.save("UE5HIQ=="));
    Json::Value meta = parse(apptest::slurp(userAmp("clean", "MINE") / "meta.json"));
    EXPECT_EQ(meta["description"], "description for Clean");
    EXPECT_EQ(meta["version"], "2.0");
    EXPECT_EQ(apptest::slurp(userAmp("clean", "MINE") / "icon.png"), "PNG!");
    EXPECT_EQ(fx->amp.panel()->getStr("iconImage"), "data:image/png;base64,UE5HIQ==");

    ASSERT_TRUE(fx->amp.rename("Bright"));
    meta = parse(apptest::slurp(userAmp("clean", "MINE") / "meta.json"));
    EXPECT_EQ(meta["displayName"], "Bright");
    EXPECT_EQ(meta["version"], "2.0") << "a renamed amp still passes the version check";

    // Compares paths alone, which is enough to notice a folder created or deleted by a refused
    // call.
    const auto files = [&] {
        std::vector<std::string> all;
        for (const auto& e : fs::recursive_directory_iterator(root.root)) all.push_back(e.path().string());
        return all;
    };
    const auto before = files();
    // The id is used as a folder name. The first would leave the category, the second would go a
    // level deeper, and an empty one would mean the category folder itself, so remove() could take
    // other amps with it.
    for (const char* bad : {"../x", "a/b", ""}) {
        SCOPED_TRACE(bad);
        fx->amp.set("ampId", __OVValue__(std::string(bad)));
        EXPECT_FALSE(fx->amp.save(""));
        EXPECT_FALSE(fx->amp.rename("N"));
        fx->amp.remove();
        EXPECT_EQ(files(), before);
    }
    // Category paths from cate.json are one folder name too.
    writeCate({{"Up", "../up", {"UP"}}, {"Deep", "a/b", {"DEEP"}}, {"None", "", {"NONE"}}});
    Amp2Model::loadCategoryMaps();
    // A new snapshot, because cate.json has been written since the first one.
    const auto withCate = files();
    for (const char* id : {"UP", "DEEP", "NONE"}) {
        SCOPED_TRACE(id);
        fx->amp.set("ampId", __OVValue__(std::string(id)));
        // Clears the category set earlier, so that a valid folder cannot come from it and the path
        // has to be looked up by id in the maps.
        fx->amp.set("ampCategory", __OVValue__(std::string()));
        EXPECT_FALSE(fx->amp.save(""));
        EXPECT_FALSE(fx->amp.rename("N"));
        fx->amp.remove();
        EXPECT_EQ(files(), withCate);
    }
    writeCate({{"Clean", "clean", {"MINE"}}});
    // The maps are static and do not follow the file, so the corrected list must be loaded before
    // the amp can be found again.
    Amp2Model::loadCategoryMaps();
    fx->amp.set("ampId", __OVValue__(std::string("MINE")));
    // The category is still empty here, so the folder is found through the id. The amp's own
    // folder goes, and the list next to the categories stays.
    fx->amp.remove();
    EXPECT_FALSE(fs::exists(userAmp("clean", "MINE")));
    EXPECT_TRUE(fs::exists(amp2Presets() / "cate.json"));
}

TEST_F(SecondGeneration, MissingIconKeepsTheNameAndTagsNeedACategory) {
    writeCate({{"Clean", "clean", {"NOICON"}}});
    // The last argument leaves out the icon. The name "Never" must then not be taken over: the amp
    // keeps the name it had and logs one line.
    writeAmp(userAmp("clean", "NOICON"), "NOICON", "2.0", kHeadAndCab, kPanel, "Never", false);
    // An empty file is enough, as its presence marks the amp as downloaded.
    apptest::spit(userAmp("clean", "NOICON") / AmpBaseModel::downloadTag(), "");
    apptest::CaptureLogger log;
    auto fx = create("NOICON##AMP2");
    ASSERT_TRUE(fx);
    EXPECT_EQ(fx->amp.getStr("ampName"), "'76 RC-120");
    EXPECT_EQ(countLines(log, "icon is empty"), 1);
    EXPECT_TRUE(fx->amp.isDownloaded());
    // The remote flag outweighs the tag, which is still on disk.
    fx->amp.set("is_remote", __OVValue__(true));
    EXPECT_FALSE(fx->amp.isDownloaded());
}

TEST(CabNames, ReadOnceFromTheResourceLists) {
    apptest::TempRoot root;
    const fs::path config = root.res / "HTML" / "Config";
    // Entries are filed under value times 1000, rounded: 0.0625 is 63 and 0.0044 is 4. Both 0.1251
    // and 0.125 become 125, and the later entry replaces the earlier. One without a value goes to
    // 0.
    apptest::spit(config / "cabAmp1List.json", R"({"cabs": [{"value": 0.0625, "name": "Sixty-three"},
        {"value": 0.0044, "name": "Four"}, {"value": 0.1251, "name": "Early"}, {"value": 0.125, "name": "Late"},
        {"name": "No value"}]})");
    // Here the type of each group decides which effect id its names belong to, so index 1 of CAB_2
    // and of OTHER do not collide. Groups of an unknown type are skipped.
    apptest::spit(config / "cabZa2List.json", R"([{"type": "CAB_2", "cabs": [{"value": 0.001, "name": "Two-one"}]},
        {"type": "CAB_2_CELESTION", "cabs": [{"value": 0.002, "name": "Cel-two"}]},
        {"type": "KORVEX_CAB", "cabs": [{"value": 0.003, "name": "Korvex-three"}]},
        {"type": "OTHER", "cabs": [{"value": 0.001, "name": "Ignored"}]}])");
    struct Case {
        const char* id;
        int index;
        const char* name;
    } cases[] = {{"zema.cab", 63, "Sixty-three"}, {"zema.cab", 4, "Four"}, {"zema.cab", 125, "Late"},
                 {"zema.cab", 0, "No value"}, {"zema.cab", 5, ""}, {"zema.cab2", 1, "Two-one"},
                 {"zema.cab2celestion", 2, "Cel-two"}, {"ZA2.KorvexCab", 3, "Korvex-three"},
                 {"zema.IRLoader", 1, ""}, {"OTHER", 1, ""}};
    for (const auto& c : cases) EXPECT_EQ(GlobalCabInfo::getCabName(std::string(c.id), c.index), c.name) << c.id << c.index;
    EXPECT_EQ(GlobalCabInfo::getCabName(std::wstring(L"zema.cab2"), 1), "Two-one");
    // The lists are read on first use and kept in memory, so names still resolve without the
    // files. For the same reason they must be on disk before the first name is asked for.
    fs::remove_all(config);
    EXPECT_EQ(GlobalCabInfo::getCabName(std::string("zema.cab"), 63), "Sixty-three") << "read once";
    EXPECT_EQ(GlobalCabInfo::indexOfValue(0.0625), 63);
    // Halves are rounded away from zero on both sides: 62.5 becomes 63 and -62.5 becomes -63.
    EXPECT_EQ(GlobalCabInfo::indexOfValue(-0.0625), -63);
}
