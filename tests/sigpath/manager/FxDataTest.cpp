/*
 * Checks how effects on the chain are described as JSON for the page, how impulse-response records
 * reach a cab block, and how pedals and amps are found on a chain. Most descriptions start from an
 * Fx, which wraps a nine-parameter double in a CFxMidiDeco, and go through serializeFxToJson with
 * an FxPageContext that holds the selection and the record lookup. The chain tests push decorators
 * into a RuvoSoundFlowModel directly. The cabName hook, the logger and the log mask are shared by
 * the whole process, so whoever sets one puts it back.
 */
#include "ManagerTestSupport.h"

#include "app/Log.h"
#include "dsp/framework/FxCommon.h"
#include "dsp/framework/FxRegistry.h"
#include "dsp/framework/MultiChannelFx.h"
#include "engine/CFxMidiDeco.h"
#include "engine/CFxs.h"
#include "engine/EffectCatalogue.h"
#include "engine/RuvoSoundFlowModel.h"
#include "engine/ZemaBlock.h"
#include "model/BlockModel.h"
#include "sigpath/RuvoSigPathImpl.h"
#include "sigpath/manager/fxdata/FxData.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <memory>

using namespace ov::sigpath;
using ov::FxIndex;
using ov::StandaloneIRInfo;
using managertest::TempRoot;

namespace {

// Nine knobs, audio passed through.
class TestNineKnobFx : public FxCommon {
public:
    // Nine parameters make index 8 valid, the place where the loader's sample rate is written. It
    // must hold 44100 as it is, so setParameter does not clamp.
    int getNumParameters() override { return 9; }
    void setParameter(int i, float v) override { if (i >= 0 && i < 9) m_p[i] = v; }
    float getParameter(int i) override { return (i >= 0 && i < 9) ? m_p[i] : 0.f; }
    void process(const ProcessParam&) override {}

private:
    float m_p[9] = {};
};

} // namespace

OV_REGISTER_FX(TestNineKnobFx);

namespace {

const bool kNineRegistered = DSPLib::registerExtraFxId("Test.NineKnobs", "TestNineKnobFx");

// An effect of a descriptor over the nine-knob double, decorated as the chain holds it.
struct Fx {
    // The CFx receives the descriptor as a raw pointer. The member order matters: descriptor is
    // built first and destroyed last, so it outlives deco.
    Fx(IFxDescriptor* d, std::string id) : descriptor(d) {
        auto dsp = std::make_unique<DSPLib::MultiChannelFx>("Test.NineKnobs");
        dsp->setChannels(2);
        deco = std::make_unique<CFxMidiDeco>(std::make_shared<CFx>(descriptor.get(), dsp.release()), "");
        deco->uuid = std::move(id);
    }
    std::unique_ptr<IFxDescriptor> descriptor;
    std::unique_ptr<CFxMidiDeco> deco;
};

// Collects log records while it lives, with the LOG level enabled.
struct LogLines : juce::Logger {
    // The old mask is saved in the initialiser, before the body adds bit 4 to it.
    LogLines() : oldMask(gDebugOutputManager.mask.load()) {
        gDebugOutputManager.mask |= 4u;
        juce::Logger::setCurrentLogger(this);
    }
    ~LogLines() override {
        // The logger is detached before this object ends, because JUCE keeps only the raw pointer.
        // It is set to null and not to an earlier logger, so these objects must not be nested.
        juce::Logger::setCurrentLogger(nullptr);
        gDebugOutputManager.mask = oldMask;
    }
    void logMessage(const juce::String& m) override { lines.push_back(m.toStdString()); }
    int count(const std::string& text) const {
        // Counts the lines that contain the text, not the occurrences: each comparison adds 0 or
        // 1.
        int n = 0;
        for (const auto& l : lines) n += l.find(text) != std::string::npos;
        return n;
    }
    unsigned oldMask;
    std::vector<std::string> lines;
};

TEST(FxData, PositionTextAndChoiceIndexes) {
    EXPECT_EQ(ov::zema::ToStdString(FxIndex{-1, -1, -1}), "-1:-1:-1");
    EXPECT_EQ(ov::zema::ToStdString(FxIndex{0, 1, 2}), "0:1:2");
    EXPECT_EQ(ov::zema::ToStdString(ov::zema::RuvoSigPathImpl::ChannelSplitter::DefaultSplitIndex), "-1:-1:-1");
    struct Choice { float value; int index; };
    // The results fit the value times 1000, rounded with halves away from zero: 0.0025 is 2.5 and
    // gives 3, -0.0025 gives -3 and 0.0125 gives 13. Rounding halves to even would give 2 and 12.
    // NaN must come out as 0.
    for (Choice c : {Choice{0.0025f, 3}, Choice{0.0024f, 2}, Choice{-0.0025f, -3}, Choice{0.0125f, 13}, Choice{0.f, 0},
                     Choice{std::nanf(""), 0}})
        EXPECT_EQ(choiceIndexOf(c.value), c.index) << c.value;
    struct Cab { const char* id; const char* type; };
    // The type is what follows "zema." or "ZA2."; another prefix or an empty id falls back to
    // "cab".
    for (Cab c : {Cab{"zema.cab2celestion", "cab2celestion"}, Cab{"ZA2.KorvexCab", "KorvexCab"},
                  Cab{"zema.IRLoader", "IRLoader"}, Cab{"Other.Cab", "cab"}, Cab{"", "cab"}})
        EXPECT_EQ(parseCabType(c.id), c.type) << c.id;
    EXPECT_EQ(withoutExtension("room.wav"), "room");
    // A name without an extension comes back whole. It is shorter than ".wav", so cutting a fixed
    // four characters would fail on it.
    EXPECT_EQ(withoutExtension("ab"), "ab");
}

TEST(FxData, LoaderRecordsSerialiseAndRetuneTheCabBlock) {
    ASSERT_TRUE(kNineRegistered);
    StandaloneIRInfo info;
    info.name = "Mine";
    info.wavFileName = "hall.wav";
    info.wavSampleRate = 44100.0f;
    info.wavBitDepth = 24;
    const Json::Value v = info.Serialize();
    // The type is checked apart from the value, since asDouble() would also give 44100.0 for an
    // integer.
    EXPECT_EQ(v["wavSampleRate"].type(), Json::realValue);
    EXPECT_EQ(v["wavSampleRate"].asDouble(), 44100.0);
    EXPECT_TRUE(v["wavBitDepth"].isIntegral());
    EXPECT_EQ(v["wavBitDepth"].asUInt(), 24u);
    EXPECT_EQ(v["wavFileName"], "hall.wav");

    BlockModel block;
    block.init();
    // The raw pointer is kept so that the parameter can be read from the core itself at the end.
    auto* core = new ov::zema::BlockImpl("Test.NineKnobs", nullptr);
    block.setCore(core);
    SetIRInfoToBlock(&block, info);
    // The record's name "Mine" is not copied: the block keeps "Untitled" while the file name and
    // the rate are taken over.
    EXPECT_EQ(block.get("name")->toString(), "Untitled");
    EXPECT_EQ(block.get("wavFileName")->toString(), "hall.wav");
    EXPECT_EQ(core->paramValue(8), 44100.0f);
}

TEST(FxData, PlainEffectDescription) {
    FxPageContext ctx;
    Fx plain(new FxDescriptor(L"Test.NineKnobs"), "UUID-1");
    plain.deco->setModulePresetName("Crunchy");
    plain.deco->setParameter(1, 0.25f);
    // The controller number comes first and the parameter second: controller 12 on parameter 1.
    // The automation calls below use the same order.
    plain.deco->setMidiForParam(12, 1);
    plain.deco->setAutomationForParam(7, 1);
    plain.deco->setAutomationForParam(3, 1);
    plain.deco->paramTypes[2] = 1;
    ctx.selected = plain.deco.get();
    const Json::Value v = serializeFxToJson(plain.deco.get(), ctx);
    EXPECT_EQ(v["descriptor"], "Test.NineKnobs");
    EXPECT_EQ(v["ModulePresetName"], "Crunchy");
    EXPECT_EQ(v["uniqueid"], "UUID-1");
    EXPECT_EQ(v["selected"], true);
    ASSERT_EQ(v["Parameters"].size(), 9u);
    const Json::Value& p0 = v["Parameters"][0];
    // An unassigned parameter has no such keys at all, so a reader must test for them and not
    // expect a null or a marker value.
    EXPECT_FALSE(p0.isMember("midi_cc"));
    EXPECT_FALSE(p0.isMember("automation"));
    EXPECT_EQ(p0["type"], 0);
    const Json::Value& p1 = v["Parameters"][1];
    EXPECT_EQ(p1["index"], 1);
    EXPECT_EQ(p1["value"].asDouble(), 0.25);
    EXPECT_EQ(p1["midi_cc"], 12);
    // Parameter 1 was given automation 7 and then 3, but the description carries a single number,
    // 3.
    EXPECT_EQ(p1["automation"], 3);
    EXPECT_EQ(v["Parameters"][2]["type"], 1);
    EXPECT_TRUE(serializeFxToJson(nullptr, ctx).isNull());
}

TEST(FxData, AmpAndPackBlocksCarryTheirRole) {
    TempRoot root;
    FxPageContext ctx;
    // Head and cab get the same uuid on purpose; the role added after "@@" is what keeps their
    // unique ids apart.
    Fx head(new ZemaAmpDescriptor(L"AMP@@AmpHead", "AmpHead"), "SAME");
    Fx cab(new ZemaAmp2Descriptor(L"AMP##AMP2@@AmpCab", "AmpCab"), "SAME");
    const Json::Value h = serializeFxToJson(head.deco.get(), ctx);
    const Json::Value c = serializeFxToJson(cab.deco.get(), ctx);
    EXPECT_EQ(h["uniqueid"], "SAME@@AmpHead");
    EXPECT_EQ(c["uniqueid"], "SAME@@AmpCab");
    EXPECT_EQ(h["descriptor"], "ZemaAmpHead");
    // The cab uses the ZemaAmp2 descriptor, yet its description says "ZemaAmpCab", without the 2.
    EXPECT_EQ(c["descriptor"], "ZemaAmpCab");

    int askedIndex = -1;
    // The hook is static and captures the local askedIndex by reference, so it has to be cleared
    // before this test ends.
    FxPageDescribers::cabName = [&](const std::string& id, int index) {
        askedIndex = index;
        return id + " #" + std::to_string(index);
    };
    Fx pack(new FxAmpCabDescriptor(L"zema.cab2"), "PACK");
    // The cab choice is stored as a fraction: 0.0025 becomes index 3, the number the hook must be
    // asked for.
    pack.deco->setParameter(0, 0.0025f);
    const Json::Value p = serializeFxToJson(pack.deco.get(), ctx);
    FxPageDescribers::cabName = nullptr;
    EXPECT_EQ(askedIndex, 3);
    EXPECT_EQ(p["displayName"], "zema.cab2 #3");
    EXPECT_EQ(p["cabType"], "cab2");
    // ampId is the bare uuid, while uniqueid adds the role to it.
    EXPECT_EQ(p["ampId"], "PACK");
    EXPECT_EQ(p["uniqueid"], "PACK@@AmpCab");
    // rfind with start 0 can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(p["iconImage"].asString().rfind("data:image/png;base64,", 0), 0u);

    Fx ir(new FxAmpCabDescriptor(L"zema.IRLoader"), "IR-1");
    // Only the uuid "IR-1" has a record. Its name stays unset, so the displayed "Big Room" must
    // come from the file name without its extension.
    ctx.irInfo = [](const std::string& uuid, StandaloneIRInfo& info) {
        if (uuid != "IR-1") return false;
        info.wavFileName = "Big Room.wav";
        return true;
    };
    const Json::Value i = serializeFxToJson(ir.deco.get(), ctx);
    EXPECT_EQ(i["displayName"], "Big Room");
    EXPECT_EQ(i["cabType"], "IRLoader");
}

TEST(FxData, PedalLookupOnTheChain) {
    TempRoot root;
    RuvoSoundFlowModel flow;
    auto plain = std::make_shared<CFx>(new FxDescriptor(L"Test.NineKnobs"), nullptr);
    // Takes ownership of the descriptor made in the line above; the const_cast is needed because
    // descriptor() returns a const pointer.
    std::unique_ptr<IFxDescriptor> plainDesc(const_cast<IFxDescriptor*>(plain->descriptor()));
    ZemaDistDescriptor distDesc(L"PEDAL-ID");
    auto pedal = std::make_shared<CFx>(&distDesc, nullptr);
    flow.chain->PushBack(new CFxMidiDeco(plain, ""));
    flow.chain->PushBack(new CFxMidiDeco(pedal, ""));
    // Positions are looked up through the grapher's groups. This makes the chain group 0, the only
    // one, as the logged size of 1 shows.
    flow.grapher->SetProcessorGroup(flow.chain);
    LogLines log;
    EXPECT_EQ(GetDistOnSigPath(&flow, FxIndex{0, 0, 1}), pedal.get());
    // A block that is there but is no pedal gives null without a log line. A position that does
    // not exist also gives null, but is logged.
    EXPECT_EQ(GetDistOnSigPath(&flow, FxIndex{0, 0, 0}), nullptr);
    EXPECT_EQ(log.count("GetFxFromSigPath error"), 0);
    EXPECT_EQ(GetDistOnSigPath(&flow, FxIndex{0, 0, 5}), nullptr);
    EXPECT_EQ(log.count("cannot get fx: 0, 0, 5"), 1);
    EXPECT_EQ(GetDistOnSigPath(&flow, FxIndex{3, 0, 0}), nullptr);
    EXPECT_EQ(log.count("group: 3 is out of size: 1"), 1);
    EXPECT_EQ(log.count("cannot get fx: 3, 0, 0"), 1);
    flow.grapher->SetProcessorGroup(nullptr);
    // The decorators were pushed as raw pointers, so the chain is made their owner and emptied
    // here. The descriptors are declared after flow and end before it, so this cannot be left to
    // the model's destructor.
    flow.chain->ownsItems = true;
    while (flow.chain->size() > 0) flow.chain->Remove(0);
}

TEST(FxData, AmpLookupKeepsChainOrderAndStopsAtFour) {
    TempRoot root;
    RuvoSoundFlowModel flow;
    std::vector<std::unique_ptr<IFxDescriptor>> descriptors;
    std::vector<CFxMidiDeco*> amps;
    // Six amps for four slots: filling must stop after the fourth. Even positions are ZemaAmp and
    // odd ones ZemaAmp2, so a wrong order shows in the product ids too.
    for (int i = 0; i < 6; ++i) {
        IFxDescriptor* d = i % 2 ? static_cast<IFxDescriptor*>(new ZemaAmp2Descriptor(L"A##AMP2@@AmpHead", "AmpHead"))
                                 : static_cast<IFxDescriptor*>(new ZemaAmpDescriptor(L"B@@AmpCab", "AmpCab"));
        descriptors.emplace_back(d);
        auto* deco = new CFxMidiDeco(std::make_shared<CFx>(d, nullptr), "");
        amps.push_back(deco);
        flow.chain->PushBack(deco);
    }
    AmpTypeObj found;
    findAmpOnSigpath(&flow, found);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(found.fx[i], amps[size_t(i)]);
        EXPECT_EQ(found.productId[i], i % 2 ? L"ZemaAmp2" : L"ZemaAmp");
    }
    AmpTypeObj untouched;
    // Without a model the result object keeps its initial null pointers.
    findAmpOnSigpath(nullptr, untouched);
    EXPECT_EQ(untouched.fx[0], nullptr);
    flow.chain->ownsItems = true;
    while (flow.chain->size() > 0) flow.chain->Remove(0);
}

TEST(FxData, PageDelegateDescribesDecoratedEffectsOnly) {
    TempRoot root;
    RuvoSoundFlowModel flow;
    int asked = 0;
    ConcreteSigpathGroupGrapherSerializeDelegate delegate(
        [&](CFxMidiDeco* d) {
            ++asked;
            return Json::Value(d->uuid);
        },
        &flow);
    Fx plain(new FxDescriptor(L"Test.NineKnobs"), "U");
    EXPECT_EQ(delegate.Serialize(*plain.deco), "U");
    managertest::CountingProcessor other;
    // A processor that is not a CFxMidiDeco gives null without a call to the describer, so asked
    // stays at 1.
    EXPECT_TRUE(delegate.Serialize(other).isNull());
    EXPECT_EQ(asked, 1);
}

} // namespace
