// The catalogue queries, the icon promises, the dump of the current path and the amp link.
#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <algorithm>

#include "commands/CommandsTestSupport.h"
#include "dsp/framework/FxCommon.h"
#include "dsp/framework/FxRegistry.h"

namespace {

using commandstest::at;
using commandstest::Rig;

// Parameter 0 a range, 1 a step list, 2 an empty step list, 3 of an unknown kind.
class KindsFx : public FxCommon {
public:
  int getNumParameters() override { return 4; }
  // The first member is the kind, the second its values. The expected answer below names 0
  // "range", 1 "step" and anything else, here 7, "unknown".
  ParameterTypeAndValueList getParameterTypeAndValueList(int i) override {
    if (i == 1) return {1, {0.f, 0.5f, 1.f}};
    // A step list without values is still a step: its answer has the type but no "value" member.
    if (i == 2) return {1, {}};
    if (i == 3) return {7, {}};
    return {0, {0.f, 1.f}};
  }
};
class NoParamsFx : public FxCommon {
public:
  int getNumParameters() override { return 0; }
};
// The initialiser registers the effects as a side effect, so they exist before a test asks for
// them; the constant only gives the lambda something to initialise.
const bool kRegistered = [] {
  DSPLib::registerFxClass("CommandsKindsFx", [] { return std::unique_ptr<DSPLib::IFxFactory>(new DSPLib::FxFactory<KindsFx>()); });
  DSPLib::registerFxClass("CommandsNoParamsFx",
                          [] { return std::unique_ptr<DSPLib::IFxFactory>(new DSPLib::FxFactory<NoParamsFx>()); });
  // Joins an effect id to a class by name, so the second string has to match the one registered
  // above.
  DSPLib::registerExtraFxId("Test.Kinds", "CommandsKindsFx");
  DSPLib::registerExtraFxId("Test.NoParams", "CommandsNoParamsFx");
  return true;
}();

TEST(Catalogue, ParameterKindsOfAnEffectType) {
  ASSERT_TRUE(kRegistered);
  Rig r;
  const Json::Value kinds = r.run("GetDspParameters", Rig::parse(R"({"dspID":"Test.Kinds"})"));
  EXPECT_EQ(kinds, Rig::parse(R"([{"index":0,"type":"range"},{"index":1,"type":"step","value":[0.0,0.5,1.0]},
                                  {"index":2,"type":"step"},{"index":3,"type":"unknown"}])"));
  // An effect without parameters answers null, not an empty array.
  EXPECT_TRUE(r.run("GetDspParameters", Rig::parse(R"({"dspID":"Test.NoParams"})")).isNull());
  // The key is case-sensitive: "dspId" is not read as "dspID", and the answer is the same null as
  // for an unknown id.
  EXPECT_TRUE(r.run("GetDspParameters", Rig::parse(R"({"dspId":"Test.Kinds"})")).isNull());
  EXPECT_TRUE(r.run("GetDspParameters", Rig::parse(R"({"dspID":"No.Such"})")).isNull());
  const Json::Value ids = r.run("GetDspIDs");
  bool found = false;
  for (const auto& id : ids) found = found || id.asString() == "Test.Kinds";
  EXPECT_TRUE(found);
}

TEST(Catalogue, IconPromisesResolveOnceEachWithJsonText) {
  Rig r;
  // Only "A" has an icon. "B" gets empty text, and its promise must still be resolved.
  r.handler.ampIconSource = [](const std::string& id) { return id == "A" ? "data:image/png;base64,QQ==" : ""; };
  r.run("GetAmpIcon", Rig::parse(R"({"promiseId":"p'1","dspId":"A"})"));
  r.run("GetAmp2Icon", Rig::parse(R"({"promiseId":"p2","dspId":"B"})"));
  // The scripts come from workers, so they are joined before the recorder is emptied; otherwise a
  // script could be missing.
  r.handler.joinIconWorkers();
  auto scripts = r.view.taken();
  // Workers may finish in either order. Sorted, "p'1" comes before "p2", because the quote has the
  // lower character code.
  std::sort(scripts.begin(), scripts.end());
  EXPECT_EQ(scripts, (std::vector<std::string>{"Native.resolve(\"p'1\",\"data:image/png;base64,QQ==\")",
                                                "Native.resolve(\"p2\",\"\")"}));
}

TEST(Catalogue, DumpKeepsOtherMembersAndTheAmpLinkAnswersByBlock) {
  Rig r;
  r.path.add("ZA2.Drive");
  r.path.add("PackAmpHead");
  Json::Value result(Json::objectValue);
  // The command gets a result that already has a member and must add "sigPath" beside it.
  result["keep"] = 1;
  result = r.run("DumpCurrentSigPath", Json::Value(), result);
  EXPECT_EQ(result["keep"], Json::Value(1));
  // Indexed as group, channel, block: 0, 0, 1 is the second block added above.
  EXPECT_EQ(result["sigPath"]["groups"][0][0][1]["descriptor"], Json::Value("PackAmpHead"));
  // Block 0 is no amp head, so the fake path reports -1, which comes back as the error code
  // without a "link" member.
  EXPECT_EQ(r.run("GetAmpLinkStatus", at(0, 0, 0)), Rig::parse(R"({"errorCode":-1})"));
  Json::Value link = at(0, 0, 1);
  link["link"] = true;
  r.run("SetAmpLinkStatus", link);
  EXPECT_EQ(r.run("GetAmpLinkStatus", at(0, 0, 1)), Rig::parse(R"({"link":true,"errorCode":0})"));
}

TEST(Catalogue, PanelLayoutsAreNamedByOneComponent) {
  Rig r;
  const auto panel = r.root.res / "HTML" / "panel";
  apptest::spit(panel / "DSP.ZA2.Drive.Panel.json", R"({"knobs":[1]})");
  apptest::spit(panel / "DSP.Broken.Panel.json", "{ not json");
  // A readable layout one directory above the panels, which no id may bring back.
  apptest::spit(r.root.res / "HTML" / "DSP.Out.Panel.json", R"({"outside":true})");
  EXPECT_EQ(r.run("GetFxPanelData", Json::Value("ZA2.Drive")), Rig::parse(R"({"knobs":[1]})"));
  // "Broken" has a file that does not parse and "Missing" has none; the others are empty or
  // contain a slash. All of them must answer null.
  for (const char* id : {"Broken", "Missing", "../Out", "/x", "", "a/../../Out"})
    EXPECT_TRUE(r.run("GetFxPanelData", Json::Value(id)).isNull()) << id;
}

}  // namespace
