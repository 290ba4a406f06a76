#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "app/AsyncJob.h"

// A gate job holds the worker so that the jobs after it are queued together as one batch.
TEST(AsyncJob, RunsInOrderAndNestedInsertsRunInNextBatch) {
  std::mutex m;
  std::vector<std::string> order;
  std::promise<void> done, gateOpen;
  std::shared_future<void> gate = gateOpen.get_future().share();
  {
    AsyncJob q;
    auto log = [&](std::string s) {
      std::lock_guard<std::mutex> g(m);
      order.push_back(std::move(s));
    };
    q.InsertJob([gate] { gate.wait(); });
    q.InsertJob([&] {
      log("A");
      q.InsertJob([&] {
        log("nested");
        done.set_value();
      });
    });
    q.InsertJob([&] { log("B"); });
    q.InsertJob([&] { log("C"); });
    gateOpen.set_value();
    done.get_future().wait();
  }
  EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C", "nested"}));
}

TEST(AsyncJob, ShutdownFinishesRunningBatchAndDropsPending) {
  std::atomic<int> ran{0};
  std::atomic<bool> lateRan{false};
  auto q = std::make_unique<AsyncJob>();
  AsyncJob* raw = q.get();
  std::thread stopper;
  std::promise<void> stopperMade, gateOpen;
  std::shared_future<void> gate = gateOpen.get_future().share();
  raw->InsertJob([gate] { gate.wait(); });
  raw->InsertJob([&] {
    raw->InsertJob([&] { lateRan = true; });  // pending: dropped at shutdown
    stopper = std::thread([&] { q.reset(); });
    stopperMade.set_value();
    while (raw->IsRunning()) std::this_thread::yield();
    ++ran;
  });
  raw->InsertJob([&] { ++ran; });
  raw->InsertJob([&] { ++ran; });
  gateOpen.set_value();
  stopperMade.get_future().wait();
  stopper.join();
  EXPECT_EQ(ran.load(), 3);
  EXPECT_FALSE(lateRan.load());
}

TEST(AsyncJob, AJobMayStopItsOwnQueue) {
  std::promise<void> stopped;
  AsyncJob q;
  q.InsertJob([&] {
    q.Stop();
    stopped.set_value();
  });
  q.InsertJob([] {});
  stopped.get_future().wait();
  q.Stop();
  SUCCEED();
}

TEST(AsyncJob, StopBeforeOwnerStateDiesAndInsertAfterStopIsDiscarded) {
  auto state = std::make_unique<int>(0);
  AsyncJob q;
  q.Stop();  // the owner stops the worker before what jobs use dies
  state.reset();
  bool ran = false;
  q.InsertJob([&] { ran = true; });
  q.Stop();
  EXPECT_FALSE(ran);
}

TEST(AsyncJob, ThrowingJobDoesNotEndTheWorker) {
  std::promise<void> after;
  AsyncJob q;
  q.InsertJob([] { throw std::runtime_error("boom"); });
  q.InsertJob([&] { after.set_value(); });
  after.get_future().wait();
  SUCCEED();
}

TEST(AsyncJob, IdleQueueDestroysPromptly) {
  for (int i = 0; i < 20; ++i) AsyncJob q;
  SUCCEED();
}

// Signal wakes the worker without queueing a job: the handler runs there, before the jobs
// queued with it; after Stop a signal does nothing.
TEST(AsyncJob, SignalRunsTheHandlerOnTheWorkerBeforeTheBatch) {
  std::mutex m;
  std::vector<std::string> order;
  std::promise<void> held, release, done;
  std::atomic<int> handled{0};
  auto q = std::make_unique<AsyncJob>();
  const auto caller = std::this_thread::get_id();
  q->SetSignalHandler([&] {
    EXPECT_NE(std::this_thread::get_id(), caller);
    std::lock_guard<std::mutex> g(m);
    order.push_back("handler");
    ++handled;
  });
  // The worker is held in a job while a job and a signal arrive: they come in one wake.
  auto releasing = release.get_future();
  q->InsertJob([&] {
    held.set_value();
    releasing.wait();
  });
  held.get_future().wait();
  q->InsertJob([&] {
    std::lock_guard<std::mutex> g(m);
    order.push_back("job");
    done.set_value();
  });
  q->Signal();
  release.set_value();
  done.get_future().wait();
  q->Stop();
  q->Signal();
  EXPECT_EQ(handled.load(), 1);
  std::lock_guard<std::mutex> g(m);
  EXPECT_EQ(order, (std::vector<std::string>{"handler", "job"}));
}
