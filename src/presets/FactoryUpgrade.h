#pragma once
// The forced upgrade of the factory presets: the documents folder moves aside as a backup, a
// fresh one is built from the bundle, and the user's banks, favourites, guitar-modelling module
// presets, impulse responses and settings files come back from the backup. The lock file names
// the backup before anything moves, so a process that ends at any point leaves either the old
// documents folder or a lock that the next start restores it from.
#include <functional>
#include <string>
#include <atomic>
#include <thread>

namespace ov {

// The "version.id" texts of the user library and of the bundle, read whole ("" when missing).
std::string userPresetVersion();
std::string bundlePresetVersion();

// Runs the whole upgrade on the calling thread; true when it succeeded. On failure the old
// documents folder is put back by rename and the lock stays until that succeeded.
bool runFactoryUpgrade();

// Path of the upgrade lock file.
std::string upgradeLockPath();

// One upgrade at a time on a thread of its own, joined by the destructor.
class FactoryUpgradeWorker {
public:
  ~FactoryUpgradeWorker();
  // False when an upgrade is still running. done runs on the worker thread when it ends.
  bool start(std::function<void(bool success)> done);
  bool running() const;
  // Waits for a running upgrade.
  void join();

private:
  std::thread m_thread;
  std::atomic<bool> m_running{false};
};

}  // namespace ov
