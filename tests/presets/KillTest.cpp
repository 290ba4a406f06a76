// A child working on the library is killed at random moments, over and over; after each kill
// the next start (upgrade restore, then the menu load) finds a library that loads and still
// holds the user's own preset.
#include "PresetsTestSupport.h"
#include "presets/PresetMenuManager.h"
#include "sigpath/manager/AudioProcessorManager.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <random>
#include <thread>

extern char** environ;

using namespace presetstest;

TEST(KillTest, KilledSavesUpgradesAndInstallsNeverBreakTheLibrary) {
  Root root;
  makeLibrary(root.factory(), banksOf(3, 2), "2.0.0");
  std::vector<BankSpec> user = banksOf(3, 2);
  BankSpec mine{uid(60), "Mine", {{uid(6001), "My Preset"}}, false};
  user.push_back(mine);
  makeLibrary(root.user(), user, "1.0.0", {uid(6001)});
  // A converted bank the install mode merges in.
  const fs::path converted = root.root / "converted";
  makeLibrary(converted, {{uid(80), "Converted", {{uid(8001), "Old One"}}, false}});
  setenv("KILLEE_CONVERTED", converted.c_str(), 1);

  std::mt19937 rng(1234);
  const char* modes[] = {"save", "upgrade", "install"};
  for (int round = 0; round < 100; ++round) {
    const char* mode = modes[round % 3];
    std::vector<char*> argv{const_cast<char*>(OV_KILLEE_PATH), const_cast<char*>(mode), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, OV_KILLEE_PATH, nullptr, nullptr, argv.data(), environ), 0);
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(2000, 40000)(rng)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);

    // The next start.
    ov::zema::AudioProcessorManagerImpl::restoreFactoryPresetUpgrade();
    ov::PresetMenuManager menu;
    menu.load(false);
    Json::Value list;
    ASSERT_TRUE(ProductHelper::readJsonFile((root.user() / "bank.json").string(), list)) << mode << " " << round;
    ASSERT_GE(menu.bankOrder.size(), 4u) << mode << " " << round;
    const ov::Preset* p = menu.getPreset(ov::toUuid(uid(6001)));
    ASSERT_NE(p, nullptr) << mode << " " << round;
    Json::Value doc;
    ASSERT_TRUE(ProductHelper::readJsonFile(p->getFile(ov::Preset::Data).getFullPathName().toStdString(), doc))
        << mode << " " << round;
  }
  unsetenv("KILLEE_CONVERTED");
}
