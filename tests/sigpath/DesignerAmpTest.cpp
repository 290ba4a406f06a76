// Designed amps of the second generation on the live path (their models built from JSON, their
// blocks doubles): impulse responses into their cab blocks, cab data, and a replacement that
// moves a stand-alone loader's response into a new amp.
#include "SigPathTestSupport.h"
#include "engine/CFxMidiDeco.h"
#include "engine/FxDescriptor.h"
#include "engine/ZemaAmpFx.h"
#include "model/AmpFixture.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cfloat>
#include <filesystem>
#include <limits>

namespace {

using namespace sigpathtest;
namespace fs = std::filesystem;

// A block with a meter (id 3: two floats) and binary data 0 that it gives back.
struct MeterBlock : amptest::ProcBlock {
    using ProcBlock::ProcBlock;
    // Eight bytes are the two floats that getRealtimeData copies. The two methods have to agree on
    // that size.
    int realtimeDataSize(int id) override { return id == 3 ? 8 : 0; }
    int getRealtimeData(int id, void* data, int size) override {
        // A wrong id or a short buffer gives 0 and leaves the buffer untouched.
        if (id != 3 || size < 8) return 0;
        const float v[2] = {1.5f, -2.5f};
        std::memcpy(data, v, 8);
        return 1;
    }
    // The size is in bytes, so a response of 2048 floats reports 8192. Without a response it is 0.
    int getBinaryDataSize(int, int) override { return int(binary.size() * sizeof(float)); }
    int getBinaryData(int, void* data, int size, int) override {
        if (binary.empty() || size < int(binary.size() * sizeof(float))) return 0;
        std::memcpy(data, binary.data(), binary.size() * sizeof(float));
        return 1;
    }
};

// Puts the given cab between a preamp and an eq. Its value 0.75 at parameter id 3 is what the cab
// data and amp parameter tests look for.
std::string itemsWithCab(const std::string& cab) {
    return R"({"sigPath": {"blocks": {"items": [
        {"id": "zema.preamp", "isActive": true, "params": [{"id": 0, "value": 0.5}]},
        {"id": ")" + cab + R"(", "isActive": true, "params": [{"id": 0, "value": 0.25}, {"id": 3, "value": 0.75}]},
        {"id": "zema.eq", "isActive": true, "params": [{"id": 0, "value": 0.1}]}]}}})";
}

// Stands in the catalogue for one half of an amp: part 0 is the head, part 1 the cab. Both halves
// are built from the same items, so each carries a complete model including the cab block.
class TestAmp2Descriptor : public FxDescriptor {
public:
    TestAmp2Descriptor(std::wstring name, int part, std::string items)
        : FxDescriptor(std::move(name)), part(part), items(std::move(items)) {}
    CFx* createFx() override {
        auto* fx = new ov::zema::ZemaAmp2(this, part);
        Json::Value doc;
        // The parse result is not looked at, so a mistake in the items text shows up only later,
        // as missing blocks.
        Json::Reader().parse(items, doc);
        fx->amp.deserializeJson(doc);
        return fx;
    }
    std::wstring productId() const override { return L"ZemaAmp2"; }
    int part;
    std::string items;
};

void writeWav(const fs::path& file, int frames) {
    juce::WavAudioFormat wav;
    auto* out = new juce::FileOutputStream(juce::File(file.string()));
    // The writer takes over the raw stream and deletes it. When the writer goes out of scope, the
    // file is finished and can be read.
    std::unique_ptr<juce::AudioFormatWriter> w(wav.createWriterFor(out, 48000.0, 1, 24, {}, 0));
    juce::AudioBuffer<float> buf(1, frames);
    for (int i = 0; i < frames; ++i) buf.setSample(0, i, 0.25f);
    w->writeFromAudioSampleBuffer(buf, 0, frames);
}

class DesignerAmp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kSigPathFxRegistered);
        // The hook is static and makes each block core a MeterBlock. It has to be in place before
        // any amp is built, or core() below would find no double.
        BlockModel::coreFactory = [](const std::string& id, BlockModel::CoreKind,
                                     const ov::audioprocessor::SystemParam&) -> ov::zema::IBlock* {
            return new MeterBlock(id);
        };
        // Held by pointer so that the rig is built after the hook is set and can be destroyed
        // before the hook is cleared.
        rig = std::make_unique<Rig>();
        for (const char* cab : {"zema.cab2", "zema.IRLoader"})
            for (int part : {0, 1}) {
                // For example Amp.zema.cab2@@AmpHead and Amp.zema.cab2@@AmpCab. The part before
                // the @@ is the amp id a replacement request uses.
                const std::string name = std::string("Amp.") + cab + (part ? "@@AmpCab" : "@@AmpHead");
                rig->model->descriptorManager()->AdoptDescriptor(
                    new TestAmp2Descriptor(std::wstring(name.begin(), name.end()), part, itemsWithCab(cab)));
            }
        wav = rig->product.root / "ir.wav";
        // 300 frames are fewer than the 2048 a loader holds, so the test can check where the file
        // ends and the zeros begin.
        writeWav(wav, 300);
    }
    void TearDown() override {
        // The amps go first, while the hook they were built with is still set.
        rig.reset();
        BlockModel::coreFactory = nullptr;
    }
    // Appends head and cab next to each other at the end. On an empty chain they are at 0 and 1,
    // and a second block added later follows at 2.
    void addAmp(const std::string& cab) {
        const int n = int(rig->model->chain->size());
        rig->path->NewFx(rig->at(0, 0, n), "Amp." + cab + "@@AmpHead", "", "", false, "amp");
        rig->path->NewFx(rig->at(0, 0, n + 1), "Amp." + cab + "@@AmpCab", "", "", false, "amp");
    }
    // Gives nullptr for anything but a designer amp. speaker() does not check for that, so it may
    // be called only for positions that hold one.
    ov::zema::ZemaAmp2* amp(int i) {
        auto* d = dynamic_cast<CFxMidiDeco*>(rig->path->GetFxFromSigPath(rig->at(0, 0, i)));
        return d ? dynamic_cast<ov::zema::ZemaAmp2*>(d->wrapped().get()) : nullptr;
    }
    BlockModel* speaker(int i) { return amp(i)->amp.AmpCab()->cabIrCelestionBlock(); }
    MeterBlock* core(BlockModel* b) { return dynamic_cast<MeterBlock*>(b->core); }
    std::unique_ptr<Rig> rig;
    fs::path wav;
};

TEST_F(DesignerAmp, ASpeakerCabIsNoLoader) {
    addAmp("zema.cab2");
    ASSERT_NE(amp(1), nullptr);
    // The whole model is compared before and after, so a refused file may not leave even a name or
    // a rate behind.
    const Json::Value before = amp(1)->amp.serializeToJson();
    LogCapture log;
    EXPECT_FALSE(rig->path->setIRLoaderInfo(rig->at(0, 0, 1), wav.string()));
    EXPECT_TRUE(log.contains("[ERR] Expect an ir loader"));
    EXPECT_EQ(amp(1)->amp.serializeToJson(), before);
    // Parameter 8 is where a loader gets the sample rate of the file, so no write to it shows that
    // the refusal came before the block was touched.
    EXPECT_EQ(core(speaker(1))->writesTo(8), 0);
    EXPECT_TRUE(core(speaker(1))->binary.empty());
    EXPECT_EQ(rig->path->GetAmpCabType(rig->at(0, 0, 1)), "cab2");
}

TEST_F(DesignerAmp, ALoaderCabTakesTheResponse) {
    addAmp("zema.IRLoader");
    ASSERT_TRUE(rig->path->setIRLoaderInfo(rig->at(0, 0, 1), wav.string()));
    BlockModel* b = speaker(1);
    ASSERT_EQ(core(b)->binary.size(), 2048u);
    // Sample 299 is the last of the file, and from 300 on the response is filled with zeros up to
    // 2048.
    EXPECT_NEAR(core(b)->binary[299], 0.25f, 1e-6);
    EXPECT_EQ(core(b)->binary[300], 0.0f);
    EXPECT_FLOAT_EQ(core(b)->paramValue(8), 48000.0f);
    const Json::Value info = rig->path->DisplayInfoOfWavFile(rig->at(0, 0, 1));
    EXPECT_EQ(info["wavFileName"].asString(), "ir.wav");
    EXPECT_EQ(info["wavSampleRate"].asDouble(), 48000.0);
    EXPECT_EQ(info["wavBitDepth"].asUInt(), 24u);
    EXPECT_EQ(rig->path->GetAmpCabType(rig->at(0, 0, 1)), "IRLoader");
    EXPECT_EQ(rig->path->getIRLoaderBlock(rig->at(0, 0, 1)), b);
}

TEST_F(DesignerAmp, CabDataAndMetersOfASwitchedOffAmp) {
    addAmp("zema.cab2");
    const Json::Value data = rig->path->SerializeAmpCabDataToJson(rig->at(0, 0, 1));
    ASSERT_EQ(data.size(), 16u);
    // Entry 3 belongs to parameter id 3, whose 0.75 comes from the items text.
    EXPECT_FLOAT_EQ(float(data[3]["value"].asDouble()), 0.75f);
    Json::Value v = rig->path->GetAmpCabRealTimeData(rig->at(0, 0, 1), 3, "cab2");
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].asDouble(), 1.5);
    // Once the cab is off, the list keeps its length of two but each value becomes the lowest
    // float, so a display gets a floor instead of the last reading.
    rig->path->DeactivateFx(rig->at(0, 0, 1));
    v = rig->path->GetAmpCabRealTimeData(rig->at(0, 0, 1), 3, "cab2");
    ASSERT_EQ(v.size(), 2u);
    for (const auto& x : v) EXPECT_EQ(x.asDouble(), -3.4028234663852886e38);
    // The type has to match the cab in the amp. Any of these other names gives null, even though
    // the address is right.
    for (const char* type : {"cab", "IRLoader"})
        EXPECT_TRUE(rig->path->GetAmpCabRealTimeData(rig->at(0, 0, 1), 3, type).isNull()) << type;
    // The cab is still switched off here, and the value has to reach the block core all the same.
    rig->path->SetAmpCabDataParameter(rig->at(0, 0, 1), 3, 0.5f);
    EXPECT_FLOAT_EQ(core(speaker(1))->paramValue(3), 0.5f);
}

TEST_F(DesignerAmp, AmpParametersByBlock) {
    addAmp("zema.cab2");
    rig->add({"Test.Scale"});
    // The address is the head's, yet the cab's parameter is found, because each half holds all
    // blocks of the amp.
    EXPECT_FLOAT_EQ(rig->path->GetAmpParameter(rig->at(0, 0, 0), "zema.cab2", 3), 0.75f);
    LogCapture log;
    EXPECT_EQ(rig->path->GetAmpParameter(rig->at(0, 0, 0), "zema.nothing", 0), 0.0f);
    EXPECT_TRUE(log.contains("[ERR] block is null"));
    // Position 2 is a plain effect. It gives 0 just like the unknown block above, and only the log
    // tells the two cases apart.
    EXPECT_EQ(rig->path->GetAmpParameter(rig->at(0, 0, 2), "zema.cab2", 3), 0.0f);
    EXPECT_TRUE(log.contains("[ERR] not amp"));
}

TEST_F(DesignerAmp, CabModuleExchangeAndItsStore) {
    addAmp("zema.cab2");
    std::string from = "zema.cab2", to = "zema.cab2celestion";
    // The store has no zema.cab2 while that module is in use. The exchange puts the module it
    // takes out there, so the same question is answered with true afterwards.
    EXPECT_FALSE(rig->path->IsExistAmpCabMapById(rig->at(0, 0, 1), "", "zema.cab2"));
    EXPECT_TRUE(rig->path->ChangeAmpCabModule(rig->at(0, 0, 1), from, to));
    EXPECT_EQ(speaker(1)->getStr("id"), "zema.cab2celestion");
    EXPECT_TRUE(rig->path->IsExistAmpCabMapById(rig->at(0, 0, 1), "", "zema.cab2"));
    EXPECT_EQ(rig->path->GetAmpCabType(rig->at(0, 0, 1)), "cab2celestion");
}

TEST_F(DesignerAmp, UnlinkedAmpOverALoaderTakesItsResponse) {
    rig->add({"ZA2.JTM45", "zema.IRLoader"});
    // The values repeat every 7 samples, which makes the response easy to tell from zeros or from
    // the 0.25 of ir.wav.
    std::vector<float> ir(2048);
    for (size_t k = 0; k < ir.size(); ++k) ir[k] = float(k % 7) / 7.0f;
    auto* loader = dynamic_cast<CFxMidiDeco*>(rig->path->GetFxFromSigPath(rig->at(0, 0, 1)));
    ASSERT_NE(loader->wrapped()->setBinaryData(0, ir.data(), 8192, 0), 0);
    RuvoSigPathImpl::StandaloneIRInfo info;
    info.name = "Untitled";
    info.wavFileName = "hall.wav";
    info.wavSampleRate = 44100.0f;
    info.wavBitDepth = 16;
    rig->path->setIRInfo(rig->path->irKeyOf(loader), info);
    // With the link on, the new amp would bring its own cab. Switched off, the cab in place
    // counts, here a loader with a response.
    rig->path->SetAmpLinkStatus(rig->at(0, 0, 0), false);

    Json::Value request(Json::objectValue);
    // The request names the amp without a part, and the replacement finds both the head and the
    // cab from it.
    request["ampId"] = "Amp.zema.cab2";
    rig->path->ReplaceAmp(rig->at(0, 0, 0), rig->at(0, 0, 1), request, "fresh");
    // Head and cab each have their own model, so both must get the response. The items text gave
    // them zema.cab2, so finding zema.IRLoader shows that the module was exchanged as well.
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        ASSERT_NE(amp(i), nullptr);
        BlockModel* b = speaker(i);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->getStr("id"), "zema.IRLoader");
        EXPECT_EQ(core(b)->binary, ir);
        EXPECT_EQ(b->getStr("wavFileName"), "hall.wav");
        EXPECT_FLOAT_EQ(b->getFloat("wavSampleRate"), 44100.0f);
    }
    EXPECT_EQ(amp(0)->ampPart(), 0);
    EXPECT_EQ(amp(1)->ampPart(), 1);
    EXPECT_EQ(rig->path->GetAmpLinkStatus(rig->at(0, 0, 0)), 0);
    // File name and rate now live in the amp's cab block, so the record of the stand-alone loader
    // must be gone from the map.
    EXPECT_TRUE(rig->path->irInfoMap().empty());
}

} // namespace
