// The result of a schedule, computed once from its evaluation: the plan period by period and
// pile by pile, each period's averages with their statuses and verdict, and the stock each
// pile keeps after each period. The text, JSON and CSV outputs (and the page, through the JSON)
// read them from here.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "cli/limits_result.hpp"
#include "cli/result.hpp"
#include "loader/schedule_file.hpp"
#include "model/schedule.hpp"

namespace tolvane {

struct schedule_period_summary {
  std::string name;
  std::vector<std::int64_t> lots;       // per pile
  std::vector<std::int64_t> wet_t;      // per pile: lots x lot_mass
  std::vector<std::int64_t> left_lots;  // per pile, after the period
  std::vector<double> left_t;           // per pile: left lots in t, and the stock out of lots
  std::vector<limits_quality_row> quality;
  limits_score score;
  std::int64_t total_lots = 0;
  double mass = 0.0;  // in the basis
  std::int64_t requested_quantity = 0;
  std::optional<std::int64_t> min_quantity;
  std::optional<std::int64_t> max_quantity;
  verdict judged;
};

struct schedule_summary {
  schedule_plan plan;
  std::vector<schedule_period_summary> periods;
  limits_score score;
  double consistency = 0.0;
  std::int32_t periods_missing = 0;  // periods whose blend misses a limit
};

// Everything the outputs show of an allowed plan.
schedule_summary summarize_schedule(const loaded_schedule& loaded,
                                    std::span<const std::int64_t> plan);

// "Limites atendidos em todos os periodos", or "Limites nao atendidos em 2 de 12 periodos: S05,
// S09".
std::string schedule_verdict_text(const schedule_summary& summary);

// The lines of a plan: the verdict, the lots of every period and pile (with each period's lots
// and mass), each period's verdict, averages and mass, the stock left after every period, and
// the score.
void print_schedule(std::ostream& out, const loaded_schedule& loaded,
                    const schedule_summary& summary);

// The short lines of a plan beside another (the greedy plan's): its verdict, each period's
// verdict and the score.
void print_schedule_brief(std::ostream& out, const schedule_summary& summary);

// The result's JSON object, format "tolvane-schedule", version 1 (docs/schedule.md).
nlohmann::json schedule_json(const loaded_schedule& loaded, const schedule_summary& summary,
                             const std::string& date);
// The brief of a plan (verdict, score, each period's verdict) for the greedy plan beside it.
nlohmann::json schedule_brief_json(const schedule_summary& summary);

// The tables of --csv, in the dialect of the periods' file.
inline constexpr const char* schedule_plan_csv_name = "plan.csv";
inline constexpr const char* schedule_quality_csv_name = "quality.csv";
inline constexpr const char* schedule_stock_csv_name = "stock.csv";
inline constexpr const char* schedule_verdict_csv_name = "verdict.csv";
std::string schedule_plan_csv(const loaded_schedule& loaded, const schedule_summary& summary);
std::string schedule_quality_csv(const loaded_schedule& loaded, const schedule_summary& summary);
std::string schedule_stock_csv(const loaded_schedule& loaded, const schedule_summary& summary);
std::string schedule_verdict_csv(const loaded_schedule& loaded, const schedule_summary& summary);

}  // namespace tolvane
