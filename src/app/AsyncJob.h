#pragma once
// Ordered job queue with one worker thread. Jobs run one after another in insertion order;
// jobs still pending when the queue is destroyed are dropped.
#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <semaphore>
#include <thread>

class AsyncJob {
public:
  AsyncJob();
  ~AsyncJob();
  AsyncJob(const AsyncJob&) = delete;
  AsyncJob& operator=(const AsyncJob&) = delete;

  void InsertJob(std::function<void()> job);
  // For owners that queue work from the audio thread into a preallocated FIFO of their own:
  // the handler runs on the worker each time Signal woke it, before that wake's batch of
  // jobs. Set it before the first Signal. Signal is safe on the audio thread: it takes no
  // lock, allocates nothing and never waits (an atomic flag and a semaphore release); a signal
  // that arrives while the handler runs makes it run once more. After Stop it does nothing.
  void SetSignalHandler(std::function<void()> handler);
  void Signal();
  // Stops the worker (the running batch completes) and drops pending jobs. Owners call it
  // before destroying what jobs use; the destructor calls it too. Idempotent.
  void Stop();
  // False once Stop or the destructor has begun. Lock-free.
  bool IsRunning() const;

private:
  void worker();
  // Releases the worker's semaphore unless a release is already outstanding, so the count stays
  // bounded however often producers call it; the caller has published its change before.
  void wake();

  std::list<std::function<void()>> pending_;
  std::list<std::function<void()>> working_;
  std::thread worker_;
  std::mutex lock_;  // pending_ and the handler; never taken by Signal
  std::counting_semaphore<> wakeSem_{0};
  std::function<void()> signalHandler_;
  std::atomic<bool> wakePending_{false};
  std::atomic<bool> signalled_{false};
  std::atomic<bool> running_{true};
};
