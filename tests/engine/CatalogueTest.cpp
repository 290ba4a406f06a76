/*
 * Checks which effect descriptors a flow model puts into an FxDescriptorManager, what they create
 * and which of them become the model's defaults. Most tests write small JSON files into a
 * temporary product, let fill() scan them into a new manager, and then ask that manager by id; the
 * files must exist before fill() runs. The first two tests write nothing and use the manager the
 * model builds for itself. The pedal folder names and path tables are static members of
 * ZemaDistortionHelper, shared by the whole process, so the fixture clears them around each test.
 */
#include "EngineTestSupport.h"
#include "FlowTestSupport.h"

#include "app/AmpHelpers.h"
#include "app/PedalHelper.h"
#include "app/ZemaZa2Helper.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/MultiChannelFx.h"
#include "engine/EffectCatalogue.h"
#include "engine/RuvoSoundFlowModel.h"
#include "platform/paths/Paths.h"

#include <gtest/gtest.h>

#include <memory>

namespace fs = std::filesystem;
using flowtest::spit;

namespace {

// A null descriptor becomes a readable text, so a default that was not set fails the comparison
// instead of crashing the test.
std::string id(IFxDescriptor* d) { return d ? ov::engine::toUtf8(d->name()) : std::string("<none>"); }

class Catalogue : public ::testing::Test {
protected:
    // The two folder vectors run in parallel: flag i tells whether name i is a full path. They are
    // cleared together here and in TearDown, so that their lengths stay equal and nothing passes
    // from one test to the next.
    void SetUp() override {
        ZemaDistortionHelper::m_distFolderNames.clear();
        ZemaDistortionHelper::m_distFolderNameIsFullPath.clear();
        for (auto& t : ZemaDistortionHelper::m_IdMappingFullPathTable) t.clear();
        docs = ov::platform::documentsDir();
    }
    void TearDown() override {
        ZemaDistortionHelper::m_distFolderNames.clear();
        ZemaDistortionHelper::m_distFolderNameIsFullPath.clear();
        for (auto& t : ZemaDistortionHelper::m_IdMappingFullPathTable) t.clear();
    }
    // The defaults are set to null first, so the checks see what this scan chose and not what the
    // model's construction left there. The manager belongs to the fixture and outlives the test's
    // local flow, which holds pointers to its descriptors.
    void fill(RuvoSoundFlowModel& flow) {
        manager = std::make_unique<FxDescriptorManager>();
        flow.defaultZemaAmpHead = flow.defaultZemaAmpCab = flow.defaultAmpHead = flow.defaultAmpCab = nullptr;
        flow.defaultDist = flow.defaultDelay = flow.defaultModulation = nullptr;
        flow.initFxDescriptors(manager.get());
    }
    // An empty pedalId writes a meta.json that has a name but no id, for the case of a folder that
    // must be skipped.
    void pedal(const fs::path& bank, const std::string& folder, const std::string& pedalId) {
        spit(bank / folder / "meta.json", pedalId.empty() ? "{\"name\":\"x\"}" : "{\"id\":\"" + pedalId + "\"}");
    }
    flowtest::TempProduct product;
    fs::path docs;
    std::unique_ptr<FxDescriptorManager> manager;
};

} // namespace

TEST_F(Catalogue, ListsAndCreatesEveryRegistryEffect) {
    RuvoSoundFlowModel flow;
    FxDescriptorManager* m = flow.descriptorManager();
    int created = 0;
    for (const std::string& fxId : DSPLib::GetFxIds()) {
        IFxDescriptor* d = m->getFxProvider(fxId);
        // Ids that start with "RUVE." are in the registry but must have no descriptor. compare(0,
        // 5, ...) also works on ids shorter than five characters, which simply do not match.
        if (fxId.compare(0, 5, "RUVE.") == 0) {
            EXPECT_EQ(d, nullptr) << fxId;
            continue;
        }
        ASSERT_NE(d, nullptr) << fxId;
        EXPECT_EQ(id(d), fxId);
        EXPECT_EQ(d->productId(), d->name());
        std::unique_ptr<CFx> fx(d->createFx());
        ASSERT_TRUE(fx) << fxId;
        // The effect must point back to the very descriptor that made it, not to an equal one.
        EXPECT_EQ(fx->descriptor(), d);
        ++created;
    }
    // Without this check an empty registry would pass, as the loop would test nothing. The loop
    // below looks from the other side, for descriptors that should not be listed.
    EXPECT_GT(created, 0);
    for (const auto& [name, d] : m->descriptors()) EXPECT_NE(name.compare(0, 5, "RUVE."), 0) << name;
}

TEST_F(Catalogue, CabinetsAndExpansionHeadsGetTheirDescriptors) {
    RuvoSoundFlowModel flow;
    FxDescriptorManager* m = flow.descriptorManager();
    for (const char* cab : {"zema.cab2", "zema.cab2celestion", "zema.IRLoader", "ZA2.KorvexCab"}) {
        if (!DSPLib::IsFxAvailable(cab)) continue;
        // The cast gives null both for a missing descriptor and for one of the wrong type, so one
        // check covers both.
        auto* d = dynamic_cast<FxAmpCabDescriptor*>(m->getFxProvider(cab));
        ASSERT_NE(d, nullptr) << cab;
        EXPECT_EQ(id(d), cab);
        std::unique_ptr<CFx> fx(d->createFx());
        auto* c = dynamic_cast<FxAmpCab*>(fx.get());
        ASSERT_NE(c, nullptr);
        // The cabinet is not marked as stereo out, yet the DSP effect inside it must still be
        // wrapped for two channels.
        EXPECT_FALSE(c->stereoOut);
        auto* multi = dynamic_cast<DSPLib::MultiChannelFx*>(c->dspFx());
        ASSERT_NE(multi, nullptr);
        EXPECT_EQ(multi->channels(), 2);
    }
    for (const std::string& fxId : DSPLib::GetFxIds()) {
        if (!ZemaZa2Helper::isExpansionPackAmp(fxId)) continue;
        auto* d = dynamic_cast<FxAmpHeadDescriptor*>(m->getFxProvider(fxId));
        ASSERT_NE(d, nullptr) << fxId;
        std::unique_ptr<CFx> fx(d->createFx());
        auto* h = dynamic_cast<FxAmpHead*>(fx.get());
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(h->ampLink);
    }
}

TEST_F(Catalogue, AmpListMakesHeadAndCabDescriptorsAndDefaults) {
    // The type decides the descriptor: "ZemaAmp" gives A@@AmpHead and A@@AmpCab, "ZemaZa2" gives
    // second generation descriptors under the plain id (C7@@AmpHead), and "ZemaAmp2" adds a mark
    // to the id (D##AMP2@@AmpHead). "Pack" and "Amp" give none.
    spit(fs::path(ZemaAmpHelper::bundleFactoryDefaultAmps()) / "cate.json",
         R"({"c1":{"amps":[{"id":"P","type":"Pack"},{"id":"X","type":"Amp"},{"id":"A","type":"ZemaAmp"},
             {"id":"C7","type":"ZemaZa2"}]},"c2":{"amps":[{"id":"D","type":"ZemaAmp2"}]}})");
    // This file is an array of categories and its entry has no type; it counts as first
    // generation. The entry without a type in the next file counts as second generation, so there
    // the place of the file decides.
    spit(fs::path(ZemaAmpHelper().docPath()) / "cate.idx", R"([{"amps":[{"id":"A1"}]}])");
    spit(fs::path(ZemaAmp2Helper().docGlobalPresets()) / "cate.json", R"({"k":{"amps":[{"id":"B2"}]}})");
    RuvoSoundFlowModel flow;
    fill(flow);
    for (const char* n : {"A@@AmpHead", "A@@AmpCab", "A1@@AmpHead", "A1@@AmpCab"})
        EXPECT_NE(dynamic_cast<ZemaAmpDescriptor*>(manager->getFxProvider(n)), nullptr) << n;
    for (const char* n : {"C7@@AmpHead", "C7@@AmpCab", "D##AMP2@@AmpHead", "D##AMP2@@AmpCab", "B2##AMP2@@AmpHead",
                          "B2##AMP2@@AmpCab"})
        EXPECT_NE(dynamic_cast<ZemaAmp2Descriptor*>(manager->getFxProvider(n)), nullptr) << n;
    for (const char* n : {"P@@AmpHead", "X@@AmpHead", "X@@AmpCab"}) EXPECT_EQ(manager->getFxProvider(n), nullptr) << n;
    auto* cab = dynamic_cast<ZemaAmpDescriptorBase*>(manager->getFxProvider("A1@@AmpCab"));
    ASSERT_NE(cab, nullptr);
    EXPECT_TRUE(cab->isCab());
    // ampId() is the id from the list, without the "@@AmpCab" ending of the descriptor's name.
    EXPECT_EQ(cab->ampId(), "A1");
    EXPECT_EQ(cab->productId(), L"ZemaAmp");
    EXPECT_EQ(manager->getFxProvider("C7@@AmpHead")->productId(), L"ZemaAmp2");

    // The first fitting entry becomes the default: A comes before A1 from the second file, and C7
    // before D and B2.
    EXPECT_EQ(id(flow.defaultZemaAmpHead), "A@@AmpHead");
    EXPECT_EQ(id(flow.defaultZemaAmpCab), "A@@AmpCab");
    EXPECT_EQ(id(flow.defaultAmpHead), "C7@@AmpHead");
    EXPECT_EQ(id(flow.defaultAmpCab), "C7@@AmpCab");
    // No amp effect is built yet: creation fails cleanly.
    EXPECT_EQ(FxPool::sharedInstance().CreateFx(manager->getFxProvider("C7@@AmpHead"), true), nullptr);
}

TEST_F(Catalogue, SecondGenerationOnlyListFillsFirstGenerationDefaultWithLaterEntry) {
    spit(fs::path(ZemaAmpHelper::bundleFactoryDefaultAmps()) / "cate.json",
         R"({"c":{"amps":[{"id":"C7","type":"ZemaZa2"},{"id":"D","type":"ZemaAmp2"}]}})");
    spit(fs::path(ZemaAmpHelper().docPath()) / "cate.idx", "{ not json");
    RuvoSoundFlowModel flow;
    fill(flow);
    EXPECT_EQ(id(flow.defaultAmpHead), "C7@@AmpHead");
    // C7 has already taken the second generation default, and no "ZemaAmp" entry exists, so the
    // next one in the list, D, fills the first generation default. The broken cate.idx adds
    // nothing and does not stop the scan.
    EXPECT_EQ(id(flow.defaultZemaAmpHead), "D##AMP2@@AmpHead");
    EXPECT_EQ(id(flow.defaultZemaAmpCab), "D##AMP2@@AmpCab");
}

TEST_F(Catalogue, MalformedCategoryFilesAddNothing) {
    // In turn: an empty file, cut-off JSON, a bare number, an object where the amps array belongs,
    // and an array with a number and an entry whose id is itself an array.
    for (const char* text : {"", "[1,2", "42", R"({"c":{"amps":{"id":"A"}}})", R"({"c":{"amps":[7,{"id":[1]}]}})"}) {
        spit(fs::path(ZemaAmpHelper::bundleFactoryDefaultAmps()) / "cate.json", text);
        spit(fs::path(ZemaAmpHelper().docPath()) / "cate.idx", text);
        RuvoSoundFlowModel flow;
        fill(flow);
        // The cast is to the common base, so an amp descriptor of either generation, head or cab,
        // would be found.
        for (const auto& [name, d] : manager->descriptors())
            EXPECT_EQ(dynamic_cast<ZemaAmpDescriptorBase*>(d), nullptr) << text << " " << name;
    }
}

TEST_F(Catalogue, PedalFoldersFillTablesAndDescriptors) {
    fs::create_directories(docs / "ZEMA_Pedal" / "Distortion"); // current layout
    // Three kinds of folder: the main one, a full path and a second relative one. "Other" is there
    // to show that its pedals reach the path table but get no descriptor.
    ZemaDistortionHelper::m_distFolderNames = {"ZEMA_Pedal", "/abs/ignored", "Other"};
    ZemaDistortionHelper::m_distFolderNameIsFullPath = {false, true, false};
    const fs::path dist = docs / "ZEMA_Pedal" / "Distortion" / "GlobalPresets";
    pedal(dist / "user", "p1", "fuzz");
    pedal(dist / "factory", "p1f", "fuzz"); // the user bank's folder wins over "factory"
    pedal(dist / "user", "noid", "");
    pedal(docs / "Other" / "Distortion" / "GlobalPresets" / "b", "o", "onlyother");
    pedal(docs / "ZEMA_Pedal" / "Delay" / "GlobalPresets" / "b", "d", "echo");
    pedal(docs / "ZEMA_Pedal" / "Modulation" / "GlobalPresets" / "b", "m", "wobble");

    RuvoSoundFlowModel flow;
    fill(flow);
    EXPECT_NE(dynamic_cast<ZemaDistDescriptor*>(manager->getFxProvider("fuzz")), nullptr);
    EXPECT_EQ(manager->getFxProvider("onlyother"), nullptr);
    EXPECT_NE(dynamic_cast<ZemaDelayDescriptor*>(manager->getFxProvider("echo")), nullptr);
    EXPECT_NE(dynamic_cast<ZemaModulationDescriptor*>(manager->getFxProvider("wobble")), nullptr);
    EXPECT_EQ(id(flow.defaultDist), "fuzz");
    EXPECT_EQ(id(flow.defaultDelay), "echo");
    EXPECT_EQ(id(flow.defaultModulation), "wobble");
    auto& t = ZemaDistortionHelper::m_IdMappingFullPathTable;
    // Tables 0, 1 and 2 hold distortions, delays and modulations, each mapping a pedal id to its
    // folder. Both p1 and p1f carry the id "fuzz", and the entry must name the one from the user
    // bank.
    EXPECT_EQ(t[0]["fuzz"], (dist / "user" / "p1").string());
    EXPECT_EQ(t[0].count("onlyother"), 1u);
    EXPECT_EQ(t[1].count("echo"), 1u);
    EXPECT_EQ(t[0].count("echo"), 0u);
    EXPECT_EQ(t[2].count("wobble"), 1u);
    // "fuzz" and "onlyother" make two: the second "fuzz" folder shares its key, and the folder
    // without an id adds none.
    EXPECT_EQ(t[0].size(), 2u);
    EXPECT_EQ(manager->getFxProvider("fuzz")->productId(), L"ZemaDistortion");
}

TEST_F(Catalogue, LegacyPedalLayoutListsDistortionsOnly) {
    ZemaDistortionHelper::m_distFolderNames = {"ZEMA_Pedal"};
    ZemaDistortionHelper::m_distFolderNameIsFullPath = {false};
    // No ZEMA_Pedal/Distortion folder is created here, unlike in the test above, so the presets
    // directly under ZEMA_Pedal count as distortions and the Delay folder is passed over.
    pedal(docs / "ZEMA_Pedal" / "GlobalPresets" / "factory", "a", "old");
    pedal(docs / "ZEMA_Pedal" / "Delay" / "GlobalPresets" / "b", "d", "echo");
    RuvoSoundFlowModel flow;
    fill(flow);
    EXPECT_NE(dynamic_cast<ZemaDistDescriptor*>(manager->getFxProvider("old")), nullptr);
    EXPECT_EQ(manager->getFxProvider("echo"), nullptr);
}

TEST_F(Catalogue, EffectListFileAddsPedalPresets) {
    // Three good entries stand beside an unknown descriptor, a missing one, a numeric dspId, a
    // plain string, an fxList that is a number and a list item that is no object. The scan must
    // get past them and still list the good ones.
    spit(product.res / "HTML" / "Config" / "FxList.json",
         R"({"ZEMA_FX_2":[{"fxList":[{"dspId":"dp","descriptor":"ZemaDistortion"},{"dspId":"dl","descriptor":"ZemaDelay"},
            {"dspId":"md","descriptor":"ZemaModulation"},{"dspId":"zz","descriptor":"Other"},{"dspId":"nodesc"},
            {"dspId":7,"descriptor":"ZemaDelay"},"junk"]},{"fxList":5},3]})");
    RuvoSoundFlowModel flow;
    fill(flow);
    EXPECT_NE(dynamic_cast<ZemaDistDescriptor*>(manager->getFxProvider("dp")), nullptr);
    EXPECT_NE(dynamic_cast<ZemaDelayDescriptor*>(manager->getFxProvider("dl")), nullptr);
    EXPECT_NE(dynamic_cast<ZemaModulationDescriptor*>(manager->getFxProvider("md")), nullptr);
    EXPECT_EQ(manager->getFxProvider("zz"), nullptr);
    EXPECT_EQ(manager->getFxProvider("nodesc"), nullptr);
}
