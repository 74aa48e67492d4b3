/*
 * Builds the JSON tree of a finished command from small helpers that each return one part, with
 * result_json putting them together and add_anneal adding keys when annealing runs exist. Data
 * flows one way, from the loaded instance and the summary into the tree; nothing is judged or
 * recomputed here, numbers are at most widened and free text is made valid UTF-8. A missing
 * reference value leaves its key out, while a missing verdict or mass miss is an explicit null.
 * The limits model's JSON also uses valid_utf8, search_json and verdict_json, so changing them
 * changes both layouts.
 */
#include "cli/json_result.hpp"

#include <ctime>

#include "loader/text.hpp"

namespace tolvane {
namespace {

// The widened value is exact but prints with the digits of the double: 0.1f comes out as
// 0.10000000149011612, not 0.1.
double wide(float value) {
  return static_cast<double>(value);
}

const char* model_name(penalty_model model) {
  return model == penalty_model::band ? "band" : "target";
}

nlohmann::json settings_json(const loaded_instance& loaded) {
  return {
      {"lot_mass", loaded.instance.lot_mass},
      {"demand_weight", wide(loaded.instance.demand_weight)},
      {"search", search_json(loaded.search)},
  };
}

nlohmann::json blend_json(const blend_summary& summary) {
  // Starting from array() makes an empty list print as [], where a default json value would print
  // as null.
  nlohmann::json rows = nlohmann::json::array();
  for (const pile_row& row : summary.piles) {
    rows.push_back({{"pile", row.pile},
                    {"lots", row.lots},
                    {"capacity", row.capacity},
                    {"left", row.left},
                    {"mass", row.mass},
                    {"share", wide(row.share)}});
  }
  return rows;
}

nlohmann::json quality_json(const blend_summary& summary) {
  nlohmann::json rows = nlohmann::json::array();
  for (const quality_row& row : summary.quality) {
    nlohmann::json item = {
        {"parameter", row.parameter}, {"unit", row.unit}, {"obtained", wide(row.obtained)}};
    // The tests ask whether a reference is set, not what it is worth, so a target of 0 is still
    // written.
    if (row.target) {
      item["target"] = wide(*row.target);
    }
    if (row.min) {
      item["min"] = wide(*row.min);
    }
    if (row.max) {
      item["max"] = wide(*row.max);
    }
    item["deviation"] = wide(row.deviation);
    item["status"] = status_word(row.status);
    rows.push_back(std::move(item));
  }
  return rows;
}

// Adds its keys to an object that already exists. Seeds and runs are filled in the same loop, so
// seeds[k] is the seed of runs[k]. The total trials and evaluations are taken from the outcome's
// own tally, not summed here.
void add_anneal(nlohmann::json& object, const anneal_outcome& outcome) {
  nlohmann::json seeds = nlohmann::json::array();
  nlohmann::json runs = nlohmann::json::array();
  for (const run_record& run : outcome.runs) {
    seeds.push_back(run.seed);
    runs.push_back({{"seed", run.seed},
                    {"fo", wide(run.fo)},
                    {"initial_temperature", wide(run.initial_temperature)},
                    {"trials", run.tally.trials},
                    {"exact_evaluations", run.tally.evaluations},
                    {"time_s", run.time_s}});
  }
  nlohmann::json levels = nlohmann::json::array();
  for (const level_point& level : outcome.levels) {
    levels.push_back({{"temperature", wide(level.temperature)},
                      {"fo", wide(level.fo)},
                      {"best_fo", wide(level.best_fo)}});
  }
  object["seeds"] = std::move(seeds);
  object["best_run"] = outcome.best_run;
  object["runs"] = std::move(runs);
  object["levels"] = std::move(levels);
  object["trials"] = outcome.tally.trials;
  object["exact_evaluations"] = outcome.tally.evaluations;
}

}  // namespace

// A text the loader does not check, the path as given and the name taken from its stem, as
// valid UTF-8: each ill-formed sequence as U+FFFD, as the replacing dump writes it. Every name
// the loader reads from a file is valid UTF-8 already.
std::string valid_utf8(const std::string& bytes) {
  if (!loading::invalid_utf8_at(bytes)) {
    return bytes;
  }
  // The default handler of dump throws on ill-formed bytes, hence the replacing one. Dumping also
  // adds quotes and escapes, and parsing the text again takes them off.
  return nlohmann::json::parse(
             nlohmann::json(bytes).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
      .get<std::string>();
}

nlohmann::json search_json(const search_settings& search) {
  return {
      {"probe_trials", search.probe_trials},
      {"start_temperature", wide(search.start_temperature)},
      {"heating_factor", wide(search.heating_factor)},
      {"acceptance_ratio", wide(search.acceptance_ratio)},
      {"trials_per_temperature", search.trials_per_temperature},
      {"final_temperature", wide(search.final_temperature)},
      {"cooling_factor", wide(search.cooling_factor)},
  };
}

std::string utc_date_now() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  // gmtime_r fills the local struct, not the static buffer that gmtime shares between threads.
  gmtime_r(&now, &parts);
  char text[32];
  // The Z is a literal, true only because the fields are in UTC. The text takes 20 characters and
  // its null, well within 32.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

nlohmann::json mass_json(const std::optional<mass_miss>& miss) {
  if (!miss) {
    return nullptr;
  }
  return {{"obtained", miss->obtained},
          {"side", side_name(miss->side)},
          {"limit", miss->limit},
          {"by", miss->by}};
}

nlohmann::json misses_json(const verdict& judged) {
  nlohmann::json misses = nlohmann::json::array();
  for (const limit_miss& miss : judged.misses) {
    misses.push_back({{"parameter", miss.parameter},
                      {"obtained", miss.obtained},
                      {"side", side_name(miss.side)},
                      {"limit", miss.limit},
                      {"by", miss.by}});
  }
  return misses;
}

nlohmann::json verdict_json(const verdict& judged) {
  // in_specification stays null unless the model has limits, so a reader can tell "not judged"
  // from a false verdict.
  nlohmann::json object = {{"in_specification", nullptr},
                           {"misses", misses_json(judged)},
                           {"mass", mass_json(judged.mass)},
                           {"text", verdict_text(judged)}};
  if (judged.has_limits) {
    object["in_specification"] = judged.in_specification();
  }
  return object;
}

// result.loaded is dereferenced at once and must be set; result.anneal may be null, which leaves
// the annealing keys out.
nlohmann::json result_json(const command_result& result) {
  const loaded_instance& loaded = *result.loaded;
  const blend_summary& summary = result.summary;
  // The default nlohmann object sorts its keys, so the order written here does not reach the
  // output. generic_string gives the path with forward slashes on every platform.
  nlohmann::json object = {
      {"format", "tolvane-result"},
      {"version", 1},
      {"command", result.command},
      {"verdict", verdict_json(summary.judged)},
      {"instance",
       {{"name", valid_utf8(loaded.name)},
        {"file", valid_utf8(loaded.file.generic_string())},
        {"model", model_name(loaded.instance.penalty_model)},
        {"piles", loaded.instance.pile_count},
        {"parameters", loaded.instance.parameter_count}}},
      {"settings", settings_json(loaded)},
      {"date", result.date},
      {"blend", blend_json(summary)},
      {"quality", quality_json(summary)},
      {"fo", wide(summary.fo)},
      {"mass",
       {{"lots", summary.total_lots},
        {"produced", summary.produced},
        {"requested", summary.requested},
        {"short", summary.short_of_request},
        {"under_delivered", summary.under_delivered}}},
  };
  if (result.anneal != nullptr) {
    add_anneal(object, *result.anneal);
  }
  object["time_s"] = result.time_s;
  return object;
}

}  // namespace tolvane
