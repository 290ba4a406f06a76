/*
 * Checks how effect and amp descriptors parse their names and turn them into effect objects. The
 * plain tests ask descriptors for product id, kind and amp id, and compare version texts. The
 * creation tests write pack files to disk, install a build hook in the static buildMaker and call
 * createFx, which then drives a build double through the pack steps. The doubles write what they
 * were asked into a record owned by the test, since the double itself is gone once createFx
 * returns. The hooks are static, so the fixture must clear them after each test.
 */
#include "EngineTestSupport.h"
#include "FlowTestSupport.h"

#include "app/AmpHelpers.h"
#include "dsp/framework/MultiChannelFx.h"
#include "engine/CFx.h"
#include "engine/EffectCatalogue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using flowtest::spit;

namespace {

TEST(Descriptors, NamesKindsAndProductIds) {
    FxDescriptor eq(L"ZA2.EQ4");
    EXPECT_EQ(eq.productId(), L"ZA2.EQ4");
    std::unique_ptr<CFx> fx(eq.createFx());
    ASSERT_NE(fx, nullptr);
    auto* holder = dynamic_cast<DSPLib::MultiChannelFx*>(fx->dspFx());
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->channels(), 2);
    EXPECT_FALSE(fx->IsActive());
    // The statement covers both the constructor and createFx, so the exception may come from
    // either. What counts is that an unknown name gives an exception and not a null effect.
    EXPECT_THROW(FxDescriptor(L"No.Such.Fx").createFx(), std::invalid_argument);

    struct AmpCase { const char* part; int kind; };
    // The kind comes from the second argument alone: the name is the same in both rounds, yet
    // AmpHead gives 0 and AmpCab gives 1.
    for (AmpCase c : {AmpCase{"AmpHead", 0}, AmpCase{"AmpCab", 1}}) {
        EXPECT_EQ(ZemaAmpDescriptor(L"A@@x", c.part).kind(), c.kind) << c.part;
        EXPECT_EQ(ZemaAmp2Descriptor(L"A##AMP2@@x", c.part).kind(), c.kind) << c.part;
    }
    EXPECT_EQ(ZemaAmpDescriptor(L"A", "AmpHead").productId(), L"ZemaAmp");
    EXPECT_EQ(ZemaAmp2Descriptor(L"A", "AmpHead").productId(), L"ZemaAmp2");

    struct IdCase { const wchar_t* name; std::string first, second; };
    // The first generation cuts the name at "@@". The second cuts at "##" when there is one and
    // otherwise at "@@". So A@@B##C yields A for the first and A@@B for the second, and a name
    // with neither mark is returned whole.
    for (IdCase c : {IdCase{L"ID@@AmpCab", "ID", "ID"}, IdCase{L"ID##AMP2@@AmpHead", "ID##AMP2", "ID"},
                     IdCase{L"PLAIN", "PLAIN", "PLAIN"}, IdCase{L"A@@B##C", "A", "A@@B"}}) {
        EXPECT_EQ(ZemaAmpDescriptor(c.name, "AmpHead").ampId(), c.first);
        EXPECT_EQ(ZemaAmp2Descriptor(c.name, "AmpHead").ampId(), c.second);
    }

    const ZemaDelayDescriptor delay(L"d");
    const ZemaModulationDescriptor mod(L"m");
    EXPECT_EQ(delay.productId(), L"ZemaDelay");
    EXPECT_EQ(delay.productId().size(), 9u);
    EXPECT_EQ(mod.productId(), L"ZemaModulation");
    EXPECT_EQ(mod.productId().size(), 14u);
    EXPECT_EQ(ZemaDistDescriptor(L"p").productId(), L"ZemaDistortion");
}

TEST(Descriptors, VersionTextsCompareByTheirParts) {
    struct Case { const char* a; const char* b; int cmp; };
    // Parts compare as numbers, so 1.10 beats 1.6 because 10 > 6, though as text it would sort
    // lower. Absent parts count as zero (1.6.0 equals 1.6), and an empty text ranks below 1.6. The
    // result must be exactly -1, 0 or 1.
    for (Case c : {Case{"1.7", "1.6", 1}, Case{"1.6", "1.6", 0}, Case{"1.6.0", "1.6", 0}, Case{"1.10", "1.6", 1},
                   Case{"1.5.9", "1.6", -1}, Case{"", "1.6", -1}, Case{"2", "1.6", 1}})
        EXPECT_EQ(compareVersionText(c.a, c.b), c.cmp) << c.a << " vs " << c.b;
}

// The amp models' exception value, as the double throws it.
enum class DoubleAmpError { NeedNewVersion = 0, InvalidFormat = 1 };

// What creation asked of the amp under construction; outlives the build.
struct AmpRecord {
    std::string seenFolder, identity;
    std::vector<std::string> calls;
    Json::Value data, tmpl;
};

struct AmpBuildDouble : IZemaAmpBuild {
    // Assigning a fresh record wipes what an earlier creation left, so each build starts from
    // empty lists. The assignment keeps the record's members in place, so references to them stay
    // valid.
    AmpBuildDouble(ZemaAmpDescriptor& d, AmpRecord& r) : effect(new CFx(&d, nullptr)), rec(r) { rec = AmpRecord(); }
    std::string versionInPack(const std::string& folder) override {
        seenFolder = folder;
        // The version is really read from the pack on disk, so the check under test depends on the
        // meta.json the test wrote. Id, name and icon are fixed texts instead.
        return ZemaAmpHelper::versionOfZemaAmpInPack(folder);
    }
    std::string idInPack(const std::string&) override { return "pack-id"; }
    std::string nameInPack(const std::string&) override { return "Pack Name"; }
    std::string iconWithPack(const std::string&) override { return "data:image/png;base64,AA=="; }
    void setIdentity(const std::string& icon, const std::string& id, const std::string& name) override {
        identity = icon + "|" + id + "|" + name;
    }
    void removeReverbNoiseGate(Json::Value&) override { calls.push_back("removeReverbNoiseGate"); }
    void migrateAmpEQLevelValue(Json::Value&, const std::string& version) override {
        calls.push_back("migrate " + version);
    }
    void deserializeJson(const Json::Value& d) override {
        data = d;
        calls.push_back("deserialize");
    }
    void deserializeTemplate(const Json::Value& t) override {
        tmpl = t;
        calls.push_back("template");
    }
    [[noreturn]] void throwModelError(int value) override { throw DoubleAmpError(value); }
    // Hands ownership to the caller and leaves the unique_ptr empty, so destroying the double does
    // not delete the effect.
    CFx* release() override { return effect.release(); }

    std::unique_ptr<CFx> effect;
    AmpRecord& rec;
    // These references are bound through rec, so rec has to stay declared above them: members are
    // initialised in declaration order.
    std::string& seenFolder = rec.seenFolder;
    std::string& identity = rec.identity;
    std::vector<std::string>& calls = rec.calls;
    Json::Value& data = rec.data;
    Json::Value& tmpl = rec.tmpl;
};

struct Amp2Record {
    std::map<std::string, std::string> idToPath, pathToCategory;
    // Starts as true so that finding false later proves setRemote(false) was called.
    bool remote = true;
    std::vector<std::string> loaded;
};

struct Amp2BuildDouble : IZemaAmp2Build {
    Amp2BuildDouble(ZemaAmp2Descriptor& d, Amp2Record& r) : effect(new CFx(&d, nullptr)), rec(r) { rec = Amp2Record(); }
    void replaceCategoryMaps(std::map<std::string, std::string> a, std::map<std::string, std::string> b) override {
        idToPath = std::move(a);
        pathToCategory = std::move(b);
    }
    bool hasCategoryLookup() override { return true; }
    std::string categoryPathOf(const std::string& id) override {
        auto it = idToPath.find(id);
        // An id that is not in the map gives an empty path, not an error.
        return it == idToPath.end() ? std::string() : it->second;
    }
    void setRemote(bool r) override { remote = r; }
    void loadWithPack(const std::string& folder) override { loaded.push_back(folder); }
    CFx* release() override { return effect.release(); }

    std::unique_ptr<CFx> effect;
    Amp2Record& rec;
    std::map<std::string, std::string>& idToPath = rec.idToPath;
    std::map<std::string, std::string>& pathToCategory = rec.pathToCategory;
    bool& remote = rec.remote;
    std::vector<std::string>& loaded = rec.loaded;
};

class AmpCreation : public ::testing::Test {
protected:
    // The hooks hold lambdas that refer to the fixture or to locals of a test body. Left in place
    // they would dangle in the next test, and NoAmpEffectsNoAmp relies on finding them empty.
    void TearDown() override {
        ZemaAmpDescriptor::buildMaker = nullptr;
        ZemaAmp2Descriptor::buildMaker = nullptr;
    }
    fs::path userAmp1(const std::string& id) { return fs::path(ZemaAmpHelper().docGlobalPresets()) / id; }
    // The id and version go into the JSON text unescaped, so they must not contain quotes or
    // backslashes. A second call with the same id replaces both files.
    void amp1(const std::string& id, const std::string& version, const std::string& data) {
        spit(userAmp1(id) / "meta.json", "{\"id\":\"" + id + "\",\"version\":\"" + version + "\"}");
        spit(userAmp1(id) / "data.json", data);
    }
    // Creates through the hook; the double of the last creation stays readable.
    std::unique_ptr<CFx> create1(const std::wstring& name) {
        ZemaAmpDescriptor d(name, "AmpCab");
        ZemaAmpDescriptor::buildMaker = [this](ZemaAmpDescriptor& desc) {
            return std::make_unique<AmpBuildDouble>(desc, record1);
        };
        return std::unique_ptr<CFx>(d.createFx());
    }
    flowtest::TempProduct product;
    AmpRecord record1;
    AmpRecord* last1 = &record1;
};

// Only the first item carries a selected flag; the second has none. The leading comment makes the
// parser prove that it accepts comments.
const char* kAmpData = R"({ // comments are allowed
  "sigPath": {"blocks": {"items": [{"id": "zema.preamp", "selected": true}, {"id": "zema.cab2"}]}}})";

TEST_F(AmpCreation, FirstGenerationChecksTheVersionThenLoads) {
    struct Case { const char* version; bool loads; };
    for (Case c : {Case{"1.7", false}, Case{"1.10", false}, Case{"1.6", true}, Case{"1.5", true}}) {
        SCOPED_TRACE(c.version);
        amp1("AMPX", c.version, kAmpData);
        spit(userAmp1("AMPX") / "template.json", "{\"panel\": 1}");
        if (!c.loads) {
            try {
                create1(L"AMPX@@AmpCab");
                ADD_FAILURE() << "a newer amp must be refused";
            } catch (DoubleAmpError e) {
                // Value 0 is NeedNewVersion. 1.10 is refused like 1.7 because its second part is
                // the number ten.
                EXPECT_EQ(int(e), 0);
            }
            continue;
        }
        auto fx = create1(L"AMPX@@AmpCab");
        ASSERT_NE(fx, nullptr);
        EXPECT_EQ(last1->seenFolder, userAmp1("AMPX").string());
        EXPECT_EQ(last1->identity, "data:image/png;base64,AA==|pack-id|Pack Name");
        // The order matters: both corrections to the data come before deserialize, so the model
        // receives the corrected tree. The template follows last.
        const std::vector<std::string> order = {"removeReverbNoiseGate", std::string("migrate ") + c.version, "deserialize",
                                                "template"};
        EXPECT_EQ(last1->calls, order);
        // Every item must end up false, including the one that had no selected flag in the file.
        for (const auto& item : last1->data["sigPath"]["blocks"]["items"]) EXPECT_EQ(item["selected"], false);
        EXPECT_EQ(last1->tmpl["panel"], 1);
    }
}

TEST_F(AmpCreation, FirstGenerationRefusesABrokenDataFile) {
    amp1("AMPY", "1.6", "{ not json");
    try {
        create1(L"AMPY@@AmpHead");
        ADD_FAILURE() << "an invalid data file must be refused";
    } catch (DoubleAmpError e) {
        // The version 1.6 passes the check, so the failure can only come from the data: value 1,
        // InvalidFormat.
        EXPECT_EQ(int(e), 1);
    }
    // Without a template the amp still loads.
    amp1("AMPZ", "1.6", kAmpData);
    auto fx = create1(L"AMPZ@@AmpHead");
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(last1->calls.back(), "deserialize");
}

TEST_F(AmpCreation, SecondGenerationFindsTheBundleBeforeTheUser) {
    // ID is listed under two categories to test which wins, and SHARED is also in the bundle's
    // list below to test which place is searched first.
    const std::string cate = R"([{"category": "Clean", "category_path": "clean", "amps": [{"id": "ID"}, {"id": "SHARED"}]},
                                 {"category": "Lead", "category_path": "lead", "amps": [{"id": "ID"}]}])";
    spit(fs::path(ZemaAmp2Helper().docGlobalPresets()) / "cate.json", cate);
    spit(fs::path(ZemaAmp2Helper::bundleFactoryDefaultAmps()) / "cate.json",
         R"([{"category": "Factory", "category_path": "f", "amps": [{"id": "SHARED"}]}])");
    Amp2Record record;
    Amp2Record* last = &record;
    ZemaAmp2Descriptor::buildMaker = [&](ZemaAmp2Descriptor& d) { return std::make_unique<Amp2BuildDouble>(d, record); };
    struct Case { const wchar_t* name; std::string folder; };
    const std::string user = ZemaAmp2Helper().docGlobalPresets();
    // A user pack lies below its category path (clean/ID), a bundled one directly below the bundle
    // folder. An unknown id loads nothing, but createFx still returns an effect.
    for (Case c : {Case{L"ID##AMP2@@AmpHead", user + "/clean/ID"},
                   Case{L"SHARED##AMP2@@AmpCab", ZemaAmp2Helper::bundleFactoryDefaultAmps() + "/SHARED"},
                   Case{L"UNKNOWN##AMP2@@AmpHead", ""}}) {
        ZemaAmp2Descriptor d(c.name, "AmpHead");
        std::unique_ptr<CFx> fx(d.createFx());
        ASSERT_NE(fx, nullptr);
        ASSERT_NE(last, nullptr);
        EXPECT_FALSE(last->remote);
        EXPECT_EQ(last->loaded, c.folder.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.folder});
        // The category maps come from the user's list and are filled in all three rounds, even
        // when the pack is bundled or unknown.
        EXPECT_EQ(last->pathToCategory.at("lead"), "Lead");
        EXPECT_EQ(last->idToPath.at("ID"), "clean"); // the first listing wins
    }
}

TEST_F(AmpCreation, NoAmpEffectsNoAmp) {
    ZemaAmpDescriptor d(L"A@@AmpHead", "AmpHead");
    // With no hook installed createFx returns null and does not throw, so callers have to test the
    // result.
    EXPECT_EQ(d.createFx(), nullptr);
    ZemaAmp2Descriptor d2(L"A##AMP2@@AmpHead", "AmpHead");
    EXPECT_EQ(d2.createFx(), nullptr);
}

} // namespace
