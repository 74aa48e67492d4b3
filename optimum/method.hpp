// Which exact method settles an instance, and the settling itself: the enumeration of every
// blend (optimum/enumeration.hpp) where it ends within a small budget of work, else the MIP
// (optimum/mip.hpp); the lattice enumeration of every total (the MIP's per-total mode with no
// solver time) when asked for. All three answer the same blend and fo, the first blend in the
// order of find_optimum; the estimate and its figures are in optimum/method.md.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "model/instance.hpp"
#include "optimum/mip.hpp"

namespace tolvane {

enum class optimum_method {
  enumeration,  // every blend evaluated or ruled out by a bound (find_optimum)
  lattice,      // the MIP one total at a time, every total straight to the lattice enumeration
  mip,          // the MIP (mip_optimum, its default options)
};

// "enumeration", "lattice", "mip": the name every output gives.
std::string_view method_name(optimum_method method);
// The method of that name, or none.
std::optional<optimum_method> method_named(std::string_view name);

// The work the enumeration is given, in auto mode, before the other methods take over: steps
// of optimum_options::work_limit, on one thread, so that whether it settles is the same on
// every run (optimum/method.md gives what it costs).
inline constexpr std::uint64_t enumeration_work_budget = std::uint64_t{1} << 21;

// What the choice rests on, worked out from the instance alone, for the record (the command's
// benchmarks print it): the choice itself is the enumeration's work within its budget.
struct method_estimate {
  std::uint64_t blend_count = 0;  // blends within the capacities (the largest count at most)
  // Cells of the enumeration's tables of bounds, (piles + 1) x parameters x (lots + 1), and its
  // units of work, (pile 1's capacity + 1) x (the other piles' lots + 1), at most (lots + 1) x
  // (pile 1's capacity + 1): auto mode does not start an enumeration whose tables or units
  // alone outgrow its budget of work.
  std::uint64_t table_cells = 0;
  std::uint64_t work_units = 0;
  double least_mass_term = 0.0;  // the mass term of the total nearest the requested mass
  double tie_spacing = 0.0;      // the spacing of floats at that mass term
};

method_estimate estimate_method(const blend_instance& instance);

// The method of auto mode once the enumeration has spent its budget unsettled: the MIP, which
// itself takes the target model one total at a time and hands the lattice enumeration the
// totals its bound cannot settle (optimum/method.md gives the figures against the lattice
// alone).
optimum_method choose_optimum_method(const blend_instance& instance);

struct method_options {
  // The method, or none for the choice above (the enumeration first, within its budget).
  std::optional<optimum_method> method;
  // Wall-clock limit of the whole search in seconds; 0 means none.
  double time_limit_s = 0.0;
  // Threads of the chosen method (1 or more); the enumeration of auto mode runs on one.
  std::int32_t threads = 1;
  // The start blend of the lattice and the MIP (typically the annealing's best), asked for only
  // when one of them runs; empty function or empty blend: none.
  std::function<std::vector<std::int32_t>()> start;
  // The MIP's and the lattice's progress (mip_options::progress).
  std::function<void(const mip_progress&)> progress;
  // Runs the MIP or the lattice on the options the method gives them; empty: mip_optimum in
  // this process. The command runs them in a child process (cli/optimum_process.hpp), which a
  // fault inside the solver cannot take down; the enumeration is the program's own code.
  std::function<mip_result(const mip_options&)> solve;
};

struct method_result {
  optimum_method method = optimum_method::mip;
  // The answer in the MIP's terms: for the enumeration, nodes are the blends evaluated, solves
  // and candidates 0.
  mip_result optimum;
};

// The best blend of the instance by the method of `options`. Throws mip_error as mip_optimum
// does, for the lattice asked of a band instance, and for an instance the enumeration is asked
// of and cannot take (no pile, or a capacity below 0).
method_result settle_optimum(const blend_instance& instance, const method_options& options = {});

}  // namespace tolvane
