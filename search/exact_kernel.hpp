// What a search loop (search/algorithm.hpp) asks of its kernel, and the kernel that answers
// every question from the exact values: each blend the search moves to is evaluated, and each
// Metropolis decision computes its exponential.
//
// A kernel K<Rule>, for a move rule of search/moves.hpp, holds what the search knows of the fo
// of three blends: the current blend (fo), the blend one move away being tried (fo_after) and
// the best blend (fo_star). Their type is K::fo_value, and the difference the rule judges is a
// K::delta_value. The loop keeps these values and hands them back to the kernel, which may
// replace what a value holds by a closer knowledge of the same fo (so they are passed by
// reference); the loop itself only copies them.
//   fo_value start(instance, solution, best)
//                     the fo of the start blend; `solution` is then moved in place by the
//                     loop, `best` is where the loop keeps the best blend
//   allowed()         the rule's answers for the current blend, as draw_move asks them
//   start_level(level)
//                     the temperature of the trials that follow
//   rejects_every_move
//                     true only when every move the rule allows from the current blend is one
//                     that does not lower fo and that every positive draw of u rejects at the
//                     level's temperature: its trials, up to one that draws u = 0, leave the
//                     blend as it is (the exact kernel never says so)
//   allowed_mask()    then: the allowed moves, a move_mask (search/rejected_trials.hpp)
//   fo_after(move)    the fo of the blend the loop has just moved the solution to
//   delta(move, fo_after, fo)
//                     the delta of that move, fo_after - fo rounded to a float
//   negative(delta)   delta < 0?
//   metropolis_takes(delta, level, step)
//                     for a delta that is not negative: exp(-delta / temperature) > u, u the
//                     draw of `step`?
//   keep(move, fo, fo_after)
//                     the move was kept: the moved blend is the current one
//   below(fo, fo_star)
//                     fo < fo_star?
//   exact_best(fo_star)
//                     fo_star as a float
//   work              the evaluations the kernel made
// Every answer of every kernel is the exact one; kernels differ only in how they reach it.
#pragma once

#include <cstdint>
#include <span>

#include "model/evaluation.hpp"
#include "model/instance.hpp"
#include "search/metropolis.hpp"
#include "search/moves.hpp"
#include "search/rejected_trials.hpp"
#include "search/tally.hpp"

namespace tolvane {

template <typename Rule>
struct exact_kernel {
  using fo_value = float;
  using delta_value = float;

  const blend_instance* instance = nullptr;
  std::span<const std::int32_t> solution;
  search_tally work;

  float evaluated(std::span<const std::int32_t> blend) {
    ++work.evaluations;
    return evaluate_blend(*instance, blend);
  }

  float start(const blend_instance& searched, std::span<const std::int32_t> moved,
              std::span<const std::int32_t> /*best*/) {
    instance = &searched;
    solution = moved;
    work = {};
    return evaluated(solution);
  }

  auto allowed() const {
    return [this](std::int32_t pile, std::int32_t direction) {
      const auto index = static_cast<std::size_t>(pile);
      return Rule::allows(solution[index], instance->capacity[pile], direction);
    };
  }

  void start_level(const metropolis_level& /*level*/) {}
  bool rejects_every_move() const { return false; }
  move_mask allowed_mask() const { return {}; }

  float fo_after(const pile_move& /*move*/) { return evaluated(solution); }
  float delta(const pile_move& /*move*/, float after, float before) const {
    return fo_difference(after, before);
  }
  bool negative(float delta) const { return delta < 0.0f; }
  bool metropolis_takes(float delta, const metropolis_level& level, std::uint32_t step) const {
    return metropolis_takes_exactly(delta, level.temperature, step);
  }
  void keep(const pile_move& /*move*/, float /*before*/, float /*after*/) {}
  bool below(float fo, float fo_star) const { return fo < fo_star; }
  float exact_best(float fo_star) const { return fo_star; }
};

}  // namespace tolvane
