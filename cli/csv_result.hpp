// A result as three CSV tables for a spreadsheet, in the dialect of the instance's own CSV
// files (separator, decimal mark, byte order mark and line ends): the verdict (a row per limit
// missed), the blend (pile, lots, mass, share, the tonnes left) and the quality of every
// parameter against its references, with its deviation and status. A text cell that a
// spreadsheet would take for a formula (one starting with =, +, -, @, a tab or a carriage
// return) is led by an apostrophe, so the spreadsheet shows it as text; numbers stay numbers.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "cli/result.hpp"

namespace tolvane {

inline constexpr const char* verdict_csv_name = "verdict.csv";
inline constexpr const char* blend_csv_name = "blend.csv";
inline constexpr const char* quality_csv_name = "quality.csv";

// Columns verdict ("atendida", "nao atendida" or "sem limites", the same on every row), of
// ("parameter" or "mass"), parameter, obtained, side ("min" or "max"), limit, by: one row per
// limit missed, the parameters' in order and the mass window's last; one row of the verdict
// alone, its other fields empty, when nothing is missed.
std::string verdict_csv(const verdict& judged, const csv_dialect& dialect);

// Columns pile, lots, mass, share, left_mass (the tonnes the pile keeps: capacity - lots, times
// the lot mass); one row per pile, in file order.
std::string blend_csv(const blend_summary& summary, const csv_dialect& dialect);

// Columns parameter, unit, obtained, then the model's references (target for the target model;
// min, max for the band model, and target after them when some parameter has one), deviation,
// status. A reference a parameter lacks is an empty field.
std::string quality_csv(const blend_summary& summary, penalty_model model,
                        const csv_dialect& dialect);

// A float as the shortest decimal that reads back as the same float, never in exponent form,
// with the dialect's decimal mark.
std::string csv_number(float value, const csv_dialect& dialect);

// The pieces of every table: a text field (a name, a unit, a status; never a number), led by an
// apostrophe when a spreadsheet would read it as a formula and quoted as it needs; a row ended
// as the dialect ends lines; the table's start (a byte order mark when the file had one).
std::string csv_field(std::string_view cell, const csv_dialect& dialect);
void add_csv_row(std::string& out, std::initializer_list<std::string> fields,
                 const csv_dialect& dialect);
std::string csv_table_start(const csv_dialect& dialect);

// A double as the shortest decimal that reads back as the same double, never in exponent
// form, with the dialect's decimal mark, quoted where that mark is the separator too.
std::string csv_double(double value, const csv_dialect& dialect);

}  // namespace tolvane
