#include "optimum/enumeration.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <numeric>
#include <thread>

#include "model/evaluation.hpp"

namespace tolvane {
namespace {

// The heaviest blend whose mass a float adds up exactly, pile by pile.
constexpr double exact_float_mass = 16777216.0;  // 2^24

// evaluate_blend stores every average after every pile, every partial quality penalty and
// fo itself as floats; each store moves a value by at most 2^-24 of itself. The bounds stay
// below the fo of every blend by allowing four times that per store.
constexpr double float_store = 1.0 / 4194304.0;  // 2^-22
// Covers the stores that round a value near zero by an absolute amount.
constexpr double absolute_slack = 1e-30;

using lots_t = std::int32_t;

// Everything the bounds need, worked out once per search.
struct bound_tables {
  std::int32_t pile_count = 0;
  std::int32_t parameter_count = 0;
  lots_t total_capacity = 0;
  std::vector<lots_t> capacity;
  // capacity_from[k]: lots of piles k..pile_count-1 together.
  std::vector<lots_t> capacity_from;
  // ways[k][r]: blends of piles k..pile_count-1 with r lots in all.
  std::vector<std::uint64_t> ways;
  // rest_low / rest_high [k][i][r]: least and greatest sum of lots x quality in parameter i
  // over piles k.. holding r lots in all.
  std::vector<double> rest_low;
  std::vector<double> rest_high;
  // How far the float average of parameter i can lie from the exact one.
  std::vector<double> average_slack;
  double penalty_slack = 0.0;
  // False when masses do not add up exactly; then nothing is ruled out.
  bool bounds_usable = false;

  std::size_t row(std::int32_t k) const {
    return static_cast<std::size_t>(k) * static_cast<std::size_t>(total_capacity + 1);
  }
  std::size_t cell(std::int32_t k, std::int32_t i, lots_t r) const {
    return (static_cast<std::size_t>(k) * static_cast<std::size_t>(parameter_count) +
            static_cast<std::size_t>(i)) *
               static_cast<std::size_t>(total_capacity + 1) +
           static_cast<std::size_t>(r);
  }
  std::uint64_t ways_of(std::int32_t k, lots_t r) const {
    return ways[row(k) + static_cast<std::size_t>(r)];
  }
};

void count_ways(bound_tables& tables) {
  const std::int32_t n = tables.pile_count;
  tables.ways.assign(tables.row(n + 1), 0);
  tables.ways[tables.row(n)] = 1;
  // ways[k][r] is the sum of ways[k + 1][s] for s from r - capacity (at least 0) to r: a
  // difference of running sums of the row below, in the same modular arithmetic of uint64 as the
  // sum itself, so the same value.
  std::vector<std::uint64_t> running(static_cast<std::size_t>(tables.total_capacity) + 1);
  for (std::int32_t k = n - 1; k >= 0; --k) {
    std::uint64_t sum = 0;
    for (lots_t s = 0; s <= tables.total_capacity; ++s) {
      sum += tables.ways_of(k + 1, s);
      running[static_cast<std::size_t>(s)] = sum;
    }
    const lots_t capacity = tables.capacity[static_cast<std::size_t>(k)];
    for (lots_t r = 0; r <= tables.capacity_from[static_cast<std::size_t>(k)]; ++r) {
      const lots_t lowest = std::max(0, r - capacity);
      const std::uint64_t below =
          lowest > 0 ? running[static_cast<std::size_t>(lowest - 1)] : std::uint64_t{0};
      tables.ways[tables.row(k) + static_cast<std::size_t>(r)] =
          running[static_cast<std::size_t>(r)] - below;
    }
  }
}

// The sums of lots x quality of the lots taken, for every total r of piles k.. in `sums`:
// the piles filled whole in the order of `piles`, then part of the next. Each sum is formed as
// the fill would form it afresh for its r, pile by pile in that order (the whole piles' products,
// then the part's), so a sum costs one addition past the whole piles' running sum.
void fill_in_order(std::span<const std::int32_t> piles, const bound_tables& tables,
                   const blend_instance& instance, std::int32_t i, std::span<double> sums) {
  double whole = 0.0;  // the whole piles' products so far, added in order
  lots_t whole_lots = 0;
  std::size_t next = 0;  // the pile being filled
  for (std::size_t r = 0; r < sums.size(); ++r) {
    const auto lots = static_cast<lots_t>(r);
    while (next < piles.size() &&
           lots - whole_lots >= tables.capacity[static_cast<std::size_t>(piles[next])]) {
      const std::int32_t j = piles[next];
      whole += static_cast<double>(tables.capacity[static_cast<std::size_t>(j)]) *
               static_cast<double>(instance.quality[j][i]);
      whole_lots += tables.capacity[static_cast<std::size_t>(j)];
      ++next;
    }
    const lots_t part = lots - whole_lots;
    sums[r] = part > 0 ? whole + static_cast<double>(part) *
                                     static_cast<double>(instance.quality[piles[next]][i])
                       : whole;
  }
}

// Least (or greatest) sum of lots x quality over piles k.. for every total r: fill the piles
// from the lowest (or highest) quality up, which is exact for whole lots.
void fill_rest_extremes(bound_tables& tables, const blend_instance& instance) {
  const std::int32_t n = tables.pile_count;
  const std::size_t size = static_cast<std::size_t>(n + 1) *
                           static_cast<std::size_t>(tables.parameter_count) *
                           static_cast<std::size_t>(tables.total_capacity + 1);
  tables.rest_low.assign(size, 0.0);
  tables.rest_high.assign(size, 0.0);
  for (std::int32_t k = 0; k <= n; ++k) {
    const auto totals =
        static_cast<std::size_t>(tables.capacity_from[static_cast<std::size_t>(k)]) + 1;
    for (std::int32_t i = 0; i < tables.parameter_count; ++i) {
      std::vector<std::int32_t> piles(static_cast<std::size_t>(n - k));
      std::iota(piles.begin(), piles.end(), k);
      std::sort(piles.begin(), piles.end(), [&](std::int32_t a, std::int32_t b) {
        return instance.quality[a][i] < instance.quality[b][i];
      });
      fill_in_order(piles, tables, instance, i,
                    std::span<double>(tables.rest_low).subspan(tables.cell(k, i, 0), totals));
      std::reverse(piles.begin(), piles.end());
      fill_in_order(piles, tables, instance, i,
                    std::span<double>(tables.rest_high).subspan(tables.cell(k, i, 0), totals));
    }
  }
}

bound_tables build_tables(const blend_instance& instance) {
  bound_tables tables;
  const std::int32_t n = instance.pile_count;
  tables.pile_count = n;
  tables.parameter_count = instance.parameter_count;
  tables.capacity.assign(instance.capacity.data.get(), instance.capacity.data.get() + n);
  tables.capacity_from.assign(static_cast<std::size_t>(n + 1), 0);
  for (std::int32_t k = n - 1; k >= 0; --k) {
    const auto at = static_cast<std::size_t>(k);
    tables.capacity_from[at] = tables.capacity_from[at + 1] + tables.capacity[at];
  }
  tables.total_capacity = tables.capacity_from[0];
  count_ways(tables);
  fill_rest_extremes(tables, instance);

  // The float average gains at most 2^-24 of its running sum at each of pile_count stores,
  // and no running sum exceeds the parameter's largest quality in magnitude.
  for (std::int32_t i = 0; i < instance.parameter_count; ++i) {
    double largest = 0.0;
    for (std::int32_t j = 0; j < n; ++j) {
      largest = std::max(largest, std::fabs(static_cast<double>(instance.quality[j][i])));
    }
    tables.average_slack.push_back(static_cast<double>(n + 1) * float_store * largest);
  }
  tables.penalty_slack = static_cast<double>(instance.parameter_count + 1) * float_store;
  tables.bounds_usable =
      instance.lot_mass >= 0 &&
      static_cast<double>(tables.total_capacity) * instance.lot_mass <= exact_float_mass;
  return tables;
}

// The quantity term exactly as evaluate_blend forms it, for an exact mass.
double quantity_term_of_total(const blend_instance& instance, lots_t total_lots) {
  const double produced = static_cast<double>(total_lots) * instance.lot_mass;
  return quantity_term(instance.requested_quantity, produced, instance.demand_weight);
}

// Least band term of an average anywhere in [low, high]: the least value of each of the
// three pieces of the term that the interval touches.
double least_band_term(double low, double high, double lower, double upper, double mass) {
  double least = std::numeric_limits<double>::infinity();
  if (low <= lower) {
    least = std::min(least, (lower - std::min(high, lower)) * mass * percent);
  }
  if (high > lower && low <= upper && lower < upper) {
    least = std::min(least, (upper - std::min(high, upper)) * inside_band_factor * mass * percent);
  }
  const double above_from = std::max(lower, upper);
  if (high > above_from) {
    least =
        std::min(least, (std::max(low, above_from) - upper) * above_band_factor * mass * percent);
  }
  return least;
}

double least_target_term(double low, double high, double required, double mass) {
  if (required < low) {
    return (low - required) * mass * percent;
  }
  if (required > high) {
    return (required - high) * mass * percent;
  }
  return 0.0;
}

// Everything the workers share.
struct search_context {
  const blend_instance& instance;
  const optimum_options& options;
  bound_tables tables;
  std::vector<double> quantity_of_total;
  std::atomic<float> best_fo{std::numeric_limits<float>::infinity()};
  std::atomic<std::uint64_t> blends_done{0};
  // The work of every worker so far, gathered a share at a time, and whether the deadline or
  // the work limit has stopped the search.
  std::atomic<std::uint64_t> work_done{0};
  std::atomic<bool> stopped{false};
};

// Work a worker does between two looks at the deadline and the work limit.
constexpr std::uint64_t work_share = 4096;

// A bound on the fo of every blend whose first `depth` piles hold the lots summed into
// `partial` (lots x quality per parameter) and whose total is `total_lots`, `remaining` of
// them in the piles still free.
double group_bound(const search_context& context, std::int32_t depth,
                   std::span<const double> partial, lots_t total_lots, lots_t remaining) {
  const bound_tables& tables = context.tables;
  const blend_instance& instance = context.instance;
  const double mass = static_cast<double>(total_lots) * instance.lot_mass;
  const double total = total_lots;
  const bool band = context.instance.penalty_model == penalty_model::band;
  double penalty = 0.0;
  for (std::int32_t i = 0; i < tables.parameter_count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    const std::size_t cell = tables.cell(depth, i, remaining);
    const double low = (partial[at] + tables.rest_low[cell]) / total - tables.average_slack[at];
    const double high = (partial[at] + tables.rest_high[cell]) / total + tables.average_slack[at];
    penalty +=
        band ? least_band_term(low, high, instance.lower_limit[i], instance.upper_limit[i], mass)
             : least_target_term(low, high, instance.required_quality[i], mass);
  }
  const double quantity = context.quantity_of_total[static_cast<std::size_t>(total_lots)];
  return (quantity + penalty * (1.0 - tables.penalty_slack)) * (1.0 - float_store) - absolute_slack;
}

bool comes_before(float fo, std::span<const std::int32_t> blend, float other_fo,
                  std::span<const std::int32_t> other) {
  if (fo != other_fo) {
    return fo < other_fo;
  }
  return std::lexicographical_compare(blend.begin(), blend.end(), other.begin(), other.end());
}

// One worker's walk through its share of the space.
struct worker {
  search_context& context;
  std::vector<std::int32_t> blend;
  // partial[d * parameter_count + i]: lots x quality of the first d piles in parameter i.
  std::vector<double> partial;
  std::vector<std::int32_t> best_blend;
  float best_fo = std::numeric_limits<float>::infinity();
  bool has_best = false;
  std::uint64_t evaluated = 0;
  std::uint64_t ruled_out = 0;
  std::uint64_t work = 0;
  std::uint64_t unshared_work = 0;
  bool limited = false;  // a deadline or a work limit is set

  explicit worker(search_context& shared)
      : context(shared),
        blend(static_cast<std::size_t>(shared.instance.pile_count), 0),
        partial(static_cast<std::size_t>(shared.instance.pile_count + 1) *
                    static_cast<std::size_t>(shared.instance.parameter_count),
                0.0),
        limited(shared.options.deadline.has_value() || shared.options.work_limit > 0) {}

  // Counts `steps` of work and, a share at a time, stops the search at its deadline or limit.
  void charge(std::uint64_t steps) {
    work += steps;
    if (!limited) {
      return;
    }
    unshared_work += steps;
    if (unshared_work < work_share) {
      return;
    }
    const std::uint64_t done = context.work_done.fetch_add(unshared_work) + unshared_work;
    unshared_work = 0;
    const optimum_options& options = context.options;
    // Never before a first blend is found, so that a search cut short still answers one.
    if (((options.work_limit > 0 && done >= options.work_limit) ||
         (options.deadline && std::chrono::steady_clock::now() >= *options.deadline)) &&
        std::isfinite(context.best_fo.load(std::memory_order_relaxed))) {
      context.stopped.store(true, std::memory_order_relaxed);
    }
  }

  bool stopped() const { return context.stopped.load(std::memory_order_relaxed); }

  std::span<const double> partial_at(std::int32_t depth) const {
    const auto m = static_cast<std::size_t>(context.tables.parameter_count);
    return std::span<const double>(partial).subspan(static_cast<std::size_t>(depth) * m, m);
  }

  void fix_pile(std::int32_t depth, lots_t lots) {
    const auto m = static_cast<std::size_t>(context.tables.parameter_count);
    blend[static_cast<std::size_t>(depth)] = lots;
    const std::size_t from = static_cast<std::size_t>(depth) * m;
    for (std::size_t i = 0; i < m; ++i) {
      partial[from + m + i] =
          partial[from + i] +
          static_cast<double>(lots) *
              static_cast<double>(context.instance.quality[depth][static_cast<std::int32_t>(i)]);
    }
  }

  void record(float fo) {
    if (!has_best || comes_before(fo, blend, best_fo, best_blend)) {
      best_blend = blend;
      best_fo = fo;
      has_best = true;
      float shared = context.best_fo.load(std::memory_order_relaxed);
      while (fo < shared && !context.best_fo.compare_exchange_weak(shared, fo)) {
      }
    }
  }

  // Rules out the group when its bound is strictly above an fo already found.
  bool rule_out(std::int32_t depth, lots_t total_lots, lots_t remaining) {
    if (!context.tables.bounds_usable || total_lots == 0) {
      return false;
    }
    const double bound = group_bound(context, depth, partial_at(depth), total_lots, remaining);
    charge(static_cast<std::uint64_t>(context.tables.parameter_count));
    if (!(bound > static_cast<double>(context.best_fo.load(std::memory_order_relaxed)))) {
      return false;
    }
    const std::uint64_t count = context.tables.ways_of(depth, remaining);
    ruled_out += count;
    if (context.options.ruled_out) {
      context.options.ruled_out(ruled_out_group{
          std::span<const std::int32_t>(blend).first(static_cast<std::size_t>(depth)), total_lots,
          bound, count});
    }
    return true;
  }

  // Every blend that extends the first `depth` fixed piles with `remaining` more lots.
  void explore(std::int32_t depth, lots_t total_lots, lots_t remaining) {
    const std::int32_t last = context.tables.pile_count - 1;
    if (stopped()) {
      return;
    }
    if (depth == last) {
      blend[static_cast<std::size_t>(last)] = remaining;
      ++evaluated;
      record(evaluate_blend(context.instance, blend));
      charge(evaluation_work());
      return;
    }
    if (rule_out(depth, total_lots, remaining)) {
      return;
    }
    const auto at = static_cast<std::size_t>(depth);
    const lots_t lowest = std::max(0, remaining - context.tables.capacity_from[at + 1]);
    const lots_t highest = std::min(context.tables.capacity[at], remaining);
    for (lots_t lots = lowest; lots <= highest; ++lots) {
      fix_pile(depth, lots);
      explore(depth + 1, total_lots, remaining - lots);
    }
  }

  std::uint64_t evaluation_work() const {
    return static_cast<std::uint64_t>(context.tables.pile_count) *
           static_cast<std::uint64_t>(std::max(1, context.tables.parameter_count));
  }

  // A unit of work: the blends of one total whose first pile holds `first_lots`. The bound
  // of the unit is at least as tight as that of its whole total, so it is the one tried.
  // False when the search stopped before the unit was done.
  bool run_unit(lots_t total_lots, lots_t first_lots) {
    const std::uint64_t before = evaluated + ruled_out;
    if (context.tables.pile_count == 1) {
      explore(0, total_lots, total_lots);
    } else {
      fix_pile(0, first_lots);
      explore(1, total_lots, total_lots - first_lots);
    }
    context.blends_done.fetch_add(evaluated + ruled_out - before, std::memory_order_relaxed);
    return !stopped();
  }

  // A lower bound on the fo of every blend of a total.
  double total_bound(lots_t total_lots) {
    if (total_lots == 0) {
      return static_cast<double>(empty_blend_fo(context.instance));
    }
    if (!context.tables.bounds_usable) {
      return 0.0;
    }
    return group_bound(context, 0, partial_at(0), total_lots, total_lots);
  }

  // A lower bound on the fo of every blend of a unit, however much of it was done.
  double unit_bound(lots_t total_lots, lots_t first_lots) {
    if (total_lots == 0) {
      // The one blend without lots, whose fo is known.
      return static_cast<double>(empty_blend_fo(context.instance));
    }
    if (!context.tables.bounds_usable) {
      return 0.0;
    }
    if (context.tables.pile_count == 1) {
      return group_bound(context, 0, partial_at(0), total_lots, total_lots);
    }
    fix_pile(0, first_lots);
    return group_bound(context, 1, partial_at(1), total_lots, total_lots - first_lots);
  }
};

struct work_unit {
  lots_t total_lots;
  lots_t first_lots;
};

// Totals whose quantity term is lower come first, so that good blends are found early and
// the bounds bite soon; within a total, the first pile's lots in increasing order.
std::vector<work_unit> plan_units(const search_context& context) {
  const bound_tables& tables = context.tables;
  std::vector<lots_t> totals(static_cast<std::size_t>(tables.total_capacity + 1));
  std::iota(totals.begin(), totals.end(), 0);
  std::stable_sort(totals.begin(), totals.end(), [&](lots_t a, lots_t b) {
    return context.quantity_of_total[static_cast<std::size_t>(a)] <
           context.quantity_of_total[static_cast<std::size_t>(b)];
  });
  std::vector<work_unit> units;
  for (const lots_t total : totals) {
    if (tables.pile_count == 1) {
      units.push_back({total, total});
      continue;
    }
    const lots_t lowest = std::max(0, total - tables.capacity_from[1]);
    const lots_t highest = std::min(tables.capacity[0], total);
    for (lots_t first = lowest; first <= highest; ++first) {
      units.push_back({total, first});
    }
  }
  return units;
}

unsigned worker_count(const optimum_options& options) {
  if (options.thread_count > 0) {
    return options.thread_count;
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

// Runs the workers, calling the progress hook on this thread while they work.
// Marks in `done` every unit that was finished.
void run_workers(search_context& context, std::vector<worker>& workers,
                 const std::vector<work_unit>& units, std::vector<char>& done) {
  std::atomic<std::size_t> next_unit{0};
  std::mutex mutex;
  std::condition_variable finished;
  std::size_t running = workers.size();
  {
    std::vector<std::jthread> threads;
    for (worker& each : workers) {
      threads.emplace_back([&, worker = &each] {
        for (std::size_t unit = next_unit++; unit < units.size() && !worker->stopped();
             unit = next_unit++) {
          done[unit] = worker->run_unit(units[unit].total_lots, units[unit].first_lots) ? 1 : 0;
        }
        {
          const std::lock_guard lock(mutex);
          --running;
        }
        finished.notify_all();
      });
    }
    std::unique_lock lock(mutex);
    while (
        !finished.wait_for(lock, context.options.progress_interval, [&] { return running == 0; })) {
      if (context.options.progress) {
        const optimum_progress progress{context.blends_done.load(),
                                        blend_space_size(context.instance), context.best_fo.load()};
        lock.unlock();
        context.options.progress(progress);
        lock.lock();
      }
    }
  }
}

}  // namespace

std::uint64_t blend_space_size(const blend_instance& instance) {
  std::uint64_t size = 1;
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    size *= static_cast<std::uint64_t>(instance.capacity[j]) + 1;
  }
  return size;
}

optimum_result find_optimum(const blend_instance& instance, const optimum_options& options) {
  search_context context{instance, options, build_tables(instance), {}};
  for (lots_t total = 0; total <= context.tables.total_capacity; ++total) {
    context.quantity_of_total.push_back(quantity_term_of_total(instance, total));
  }
  const std::vector<work_unit> units = plan_units(context);

  std::vector<worker> workers;
  const unsigned count = worker_count(options);
  for (unsigned w = 0; w < count; ++w) {
    workers.emplace_back(context);
  }
  std::vector<char> done(units.size(), 0);
  run_workers(context, workers, units, done);

  optimum_result result{{}, std::numeric_limits<float>::infinity(), 0, 0};
  bool has_best = false;
  for (const worker& each : workers) {
    result.evaluated += each.evaluated;
    result.ruled_out += each.ruled_out;
    result.work += each.work;
    if (each.has_best &&
        (!has_best || comes_before(each.best_fo, each.best_blend, result.fo, result.blend))) {
      result.blend = each.best_blend;
      result.fo = each.best_fo;
      has_best = true;
    }
  }
  // A unit the stop met as it ended counts as not done: the bound stays a bound.
  result.settled = std::all_of(done.begin(), done.end(), [](char unit) { return unit != 0; });
  result.bound = result.fo;
  if (!result.settled) {
    // Every blend not evaluated lies in a unit not done; each unit's bound covers all of its
    // blends, and so does its total's for a total none of whose units was done (one bound in
    // place of one per unit). The bound is taken down to the float at or below it.
    double least = result.fo;
    worker& bounds = workers.front();
    for (std::size_t at = 0; at < units.size();) {
      const lots_t total = units[at].total_lots;
      std::size_t end = at;
      bool any_done = false;
      bool any_left = false;
      for (; end < units.size() && units[end].total_lots == total; ++end) {
        any_done = any_done || done[end] != 0;
        any_left = any_left || done[end] == 0;
      }
      if (any_left && !any_done) {
        least = std::min(least, bounds.total_bound(total));
      } else if (any_left) {
        for (std::size_t unit = at; unit < end; ++unit) {
          if (done[unit] == 0) {
            least = std::min(least, bounds.unit_bound(total, units[unit].first_lots));
          }
        }
      }
      at = end;
    }
    float bound = static_cast<float>(std::max(least, 0.0));
    if (static_cast<double>(bound) > least) {
      bound = std::nextafter(bound, 0.0f);
    }
    result.bound = bound;
  }
  return result;
}

}  // namespace tolvane
