/*
 * Redraws one status line in place from counters that the annealing runs update. The constructor
 * starts a painter thread, which waits out the quiet time and then alternates between painting and
 * a timed sleep; the destructor wakes it, joins it and wipes what it wrote.
 */
#include "cli/progress.hpp"

#include <chrono>
#include <cstdio>
#include <string>

namespace tolvane {
namespace {

constexpr auto repaint_every = std::chrono::milliseconds(200);

}  // namespace

progress_line::progress_line(std::ostream& err, const run_watch& watch, std::int32_t runs,
                             double quiet_for)
    : err_(err), watch_(watch), runs_(runs), quiet_for_(quiet_for) {
  painter_ = std::thread([this] { keep_showing(); });
}

progress_line::~progress_line() {
  {
    // Setting the flag under the lock keeps the painter from testing it, missing the notification
    // and then sleeping on.
    const std::lock_guard<std::mutex> guard(lock_);
    done_ = true;
  }
  wake_.notify_all();
  painter_.join();
  // Read without the lock: after the join no other thread touches the width.
  if (shown_width_ > 0) {
    err_ << '\r' << std::string(shown_width_, ' ') << '\r' << std::flush;
  }
}

void progress_line::show() {
  char text[160];
  const float best = watch_.best_fo.load(std::memory_order_relaxed);
  const long long levels = watch_.levels_done.load(std::memory_order_relaxed);
  const int runs_done = watch_.runs_done.load(std::memory_order_relaxed);
  int length = 0;
  if (best < std::numeric_limits<float>::infinity()) {
    length =
        std::snprintf(text, sizeof text, "tolvane: %d de %d execucoes, %lld niveis, melhor fo = %f",
                      runs_done, runs_, levels, static_cast<double>(best));
  } else {
    length = std::snprintf(text, sizeof text, "tolvane: %d de %d execucoes, %lld niveis", runs_done,
                           runs_, levels);
  }
  if (length <= 0) {
    return;
  }
  // snprintf returns the untruncated length, so the width is capped at the 159 characters the
  // buffer can hold.
  const auto width = std::min(static_cast<std::size_t>(length), sizeof text - 1);
  // A shorter line than the last leaves the last one's tail: pad over it.
  const std::size_t pad = shown_width_ > width ? shown_width_ - width : 0;
  err_ << '\r' << std::string_view(text, width) << std::string(pad, ' ') << std::flush;
  // Keeps the widest width painted: after 60 and then 50 characters it stays 60, so the final wipe
  // covers everything.
  shown_width_ = std::max(shown_width_, width);
}

void progress_line::keep_showing() {
  const auto quiet_until =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(quiet_for_);
  std::unique_lock<std::mutex> guard(lock_);
  // Returns true only once done_ is set, so work that ends within the quiet time never paints.
  if (wake_.wait_until(guard, quiet_until, [this] { return done_; })) {
    return;
  }
  for (;;) {
    show();
    if (wake_.wait_for(guard, repaint_every, [this] { return done_; })) {
      return;
    }
  }
}

}  // namespace tolvane
