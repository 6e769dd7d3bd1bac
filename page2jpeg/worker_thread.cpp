#include "page2jpeg/worker_thread.h"

#include <system_error>

namespace pelloran::page2jpeg {

std::thread StartWorker(const ThreadStarter& starter, std::function<void()> work) {
  try {
    if (starter) return starter(std::move(work));
    return std::thread(std::move(work));
  } catch (const std::system_error&) {
    return std::thread();  // no thread to be had (EAGAIN): the caller works alone
  }
}

}  // namespace pelloran::page2jpeg
