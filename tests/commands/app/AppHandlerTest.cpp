/*
 * Checks the application commands by sending them to a handler that works on a fake host inside a
 * temporary folder. Parameters go in as JSON, and the tests look at the returned JSON, the fields
 * of the fake host, the scripts sent to the page and the files on disk. Announcements and
 * credentials are also tested directly on their own classes. Detection and announcement fetches
 * finish on their own time, so those tests wait or poll. The server choice, the HTTP limits and
 * one credential store belong to the whole process, so tests that touch them have to clean up
 * after themselves.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "app/JsonSafe.h"
#include "app/ProductHelper.h"
#include "commands/CommandsTestSupport.h"
#include "commands/app/Announcements.h"
#include "commands/app/AudioProcessorManagerNativeCommandHandler.h"
#include "commands/app/CredentialStore.h"
#include "commands/app/FakeAppHost.h"
#include "commands/app/FakeService.h"
#include "commands/app/HttpClient.h"
#include "commands/app/Settings.h"
#include "support/Eventually.h"

using namespace ov::commands;
using Handler = AudioProcessorManagerNativeCommandHandler;

namespace {

// A text that does not parse is reported as a failure, but the test goes on with whatever value
// was left.
Json::Value parse(const std::string& text) {
  Json::Value v;
  EXPECT_TRUE(ov::json::parseQuiet(text, v)) << text;
  return v;
}

// Returns what the command put into the result. It stays null when the command writes nothing, and
// several tests rely on that.
Json::Value run(NativeCommandHandler& h, const std::string& cmd, const Json::Value& params = {}) {
  Json::Value result;
  NativeContext c{nullptr, nullptr, nullptr, cmd, params, result};
  h.processCommand(c);
  return result;
}

// The host is built from root, so root must be declared first: it is then constructed before the
// host and destroyed after it.
struct AppFixture : ::testing::Test {
  apptest::TempRoot root;
  apptest::FakeAppHost host{root};
};

}  // namespace

// A tempo of 20 is kept as it is in the preset, while the manager receives 40. With the global
// flag off, GetBpm answers with the preset's value.
TEST_F(AppFixture, TempoFollowsTheGlobalFlag) {
  Handler h(host);
  run(h, "SetBpm", parse(R"({"bpm": 20})"));
  EXPECT_FLOAT_EQ(host.presetTempo, 20.f);
  EXPECT_DOUBLE_EQ(host.managerTempo, 40.0);
  EXPECT_DOUBLE_EQ(run(h, "GetBpm").asDouble(), 20.0);

  // A stale global tempo makes the carry-over visible: switching the flag off leaves 97 alone, and
  // switching it on replaces it with the preset's 20.
  host.globalTempo = 97;
  run(h, "SetCurrentBpmStatus", parse(R"({"isGlobal": false})"));
  EXPECT_DOUBLE_EQ(host.globalTempo, 97.0);
  EXPECT_TRUE(run(h, "SetCurrentBpmStatus", parse(R"({"isGlobal": true})"))["success"].asBool());
  EXPECT_DOUBLE_EQ(host.globalTempo, 20.0);  // the preset's tempo is carried over
  EXPECT_DOUBLE_EQ(run(h, "GetBpm").asDouble(), 20.0);  // host reports 0
  host.daw = 133;
  // In global mode a tempo reported by the host wins over the stored one. A report of 0 counts as
  // no tempo, so the answer was 20 before.
  EXPECT_DOUBLE_EQ(run(h, "GetBpm").asDouble(), 133.0);
}

// Lookups that fail differ in their answer: an unknown key or an id of the wrong type gives null,
// while the icon and the pack name give an empty string.
TEST_F(AppFixture, FrontEndDataKeepsValuesAndReportsUnknownKeys) {
  apptest::CaptureLogger log;
  Handler h(host);
  run(h, "SaveFrontEndData", parse(R"({"key": "k", "value": {"x": [1, 2]}})"));
  EXPECT_TRUE(host.frontEndChanged);
  EXPECT_EQ(run(h, "LoadFrontEndData", parse(R"({"key": "k"})")), parse(R"({"x": [1, 2]})"));
  EXPECT_TRUE(run(h, "LoadFrontEndData", parse(R"({"key": "other"})")).isNull());
  EXPECT_TRUE(commandstest::logged(log, "key not found. key = other"));
  EXPECT_TRUE(run(h, "pathOfAmp", parse(R"({"id": 5})")).isNull());
  EXPECT_EQ(run(h, "DataUrlOfAmpIcon", parse(R"({"ampType": "Other", "id": "x"})")), Json::Value(""));
  EXPECT_TRUE(commandstest::logged(log, "icon not found"));
  EXPECT_EQ(run(h, "GetPackNameWithId", parse(R"({"packId": "nope"})")).asString(), "");
}

TEST_F(AppFixture, SettingsMergeTheUserFileIntoTheTemplate) {
  // The template nests items under sections, while the user file is flat, with keys made of
  // section, dot and item name. An item name may contain a dot itself, as "Settings.A.B" shows.
  apptest::spit(host.settingsMenuPath(), R"({
    "Settings": {"items": [{"name": "Flag", "value": true}, {"name": "Name", "value": "dflt"},
                           {"name": "Count", "value": 5}, {"name": "Mono to Stereo", "value": "Disable"},
                           {"name": "A.B", "value": "x"}]},
    "Mono to Stereo": {"items": [{"name": "Disable"}, {"name": "Left"}, {"name": "Right"}]},
    "Dev Settings": {"items": [{"name": "Server", "value": "Production"}]}})");
  apptest::spit(host.userSettingsPath(), R"({"Settings.Flag": false, "Settings.Name": "", "Settings.Count": 0,
    "Settings.Mono to Stereo": "Left", "Settings.A.B": "y", "Dev Settings.Server": "Staging", "Other.Key": 1})");
  // The host's current mono setting outranks the user file: the file says Left, 2 stands for
  // Right, and Right is what the menu shows.
  host.mono = 2;
  Handler h(host);
  Json::Value m = run(h, "GetSysSettings");
  const Json::Value& s = m["Settings"]["items"];
  // False and 0 are real user values and replace the defaults. Only the empty string leaves the
  // template's value in place.
  EXPECT_EQ(s[0]["value"], Json::Value(false));
  EXPECT_EQ(s[1]["value"], Json::Value("dflt"));
  EXPECT_EQ(s[2]["value"], Json::Value(0));
  EXPECT_EQ(s[3]["value"], Json::Value("Right"));
  EXPECT_EQ(s[4]["value"], Json::Value("y"));
  const Json::Value& mono = m["Mono to Stereo"]["items"];
  // The submenu is marked like a radio group: the chosen entry gets true and the other two false.
  EXPECT_EQ(mono[0]["value"], Json::Value(false));
  EXPECT_EQ(mono[1]["value"], Json::Value(false));
  EXPECT_EQ(mono[2]["value"], Json::Value(true));
  // The server named in the user file has also been applied to the process-wide services, not just
  // shown in the menu.
  EXPECT_EQ(Services::mode(), ov::Staging);
  EXPECT_EQ(Services::apiBase(), ov::ServerUrls::apiBase(ov::Staging));

  // Saving an empty value drops its key; the default comes back; "staging" selects production.
  m["Settings"]["items"][1]["value"] = "";
  // The server name is matched with its exact case. Lower-case "staging" is not recognised, and
  // production is the fallback.
  m["Dev Settings"]["items"][0]["value"] = "staging";
  run(h, "SaveSettings", m);
  const Json::Value saved = parse(apptest::slurp(host.userSettingsPath()));
  EXPECT_FALSE(saved.isMember("Settings.Name"));
  EXPECT_TRUE(saved.isMember("Settings.A.B"));
  m = run(h, "GetSysSettings");
  EXPECT_EQ(m["Settings"]["items"][1]["value"], Json::Value("dflt"));
  EXPECT_EQ(Services::mode(), ov::Production);

  // A broken template or parameters of the wrong shape never throw.
  apptest::spit(host.settingsMenuPath(), R"({"Settings": 3, "Mono to Stereo": [1]})");
  m = run(h, "GetSysSettings");
  // jsoncpp does not allow a number to be indexed by name, so reaching this line already shows
  // that the malformed section was not passed through as 3.
  EXPECT_TRUE(m["Settings"]["items"].isNull());
  run(h, "SaveSettings", parse("[1, 2]"));
  // An array has no sections to save, so the file ends up holding a JSON null.
  EXPECT_EQ(apptest::slurp(host.userSettingsPath()).substr(0, 4), "null");
}

TEST(AppDiagnostics, HostFactsAndLoad) {
  // The load is a fraction, limited to 0 to 1 and turned into percent: 1.7 gives 100, 0.25 gives
  // 25. NaN compares false with everything and slips through a plain range check, so it has its
  // own case.
  const std::pair<double, double> loads[] = {{1.7, 100}, {-0.1, 0}, {0.25, 25}, {std::nan(""), 0}};
  for (auto [in, out] : loads) EXPECT_DOUBLE_EQ(Handler::loadPercent(in), out) << in;
  // The version is the last component of the path, and the name is that without its extension. A
  // bare name without any folder must work too.
  const struct {
    const char *path, *version, *name;
  } hosts[] = {{"/opt/x/Host.bin", "Host.bin", "Host"}, {"/usr/bin/jalv", "jalv", "jalv"}, {"Host", "Host", "Host"}};
  for (const auto& c : hosts) {
    EXPECT_EQ(Handler::hostVersionOf(c.path), c.version);
    EXPECT_EQ(Handler::hostNameOf(c.path), c.name);
  }
  // The value 4 has no name of its own here and shows what an unlisted type gives.
  const std::pair<int, const char*> formats[] = {{1, "VST"}, {2, "VST3"}, {4, "Undefined"}, {6, "Standalone"}, {8, "LV2"}};
  for (auto [t, name] : formats) EXPECT_EQ(Handler::appFormatOf(t), name);
  EXPECT_EQ(Handler::osVersion().rfind("Linux ", 0), 0u);
}

TEST_F(AppFixture, PerformanceMeasurementWritesNullForWhatIsNotMeasured) {
  host.load = 1.7;
  host.wrapper = 8;
  Handler h(host);
  const Json::Value m = run(h, "GetPerformanceMeasurement");
  EXPECT_DOUBLE_EQ(m["dspLoad"].asDouble(), 100.0);
  // Goes through text and back because jsoncpp writes NaN as null. The check therefore covers what
  // a reader of the text receives.
  const Json::Value back = parse(m.toStyledString());
  EXPECT_TRUE(back["cpuLoad"].isNull() && back["memUsageMB"].isNull() && back["memUsageLoad"].isNull());
  EXPECT_EQ(run(h, "AppFormat").asString(), "LV2");
}

// ---- automatic input level ------------------------------------------------------------------------

namespace {
// Counts scripts that contain the text, so a script with two matches still counts once.
int count(const std::vector<std::string>& scripts, const std::string& what) {
  int n = 0;
  for (const auto& s : scripts) n += s.find(what) != std::string::npos;
  return n;
}
}  // namespace

TEST_F(AppFixture, TimedDetectionReportsAboutFortyLevelsThenFinishesOnce) {
  // Slot 2 is the level the detection reads. The value is 17/32, which a float holds exactly, so
  // the report must read '0.531250' without rounding noise.
  host.input[2] = 0.53125f;
  Handler h(host);
  run(h, "StartAudoDetectVolume");
  // Slot 0 shows the state of the detection: 1 while a timed one runs, 2 for an untimed one, 0
  // once it has ended.
  EXPECT_FLOAT_EQ(host.input[0], 1.0f);
  EXPECT_FLOAT_EQ(host.input[1], 0.25f);
  // Waits for the nominal duration first and polls only for the rest, so a late finish on a busy
  // machine is not a failure.
  std::this_thread::sleep_for(std::chrono::milliseconds(Handler::kDetectTimeMs));
  ovtest::eventually([&] { return count(host.scripts(), "onAutoDetectValueFinish") > 0; });
  std::this_thread::sleep_for(std::chrono::milliseconds(250));  // nothing follows the finish
  const auto s = host.scripts();
  const int levels = count(s, "onAutoDetectValueChange");
  // The detection runs for a fixed time and reports every period: a loaded machine stretches
  // the waits and gives fewer reports, never more.
  EXPECT_GE(levels, 20);
  EXPECT_LE(levels, 43);
  EXPECT_EQ(count(s, "onAutoDetectValueFinish"), 1);
  // The finish must also be the last script, because a level sent after it would reach a page that
  // believes the detection is over.
  EXPECT_NE(s.back().find("onAutoDetectValueFinish"), std::string::npos);
  EXPECT_NE(s.front().find("'0.531250'"), std::string::npos) << s.front();
  EXPECT_FLOAT_EQ(host.input[0], 0.0f);
  // When time runs out, the measured level is taken over as the bound without a further command.
  EXPECT_FLOAT_EQ(host.bound, 0.53125f);
}

TEST_F(AppFixture, CancelStopsWithoutFinishAndTakesTheLevelOver) {
  Handler h(host);
  run(h, "StartAudoDetectVolume");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // The level changes just before the cancel, so a bound of 0.25 shows that the value present at
  // that moment is used.
  host.input[2] = 0.25f;
  run(h, "CancelAudoDetectVolume");
  EXPECT_FLOAT_EQ(host.input[0], 0.0f);
  EXPECT_FLOAT_EQ(host.bound, 0.25f);
  // Waits a full detection time, long enough for a worker that missed the cancel to reach its end
  // and send the finish.
  std::this_thread::sleep_for(std::chrono::milliseconds(Handler::kDetectTimeMs));
  EXPECT_EQ(count(host.scripts(), "onAutoDetectValueFinish"), 0);
}

TEST_F(AppFixture, UntimedDetectionRunsUntilTheHandlerGoes) {
  {
    Handler h(host);
    run(h, "StartAudoDetectVolumeWithoutTimeLimit");
    EXPECT_FLOAT_EQ(host.input[0], 2.0f);
    // Reports keep coming for as long as it runs (a loaded machine only spaces them out).
    EXPECT_TRUE(ovtest::eventually([&] { return host.scripts().size() >= 3; }));
  }  // teardown mid-run joins the worker
  // Taken after the destructor has returned. The count must then stand still, and no finish may
  // appear, since an untimed run does not complete by itself.
  const size_t n = host.scripts().size();
  EXPECT_GE(n, 3u);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(host.scripts().size(), n);
  EXPECT_EQ(count(host.scripts(), "onAutoDetectValueFinish"), 0);
}

// ---- announcements ---------------------------------------------------------------------------------

TEST_F(AppFixture, AnnouncementsStoreChangedListsOnlyAndFilterByKind) {
  Announcements pa(host.announcementStatePath());
  // The ids differ in case and the third item has none, which the read marks below depend on.
  const Json::Value answer = parse(R"([{"_id": "A1", "t": 1}, {"_id": "b2"}, {"t": 3}])");
  Json::Value r = pa.update(answer, 1, "u");
  EXPECT_TRUE(r["is_success"].asBool());
  EXPECT_EQ(r["pa_info"].size(), 3u);
  pa.update(answer, 1, "u");
  // The second update brought an equal list, so the file was written once and not twice.
  EXPECT_EQ(pa.writes(), 1);
  // Only kinds 1 and 2 select anything. Other kinds still succeed and answer with an empty array,
  // not null.
  for (int kind : {0, 3}) {
    r = pa.update(answer, kind, "u");
    EXPECT_TRUE(r["is_success"].asBool());
    EXPECT_TRUE(r["pa_info"].isArray() && r["pa_info"].empty());
  }
  EXPECT_EQ(pa.update(answer, 2, "nobody")["pa_info"].size(), 3u);
  // Marks are matched without regard to case: "a1" covers "A1". For kind 2, which lists what the
  // user has not read, b2 and the item without an id remain, so 3 becomes 2.
  EXPECT_TRUE(pa.setRead("a1", "u"));
  EXPECT_EQ(pa.update(answer, 2, "u")["pa_info"].size(), 2u);
  // A missing answer and an empty list both count as a failed fetch.
  EXPECT_FALSE(pa.update(Json::Value(), 1, "u")["is_success"].asBool());
  EXPECT_FALSE(pa.update(Json::Value(Json::arrayValue), 1, "u")["is_success"].asBool());
  // The locale must be escaped. A raw & would start another parameter, and a raw # would cut off
  // the rest of the query.
  EXPECT_NE(Announcements::resourceFor("a&b#c").find("locale=a%26b%23c&ta_device=desktop"), std::string::npos);
}

TEST_F(AppFixture, PopUpStatusStartsEnabled) {
  Handler h(host);
  // No state file exists yet in the fresh folder, so this is the built-in default.
  EXPECT_EQ(run(h, "GetPAPopUpStatus"), parse(R"({"enable": true})"));
  EXPECT_TRUE(run(h, "SetPAPopUpStatus", parse(R"({"enable": false})")).asBool());
  EXPECT_EQ(run(h, "GetPAPopUpStatus"), parse(R"({"enable": false})"));
}

TEST_F(AppFixture, AnnouncementFetchResolvesThePromiseFromTheService) {
  apptest::FakeService service([](const std::string& req) {
    // The request must contain this exact query, including the order of its parameters. Anything
    // else gets a 404 and would not resolve with the expected list.
    if (req.find("GET /v3/public_announcement?pname=za2&locale=en&ta_device=desktop") == std::string::npos)
      return apptest::FakeService::answer("HTTP/1.1 404 Not Found", "");
    return apptest::FakeService::answer("HTTP/1.1 200 OK", R"([{"_id": "x"}])");
  });
  apptest::spit(root.root / "ca.pem", service.certPem());
  // httpLimits() returns a reference to shared settings, so the old values are copied and put back
  // for the tests that follow.
  const HttpLimits old = httpLimits();
  httpLimits().caFile = (root.root / "ca.pem").string();
  Services::overrideApiBase(service.base());
  {
    // The handler lives in its own block, so it is gone before the address and the limits are
    // reset.
    Handler h(host);
    // The command answers rc at once. The list itself arrives later as a script that resolves
    // promise p7.
    EXPECT_TRUE(run(h, "GetPAInfoAsync", parse(R"({"promiseId": "p7", "locale": "en", "paType": 1})"))["rc"].asBool());
    ovtest::eventually([&] { return !host.scripts().empty(); });
  }
  Services::overrideApiBase("");
  httpLimits() = old;
  ASSERT_EQ(host.scripts().size(), 1u);
  EXPECT_NE(host.scripts()[0].find("Native.resolve(\"p7\", {\"is_success\":true,\"pa_info\":[{\"_id\":\"x\"}]})"),
            std::string::npos)
      << host.scripts()[0];
}

// ---- credential --------------------------------------------------------------------------------------

TEST_F(AppFixture, CredentialSurvivesARestartInAnOwnerOnlyFile) {
  apptest::CaptureLogger log;
  apptest::MaskGuard mask(0xffff);
  const std::string tokenPath = (root.docs() / ".jwt_token").string();
  const std::string keyPath = (root.home() / "key" / ".jwt_key").string();
  {
    // The token and its key live in separate files, and both must be readable and writable by
    // their owner alone.
    CumuloCredentialStore s(tokenPath, keyPath);
    EXPECT_TRUE(s.store("tok-123456"));
    EXPECT_EQ(s.token(), "tok-123456");
    struct stat st{};
    ASSERT_EQ(::stat(tokenPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(keyPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The token must not appear in its file as plain text.
    EXPECT_EQ(apptest::slurp(tokenPath).find("tok-123456"), std::string::npos);
    s.store("");  // empties memory, keeps the file
    EXPECT_EQ(s.token(), "");
  }
  {
    CumuloCredentialStore s(tokenPath, keyPath);
    // A new store does not load by itself; the token comes back only through restore().
    s.restore();
    EXPECT_EQ(s.token(), "tok-123456");
    s.remove();
    EXPECT_EQ(s.token(), "");
    EXPECT_FALSE(std::filesystem::exists(tokenPath));
  }
  {
    CumuloCredentialStore s(tokenPath, keyPath);
    // This text deciphers correctly, but it is an array and not the credential's form. restore()
    // must reject the content, leave the token empty and delete the file.
    ASSERT_TRUE(s.writeEnciphered(R"(["tok-123456"])"));
    s.restore();
    EXPECT_EQ(s.token(), "");
    EXPECT_FALSE(std::filesystem::exists(tokenPath));
  }
  // Covers the whole run, including the rejected file: no log line may carry the token.
  for (const auto& line : log.lines) EXPECT_EQ(line.find("tok-123456"), std::string::npos) << line;
}

// The keyring is preferred; a keyring that refuses leaves the file; a file from before moves in.
TEST_F(AppFixture, CredentialPrefersTheKeyringAndFallsBackToTheFile) {
  // Refusing affects only store(). lookup() and clear() keep working, like a keyring that can be
  // read but takes no new entries.
  struct FakeKeyring : ov::commands::ISecretKeyring {
    bool refuse = false;
    std::optional<std::string> kept;
    bool store(const std::string& s) override {
      if (refuse) return false;
      kept = s;
      return true;
    }
    std::optional<std::string> lookup() override { return kept; }
    void clear() override { kept.reset(); }
  };
  apptest::CaptureLogger log;
  apptest::MaskGuard mask(0xffff);
  const std::string tokenPath = (root.docs() / ".jwt_token").string();
  const std::string keyPath = (root.home() / "key" / ".jwt_key").string();
  // Shared between the blocks, so its content outlives each store and plays the part of a keyring
  // that lasts across restarts.
  auto keyring = std::make_shared<FakeKeyring>();
  {
    CumuloCredentialStore s(tokenPath, keyPath);
    s.setKeyring(keyring);
    EXPECT_TRUE(s.store("tok-777777"));
    // When the keyring accepts the token, no copy may stay behind on disk.
    EXPECT_FALSE(std::filesystem::exists(tokenPath));
    ASSERT_TRUE(keyring->kept.has_value());
  }
  {
    CumuloCredentialStore s(tokenPath, keyPath);
    s.setKeyring(keyring);
    s.restore();
    EXPECT_EQ(s.token(), "tok-777777");
    // Refused by the keyring: the owner-only file keeps it.
    keyring->refuse = true;
    // Drops the older token as well, so the next block can find the new one only in the file.
    keyring->kept.reset();
    EXPECT_TRUE(s.store("tok-888888"));
    struct stat st{};
    ASSERT_EQ(::stat(tokenPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  {
    // The file from before moves into a keyring that takes it.
    keyring->refuse = false;
    CumuloCredentialStore s(tokenPath, keyPath);
    s.setKeyring(keyring);
    // restore() does more than read here: it takes the token from the file, stores it in the
    // keyring and then deletes the file.
    s.restore();
    EXPECT_EQ(s.token(), "tok-888888");
    EXPECT_FALSE(std::filesystem::exists(tokenPath));
    ASSERT_TRUE(keyring->kept.has_value());
    s.remove();
    // remove() has to reach the keyring too, or the next restore() would bring the token back.
    EXPECT_FALSE(keyring->kept.has_value());
    EXPECT_EQ(s.token(), "");
  }
  {
    // An entry that is not the credential's form is removed.
    keyring->kept = "[1]";
    CumuloCredentialStore s(tokenPath, keyPath);
    s.setKeyring(keyring);
    s.restore();
    EXPECT_EQ(s.token(), "");
    EXPECT_FALSE(keyring->kept.has_value());
  }
  EXPECT_EQ(ov::commands::makeDesktopKeyring(), nullptr);  // a moved root never uses the desktop's
  for (const auto& line : log.lines) {
    EXPECT_EQ(line.find("tok-777777"), std::string::npos) << line;
    EXPECT_EQ(line.find("tok-888888"), std::string::npos) << line;
  }
}

TEST(CredentialText, CreatedOnUsesTwelveHourTime) {
  // Hour 21 becomes 9pm, 0 becomes 12am and 12 becomes 12pm. Minutes and seconds are padded to two
  // digits, day and hour are not, and months count from 1.
  EXPECT_EQ(CumuloCredentialStore::createdOnText(5, 3, 2024, 21, 7, 3), "5 Mar 2024 9:07:03pm");
  EXPECT_EQ(CumuloCredentialStore::createdOnText(5, 3, 2024, 0, 30, 5), "5 Mar 2024 12:30:05am");
  EXPECT_EQ(CumuloCredentialStore::createdOnText(1, 12, 2024, 12, 0, 0), "1 Dec 2024 12:00:00pm");
}

TEST_F(AppFixture, CredentialCommandsNeverLogTheToken) {
  apptest::CaptureLogger log;
  apptest::MaskGuard mask(0xffff);
  Handler h(host);
  run(h, "UpdateCumuloCredentialAsync", parse(R"({"token": "zz-secret-zz", "promiseId": "p"})"));
  // The token can be read as soon as the command returns, despite the promise in its parameters.
  EXPECT_EQ(run(h, "GetAuthorizationToken").asString(), "zz-secret-zz");
  // A new credential also clears the undo history, once per update.
  EXPECT_EQ(host.undoCleared, 1);
  run(h, "RemoveCumuloCredential");
  EXPECT_EQ(run(h, "GetAuthorizationToken").asString(), "");
  for (const auto& line : log.lines) EXPECT_EQ(line.find("zz-secret-zz"), std::string::npos) << line;
  // The process-wide store keeps the folders of the first test that used it: remove them.
  const std::string path = CumuloCredentialStore::instance().tokenPath();
  const size_t home = path.find("/home/");
  // Deletes a folder only if the path has the test prefix and a home part. For
  // "/tmp/ov_app_test_x/home/...", the part up to "/tmp/ov_app_test_x" is removed.
  if (path.rfind("/tmp/ov_app_test_", 0) == 0 && home != std::string::npos) {
    std::error_code ec;
    std::filesystem::remove_all(path.substr(0, home), ec);
  }
}

TEST_F(AppFixture, MalformedParametersNeverThrowOrWriteFiles) {
  apptest::CaptureLogger log;
  Handler h(host);
  // Left out are the commands that start background work, touch the shared credential or write a
  // file, since those effects would disturb the checks below.
  const std::set<std::string> skip = {"GetPAInfoAsync", "StartAudoDetectVolume", "StartAudoDetectVolumeWithoutTimeLimit",
                                      "UpdateCumuloCredentialAsync", "RemoveCumuloCredential", "SaveSettings",
                                      "SetPAPopUpStatus"};
  // Covers each kind of wrong parameter: null, a text, an array, a number, and an object whose
  // known keys hold values of the wrong type.
  const char* shapes[] = {"null", "\"text\"", "[1, {\"a\": 2}]", "3.5",
                          R"({"bpm": "fast", "key": [1], "isGlobal": "yes", "id": {}, "A4_freq": null, "enable": [],
                              "packId": 7, "sampleRate": "x", "paId": {}, "user_id": [2]})"};
  // The names come from the handler itself, so a newly added command is tested without a change
  // here. The count further down does need one.
  for (const auto& name : h.commandNames()) {
    if (skip.count(name)) continue;
    for (const char* shape : shapes) {
      Json::Value params = parse(shape);
      EXPECT_NO_THROW(run(h, name, params)) << name << " " << shape;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(host.userSettingsPath()));
  EXPECT_FALSE(std::filesystem::exists(host.announcementStatePath()));
  EXPECT_EQ(h.commandCount(), 47u);
  EXPECT_EQ(host.systemRate, 0);  // none of the shapes was a usable system parameter
  run(h, "SetSystemParam", parse(R"({"sampleRate": 48000, "bufferSize": 256, "channels": 2})"));
  EXPECT_EQ(host.systemRate, 48000);
  // The shape is right, but the rate is far out of range. The request is refused as a whole and
  // the earlier 48000 stays.
  run(h, "SetSystemParam", parse(R"({"sampleRate": 1000000000, "bufferSize": 256, "channels": 2})"));
  EXPECT_EQ(host.systemRate, 48000);
}

TEST_F(AppFixture, UserSettingsMoveTheBackEndToHttpsAddressesOnly) {
  apptest::spit(host.userSettingsPath(), R"({"Dev Settings.API Base URL": "http://plain.invalid/",
    "Dev Settings.Account Base URL": "https://127.0.0.1:9/", "Dev Settings.Server": "Test"})");
  { Handler h(host); }
  EXPECT_EQ(Services::mode(), ov::Test);
  // The plain http address is ignored, so the API base stays the one that belongs to the Test
  // server. The https account address is accepted.
  EXPECT_EQ(Services::apiBase(), ov::ServerUrls::apiBase(ov::Test));
  EXPECT_EQ(Services::userCenter(), "https://127.0.0.1:9/");
  // Both settings belong to the process and would otherwise steer later tests to the test server.
  Services::overrideUserCenter("");
  Services::setMode(ov::Production);
}

TEST_F(AppFixture, AnnouncementWritesThatFailReportFailure) {
  // A regular file in place of the folder makes the write fail for root as well, which removed
  // permissions would not do.
  apptest::spit(root.root / "blocker", "a file where a folder should be");
  Announcements pa((root.root / "blocker" / "pa_state").string());
  EXPECT_FALSE(pa.setPopUp(false));
  EXPECT_FALSE(pa.update(parse(R"([{"_id": "a"}])"), 1, "u")["is_success"].asBool());
  // The refused change must not linger in memory: the pop-up still reads as enabled, in line with
  // the failure that was reported.
  EXPECT_TRUE(pa.popUp());
}
