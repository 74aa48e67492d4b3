// The printed lines: every line and heading the dialogue, the command and tolvane-optimum show
// of a blend and of a run, each spelled here once. Numbers are printed by the C conversions
// ("%f" of a float widened to double, "%i").
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string_view>

#include "model/instance.hpp"

namespace tolvane {

// Which of the search's own lines a text shows: a line at every new best, and the best
// blend's pile and quality lines before the search returns.
struct print_switches {
  bool report_progress = false;
  bool report_inside_search = false;
};

void print_pile_line(std::ostream& out, std::int32_t pile_number, std::int32_t lots);
void print_quality_line(std::ostream& out, std::int32_t parameter_number, float required,
                        float obtained);
// Ends with a tab and no line break: the next menu's leading line break ends it.
void print_quantity_line(std::ostream& out, std::int32_t requested, std::int32_t produced);

// The same two lines for instances whose piles and parameters are named (the tolvane command):
// the pile line with a label of its own in place of "Pilha <number>", the quality line with
// the parameter's name in place of its number, and "-" for a parameter without a required
// value.
void print_pile_line(std::ostream& out, std::string_view pile_label, std::int32_t lots);
void print_quality_line(std::ostream& out, std::string_view parameter,
                        std::optional<float> required, float obtained);

// Pile lines, then quality lines (required beside obtained, computed afresh into
// `obtained`); returns the blend's total of lots.
std::int32_t print_blend_report(std::ostream& out, const blend_instance& instance,
                                std::span<const std::int32_t> solution, std::span<float> obtained);

// "Funcao objetivo = fo", a line of its own.
void print_objective_line(std::ostream& out, float fo);

// The heading of a random start, then its objective line.
void print_random_start_result(std::ostream& out, float fo);

// "Temperatura Inicial = t", after a line break.
void print_initial_temperature_line(std::ostream& out, float initial_temperature);

// "fo_star = f": the search's line at a new best.
void print_new_best_line(std::ostream& out, float fo_star);

// The heading of an annealing run, then its best fo.
void print_annealing_result(std::ostream& out, float fo_star);

// The heading of an exact optimum: proven, or the best found when a limit ended the search.
void print_optimum_heading(std::ostream& out, bool proven);

}  // namespace tolvane
