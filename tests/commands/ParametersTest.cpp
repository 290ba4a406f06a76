// Parameters, queries, output settings and scenes: what the rig's commands pass on and answer.
#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <atomic>
#include <thread>

#include "commands/CommandsTestSupport.h"
#include "support/Eventually.h"

namespace {

using commandstest::at;
using commandstest::Rig;

// Runs parameter, query, output and scene commands on a rig with a fake path, then checks the
// values that reached the path and the automation reports that came out. Bindings are placed
// straight into the path's maps before a command runs. The helper builds the request for the first
// block; its id is any JSON value, so that texts, numbers and null can be tried.
Json::Value param(const Json::Value& id, double value) {
  Json::Value p(Json::objectValue);
  p["index"] = at(0, 0, 0);
  p["id"] = id;
  p["value"] = value;
  return p;
}

TEST(Parameters, IdsAreReadLikeTheCLibraryAndReportedOnceWhenAutomated) {
  Rig r;
  r.path.add("ZA2.Drive");
  r.path.automation[{"ZA2.Drive", 12}] = 4;
  struct Case {
    Json::Value id;
    int parameter;
    bool reported;
  };
  // 12ab is read up to the first letter and gives 12, while x and null give 0, as atoi would do
  // for text without digits. Parameter 12 alone is bound, so just the first row is reported, under
  // index 4.
  const std::vector<Case> cases = {{"12ab", 12, true}, {"x", 0, false}, {7, 7, false}, {Json::Value(), 0, false}};
  for (const auto& c : cases) {
    r.run("SetFxParameter", param(c.id, 0.125));
    EXPECT_FLOAT_EQ(r.path.groups[0][0][0].params[c.parameter], 0.125f) << c.id;
    auto reports = r.host.taken();
    EXPECT_EQ(reports.size(), c.reported ? 1u : 0u) << c.id;
    if (c.reported) {
      EXPECT_EQ(reports[0], std::make_pair(4, 0.125f));
    }
    // The last values must go, because x and null both write 0.125 to parameter 0 and a leftover
    // would hide a missing write.
    r.path.groups[0][0][0].params.clear();
  }
}

TEST(Parameters, AWriteFromAWorkerReturnsAfterTheValueIsSet) {
  Rig r;
  r.path.add("ZA2.Drive");
  r.path.automation[{"ZA2.Drive", 3}] = 9;
  std::atomic<bool> done{false};
  float seen = -1.f;
  std::thread worker([&] {
    r.run("SetFxParameter", param("3", 0.75));
    // Read on the worker straight after the command returns, so a write that was merely queued
    // would be seen as missing.
    seen = r.path.GetFxParameter(ov::FxIndex{0, 0, 0}, 3);
    done = true;
  });
  // This thread has to keep the message loop running while the worker waits for its write to be
  // carried out. The deadline ends the pumping if done is never set.
  const auto deadline = std::chrono::steady_clock::now() + ovtest::kPatience;
  while (!done && std::chrono::steady_clock::now() < deadline) juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
  worker.join();
  EXPECT_FLOAT_EQ(seen, 0.75f);
  EXPECT_EQ(r.host.taken(), (std::vector<std::pair<int, float>>{{9, 0.75f}}));
}

TEST(Parameters, ReadersAnswerTheirTypes) {
  Rig r;
  r.path.add("ZA2.Drive");
  Json::Value p = param("2", 0);
  EXPECT_EQ(r.run("GetFxParameterText", p), Json::Value("p2"));
  EXPECT_TRUE(r.run("GetFxRealTimeData", p).isDouble());
  EXPECT_EQ(r.run("GetSigpathObjType", p), Json::Value("Fx"));
  EXPECT_EQ(r.run("GetAmpCabParams", p)["cab_params"]["cab"], Json::Value("ZA2.Drive"));
}

TEST(Parameters, MixerAndSplitterReportAutomationOnlyWhenBound) {
  Rig r;
  // Parameter 1 is bound to automation index 0. Zero is a valid index here and must not be read as
  // unbound.
  r.path.mixerAutomation[1] = 0;
  Json::Value p(Json::objectValue);
  p["id"] = "1";
  p["value"] = 0.5;
  r.run("SetMixerParams", p);
  EXPECT_EQ(r.autoParams, std::vector<int>{0});
  p["id"] = "2";
  r.run("SetMixerParams", p);
  r.run("SetSplitterParams", p);
  EXPECT_EQ(r.autoParams, std::vector<int>{0});
  // The same request went unreported a moment ago. With the binding in place it adds 6 after the
  // earlier 0.
  r.path.splitterAutomation[2] = 6;
  r.run("SetSplitterParams", p);
  EXPECT_EQ(r.autoParams, (std::vector<int>{0, 6}));
}

TEST(Queries, ActiveBlocksAreJoinedByOneComma) {
  Rig r;
  EXPECT_EQ(r.run("GetActiveBlocks"), Json::Value(""));
  r.path.add("ZA2.A");
  // An inactive block is left out together with its comma, so A and C stand next to each other.
  r.path.add("ZA2.B", false);
  r.path.add("ZA2.C");
  EXPECT_EQ(r.run("GetActiveBlocks"), Json::Value("ZA2.A,ZA2.C"));
  r.path.groups.push_back({{}, {}});
  // Channel 1 is filled before channel 0, yet First comes before Second in the answer: the order
  // follows group and channel, not the time of adding.
  r.path.groups[1][1].push_back(commandstest::Block{"ZA2.Second"});
  r.path.groups[1][0].push_back(commandstest::Block{"ZA2.First"});
  EXPECT_EQ(r.run("GetActiveBlocks"), Json::Value("ZA2.A,ZA2.C,ZA2.First,ZA2.Second"));
  for (auto& g : r.path.groups)
    for (auto& c : g)
      for (auto& b : c) b.active = false;
  EXPECT_EQ(r.run("GetActiveBlocks"), Json::Value(""));
}

TEST(OutputSettings, ValuesPassThroughWithTheirTypes) {
  Rig r;
  EXPECT_EQ(r.run("GetOutputSettingToggleStatus"), Json::Value(false));
  r.run("ToggleOutputSettingStatus", Rig::parse(R"({"enabled":true})"));
  EXPECT_EQ(r.run("GetOutputSettingToggleStatus"), Json::Value(true));
  // The value is a whole number in the JSON and must still arrive as the float 1.0.
  r.run("SetGlobalEQParam", Rig::parse(R"({"id":2,"value":1})"));
  EXPECT_EQ(r.path.eq[2], 1.0f);
  r.run("SwitchOutputSettingScenarioType", Rig::parse(R"({"type":2})"));
  EXPECT_EQ(r.run("GetOutputSettingCurrentScenarioStatus")["type"], Json::Value(2));
  // Asking for type 1 has to answer for that type, although the current one was just set to 2.
  EXPECT_EQ(r.run("GetOutputSettingScenarioStatusByType", Rig::parse(R"({"type":1})"))["type"], Json::Value(1));
}

TEST(Scenes, BoundSplitterParametersFireExactlyOneEventIndexZeroIncluded) {
  Rig r;
  // Both the parameter and its automation index are 0, so a test for a non-zero value at either
  // place would lose the event.
  r.path.splitterAutomation[0] = 0;
  Json::Value p(Json::objectValue);
  p["slotIndex"] = 1;
  p["fxIndex"] = at(0, 0, 0);
  p["id"] = "0";
  p["value"] = 0.3;
  r.run("SetSplitterParamsForScene", p);
  EXPECT_EQ(r.autoParams, std::vector<int>{0});
  r.run("SetMixerParamsForScene", p);  // the mixer's parameter 0 is not bound
  EXPECT_EQ(r.autoParams, std::vector<int>{0});
  EXPECT_EQ(r.run("GetSceneName", p), Json::Value("Untitled"));
  p["slotIndex"] = 4;
  EXPECT_EQ(r.run("GetSceneName", p), Json::Value(""));
}

}  // namespace
