// The job worker's wake-up from an audio thread: every signal is answered by a handler run that
// sees it, while other threads queue jobs and queues are stopped under signalling producers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "app/AsyncJob.h"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds each test runs; OV_STRESS_SECONDS makes runs longer.
std::chrono::milliseconds runTime() {
  const char* s = std::getenv("OV_STRESS_SECONDS");
  const double secs = s ? std::atof(s) : 2.0;
  return std::chrono::milliseconds(int((secs > 0 ? secs : 2.0) * 1000));
}

// Waits until pred holds; false after a generous limit (a lost wake-up never ends otherwise).
template <class Pred>
bool eventually(Pred pred) {
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (!pred()) {
    if (Clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace

// The audio thread publishes a count and signals; the handler records what it saw. After each
// burst the producer waits until the handler has seen its last value, so a wake-up lost to a
// race with a running handler or with the jobs queued beside it would stall the test.
TEST(AsyncJobStress, EverySignalIsSeenWhileJobsAreQueued) {
  AsyncJob q;
  std::atomic<long> produced{0}, seen{0}, handlerRuns{0};
  q.SetSignalHandler([&] {
    seen.store(produced.load(std::memory_order_acquire), std::memory_order_release);
    ++handlerRuns;
  });
  std::atomic<bool> stop{false};
  std::atomic<long> queued{0}, ran{0};
  std::vector<std::thread> inserters;
  for (int t = 0; t < 2; ++t)
    inserters.emplace_back([&] {
      while (!stop.load()) {
        q.InsertJob([&] { ++ran; });
        ++queued;
        if (queued.load() % 64 == 0) std::this_thread::yield();
      }
    });

  long bursts = 0;
  bool stalled = false;
  const auto end = Clock::now() + runTime();
  std::thread audio([&] {
    for (int burst = 0; Clock::now() < end; ++burst, ++bursts) {
      const int n = 1 + burst % 7;
      for (int i = 0; i < n; ++i) {
        produced.fetch_add(1, std::memory_order_release);
        q.Signal();
      }
      const long last = produced.load();
      if (!eventually([&] { return seen.load(std::memory_order_acquire) >= last; })) {
        stalled = true;
        return;
      }
    }
  });
  audio.join();
  stop = true;
  for (auto& t : inserters) t.join();
  EXPECT_FALSE(stalled) << "a signal was never answered (seen " << seen << " of " << produced << ")";
  EXPECT_GT(bursts, 0);
  EXPECT_LE(handlerRuns.load(), produced.load());
  // Every queued job runs too: a last job marks the end of the queue.
  std::promise<void> drained;
  q.InsertJob([&] { drained.set_value(); });
  ASSERT_EQ(drained.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(ran.load(), queued.load());
}

// Queues are stopped and destroyed while an audio thread keeps signalling them: a signal after
// Stop does nothing, and Stop returns with the producer still running.
TEST(AsyncJobStress, StopWhileTheAudioThreadSignals) {
  const auto end = Clock::now() + runTime();
  int rounds = 0;
  while (Clock::now() < end) {
    auto q = std::make_unique<AsyncJob>();
    std::atomic<long> handled{0};
    q->SetSignalHandler([&] { ++handled; });
    std::atomic<bool> go{true};
    std::atomic<long> signals{0};
    std::thread audio([&] {
      while (go.load(std::memory_order_relaxed)) {
        q->Signal();
        ++signals;
      }
    });
    ASSERT_TRUE(eventually([&] { return signals.load() > 50; }));
    q->Stop();
    EXPECT_FALSE(q->IsRunning());
    const long afterStop = handled.load();
    ASSERT_TRUE(eventually([&] { return signals.load() > 100; }));
    EXPECT_EQ(handled.load(), afterStop);
    go = false;
    audio.join();  // the producer ends before the queue it signals is destroyed
    q.reset();
    ++rounds;
  }
  EXPECT_GT(rounds, 0);
}

// Several producers (the audio thread and host parameter calls) signal at once; one last signal
// after they end is always answered.
TEST(AsyncJobStress, ConcurrentSignallersAndALastSignal) {
  AsyncJob q;
  std::atomic<long> produced{0}, seen{0};
  q.SetSignalHandler([&] { seen.store(produced.load()); });
  const auto end = Clock::now() + runTime();
  std::vector<std::thread> producers;
  for (int t = 0; t < 3; ++t)
    producers.emplace_back([&] {
      while (Clock::now() < end) {
        ++produced;
        q.Signal();
      }
    });
  for (auto& t : producers) t.join();
  ++produced;
  q.Signal();
  const long last = produced.load();
  EXPECT_TRUE(eventually([&] { return seen.load() == last; }));
}
