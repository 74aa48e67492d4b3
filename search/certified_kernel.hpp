// The kernel that answers a search's questions (search/exact_kernel.hpp) from certified
// bounds on the fo values it compares (search/fo_bounds.hpp) whenever the whole of the bounds
// gives one answer, and from evaluate_blend otherwise: every question is asked through
// `decided` (search/three_way.hpp), the bounds' three-way answer first, the exact form when it is
// open. Its fo_value is a pair of bounds, low <= fo <= high; equal ends are the fo itself, and
// the exact form of a question makes the bounds it needs exact.
//
// Behind the interface:
//   - a mask of the allowed moves of the current blend, bit 2 x pile + direction, kept move
//     by move, so that a draw is judged without reading the blend, and the trials of a blend
//     that no positive draw of u can leave are drawn in a batch (up to 256 piles);
//   - running sums of the current blend, from which the bounds on the fo of a blend one move
//     away come in a time that does not grow with the pile count;
//   - while every average stays on one side of its branch points, the same bounds from the
//     penalty's linear form, a table lookup per move (search/linear_bounds.hpp), for as many
//     moves as the region is certified for;
//   - in the target model, where one lot moves the quantity term far more than the penalty
//     can, bounds on each neighbour's difference of fo from the current blend's from the
//     quantity term alone (search/mass_steps.hpp): a trial is then judged without bounding
//     either fo, and a blend's own bounds are formed only when a question needs them (its fo
//     value is then "not formed", the whole float line, until it is);
//   - the bounds of the current blend's neighbours met since it became current: once a
//     search cools its blend stays put for long stretches, and nearly every trial is
//     answered by one comparison;
//   - whether every move the rule allows from the current blend is one that every positive
//     draw of u rejects, looked at once a blend has stayed current for a few trials: the
//     search then draws its trials in a batch (search/rejected_trials.hpp);
//   - when the bounds leave a question open, the same bounds narrowed by the exact averages of
//     the parameters that widen them most (section 8 of search/fo_bounds.md), formed for the
//     blend tried and the current one and kept until each changes;
//   - evaluate_blend, for the questions the narrowed bounds still leave open, counted in the
//     work.
// All of it lives in the search's own frame, in storage of a fixed size: nothing is taken
// from the heap, so the program's storage requests (and what it prints when one fails) are
// what they would be without it. An instance too wide for a piece is searched without it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>

#include "model/evaluation.hpp"
#include "model/instance.hpp"
#include "search/fo_bounds.hpp"
#include "search/linear_bounds.hpp"
#include "search/mass_steps.hpp"
#include "search/metropolis.hpp"
#include "search/moves.hpp"
#include "search/neighbour_cache.hpp"
#include "search/rejected_trials.hpp"
#include "search/tally.hpp"
#include "search/three_way.hpp"

namespace tolvane {

namespace detail {

// Trials a blend stays current before the kernel looks whether every positive draw rejects
// every move from it (and between looks).
inline constexpr std::int32_t trials_before_a_look = 16;

// When the bounds leave a question open, they are narrowed before anything is evaluated: the
// averages of the parameters that widen them most are formed exactly, first those within a
// quarter of the widest, then those within 1/64 of it. (The rounding of an average grows with
// the piles that hold lots, and the few parameters of the largest qualities carry nearly all of
// it.) This chooses only how much is formed before the exact evaluation, never an answer.
inline constexpr std::array<double, 2> narrowing_shares = {0.25, 1.0 / 64.0};

// Kept moves over which the pick of the widest parameters is kept.
inline constexpr std::int32_t picks_kept = 16;

// Both bounds hold, so their common part does.
inline fo_bounds common_part(const fo_bounds& one, const fo_bounds& other) {
  return {std::max(one.low, other.low), std::min(one.high, other.high)};
}

// The pile's two bits of a move_mask: bit 0 its removal, bit 1 its addition.
template <typename Rule>
std::uint64_t allowed_moves_of(std::int32_t lots, std::int32_t capacity) {
  const std::uint64_t removal = Rule::allows(lots, capacity, 0) ? 1U : 0U;
  const std::uint64_t addition = Rule::allows(lots, capacity, 1) ? 2U : 0U;
  return removal | addition;
}

// Equal ends are the fo itself; so is a NaN fo, which an evaluation can give (a quality that
// is not a number) and no bound ever does (the estimator is off for such an instance).
inline bool is_exact(const fo_bounds& bounds) {
  return !(bounds.low < bounds.high);
}

inline fo_bounds exactly(float fo) {
  return {fo, fo};
}

// Nothing known yet: the fo of a blend whose difference from its neighbours is bounded
// directly (mass_steps), formed only when a question needs it. With the estimator on, every
// bound formed is finite.
inline fo_bounds not_formed() {
  constexpr float infinity = std::numeric_limits<float>::infinity();
  return {-infinity, infinity};
}

inline bool is_formed(const fo_bounds& bounds) {
  constexpr float infinity = std::numeric_limits<float>::infinity();
  return !(bounds.low == -infinity && bounds.high == infinity);
}

// A bounds' answer to fo_after < fo_before.
inline answer lower_by_bounds(const fo_bounds& after, const fo_bounds& before) {
  return after.high < before.low    ? answer::yes
         : after.low >= before.high ? answer::no
                                    : answer::open;
}

// The lots of every pile at its capacity, when the estimator covers the instance (so the sum is
// at most 2^24).
inline std::int32_t whole_stock(const blend_instance& instance) {
  std::int64_t lots = 0;
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    lots += std::max(instance.capacity[j], 0);
  }
  return static_cast<std::int32_t>(std::min<std::int64_t>(lots, INT32_MAX));
}

inline bool within_capacities(std::span<const std::int32_t> solution,
                              std::span<const std::int32_t> capacity) {
  for (std::size_t j = 0; j < solution.size(); ++j) {
    if (solution[j] < 0 || solution[j] > capacity[j]) {
      return false;
    }
  }
  return true;
}

// The rule's answers for the current blend, as draw_move asks them: from the mask when the
// instance fits it, else from the blend. A blend does not change while a move is drawn, so
// the answers are taken once per draw_move.
template <typename Rule>
struct allowed_moves_view {
  const move_mask* mask;  // nullptr when the instance does not fit one
  std::span<const std::int32_t> solution;
  std::span<const std::int32_t> capacity;

  bool operator()(std::int32_t pile, std::int32_t direction) const {
    if (mask != nullptr) {
      return mask->allows(pile, direction);
    }
    const auto index = static_cast<std::size_t>(pile);
    return Rule::allows(solution[index], capacity[index], direction);
  }
};

}  // namespace detail

template <typename Rule>
struct certified_kernel {
  using fo_value = fo_bounds;
  // The delta of the move tried, fo_after - fo: known through the bounds of both, or, when
  // `direct`, through bounds low <= fo_after - fo <= high on the difference itself.
  struct delta_value {
    fo_bounds* after;
    fo_bounds* before;
    bool direct;
    double low;
    double high;
  };

  const blend_instance* instance;
  std::span<const std::int32_t> solution;  // the search's current blend, moved in place
  std::span<const std::int32_t> best;      // where the search keeps its best blend
  bool moves_in_mask;
  move_mask allowed_moves;  // when moves_in_mask: the rule's answers for the current blend
  fo_estimator estimator;
  blend_sums sums;  // of the current blend, while the estimator is on
  std::int32_t moved_entry;
  neighbour_cache neighbours;
  search_tally work;
  linear_region linear;  // the region of the current blend, in the band model
  mass_steps mass;       // the differences of the current blend's neighbours, in the target model
  const mass_step_row* mass_row;  // of the current blend, while mass.on
  fo_bounds current;              // what the search holds of the current blend's fo
  // The exact averages formed so far of the blend tried (the moved blend of this trial) and of
  // the current blend, for the narrowed bounds.
  exact_averages moved_averages;
  exact_averages current_averages;
  // Those of the best blend, of best_total lots: what the current blend held when it became
  // the best.
  exact_averages best_averages;
  std::int32_t best_total;
  // The parameters each narrowing stage forms, picked by the current blend's branches for it
  // and for its neighbours alike (one lot seldom changes them, and the pick decides nothing but
  // what is formed), worked out when first needed and kept for picks_kept kept moves (a hot
  // search keeps nearly every move, and picking anew each time cost 5 to 7 % of its trials at
  // 96 x 28): bit s of widest_known for stage s.
  std::array<std::uint64_t, detail::narrowing_shares.size()> widest;
  std::uint32_t widest_known;
  std::int32_t keeps_since_pick;
  // Whether every move the rule allows from the current blend is rejected by every positive
  // draw of u at the level's temperature: each allowed move's delta, bounded from below as
  // metropolis_takes bounds it, above the level's hopeless delta (search/metropolis.hpp).
  // Looked at only once a blend has stayed current for a few trials (a hot search moves on
  // before), and again at each level: `trials_here` since the blend became current, the next
  // look at `look_at`.
  double level_hopeless;
  bool every_move_rejected;
  std::int32_t trials_here;
  std::int32_t look_at;

  float evaluated(std::span<const std::int32_t> blend) {
    ++work.evaluations;
    return evaluate_blend(*instance, blend);
  }

  // The current blend is the one the sums hold; the solution holds the moved one while a
  // trial is decided.
  std::span<const std::int32_t> current_blend() const {
    return {sums.lots.data(), static_cast<std::size_t>(instance->pile_count)};
  }

  fo_bounds start(const blend_instance& searched, std::span<const std::int32_t> moved,
                  std::span<const std::int32_t> kept_best) {
    instance = &searched;
    solution = moved;
    best = kept_best;
    moves_in_mask = searched.pile_count <= move_mask::most_piles;
    allowed_moves = {};
    if (moves_in_mask) {
      for (std::int32_t j = 0; j < searched.pile_count; ++j) {
        allowed_moves.set_pile(j, detail::allowed_moves_of<Rule>(
                                      solution[static_cast<std::size_t>(j)], searched.capacity[j]));
      }
    }
    start_fo_estimator(estimator, searched);
    // The running sums follow blends within the capacities; any other start is searched with
    // exact evaluations alone.
    if (!detail::within_capacities(solution, searched.capacity)) {
      estimator.on = false;
    }
    start_blend_sums(estimator, sums, solution);
    start_linear_region(linear, estimator);
    // In the target model the averages a search settles at lie close to the required values,
    // where regions last few moves: measured, the linear form made its runs slower there.
    linear.on = linear.on && searched.penalty_model == penalty_model::band;
    start_neighbour_cache(neighbours, searched.pile_count);
    start_mass_steps(mass, estimator, detail::whole_stock(searched));
    work = {};
    moved_entry = 0;
    current = detail::exactly(evaluated(solution));
    moved_averages.held = 0;
    current_averages.held = 0;
    best_averages.held = 0;
    best_total = sums.total_lots;
    widest_known = 0;
    keeps_since_pick = 0;
    level_hopeless = std::numeric_limits<double>::infinity();
    if (mass.on) {
      mass_row = &mass_steps_at(mass, estimator, sums.total_lots);
    }
    forget_rejections();
    return current;
  }

  // The level's temperature: with it, which deltas every positive draw of u rejects. A
  // cooler level rejects more: look again.
  void start_level(const metropolis_level& level) {
    level_hopeless =
        detail::shortcuts_proven ? level.hopeless_delta : std::numeric_limits<double>::infinity();
    look_at = std::min(look_at, trials_here);
  }

  void forget_rejections() {
    every_move_rejected = false;
    trials_here = 0;
    look_at = detail::trials_before_a_look;
  }

  bool rejects_every_move() {
    if (!every_move_rejected && ++trials_here > look_at) {
      look_at = trials_here + detail::trials_before_a_look;
      every_move_rejected = moves_in_mask && every_move_hopeless();
    }
    return every_move_rejected;
  }

  // Each allowed move's least delta, as metropolis_takes forms it: in the target model,
  // where the quantity term leads, from the row of the current total of lots; else from the
  // neighbours' bounds met, which must then be every allowed one.
  bool every_move_hopeless() const {
    return allowed_moves.every_allowed(instance->pile_count, [this](std::int32_t entry) {
      float rise = 0.0f;
      if (mass.on) {
        rise =
            std::max(static_cast<float>(mass_row->low[static_cast<std::size_t>(entry % 2)]), 0.0f);
      } else if (const fo_bounds* held = held_neighbour(neighbours, entry)) {
        rise = std::max(fo_difference(held->low, current.high), 0.0f);
      } else {
        return false;
      }
      return static_cast<double>(rise) > level_hopeless;
    });
  }
  // The rule's answers for the current blend (when moves_in_mask).
  const move_mask& allowed_mask() const { return allowed_moves; }

  detail::allowed_moves_view<Rule> allowed() const {
    return {moves_in_mask ? &allowed_moves : nullptr, solution, instance->capacity};
  }

  // The bounds of the moved blend's fo: none where the quantity term leads (delta bounds the
  // difference itself), else from a neighbour met from the current blend, else from the
  // running sums, else (an instance the bounds do not cover) from evaluate_blend.
  fo_bounds fo_after(const pile_move& move) {
    moved_entry = neighbour_entry(move.pile, move.new_lots > move.old_lots);
    moved_averages.held = 0;
    if (mass.on) {
      return detail::not_formed();
    }
    if (const fo_bounds* held = held_neighbour(neighbours, moved_entry)) {
      return *held;
    }
    const fo_bounds after =
        estimator.on ? bounds_of_move(move) : detail::exactly(evaluated(solution));
    hold_neighbour(neighbours, moved_entry, after);
    return after;
  }

  // From the linear form while the current blend's region covers the move, else from the
  // running sums.
  fo_bounds bounds_of_move(const pile_move& move) {
    const std::int32_t step = move.new_lots - move.old_lots;
    if (linear.on && linear_region_covers_a_move(linear, estimator, sums)) {
      return linear_fo_bounds(linear, estimator, sums, move.pile, step);
    }
    return moved_fo_bounds(estimator, sums, move.pile, step);
  }

  // In the target model, where the quantity term leads, directly from the change of the
  // quantity term (fo_after formed nothing then).
  delta_value delta(const pile_move& move, fo_bounds& after, fo_bounds& before) const {
    if (mass.on) {
      const std::size_t d = move.new_lots > move.old_lots ? 1 : 0;
      return {&after, &before, true, mass_row->low[d], mass_row->high[d]};
    }
    return {&after, &before, false, 0.0, 0.0};
  }

  // The bounds of the moved blend and of the current one, formed where they were left.
  void form_bounds(fo_bounds& after, fo_bounds& fo) {
    if (!detail::is_formed(after)) {
      const std::int32_t pile = moved_entry / 2;
      const std::int32_t step = (moved_entry % 2) * 2 - 1;
      after = target_fo_bounds(mass, estimator, sums, pile, step);
    }
    form_current(fo);
  }
  void form_current(fo_bounds& fo) {
    if (!detail::is_formed(fo)) {
      fo = target_fo_bounds(mass, estimator, sums, 0, 0);
      current = fo;
    }
  }

  // The parameters of narrowing stage `stage`.
  std::uint64_t widest_at(std::size_t stage) {
    if (((widest_known >> stage) & 1U) == 0) {
      widest[stage] = widest_parameters(estimator, sums, 0, 0, detail::narrowing_shares[stage]);
      widest_known |= 1U << stage;
    }
    return widest[stage];
  }

  // The bounds of the moved blend and of the current one, of those given, narrowed by the exact
  // averages of the parameters of stage `stage` (within its share of the widest,
  // detail::narrowing_shares), the two blends' averages formed in one pass; whether either
  // changed. Only the bounds of the running sums are narrowed: where the quantity term leads
  // (mass.on) the target model's own bounds answer.
  bool narrow(fo_bounds* after, fo_bounds* fo, std::size_t stage) {
    if (!estimator.on || mass.on) {
      return false;
    }
    const std::int32_t pile = moved_entry / 2;
    const std::int32_t step = (moved_entry % 2) * 2 - 1;
    std::array<averages_request, 2> requests{};
    std::size_t count = 0;
    const std::uint64_t after_wanted =
        after == nullptr || detail::is_exact(*after) ? 0 : widest_at(stage);
    const bool after_requested = (after_wanted & ~moved_averages.held) != 0;
    if (after_requested) {
      requests[count++] = {solution, sums.total_lots + step, after_wanted, &moved_averages};
    }
    const std::uint64_t current_wanted =
        fo == nullptr || detail::is_exact(*fo) ? 0 : widest_at(stage);
    const bool current_requested = (current_wanted & ~current_averages.held) != 0;
    if (current_requested) {
      requests[count++] = {current_blend(), sums.total_lots, current_wanted, &current_averages};
    }
    if (count == 0) {
      return false;
    }
    add_exact_averages(estimator, {requests.data(), count});
    if (after_requested) {
      *after = detail::common_part(*after,
                                   narrowed_fo_bounds(estimator, sums, pile, step, moved_averages));
      hold_neighbour(neighbours, moved_entry, *after);
    }
    if (current_requested) {
      *fo = detail::common_part(*fo, narrowed_fo_bounds(estimator, sums, 0, 0, current_averages));
      current = *fo;
    }
    return true;
  }

  // The last step before an evaluation: the bounds of the moved blend (when `after` is given)
  // and of the current one from the averages held of them, through the evaluation's own float
  // penalty, with no allowance for its rounding (chained_fo_bounds); whether any was formed.
  bool chain(fo_bounds* after, fo_bounds& fo) {
    if (!estimator.on || mass.on) {
      return false;
    }
    bool formed = false;
    if (after != nullptr && !detail::is_exact(*after)) {
      const std::int32_t pile = moved_entry / 2;
      const std::int32_t step = (moved_entry % 2) * 2 - 1;
      *after = detail::common_part(*after,
                                   chained_fo_bounds(estimator, sums, pile, step, moved_averages));
      hold_neighbour(neighbours, moved_entry, *after);
      formed = true;
    }
    if (!detail::is_exact(fo)) {
      fo = detail::common_part(fo, chained_fo_bounds(estimator, sums, 0, 0, current_averages));
      current = fo;
      formed = true;
    }
    return formed;
  }

  // The bounds' answer (`from_bounds()`, asked again as they narrow); while it is open, the
  // bounds narrowed step by step: at the first stage the moved blend's (when `after` is given)
  // and then the current one's, at the second both in one pass, then both chained through the
  // float penalty; the exact form when they still leave it open. The moved blend comes first: a
  // kept move hands its averages on to the next trial's current blend, so that in a run of kept
  // moves the current blend's are mostly held.
  template <typename FromBounds, typename Exactly>
  bool decided_narrowing(FromBounds from_bounds, fo_bounds* after, fo_bounds& fo, Exactly exactly) {
    answer from = from_bounds();
    if (from == answer::open && narrow(after, nullptr, 0)) {
      from = from_bounds();
    }
    if (from == answer::open && narrow(nullptr, &fo, 0)) {
      from = from_bounds();
    }
    for (std::size_t stage = 1; stage < detail::narrowing_shares.size(); ++stage) {
      if (from == answer::open && narrow(after, &fo, stage)) {
        from = from_bounds();
      }
    }
    if (from == answer::open && chain(after, fo)) {
      from = from_bounds();
    }
    return decided(from, exactly);
  }

  // The fo of a blend of `total_lots` lots, as evaluate_blend gives it, from the averages held
  // of it and the rest formed now (what narrowing formed is not formed again); an evaluation.
  float evaluated_from_averages(std::span<const std::int32_t> blend, std::int32_t total_lots,
                                exact_averages& averages) {
    if (total_lots == 0) {
      return evaluated(blend);
    }
    ++work.evaluations;
    add_exact_averages(estimator, blend, total_lots, ~std::uint64_t{0}, averages);
    return fo_from_averages(estimator, total_lots, averages);
  }

  // The exact fo of the moved blend and of the current one, each evaluated once at most.
  // Without the estimator every fo held is already exact (and the sums hold no blend).
  float exact_after(fo_bounds& after) {
    if (!detail::is_exact(after)) {
      const std::int32_t step = (moved_entry % 2) * 2 - 1;
      after = detail::exactly(
          evaluated_from_averages(solution, sums.total_lots + step, moved_averages));
      hold_neighbour(neighbours, moved_entry, after);
    }
    return after.low;
  }
  float exact_current(fo_bounds& fo) {
    if (estimator.on && !detail::is_exact(fo)) {
      fo = detail::exactly(
          evaluated_from_averages(current_blend(), sums.total_lots, current_averages));
      current = fo;
    }
    return fo.low;
  }
  float exact_best(fo_bounds& fo_star) {
    if (!detail::is_exact(fo_star)) {
      fo_star =
          detail::exactly(estimator.on ? evaluated_from_averages(best, best_total, best_averages)
                                       : evaluated(best));
    }
    return fo_star.low;
  }

  // The delta, the difference of two floats rounded to a float, is negative exactly when the
  // first is the lower: a difference of two distinct floats is at least the least subnormal,
  // which no rounding takes to 0.
  // Directly, high < 0 makes fo_after the lower and low >= 0 does not (in double a difference
  // is 0 only for equal ends, so each sign holds for the exact difference too); what the
  // difference leaves open is asked of the two fo's bounds.
  bool negative(const delta_value& delta) {
    if (delta.direct) {
      const answer from_difference = delta.high < 0.0   ? answer::yes
                                     : delta.low >= 0.0 ? answer::no
                                                        : answer::open;
      if (from_difference != answer::open) {
        return from_difference == answer::yes;
      }
      form_bounds(*delta.after, *delta.before);
    }
    const auto from_bounds = [&] { return detail::lower_by_bounds(*delta.after, *delta.before); };
    // Exactly: the moved blend's fo first, which often settles it against the current blend's
    // narrowed bounds.
    return decided_narrowing(from_bounds, delta.after, *delta.before, [&] {
      exact_after(*delta.after);
      return decided(from_bounds(),
                     [&] { return exact_after(*delta.after) < exact_current(*delta.before); });
    });
  }

  // The delta lies between the differences of the bounds' ends, rounded as the rule rounds
  // the delta (rounding is monotone). Bounds on the difference itself are rounded to float:
  // the delta is a float, so it lies between their roundings too.
  bool metropolis_takes(const delta_value& delta, const metropolis_level& level,
                        std::uint32_t step) {
    answer from_bounds = answer::open;
    if (delta.direct) {
      from_bounds = metropolis_shortcut(std::max(static_cast<float>(delta.low), 0.0f),
                                        static_cast<float>(delta.high), level, step);
      if (from_bounds == answer::open) {
        form_bounds(*delta.after, *delta.before);
      }
    }
    if (from_bounds != answer::open) {
      return from_bounds == answer::yes;
    }
    const auto from_two_bounds = [&] {
      const fo_bounds& after = *delta.after;
      const fo_bounds& before = *delta.before;
      const float delta_low = std::max(fo_difference(after.low, before.high), 0.0f);
      const float delta_high = fo_difference(after.high, before.low);
      return metropolis_shortcut(delta_low, delta_high, level, step);
    };
    return decided_narrowing(from_two_bounds, delta.after, *delta.before, [&] {
      exact_after(*delta.after);
      return decided(from_two_bounds(), [&] {
        return metropolis_decides(
            fo_difference(exact_after(*delta.after), exact_current(*delta.before)), level, step);
      });
    });
  }

  void keep(const pile_move& move, const fo_bounds& before, fo_bounds& after) {
    current = after;
    if (++keeps_since_pick >= detail::picks_kept) {
      widest_known = 0;
      keeps_since_pick = 0;
    }
    current_averages.held = moved_averages.held;
    if (moved_averages.held != 0) {
      current_averages.value = moved_averages.value;
    }
    if (moves_in_mask) {
      allowed_moves.set_pile(
          move.pile, detail::allowed_moves_of<Rule>(move.new_lots, instance->capacity[move.pile]));
    }
    move_blend_sums(estimator, sums, move.pile, move.new_lots - move.old_lots);
    if (mass.on) {
      mass_row = &mass_steps_at(mass, estimator, sums.total_lots);
      forget_rejections();
      return;
    }
    if (linear.on) {
      follow_linear_region(linear, estimator, move.pile, move.new_lots - move.old_lots);
    }
    move_to_neighbour(neighbours, moved_entry, before);
    forget_rejections();
  }

  // A blend whose fo was left unformed is not below when the float of its quantity term,
  // under its fo, is not. The loop asks only to record a new best, and records one whenever the
  // answer is yes (search/algorithm.hpp): the averages held of the current blend are then the
  // best blend's.
  bool below(fo_bounds& fo, fo_bounds& fo_star) {
    if (!detail::is_formed(fo)) {
      if (mass_row->least_fo >= fo_star.high) {
        return false;
      }
      form_current(fo);
    }
    const auto from_bounds = [&] { return detail::lower_by_bounds(fo, fo_star); };
    const bool lower = decided_narrowing(from_bounds, nullptr, fo, [&] {
      exact_current(fo);
      return decided(from_bounds(), [&] { return exact_current(fo) < exact_best(fo_star); });
    });
    // The search now makes the current blend its best.
    if (lower) {
      best_total = sums.total_lots;
      best_averages.held = current_averages.held;
      if (current_averages.held != 0) {
        best_averages.value = current_averages.value;
      }
    }
    return lower;
  }
};

}  // namespace tolvane
