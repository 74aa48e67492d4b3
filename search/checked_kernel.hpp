// The certified kernel and the exact kernel run side by side, every answer of the first
// compared with the second's: the search of the checking build (TOLVANE_CHECK_DECISIONS),
// which stops the program with a message at the first answer that differs. The search runs
// on the certified kernel's answers and counts its work alone, so it goes as it would
// without the check.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "search/certified_kernel.hpp"
#include "search/exact_kernel.hpp"

namespace tolvane {

namespace detail {

[[noreturn]] inline void report_differing_answer(const char* question) {
  std::fprintf(stderr, "tolvane: the certified kernel's answer differs from the exact one (%s)\n",
               question);
  std::abort();
}

inline bool agreed(bool certified, bool exact, const char* question) {
  if (certified != exact) {
    report_differing_answer(question);
  }
  return certified;
}

// Bit for bit: a NaN fo is the same NaN.
inline float agreed(float certified, float exact, const char* question) {
  if (std::bit_cast<std::uint32_t>(certified) != std::bit_cast<std::uint32_t>(exact)) {
    report_differing_answer(question);
  }
  return certified;
}

}  // namespace detail

template <typename Rule>
struct checked_kernel {
  using certified_type = certified_kernel<Rule>;
  using exact_type = exact_kernel<Rule>;
  struct fo_value {
    typename certified_type::fo_value certified;
    float exact;
  };
  struct delta_value {
    typename certified_type::delta_value certified;
    float exact;
  };

  certified_type certified;
  exact_type exact;
  float temperature = 0.0f;
  search_tally& work = certified.work;

  fo_value start(const blend_instance& instance, std::span<const std::int32_t> solution,
                 std::span<const std::int32_t> best) {
    fo_value fo{certified.start(instance, solution, best), exact.start(instance, solution, best)};
    return fo;
  }

  auto allowed() const {
    return [mask = certified.allowed(), rule = exact.allowed()](std::int32_t pile,
                                                                std::int32_t direction) {
      return detail::agreed(mask(pile, direction), rule(pile, direction), "allowed");
    };
  }

  void start_level(const metropolis_level& level) {
    certified.start_level(level);
    exact.start_level(level);
    temperature = level.temperature;
  }

  // The certified kernel's claim, checked against the exact rule for every allowed move: the
  // moved blend's fo is not lower, and the least positive draw of u rejects it (so every
  // greater one does).
  bool rejects_every_move() {
    const bool claimed = certified.rejects_every_move();
    if (claimed) {
      const std::span<const std::int32_t> current = exact.solution;
      std::vector<std::int32_t> moved(current.begin(), current.end());
      const float fo = evaluate_blend(*exact.instance, moved);
      const move_mask& mask = certified.allowed_mask();
      for (std::size_t entry = 0; entry < 2 * moved.size(); ++entry) {
        if (!mask.allows(static_cast<std::int32_t>(entry))) {
          continue;
        }
        const std::size_t pile = entry / 2;
        moved[pile] += entry % 2 == 1 ? 1 : -1;
        const float fo_after = evaluate_blend(*exact.instance, moved);
        moved[pile] = current[pile];
        const float delta = fo_difference(fo_after, fo);
        if (delta < 0.0f || metropolis_takes_exactly(delta, temperature, 1)) {
          detail::report_differing_answer("rejects_every_move");
        }
      }
    }
    return claimed;
  }

  const move_mask& allowed_mask() const { return certified.allowed_mask(); }

  fo_value fo_after(const pile_move& move) {
    fo_value after{certified.fo_after(move), exact.fo_after(move)};
    return after;
  }

  delta_value delta(const pile_move& move, fo_value& after, fo_value& before) {
    return {certified.delta(move, after.certified, before.certified),
            exact.delta(move, after.exact, before.exact)};
  }

  bool negative(const delta_value& delta) {
    const bool taken = detail::agreed(certified.negative(delta.certified),
                                      exact.negative(delta.exact), "negative");
    return taken;
  }

  bool metropolis_takes(const delta_value& delta, const metropolis_level& level,
                        std::uint32_t step) {
    const bool taken =
        detail::agreed(certified.metropolis_takes(delta.certified, level, step),
                       exact.metropolis_takes(delta.exact, level, step), "metropolis_takes");
    return taken;
  }

  void keep(const pile_move& move, const fo_value& before, fo_value& after) {
    certified.keep(move, before.certified, after.certified);
    exact.keep(move, before.exact, after.exact);
  }

  bool below(fo_value& fo, fo_value& fo_star) {
    const bool taken = detail::agreed(certified.below(fo.certified, fo_star.certified),
                                      exact.below(fo.exact, fo_star.exact), "below");
    return taken;
  }

  float exact_best(fo_value& fo_star) {
    const float value = detail::agreed(certified.exact_best(fo_star.certified),
                                       exact.exact_best(fo_star.exact), "exact_best");
    return value;
  }
};

}  // namespace tolvane
