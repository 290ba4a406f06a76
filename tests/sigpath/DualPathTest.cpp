/*
 * Checks how the chain treats a mono input and how a dual path is built, steered and folded back
 * into one chain. The dual path needs an amp head and a cab; toggling it on splits the chain into
 * three groups. Group 0 holds the front blocks and the splitter, group 1 the two parallel paths as
 * channels 0 and 1, and group 2 the mixer and the blocks behind it. Some helpers read the flat
 * chain of the model and others go through the path's group, channel and index, so the two kinds
 * of index must not be mixed.
 */
#include "SigPathTestSupport.h"

#include "engine/CFxMidiDeco.h"
#include "engine/DualPath.h"

#include <gtest/gtest.h>

#include <cmath>

using sigpathtest::LogCapture;
using sigpathtest::Rig;

namespace {

// Holds no rig of its own: the helpers take one as an argument, so a test can build a fresh rig
// for each pass of a loop.
class DualPath : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sigpathtest::kSigPathFxRegistered && enginetest::kTestFxRegistered);
        REQUIRE_ROUTING();
    }
    std::vector<int> inputChannels(Rig& r) {
        std::vector<int> v;
        for (size_t i = 0; i < r.model->chain->size(); ++i) v.push_back(r.model->chain->at(int(i))->systemParam.inputChannels);
        return v;
    }
    // Takes an index into the flat chain. False can also mean that the block there is no cab, so a
    // false result says something only where the test knows that a cab is at that index.
    bool cabStereo(Rig& r, int i) {
        auto* d = dynamic_cast<CFxMidiDeco*>(r.model->chain->at(i));
        auto* cab = d ? dynamic_cast<FxAmpCab*>(d->wrapped().get()) : nullptr;
        return cab && cab->stereoOut;
    }
    std::string uuidAt(Rig& r, int g, int c, int i) { return r.path->getUuid(r.at(g, c, i)); }
};

} // namespace

TEST_F(DualPath, MonoInputRunsMonoUpToTheCab) {
    // The mono rate is set once before the blocks exist and once after, because both adding a
    // block and changing the rate must lead to the same split.
    for (bool monoFirst : {false, true}) {
        SCOPED_TRACE(monoFirst);
        Rig r;
        if (monoFirst) r.setRate(48000, 1);
        r.add({"Test.Scale", "ZA2.JTM45", "zema.IRLoader", "Test.Meter"});
        if (!monoFirst) r.setRate(48000, 1);
        // The cab is at index 2: the blocks in front of it run with one channel, and from the cab
        // on there are two. The split index checked below is the cab's own place.
        EXPECT_EQ(inputChannels(r), (std::vector<int>{1, 1, 2, 2}));
        EXPECT_TRUE(cabStereo(r, 2));
        EXPECT_EQ(r.model->globalEQ()->systemParam.inputChannels, 2);
        EXPECT_EQ(ov::zema::ToStdString(r.path->channelSplitter().splitIndex()), "0:0:2");
        // Back to stereo: every block gets the host's parameters and the cab folds back.
        r.setRate(48000, 2);
        EXPECT_EQ(inputChannels(r), (std::vector<int>{2, 2, 2, 2}));
        EXPECT_FALSE(cabStereo(r, 2));
        // Audio still flows through the mono part.
        r.setRate(48000, 1);
        const auto out = r.run(4, 256, 1000.0f, 48000, 1);
        float peak = 0;
        for (float x : out) peak = std::max(peak, std::fabs(x));
        // The threshold only shows that the output isn't silent; it makes no claim about the
        // level.
        EXPECT_GT(peak, 0.1f);
    }
}

// The same four blocks as in the mono test, which shows that the split comes from the input and
// not from the chain.
TEST_F(DualPath, StereoInputIsNotSplit) {
    Rig r;
    r.add({"Test.Scale", "ZA2.JTM45", "zema.IRLoader", "Test.Meter"});
    EXPECT_EQ(inputChannels(r), (std::vector<int>{2, 2, 2, 2}));
    EXPECT_FALSE(cabStereo(r, 2));
}

TEST_F(DualPath, MonoWithoutCabLogsAndKeepsEveryoneOnTheHostParameters) {
    Rig r;
    r.add({"Test.Scale", "Test.Meter"});
    LogCapture log;
    r.setRate(44100, 1);
    // Added after the rate was set, so the loop below also checks that a late block gets the
    // host's rate although no split was found.
    r.path->NewFx(r.at(0, 0, 2), "Test.Scale", "", "", false, "third");
    EXPECT_TRUE(log.contains("[ERR] Cannot find split index."));
    for (size_t i = 0; i < r.model->chain->size(); ++i) EXPECT_EQ(r.model->chain->at(int(i))->systemParam.sampleRate, 44100);
}

// Level 1 keeps the second path; 0 and -1 both keep the first.
TEST_F(DualPath, TurningOnBuildsThreeGroupsAndOffKeepsTheChosenPath) {
    for (int level : {1, 0, -1}) {
        SCOPED_TRACE(level);
        Rig r;
        r.add({"Test.Scale", "ZA2.JTM45", "Test.Meter", "zema.IRLoader", "Test.StereoMark"});
        // Changed before the toggle, so that the copied head can show that it took over the
        // parameter value and not just the type.
        r.path->SetFxParameter(r.at(0, 0, 1), 0, 0.2f);
        r.path->ToggleDualPath(ov::zema::DualPathNone);
        ASSERT_TRUE(r.path->IsDualPath());
        ASSERT_EQ(r.path->GetGroupSize(), 3);
        // group 0: A (and the splitter), group 1: head, B, cab | copies, group 2: mixer, C
        EXPECT_EQ(uuidAt(r, 0, 0, 0), "uuid-0-Test.Scale");
        EXPECT_EQ(r.path->GetFxSize(1, 0), 3);
        EXPECT_EQ(uuidAt(r, 1, 0, 0), "uuid-1-ZA2.JTM45");
        EXPECT_EQ(uuidAt(r, 1, 0, 1), "uuid-2-Test.Meter");
        EXPECT_EQ(uuidAt(r, 1, 0, 2), "uuid-3-zema.IRLoader");
        // Only the head and the cab are copied. The meter between them stays on path 0 alone, so
        // the paths hold three blocks and two.
        ASSERT_EQ(r.path->GetFxSize(1, 1), 2);
        // Both copies carry one and the same new id, so on path 1 an id alone doesn't tell the
        // head from the cab.
        const std::string copy = uuidAt(r, 1, 1, 0);
        EXPECT_EQ(uuidAt(r, 1, 1, 1), copy);
        EXPECT_NE(copy, "uuid-1-ZA2.JTM45");
        EXPECT_FLOAT_EQ(r.path->GetFxParameter(r.at(1, 1, 0), 0), 0.2f);
        EXPECT_EQ(uuidAt(r, 2, 0, 0), "Mixer");
        EXPECT_EQ(uuidAt(r, 2, 0, 1), "uuid-4-Test.StereoMark");
        // This count takes a section number: 1 is the first path and 2 the second.
        EXPECT_EQ(r.path->SigpathPresetCount(1), 3);
        EXPECT_EQ(r.path->SigpathPresetCount(2), 2);
        auto* mixer = dynamic_cast<ov::Mixer*>(r.path->GetFxFromSigPath(r.at(2, 0, 0)));
        ASSERT_NE(mixer, nullptr);
        EXPECT_NEAR(mixer->getParameter(0), 0.76f, 1e-6);
        EXPECT_NEAR(mixer->getParameter(3), 0.76f, 1e-6);
        EXPECT_NEAR(mixer->getParameter(1), 0.5f, 1e-6);
        EXPECT_NEAR(mixer->getParameter(4), 0.5f, 1e-6);
        // Processes audio with the two paths in place, and again after the toggle below; the
        // output isn't compared.
        r.run(2);

        r.path->ToggleDualPath(ov::zema::DUAL_SIGPATH_LEVEL(level));
        EXPECT_FALSE(r.path->IsDualPath());
        if (level == 1) {
            // The second path had no meter, so the front block, two copies and the last block make
            // 4. With the first path the meter stays and the count is 5.
            EXPECT_EQ(r.path->SigpathPresetCount(0), 4);
            EXPECT_EQ(uuidAt(r, 0, 0, 1), copy);
        } else {
            EXPECT_EQ(r.path->SigpathPresetCount(0), 5);
            EXPECT_EQ(uuidAt(r, 0, 0, 2), "uuid-2-Test.Meter");
        }
        r.run(2);
    }
}

// There is a head but no cab, so the toggle leaves the chain as it was.
TEST_F(DualPath, NothingIsBuiltWithoutAmpAndCab) {
    Rig r;
    r.add({"Test.Scale", "ZA2.JTM45"});
    r.path->ToggleDualPath(ov::zema::DualPathNone);
    EXPECT_FALSE(r.path->IsDualPath());
    EXPECT_EQ(r.path->SigpathPresetCount(0), 2);
}

TEST_F(DualPath, MixerSplitterAndChannelChoice) {
    Rig r;
    int automation = 5;
    r.path->SetMixerParams(0, 0.5f, automation); // no dual path: nothing, automation untouched
    EXPECT_EQ(automation, 5);
    r.path->SetSplitterParams(0, 0.5f, automation);
    // Unlike the mixer call above, the splitter call resets the automation value even without a
    // dual path.
    EXPECT_EQ(automation, -1);
    r.add({"ZA2.JTM45", "zema.IRLoader"});
    r.path->ToggleDualPath(ov::zema::DualPathNone);
    ASSERT_TRUE(r.path->IsDualPath());
    auto* mixer = r.path->GetFxFromSigPath(r.at(2, 0, 0));
    ASSERT_NE(mixer, nullptr);
    LogCapture log;
    // 1.5 is out of range: the call still logs and resets the automation value, but the mixer
    // keeps 0.76.
    r.path->SetMixerParams(0, 1.5f, automation);
    EXPECT_TRUE(log.contains("[LOG] Set Ch1 gain"));
    EXPECT_NEAR(mixer->getParameter(0), 0.76f, 1e-6);
    EXPECT_EQ(automation, -1);
    r.path->SetMixerParams(0, 0.3f, automation);
    // Parameter 6 acts as a switch: 0.7 reads back as 1. Turning it on also brings parameter 3 to
    // the 0.3 that was set on parameter 0 just before.
    r.path->SetMixerParams(6, 0.7f, automation);
    EXPECT_NEAR(mixer->getParameter(6), 1.0f, 1e-6);
    EXPECT_NEAR(mixer->getParameter(3), 0.3f, 1e-6);
    r.path->SetMixerParams(9, 0.3f, automation);
    EXPECT_TRUE(log.contains("[ERR] undefined id = 9"));
    r.path->SetSplitterParams(2, 0.25f, automation);
    // In the flat chain the splitter is stored second from the end, although the path shows it in
    // group 0.
    auto* sp = dynamic_cast<ov::Splitter*>(r.model->chain->at(int(r.model->chain->size()) - 2));
    ASSERT_NE(sp, nullptr);
    EXPECT_NEAR(sp->getParameter(2), 0.25f, 1e-6);
    // Channels count from 1 here while pathEnabled counts from 0, so channel 2 leaves only entry 1
    // enabled. Channel 0 enables both.
    r.path->SelectChannel(2);
    EXPECT_FALSE(sp->pathEnabled[0]);
    EXPECT_TRUE(sp->pathEnabled[1]);
    r.path->SelectChannel(1);
    EXPECT_TRUE(sp->pathEnabled[0]);
    EXPECT_FALSE(sp->pathEnabled[1]);
    r.path->SelectChannel(0);
    EXPECT_TRUE(sp->pathEnabled[0] && sp->pathEnabled[1]);
    // No block comes before the head in this chain, so the splitter is first in group 0.
    EXPECT_EQ(r.path->getUuid(r.at(0, 0, 0)), "Splitter");
}

// The splitter and the mixer leave only with the dual path, and no block goes between them.
TEST_F(DualPath, SplitterAndMixerStayTogether) {
    Rig r;
    r.add({"Test.Scale", "ZA2.JTM45", "zema.IRLoader"});
    r.path->ToggleDualPath(ov::zema::DualPathNone);
    ASSERT_TRUE(r.path->IsDualPath());
    // The whole document is compared after all the refused edits, so a moved, replaced or added
    // block would show up.
    const Json::Value before = r.path->SerializeRuvoSigPathToJson();
    // Index 2 in group 0 is the place just after the splitter, between it and the two paths.
    const ov::FxIndex splitter{0, 0, 1}, mixer{2, 0, 0}, behind{0, 0, 2};
    ASSERT_EQ(r.path->getUuid(splitter), "Splitter");
    LogCapture log;
    r.path->Remove(splitter);
    r.path->Remove(mixer);
    r.path->ChangeFxPath(mixer, r.at(0, 0, 0));
    r.path->ChangeFxPath(splitter, r.at(2, 0, 1));
    // The fifth argument chooses replacing over inserting. The splitter may not be replaced, and
    // the place behind it takes neither kind of new block nor a moved one.
    r.path->NewFx(splitter, "Test.Meter", "", "", true, "x");
    r.path->NewFx(behind, "Test.Meter", "", "", false, "x");
    r.path->NewFx(behind, "Test.Meter", "", "", true, "x");
    r.path->ChangeFxPath(r.at(0, 0, 0), behind);
    EXPECT_TRUE(log.contains("is the splitter or the mixer"));
    EXPECT_TRUE(log.contains("lies behind the splitter"));
    EXPECT_EQ(r.path->SerializeRuvoSigPathToJson(), before);
    r.path->ToggleDualPath(ov::zema::DualPathFirst);
    EXPECT_FALSE(r.path->IsDualPath());
    // The copies, the splitter and the mixer are gone, which leaves the three blocks the test
    // added.
    EXPECT_EQ(r.path->SigpathPresetCount(0), 3);
}
