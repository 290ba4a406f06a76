// The preset commands as the page calls them.
#include "PresetsTestSupport.h"
#include "commands/CommandsTestSupport.h"
#include "presets/RuvoPresetsNativeCommandHandler.h"

#include <gtest/gtest.h>

using namespace presetstest;

namespace {

// Keeps posted scripts in order. The lock lets postScript run on a worker thread; the upgrade test
// joins the handler's workers before it reads the scripts without the lock.
class PostRecorder : public ov::commands::IEditorServices {
public:
  void showAlert(const std::string&, const std::string&, const std::string&) override {}
  void wakeNotifyThread() override {}
  void postScript(const std::string& s) override {
    std::lock_guard<std::mutex> g(m);
    scripts.push_back(s);
  }
  std::mutex m;
  std::vector<std::string> scripts;
};

}  // namespace

// Each test starts with three banks of four presets. Bank n has uid(n) and its k-th preset uid(n *
// 100 + k), so uid(204) is the fourth preset of the second bank, which the page addresses as
// bank_id 1, preset_id 3.
class HandlerTest : public ::testing::Test {
protected:
  Root root;
  DocChain chain;
  std::unique_ptr<RuvoSigPathModel> model;
  RuvoPresetsNativeCommandHandler handler;
  commandstest::RecordingWebview view;
  std::shared_ptr<PostRecorder> posts = std::make_shared<PostRecorder>();
  ov::commands::CommandManager history;

  void SetUp() override {
    // The factory library has to be in place before the menu loads, because the first load copies
    // it into the empty user root.
    makeLibrary(root.factory(), banksOf(3, 4), "1.0.0");
    model = std::make_unique<RuvoSigPathModel>();
    model->init();
    model->ruvoChain = &chain;
    model->presetMenu.load(false);
    handler.m_ruvoSigPathModel = model.get();
    handler.editor = posts;
    handler.commandManager = &history;
  }
  // Runs one command as the page would. The result starts as an empty object, and a command may
  // replace it with another kind of value: QueryQuickSnapStatus answers an array and
  // LoadCurrentSigpath a string.
  Json::Value call(const std::string& cmd, const Json::Value& params = Json::Value(Json::objectValue)) {
    Json::Value result(Json::objectValue);
    NativeContext ctx{nullptr, nullptr, &view, cmd, params, result};
    handler.processCommand(ctx);
    return result;
  }
  static Json::Value P(const std::string& json) { return parse(json); }
  ov::PresetMenuManager& menu() { return model->presetMenu; }
  // Gives "none" when no preset is current, so tests can compare it without a null check.
  std::string current() { return menu().currentPreset ? ov::toStdString(menu().currentPreset->uuid) : "none"; }
};

TEST_F(HandlerTest, TableHoldsTheFortyEightCommands) {
  EXPECT_EQ(handler.commandCount(), 48u);
  for (const auto& n : RuvoPresetsNativeCommandHandler::commandList()) EXPECT_TRUE(handler.hasCommand(n)) << n;
}

// Whole numbers are positions counted from 0, and 2.0 counts as whole while 2.5 does not. Strings
// are uuids, so "3" is refused although position 3 exists. Without a bank_id the first bank is
// meant, not the current one: the second case gives uid(103) although the case before it left a
// preset of bank 2 current. In the uuid case, hexadecimal 130 is 304.
TEST_F(HandlerTest, AddressesByPositionAndByUuid) {
  struct Case {
    const char* params;
    int result;
    std::string preset;
  } cases[] = {
      {R"({"preset_id": 3, "bank_id": 1})", 0, uid(204)},
      {R"({"preset_id": 2.0})", 0, uid(103)},
      {R"({"preset_id": 0})", 0, uid(101)},
      {R"({"preset_id": "00000130-0000-4000-8000-000000000130"})", 0, uid(304)},
      {R"({"preset_id": "3"})", -1, ""},
      {R"({"preset_id": -1})", -1, ""},
      {R"({"preset_id": 2.5})", -1, ""},
      {R"({"preset_id": 4, "bank_id": 0})", -1, ""},
      {R"({"preset_id": 0, "bank_id": 3})", -1, ""},
  };
  for (const Case& c : cases) {
    // The cases share one library, so a refused load must leave the preset of the last good case
    // current, here uid(304) for the five refusals.
    const std::string before = current();
    const Json::Value r = call("LoadPresetByBankIdAndPresetId", P(c.params));
    EXPECT_EQ(r["result"].asInt(), c.result) << c.params;
    EXPECT_EQ(current(), c.result == 0 ? c.preset : before) << c.params;
  }
}

TEST_F(HandlerTest, SaveAsOntoAUsedNameCreatesNothing) {
  call("LoadPresetByBankIdAndPresetId", P(R"({"preset_id": 0, "bank_id": 0})"));
  // Counts the entries of the bank's folder, so that a refused save which left a preset folder
  // behind would show.
  const auto before = std::distance(fs::directory_iterator(root.user() / uid(1)), fs::directory_iterator());
  const Json::Value r = call("SaveAsPreset", P(R"({"bank_id": 0, "new_name": "Preset 2"})"));
  EXPECT_EQ(r["result"].asInt(), -1);
  EXPECT_FALSE(r.isMember("preset_uuid"));
  EXPECT_EQ(std::distance(fs::directory_iterator(root.user() / uid(1)), fs::directory_iterator()), before);
  EXPECT_EQ(current(), uid(101));

  // YWJj is the base64 form of abc, so the thumbnail file must hold the three decoded bytes and
  // not the text.
  const Json::Value ok = call("SaveAsPreset", P(R"({"bank_id": 0, "new_name": "Mine", "base64_thumbnail": "YWJj"})"));
  ASSERT_EQ(ok["result"].asInt(), 1);
  const std::string u = ok["preset_uuid"].asString();
  EXPECT_EQ(current(), u);
  EXPECT_EQ(readJson(root.user() / uid(1) / u / "data.json")["name"].asString(), "Mine");
  EXPECT_EQ(slurp(root.user() / uid(1) / u / "thumbnail.png"), "abc");
}

TEST_F(HandlerTest, SaveWritesTheCurrentPresetAndFailsWithoutOne) {
  // Loading the library alone makes no preset current, so there is nothing to save to yet.
  EXPECT_EQ(call("SavePreset")["result"].asInt(), -1);
  call("LoadPresetByBankIdAndPresetId", P(R"({"preset_id": 1, "bank_id": 0})"));
  // The edited field marks the chain's document; finding it in data.json shows that the save wrote
  // what the chain holds.
  chain.doc = R"({"name":"x","bpm":77,"edited":true})";
  EXPECT_EQ(call("SavePreset")["result"].asInt(), 1);
  EXPECT_TRUE(readJson(root.user() / uid(1) / uid(102) / "data.json")["edited"].asBool());
  // A chain that cannot be written answers failure and keeps the stored document.
  chain.failSerialize = true;
  EXPECT_EQ(call("SavePreset")["result"].asInt(), -1);
  EXPECT_TRUE(readJson(root.user() / uid(1) / uid(102) / "data.json")["edited"].asBool());
}

TEST_F(HandlerTest, RenameMoveDeleteAndFavorites) {
  // "Preset 1" is this preset's own name and still counts as used. Names are compared with case,
  // so "preset 1" is accepted.
  EXPECT_EQ(call("RenamePreset", P(R"({"preset_id": 0, "bank_id": 0, "new_name": "Preset 1"})"))["result"].asInt(), -1);
  EXPECT_EQ(call("RenamePreset", P(R"({"preset_id": 0, "bank_id": 0, "new_name": "preset 1"})"))["result"].asInt(), 1);
  // Position 3 is one past the last bank and answers -2, which keeps an unknown bank apart from a
  // used name, -1.
  EXPECT_EQ(call("RenameBank", P(R"({"bank_id": 3, "new_name": "Bank 1"})"))["result"].asInt(), -2);
  EXPECT_EQ(call("RenameBank", P(R"({"bank_id": 0, "new_name": "Bank 2"})"))["result"].asInt(), -1);
  EXPECT_EQ(call("RenameBank", P(R"({"bank_id": 0, "new_name": "Renamed"})"))["result"].asInt(), 1);

  // A move onto its own position is refused, as is index 4 in a bank of four presets.
  EXPECT_FALSE(call("MovePresetTo", P(R"({"bank_id": 0, "index1": 1, "index2": 1})"))["result"].asBool());
  EXPECT_FALSE(call("MovePresetTo", P(R"({"bank_id": 0, "index1": 4, "index2": 0})"))["result"].asBool());
  // Moving position 0 to 2 turns the bank order 1, 2, 3 into 2, 3, 1. From here on bank_id 0 means
  // the bank with uid(2).
  EXPECT_TRUE(call("MoveBankTo", P(R"({"index1": 0, "index2": 2})"))["result"].asBool());
  EXPECT_EQ(ov::toStdString(menu().bankOrder[2]), uid(1));

  EXPECT_TRUE(call("AddToFavorByBankIdAndPresetId", P(R"({"preset_id": 0, "bank_id": 0})"))["result"].asBool());
  EXPECT_EQ(call("GetFavoritesList")["Favorites"].size(), 1u);
  // The uuid is taken from the list because positions shifted with the bank move; the later calls
  // address the preset by it.
  const std::string fav = call("GetFavoritesList")["Favorites"][0]["preset_uuid"].asString();
  // Deleting the current favourite: it leaves the favourites and another preset is loaded.
  call("LoadPresetByBankIdAndPresetId", P(("{\"preset_id\": \"" + fav + "\"}").c_str()));
  EXPECT_TRUE(call("DeletePreset", P(("{\"preset_id\": \"" + fav + "\"}").c_str()))["result"].asBool());
  EXPECT_EQ(call("GetFavoritesList")["Favorites"].size(), 0u);
  EXPECT_NE(current(), fav);
  EXPECT_NE(current(), "none");
}

// Deleting position 0 three times removes 301, 302 and 303, since the remaining presets move down
// after each call. That leaves 304 at position 0.
TEST_F(HandlerTest, DeletingTheLastPresetOfTheCurrentBankLeavesNoDanglingCurrent) {
  // Bank 3 down to its last preset, which is current; deleting it loads the first bank's first.
  for (int i = 0; i < 3; ++i) call("DeletePreset", P(R"({"preset_id": 0, "bank_id": 2})"));
  call("LoadPresetByBankIdAndPresetId", P(R"({"preset_id": 0, "bank_id": 2})"));
  EXPECT_EQ(current(), uid(304));
  EXPECT_TRUE(call("DeletePreset", P(R"({"preset_id": 0, "bank_id": 2})"))["result"].asBool());
  EXPECT_EQ(current(), uid(101));
  // Deleting the bank holding the current preset loads the new first bank's first preset.
  EXPECT_TRUE(call("DeleteBank", P(R"({"bank_id": 0})"))["result"].asBool());
  EXPECT_EQ(current(), uid(201));
  // The serialised state has to follow the change too, or a saved session would name a preset that
  // was deleted with its bank.
  const Json::Value state = model->serializeToJson();
  EXPECT_EQ(state["currentPresetUuid"].asString(), uid(201));
}

TEST_F(HandlerTest, NewBankCopyAndLists) {
  const Json::Value nb = call("NewBank", P(R"({"bank_name": "Bank 1"})"));
  // A used bank name answers 0 here, not the -1 that RenameBank gives, and adds no bank.
  EXPECT_EQ(nb["result"].asInt(), 0);
  EXPECT_EQ(menu().banks.size(), 3u);
  const Json::Value ok = call("NewBank", P(R"({"bank_name": "Gig"})"));
  ASSERT_EQ(ok["result"].asInt(), 1);
  EXPECT_TRUE(fs::exists(root.user() / ok["bank_uuid"].asString() / "preset.json"));
  // The new bank went to the end of the order, so position 3 is "Gig".
  const Json::Value copy = call("CopyPreset", P(R"({"preset_id": 0, "bank_id": 0, "target_bank_id": 3})"));
  EXPECT_EQ(copy["result"].asInt(), 1);
  const Json::Value own = call("CopyPreset", P(R"({"preset_id": 0, "bank_id": 0, "target_bank_id": 0})"));
  // A copy into its own bank is refused because the name is taken there, yet the answer still
  // carries a preset_uuid member, unlike a refused SaveAsPreset.
  EXPECT_EQ(own["result"].asInt(), -1);
  EXPECT_TRUE(own.isMember("preset_uuid"));
  // "Gig" holds just the copied preset. Without a display_order the list comes from a bank with
  // four.
  EXPECT_EQ(call("GetPresetsList", P(R"({"display_order": 3})"))["RuvoPresets"].size(), 1u);
  EXPECT_EQ(call("GetPresetsList")["RuvoPresets"].size(), 4u);
  const Json::Value banks = call("GetBanksList")["RuvoBanks"];
  ASSERT_EQ(banks.size(), 4u);
  // A bank without a cloud id has no cloud_id member at all, rather than an empty one.
  EXPECT_FALSE(banks[0].isMember("cloud_id"));
  EXPECT_EQ(banks[3]["display_order"].asUInt(), 3u);
}

TEST_F(HandlerTest, QuickSnapCommands) {
  call("SaveCurrentSigpath");
  call("SaveQuickSnap", P(R"({"index": 2})"));
  // Nothing was saved at index 8, so the load is refused; index 2 was filled just above.
  EXPECT_EQ(call("LoadQuickSnap", P(R"({"index": 8})"))["result"].asBool(), false);
  EXPECT_EQ(call("LoadQuickSnap", P(R"({"index": 2})"))["result"].asBool(), true);
  const Json::Value status = call("QueryQuickSnapStatus");
  ASSERT_TRUE(status.isArray());
  EXPECT_TRUE(status[2].asBool());
  // The flag goes up with a successful quick snap load and comes down when ApplyCurrentSigpath
  // runs.
  EXPECT_TRUE(model->quickSnapLoaded);
  call("ApplyCurrentSigpath");
  EXPECT_FALSE(model->quickSnapLoaded);
  EXPECT_TRUE(call("LoadCurrentSigpath").isString());
}

TEST_F(HandlerTest, PreviewAndVersions) {
  call("LoadPresetByBankIdAndPresetId", P(R"({"preset_id": 0})"));
  // The apostrophe in the id would end a single-quoted script string early, which is why the
  // script text is checked below.
  call("StartPreview", P(R"({"preset_data": "{\"name\":\"cloud\",\"bpm\":70}", "preset_id": "p'1"})"));
  EXPECT_TRUE(call("IsPreviewing")["result"]["is_previewing"].asBool());
  // A preview leaves the current preset alone: the name stays "Preset 1" although the previewed
  // document is called "cloud".
  EXPECT_EQ(call("GetCurrentBankAndPresetName")["presetName"].asString(), "Preset 1");
  call("StopPreview");
  EXPECT_FALSE(call("IsPreviewing")["result"]["is_previewing"].asBool());
  // Stopping brings back the loaded preset's tempo of 101 in place of the preview's 70.
  EXPECT_FLOAT_EQ(model->getBpm(), 101.f);
  const auto scripts = view.taken();
  ASSERT_EQ(scripts.size(), 2u);
  // The page's id reaches the script as JSON text.
  EXPECT_NE(scripts[0].find("\"p'1\""), std::string::npos);

  EXPECT_EQ(call("GetSupportPresetVersion").asString(), "1.8");
  const Json::Value v = call("GetPresetVersion");
  EXPECT_EQ(v["userDocPresetVersion"].asString(), "1.0.0");
  EXPECT_EQ(v["bundlePresetVersion"].asString(), "1.0.0");
}

TEST_F(HandlerTest, MalformedSelectorsChangeNothing) {
  const std::string bankList = slurp(root.user() / "bank.json");
  // Nine commands with three sets of parameters make 27 calls. Each set goes to every command, so
  // some calls also lack the members their command looks for.
  for (const char* cmd : {"RenamePreset", "DeletePreset", "CopyPreset", "AddToFavorByBankIdAndPresetId",
                          "RenameBank", "DeleteBank", "SetBankCloudId", "SetPresetCloudId", "MoveBankTo"}) {
    for (const char* params : {R"({"preset_id": {}, "bank_id": []})", R"({"preset_id": 0, "bank_id": 99})",
                               R"({"bank_id": "zz", "index1": -1, "index2": 99})"}) {
      call(cmd, P(params));
    }
  }
  // Comparing the whole text catches any stored change to the bank list, whichever command made
  // it.
  EXPECT_EQ(slurp(root.user() / "bank.json"), bankList);
  EXPECT_EQ(menu().banks.size(), 3u);
}

TEST_F(HandlerTest, UpgradeAnswersThePromise) {
  // Replaces the factory library after SetUp has copied version 1.0.0 to the user root, so there
  // is a newer version to upgrade to.
  makeLibrary(root.factory(), banksOf(3, 4), "2.0.0");
  EXPECT_TRUE(call("UpgradeFactoryPreset", P(R"({"promiseId": "7"})"))["rc"].asBool());
  // The command answers at once and posts its outcome as a script from a worker. Without the join
  // the checks below could run before that script arrives.
  handler.joinWorkers();
  ASSERT_EQ(posts->scripts.size(), 1u);
  EXPECT_NE(posts->scripts[0].find("\"isSuccess\" : true"), std::string::npos);
  EXPECT_EQ(call("GetPresetVersion")["userDocPresetVersion"].asString(), "2.0.0");
}
