#pragma once
// Migration of the earlier generation's presets: the page picks banks of that library, an
// outside converter turns them into this system's layout in a work folder, the converted
// documents are post-processed, and the converted banks are merged into the user library.
//
// The converter is started only from an absolute path (a setting; by default the bundle's
// "Helpers/Tessivar"), with an argument vector and no shell. Its output is installed only after
// it exited normally with code 0 and wrote a new report; a stop kills it with SIGKILL and
// installs nothing.
#include "commands/NativeCommandHandler.h"

#include <json/json.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>

namespace PresetMigrationHelper {
std::string MigrationRootPath();
std::string MigrationToolPath();
std::string MigrationReportPath();
std::string MigrationTempPath();
std::string MigrationSrcPath();
std::string MigrationDstPath();
std::string MigrationInputPath();
std::string FindLastReportPath();
// The converter's path: an absolute path set here wins over the bundle's copy; "" restores it.
void setToolPathOverride(const std::string& path);
}  // namespace PresetMigrationHelper

class PresetMigrationNativeCommandHandler : public NativeCommandHandler {
public:
  // Upgrades one embedded amp preset from a version; none leaves embedded amps as they are.
  using AmpMigrator = std::function<Json::Value(const std::string& version, const Json::Value& ampData)>;

  class PresetMigrationImp {
  public:
    PresetMigrationImp();
    ~PresetMigrationImp();  // stops a run, joins the worker, deletes the work folder

    std::thread worker;
    std::atomic<int> status{0};
    std::atomic<int> totalPresetAmount{0};
    std::atomic<int> migratedPresetAmount{0};
    std::atomic<int> progress{0};
    std::string lastReportPath;
    // The amp-preset migrator chain unless replaced; an embedded amp it cannot upgrade fails
    // its preset.
    AmpMigrator migrator;
    // Reloads the user library's menu when banks were installed (runs on the worker thread).
    std::function<void()> reloadMenu;

    void start(const Json::Value& params);
    void stop();
    void run();
    void OnMigration();
    bool install();

  private:
    std::mutex m_childMutex;
    pid_t m_child = -1;
  };

  explicit PresetMigrationNativeCommandHandler(std::unique_ptr<PresetMigrationImp> state);
  ~PresetMigrationNativeCommandHandler() override;

  PresetMigrationImp* state() const { return m_state.get(); }

  void GetBankList(NativeContext& ctx);
  void Start(NativeContext& ctx);
  void Stop(NativeContext& ctx);
  void OpenReportFolder(NativeContext& ctx);
  void GetProgress(NativeContext& ctx);
  void GetReport(NativeContext& ctx);

  // Called with the path to reveal; by default the desktop's file browser (argument vector).
  std::function<void(const std::string&)> reveal;

private:
  std::unique_ptr<PresetMigrationImp> m_state;
};
