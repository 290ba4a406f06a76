#include "app/AsyncJob.h"

#include <exception>

#include "app/Log.h"

AsyncJob::AsyncJob() { worker_ = std::thread([this] { worker(); }); }

AsyncJob::~AsyncJob() { Stop(); }

void AsyncJob::InsertJob(std::function<void()> job) {
  if (!job) return;
  std::unique_lock<std::mutex> g(lock_);
  if (!running_) {
    g.unlock();
    return;  // discarded
  }
  pending_.push_back(std::move(job));
  wake_.notify_one();
}

void AsyncJob::SetSignalHandler(std::function<void()> handler) {
  std::lock_guard<std::mutex> g(lock_);
  signalHandler_ = std::move(handler);
}

void AsyncJob::Signal() {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (!running_) return;
    signalled_ = true;
  }
  wake_.notify_one();
}

bool AsyncJob::IsRunning() {
  std::lock_guard<std::mutex> g(lock_);
  return running_;
}

void AsyncJob::Stop() {
  {
    std::lock_guard<std::mutex> g(lock_);
    running_ = false;
  }
  wake_.notify_one();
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
    std::function<void()>* handler = nullptr;
    {
      std::unique_lock<std::mutex> g(lock_);
      for (;;) {
        if (!running_) return;
        if (signalled_ || !pending_.empty()) {
          if (signalled_ && signalHandler_) handler = &signalHandler_;
          signalled_ = false;
          working_.swap(pending_);
          break;
        }
        wake_.wait(g);
      }
    }
    if (handler) runGuarded(*handler);
    for (auto& job : working_) runGuarded(job);
    working_.clear();
  }
}
