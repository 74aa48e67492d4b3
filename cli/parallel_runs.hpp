// Independent runs shared out among threads: each index is run once, on whichever thread takes
// it, and its result handed over under a lock. What a caller keeps must therefore be chosen by
// a total order of the results (never by the order they finish in) for the outcome to be the
// same on any number of threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvane {

// Calls run(index) for every index below `count` on up to `jobs` threads, the calling one among
// them, and take(index, result) with each result, under a lock. Rethrows on the calling thread
// the first exception a run threw once every thread has stopped; runs not yet started are then
// skipped.
template <typename Run, typename Take>
void run_in_parallel(std::int32_t count, std::int32_t jobs, Run run, Take take) {
  std::atomic<std::int32_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex lock;
  std::exception_ptr failure;
  const auto work = [&] {
    try {
      for (;;) {
        const std::int32_t index = next.fetch_add(1, std::memory_order_relaxed);
        if (index >= count || failed.load(std::memory_order_relaxed)) {
          return;
        }
        auto result = run(index);
        const std::lock_guard<std::mutex> guard(lock);
        take(index, std::move(result));
      }
    } catch (...) {
      const std::lock_guard<std::mutex> guard(lock);
      if (!failure) {
        failure = std::current_exception();
      }
      failed.store(true, std::memory_order_relaxed);
    }
  };
  {
    const std::int32_t threads = std::clamp(jobs, 1, std::max(count, 1));
    std::vector<std::jthread> helpers;
    for (std::int32_t t = 1; t < threads; ++t) {
      helpers.emplace_back(work);
    }
    work();
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
}

}  // namespace tolvane
