// A result as one JSON object (format "tolvane-result", version 1), the form other programs
// read: the HTML report is fed the same object. Field names are stable and documented in the
// README. Every float is the program's 32-bit value widened to double.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "cli/result.hpp"
#include "cli/runs.hpp"

namespace tolvane {

struct command_result {
  std::string_view command;  // "anneal", "evaluate", "optimum"
  const loaded_instance* loaded = nullptr;
  blend_summary summary;
  std::string date;                        // when the command started, UTC, ISO 8601
  const anneal_outcome* anneal = nullptr;  // anneal only
  double time_s = 0.0;                     // wall time of the command's work
};

// A text the loader does not check (a path as given, a name taken from its stem) as valid
// UTF-8: each ill-formed sequence as U+FFFD.
std::string valid_utf8(const std::string& bytes);

// The search settings as every result shows them.
nlohmann::json search_json(const search_settings& search);

// The date of now, as "2026-12-24T01:02:03Z".
std::string utc_date_now();

// The limits a verdict misses: [{"parameter", "obtained", "side": "min" | "max", "limit", "by"}].
nlohmann::json misses_json(const verdict& judged);

// The mass's miss: null, or {"obtained", "side": "min" | "max", "limit", "by"}.
nlohmann::json mass_json(const std::optional<mass_miss>& miss);

// {"in_specification": true | false | null (a model without limits), "misses": [{"parameter",
// "obtained", "side": "min" | "max", "limit", "by"}], "mass": null | {"obtained", "side",
// "limit", "by"}, "text": the line the text result starts with}.
nlohmann::json verdict_json(const verdict& judged);

// The whole object: format, version, command, verdict, instance, settings, date, blend, quality,
// fo, mass, time_s; for an annealing also seeds, best_run, runs, levels, trials and
// exact_evaluations. A caller with more to say (the optimum) adds its own fields to it.
nlohmann::json result_json(const command_result& result);

}  // namespace tolvane
