// Undo and redo over whole-path snapshots, and the structural edits that record them.
#include <gtest/gtest.h>

#include "commands/CommandsTestSupport.h"

namespace {

using commandstest::at;
using commandstest::Rig;

// Builds InsertFx parameters for slot i of group (0, 0). Only the descriptor is filled in, which
// is enough for the tests to tell effects apart.
Json::Value insertAt(int i, const std::string& id) {
  Json::Value p(Json::objectValue);
  p["index"] = at(0, 0, i);
  p["info"]["descriptor"] = id;
  return p;
}

// Searches the scripts from the newest back, because one command may send the page more than the
// counts notification. The pair is undo first, redo second.
std::pair<int, int> lastCounts(Rig& r) {
  auto scripts = r.view.taken();
  for (auto it = scripts.rbegin(); it != scripts.rend(); ++it) {
    const std::string head = "Native.onNativeNotify('RuvoSigPath.CanUndoRedo',";
    if (it->rfind(head, 0) != 0) continue;
    // Cuts off the head and the closing parenthesis, which leaves the bare JSON argument for the
    // parser.
    Json::Value v = Rig::parse(it->substr(head.size(), it->size() - head.size() - 1));
    return {v["undo_count"].asInt(), v["redo_count"].asInt()};
  }
  // No real pair of counts equals this, so a missing notification fails the caller's comparison
  // instead of passing as empty stacks.
  return {-1, -1};
}

// The limit applies to the history and not to the edits: after twelve inserts the path holds
// twelve effects, while the undo count stops at 11.
TEST(UndoRedo, HistoryKeepsElevenEntriesAndCountsGoToThePageRedoFirst) {
  Rig r;
  for (int i = 0; i < 12; ++i) r.run("InsertFx", insertAt(0, "ZA2.Fx" + std::to_string(i)));
  EXPECT_EQ(r.path.GetFxSize(0, 0), 12);
  auto scripts = r.view.taken();
  ASSERT_EQ(scripts.size(), 12u);
  const std::string& last = scripts.back();
  EXPECT_NE(last.find("\"undo_count\" : 11"), std::string::npos) << last;
  // Compares positions in the text, since the order of keys is lost once the JSON is parsed.
  EXPECT_LT(last.find("redo_count"), last.find("undo_count"));
  EXPECT_EQ(r.manager.undoCount(), 11);
}

// The third undo finds nothing left, yet it still answers true and sends the unchanged counts (0,
// 2).
TEST(UndoRedo, TwoEditsThreeUndosAndTheChainIsBackAtTheStart) {
  Rig r;
  r.path.add("ZA2.A");
  // ZA2.A was added straight to the path, past the manager, so it belongs to the starting state
  // and undo cannot take it away.
  const std::string start = r.model.serializeSigPathDataToString();
  r.run("InsertFx", insertAt(1, "ZA2.B"));
  Json::Value remove(Json::objectValue);
  remove["index"] = at(0, 0, 0);
  r.run("RemoveFx", remove);
  r.view.taken();
  const std::vector<std::pair<int, int>> want = {{1, 1}, {0, 2}, {0, 2}};
  for (const auto& w : want) {
    EXPECT_EQ(r.run("Undo"), Json::Value(true));
    EXPECT_EQ(lastCounts(r), w);
  }
  EXPECT_EQ(r.model.serializeSigPathDataToString(), start);
  EXPECT_EQ(r.run("Redo"), Json::Value(true));
  EXPECT_EQ(lastCounts(r), std::make_pair(1, 1));
  // A new edit empties the redo history.
  r.run("InsertFx", insertAt(0, "ZA2.C"));
  // Redo had left one entry on each side. The insert raises undo from 1 to 2 and drops the one
  // entry that could still be redone.
  EXPECT_EQ(lastCounts(r), std::make_pair(2, 0));
}

// An undo has to load its snapshot before the entry changes stacks. If the load fails, the counts
// stay at (1, 0), the path signals no change, and the page is still told the counts.
TEST(UndoRedo, ASnapshotThatDoesNotLoadAnswersFalseAndKeepsTheHistory) {
  Rig r;
  r.run("InsertFx", insertAt(0, "ZA2.A"));
  r.path.refuseLoads = true;
  const int changes = r.path.changes;
  EXPECT_EQ(r.run("Undo"), Json::Value(false));
  EXPECT_EQ(r.manager.undoCount(), 1);
  EXPECT_EQ(r.manager.redoCount(), 0);
  EXPECT_EQ(r.path.changes, changes);
  EXPECT_EQ(lastCounts(r), std::make_pair(1, 0));
  r.path.refuseLoads = false;
  // The same entry works once loading succeeds, which shows that the failed attempt did not use it
  // up.
  EXPECT_EQ(r.run("Undo"), Json::Value(true));
  EXPECT_EQ(r.path.GetFxSize(0, 0), 0);
}

// Snapshots hold the whole path and not a difference. One undo therefore goes from two effects to
// none, although only the first insert was recorded.
TEST(UndoRedo, RecordingOffRunsEditsWithoutEntries) {
  Rig r;
  r.run("InsertFx", insertAt(0, "ZA2.A"));
  Json::Value off(Json::objectValue);
  off["enable"] = false;
  EXPECT_EQ(r.run("EnableAutoTakeUndoRedoSnapshot", off), Json::Value(true));
  r.run("InsertFx", insertAt(0, "ZA2.B"));
  EXPECT_EQ(r.path.GetFxSize(0, 0), 2);
  EXPECT_EQ(r.manager.undoCount(), 1);
  r.run("Undo");  // back before the recorded edit: the unrecorded one goes too
  EXPECT_EQ(r.path.GetFxSize(0, 0), 0);
}

// A list of actions runs as one command and gives one history entry, however many actions it
// holds.
TEST(UndoRedo, MoveListsAreOneStepAndReportThePowerSwitch) {
  Rig r;
  r.path.add("ZA2.A");
  r.path.add("ZA2.B");
  // Maps the power switch of ZA2.B to host parameter 5. ZA2.A gets no such entry.
  r.path.automation[{"ZA2.B", 997}] = 5;
  Json::Value actions(Json::arrayValue);
  Json::Value off(Json::objectValue);
  off["action"] = "SIG_PATH_ACTIONS/TURN_OFF_FX";
  off["index"] = at(0, 0, 1);
  actions.append(off);
  Json::Value on = off;
  on["action"] = "SIG_PATH_ACTIONS/TURN_ON_FX";
  on["index"] = at(0, 0, 0);
  actions.append(on);
  Json::Value split(Json::objectValue);
  split["action"] = "SIG_PATH_ACTIONS/SPLIT_GROUP";
  split["splitIndex"] = 1.5;
  actions.append(split);
  r.run("RepositionItem", actions);
  EXPECT_FALSE(r.path.groups[0][0][1].active);
  // Turning ZA2.B off reports 0.0 on parameter 5. Turning ZA2.A on reports nothing, because it has
  // no mapping.
  EXPECT_EQ(r.host.taken(), (std::vector<std::pair<int, float>>{{5, 0.0f}}));
  EXPECT_EQ(r.manager.undoCount(), 1);
  // The merge is the last call on the path, so it comes after the listed actions.
  EXPECT_EQ(r.path.calls.back(), "ClearAndMergeGroup");
  r.run("RepositionItem", Json::Value(Json::arrayValue));  // empty: still merges, one more step
  EXPECT_EQ(r.manager.undoCount(), 2);
  r.run("Undo");
  r.run("Undo");
  // The first undo takes back the empty list and the second the real one, so the effect is active
  // again only after both.
  EXPECT_TRUE(r.path.groups[0][0][1].active);
}

// Clearing builds a fixed chain instead of emptying the path: drive, delay and reverb go, a gate
// comes first, and the head is followed by a cab.
TEST(UndoRedo, ClearingADualPathRigLeavesGateHeadAndCab) {
  Rig r;
  for (const char* id : {"ZA2.Drive", "PackAmpHead", "ZA2.Delay", "ZA2.Reverb"}) r.path.add(id);
  r.path.ToggleDualPath(ov::zema::DualPathNone);
  r.path.sceneCount = 3;
  r.view.taken();
  r.run("ClearSigpath");
  EXPECT_FALSE(r.path.dual);
  ASSERT_EQ(r.path.GetFxSize(0, 0), 3);
  EXPECT_EQ(r.path.groups[0][0][0].descriptor, "ZA2.NoiseGate");
  EXPECT_EQ(r.path.groups[0][0][1].descriptor, "PackAmpHead");
  // The head was added without an amp id, so this value comes from the clear.
  EXPECT_EQ(r.path.groups[0][0][1].ampId, "ZA2.BlackFace");
  EXPECT_EQ(r.path.groups[0][0][2].descriptor, "PackAmpCab");
  // Head and cab carry one shared uuid, which marks them as a pair.
  EXPECT_EQ(r.path.groups[0][0][1].uuid, r.path.groups[0][0][2].uuid);
  EXPECT_EQ(r.path.sceneCount, 0);
  auto scripts = r.view.taken();
  ASSERT_FALSE(scripts.empty());
  EXPECT_EQ(scripts.back(), "Native.onNativeNotify('onUpdateSigpath')");
}

// Both exception types make the command answer false, but only the newer-version type alerts the
// user. The value -1 lets the fake path succeed.
TEST(UndoRedo, AnAmpFromANewerVersionAlertsOnceAndRecordsNothing) {
  Rig r;
  r.path.add("PackAmpHead");
  r.path.add("PackAmpCab");
  r.path.throwOnReplaceAmp = ov::commands::AmpModelExceptionTypeNeedNewVersion;
  Json::Value p(Json::objectValue);
  p["ampHeadIndex"] = at(0, 0, 0);
  p["ampCabIndex"] = at(0, 0, 1);
  p["info"]["ampId"] = "ZA2.New";
  EXPECT_EQ(r.run("ReplaceAmp", p), Json::Value(false));
  ASSERT_EQ(r.editor->alerts.size(), 1u);
  EXPECT_EQ(r.editor->alerts[0],
            "Incompatible version|The preset you are trying to load requires newer version of ZEMA.|ok");
  // A replacement that throws must leave no entry, or undo would offer a step that changes
  // nothing.
  EXPECT_EQ(r.manager.undoCount(), 0);
  r.path.throwOnReplaceAmp = ov::commands::AmpModelExceptionTypeInvalidFileFormat;
  EXPECT_EQ(r.run("ReplaceAmp", p), Json::Value(false));
  EXPECT_EQ(r.editor->alerts.size(), 1u);
  r.path.throwOnReplaceAmp = -1;
  EXPECT_EQ(r.run("ReplaceAmp", p), Json::Value(true));
  EXPECT_EQ(r.manager.undoCount(), 1);
}

// The change is recorded in two halves: WillChangeAmpCab pushes an entry whose after() is empty,
// and NotifyAmpCabChanged fills it in once the amp has changed.
TEST(UndoRedo, AmpCabChangeIsCompletedOnlyWhileItIsTheNewestEntry) {
  Rig r;
  r.path.add("PackAmpHead");
  r.path.add("PackAmpCab");
  Json::Value p(Json::objectValue);
  p["headIndex"] = at(0, 0, 0);
  p["cabIndex"] = at(0, 0, 1);
  r.run("WillChangeAmpCab", p);
  EXPECT_EQ(r.path.willChange, 2);
  ASSERT_EQ(r.manager.undoCount(), 1);
  EXPECT_TRUE(r.manager.undoStack().back()->after().empty());
  // Changes the amp directly on the path between the two commands, so the second snapshot differs
  // from the first.
  r.path.groups[0][0][0].ampId = "ZA2.Other";
  r.run("NotifyAmpCabChanged");
  EXPECT_NE(r.manager.undoStack().back()->after().find("ZA2.Other"), std::string::npos);
  r.run("Undo");
  EXPECT_EQ(r.path.groups[0][0][0].ampId, "");
  r.run("NotifyAmpCabChanged");  // nothing left to complete
  EXPECT_EQ(r.manager.undoCount(), 0);
}

// An empty history sends nothing. Here the undo leaves one entry on each stack, so cleaning sends
// two scripts, and the second reports zero for both counts.
TEST(UndoRedo, CleaningTheHistoryTellsThePageOncePerNonEmptyStack) {
  Rig r;
  commandstest::RecordingWebview other;
  r.manager.cleanUndoRedoHistory(&other);
  EXPECT_TRUE(other.taken().empty());
  r.run("InsertFx", insertAt(0, "ZA2.A"));
  r.run("InsertFx", insertAt(0, "ZA2.B"));
  r.run("Undo");
  r.manager.cleanUndoRedoHistory(&other);
  auto scripts = other.taken();
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_NE(scripts[1].find("\"redo_count\" : 0"), std::string::npos);
  EXPECT_NE(scripts[1].find("\"undo_count\" : 0"), std::string::npos);
}

}  // namespace
