#pragma once
// Ordered job queue with one worker thread. Jobs run one after another in insertion order;
// jobs still pending when the queue is destroyed are dropped.
#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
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
  // jobs. Set it before the first Signal. Signal allocates nothing and only holds the mutex
  // briefly; after Stop it does nothing.
  void SetSignalHandler(std::function<void()> handler);
  void Signal();
  // Stops the worker (the running batch completes) and drops pending jobs. Owners call it
  // before destroying what jobs use; the destructor calls it too. Idempotent.
  void Stop();
  // False once Stop or the destructor has begun.
  bool IsRunning();

private:
  void worker();

  std::list<std::function<void()>> pending_;
  std::list<std::function<void()>> working_;
  std::thread worker_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::function<void()> signalHandler_;
  bool signalled_ = false;
  bool running_ = true;
};
