/*
 * Builds the table of named commands the page can call and serves them through the host interface,
 * the settings helpers, the announcement store and the credential store. Most commands answer at
 * once by filling the result; the announcement fetch answers later, by posting a script that
 * resolves the page's promise. Automatic level detection runs on its own thread and reports
 * through posted scripts. An atomic generation number ends a detection when a newer start, a
 * cancel or the destructor raises it, and the destructor then joins the threads before the object
 * goes away.
 */
#include "commands/app/AudioProcessorManagerNativeCommandHandler.h"

#include <sys/utsname.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <locale>

#include "app/DebugMode.h"
#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/ProductHelper.h"
#include "app/ZemaZa2Helper.h"
#include "commands/app/Announcements.h"
#include "commands/app/CredentialStore.h"
#include "commands/app/HttpClient.h"
#include "commands/app/Settings.h"
#include "platform/webhost/PageServer.h"

namespace ov::commands {

std::string IAppHost::settingsMenuPath() {
  std::string res = ProductHelper::bundlePath();
  ProductHelper::appendBackslashToPath(res);
  return ProductHelper::pathConcatV2(res, {"HTML", "Config", "settingsMenu.json"});
}
std::string IAppHost::userSettingsPath() { return Services::userSettingsFile(); }
std::string IAppHost::announcementStatePath() {
  return ProductHelper::pathConcatV2(ZemaZa2Helper().docPath(), {ZemaZa2Helper::USER_PA_INFO_SETTING_FILE_NAME});
}

// Builds the script that settles a promise on the page. An empty indentation keeps the JSON on one
// line: id p1 with a true is_success gives Native.resolve("p1", {"is_success":true}). Without a
// value the argument is the JavaScript word undefined.
std::string resolvePromiseScript(const std::string& promiseId, const Json::Value& value, bool hasValue) {
  std::string arg = "undefined";
  if (hasValue) {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    arg = Json::writeString(b, value);
  }
  return "Native.resolve(" + webhost::jsonQuote(promiseId) + ", " + arg + ")";
}

namespace {
using json::member;
using json::str;
// Numbers count as true unless they are zero. Text is false whatever it says, even "true", and so
// is null.
bool boolean(const Json::Value& v) { return v.isBool() ? v.asBool() : v.isNumeric() ? v.asDouble() != 0.0 : false; }
// The outcome of the read is not passed on, so callers notice a failure only when the text does
// not parse.
std::string readText(const std::string& path) {
  std::string t;
  ProductHelper::readFileAsData(path, t);
  return t;
}
}  // namespace

// Clamps a load fraction to 0..1 and scales it: 0.5 gives 50, 1.7 gives 100 and -1 gives 0. The
// negated comparison is deliberate, since every ordered comparison with NaN is false and a plain
// "load <= 0.0" would let it through.
double AudioProcessorManagerNativeCommandHandler::loadPercent(double load) {
  if (!(load > 0.0)) load = 0.0;  // NaN too
  if (load > 1.0) load = 1.0;
  return double(float(load * 100.0));
}
// Returns the last path component: "/opt/daw/Host.bin" gives "Host.bin". A path without a slash
// comes back whole.
std::string AudioProcessorManagerNativeCommandHandler::hostVersionOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
// Removes only the last extension, so "Host.1.bin" gives "Host.1". A leading dot is not taken for
// an extension, so ".host" stays complete instead of becoming empty.
std::string AudioProcessorManagerNativeCommandHandler::hostNameOf(const std::string& path) {
  const std::string file = hostVersionOf(path);
  const size_t dot = file.rfind('.');
  return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}
// The numbers are the plug-in framework's wrapper types, which the host passes through as an int.
// Values without a case, such as 4 and 7, answer "Undefined".
std::string AudioProcessorManagerNativeCommandHandler::appFormatOf(int t) {
  switch (t) {
    case 1: return "VST";
    case 2: return "VST3";
    case 3: return "Audio Unit";
    case 5: return "AAX";
    case 6: return "Standalone";
    case 8: return "LV2";
    default: return "Undefined";
  }
}
std::string AudioProcessorManagerNativeCommandHandler::osVersion() {
  utsname u{};
  // When uname fails, the answer is the bare system name without a release.
  if (::uname(&u) != 0) return "Linux";
  return std::string("Linux ") + u.release;
}

AudioProcessorManagerNativeCommandHandler::AudioProcessorManagerNativeCommandHandler(IAppHost& host)
    : m_host(host), m_announcements(std::make_shared<Announcements>(host.announcementStatePath())) {
  // The commands capture the host and this handler as plain pointers. That holds because the host
  // must outlive the handler, which the owning wrapper in the editor wiring ensures.
  IAppHost* h = &m_host;
  auto self = this;
  std::vector<std::pair<std::string, Command>> t;
  auto add = [&t](const char* name, Command c) { t.emplace_back(name, std::move(c)); };

  // Host facts.
  add("AppVersion", [h](NativeContext& c) { c.result = h->bundleVersion(); });
  add("AppFormat", [h](NativeContext& c) { c.result = appFormatOf(h->wrapperType()); });
  add("OSVersion", [](NativeContext& c) { c.result = osVersion(); });
  add("HostDeviceInfo", [h](NativeContext& c) {
    Json::Value o(Json::objectValue);
    o["osVersion"] = osVersion();
    o["osBuild"] = "";
    std::string cpu;
    // Uses the first "model name" line and stops there, so further processors are not read. If the
    // file cannot be opened the model stays empty.
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("model name", 0) == 0) {
        const size_t colon = line.find(':');
        // Skips the blanks after the colon. When nothing but blanks follows, the search gives
        // npos, which substr would answer with an exception; the line size is used instead and
        // yields an empty text.
        if (colon != std::string::npos) cpu = line.substr(line.find_first_not_of(' ', colon + 1) == std::string::npos ? line.size() : line.find_first_not_of(' ', colon + 1));
        break;
      }
    o["cpuModel"] = cpu.substr(0, 63);
    std::string region;
    // Takes the two characters after the underscore: "en_US.UTF-8" gives "US". A value without
    // one, such as "C", leaves the region empty.
    if (const char* lang = std::getenv("LANG")) {
      const std::string l = lang;
      const size_t us = l.find('_');
      if (us != std::string::npos) region = l.substr(us + 1, 2);
    }
    o["userRegion"] = region;
    o["pluginType"] = h->wrapperType() == 0 ? "Undefined" : appFormatOf(h->wrapperType());
    const std::string daw = h->hostDescription();
    o["DAW"] = daw.empty() ? "Unknown" : daw;
    c.result = o;
  });
  add("HostVersion", [h](NativeContext& c) { c.result = hostVersionOf(h->hostPath()); });
  add("HostName", [h](NativeContext& c) { c.result = hostNameOf(h->hostPath()); });
  add("GetPerformanceMeasurement", [h](NativeContext& c) {
    Json::Value o(Json::objectValue);
    o["dspLoad"] = loadPercent(h->dspLoad());
    o["xRunCount"] = h->xRunCount();
    // The standard library may answer 0 here when the count is unknown.
    o["cpuCores"] = int(std::thread::hardware_concurrency());
    // NaN stands for figures that this command does not measure, which keeps them apart from a
    // real zero.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    o["cpuLoad"] = nan;
    o["memUsageMB"] = nan;
    o["memUsageLoad"] = nan;
    c.result = o;
  });

  // Tempo and system.
  add("SetSystemParam", [h](NativeContext& c) {
    const int rate = json::integer(member(c.params, "sampleRate"));
    const int channels = json::integer(member(c.params, "channels"));
    const int buffer = json::integer(member(c.params, "bufferSize"));
    // Only what the engine runs at: a supported rate, one or two inputs, a sane block.
    const bool rateOk = rate == 32000 || rate == 44100 || rate == 48000 || rate == 88200 || rate == 96000;
    // For example 48000 with buffer 512 and two channels passes, while 22050 is refused. A buffer
    // of 0 is accepted. A refusal is logged and leaves the engine as it was.
    if (!rateOk || channels < 1 || channels > 2 || buffer < 0 || buffer > 8192) {
      OVLOG(OV_LOG_ERR, "SetSystemParam refused: rate %d, buffer %d, channels %d", rate, buffer, channels);
      return;
    }
    h->setSystemParam(rate, buffer, channels);
  });
  // Stores the tempo with its current owner, the processor when the tempo is global and the preset
  // otherwise, and then gives it to the engine in both cases. NaN and infinity are ignored before
  // anything is stored.
  add("SetBpm", [h](NativeContext& c) {
    const double bpm = json::number(member(c.params, "bpm"));
    if (!std::isfinite(bpm)) return;
    if (h->bpmIsGlobal())
      h->setGlobalBpm(bpm);
    else
      h->setPresetBpm(float(bpm));
    h->managerSetBpm(bpm);
  });
  // In global mode a positive tempo from the DAW wins over the stored one: DAW 98 and stored 120
  // give 98, while DAW 0 gives 120. In preset mode the DAW is not consulted.
  add("GetBpm", [h](NativeContext& c) {
    if (h->bpmIsGlobal())
      c.result = h->dawBpm() > 0.0 ? h->dawBpm() : h->globalBpm();
    else
      c.result = double(h->presetBpm());
  });
  add("GetCurrentBpmStatus", [h](NativeContext& c) { c.result = h->bpmIsGlobal(); });
  add("SetCurrentBpmStatus", [h](NativeContext& c) {
    const bool global = boolean(member(c.params, "isGlobal"));
    // Switching to global first copies the preset's tempo, so the stored global value starts from
    // what the preset had. Switching back changes only the flag.
    if (global) h->setGlobalBpm(double(h->presetBpm()));
    h->setBpmIsGlobal(global);
    c.result["success"] = true;
  });

  // Settings.
  add("GetSysSettings", [h](NativeContext& c) {
    Json::Value menu, user;
    json::parseQuiet(readText(h->settingsMenuPath()), menu);
    h->settingsModelFromTemplate(menu);
    // An unreadable user file is reset to null, so no half-parsed value gets into the merge.
    if (!json::parseQuiet(readText(h->userSettingsPath()), user)) user = Json::Value();
    Json::Value merged = mergeSettings(menu, user, h->monoStereoStatus());
    Services::setMode(serverModeOf(merged));
    c.result = merged;
  });
  // A failed write is only logged; the page gets no answer either way.
  add("SaveSettings", [h](NativeContext& c) {
    if (!ProductHelper::writeJsonToFile(flattenSettings(c.params), h->userSettingsPath()))
      OVLOG(OV_LOG_ERR, "Failed to write the user settings");
  });

  // Simple model commands.
  add("isPreviewingPreset", [h](NativeContext& c) { c.result = h->previewing(); });
  add("pathOfAmp", [h](NativeContext& c) {
    const Json::Value& id = member(c.params, "id");
    // Only a text id that passes as a single path component is used to look up a folder. Otherwise
    // the result stays unset.
    if (id.isString() && ProductHelper::isSafePathComponent(id.asString())) c.result = h->ampFolder(id.asString());
  });
  add("SaveFrontEndData", [h](NativeContext& c) {
    const std::string key = str(member(c.params, "key"));
    // The reference is to the host's working copy. The edit takes effect only with
    // markFrontEndDataChanged below, and frontEndData must not be called again in between, since
    // that reloads the copy.
    Json::Value& data = h->frontEndData();
    if (!data.isObject()) data = Json::Value(Json::objectValue);
    data[key] = member(c.params, "value");
    h->markFrontEndDataChanged();
  });
  add("LoadFrontEndData", [h](NativeContext& c) {
    const std::string key = str(member(c.params, "key"));
    const Json::Value& data = h->frontEndData();
    // The membership test tells a key stored with a null value, which is answered, from an unknown
    // key, which is logged and leaves the result unset.
    if (data.isObject() && data.isMember(key))
      c.result = data[key];
    else
      OVLOG(OV_LOG_ERR, "key not found. key = %s", key.c_str());
  });
  add("DataUrlOfAmpIcon", [h](NativeContext& c) {
    const std::string type = str(member(c.params, "ampType"));
    const std::string id = str(member(c.params, "id"));
    if (type == "ZemaAmp1" || type == "ZemaAmp2") {
      c.result = h->ampIconDataUrl(type == "ZemaAmp1" ? 1 : 2, id);
    } else {
      OVLOG(OV_LOG_ERR, "icon not found");
      c.result = "";
    }
  });
  add("DataUrlOfZemaPedalIcon", [h](NativeContext& c) { c.result = h->pedalIconDataUrl(str(member(c.params, "id"))); });
  add("GetBottomBar", [h](NativeContext& c) { c.result = h->bottomBar(); });
  add("SetBottomBar", [h](NativeContext& c) {
    if (c.params.isObject()) h->setBottomBar(c.params);
  });
  add("GetPackNameWithId", [](NativeContext& c) {
    static const std::map<std::string, std::string> kPacks = {{"za2-core", "Core Pack"}, {"za2-vintage", "Vintage Pack"},
                                                              {"za2-modern", "Modern Pack"}};
    auto it = kPacks.find(str(member(c.params, "packId")));
    // An unknown pack id gives an empty name.
    c.result = it == kPacks.end() ? "" : it->second;
  });
  add("isDebug", [](NativeContext& c) { c.result = util::DebugModeManager().devSettingsEnabled(); });
  add("IsStandaloneMode", [](NativeContext& c) { c.result = false; });
  add("AutoMuteDetectAndExec", [](NativeContext& c) { c.result = false; });

  // Tuner and output.
  add("isTunerOn", [h](NativeContext& c) { c.result = h->isTunerOn(); });
  add("tunerOn", [h](NativeContext&) { h->tunerOn(); });
  add("tunerOff", [h](NativeContext&) { h->tunerOff(); });
  add("tunerGetCent", [h](NativeContext& c) { c.result = double(h->tunerGetCent()); });
  add("tunerGetKey", [h](NativeContext& c) { c.result = h->tunerGetKey(); });
  add("tunerToggleMuteOutput", [h](NativeContext&) { h->tunerToggleMuteOutput(); });
  add("tunerGetMuteStatus", [h](NativeContext& c) { c.result = h->tunerGetMuteStatus(); });
  add("tunerGetA4Freq", [h](NativeContext& c) { c.result = double(h->tunerGetA4Freq()); });
  add("tunerSetA4Freq", [h](NativeContext& c) {
    const double f = json::number(member(c.params, "A4_freq"));
    // A frequency that is not finite is dropped and the tuner keeps its reference; no range is
    // applied here.
    if (std::isfinite(f)) h->tunerSetA4Freq(float(f));
  });
  add("ChannelNum", [h](NativeContext& c) { c.result = h->channelNum(); });
  add("SetOutputMuteState", [h](NativeContext& c) { h->muteOutput(boolean(member(c.params, "enable"))); });

  // Announcements.
  add("GetPAInfoAsync", [self, h](NativeContext& c) {
    const std::string promiseId = str(member(c.params, "promiseId"));
    const int kind = json::integer(member(c.params, "paType"));
    const std::string userId = str(member(c.params, "user_id"));
    const std::string base = Services::apiBase();
    // The connection is reused between requests and replaced only when the API base changes, as it
    // can when the settings select another server.
    if (!self->m_backend || self->m_backendBase != base) {
      self->m_backend = std::make_unique<AsyncCurlConnectionHandler>(base);
      self->m_backendBase = base;
    }
    // Token and resource are set anew for every request, because the credential or the locale may
    // have changed since the connection was made.
    self->m_backend->token = CumuloCredentialStore::instance().token();
    self->m_backend->resource = Announcements::resourceFor(str(member(c.params, "locale")));
    self->m_backend->method = 0;
    // The worker holds the state store and the poster by shared ownership, never the handler.
    std::shared_ptr<Announcements> pa = self->m_announcements;
    IAppHost::ScriptPoster post = h->scriptPoster();
    self->m_backend->Perform([pa, post, promiseId, kind, userId](const std::string& body) {
      // An empty or unparsable body leaves answer null, which update turns into a result with
      // is_success false. The promise is therefore settled after a failed fetch too.
      Json::Value answer;
      if (!body.empty()) {
        OVLOG(OV_LOG_LOG, "public announcement info = %s", body.c_str());
        if (!json::parseQuiet(body, answer)) answer = Json::Value();
      }
      const Json::Value result = pa->update(answer, kind, userId);
      post(resolvePromiseScript(promiseId, result));
    });
    c.result["rc"] = true;
  });
  add("SetReadPAItem", [self](NativeContext& c) {
    self->m_announcements->setRead(str(member(c.params, "paId")), str(member(c.params, "user_id")));
    c.result = true;
  });
  add("SetPAPopUpStatus", [self](NativeContext& c) {
    c.result = self->m_announcements->setPopUp(boolean(member(c.params, "enable")));
  });
  add("GetPAPopUpStatus", [self](NativeContext& c) { c.result["enable"] = self->m_announcements->popUp(); });

  // The credential.
  add("UpdateCumuloCredentialAsync", [h](NativeContext& c) {
    OVLOG(OV_LOG_LOG, "A new cloud credential arrived");
    const bool ok = CumuloCredentialStore::instance().store(str(member(c.params, "token")));
    h->clearUndoHistory();
    const std::string promiseId = str(member(c.params, "promiseId"));
    if (!promiseId.empty()) {
      Json::Value answer;
      answer["is_success"] = ok && !str(member(c.params, "token")).empty();
      h->postScript(resolvePromiseScript(promiseId, answer));
    }
  });
  add("RemoveCumuloCredential", [](NativeContext&) { CumuloCredentialStore::instance().remove(); });
  add("GetAuthorizationToken", [](NativeContext& c) { c.result = CumuloCredentialStore::instance().token(); });

  // Automatic input level.
  add("StartAudoDetectVolume", [self, h](NativeContext&) {
    // The time parameter is set before the switch, so the block already has it when detection
    // turns on.
    h->setInputParam(1, 0.25f);
    h->setInputParam(0, 1.0f);
    self->startDetection(true);
  });
  add("StartAudoDetectVolumeWithoutTimeLimit", [self, h](NativeContext&) {
    // Uses another switch value and leaves the time parameter alone. The thread then reports until
    // a cancel, a new start or the destructor ends it.
    h->setInputParam(0, 2.0f);
    self->startDetection(false);
  });
  // Raising the generation first makes the running thread stop at its next check. The level
  // measured so far is then kept: it is read from the block and written to the bottom bar's
  // control.
  add("CancelAudoDetectVolume", [self, h](NativeContext&) {
    ++self->m_generation;
    h->setInputParam(0, 0.0f);
    h->setBoundInputLevel(h->inputParam(2));
  });
  setCommands(std::move(t));

  // The user's settings may move the back-end addresses (https only) and choose the server.
  Services::applyStoredSettings(m_host.userSettingsPath());
}

// The threads use this object and its host, so both stop signals are given first and the join
// follows. Joining first would wait forever on a detection without a time limit.
AudioProcessorManagerNativeCommandHandler::~AudioProcessorManagerNativeCommandHandler() {
  m_closing = true;
  ++m_generation;
  joinFinishedDetections(true);
}

// Waits for every detection thread, so the caller must already have told them to stop. The list is
// swapped out under the lock and joined outside it, so the lock is not held during the wait.
void AudioProcessorManagerNativeCommandHandler::joinFinishedDetections(bool all) {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> g(m_detectLock);
    threads.swap(m_detections);
  }
  for (auto& t : threads) t.join();
  (void)all;
}

void AudioProcessorManagerNativeCommandHandler::startDetection(bool timeLimit) {
  // The thread keeps the number it was started with. If the first start got 1 and a second one
  // raises the counter to 2, the first thread sees the mismatch and ends.
  const unsigned generation = ++m_generation;  // one detection at a time: a new start ends the last
  std::lock_guard<std::mutex> g(m_detectLock);
  m_detections.emplace_back([this, timeLimit, generation] { detect(timeLimit, generation); });
}

// The body of a detection thread: it reads the level, reports it, and waits for the next slot for
// as long as its generation is current. Only a run that reaches its time limit applies the level
// and announces the finish; one that was replaced or cancelled leaves silently, because the switch
// may by then belong to a newer run.
void AudioProcessorManagerNativeCommandHandler::detect(bool timeLimit, unsigned generation) {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  auto next = start;
  auto current = [&] { return !m_closing && m_generation.load() == generation; };
  IAppHost::ScriptPoster post = m_host.scriptPoster();
  float level = 0.f;
  while (current()) {
    level = m_host.inputParam(2);
    char text[64];
    // The conversion ignores the locale, so 0.5 is "0.500000" even where the decimal sign is a
    // comma. The buffer is large enough for any finite float with six decimals.
    const auto end = std::to_chars(text, text + sizeof text, double(level), std::chars_format::fixed, 6).ptr;
    post("Native.onNativeNotify('audioProcessor.onAutoDetectValueChange','" + std::string(text, end) + "')");
    // Tested after the report, so even the last value reaches the page before the finish notice
    // does.
    if (timeLimit && clock::now() - start >= std::chrono::milliseconds(kDetectTimeMs)) {
      // Checked again because a cancel or a new start may have come since the loop test; finishing
      // anyway would switch off the newer detection.
      if (!current()) return;
      m_host.setInputParam(0, 0.0f);
      m_host.setBoundInputLevel(level);
      post("Native.onNativeNotify('audioProcessor.onAutoDetectValueFinish')");
      return;
    }
    // Reports keep to a fixed schedule from the start, so a busy machine's late wake-ups do not
    // add up; the wait goes in short steps so that cancel and teardown are noticed at once.
    next += std::chrono::milliseconds(kDetectPeriodMs);
    // Sleeps for the remaining time but at most 10 ms at once, so a stop is noticed within about
    // one step. If the thread is already past the next slot, it leaves at once and reports without
    // waiting.
    while (current()) {
      const auto now = clock::now();
      if (now >= next) break;
      std::this_thread::sleep_for(std::min<clock::duration>(next - now, std::chrono::milliseconds(10)));
    }
  }
}

}  // namespace ov::commands
