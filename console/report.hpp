// The report lines: a blend pile by pile, its quality beside the required quality, and its mass.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string_view>

#include "model/instance.hpp"

namespace tolvane {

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

}  // namespace tolvane
