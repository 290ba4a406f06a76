/*
 * Runs amp folders through loading, playing, editing and saving, and checks both the model in
 * memory and the files on disk. Each test but the last writes its folders with writeAmp, then asks
 * create() for an effect. That builds a descriptor from the id and part name, and its createFx
 * reads the folder or throws an AmpModelExceptionType. The effect's amp member is the model that
 * the tests change, save, rename or remove. The last test feeds JSON straight to a bare AmpModel
 * instead.
 */
#include "AmpFixture.h"

#include "app/TextUtils.h"
#include "engine/EffectCatalogue.h"
#include "engine/ZemaAmpFx.h"

#include <cmath>
#include <memory>

using namespace amptest;
using modeltest::parse;
using ov::zema::ZemaAmp;

namespace {

class FirstGeneration : public AmpRoot {
protected:
    // The base set-up comes first, then the factory is installed, since create() depends on both
    // the folders and a registered maker.
    void SetUp() override {
        AmpRoot::SetUp();
        ZemaAmpEffects::installFactory();
    }
    // The makers are static, so they would outlive this fixture. Both are cleared, in the reverse
    // order of SetUp, so that a later test does not start with a factory it never installed.
    void TearDown() override {
        ZemaAmpDescriptor::buildMaker = nullptr;
        ZemaAmp2Descriptor::buildMaker = nullptr;
        AmpRoot::TearDown();
    }
    // Joins id and part with "@@", for example "SPLIT@@AmpCab", as the descriptor's wide name. The
    // descriptor goes into the vector before createFx runs, so it stays alive even when loading
    // throws. A result of another type casts to null, which is why callers assert the pointer
    // first.
    std::unique_ptr<ZemaAmp> create(const std::string& id, const char* part = "AmpHead") {
        descriptors.push_back(std::make_unique<ZemaAmpDescriptor>(utf8toWStr(id + "@@" + part), part));
        return std::unique_ptr<ZemaAmp>(dynamic_cast<ZemaAmp*>(descriptors.back()->createFx()));
    }
    // Held by the fixture, so the descriptors outlive the effects, which are locals of the test
    // bodies.
    std::vector<std::unique_ptr<ZemaAmpDescriptor>> descriptors;
};

} // namespace

// Version parts compare as whole numbers: 1.10 is refused because 10 is above 6, although as a
// decimal it would be below 1.6 and load. Older versions such as 1.4 still load.
TEST_F(FirstGeneration, VersionDecidesWhetherTheAmpLoads) {
    struct Case {
        const char* version;
        bool loads;
    } cases[] = {{"1.6", true}, {"1.4", true}, {"1.7", false}, {"1.10", false}, {"2.0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const std::string id = std::string("AMP-") + c.version;
        writeAmp(amp1User(id), id, c.version);
        if (c.loads) {
            auto fx = create(id);
            ASSERT_TRUE(fx);
            EXPECT_EQ(fx->amp.getStr("ampName"), "Test Amp");
            EXPECT_EQ(fx->amp.getStr("ampId"), id);
        } else {
            // The exception is a plain enum value, so it is caught by value. ADD_FAILURE is
            // reached only when create() returns normally.
            try {
                create(id);
                ADD_FAILURE() << "no exception";
            } catch (AmpModelExceptionType e) {
                EXPECT_EQ(e, AmpModelExceptionTypeNeedNewVersion);
            }
        }
    }
}

// Separates two kinds of failure. Data that is absent or does not parse, or a folder that does not
// exist, gives InvalidFileFormat. JSON that parses but names an unknown block gives
// UnsupportedModule. MISSING is deliberately not written.
TEST_F(FirstGeneration, BadFoldersThrowAndNameNoModel) {
    writeAmp(amp1User("NODATA"), "NODATA", "1.6", nullptr);
    writeAmp(amp1User("BADDATA"), "BADDATA", "1.6", "{ not json");
    writeAmp(amp1User("BADBLOCK"), "BADBLOCK", "1.6", R"({"sigPath": {"blocks": {"items": [{"id": "bad.block"}]}}})");
    struct Case {
        const char* id;
        AmpModelExceptionType expected;
    } cases[] = {{"NODATA", AmpModelExceptionTypeInvalidFileFormat},
                 {"BADDATA", AmpModelExceptionTypeInvalidFileFormat},
                 {"MISSING", AmpModelExceptionTypeInvalidFileFormat},
                 {"BADBLOCK", AmpModelExceptionTypeUnsupportedModule}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        try {
            create(c.id);
            ADD_FAILURE() << "no exception";
        } catch (AmpModelExceptionType e) {
            EXPECT_EQ(e, c.expected);
        }
    }
}

// The cab part starts at zema.cab and takes everything after it, so the EQ and tone matching
// belong to the cab although they are not cabs themselves. The six blocks split three and three.
TEST_F(FirstGeneration, BlocksSplitAtTheFirstCabKindBlockAndPlay) {
    writeAmp(amp1User("SPLIT"), "SPLIT", "1.6");
    auto head = create("SPLIT");
    ASSERT_TRUE(head);
    EXPECT_EQ(blockIds(head->amp.AmpHead()), (std::vector<std::string>{"zema.preamp", "zema.tonestack", "zema.poweramp"}));
    EXPECT_EQ(blockIds(head->amp.AmpCab()), (std::vector<std::string>{"zema.cab", "zema.eq", "zema.toneMatching"}));
    EXPECT_EQ(head->headChain.blockCount(), 3);
    EXPECT_EQ(head->cabChain.blockCount(), 3);
    EXPECT_EQ(head->amp.previewCabType(), 250);
    EXPECT_EQ(head->getNumParameters(), 3);
    EXPECT_FLOAT_EQ(head->getParameter(0), 0.5f);
    EXPECT_EQ(head->getParameter(1), 0.0f) << "a control of a cab block is not found while the amp has a head";
    head->setParameter(0, 0.75f);
    EXPECT_FLOAT_EQ(head->getParameter(0), 0.75f);
    // Values above the range are clamped: 7 is stored as 1. The NaN that follows is ignored, so
    // the parameter still reads 1.
    head->setParameter(0, 7.0f);
    EXPECT_FLOAT_EQ(head->getParameter(0), 1.0f);
    head->setParameter(0, std::nanf(""));
    EXPECT_FLOAT_EQ(head->getParameter(0), 1.0f);
    // Three parameters mean indexes 0 to 2. Index 3 reads as 0 and index -1 as empty text, without
    // a failure.
    EXPECT_EQ(head->getParameter(3), 0.0f);
    EXPECT_EQ(head->getParameterText(-1), L"");

    // The head plays its three blocks, the cab effect its three (one of them off).
    ov::audioprocessor::BlockBuffers in, out;
    in.size(0, 16, false);
    in.size(1, 16, false);
    out.size(0, 16, true);
    out.size(1, 16, true);
    // A ramp from 0 to 0.15 on both channels, so sample 5 goes in as 0.05 and must come out as 0.4
    // once all three head blocks have run in series.
    for (int i = 0; i < 16; ++i) in[0].data[i] = in[1].data[i] = 0.01f * float(i);
    ProcessParam p;
    p.channels = 2;
    p.in = in.data();
    p.out = out.data();
    ASSERT_TRUE(head->Process(&p));
    EXPECT_FLOAT_EQ(out[0].data[5], 0.05f * 8.0f);
    // A deactivated effect answers false from Process, and Activate brings it back without loading
    // the amp again.
    head->Deactivate();
    EXPECT_FALSE(head->Process(&p));
    head->Activate(true);
    EXPECT_TRUE(head->Process(&p));

    // The same folder loaded a second time, now for its other part. Only the part name differs,
    // and it decides which chain plays and which parameters are shown.
    auto cab = create("SPLIT", "AmpCab");
    ASSERT_TRUE(cab);
    EXPECT_EQ(cab->part, 1);
    EXPECT_EQ(cab->getNumParameters(), 16) << "the cab part shows the speaker-choice block's parameters";
    EXPECT_FLOAT_EQ(cab->getParameter(0), 0.25f);
    // The request is reused with one channel. Process has to accept mono and leave the channel
    // count at 1.
    p.channels = 1;
    ASSERT_TRUE(cab->Process(&p));
    EXPECT_EQ(p.channels, 1);
}

// Writing the amp joins head and cab into one list again, head first, so the EQ, second in the cab
// part, lands at index 4. Switching off the preamp does not reach the stored state, while
// switching off the EQ does.
TEST_F(FirstGeneration, JoiningRestoresTheLoadedStateOfCoreBlocksOnly) {
    writeAmp(amp1User("JOIN"), "JOIN", "1.6");
    auto fx = create("JOIN");
    ASSERT_TRUE(fx);
    fx->amp.block("zema.preamp")->deactivate();
    fx->amp.block("zema.eq")->deactivate();
    const Json::Value out = fx->amp.serializeToJson();
    const Json::Value& items = out["sigPath"]["blocks"]["items"];
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0]["isActive"], true) << "the preamp is stored as loaded";
    EXPECT_EQ(items[4]["isActive"], false) << "the EQ keeps its current state";
}

TEST_F(FirstGeneration, SaveRenameAndReloadKeepTheFiles) {
    writeAmp(amp1User("KEEP"), "KEEP", "1.4");
    auto fx = create("KEEP");
    ASSERT_TRUE(fx);
    const float migrated = fx->amp.block("zema.eq")->paramValueForIndex(1);
    // The 1.4 amp is upgraded while loading. The expected value repeats the mixed precision of the
    // calculation: 0.5 times 0.4 in float, plus 0.3 in double, then narrowed to float, about 0.5.
    EXPECT_FLOAT_EQ(migrated, float(double(0.5f * 0.4f) + 0.3));
    fx->amp.set("ampName", __OVValue__(std::string("Clean")));
    // Saving stamps version 1.6 on an amp loaded as 1.4, so the next load does not apply the
    // upgrade again. The description is built from the current ampName.
    ASSERT_TRUE(fx->amp.save(""));
    Json::Value meta = parse(apptest::slurp(amp1User("KEEP") / "meta.json"));
    EXPECT_EQ(meta["description"], "description for Clean");
    EXPECT_EQ(meta["version"], "1.6");
    EXPECT_EQ(meta["displayName"], "Clean");
    EXPECT_EQ(apptest::slurp(amp1User("KEEP") / "icon.png"), "PNG-KEEP") << "an empty icon leaves the picture";

    // A rename touches displayName in the meta file only. The description there and ampName in
    // memory keep the old name until the amp is loaded again.
    ASSERT_TRUE(fx->amp.rename("Bright"));
    meta = parse(apptest::slurp(amp1User("KEEP") / "meta.json"));
    EXPECT_EQ(meta["displayName"], "Bright");
    EXPECT_EQ(meta["version"], "1.6");
    EXPECT_EQ(meta["description"], "description for Clean");
    EXPECT_EQ(fx->amp.getStr("ampName"), "Clean");

    // A meta file that does not parse is not replaced by a rename.
    const std::string saved = apptest::slurp(amp1User("KEEP") / "meta.json");
    apptest::spit(amp1User("KEEP") / "meta.json", "{ broken");
    EXPECT_FALSE(fx->amp.rename("Lost"));
    EXPECT_EQ(apptest::slurp(amp1User("KEEP") / "meta.json"), "{ broken");
    // The good meta file is put back because the reload below reads the new name from it.
    apptest::spit(amp1User("KEEP") / "meta.json", saved);

    auto again = create("KEEP");
    ASSERT_TRUE(again);
    EXPECT_FLOAT_EQ(again->amp.block("zema.eq")->paramValueForIndex(1), migrated) << "no second level upgrade";
    EXPECT_EQ(again->amp.getStr("ampName"), "Bright");
}

TEST_F(FirstGeneration, SaveWritesTheIconAndFailsWhenAFileCannotBeWritten) {
    writeAmp(amp1User("ICON"), "ICON", "1.6");
    auto fx = create("ICON");
    ASSERT_TRUE(fx);
    // The icon arrives as base64 and is stored as decoded bytes, here "PNG!". Reading it back
    // encodes it again behind a data URL prefix.
    ASSERT_TRUE(fx->amp.save("UE5HIQ=="));
    EXPECT_EQ(apptest::slurp(amp1User("ICON") / "icon.png"), "PNG!");
    EXPECT_EQ(AmpModel::iconOfAmpWithId("ICON"), "data:image/png;base64,UE5HIQ==");

    // data.json cannot be replaced: save answers false and the other files stay as they were.
    const std::string meta = apptest::slurp(amp1User("ICON") / "meta.json");
    const std::string tmpl = apptest::slurp(amp1User("ICON") / "template.json");
    fs::remove(amp1User("ICON") / "data.json");
    // A directory that is not empty now sits at the file's path, so neither opening it for writing
    // nor renaming a file over it can succeed.
    fs::create_directories(amp1User("ICON") / "data.json" / "x");
    fx->amp.set("ampName", __OVValue__(std::string("Other")));
    EXPECT_FALSE(fx->amp.save("UE5HIQ=="));
    EXPECT_EQ(apptest::slurp(amp1User("ICON") / "meta.json"), meta);
    EXPECT_EQ(apptest::slurp(amp1User("ICON") / "template.json"), tmpl);
}

// One loaded amp is used throughout and only its ampId is swapped, so save, rename and remove are
// seen to judge the id they hold at the time of the call.
TEST_F(FirstGeneration, UnsafeIdsAndFactoryAmpsAreRefused) {
    writeAmp(factoryAmps() / "FACTORY", "FACTORY", "1.6");
    writeAmp(amp1User("SAFE"), "SAFE", "1.6");
    auto fx = create("SAFE");
    ASSERT_TRUE(fx);
    // Lists the paths under the test root at the moment of the call. It notices files that are
    // added or removed, not changed contents.
    const auto before = [&] {
        std::vector<std::string> all;
        for (const auto& e : fs::recursive_directory_iterator(root.root)) all.push_back(e.path().string());
        return all;
    };
    const auto files = before();
    // A path that climbs out, one with a separator, and an empty id. Each could point outside a
    // single amp folder, or at the folder holding all of them.
    for (const char* bad : {"../x", "a/b", ""}) {
        SCOPED_TRACE(bad);
        fx->amp.set("ampId", __OVValue__(std::string(bad)));
        EXPECT_FALSE(fx->amp.save(""));
        EXPECT_FALSE(fx->amp.rename("N"));
        fx->amp.remove();
        EXPECT_EQ(before(), files);
    }
    fx->amp.set("ampId", __OVValue__(std::string("FACTORY")));
    fx->amp.remove();
    EXPECT_TRUE(fs::exists(factoryAmps() / "FACTORY" / "meta.json"));
    EXPECT_FALSE(fx->amp.rename("N"));
    EXPECT_EQ(before(), files);

    // With the proper id back, remove works on the same object, which shows that the earlier
    // refusals came from the id.
    fx->amp.set("ampId", __OVValue__(std::string("SAFE")));
    fx->amp.remove();
    EXPECT_FALSE(fs::exists(amp1User("SAFE")));
}

TEST_F(FirstGeneration, TagsIconsAndBackground) {
    writeAmp(amp1User("TAGS"), "TAGS", "1.6");
    // The tag is an empty file whose presence marks the amp as the user's own.
    apptest::spit(amp1User("TAGS") / AmpBaseModel::userTag(), "");
    auto fx = create("TAGS");
    ASSERT_TRUE(fx);
    EXPECT_TRUE(fx->amp.isCustom());
    EXPECT_FALSE(fx->amp.isDownloaded());
    EXPECT_TRUE(fx->amp.getBool("isCustomOrDownloaded"));
    EXPECT_EQ(fx->amp.getBackgroundImgPath(), "");
    // The background is looked up at each call, so a picture added after loading is found without
    // a reload.
    apptest::spit(amp1User("TAGS") / "background.png", "B");
    EXPECT_EQ(fx->amp.getBackgroundImgPath(), (amp1User("TAGS") / "background.png").string());
    EXPECT_EQ(fx->amp.panel()->getStr("iconImage"), AmpModel::iconOfAmpWithPack(amp1User("TAGS").string()));
    EXPECT_EQ(AmpModel::iconOfAmpWithPack(""), "");
    EXPECT_EQ(fx->amp.createAmpCabIcon(), "data:image/png;base64,");
    EXPECT_EQ(fx->amp.createAmpHeadIcon().rfind("data:image/png;base64,", 0), 0u);
}

// The type comes from parameter 0 of zema.cab: 0.25 gives 250. An impulse loader ahead of the cab
// gives -1, and zema.cab2 gives 0 even with the same parameter.
TEST_F(FirstGeneration, PreviewCabType) {
    struct Case {
        const char* items;
        int type;
    } cases[] = {
        {R"([{"id": "zema.cab", "params": [{"id": 0, "value": 0.25}]}])", 250},
        {R"([{"id": "zema.IRLoader"}, {"id": "zema.cab", "params": [{"id": 0, "value": 0.25}]}])", -1},
        {R"([{"id": "zema.cab2", "params": [{"id": 0, "value": 0.25}]}])", 0},
    };
    AmpModel amp;
    amp.init();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items);
        // One model takes all three lists in turn, so each read has to replace the blocks of the
        // one before. The closing braces end blocks, sigPath and the root object.
        amp.deserializeJson(parse(std::string(R"({"sigPath": {"blocks": {"items": )") + c.items + "}}}"));
        EXPECT_EQ(amp.previewCabType(), c.type);
    }
}
