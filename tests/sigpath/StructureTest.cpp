/*
 * Edits the chain through the path's public calls (insert, replace, remove, move and toggle by
 * name) and checks the order, the uuids and the on/off states that result. Uuids made by Rig::add
 * carry the position at which a block was added, so an expected order shows where each block came
 * from. Tests that loop over several cases with different start states build a new Rig in each
 * pass, and the others use the fixture's.
 */
#include "SigPathTestSupport.h"

#include "engine/CFxMidiDeco.h"

#include <gtest/gtest.h>

using sigpathtest::LogCapture;
using sigpathtest::Rig;

namespace {

class Structure : public ::testing::Test {
protected:
    // Without the doubles NewFx would meet unknown ids and leave the chain as it was, so the cause
    // is reported here first.
    void SetUp() override { ASSERT_TRUE(sigpathtest::kSigPathFxRegistered && enginetest::kTestFxRegistered); }
    // Joins the uuids in chain order with commas; an entry that is not a CFxMidiDeco shows as "?".
    std::string ids() {
        std::string s;
        for (size_t i = 0; i < rig.model->chain->size(); ++i) {
            auto* d = dynamic_cast<CFxMidiDeco*>(rig.model->chain->at(int(i)));
            s += (s.empty() ? "" : ",") + (d ? d->uuid : std::string("?"));
        }
        return s;
    }
    float bpmOf(int i) {
        auto* d = dynamic_cast<CFxMidiDeco*>(rig.model->chain->at(i));
        return d ? d->wrapped()->dspFx()->bpm() : -1.0f;
    }
    Rig rig;
};

} // namespace

TEST_F(Structure, InsertKeepsTheOldBlockAndReplaceTakesItsState) {
    // Both states are tried because a replacement that always came up on would pass with the old
    // block on.
    for (bool oldOn : {true, false}) {
        SCOPED_TRACE(oldOn);
        Rig r;
        r.add({"Test.Scale"});
        if (!oldOn) r.path->DeactivateFx(r.at(0, 0, 0));
        // With replace false the new block takes index 0 and pushes the old one to index 1, where
        // it keeps its uuid.
        r.path->NewFx(r.at(0, 0, 0), "Test.Meter", "", "", false, "inserted");
        EXPECT_EQ(r.path->getUuid(r.at(0, 0, 0)), "inserted");
        EXPECT_EQ(r.path->getUuid(r.at(0, 0, 1)), "uuid-0-Test.Scale");
        EXPECT_TRUE(r.path->IsActive(r.at(0, 0, 0))); // a new block is on
        // With replace true the block at index 1 is exchanged: the count stays 2 and the new block
        // takes over the on/off state of the old one.
        r.path->NewFx(r.at(0, 0, 1), "Test.StereoMark", "", "", true, "replacing");
        EXPECT_EQ(r.path->SigpathPresetCount(0), 2);
        EXPECT_EQ(r.path->getUuid(r.at(0, 0, 1)), "replacing");
        EXPECT_EQ(r.path->IsActive(r.at(0, 0, 1)), oldOn);
    }
}

TEST_F(Structure, NewBlockTakesTheChainTempoButNotBelowForty) {
    for (double tempo : {30.0, 40.0, 133.0}) {
        SCOPED_TRACE(tempo);
        Rig r;
        ov::audioprocessor::SystemParam p;
        p.sampleRate = 48000;
        p.bpm = tempo;
        // Sent before the block exists, so the tempo must come from what the chain holds. The
        // Rig's constructor has already sent 120, which this call replaces.
        r.path->onSystemParamChanged(p);
        r.add({"Test.Scale"});
        auto* d = dynamic_cast<CFxMidiDeco*>(r.model->chain->at(0));
        ASSERT_NE(d, nullptr);
        // 30 is raised to 40, while 40 and 133 pass unchanged.
        EXPECT_FLOAT_EQ(d->wrapped()->dspFx()->bpm(), float(std::max(40.0, tempo)));
    }
}

TEST_F(Structure, UnknownIdChangesNothing) {
    rig.add({"Test.Scale"});
    const Json::Value before = rig.path->SerializeRuvoSigPathToJson();
    for (bool replace : {false, true}) {
        // An unknown id and a known kind of block with an unusable fourth argument are each tried
        // as insert and as replace. In the replace case the old block must survive when no new one
        // can be made.
        rig.path->NewFx(rig.at(0, 0, 0), "No.Such.Effect", "", "", replace, "x");
        rig.path->NewFx(rig.at(0, 0, 0), "ZemaDistortion", "", "../../etc", replace, "x");
    }
    EXPECT_EQ(rig.path->SerializeRuvoSigPathToJson(), before);
}

TEST_F(Structure, RemoveAndMove) {
    rig.add({"Test.Scale", "Test.Meter", "Test.StereoMark"});
    // The target counts positions after the block is taken out: moving 0 to 2 puts it last.
    // Inserting before the old index 2 would leave it in the middle.
    rig.path->ChangeFxPath(rig.at(0, 0, 0), rig.at(0, 0, 2));
    EXPECT_EQ(ids(), "uuid-1-Test.Meter,uuid-2-Test.StereoMark,uuid-0-Test.Scale");
    LogCapture log;
    rig.path->ChangeFxPath(rig.at(0, 0, 1), rig.at(0, 0, 1));
    // The message is matched letter for letter as the engine logs it, spelling included.
    EXPECT_TRUE(log.contains("[ERR] RuvoSigPathImpl::ChangeFxPath, the to fx index is indentical to from"));
    rig.path->Remove(rig.at(0, 0, 1));
    EXPECT_EQ(ids(), "uuid-1-Test.Meter,uuid-0-Test.Scale");
    rig.path->Remove(rig.at(0, 0, 7)); // nothing there
    EXPECT_EQ(ids(), "uuid-1-Test.Meter,uuid-0-Test.Scale");
    // A move to a place that does not exist keeps the block.
    rig.path->ChangeFxPath(rig.at(0, 0, 0), rig.at(4, 0, 0));
    // Group 4 does not exist. Taking the block out before checking the target would leave a count
    // of 1.
    EXPECT_EQ(rig.path->SigpathPresetCount(0), 2);
}

TEST_F(Structure, ToggleByNameFlipsEachBlockAndSkipsAmps) {
    rig.add({"Test.Scale", "ZA2.JTM45", "Test.Scale"});
    // One of the two equal blocks starts off, so the toggle has to turn index 0 off and index 2
    // on; setting both to one state would fail.
    rig.path->DeactivateFx(rig.at(0, 0, 2));
    Json::Value answer;
    rig.path->ToggleFxByName("Test.Scale", answer);
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_FALSE(answer[0]["active"].asBool());
    EXPECT_EQ(answer[0]["index"]["index"], 0);
    EXPECT_TRUE(answer[1]["active"].asBool());
    EXPECT_EQ(answer[1]["index"]["index"], 2);
    EXPECT_FALSE(rig.path->IsActive(rig.at(0, 0, 0)));
    EXPECT_TRUE(rig.path->IsActive(rig.at(0, 0, 2)));
    rig.path->ToggleFxByName("ZA2.JTM45", answer);
    // The answer still held two entries from the call before, so this also shows that it is
    // cleared.
    EXPECT_TRUE(answer.empty());
    EXPECT_TRUE(rig.path->IsActive(rig.at(0, 0, 1)));
    // Designer amps are never switched by name either.
    sigpathtest::addDesignerAmps(*rig.model);
    rig.path->NewFx(rig.at(0, 0, 3), "Test.AmpHead", "", "", false, "amp");
    rig.path->ToggleFxByName("Test.AmpHead", answer);
    EXPECT_TRUE(answer.empty());
}

// A head and its cabinet share one uuid: replacing or removing the head keeps the cabinet's
// impulse-response record.
TEST_F(Structure, HeadAndCabRecordsAreApart) {
    rig.path->NewFx(rig.at(0, 0, 0), "PackAmpHead", "ZA2.JTM45", "", false, "amp-1");
    rig.path->NewFx(rig.at(0, 0, 1), "PackAmpCab", "zema.IRLoader", "", false, "amp-1");
    RuvoSigPathImpl::StandaloneIRInfo info;
    info.name = "Room";
    info.wavFileName = "room.wav";
    info.wavSampleRate = 44100.0f;
    info.wavBitDepth = 24;
    // The record is stored under irKeyOf() of the cabinet and read back below with the uuid that
    // both blocks share.
    rig.path->SetStandaloneIRInfo(rig.path->irKeyOf(rig.path->GetFxFromSigPath(rig.at(0, 0, 1))), info);
    // The new head has the same uuid as the old one. Dropping records by uuid alone would lose the
    // cabinet's here.
    rig.path->NewFx(rig.at(0, 0, 0), "PackAmpHead", "ZA2.JTM45", "", true, "amp-1");
    RuvoSigPathImpl::StandaloneIRInfo out;
    EXPECT_TRUE(rig.path->GetStandaloneIRInfo("amp-1", out));
    rig.path->Remove(rig.at(0, 0, 0));
    EXPECT_TRUE(rig.path->GetStandaloneIRInfo("amp-1", out));
    EXPECT_EQ(out.wavFileName, "room.wav");
    // With the head gone the cabinet has moved to index 0, so this call removes it, and its record
    // goes with it.
    rig.path->Remove(rig.at(0, 0, 0));
    EXPECT_FALSE(rig.path->GetStandaloneIRInfo("amp-1", out));
}
