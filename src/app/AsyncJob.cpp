#include "app/AsyncJob.h"

#include <exception>

#include "app/Log.h"

AsyncJob::AsyncJob() { worker_ = std::thread([this] { worker(); }); }

AsyncJob::~AsyncJob() { Stop(); }

void AsyncJob::wake() {
  // The worker clears the flag right after each acquire and only then looks at the queue and
  // the signal flag, so a producer that finds the flag set is seen by that look: no wake-up is
  // lost, and at most one release is outstanding.
  if (!wakePending_.exchange(true, std::memory_order_acq_rel)) wakeSem_.release();
}

void AsyncJob::InsertJob(std::function<void()> job) {
  if (!job) return;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (!running_.load(std::memory_order_acquire)) return;  // discarded
    pending_.push_back(std::move(job));
  }
  wake();
}

void AsyncJob::SetSignalHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> g(lock_);
  signalHandler_ = std::move(handler);
}

void AsyncJob::Signal() {
  if (!running_.load(std::memory_order_acquire)) return;
  signalled_.store(true, std::memory_order_release);
  wake();
}

bool AsyncJob::IsRunning() const { return running_.load(std::memory_order_acquire); }

void AsyncJob::Stop() {
  {
    // Under the lock, so that no InsertJob queues after the worker's last look.
    std::lock_guard<std::mutex> g(lock_);
    running_.store(false, std::memory_order_release);
  }
  wake();
  // A job that stops its own queue cannot join itself; the worker then ends after its batch and
  // the batch it is iterating must stay intact.
  const bool onWorker = worker_.get_id() == std::this_thread::get_id();
  if (worker_.joinable() && !onWorker) worker_.join();
  std::list<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> g(lock_);
    dropped.swap(pending_);
  }
  if (!onWorker) working_.clear();
  // dropped jobs are destroyed here without running
}

namespace {
// A throwing job must not end the process; it is logged and the batch goes on.
void runGuarded(const std::function<void()>& job) {
  try {
    job();
  } catch (const std::exception& e) {
    OVLOG(2, "job failed: %s", e.what());
  } catch (...) {
    OVLOG(2, "job failed with an unknown exception");
  }
}
}  // namespace

void AsyncJob::worker() {
  for (;;) {
    wakeSem_.acquire();
    // An exchange, not a store: it reads the last producer's exchange, so everything that
    // producer published before waking is visible below.
    wakePending_.exchange(false, std::memory_order_acq_rel);
    if (!running_.load(std::memory_order_acquire)) return;
    const bool signalled = signalled_.exchange(false, std::memory_order_acq_rel);
    std::function<void()>* handler = nullptr;
    {
      std::lock_guard<std::mutex> g(lock_);
      if (!running_.load(std::memory_order_acquire)) return;
      if (signalled && signalHandler_) handler = &signalHandler_;
      working_.swap(pending_);
    }
    if (handler) runGuarded(*handler);
    for (auto& job : working_) runGuarded(job);
    working_.clear();
  }
}
