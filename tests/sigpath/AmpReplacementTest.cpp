// Amp replacement with pack amps and stand-alone cabs, the head/cab link and the generation
// toggles, on the registry doubles and a resources tree of the test's own.
#include "SigPathTestSupport.h"
#include "engine/CFxMidiDeco.h"
#include "sigpath/AmpAccess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace sigpathtest;
namespace fs = std::filesystem;

// Each test gets its own rig and its own ExpansionCabDefault.json, which decides the cab a linked
// pack amp brings along. With the entries below, ZA2.JTM45 brings zema.cab2 with 0.1 and 0.7, and
// the other entry is there so that a lookup by the wrong dspId would be noticed.
class AmpReplacement : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kSigPathFxRegistered);
        const fs::path res = rig.product.root / "res";
        fs::create_directories(res / "HTML" / "Config");
        // The stream is a temporary, so the file is closed at the end of this statement and
        // complete before anything reads it.
        std::ofstream(res / "HTML" / "Config" / "ExpansionCabDefault.json")
            << R"([{"dspId": "ZA2.TwinTaldo", "cabId": "zema.cab", "param": [{"value": 0.9}]},
                  {"dspId": "ZA2.JTM45", "cabId": "zema.cab2", "param": [{"value": 0.1}, {"value": 0.7}]}])";
        ov::sigpath::setAmpResourcesDirForTesting(res.string());
    }
    // The folder override is set through a free function and not held by the fixture, so it is
    // reset here to keep later tests off this rig's folder.
    void TearDown() override { ov::sigpath::setAmpResourcesDirForTesting(""); }
    // Gives nullptr for an empty place or a block of another type. nameAt turns that into an empty
    // name, but loadResponse uses the pointer unchecked and needs a loader at i.
    CFxMidiDeco* deco(int i) { return dynamic_cast<CFxMidiDeco*>(rig.path->GetFxFromSigPath(rig.at(0, 0, i))); }
    std::string nameAt(int i) {
        auto* d = deco(i);
        return d ? d->name() : std::string();
    }
    Json::Value request(const std::string& id) {
        Json::Value r(Json::objectValue);
        r["ampId"] = id;
        return r;
    }
    // Gives the loader at i a response and its record.
    std::vector<float> loadResponse(int i) {
        // 2048 floats make the 8192 bytes passed below. The values repeat every 13 samples, so a
        // shifted or zeroed copy does not compare equal.
        std::vector<float> ir(2048);
        for (size_t k = 0; k < ir.size(); ++k) ir[k] = float(k % 13) / 13.0f;
        EXPECT_NE(deco(i)->wrapped()->setBinaryData(0, ir.data(), 8192, 0), 0);
        RuvoSigPathImpl::StandaloneIRInfo info;
        info.name = "Untitled";
        info.wavFileName = "room.wav";
        info.wavSampleRate = 48000.0f;
        info.wavBitDepth = 24;
        // A response has two halves, the samples in the block and this record in the path's map
        // under the block's key. Both have to be set for a replacement to have something to carry
        // over.
        rig.path->setIRInfo(rig.path->irKeyOf(deco(i)), info);
        return ir;
    }
    Rig rig;
};

TEST_F(AmpReplacement, LinkedPackSwapTakesTheNewAmpsCabDefaults) {
    rig.add({"ZA2.JTM45", "zema.IRLoader"});
    loadResponse(1);
    // The new amp has the same id as the old one, yet this counts as a full replacement: with the
    // link on, the cab module, its values and its response record all give way to the defaults of
    // the amp.
    rig.path->ReplaceAmp(rig.at(0, 0, 0), rig.at(0, 0, 1), request("ZA2.JTM45"), "fresh");
    EXPECT_EQ(nameAt(0), "ZA2.JTM45");
    EXPECT_EQ(nameAt(1), "zema.cab2");
    EXPECT_EQ(deco(0)->uuid, "fresh");
    EXPECT_EQ(deco(1)->uuid, "fresh");
    EXPECT_FLOAT_EQ(rig.path->GetFxParameter(rig.at(0, 0, 1), 0), 0.1f);
    EXPECT_FLOAT_EQ(rig.path->GetFxParameter(rig.at(0, 0, 1), 1), 0.7f);
    EXPECT_EQ(rig.path->GetAmpLinkStatus(rig.at(0, 0, 0)), 1);
    EXPECT_TRUE(rig.path->irInfoMap().empty());
}

TEST_F(AmpReplacement, UnlinkedPackSwapKeepsTheCabItsValuesAndResponse) {
    rig.add({"ZA2.JTM45", "zema.IRLoader"});
    const auto ir = loadResponse(1);
    // A value away from the defaults marks the cab, so a rebuilt one would be noticed.
    rig.path->SetFxParameter(rig.at(0, 0, 1), 3, 0.3f);
    // The link is on unless it is switched off, so this has to come before the replacement.
    rig.path->SetAmpLinkStatus(rig.at(0, 0, 0), false);
    ASSERT_EQ(rig.path->GetAmpLinkStatus(rig.at(0, 0, 0)), 0);
    rig.path->ReplaceAmp(rig.at(0, 0, 0), rig.at(0, 0, 1), request("ZA2.JTM45"), "fresh");
    EXPECT_EQ(nameAt(1), "zema.IRLoader");
    EXPECT_EQ(deco(1)->uuid, "fresh");
    EXPECT_FLOAT_EQ(rig.path->GetFxParameter(rig.at(0, 0, 1), 3), 0.3f);
    std::vector<float> now(2048);
    ASSERT_GT(deco(1)->wrapped()->getBinaryData(0, now.data(), 8192, 0), 0);
    EXPECT_EQ(now, ir);
    const auto map = rig.path->irInfoMap();
    ASSERT_EQ(map.size(), 1u);
    // The cab takes the new uuid, and its record has to move to that key with it. Left under the
    // old key, DisplayInfoOfWavFile would not find room.wav.
    EXPECT_EQ(map.begin()->first, "fresh");
    EXPECT_EQ(map.begin()->second.wavFileName, "room.wav");
    EXPECT_EQ(rig.path->DisplayInfoOfWavFile(rig.at(0, 0, 1))["wavFileName"].asString(), "room.wav");
    // The switched-off link is a choice of the user and passes on to the new amp.
    EXPECT_EQ(rig.path->GetAmpLinkStatus(rig.at(0, 0, 0)), 0);
}

TEST_F(AmpReplacement, AHeadPlaceWithoutAmpCountsAsLinked) {
    rig.add({"Test.Scale", "zema.IRLoader"});
    // -1 means that there is no amp here to ask, which is neither linked (1) nor unlinked (0). The
    // replacement treats it as linked, so the loader gives way to zema.cab2.
    EXPECT_EQ(rig.path->GetAmpLinkStatus(rig.at(0, 0, 0)), -1);
    // isAmp2 does not turn a pack amp id into a designer amp.
    Json::Value r = request("ZA2.JTM45");
    r["isAmp2"] = true;
    rig.path->ReplaceAmp(rig.at(0, 0, 0), rig.at(0, 0, 1), r, "fresh");
    EXPECT_EQ(nameAt(0), "ZA2.JTM45");
    EXPECT_EQ(nameAt(1), "zema.cab2");
    EXPECT_EQ(rig.path->GetAmpLinkStatus(rig.at(0, 0, 0)), 1);
}

TEST_F(AmpReplacement, LinkStatusOfCabsAndPlainBlocks) {
    rig.add({"ZA2.JTM45", "zema.IRLoader", "Test.Scale"});
    // A cab, a plain effect and an empty place all answer -1.
    for (int i : {1, 2, 7}) EXPECT_EQ(rig.path->GetAmpLinkStatus(rig.at(0, 0, i)), -1) << i;
    // Setting the link through the cab's address has no effect: the head at 0 still reports 1.
    rig.path->SetAmpLinkStatus(rig.at(0, 0, 1), false);
    EXPECT_EQ(rig.path->GetAmpLinkStatus(rig.at(0, 0, 0)), 1);
}

TEST_F(AmpReplacement, TogglesSwitchEachInstanceOfOneGeneration) {
    addDesignerAmps(*rig.model);
    rig.add({"Test.Scale", "Test.AmpHead", "Test.AmpCab"});
    // Head and cab start in opposite states, so the result shows that each block is flipped by
    // itself and not set to one common state.
    rig.path->DeactivateFx(rig.at(0, 0, 2));
    Json::Value answer;
    // No amp of this generation is on the path. The answer starts as JSON null, so isArray proves
    // that an empty list is written even when there is nothing to switch.
    rig.path->ToggleAmpOrFxAmp2(answer);
    EXPECT_TRUE(answer.isArray());
    EXPECT_EQ(answer.size(), 0u);
    rig.path->ToggleAmpOrFxAmp1(answer);
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[0]["index"]["index"].asInt(), 1);
    EXPECT_FALSE(answer[0]["active"].asBool());
    EXPECT_EQ(answer[1]["index"]["index"].asInt(), 2);
    EXPECT_TRUE(answer[1]["active"].asBool());
    EXPECT_FALSE(rig.path->IsActive(rig.at(0, 0, 1)));
    EXPECT_TRUE(rig.path->IsActive(rig.at(0, 0, 2)));
    EXPECT_TRUE(rig.path->IsActive(rig.at(0, 0, 0)));
}

TEST_F(AmpReplacement, ABrokenDefaultsFileGivesNoDefaults) {
    // Opening the stream truncates the valid file from SetUp, leaving JSON that breaks off after a
    // key. The amp must still be replaced, just without defaults.
    std::ofstream(rig.product.root / "res" / "HTML" / "Config" / "ExpansionCabDefault.json") << "[{\"dspId\": ";
    rig.add({"ZA2.JTM45", "zema.IRLoader"});
    LogCapture log;
    rig.path->ReplaceAmp(rig.at(0, 0, 0), rig.at(0, 0, 1), request("ZA2.JTM45"), "fresh");
    EXPECT_EQ(nameAt(0), "ZA2.JTM45");
    EXPECT_TRUE(log.contains("ExpansionCabDefault.json does not parse"));
}

} // namespace
