// The result of a blend in the limits model, computed once from its evaluation: the blend pile
// by pile, each parameter's average against its limits and target, the violation and the
// objective, the mass against the request and the window, and the verdict. The text, JSON and
// CSV outputs read them from here.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "cli/result.hpp"
#include "loader/instance_file.hpp"
#include "model/limits.hpp"

namespace tolvane {

struct limits_pile_row {
  std::string pile;
  std::int64_t lots = 0;
  std::int64_t capacity = 0;
  std::int64_t left = 0;     // capacity - lots
  std::int64_t wet_t = 0;    // lots x lot_mass
  double mass = 0.0;         // t in the instance's basis
  double share = 0.0;        // of the blend's lots
  double tonnes_left = 0.0;  // what stays in the pile: left lots, and the stock out of lots
};

struct limits_quality_row {
  std::string parameter;
  std::string unit;
  double obtained = 0.0;
  std::optional<double> min;
  std::optional<double> max;
  std::optional<double> target;
  double weight = 1.0;
  double violation = 0.0;  // relative, as the model counts it
  // Within the limits, below min or above max; a parameter with a target and no limits is
  // judged against its target.
  quality_status status = quality_status::inside;
  bool dry = false;  // averaged over dry mass
};

struct limits_summary {
  std::vector<std::int64_t> blend;
  std::vector<limits_pile_row> piles;
  std::vector<limits_quality_row> quality;
  limits_score score;
  std::int64_t total_lots = 0;
  std::int64_t wet_mass = 0;
  double mass = 0.0;  // in the basis
  double mass_violation = 0.0;
  double short_of_request = 0.0;  // request - mass when positive
  bool under_delivered = false;   // short by more than one lot's mass
  verdict judged;
};

// A parameter's status: within its limits, below min or above max; one with a target and no
// limits is judged against its target.
quality_status limits_status(const limits_quality_row& row);

// Tonnes as the lines print them: to the tonne (a dry mass is rarely whole).
std::string tonnes_text(double tonnes);

// One parameter's line: its average, its limits and target when set, and its status.
void print_limits_quality_row(std::ostream& out, const limits_quality_row& row);

// The mass line: the mass in its basis, the lots, the request and the window when set.
void print_limits_mass(std::ostream& out, double mass, mass_basis basis, std::int64_t total_lots,
                       std::int64_t requested_quantity, std::optional<std::int64_t> min_quantity,
                       std::optional<std::int64_t> max_quantity);

// Everything the outputs show of `blend`, a blend that keeps the instance's rules.
limits_summary summarize_limits(const loaded_instance& loaded, std::span<const std::int64_t> blend);

// The lines of a blend: the verdict, then `note` when given (what the optimum proved), the
// piles, the parameters, the score and the mass.
void print_limits_blend(std::ostream& out, const loaded_instance& loaded,
                        const limits_summary& summary, std::string_view note = {});

// The result's JSON object in the layout of result_json (format, version, command, instance,
// settings, date, verdict, blend, quality, mass), with violation and objective in place of fo.
nlohmann::json limits_json(std::string_view command, const loaded_instance& loaded,
                           const limits_summary& summary, const std::string& date);

std::string limits_blend_csv(const limits_summary& summary, const csv_dialect& dialect);
std::string limits_quality_csv(const limits_summary& summary, const csv_dialect& dialect);

}  // namespace tolvane
