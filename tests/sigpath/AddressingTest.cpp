/*
 * Drives a live signal path through group, channel and index addresses and checks what comes back
 * from valid and refused ones. Every test starts from a fresh fixture path with Test.Scale at
 * 0:0:0 and Test.Meter at 0:0:1, and positions in the tests count on that order. A refused address
 * has to give a neutral answer (false, 0, an empty string, empty data or -1, depending on the
 * call). In the table test the log capture is cleared before each judged call, since a line left
 * by an earlier call could satisfy the check.
 */
#include "SigPathTestSupport.h"

#include "engine/CFxMidiDeco.h"

#include <gtest/gtest.h>

#include <cmath>

using sigpathtest::LogCapture;
using sigpathtest::Rig;

namespace {

// gtest builds a new fixture per test, so blocks one test adds to the rig do not shift the
// addresses another one uses.
class Addressing : public ::testing::Test {
protected:
    void SetUp() override {
        // Both sets of effect doubles must be registered before add() asks for them by id. A fatal
        // failure here makes gtest skip the test body.
        ASSERT_TRUE(sigpathtest::kSigPathFxRegistered && enginetest::kTestFxRegistered);
        rig.add({"Test.Scale", "Test.Meter"});
    }
    Rig rig;
};

} // namespace

// Valid and invalid addresses through the four most used operations, with the log lines in the
// order the caller sees them.
TEST_F(Addressing, LookupsAnswerOrRefuseWithTheirLogLines) {
    // The path has one group with one channel of two blocks, so 0:0:2, 0:1:0 and 1:0:0 each step
    // just past one limit. Only the group overrun logs a size line of its own first, and the
    // negative group gives just the final line.
    struct Case {
        ov::FxIndex index;
        bool found;
        std::vector<std::string> lines; // lines of a failing ActivateFx
    } cases[] = {
        {{0, 0, 0}, true, {}},
        {{0, 0, 1}, true, {}},
        {{0, 0, 2},
         false,
         {"[ERR] RuvoSigPathImpl::GetFxFromSigPathNoDecay error, cannot get fx: 0, 0, 2", "[ERR] Not able to activate fx"}},
        {{0, 1, 0},
         false,
         {"[ERR] RuvoSigPathImpl::GetFxFromSigPathNoDecay error, cannot get fx: 0, 1, 0", "[ERR] Not able to activate fx"}},
        {{1, 0, 0},
         false,
         {"[ERR] RuvoSigPath::GetFxFromSigPathNoDecay error, group: 1 is out of size: 1",
          "[ERR] RuvoSigPathImpl::GetFxFromSigPathNoDecay error, cannot get fx: 1, 0, 0", "[ERR] Not able to activate fx"}},
        {{-1, 0, 0}, false, {"[ERR] Not able to activate fx"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ov::zema::ToStdString(c.index));
        LogCapture log;
        // Switching off first puts a valid block in a known state, so the IsActive check after
        // ActivateFx proves that the call changed something.
        EXPECT_EQ(rig.path->DeactivateFx(c.index), c.found);
        EXPECT_FALSE(rig.path->IsActive(c.index));
        log.clear();
        EXPECT_EQ(rig.path->ActivateFx(c.index), c.found);
        if (!c.found) {
            EXPECT_TRUE(log.inOrder(c.lines));
        }
        EXPECT_EQ(rig.path->IsActive(c.index), c.found);

        log.clear();
        // 0.125 is exact in binary, so it reads back unchanged and prints as 0.125000 in the
        // refusal line.
        rig.path->SetFxParameter(c.index, 0, 0.125f);
        if (c.found) {
            EXPECT_FLOAT_EQ(rig.path->GetFxParameter(c.index, 0), 0.125f);
        } else {
            EXPECT_TRUE(log.contains("fx is null. group = " + std::to_string(c.index.group) + ", channel = " +
                                     std::to_string(c.index.channel) + ", index = " + std::to_string(c.index.index) +
                                     ", id = 0, value = 0.125000"));
            log.clear();
            EXPECT_EQ(rig.path->GetFxParameter(c.index, 0), 0.0f);
            EXPECT_TRUE(log.contains("[ERR] fx is null"));
            EXPECT_EQ(rig.path->GetObjType(c.index), "");
            EXPECT_EQ(rig.path->getUuid(c.index), "");
            EXPECT_EQ(rig.path->GetFxParameterText(c.index, 0), "");
            EXPECT_TRUE(rig.path->GetBinaryData(c.index, 0, 0).empty());
        }
    }
}

TEST_F(Addressing, NotANumberIsRefused) {
    rig.path->SetFxParameter(rig.at(0, 0, 0), 0, 0.5f);
    // The earlier 0.5 has to survive. A stored NaN would fail the comparison, because NaN equals
    // nothing.
    rig.path->SetFxParameter(rig.at(0, 0, 0), 0, std::nanf(""));
    EXPECT_FLOAT_EQ(rig.path->GetFxParameter(rig.at(0, 0, 0), 0), 0.5f);
}

TEST_F(Addressing, BlockFacts) {
    EXPECT_EQ(rig.path->GetObjType(rig.at(0, 0, 1)), "Test.Meter");
    EXPECT_EQ(rig.path->getUuid(rig.at(0, 0, 0)), "uuid-0-Test.Scale");
    EXPECT_TRUE(rig.path->SetSelected(rig.at(0, 0, 1)));
    // The view nests twice: the outer Fxs entry is the group, the inner one the block, so [0] then
    // [1] is address 0:0:1.
    EXPECT_TRUE(rig.path->SerializeRuvoSigPathToJson()["iTonesPreset"]["Fxs"][0]["Fxs"][1]["selected"].asBool());
    rig.path->SetFxModulePresetName(rig.at(0, 0, 0), "Lead");
    auto* deco = dynamic_cast<CFxMidiDeco*>(rig.model->chain->at(0));
    ASSERT_NE(deco, nullptr);
    EXPECT_EQ(deco->getModulePresetName(), "Lead");
    EXPECT_EQ(rig.path->GetGroupSize(), 1);
    EXPECT_EQ(rig.path->GetFxSize(0, 0), 2);
    // A group that does not exist answers -1, which a caller can tell from a count of blocks.
    EXPECT_EQ(rig.path->GetFxSize(1, 0), -1);
    LogCapture log;
    rig.path->PrintFxName(rig.at(0, 0, 1));
    EXPECT_TRUE(log.contains("[LOG] cfx = Test.Meter"));
}

// A meter wider than 32 bytes is read whole: its first value comes back.
TEST_F(Addressing, WideRealtimeDataGivesItsFirstValue) {
    // Id 3 holds the meter's data and starts with 0.5, while id 4 answers 0 instead of failing.
    EXPECT_FLOAT_EQ(rig.path->GetFxRealtimeData(rig.at(0, 0, 1), 3), 0.5f);
    EXPECT_FLOAT_EQ(rig.path->GetFxRealtimeData(rig.at(0, 0, 1), 4), 0.0f);
}

TEST_F(Addressing, PresetCountOfPathsLogsWhyItCannotCount) {
    // Path 0 of an empty rig is countable and gives 0. Path 1 needs a dual path and 3 is no path
    // index, so both give -1 with different log lines, which is why one capture serves for both.
    Rig empty;
    EXPECT_EQ(empty.path->SigpathPresetCount(0), 0);
    LogCapture log;
    EXPECT_EQ(empty.path->SigpathPresetCount(1), -1);
    EXPECT_TRUE(log.contains("[ERR] No dual path"));
    EXPECT_EQ(empty.path->SigpathPresetCount(3), -1);
    EXPECT_TRUE(log.contains("[ERR] bad path index 3"));
    EXPECT_EQ(rig.path->SigpathPresetCount(0), 2);
}

TEST_F(Addressing, AmpKinds) {
    // These go behind the two fixture blocks, so the loader is at 2 and the pack amp at 3.
    rig.add({"zema.IRLoader", "ZA2.JTM45"});
    // The marker text shows whether the call wrote to kind. An amp or cab gives its block and a
    // kind, a plain effect gives no block but still overwrites kind with its own id, and an
    // address without a block leaves kind alone.
    std::wstring kind = L"unchanged";
    EXPECT_EQ(rig.path->GetAmpOnSigPath(rig.at(0, 0, 2), kind), rig.path->GetFxFromSigPath(rig.at(0, 0, 2)));
    EXPECT_EQ(kind, L"PackAmpCab");
    EXPECT_TRUE(rig.path->IsAmpPreset(rig.at(0, 0, 2)));
    kind = L"unchanged";
    EXPECT_EQ(rig.path->GetAmpOnSigPath(rig.at(0, 0, 0), kind), nullptr);
    EXPECT_EQ(kind, L"Test.Scale");
    kind = L"unchanged";
    EXPECT_EQ(rig.path->GetAmpOnSigPath(rig.at(5, 0, 0), kind), nullptr);
    EXPECT_EQ(kind, L"unchanged");
    // A pack head is known by the amp list file.
    kind.clear();
    EXPECT_NE(rig.path->GetAmpOnSigPath(rig.at(0, 0, 3), kind), nullptr);
    EXPECT_EQ(kind, L"PackAmpHead");
}
