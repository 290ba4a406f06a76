/*
 * Checks the signal path as a whole: its state after construction, the audio through its chain,
 * loading presets from text and files, and writing them back. Each test drives a Rig of its own,
 * so tempo, scenes and MIDI map start fresh. Loads are judged by the return value, the tempo
 * passed by reference and the chain together, because a failed load must change neither of the
 * latter two. Written JSON is compared after parsing, so layout and line ends do not count.
 */
#include "SigPathTestSupport.h"

#include "engine/CFxMidiDeco.h"
#include "sigpath/RuvoGlobalSettingsManager.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

using sigpathtest::LogCapture;
using sigpathtest::Rig;

namespace {

using ovtest::slurp;

// Parse errors are not reported, so a caller notices bad text only by comparing the value it gets.
Json::Value parse(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errs;
    std::istringstream in(text);
    Json::parseFromStream(b, in, &v, &errs);
    return v;
}

} // namespace

TEST(SigPathCore, ConstructedPathIsTheNamedProcessorWithDefaults) {
    ASSERT_TRUE(enginetest::kTestFxRegistered);
    Rig rig;
    EXPECT_EQ(rig.path->name(), "RuvoSoundFlow");
    EXPECT_EQ(rig.path->GetLatestEditedSceneSlot(), -1);
    EXPECT_FALSE(rig.path->isSceneSlotExpanding());
    // An address prints as group:channel:index. All three at -1 mean that there is no split.
    EXPECT_EQ(ov::zema::ToStdString(rig.path->channelSplitter().splitIndex()), "-1:-1:-1");
    EXPECT_EQ(ov::zema::ToStdString(ov::FxIndex{1, 0, 12}), "1:0:12");
    ASSERT_NE(rig.path->globalSettings(), nullptr);
    EXPECT_EQ(rig.path->globalSettings()->currentScenario(), 3);
    EXPECT_FALSE(rig.path->IsDualPath());
    EXPECT_EQ(rig.path->SigpathPresetCount(0), 0);
}

TEST(SigPathCore, SineThroughPassThroughEffectsIsUnchanged) {
    Rig rig;
    rig.add({"Test.Scale", "Test.Scale"});
    for (int i = 0; i < 2; ++i) rig.path->SetFxParameter(rig.at(0, 0, i), 0, 0.25f); // 4 * 0.25 = unity
    const int n = 480;
    const std::vector<float> out = rig.run(10, n, 1000.0f, 48000);
    // run gives back the last block only, while sampleOffset already points behind it. If ten
    // blocks of 480 end at sample 4800, the returned one starts at 4320, and the expected sine
    // needs that phase.
    const int offset = rig.sampleOffset - n;
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(out[size_t(i)], 0.25 * std::sin(2.0 * M_PI * 1000.0 * double(i + offset) / 48000.0), 1e-6) << i;
}

TEST(SigPathCore, LoadFromStringSetsTempoAndChain) {
    // The second document carries no tempo and loads with 120, not with the 77 the caller passed
    // in. The failing ones leave the 77.
    struct Case {
        std::string text;
        bool ok;
        float bpm;
    } cases[] = {
        {sigpathtest::presetOf({"Test.Scale", "ZA2.JTM45"}, 98.5), true, 98.5f},
        {sigpathtest::presetOf({"ZA2.JTM45", "Test.Scale"}), true, 120.0f},
        {"not json", false, 77.0f},
        {"", false, 77.0f},
        {sigpathtest::presetOf({"No.Such.Effect"}), false, 77.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Rig rig;
        rig.add({"Test.Scale"});
        float bpm = 77.0f;
        EXPECT_EQ(rig.path->loadPresetFromString(c.text, bpm), c.ok);
        EXPECT_FLOAT_EQ(bpm, c.bpm);
        // Success replaces the one block with the two from the document, and failure leaves the
        // one.
        EXPECT_EQ(rig.path->SigpathPresetCount(0), c.ok ? 2 : 1);
    }
}

TEST(SigPathCore, LoadOfMissingFileFailsAndKeepsTempo) {
    Rig rig;
    float bpm = 90.0f;
    EXPECT_FALSE(rig.path->loadPreset((rig.product.root / "missing.json").string(), bpm));
    EXPECT_FLOAT_EQ(bpm, 90.0f);
    const std::string file = (rig.product.root / "p.json").string();
    // The temporary stream closes the file here, before loadPreset opens it.
    std::ofstream(file) << sigpathtest::presetOf({"ZA2.JTM45"}, 140);
    EXPECT_TRUE(rig.path->loadPreset(file, bpm));
    EXPECT_FLOAT_EQ(bpm, 140.0f);
}

TEST(SigPathCore, PresetFileIsWrittenWithCrLfAndParsesToTheText) {
    Rig rig;
    rig.add({"Test.Scale", "Test.StereoMark"});
    EXPECT_FALSE(rig.path->SerializeToPresetFile("", "n", "1.8", 120.0f));
    const std::string file = (rig.product.root / "out.preset").string();
    ASSERT_TRUE(rig.path->SerializeToPresetFile(file, "n", "1.8", 120.0f));
    const std::string data = slurp(file);
    ASSERT_FALSE(data.empty());
    // Checked in both directions: a line feed without a carriage return fails, and so does a lone
    // or doubled carriage return.
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '\n') {
            ASSERT_TRUE(i > 0 && data[i - 1] == '\r') << i;
        }
        if (data[i] == '\r') {
            ASSERT_TRUE(i + 1 < data.size() && data[i + 1] == '\n') << i;
        }
    }
    // The parser skips carriage returns between tokens as white space, so the file and the plain
    // text give equal values.
    EXPECT_EQ(parse(data), parse(rig.path->SerializeToString("n", "1.8", 120.0f)));
    // A folder that does not exist: false, and the log says which file.
    LogCapture log;
    EXPECT_FALSE(rig.path->SerializeToPresetFile((rig.product.root / "no" / "such" / "x").string(), "n", "1.8", 1));
    EXPECT_TRUE(log.contains("SerializeToPresetFile error, save file:"));
}

TEST(SigPathCore, ViewOfTheChainHasOneGroupArray) {
    Rig rig;
    // An empty chain still has to give an array, not null, so that a reader can loop over it.
    Json::Value v = rig.path->SerializeRuvoSigPathToJson();
    ASSERT_TRUE(v["iTonesPreset"]["Fxs"].isArray());
    rig.add({"Test.Scale"});
    v = rig.path->SerializeRuvoSigPathToJson();
    ASSERT_EQ(v["iTonesPreset"]["Fxs"].size(), 1u);
    EXPECT_EQ(v["iTonesPreset"]["Fxs"][0]["purpose"], "single");
    EXPECT_EQ(v["iTonesPreset"]["Fxs"][0]["Fxs"][0]["uniqueid"], "uuid-0-Test.Scale");
}

// A document that does not load leaves the chain, the tempo, the scenes and the MIDI map.
TEST(SigPathCore, FailedLoadKeepsEverything) {
    Rig rig;
    float bpm = 0;
    ASSERT_TRUE(rig.path->loadPresetFromString(sigpathtest::presetOf({"ZA2.JTM45", "Test.Scale"}, 110), bpm));
    // The mapping and the scene name are set after the good load, so they exist only in the live
    // state and would be lost if a failing load reset it.
    rig.path->SetupMidi(rig.at(0, 0, 1), 0, 33);
    rig.path->SetSceneName(1, "Kept");
    const Json::Value view = rig.path->SerializeRuvoSigPathToJson();
    const Json::Value midi = rig.path->SerializeMidiData();
    // The bad documents fail at different depths: broken text, a wrong root, a wrong sigPath type
    // and a lone Test.Scale, though that effect loads beside ZA2.JTM45. The last one has a
    // readable scene list but an empty chain, so scenes applied before the chain is accepted would
    // rename slot 0 to Lost.
    for (const std::string& bad : std::vector<std::string>{"{", "[]", "{\"sigPath\": 7}", sigpathtest::presetOf({"Test.Scale"}), "{\"sigPath\": [], \"scenes\": {\"slot\": [{\"slotName\": \"Lost\"}]}}"}) {
        SCOPED_TRACE(bad);
        bpm = 110;
        EXPECT_FALSE(rig.path->loadPresetFromString(bad, bpm));
        EXPECT_FLOAT_EQ(bpm, 110.0f);
        EXPECT_EQ(rig.path->SerializeRuvoSigPathToJson(), view);
        EXPECT_EQ(rig.path->SerializeMidiData(), midi);
        EXPECT_EQ(rig.path->GetSceneName(1), "Kept");
        EXPECT_EQ(rig.path->GetSceneName(0), "Untitled");
    }
}
