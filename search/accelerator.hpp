// What makes a search fast, behind the one interface its rule calls.
//
// A search walks from its current blend to blends one lot away. Its rule asks the
// accelerator whether its move rule allows a move from the current blend (move_allowed),
// tells it the move it drew (moved_fo), asks it the three questions the algorithm decides by
// comparing fo values, and tells it whether the move was kept (move_kept, move_undone):
//   lowers_fo         is the fo of the moved blend strictly below the current one's (the
//                     delta below 0)?
//   metropolis_takes  is exp(-delta / temperature) above the drawn u?
//   below_best        is the fo of the (new) current blend strictly below fo_star?
// Every answer is the one the plain form of the search computes (search/reference), from the
// exact evaluate_blend of each blend: the mask holds the move rule's own answers for the
// current blend, and each question is answered from certified bounds on the fo values it
// compares (search/fo_bounds.hpp) when the whole of the bounds gives one answer, and from
// evaluate_blend otherwise.
//
// Behind the interface:
//   - a mask of the allowed moves of the current blend, bit 2 x pile + direction, kept move
//     by move, so that a draw is judged without reading the blend (up to 32 piles);
//   - running sums of the current blend, from which the bounds on the fo of a blend one move
//     away come in a time that does not grow with the pile count;
//   - the bounds of the current blend's neighbours met since it became current: once a
//     search cools its blend stays put for long stretches, and nearly every trial is
//     answered by one comparison;
//   - evaluate_blend, for the questions the bounds leave open, counted in the tally.
// All of it lives in the search's own frame, in storage of a fixed size: nothing is taken
// from the heap, so the program's storage requests (and what it prints when one fails) are
// what they would be without it. An instance too wide for a piece is searched without it.
//
// Built with TOLVANE_CHECK_DECISIONS, every answer taken from bounds is taken from
// evaluate_blend as well, and the program stops with a message if the two differ.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "model/evaluation.hpp"
#include "model/instance.hpp"
#include "search/fo_bounds.hpp"
#include "search/metropolis.hpp"
#include "search/moves.hpp"
#include "search/neighbour_cache.hpp"
#include "search/tally.hpp"

namespace tolvane {

namespace detail {

inline constexpr std::int32_t piles_in_a_mask = 32;

template <typename Rule>
std::uint64_t allowed_moves_of(std::int32_t pile, std::int32_t lots, std::int32_t capacity) {
  const std::uint64_t removal = Rule::allows(lots, capacity, 0) ? 1U : 0U;
  const std::uint64_t addition = Rule::allows(lots, capacity, 1) ? 2U : 0U;
  return (removal | addition) << (2 * pile);
}

// Equal ends are the fo itself; so is a NaN fo, which an evaluation can give (a quality that
// is not a number) and no bound ever does (the estimator is off for such an instance).
inline bool is_exact(const fo_bounds& bounds) {
  return !(bounds.low < bounds.high);
}

inline fo_bounds exactly(float fo) {
  return {fo, fo};
}

// Stops the program when a decision taken from bounds differs from the exact one.
void report_uncertified_decision(const char* decision);

}  // namespace detail

template <typename Rule>
struct search_accelerator {
  const blend_instance* instance;
  const edition_profile* profile;
  std::span<const std::int32_t> solution;  // the search's current blend, moved in place
  bool moves_in_mask;
  std::uint64_t allowed_moves;  // when moves_in_mask: the rule's answers for the current blend
  fo_estimator estimator;
  blend_sums sums;    // of the current blend, while the estimator is on
  fo_bounds current;  // the current blend's fo lies within; equal ends are the fo itself
  fo_bounds moved;    // the same, for the blend last given to moved_fo
  std::int32_t moved_entry;
  neighbour_cache neighbours;
  search_tally work;
};

namespace detail {

template <typename Rule>
float evaluated(search_accelerator<Rule>& accelerator, std::span<const std::int32_t> blend) {
  ++accelerator.work.evaluations;
  return evaluate_blend(*accelerator.instance, *accelerator.profile, blend);
}

// The current blend is the one the sums hold; the solution holds the moved one while a
// trial is decided.
template <typename Rule>
std::span<const std::int32_t> current_blend(const search_accelerator<Rule>& accelerator) {
  return {accelerator.sums.lots.data(), static_cast<std::size_t>(accelerator.instance->pile_count)};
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

}  // namespace detail

// Takes the search's current blend, which the search then moves in place; returns its fo.
template <typename Rule>
float start_accelerator(search_accelerator<Rule>& accelerator, const blend_instance& instance,
                        const edition_profile& profile, std::span<const std::int32_t> solution) {
  accelerator.instance = &instance;
  accelerator.profile = &profile;
  accelerator.solution = solution;
  accelerator.moves_in_mask = instance.pile_count <= detail::piles_in_a_mask;
  accelerator.allowed_moves = 0;
  if (accelerator.moves_in_mask) {
    for (std::int32_t j = 0; j < instance.pile_count; ++j) {
      accelerator.allowed_moves |= detail::allowed_moves_of<Rule>(
          j, solution[static_cast<std::size_t>(j)], instance.capacity[j]);
    }
  }
  start_fo_estimator(accelerator.estimator, instance, profile);
  // The running sums follow blends within the capacities; any other start is searched with
  // exact evaluations alone.
  if (!detail::within_capacities(solution, instance.capacity)) {
    accelerator.estimator.on = false;
  }
  start_blend_sums(accelerator.estimator, accelerator.sums, solution);
  start_neighbour_cache(accelerator.neighbours, instance.pile_count);
  accelerator.work = {};
  accelerator.current = detail::exactly(detail::evaluated(accelerator, solution));
  accelerator.moved = accelerator.current;
  accelerator.moved_entry = 0;
  return accelerator.current.low;
}

// The rule's answers for the current blend, as draw_move asks them. A blend does not change
// while a move is drawn, so the answers are taken once per draw_move.
template <typename Rule>
struct allowed_moves_view {
  bool in_mask;
  std::uint64_t mask;
  std::span<const std::int32_t> solution;
  std::span<const std::int32_t> capacity;

  bool operator()(std::int32_t pile, std::int32_t direction) const {
    if (in_mask) {
      return ((mask >> (2 * pile + direction)) & 1U) != 0;
    }
    const auto index = static_cast<std::size_t>(pile);
    return Rule::allows(solution[index], capacity[index], direction);
  }
};

template <typename Rule>
allowed_moves_view<Rule> move_allowed(const search_accelerator<Rule>& accelerator) {
  return {accelerator.moves_in_mask, accelerator.allowed_moves, accelerator.solution,
          accelerator.instance->capacity};
}

// The move just applied to the solution: the bounds of the moved blend's fo, from a
// neighbour met from the current blend, else from the running sums, else (an instance the
// bounds do not cover) from evaluate_blend.
template <typename Rule>
void moved_fo(search_accelerator<Rule>& accelerator, const pile_move& move) {
  accelerator.moved_entry = neighbour_entry(move.pile, move.new_lots > move.old_lots);
  if (const fo_bounds* held = held_neighbour(accelerator.neighbours, accelerator.moved_entry)) {
    accelerator.moved = *held;
    return;
  }
  accelerator.moved = accelerator.estimator.on
                          ? moved_fo_bounds(accelerator.estimator, accelerator.sums, move.pile,
                                            move.new_lots - move.old_lots)
                          : detail::exactly(detail::evaluated(accelerator, accelerator.solution));
  hold_neighbour(accelerator.neighbours, accelerator.moved_entry, accelerator.moved);
}

// The exact fo of the moved blend, and of the current one.
template <typename Rule>
float exact_moved_fo(search_accelerator<Rule>& accelerator) {
  if (!detail::is_exact(accelerator.moved)) {
    accelerator.moved = detail::exactly(detail::evaluated(accelerator, accelerator.solution));
    hold_neighbour(accelerator.neighbours, accelerator.moved_entry, accelerator.moved);
  }
  return accelerator.moved.low;
}

// Without the estimator every fo held is already exact (and the sums hold no blend).
template <typename Rule>
float exact_current_fo(search_accelerator<Rule>& accelerator) {
  if (accelerator.estimator.on && !detail::is_exact(accelerator.current)) {
    accelerator.current =
        detail::exactly(detail::evaluated(accelerator, detail::current_blend(accelerator)));
  }
  return accelerator.current.low;
}

namespace detail {

// A decision taken from bounds, checked against the exact one in the checking build. The
// exact fo values are computed apart, so the search itself runs as it would without the check.
template <typename Rule, typename Exact>
bool certified(const search_accelerator<Rule>& accelerator, bool decision, Exact exact,
               const char* name) {
#if defined(TOLVANE_CHECK_DECISIONS)
  // Without the estimator every fo held is exact: nothing was taken from bounds.
  if (!accelerator.estimator.on) {
    return decision;
  }
  const float moved =
      evaluate_blend(*accelerator.instance, *accelerator.profile, accelerator.solution);
  const float current =
      evaluate_blend(*accelerator.instance, *accelerator.profile, current_blend(accelerator));
  if (exact(moved, current) != decision) {
    report_uncertified_decision(name);
  }
#else
  (void)accelerator;
  (void)exact;
  (void)name;
#endif
  return decision;
}

}  // namespace detail

// delta < 0 for the move just given to moved_fo. The delta, the difference of two floats
// rounded to a float, is negative exactly when the first is the lower: a difference of two
// distinct floats is at least the least subnormal, which no rounding takes to 0.
template <typename Rule>
bool lowers_fo(search_accelerator<Rule>& accelerator) {
  const auto exact = [](float moved, float current) { return moved < current; };
  if (accelerator.moved.high < accelerator.current.low) {
    return detail::certified(accelerator, true, exact, "lowers_fo");
  }
  if (accelerator.moved.low >= accelerator.current.high) {
    return detail::certified(accelerator, false, exact, "lowers_fo");
  }
  return exact(exact_moved_fo(accelerator), exact_current_fo(accelerator));
}

// For a move whose delta is not negative, with the draw `step` of uniform_between(0, 1):
// whether exp(-delta / temperature) is above u. The delta lies between the differences of the
// bounds' ends, rounded as the rule rounds the delta (rounding is monotone).
template <typename Rule>
bool metropolis_takes(search_accelerator<Rule>& accelerator, const metropolis_level& level,
                      std::uint32_t step) {
  const float delta_low =
      std::max(fo_difference(accelerator.moved.low, accelerator.current.high), 0.0f);
  const float delta_high = fo_difference(accelerator.moved.high, accelerator.current.low);
  const auto exact = [&level, step](float moved, float current) {
    return metropolis_decides(fo_difference(moved, current), level, step);
  };
  if (const std::optional<bool> all = metropolis_shortcut(delta_low, delta_high, level, step)) {
    return detail::certified(accelerator, *all, exact, "metropolis_takes");
  }
  return exact(exact_moved_fo(accelerator), exact_current_fo(accelerator));
}

// The move just given to moved_fo was kept: its blend is the current one.
template <typename Rule>
void move_kept(search_accelerator<Rule>& accelerator, const pile_move& move) {
  if (accelerator.moves_in_mask) {
    accelerator.allowed_moves =
        (accelerator.allowed_moves & ~(std::uint64_t{3} << (2 * move.pile))) |
        detail::allowed_moves_of<Rule>(move.pile, move.new_lots,
                                       accelerator.instance->capacity[move.pile]);
  }
  move_blend_sums(accelerator.estimator, accelerator.sums, move.pile,
                  move.new_lots - move.old_lots);
  move_to_neighbour(accelerator.neighbours, accelerator.moved_entry, accelerator.current);
  accelerator.current = accelerator.moved;
}

// The move was set back: the current blend is what it was, and so is everything held of it.
template <typename Rule>
void move_undone(search_accelerator<Rule>& /*accelerator*/, const pile_move& /*move*/) {}

// Bounds of the current blend's fo; exact when `exact` is asked for.
template <typename Rule>
fo_bounds current_fo(search_accelerator<Rule>& accelerator, bool exact) {
  if (exact) {
    exact_current_fo(accelerator);
  }
  return accelerator.current;
}

// Whether the current blend's fo is strictly below fo_star, the fo of `best` (whose bounds
// become exact when the question needs it).
template <typename Rule>
bool below_best(search_accelerator<Rule>& accelerator, fo_bounds& fo_star,
                std::span<const std::int32_t> best) {
  const auto exact = [&accelerator, best](float /*moved*/, float current) {
    return current < evaluate_blend(*accelerator.instance, *accelerator.profile, best);
  };
  if (accelerator.current.high < fo_star.low) {
    return detail::certified(accelerator, true, exact, "below_best");
  }
  if (accelerator.current.low >= fo_star.high) {
    return detail::certified(accelerator, false, exact, "below_best");
  }
  if (!detail::is_exact(fo_star)) {
    fo_star = detail::exactly(detail::evaluated(accelerator, best));
  }
  return exact_current_fo(accelerator) < fo_star.low;
}

// The exact fo of `best`, whose bounds are fo_star.
template <typename Rule>
float exact_best_fo(search_accelerator<Rule>& accelerator, fo_bounds fo_star,
                    std::span<const std::int32_t> best) {
  return detail::is_exact(fo_star) ? fo_star.low : detail::evaluated(accelerator, best);
}

}  // namespace tolvane
