// A result as two CSV tables for a spreadsheet, in the dialect of the instance's own CSV files
// (separator, decimal mark, byte order mark and line ends): the blend (pile, lots, mass,
// share) and the quality of every parameter against its references, with its deviation and
// status. A text cell that a spreadsheet would take for a formula (one starting with =, +, -,
// @, a tab or a carriage return) is led by an apostrophe, so the spreadsheet shows it as text;
// numbers stay numbers.
#pragma once

#include <string>

#include "cli/result.hpp"

namespace tolvane {

inline constexpr const char* blend_csv_name = "blend.csv";
inline constexpr const char* quality_csv_name = "quality.csv";

// Columns pile, lots, mass, share; one row per pile, in file order.
std::string blend_csv(const blend_summary& summary, const csv_dialect& dialect);

// Columns parameter, unit, obtained, then the model's references (target for the target model;
// min, max for the band model, and target after them when some parameter has one), deviation,
// status. A reference a parameter lacks is an empty field.
std::string quality_csv(const blend_summary& summary, penalty_model model,
                        const csv_dialect& dialect);

// A float as the shortest decimal that reads back as the same float, never in exponent form,
// with the dialect's decimal mark.
std::string csv_number(float value, const csv_dialect& dialect);

}  // namespace tolvane
