// Concurrency of the application commands: detection workers against starts, cancels and
// teardown; the credential and the announcement state from several threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "commands/app/Announcements.h"
#include "commands/app/AudioProcessorManagerNativeCommandHandler.h"
#include "commands/app/CredentialStore.h"
#include "commands/app/FakeAppHost.h"

using namespace ov::commands;

namespace {
// Runs a command without a view or other context objects and drops its result, since the tests
// here look only at side effects.
void run(NativeCommandHandler& h, const std::string& cmd) {
  Json::Value params, result;
  NativeContext c{nullptr, nullptr, nullptr, cmd, params, result};
  h.processCommand(c);
}
}  // namespace

// Each pass starts a timed detection while an untimed one may still run, and odd passes also
// cancel. The handler is destroyed at the end of the pass, after 0, 15 or 30 ms, so teardown meets
// the worker at different points.
TEST(AppCommandsStress, DetectionWorkersEndWithTheirHandler) {
  apptest::TempRoot root;
  apptest::FakeAppHost host(root);
  for (int i = 0; i < 20; ++i) {
    AudioProcessorManagerNativeCommandHandler h(host);
    run(h, "StartAudoDetectVolumeWithoutTimeLimit");
    host.input[2] = float(i) / 20.f;
    run(h, "StartAudoDetectVolume");
    std::this_thread::sleep_for(std::chrono::milliseconds(i % 3 * 15));
    if (i % 2) run(h, "CancelAudoDetectVolume");
  }
  // Counted after the last handler is gone. A worker that outlived its handler would add scripts
  // during the wait.
  const size_t n = host.scripts().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(host.scripts().size(), n);
}

// Four threads store their own token, and the last one removes instead on every tenth pass. A
// reader may see another thread's token or none, but not a damaged one.
TEST(AppCommandsStress, CredentialFromSeveralThreads) {
  apptest::TempRoot root;
  CumuloCredentialStore store((root.root / "t").string(), (root.root / "k").string());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        if (t == 3 && i % 10 == 0)
          store.remove();
        else
          store.store("tok" + std::to_string(t));
        const std::string tok = store.token();
        EXPECT_TRUE(tok.empty() || tok.rfind("tok", 0) == 0);
      }
    });
  for (auto& th : threads) th.join();
}

TEST(AppCommandsStress, AnnouncementFetchAndReadMarksInterleave) {
  apptest::TempRoot root;
  Announcements pa((root.root / "pa").string());
  Json::Value answer(Json::arrayValue);
  for (int i = 0; i < 5; ++i) answer.append(Json::Value(Json::objectValue))["_id"] = "id" + std::to_string(i);
  pa.update(answer, 1, "u");
  std::thread fetch([&] {
    for (int i = 0; i < 50; ++i) {
      // Each pass adds a different id, so the list keeps changing and the fetch has something new
      // to store.
      Json::Value a = answer;
      a.append(Json::Value(Json::objectValue))["_id"] = "n" + std::to_string(i);
      pa.update(a, 2, "u");
    }
  });
  // The two remainders run through all 15 pairs of id and user. User u0 comes up at i = 0, 3, 6,
  // 9, 12 and marks id0, id3, id1, id4 and id2.
  for (int i = 0; i < 50; ++i) pa.setRead("id" + std::to_string(i % 5), "u" + std::to_string(i % 3));
  fetch.join();
  // Every mark survived the interleaved writes: u0 read all five, a new user none.
  EXPECT_EQ(pa.update(answer, 2, "u0")["pa_info"].size(), 0u);
  EXPECT_EQ(pa.update(answer, 2, "new")["pa_info"].size(), 5u);
}
