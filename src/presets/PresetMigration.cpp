/*
 * Brings presets of an older library into the user library with an external converter. start
 * counts the presets, writes the job file and starts a worker thread, which runs the converter,
 * adjusts embedded amps in its temporary output (OnMigration) and merges the banks into the
 * library (install). The worker and the command handler share the status and progress fields:
 * status steers each stage, and stop changes it to end the work early. After a run has ended, stop
 * has to be called before start works again.
 */
#include "presets/PresetMigration.h"

#include "app/JsonSafe.h"
#include "app/Log.h"
#include "app/ProductHelper.h"
#include "app/ZemaZa2Helper.h"
#include "commands/ListFiles.h"
#include "model/Amp2PresetMigrator.h"
#include "platform/paths/Paths.h"

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using ov::json::member;

namespace {

// Guards g_toolOverride, which the worker thread reads through MigrationToolPath while another
// thread may set it.
std::mutex g_toolMutex;
std::string g_toolOverride;

// Any value that is not a string reads as empty, so asString is never asked to convert an array or
// object, which would throw.
std::string text(const Json::Value& v) { return v.isString() ? v.asString() : std::string(); }

// A missing file and one that does not parse both give null, which start counts as a bank with no
// presets.
Json::Value readQuiet(const std::string& path) {
  Json::Value v;
  if (!ProductHelper::fileExistsAtPath(path) || !ProductHelper::readJsonFile(path, v)) return Json::Value();
  return v;
}

// A folder copied into a temporary sibling and renamed into place; never over an existing one.
bool copyTreeNew(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (fs::exists(to, ec)) return false;
  // The temporary folder sits beside the target because a rename cannot cross file systems; the
  // UUID keeps leftovers of an earlier copy from getting in the way.
  const fs::path tmp = to.parent_path() / (to.filename().string() + ".partial-" + ProductHelper::getUUID());
  fs::copy(from, tmp, fs::copy_options::recursive, ec);
  if (!ec) fs::rename(tmp, to, ec);
  if (ec) {
    fs::remove_all(tmp, ec);
    return false;
  }
  return true;
}

// Moves the amp's cab settings into the matching amp-cab entry of a signal path.
bool transferCab(Json::Value& list, const std::string& ampId, const Json::Value& cab) {
  // Also ends the recursion: a branch without a usable "Fx" list is simply a place where the amp
  // was not found.
  if (!list.isArray() && !list.isObject()) return false;
  for (Json::Value& e : list) {
    if (!e.isObject()) continue;
    if (member(e, "AmpType") == Json::Value("AmpCab") && member(e, "id") == Json::Value(ampId)) {
      Json::Value params = member(cab, "params");
      Json::Value kept(Json::arrayValue);
      // Parameters whose value is an array are left out; all others keep their order.
      if (params.isArray())
        for (const Json::Value& p : params)
          if (!member(p, "value").isArray()) kept.append(p);
      // Missing cab parameters make "param" null, while parameters that are present but not an
      // array give an empty array.
      e["param"] = params.isNull() ? Json::Value() : kept;
      return true;
    }
    // Not the amp itself, but perhaps a split: when the first element of its "sigPath" holds at
    // least two paths, the first two are searched in turn. The first match anywhere ends the
    // search.
    if (e.isMember("sigPath") && e["sigPath"].isArray() && !e["sigPath"].empty()) {
      Json::Value& first = e["sigPath"][0];
      if (first.isObject() && first.isMember("sigPaths") && first["sigPaths"].isArray() && first["sigPaths"].size() > 1) {
        for (Json::ArrayIndex k = 0; k < 2; ++k)
          if (first["sigPaths"][k].isObject() && transferCab(first["sigPaths"][k]["Fx"], ampId, cab)) return true;
      }
    }
  }
  return false;
}

// True means the document may be written, which includes having no embedded amps or no migrator.
// False rejects the whole preset, and doc may then be partly changed, so the caller must not save
// it.
bool fixEmbeddedAmps(Json::Value& doc, const PresetMigrationNativeCommandHandler::AmpMigrator& migrate) {
  if (!doc.isObject() || !doc.isMember("embedded") || !doc["embedded"].isArray() || doc["embedded"].empty())
    return true;
  if (!migrate) return true;
  for (Json::Value& e : doc["embedded"]) {
    if (!e.isObject() || !e.isMember("ampData")) continue;
    const Json::Value m = migrate("0.0", e["ampData"]);
    const Json::Value& items = member(member(member(m, "sigPath"), "blocks"), "items");
    // A null result from the migrator has no items and is rejected here, as is any result without
    // exactly 8 items.
    if (!(items.isArray() || items.isObject()) || items.size() != 8) return false;
    bool tone = false;
    // Points into m, so m has to stay alive and unchanged until transferCab has used it.
    const Json::Value* cab = nullptr;
    static const char* cabs[] = {"zema.cab", "zema.cab2", "zema.IRLoader", "zema.cab2celestion", "ZA2.KorvexCab"};
    for (const Json::Value& it : items) {
      const Json::Value& id = member(it, "id");
      tone |= id == Json::Value("zema.toneMatching");
      // The first cab in item order wins. The loop still runs to the end, because the tone item
      // may come later.
      if (!cab)
        for (const char* c : cabs)
          if (id == Json::Value(c)) cab = &it;
    }
    if (!tone) return false;
    // The migrated amp replaces the old data only once its cab settings have found their place in
    // the signal path. Otherwise the entry keeps its original "ampData", and the preset still
    // counts as converted.
    if (cab && !cab->empty() && doc.isMember("sigPath") && transferCab(doc["sigPath"], text(member(e, "id")), *cab))
      e["ampData"] = m;
  }
  return true;
}

}  // namespace

// ---- paths -------------------------------------------------------------------------------------

namespace PresetMigrationHelper {

std::string MigrationRootPath() { return ProductHelper::pathConcatV2(ZemaZa2Helper().docPath(), {"MigrationTool"}); }
// The override comes first, then the environment variable if it is an absolute path, then the
// place relative to the bundle.
std::string MigrationToolPath() {
  {
    std::lock_guard<std::mutex> g(g_toolMutex);
    if (!g_toolOverride.empty()) return g_toolOverride;
  }
  if (const char* e = std::getenv("OV_PRESET_CONVERTER"); e && e[0] == '/') return e;
  const fs::path p = fs::path(ProductHelper::bundlePath()) / ".." / "Helpers" / "Tessivar";
  // Resolves ".." in the text alone, without touching the disk: a bundle at /opt/app/bin gives
  // /opt/app/Helpers/Tessivar.
  return p.lexically_normal().string();
}
std::string MigrationReportPath() {
  return ProductHelper::pathConcatV2(ZemaZa2Helper().logFolderPath(), {"migration_report"});
}
std::string MigrationTempPath() { return ProductHelper::pathConcatV2(MigrationRootPath(), {"temp"}); }
std::string MigrationSrcPath() {
  return ProductHelper::pathConcatV2(ov::platform::documentsDir(), {"ZEMA_FX", "Presets"});
}
std::string MigrationDstPath() { return ZemaZa2Helper().docGlobalPresets(); }
std::string MigrationInputPath() { return ProductHelper::pathConcatV2(MigrationRootPath(), {"input_bank_list.json"}); }

void setToolPathOverride(const std::string& path) {
  std::lock_guard<std::mutex> g(g_toolMutex);
  // A relative path clears the override rather than being stored.
  g_toolOverride = (path.empty() || path[0] == '/') ? path : std::string();
}

// Path of the most recently modified ".json" report. With no report, or no folder, the result is
// the folder followed by "/", so callers test for a trailing slash and not for an empty string.
std::string FindLastReportPath() {
  const std::string folder = MigrationReportPath();
  std::string best;
  long long bestTime = std::numeric_limits<long long>::min();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    std::error_code e2;
    if (!e.is_regular_file(e2) || e.path().extension() != ".json") continue;
    const long long t =
        juce::File(juce::String::fromUTF8(e.path().c_str())).getLastModificationTime().toMilliseconds();
    // The first report is taken whatever its time; of two with equal times, the one met first
    // stays.
    if (best.empty() || t > bestTime) {
      best = e.path().filename().string();
      bestTime = t;
    }
  }
  return folder + "/" + best;
}

}  // namespace PresetMigrationHelper

// ---- state -------------------------------------------------------------------------------------

using Imp = PresetMigrationNativeCommandHandler::PresetMigrationImp;

Imp::PresetMigrationImp() {
  // The amp-preset migrator chain; a throw inside it fails that preset, never the worker.
  std::shared_ptr<ZemaAmp2::PresetMigrator> chain = ZemaAmp2::PresetMigratorFactory().Create();
  migrator = [chain](const std::string& version, const Json::Value& amp) {
    return chain->MigrateAndReturnNullIfExcept(version, amp);
  };
}

// A std::thread destroyed while still joinable ends the program, so the worker is joined here
// through stop.
Imp::~PresetMigrationImp() { stop(); }

// Status runs 0 idle, 1 converter running, 2 adjusting its output, 3 ready to install, 4 finished
// or stopped, and -1 failed. Only 0 is accepted: after 4 or -1 the old thread may still be
// joinable, and assigning a new one to it would end the program. stop joins it and returns to 0. A
// missing converter leaves the status at 0.
void Imp::start(const Json::Value& page) {
  if (status != 0) return;
  const std::string tool = PresetMigrationHelper::MigrationToolPath();
  std::error_code ec;
  if (tool.empty() || tool[0] != '/' || !fs::is_regular_file(tool, ec)) {
    OVLOG(2, "Migration tool not exist, path: %s", tool.c_str());
    return;
  }
  status = 1;
  Json::Value params = page.isObject() ? page : Json::Value(Json::objectValue);
  // Set after the page's values are copied, so these four paths replace any that the page sent.
  params["src"] = PresetMigrationHelper::MigrationSrcPath();
  params["dst"] = PresetMigrationHelper::MigrationDstPath();
  params["temp"] = PresetMigrationHelper::MigrationTempPath();
  params["report"] = PresetMigrationHelper::MigrationReportPath();
  int count = 0;
  const Json::Value& banks = member(params, "banks");
  if (banks.isArray())
    for (const Json::Value& b : banks) {
      const std::string id = text(member(b, "id"));
      if (!ProductHelper::isSafePathComponent(id)) continue;
      const Json::Value list =
          readQuiet(ProductHelper::pathConcatV2(PresetMigrationHelper::MigrationSrcPath(), {id, "preset.json"}));
      const Json::Value& presets = member(list, "RuvoPresets");
      if (presets.isArray()) count += int(presets.size());
    }
  // The base for the progress figure, counted from the source library before the converter runs.
  totalPresetAmount = count;
  if (count < 1) {
    // Nothing to convert counts as finished, and no worker is started.
    status = 4;
    return;
  }
  fs::create_directories(PresetMigrationHelper::MigrationRootPath(), ec);
  fs::create_directories(PresetMigrationHelper::MigrationReportPath(), ec);
  // The converter is started without arguments, so the job file must be complete before the worker
  // runs.
  if (!ProductHelper::writeJsonToFile(params, PresetMigrationHelper::MigrationInputPath())) {
    OVLOG(2, "cannot write %s", PresetMigrationHelper::MigrationInputPath().c_str());
    status = -1;
    return;
  }
  worker = std::thread([this] { run(); });
}

// Blocks until the worker has ended, then deletes the migration folder with its temporary output.
// The status goes to 4 first so that the worker's checks see the stop, and to 0 last so that start
// is refused until the cleanup is done.
void Imp::stop() {
  status = 4;
  {
    std::lock_guard<std::mutex> g(m_childMutex);
    // m_child is -1 when no converter runs, and kill with -1 would signal every process the user
    // may signal, hence the test.
    if (m_child > 0) ::kill(m_child, SIGKILL);
  }
  if (worker.joinable()) worker.join();
  totalPresetAmount = 0;
  migratedPresetAmount = 0;
  progress = 0;
  ProductHelper::removeItemAtPath(PresetMigrationHelper::MigrationRootPath());
  status = 0;
}

void Imp::run() {
  // stop may have been called between the thread's creation and this point.
  if (status != 1) return;
  // Remembered before the converter runs; a different newest report afterwards shows that it wrote
  // one.
  lastReportPath = PresetMigrationHelper::FindLastReportPath();
  const std::string tool = PresetMigrationHelper::MigrationToolPath();
  int pipeFd[2];
  // With O_CLOEXEC neither pipe end leaks into programs the application starts meanwhile. The
  // converter still gets its output, because the dup2 copies at 1 and 2 do not carry the flag.
  if (::pipe2(pipeFd, O_CLOEXEC) != 0) {
    status = -1;
    return;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, pipeFd[1], 1);
  posix_spawn_file_actions_adddup2(&fa, pipeFd[1], 2);
  std::vector<char*> argv{const_cast<char*>(tool.c_str()), nullptr};
  pid_t pid = -1;
  int rc;
  {
    // Spawning and storing the pid happen under one lock, so stop cannot slip in between them. If
    // stop took the lock before the spawn, it found no child, and the loop below sees the changed
    // status and kills the converter.
    std::lock_guard<std::mutex> g(m_childMutex);
    rc = ::posix_spawn(&pid, tool.c_str(), &fa, nullptr, argv.data(), environ);
    if (rc == 0) m_child = pid;
  }
  posix_spawn_file_actions_destroy(&fa);
  ::close(pipeFd[1]);
  if (rc != 0) {
    ::close(pipeFd[0]);
    OVLOG(2, "Failed to start Migration, path: %s", tool.c_str());
    status = -1;
    return;
  }
  std::string output;
  int wstatus = 0;
  bool ended = false;
  while (!ended) {
    pollfd p{pipeFd[0], POLLIN, 0};
    // The 100 ms limit bounds how long a silent converter can delay noticing its end or a stop.
    if (::poll(&p, 1, 100) > 0) {
      char buf[4096];
      const ssize_t n = ::read(pipeFd[0], buf, sizeof buf);
      // Reading goes on after the kept text reaches 1 MiB, since a full pipe would block the
      // converter for good. The last append may pass the limit by less than one buffer: 1048575
      // bytes kept plus 4096 read gives 1052671.
      if (n > 0 && output.size() < (1u << 20)) output.append(buf, size_t(n));
    }
    if (::waitpid(pid, &wstatus, WNOHANG) == pid) ended = true;
    // The child has not been reaped yet, so the pid is still its own and the kill cannot hit
    // another process. The second waitpid then collects it.
    if (!ended && status != 1) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      ended = true;
    }
  }
  ::close(pipeFd[0]);
  {
    // Once reaped, the pid may be given to a new process, so stop must no longer find it here.
    std::lock_guard<std::mutex> g(m_childMutex);
    m_child = -1;
  }
  const bool stopped = status != 1;
  const std::string report = PresetMigrationHelper::FindLastReportPath();
  // No success without a new report: the same path as before means none was added, and a trailing
  // slash means there is none at all.
  if (report == lastReportPath || report.back() == '/') {
    OVLOG(2, "Migrate failed.");
    // After a stop, the status set by stop is kept and not turned into a failure.
    if (!stopped) status = -1;
    return;
  }
  lastReportPath = report;
  OVLOG(4, "Migration tool output:\n%s", output.c_str());
  // Only a converter that ended by itself with code 0 has finished output.
  if (stopped) return;
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
    OVLOG(2, "Migration tool ended without success (status %d)", wstatus);
    status = -1;
    return;
  }
  status = 2;
  progress = 10;
  OnMigration();
  // OnMigration leaves 3 only when it ran to its end. After a failure or a stop the status
  // differs, and nothing is installed.
  if (status == 3 && install()) {
    status = 4;
    progress = 100;
  }
}

// Works on the converter's temporary output, so the user library is untouched until install.
void Imp::OnMigration() {
  const std::string temp = PresetMigrationHelper::MigrationTempPath();
  const std::string listPath = ProductHelper::pathConcatV2(temp, {"bank.json"});
  Json::Value list;
  if (!ProductHelper::readJsonFile(listPath, list)) {
    OVLOG(2, "Failed to open %s", listPath.c_str());
    status = -1;
    return;
  }
  std::map<std::string, std::string> names;
  // Per bank folder, the names of converted presets first and of failed ones second.
  std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>> lists;
  bool anyFailed = false;
  const Json::Value& banks = member(list, "RuvoBanks");
  if (banks.isArray())
    for (const Json::Value& b : banks) {
      const std::string folder = text(member(b, "bank_folder"));
      if (!ProductHelper::isSafePathComponent(folder) || !ProductHelper::fileExistsAtPath(ProductHelper::pathConcatV2(temp, {folder})))
        continue;
      names[folder] = text(member(b, "bank_name"));
      Json::Value presets;
      if (!ProductHelper::readJsonFile(ProductHelper::pathConcatV2(temp, {folder, "preset.json"}), presets)) continue;
      const Json::Value& entries = member(presets, "RuvoPresets");
      if (!entries.isArray()) continue;
      for (const Json::Value& p : entries) {
        // Ends on a stop without touching the status, so run sees that it is not 3 and skips the
        // install.
        if (status != 2) return;
        const std::string id = text(member(p, "preset_uuid"));
        const std::string name = text(member(p, "preset_name"));
        const std::string data = ProductHelper::pathConcatV2(temp, {folder, id, "data.json"});
        Json::Value doc;
        // The id is checked before the read, because it comes from a file and becomes part of the
        // path.
        bool ok = ProductHelper::isSafePathComponent(id) && ProductHelper::readJsonFile(data, doc);
        // The document is written back only when the amps were handled, so a rejected preset never
        // has a half-changed document saved.
        if (ok) ok = fixEmbeddedAmps(doc, migrator) && ProductHelper::writeJsonToFile(doc, data);
        if (!ok) {
          OVLOG(2, "Failed to convert preset, path %s", data.c_str());
          lists[folder].second.push_back(name);
          anyFailed = true;
        } else {
          lists[folder].first.push_back(name);
        }
        ++migratedPresetAmount;
        const int total = std::max(1, int(totalPresetAmount));
        // Maps the presets handled so far to 10 to 90: 5 of 20 give 0.25 * 80 + 10 = 30, and all
        // 20 give 90. Failed presets count as well, so the bar keeps moving.
        progress = int(double(migratedPresetAmount) / double(total) * 80.0 + 10.0);
      }
    }
  // With no failure here, the converter's own report stands as it is.
  if (anyFailed) {
    Json::Value report;
    if (ProductHelper::readJsonFile(lastReportPath, report) && report.isObject()) {
      // The success list is rebuilt from scratch, since presets the converter reported as good may
      // have failed here. Its failed entries are kept and added to.
      report["success"] = Json::Value(Json::arrayValue);
      if (!report["failed"].isArray()) report["failed"] = Json::Value(Json::arrayValue);
      for (const auto& [folder, l] : lists) {
        Json::Value e(Json::objectValue);
        e["bank_id"] = folder;
        e["bank_name"] = names[folder];
        e["category"] = "ZemaZA2";
        // Adds one entry for the bank to the list named by key, or none when there are no names. A
        // bank with three converted presets and one failed appears once in each list.
        auto put = [&](const std::vector<std::string>& ns, const char* key) {
          if (ns.empty()) return;
          Json::Value entry = e;
          entry["presets"] = Json::Value(Json::arrayValue);
          for (const auto& n : ns) entry["presets"].append(n);
          report[key].append(entry);
        };
        put(l.first, "success");
        put(l.second, "failed");
      }
      ProductHelper::writeJsonToFile(report, lastReportPath);
    }
  }
  // Reached even when some presets failed: the report names them, and their banks are still
  // installed.
  status = 3;
}

bool Imp::install() {
  // Merges the converted banks into the user library: new bank folders are renamed into place
  // whole, existing ones stay, and the bank list keeps every bank and favourite it had.
  const fs::path temp = PresetMigrationHelper::MigrationTempPath();
  const fs::path dst = PresetMigrationHelper::MigrationDstPath();
  Json::Value converted;
  if (!ProductHelper::readJsonFile((temp / "bank.json").string(), converted)) {
    status = -1;
    return false;
  }
  Json::Value current;
  if (!ov::commands::readForUpdate((dst / "bank.json").string(), current) || !current.isObject())
    current = Json::Value(Json::objectValue);
  if (!current["RuvoBanks"].isArray()) current["RuvoBanks"] = Json::Value(Json::arrayValue);
  if (!current["Favorites"].isArray()) current["Favorites"] = Json::Value(Json::arrayValue);
  std::error_code ec;
  fs::create_directories(dst, ec);
  const Json::Value& banks = member(converted, "RuvoBanks");
  if (banks.isArray())
    for (const Json::Value& b : banks) {
      const std::string folder = text(member(b, "bank_folder"));
      if (!ProductHelper::isSafePathComponent(folder) || !fs::is_directory(temp / folder, ec)) continue;
      bool listed = false;
      // Being listed and having a folder are checked separately: a listed bank whose folder is
      // gone gets the folder back without a second entry, and a folder left unlisted by an
      // interrupted install gets its entry now.
      for (const Json::Value& e : current["RuvoBanks"]) listed |= member(e, "bank_folder") == Json::Value(folder);
      if (!fs::exists(dst / folder, ec) && !copyTreeNew(temp / folder, dst / folder)) {
        status = -1;
        return false;
      }
      if (listed) continue;
      Json::Value entry = b;
      entry["is_factory"] = false;
      // The size before the append is the new bank's position: with 12 banks listed, it gets 12.
      entry["display_order"] = Json::UInt(current["RuvoBanks"].size());
      current["RuvoBanks"].append(entry);
    }
  // The list is written after the folders, so a failed copy never leaves an entry for a bank that
  // was not copied.
  if (!ProductHelper::writeJsonToFile(current, (dst / "bank.json").string())) {
    status = -1;
    return false;
  }
  // Removed only once the list is saved; until then the converted banks remain available.
  fs::remove_all(temp, ec);
  // Runs on the worker thread, while the menu manager may be used by one thread at a time, so the
  // callback has to see to that itself.
  if (reloadMenu) reloadMenu();
  return true;
}

// ---- handler -----------------------------------------------------------------------------------

PresetMigrationNativeCommandHandler::PresetMigrationNativeCommandHandler(std::unique_ptr<PresetMigrationImp> state)
    : m_state(std::move(state)) {
  using H = PresetMigrationNativeCommandHandler;
  // Wraps a member function as a command. Without a state the command does nothing and leaves the
  // result as it was, so the methods below use m_state unchecked.
  auto bind = [this](void (H::*m)(NativeContext&)) {
    return [this, m](NativeContext& ctx) {
      if (m_state) (this->*m)(ctx);
    };
  };
  setCommands({{"GetBankList", bind(&H::GetBankList)},
               {"Start", bind(&H::Start)},
               {"Stop", bind(&H::Stop)},
               {"OpenReportFolder", bind(&H::OpenReportFolder)},
               {"GetProgress", bind(&H::GetProgress)},
               {"GetReport", bind(&H::GetReport)}});
  reveal = [](const std::string& path) {
    // The folder holding the path, shown by the desktop's opener; an argument vector, no shell.
    const fs::path p(path);
    const std::string folder = fs::is_directory(p) ? p.string() : p.parent_path().string();
    std::vector<char*> argv{const_cast<char*>("xdg-open"), const_cast<char*>(folder.c_str()), nullptr};
    pid_t pid = -1;
    if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) == 0) {
      // Waiting in a detached thread keeps the command from blocking and the ended opener from
      // staying behind as a zombie. The thread holds only the pid, so it may outlive the handler.
      std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();  // reaps the opener only
    }
  };
}

// Destroying m_state stops a running migration, so this can wait for the worker.
PresetMigrationNativeCommandHandler::~PresetMigrationNativeCommandHandler() = default;

// Without a readable source list no "banks" key is set; a list without banks gives an empty array.
void PresetMigrationNativeCommandHandler::GetBankList(NativeContext& ctx) {
  Json::Value list;
  const std::string path = ProductHelper::pathConcatV2(PresetMigrationHelper::MigrationSrcPath(), {"bank.json"});
  if (!ProductHelper::readJsonFile(path, list)) return;
  Json::Value out(Json::arrayValue);
  const Json::Value& banks = member(list, "RuvoBanks");
  if (banks.isArray())
    for (const Json::Value& b : banks) {
      Json::Value e(Json::objectValue);
      e["id"] = member(b, "bank_folder");
      e["name"] = member(b, "bank_name");
      out.append(e);
    }
  ctx.result["banks"] = out;
}

void PresetMigrationNativeCommandHandler::Start(NativeContext& ctx) { m_state->start(ctx.params); }

void PresetMigrationNativeCommandHandler::Stop(NativeContext&) { m_state->stop(); }

void PresetMigrationNativeCommandHandler::OpenReportFolder(NativeContext&) {
  std::string p = PresetMigrationHelper::FindLastReportPath();
  // Falls back step by step: the newest report, then the report folder, then the folder above it
  // when that one does not exist either.
  if (!p.empty() && p.back() == '/') p = PresetMigrationHelper::MigrationReportPath();
  if (!ProductHelper::fileExistsAtPath(p)) p = fs::path(PresetMigrationHelper::MigrationReportPath()).parent_path().string();
  if (reveal) reveal(p);
}

void PresetMigrationNativeCommandHandler::GetProgress(NativeContext& ctx) {
  ctx.result["totalPresetAmount"] = int(m_state->totalPresetAmount);
  ctx.result["migratedPresetAmount"] = int(m_state->migratedPresetAmount);
  ctx.result["status"] = int(m_state->status);
  ctx.result["progress"] = int(m_state->progress);
}

void PresetMigrationNativeCommandHandler::GetReport(NativeContext& ctx) {
  Json::Value report;
  // Without a readable report the result is left unchanged.
  if (ProductHelper::readJsonFile(PresetMigrationHelper::FindLastReportPath(), report)) ctx.result = report;
}
