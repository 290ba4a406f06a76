// Designed amps and pedals in preset documents, with small doubles behind the catalogue's
// factory hooks; the delegate's own operations; impulse-response data and records.
#include "PresetTestSupport.h"

#include "dsp/framework/MultiChannelFx.h"
#include "engine/CFxMidiDeco.h"
#include "engine/EffectCatalogue.h"
#include "engine/PresetDesigns.h"
#include "app/AmpHelpers.h"
#include "engine/SigpathPresetBuilder.h"

#include <gtest/gtest.h>

using presettest::parse;
using presettest::Rig;
namespace fs = std::filesystem;

namespace {

// Built on ZA2.EQ10, one of the ids fixtureIdsAvailable checks, so the skip in SetUp covers the
// doubles as well.
IFxCommon* playingDsp() {
    auto* dsp = new DSPLib::MultiChannelFx("ZA2.EQ10");
    dsp->setChannels(2);
    return dsp;
}

// Stands in for a designed amp: it keeps whatever the preset helper sets and hands the same values
// back when asked to serialize. A test can thus check both what a load delivered and what a save
// wrote.
class AmpDouble : public CFx, public ov::EmbeddableAmp {
public:
    AmpDouble(const IFxDescriptor* d, int part) : CFx(d, playingDsp()), part(part) {}
    int ampPart() const override { return part; }
    bool ampLinkStatus() const override { return link; }
    void setAmpLinkStatus(bool l) override { link = l; }
    Json::Value getMetaData() const override { return meta; }
    void setMetaData(const Json::Value& m) override { meta = m; }
    std::string backgroundUrl() const override { return background; }
    Json::Value serializeAmpModel() const override { return model; }
    Json::Value serializePanel() const override { return panel; }
    // Leaves two traces of the call: the version it was given, and a mark in the data that is
    // being migrated.
    void migrateAmpEQLevelValue(Json::Value& data, const std::string& version) override {
        migratedFrom = version;
        data["migrated"] = true;
    }
    void deserializeAmpModel(const Json::Value& data) override { model = data; }
    void deserializePanel(const Json::Value& p) override { panel = p; }
    void setAmpId(const std::string& id) override { ampId = id; }
    std::string ampName() const override { return "Double"; }
    std::string iconOfAmpWithId(const std::string&) const override { return {}; }
    void setIconImage(const std::string& i) override { icon = i; }

    // 0 for the head and 1 for the cabinet, as the factory in SetUp passes it.
    int part;
    // Starts true, so a false after loading can only have come through setAmpLinkStatus.
    bool link = true;
    Json::Value meta, model, panel;
    // The starting ampId differs from the ids in the documents, which shows whether a load called
    // setAmpId or left the amp alone.
    std::string background, ampId = "from-folder", icon, migratedFrom;
};

// The pedal counterpart of AmpDouble, storing and returning what it is given in the same way.
class PedalDouble : public CFx, public ov::EmbeddablePedal {
public:
    explicit PedalDouble(const IFxDescriptor* d) : CFx(d, playingDsp()) {}
    Json::Value getMetaData() const override { return meta; }
    void setMetaDataCache(const Json::Value& m) override { meta = m; }
    std::string backgroundImgUrl() const override { return {}; }
    Json::Value serializePedalModel() const override { return model; }
    Json::Value serializePanel() const override { return panel; }
    // Marks the very item it receives, so a test can see in the stored model which items were
    // passed through here.
    void letCompatibleWithOldPreset(Json::Value& item) override { item["upgraded"] = true; }
    void deserializePedalModel(const Json::Value& data) override { model = data; }
    void deserializePanel(const Json::Value& p) override { panel = p; }
    std::string ampName() const override { return name; }
    void setAmpName(const std::string& n) override { name = n; }
    void setAmpId(const std::string& id) override { ampId = id; }
    // Joins id and kind without a separator: id "PEDAL-1" with kind 0 gives "icon-PEDAL-10". An
    // empty id gives an empty string.
    std::string iconOfPresetWithId(const std::string& id, int kind) const override { return id.empty() ? "" : "icon-" + id + std::to_string(kind); }
    void setIconImage(const std::string& i) override { icon = i; }

    Json::Value meta, model, panel;
    std::string name, ampId, icon;
};

// A loader effect that plays through a built equaliser, for the impulse-response records.
class LoaderDescriptor : public FxDescriptor {
public:
    // This name is what documents write as dspId to get the loader.
    LoaderDescriptor() : FxDescriptor(L"zema.IRLoader") {}
    CFx* createFx() override { return new CFx(this, playingDsp()); }
};

// Each test gets a fresh rig whose catalogue holds a designed amp as head and cabinet, a
// distortion and a delay pedal, and the loader. The doubles come in through static factory hooks,
// which outlive the rig and so must be cleared after every test.
class ProductDesigns : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves rig null. TearDown still runs, and resetting an empty pointer does
        // nothing.
        if (!presettest::fixtureIdsAvailable()) GTEST_SKIP() << "an effect of the fixtures is not built";
        // Set before any document is loaded, since a designed amp or pedal is created through
        // these hooks.
        ZemaAmp2Descriptor::factory = [](ZemaAmp2Descriptor& d) -> CFx* { return new AmpDouble(&d, d.isCab() ? 1 : 0); };
        ZemaPedalDescriptor::factory = [](ZemaPedalDescriptor& d) -> CFx* { return new PedalDouble(&d); };
        rig = std::make_unique<Rig>();
        auto* m = rig->flow->descriptorManager();
        // The name joins the amp id, the ##AMP2 mark of a user amp and, after @@, the part.
        // Documents give only USERAMP and the AmpType, and the helper has to arrive at this full
        // name.
        m->AdoptDescriptor(new ZemaAmp2Descriptor(L"USERAMP##AMP2@@AmpHead", "AmpHead"));
        m->AdoptDescriptor(new ZemaAmp2Descriptor(L"USERAMP##AMP2@@AmpCab", "AmpCab"));
        // Kept in a member because PedalWithoutEmbeddedDesign later makes it the default
        // distortion.
        pedal = new ZemaDistDescriptor(L"PEDAL-1");
        m->AdoptDescriptor(pedal);
        m->AdoptDescriptor(new ZemaDelayDescriptor(L"DELAY-1"));
        m->AdoptDescriptor(new LoaderDescriptor());
    }
    void TearDown() override {
        // The rig goes before the hooks, so no chain is alive while the factories are null.
        rig.reset();
        ZemaAmp2Descriptor::factory = nullptr;
        ZemaPedalDescriptor::factory = nullptr;
    }
    // Looks through the CFxMidiDeco around a chain entry to the double inside. Gives null if the
    // entry has no decorator or wraps another type. The pointer is borrowed from the chain, so
    // fetch it again after another load.
    template <class T> T* inner(int i) {
        auto* d = dynamic_cast<CFxMidiDeco*>(rig->flow->chain->at(i));
        return d ? dynamic_cast<T*>(d->wrapped().get()) : nullptr;
    }
    std::unique_ptr<Rig> rig;
    IFxDescriptor* pedal = nullptr;
};

// Both entries name the same amp, but the only design object has id U1. It therefore matches the
// head and not the cabinet U2.
const char* kAmpDoc = R"({"sigPath": [
    {"dspId": "ZemaAmp2", "ampId": "USERAMP", "AmpType": "AmpHead", "id": "U1", "link": false, "active": true},
    {"dspId": "ZemaAmp2", "ampId": "USERAMP", "AmpType": "AmpCab", "id": "U2", "active": true}],
  "embedded": [{"EmbeddedType": "ZemaAmp2", "id": "U1", "ampId": "USERAMP", "ampData": {"gain": 0.4},
                "panelData": {"style": "x"}, "metaData": {"id": "USERAMP", "version": "1.9"}}]})";

} // namespace

TEST_F(ProductDesigns, AmpDesignIsRestoredAndOnlyTheHeadIsEmbedded) {
    ASSERT_TRUE(rig->load(kAmpDoc));
    auto* head = inner<AmpDouble>(0);
    auto* cab = inner<AmpDouble>(1);
    ASSERT_TRUE(head && cab);
    EXPECT_FALSE(head->link);
    // The version comes from metaData in the design object, not from the preset.
    EXPECT_EQ(head->migratedFrom, "1.9");
    EXPECT_EQ(head->model["gain"], 0.4);
    EXPECT_EQ(head->panel["style"], "x");
    EXPECT_EQ(head->ampId, "USERAMP");
    EXPECT_EQ(head->icon.rfind("data:image/png;base64,", 0), 0u);
    // No design object matches the cabinet: it keeps what it loaded, its id included.
    EXPECT_EQ(cab->ampId, "from-folder");
    EXPECT_TRUE(cab->model.isNull());

    const Json::Value doc = parse(rig->save());
    // Two designed amps are in the chain, yet one object is written: the cabinet adds none of its
    // own.
    ASSERT_EQ(doc["embedded"].size(), 1u);
    const Json::Value& e = doc["embedded"][0];
    EXPECT_EQ(e["EmbeddedType"], "ZemaAmp2");
    EXPECT_EQ(e["id"], "U1");
    EXPECT_EQ(e["ampId"], "USERAMP");
    // Loaded as 1.9 and saved as 2.0, so a saved document does not equal kAmpDoc.
    EXPECT_EQ(e["metaData"]["version"], "2.0");
    EXPECT_EQ(doc["sigPath"][0]["AmpType"], "AmpHead");
    EXPECT_EQ(doc["sigPath"][0]["link"], false);
    EXPECT_EQ(doc["sigPath"][1]["AmpType"], "AmpCab");
    EXPECT_EQ(doc["sigPath"][1]["ampId"], "USERAMP");

    Rig* first = rig.get();
    // The round trip starts from saved text for that reason: once saved, loading and saving again
    // must change nothing. Comparing parsed values keeps formatting out of it.
    const std::string text = first->save();
    ASSERT_TRUE(rig->load(text));
    EXPECT_EQ(parse(rig->save()), parse(text));
}

// With no design object there is no metadata to load. The chain entry must still name USERAMP,
// while the embedded object gets a null ampId and only a version.
TEST_F(ProductDesigns, AmpWithoutMetadataNamesItsInstalledAmp) {
    ASSERT_TRUE(rig->load(R"({"sigPath": [{"dspId": "ZemaAmp2", "ampId": "USERAMP", "AmpType": "AmpHead", "id": "U1"}]})"));
    const Json::Value doc = parse(rig->save());
    EXPECT_EQ(doc["sigPath"][0]["ampId"], "USERAMP");
    EXPECT_TRUE(doc["embedded"][0]["ampId"].isNull());
    EXPECT_EQ(doc["embedded"][0]["metaData"]["version"], "2.0");
    ASSERT_TRUE(rig->load(doc.toStyledString())); // finds the same amp again
}

// No descriptor is registered for OTHER, so creation itself fails and the whole load returns
// false. The log line shows that the provider lookup was the step that refused.
TEST_F(ProductDesigns, UnknownDesignedAmpIsRefused) {
    EXPECT_FALSE(rig->load(R"({"sigPath": [{"dspId": "ZemaAmp2", "ampId": "OTHER", "AmpType": "AmpHead"}]})"));
    EXPECT_TRUE(rig->logged("ConcreteSigPathPresetHelper::CreateFX error, cannot get provider via GetFxProvider"));
}

TEST_F(ProductDesigns, PedalDesignIsRestoredAndEmbedded) {
    const std::string text = R"({"sigPath": [{"dspId": "ZA2.TwinTaldo"},
        {"dspId": "ZemaDistortion", "distortionId": "PEDAL-1", "id": "P1", "active": true}],
      "embedded": [{"EmbeddedType": "ZemaPedal_Distortion", "id": "P1", "distortionId": "PEDAL-1",
        "distortionData": {"sigPath": {"blocks": {"items": [{"id": "a"}, {"id": "b"}]}}, "panelStyle": 1},
        "panelData": {"p": 1}, "metaData": {"id": "PEDAL-1", "displayName": "Fuzzy"}}]})";
    ASSERT_TRUE(rig->load(text));
    auto* p = inner<PedalDouble>(1);
    ASSERT_NE(p, nullptr);
    // Checks the second item, "b", to show that the upgrade goes past the first block.
    EXPECT_EQ(p->model["sigPath"]["blocks"]["items"][1]["upgraded"], true);
    EXPECT_EQ(p->name, "Fuzzy");
    EXPECT_EQ(p->ampId, "PEDAL-1");
    EXPECT_EQ(p->icon, "icon-PEDAL-10");
    // The pedal's id is also kept on the decorator, outside the wrapped effect.
    EXPECT_EQ(dynamic_cast<CFxMidiDeco*>(rig->flow->chain->at(1))->pedalDspId, "PEDAL-1");

    const Json::Value doc = parse(rig->save());
    ASSERT_EQ(doc["embedded"].size(), 1u);
    EXPECT_EQ(doc["embedded"][0]["EmbeddedType"], "ZemaPedal_Distortion");
    EXPECT_EQ(doc["embedded"][0]["distortionId"], "PEDAL-1");
    EXPECT_EQ(doc["sigPath"][1]["dspId"], "ZemaDistortion");
    EXPECT_EQ(doc["sigPath"][1]["distortionId"], "PEDAL-1");
    ASSERT_TRUE(rig->load(doc.toStyledString()));
    // The first save is the reference here too; the loaded text is never compared directly.
    EXPECT_EQ(parse(rig->save()), doc);
}

TEST_F(ProductDesigns, PedalWithoutEmbeddedDesign) {
    // The installed pedal of that id plays as it loaded.
    ASSERT_TRUE(rig->load(R"({"sigPath": [{"dspId": "ZA2.TwinTaldo"}, {"dspId": "ZemaDistortion", "distortionId": "PEDAL-1"}]})"));
    // Neither a design nor an installed pedal: the entry fails, and with it the preset.
    rig->flow->defaultDist = pedal;
    // With a default distortion set, the load gets past creation and fails only in ApplyPedalFx,
    // as the two log lines below confirm.
    EXPECT_FALSE(rig->load(R"({"sigPath": [{"dspId": "ZA2.TwinTaldo"}, {"dspId": "ZemaDistortion", "distortionId": "MISSING"}]})"));
    EXPECT_TRUE(rig->logged("ApplyPedalFx error, pedalFxData not exist"));
    EXPECT_TRUE(rig->logged("ConcreteSigPathPresetHelper::SetCFXProductParameter error, ApplyPedalFx Dist failed"));
}

// Calls the helper directly, without a chain, to pin down which parameter and type values it
// stores and which it accepts without effect.
TEST_F(ProductDesigns, DelegateParametersAndTypes) {
    ov::ConcreteSigPathPresetHelper& h = *rig->helper;
    std::unique_ptr<CFx> delay = h.CreateFX(parse(R"({"dspId": "ZemaDelay", "delayId": "DELAY-1"})"));
    ASSERT_NE(delay, nullptr);
    const float before = delay->getParameter(6);
    // For this delay, index 6 reports success but keeps its old value, while index 5 really
    // changes. The return value alone does not tell the two apart.
    EXPECT_TRUE(h.SetCFXDspParameter(*delay, 6, 0.9f));
    EXPECT_FLOAT_EQ(delay->getParameter(6), before);
    EXPECT_TRUE(h.SetCFXDspParameter(*delay, 5, 0.9f));
    EXPECT_FLOAT_EQ(delay->getParameter(5), 0.9f);
    auto* deco = dynamic_cast<CFxMidiDeco*>(delay.get());
    // Type -1 is stored as 0. Type -2 also returns true but leaves no entry in paramTypes.
    EXPECT_TRUE(h.SetCFXType(*delay, 3, -1));
    EXPECT_EQ(deco->paramTypes.at(3), 0);
    EXPECT_TRUE(h.SetCFXType(*delay, 4, -2));
    EXPECT_EQ(deco->paramTypes.count(4), 0u);

    // An effect without the decorator is refused by the decorator operations.
    IFxDescriptor* d = rig->flow->descriptorManager()->getFxProvider("ZA2.TS9");
    // Calling createFx on the descriptor gives the effect alone; the helper's CreateFX is what
    // puts the decorator around it.
    std::unique_ptr<CFx> bare(d->createFx());
    EXPECT_FALSE(h.SetCFXType(*bare, 0, 1));
    EXPECT_FALSE(h.SetCFXUniqueId(*bare, "x"));
    // This getter has no bool to fail with, so an empty string means there is no id.
    EXPECT_EQ(h.GetCFXUniqueId(*bare), "");
    Json::Value e;
    EXPECT_FALSE(h.SerializeProductFX(e, *bare));
    EXPECT_FALSE(h.SerializeMixerParam(e, *bare));
}

namespace {
// Replaces the one step that would hand samples to the loader and keeps them for the test.
// Returning true lets the applier carry on as after a success.
class RecordingHelper : public ov::ConcreteSigPathPresetHelper {
public:
    using ConcreteSigPathPresetHelper::ConcreteSigPathPresetHelper;
    bool SetCFXIRLoaderData(CFx&, const std::vector<float>& s) const override {
        samples = s;
        return true;
    }
    // Mutable because the overridden method is const.
    mutable std::vector<float> samples;
};
} // namespace

// Longer data is cut and shorter data is filled with zeros, so the loader step always receives the
// same length.
TEST_F(ProductDesigns, ImpulseResponseDataIsAlways2048Samples) {
    RecordingHelper h(&rig->host, rig->flow.get(), rig->flow->descriptorManager());
    // One length above 2048 and one below it, to take both paths.
    for (int n : {5000, 10}) {
        Json::Value entry = parse(R"({"dspId": "zema.IRLoader"})");
        // Sample i holds 0.001 * (i + 1), so a value tells its index: samples[9] is 0.010 and
        // samples[2047] is 2.048. With 10 values, index 9 is the last real one and index 10 is
        // already padding.
        for (int i = 0; i < n; ++i) entry["IRBinaryData"].append(0.001 * (i + 1));
        std::unique_ptr<CFx> fx = h.CreateFX(entry);
        ASSERT_NE(fx, nullptr);
        // The applier is run by hand with this helper, because a load through the rig would use
        // the rig's own helper and record nothing.
        ov::detail::SigpathBuildingParam param(&h);
        ASSERT_TRUE(ov::detail::CFXParameterApplier(param)(*fx, entry, Json::Value()));
        ASSERT_EQ(h.samples.size(), 2048u) << n;
        EXPECT_FLOAT_EQ(h.samples[9], 0.010f);
        EXPECT_FLOAT_EQ(h.samples[2047], n > 2048 ? 2.048f : 0.0f);
        EXPECT_FLOAT_EQ(h.samples[10], n > 10 ? 0.011f : 0.0f);
    }
}

TEST_F(ProductDesigns, ImpulseResponseRecordsTravelWithTheDocument) {
    ASSERT_TRUE(rig->load(R"({"sigPath": [{"dspId": "ZA2.TwinTaldo"},
        {"dspId": "zema.IRLoader", "id": "IR1", "name": "Room", "wavFileName": "room.wav", "wavSampleRate": 44100, "wavBitDepth": 24}]})"));
    ov::StandaloneIRInfo info;
    // The host files the record under the entry's id, IR1, not under its name or wave file.
    ASSERT_TRUE(rig->host.GetStandaloneIRInfo("IR1", info));
    EXPECT_EQ(info.name, "Room");
    EXPECT_EQ(info.wavFileName, "room.wav");
    EXPECT_FLOAT_EQ(info.wavSampleRate, 44100.0f);
    EXPECT_EQ(info.wavBitDepth, 24);
    const Json::Value doc = parse(rig->save());
    const Json::Value& e = doc["sigPath"][1];
    // The loaded entry had no AmpType; saving adds it.
    EXPECT_EQ(e["AmpType"], "PackAmpCab");
    EXPECT_EQ(e["name"], "Room");
    EXPECT_EQ(e["wavSampleRate"], 44100.0);
    EXPECT_EQ(e["wavBitDepth"], 24);
}

TEST_F(ProductDesigns, FactoryAmpsAreAskedForWithoutTheUserMark) {
    // FACT is listed in cate.json and its descriptor has no ##AMP2. USERAMP is not listed and its
    // descriptor has the mark. Both must be found from the plain id in the document.
    flowtest::spit(fs::path(ZemaAmp2Helper::bundleFactoryDefaultAmps()) / "cate.json", R"([{"amps": [{"id": "FACT"}]}])");
    rig->flow->descriptorManager()->AdoptDescriptor(new ZemaAmp2Descriptor(L"FACT@@AmpCab", "AmpCab"));
    EXPECT_NE(rig->helper->CreateFX(parse(R"({"dspId": "ZemaAmp2", "ampId": "FACT", "AmpType": "AmpCab"})")), nullptr);
    EXPECT_NE(rig->helper->CreateFX(parse(R"({"dspId": "ZemaAmp2", "ampId": "USERAMP", "AmpType": "AmpCab"})")), nullptr);
    // The user amp's name carries the mark; asked for without it, nothing is found.
    EXPECT_EQ(rig->helper->CreateFX(parse(R"({"dspId": "ZemaAmp2", "ampId": "FACT##AMP2", "AmpType": "AmpCab"})")), nullptr);
}

TEST_F(ProductDesigns, FirstOfTwoMatchingDesignsWins) {
    // The n values only tell the objects apart: within each pair, ampId or modId and id are equal,
    // so n shows which one was picked.
    const Json::Value embedded = parse(R"([{"ampId": "A", "id": "1", "n": 1}, {"ampId": "A", "id": "1", "n": 2},
        {"modId": "M", "id": "1", "n": 3}, {"modId": "M", "id": "1", "n": 4}])");
    EXPECT_EQ(rig->helper->findEmbeddedAmpData(parse(R"({"ampId": "A", "id": "1"})"), embedded)["n"], 1);
    // The amp id alone is not enough: id has to match as well, and without a match the result is a
    // null value.
    EXPECT_TRUE(rig->helper->findEmbeddedAmpData(parse(R"({"ampId": "A", "id": "2"})"), embedded).isNull());
    // The entry's dspId decides which key is compared, here modId.
    EXPECT_EQ(rig->helper->findEmbeddedPedalData(parse(R"({"dspId": "ZemaModulation", "modId": "M", "id": "1"})"), embedded)["n"], 3);
    // Another kind reads another key.
    EXPECT_TRUE(rig->helper->findEmbeddedPedalData(parse(R"({"dspId": "ZemaDelay", "delayId": "M", "id": "1"})"), embedded).isNull());
}

// The modulation kind has its own type string and its own keys, modId and modData, where a
// distortion uses distortionId and distortionData.
TEST_F(ProductDesigns, ModulationPedalObject) {
    rig->flow->descriptorManager()->AdoptDescriptor(new ZemaModulationDescriptor(L"MOD-1"));
    ASSERT_TRUE(rig->load(R"({"sigPath": [{"dspId": "ZA2.TwinTaldo"}, {"dspId": "ZemaModulation", "modId": "MOD-1", "id": "M1"}]})"));
    const Json::Value doc = parse(rig->save());
    ASSERT_EQ(doc["embedded"].size(), 1u);
    EXPECT_EQ(doc["embedded"][0]["EmbeddedType"], "ZemaPedal_Modulaton");
    EXPECT_EQ(doc["embedded"][0]["modId"], "MOD-1");
    // The loaded document holds no design, so only the presence of the key is checked; isMember is
    // true for a null value too.
    EXPECT_TRUE(doc["embedded"][0].isMember("modData"));
    EXPECT_EQ(doc["sigPath"][1]["modId"], "MOD-1");
}
