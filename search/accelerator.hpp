// What makes a search fast, behind the one interface its rule calls.
//
// A search walks from its current blend to blends one lot away. Its rule asks two things and
// tells two:
//   move_allowed  does the search's move rule allow this move from the current blend?
//   moved_fo      the fo of the blend one move away (the move is already applied);
//   move_kept     the moved blend is now the current one;
//   move_undone   the move was set back.
// start_accelerator takes the start blend and gives its fo; the accelerator is made for the
// search's own move rule (see some_move_allowed).
//
// Every answer is the one the plain form of the search computes (search/reference): the mask
// holds the move rule's own answers for the current blend, and evaluate_blend is a pure
// function of the blend, so an fo held here is exactly the value a fresh evaluation gives.
// Behind the interface:
//   - a mask of the allowed moves of the current blend, bit 2 x pile + direction, kept move
//     by move, so that a draw is judged without reading the blend (up to 32 piles);
//   - the fo of the current blend's neighbours met since it became current (up to 64 piles):
//     once a search cools its blend stays put for long stretches, and nearly every trial is
//     answered by one comparison;
//   - a table of recent blends keyed by a hash kept move by move, for the walks back to a
//     blend left a few moves ago;
//   - evaluate_blend, for everything else, counted in the tally.
// All of it lives in the search's own frame, in storage of a fixed size: nothing is taken
// from the heap, so the program's storage requests (and what it prints when one fails) are
// those of the plain form. An instance too wide for a piece is searched without it.
#pragma once

#include <cstdint>
#include <span>

#include "model/instance.hpp"
#include "search/evaluation_cache.hpp"
#include "search/moves.hpp"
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

}  // namespace detail

template <typename Rule>
struct search_accelerator {
  const blend_instance* instance;
  const edition_profile* profile;
  std::span<const std::int32_t> solution;  // the search's current blend, moved in place
  bool moves_in_mask;
  std::uint64_t allowed_moves;  // when moves_in_mask: the rule's answers for the current blend
  std::uint32_t hash;           // blend_hash of the current blend
  float current_fo;
  float moved_fo;  // of the blend last given to moved_fo
  std::int32_t moved_entry;
  evaluation_cache recent;
  neighbour_cache neighbours;
  search_tally work;
};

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
  start_evaluation_cache(accelerator.recent, instance.pile_count);
  start_neighbour_cache(accelerator.neighbours, instance.pile_count);
  accelerator.work = {};
  accelerator.hash = blend_hash(solution);
  accelerator.current_fo = cached_evaluate(accelerator.recent, instance, profile, solution,
                                           accelerator.hash, accelerator.work);
  accelerator.moved_fo = accelerator.current_fo;
  accelerator.moved_entry = 0;
  return accelerator.current_fo;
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

// fo of the blend the move led to: a neighbour met from the current blend, else a recent
// blend, else a fresh evaluation.
template <typename Rule>
float moved_fo(search_accelerator<Rule>& accelerator, const pile_move& move) {
  accelerator.moved_entry = neighbour_entry(move.pile, move.new_lots > move.old_lots);
  if (const float* held = held_neighbour(accelerator.neighbours, accelerator.moved_entry)) {
    accelerator.moved_fo = *held;
    return accelerator.moved_fo;
  }
  const std::uint32_t hash = moved_hash(accelerator.hash, move.pile, move.old_lots, move.new_lots);
  accelerator.moved_fo =
      cached_evaluate(accelerator.recent, *accelerator.instance, *accelerator.profile,
                      accelerator.solution, hash, accelerator.work);
  hold_neighbour(accelerator.neighbours, accelerator.moved_entry, accelerator.moved_fo);
  return accelerator.moved_fo;
}

// The move last given to moved_fo was kept: its blend is the current one.
template <typename Rule>
void move_kept(search_accelerator<Rule>& accelerator, const pile_move& move) {
  accelerator.hash = moved_hash(accelerator.hash, move.pile, move.old_lots, move.new_lots);
  if (accelerator.moves_in_mask) {
    accelerator.allowed_moves =
        (accelerator.allowed_moves & ~(std::uint64_t{3} << (2 * move.pile))) |
        detail::allowed_moves_of<Rule>(move.pile, move.new_lots,
                                       accelerator.instance->capacity[move.pile]);
  }
  move_to_neighbour(accelerator.neighbours, accelerator.moved_entry, accelerator.current_fo);
  accelerator.current_fo = accelerator.moved_fo;
}

// The move was set back: the current blend is what it was, and so is everything held of it.
template <typename Rule>
void move_undone(search_accelerator<Rule>& /*accelerator*/, const pile_move& /*move*/) {}

}  // namespace tolvane
