// The MIP models of `tolvane optimum` in the LP format, for another solver to read:
//
// - the planner's model (`--write-lp`): the fo of evaluate_blend in real arithmetic, every
//   coefficient written to 17 significant digits, so that it reads back as the very double
//   (the float qualities and references widened exactly, the model's own weights 10, 1 and
//   0.01, the lot mass, the demand weight and the requested mass). Its optimum is the best
//   blend in real arithmetic, which is the planner's best wherever the float roundings of the
//   evaluation do not split or join two blends' values;
// - the certifying model (`--write-certifying-lp`): the one the command's own search solves
//   first, whose value bounds every blend's float fo from below (optimum/mip.md). CBC writes
//   it by name into a private folder, and the text comes back for the command's one writer
//   (whole_file.hpp), which puts it in place.
#pragma once

#include <string>

#include "model/instance.hpp"

namespace tolvane {

// The planner's model of the instance in real arithmetic, in the LP format that CBC, and the
// other solvers that read CPLEX's LP files, take.
//
// Columns: x1..xN the lots of each pile (integers within the capacities), `lots` their sum,
// and per parameter i, q_i = sum_j x_j quality_ji. The target model adds g_i = R_i lots - q_i
// and d_i >= |0.01 g_i|, and minimises lot_mass sum_i d_i + demand_weight m_dev; the band
// model adds lo_i = L_i lots - q_i, hi_i = U_i lots - q_i, a binary z_i that is 1 exactly
// when the average lies above L_i (lo_i <= 0; the average on L_i may take either, and takes 0
// at the optimum), and p_i at least 0.01 lo_i, 10 (-hi_i), and hi_i when z_i is 1; it
// minimises lot_mass sum_i p_i + demand_weight m_dev. m_dev >= |requested - lot_mass lots|.
// A blend has a lot whenever some pile has one, as the empty blend's fo is worse than every
// other blend's.
std::string real_lp_text(const blend_instance& instance);

// The certifying model's text. Throws output_file_error whose what() is the reason alone, to
// follow "FILE: nao foi possivel gravar: " (a temporary folder that cannot be made, a model
// the solver left cut short, with the system's reason).
std::string certifying_lp_text(const blend_instance& instance);

}  // namespace tolvane
