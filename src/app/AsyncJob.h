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
  bool running_ = true;
};
