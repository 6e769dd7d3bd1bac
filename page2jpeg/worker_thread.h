// The converter's second thread, and the one-thread way when it cannot be had.
#pragma once

#include <functional>
#include <thread>

namespace pelloran::page2jpeg {

// Starts `work` on a new thread; empty means std::thread. Tests put in one that fails.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;

// `work` running on a new thread, or a thread that is not joinable when none could be
// started (the system refused, or `starter` gave none): the caller then goes on with one
// thread. `work` has not run and will not run in that case.
std::thread StartWorker(const ThreadStarter& starter, std::function<void()> work);

// Joins a worker when it goes out of scope, whatever way the scope is left.
class WorkerJoin {
 public:
  explicit WorkerJoin(std::thread& thread) : thread_(thread) {}
  ~WorkerJoin() {
    if (thread_.joinable()) thread_.join();
  }
  WorkerJoin(const WorkerJoin&) = delete;
  WorkerJoin& operator=(const WorkerJoin&) = delete;

 private:
  std::thread& thread_;
};

}  // namespace pelloran::page2jpeg
