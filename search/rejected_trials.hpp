// The trials of a blend that no trial can leave but by a draw of u = 0, drawn in a batch.
//
// When every move the annealing's rule allows from the current blend is one that no draw
// rejects less than every positive draw of u does (the kernel says so for the level, from
// certified bounds), a trial changes nothing but the generator's position, until a trial draws
// u = 0: its direction and pile until the move is allowed, then u, and the move undone. Those
// words are scanned here straight from the generator's buffer: whether the attempt that would
// start at each word is allowed is worked out for the whole buffer at once (the words are
// independent of one another), and the walk from attempt to attempt is then an index step of two
// words, or three when the attempt is allowed and its trial ends. A drawn trial loop would
// branch on each attempt, and a cooled blend (some piles at 0 or at capacity) refuses every
// sixth to every second one, at random.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "search/random.hpp"

namespace tolvane {

// The moves the rule allows from a blend of up to most_piles piles, bit 2 x pile + direction
// (1 adds a lot, 0 removes one), in words of 64 bits: the two bits of a pile never straddle
// two words. Fixed storage; the bits past the blend's piles are 0.
struct move_mask {
  static constexpr std::int32_t most_piles = 256;
  static constexpr std::size_t word_count = 2 * most_piles / 64;
  std::array<std::uint64_t, word_count> words{};

  bool allows(std::int32_t entry) const {
    const auto bit = static_cast<std::uint32_t>(entry);
    return ((words[bit / 64] >> (bit % 64)) & 1U) != 0;
  }
  bool allows(std::int32_t pile, std::int32_t direction) const {
    return allows(2 * pile + direction);
  }
  // The pile's two bits: bit 0 its removal, bit 1 its addition.
  void set_pile(std::int32_t pile, std::uint64_t moves) {
    const auto bit = static_cast<std::uint32_t>(2 * pile);
    std::uint64_t& word = words[bit / 64];
    word = (word & ~(std::uint64_t{3} << (bit % 64))) | (moves << (bit % 64));
  }
  // Calls visit(entry) for every allowed move, in order of entries, while it returns true;
  // whether every call did.
  template <typename Visit>
  bool every_allowed(std::int32_t pile_count, Visit visit) const {
    const auto used = (static_cast<std::size_t>(pile_count) * 2 + 63) / 64;
    for (std::size_t w = 0; w < used; ++w) {
      for (std::uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
        if (!visit(static_cast<std::int32_t>(64 * w) + std::countr_zero(bits))) {
          return false;
        }
      }
    }
    return true;
  }
  friend bool operator==(const move_mask&, const move_mask&) = default;
};

// Whether the attempt that would start at each word of the generator's buffer is allowed, for
// one set of allowed moves, kept from one batch to the next while the words and the moves are
// the same.
struct rejected_trials_scan {
  std::uint64_t refills = ~std::uint64_t{0};
  move_mask allowed;
  std::size_t from = detail::mt19937_32::state_size;
  // attempt[k]: the direction of word k and the pile of word k + 1 make an allowed move.
  std::array<std::uint8_t, detail::mt19937_32::state_size> attempt;
};

// Draws the trials of a blend whose allowed moves (`allowed`) are
// all rejected by every positive u, exactly as the annealing's trials would draw them, up to
// `most` trials; stops before a trial whose u is 0, and before a trial that would reach past
// the generator's buffer, leaving its words undrawn for the caller to draw in full. Returns the
// trials drawn.
inline std::int32_t draw_rejected_trials(rejected_trials_scan& scan, const move_mask& allowed,
                                         const draw_bound& piles, std::int32_t most) {
  const std::uint32_t* const buffer_end = detail::generator.words_end();
  const std::uint32_t* const words = detail::generator.unread();
  const std::uint32_t* const buffer = buffer_end - detail::mt19937_32::state_size;
  const auto start = static_cast<std::size_t>(words - buffer);
  const auto count = static_cast<std::size_t>(buffer_end - buffer);
  if (scan.refills != detail::generator.refills() || scan.allowed != allowed || start < scan.from) {
    for (std::size_t k = start; k + 1 < count; ++k) {
      const std::uint32_t pile = remainder_of(buffer[k + 1], piles);
      const std::uint32_t direction = buffer[k] & 1U;
      scan.attempt[k] = static_cast<std::uint8_t>(allowed.allows(
          2 * static_cast<std::int32_t>(pile) + static_cast<std::int32_t>(direction)));
    }
    scan.refills = detail::generator.refills();
    scan.allowed = allowed;
    scan.from = start;
  }
  std::int32_t drawn = 0;
  std::size_t k = start;
  while (drawn < most && k + 3 <= count) {
    const std::uint32_t ends = scan.attempt[k];
    // An allowed attempt's u is the word after its pile; the trial of u = 0 is the caller's.
    // (Worked out for every attempt, and joined without a branch: whether an attempt is
    // allowed is as good as random.)
    const auto zero =
        static_cast<std::uint32_t>((buffer[k + 2] >> 1U) % detail::uniform_steps == 0);
    if ((ends & zero) != 0) {
      break;
    }
    drawn += static_cast<std::int32_t>(ends);
    k += 2 + ends;
  }
  detail::generator.read_to(buffer + k);
  return drawn;
}

}  // namespace tolvane
