/*
 * Checks two helpers: the test that a path lies inside permitted folders, and the executor that
 * carries commands from other threads to the message thread. The second one needs JUCE's message
 * loop, which the test pumps by hand so that it decides when queued commands may run.
 */
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <filesystem>
#include <thread>

#include "app/AppTestSupport.h"
#include "commands/app/NativeExtras.h"
#include "support/Eventually.h"

using namespace ov::commands;

TEST(NativeOpen, OnlyPathsInsideTheProductsFolders) {
  apptest::TempRoot root;
  const auto docs = root.root / "docs";
  std::filesystem::create_directories(docs / "sub");
  apptest::spit(root.root / "outside.txt", "x");
  // The link's name lies inside docs but its target does not, so comparing the text of the paths
  // would wrongly accept it.
  std::filesystem::create_symlink(root.root / "outside.txt", docs / "link.txt");
  const std::vector<std::string> roots = {docs.string()};
  const struct {
    std::string path;
    bool inside;
  } cases[] = {{(docs / "sub").string(), true},
               {(docs / "sub" / ".." / ".." / "outside.txt").string(), false},
               {(docs / "link.txt").string(), false},
               {"relative/sub", false},
               {"", false},
               {(root.root / "outside.txt").string(), false},
               {docs.string(), true}};
  // The path is judged by where it leads: docs/sub/../../outside.txt ends up next to docs and is
  // refused. The folder itself counts as inside.
  for (const auto& c : cases) EXPECT_EQ(isInsideRoots(c.path, roots), c.inside) << c.path;
}

TEST(NativeExecutor, QueuedCommandsRunInOnePassInArrivalOrder) {
  // Must outlive the executor, which depends on the message thread set up here.
  juce::ScopedJuceInitialiser_GUI gui;
  std::vector<int> widths;
  {
    AsyncNativeCommandExecutor exec([&](const AsyncNativeCommandExecutor::CommandEvent& e) {
      EXPECT_EQ(e.command, "Native.setWindowSize");
      widths.push_back(e.params["width"].asInt());
    });
    std::thread worker([&] {
      for (int w : {900, 1000, 1200}) {
        Json::Value p;
        p["width"] = w;
        exec.enqueue({"Native.setWindowSize", p});
      }
    });
    // All three commands are queued before the loop first runs, which is why exactly one pass is
    // expected.
    worker.join();
    const auto deadline = std::chrono::steady_clock::now() + ovtest::kPatience;
    while (widths.size() < 3 && std::chrono::steady_clock::now() < deadline)
      juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    EXPECT_EQ(exec.passes(), 1);
    EXPECT_EQ(widths, (std::vector<int>{900, 1000, 1200}));
    // The executor is destroyed with this command still waiting, so no callback may run on it
    // afterwards.
    exec.enqueue({"Native.setWindowSize", Json::Value()});
  }  // goes before the message loop runs: the queued command is dropped
  // Gives a leftover message the chance to arrive; a count still at 3 shows that the command was
  // dropped.
  juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
  EXPECT_EQ(widths.size(), 3u);
}
