/*
 * Solves an instance again under each row of a table of overridden values and gathers the answers
 * as JSON rows. Both ways of reading the inputs end in check_scenarios, which tries every row
 * before anything is solved. run_scenarios then loads each scenario afresh from the texts, hands
 * it to the planner of its model and, when realisations are asked for, judges the blend again on
 * drawn grades. The rows go under sweep_header as a whole sweep, or into a part that carries a
 * digest of the inputs and options. merge_sweep_parts takes parts back only when digest, header,
 * dialect and slices agree, and returns each row to its index.
 */
#include "cli/sweep.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "cli/json_result.hpp"
#include "cli/limits_result.hpp"
#include "cli/limits_runs.hpp"
#include "cli/optimum_process.hpp"
#include "cli/optimum_result.hpp"
#include "cli/parallel_runs.hpp"
#include "cli/result.hpp"
#include "cli/runs.hpp"
#include "cli/solver_process.hpp"
#include "loader/text.hpp"
#include "model/evaluation.hpp"
#include "model/limits.hpp"
#include "optimum/limits_mip.hpp"
#include "optimum/mip.hpp"
#include "search/phase_draws.hpp"

namespace tolvane {
namespace {

// Differs from the "tolvane-sweep" that sweep_header writes, so a whole sweep given to the merge
// is refused as not being a part.
constexpr std::string_view part_format = "tolvane-sweep-part";

// The merge takes this number alone; a part without a version reads as 0 and is refused too.
constexpr int part_version = 1;

// The seed of a scenario's first run: its instance's, else 1, as the optimum takes it.
std::uint32_t first_seed(const loaded_instance& loaded) {
  return loaded.seed.value_or(1);
}

// What a run of the scenario needs beyond what the loader checks, or the reason it cannot run.
std::optional<std::string> cannot_run(const loaded_instance& loaded, const sweep_options& options) {
  // The limits model needs at least one pile whose least take does not pass its most; without one
  // there is no blend to look for, and the scenario is refused before any solve.
  if (loaded.limits) {
    const limits_instance& instance = *loaded.limits;
    bool any_gives = false;
    for (std::int32_t j = 0; j < instance.pile_count; ++j) {
      any_gives = any_gives || least_take(instance, j) <= most_take(instance, j);
    }
    if (!any_gives) {
      return "nenhuma pilha pode dar lotes: todas ficam fora (max_take 0, ou min_take acima do "
             "estoque ou do max_take); nao ha mistura a buscar";
    }
  }
  // With the optimum a single annealing run gives the solver its start, so options.runs is not
  // counted and only one seed is used.
  const std::int64_t runs = options.optimum ? 1 : options.runs;
  // Added in 64 bits, so that the sum cannot wrap round: seed 4294967295 with 2 runs gives
  // 4294967296, which is refused, while with 1 run it gives 4294967295 and passes.
  const std::int64_t last = std::int64_t{first_seed(loaded)} + runs - 1;
  if (last > std::numeric_limits<std::uint32_t>::max()) {
    return "as sementes " + std::to_string(first_seed(loaded)) + " a " + std::to_string(last) +
           " passam de 4294967295";
  }
  return std::nullopt;
}

std::string scenario_label(const override_row& row) {
  return "cenario \"" + loading::one_line(row.key) + "\": ";
}

// Checks every scenario; all their problems at once.
void check_scenarios(const sweep_inputs& inputs, const sweep_options& options) {
  // The problems are gathered and thrown once at the end, so a user can mend the whole table in
  // one go; no scenario is solved while any of them is refused.
  std::vector<load_problem> problems;
  // One error covers all the rows, so it has one kind: a single file that could not be read turns
  // it to unreadable_file, whatever the other rows' problems are.
  load_failure kind = load_failure::unusable_data;
  const std::string file = inputs.scenarios.file.string();
  for (const override_row& row : inputs.scenarios.rows) {
    try {
      // Loaded only to be checked and then dropped; run_scenarios applies the same overrides and
      // loads again.
      const loaded_instance loaded = load_overridden(inputs.texts, row.values);
      if (const std::optional<std::string> reason = cannot_run(loaded, options)) {
        problems.push_back({file, row.line, 0, scenario_label(row) + *reason});
      }
    } catch (const load_error& failure) {
      if (failure.kind == load_failure::unreadable_file) {
        kind = failure.kind;
      }
      // Copied by value, as the caught error is const and each message gets its scenario's label
      // in front.
      for (load_problem problem : failure.problems) {
        problem.message = scenario_label(row) + problem.message;
        problems.push_back(std::move(problem));
      }
    }
  }
  if (!problems.empty()) {
    throw load_error(kind, std::move(problems));
  }
}

// The keys of a result's JSON a row keeps: the blend's numbers, none of the run's time.
nlohmann::json kept(const nlohmann::json& result, std::initializer_list<const char*> keys) {
  // A key the result lacks is left out of the row rather than written as null.
  nlohmann::json row = nlohmann::json::object();
  for (const char* key : keys) {
    if (result.contains(key)) {
      row[key] = result[key];
    }
  }
  return row;
}

// applied.previous runs parallel to row.values: entry i holds what value i replaced. Both must
// therefore come from the same apply_overrides call.
nlohmann::json changes_json(const override_row& row, const overridden_texts& applied) {
  nlohmann::json changes = nlohmann::json::array();
  for (std::size_t i = 0; i < row.values.size(); ++i) {
    const override_value& value = row.values[i];
    nlohmann::json change = {
        {"name",
         valid_utf8(value.target.field.empty() ? value.target.name
                                               : value.target.name + "." + value.target.field)},
        {"to", valid_utf8(value.value)}};
    // "from" is null when there was no earlier value to replace.
    change["from"] = applied.previous[i] ? nlohmann::json(valid_utf8(*applied.previous[i]))
                                         : nlohmann::json(nullptr);
    changes.push_back(std::move(change));
  }
  return changes;
}

// Each scenario's solve runs in a child process of its own (cli/optimum_process.hpp), so the
// solves run at once on the threads without sharing the solver's static state, and a fault
// of one leaves its scenario the best blend known before (the annealing's start at least).
// A solver that died before any blend was known leaves the scenario nothing to give.
void refuse_no_blend(search_end end, const std::string& reason) {
  // Both planners call this before they read the guarded result, so the code after it can count on
  // a blend.
  if (end == search_end::no_blend) {
    throw sweep_run_error("optimum: o resolvedor falhou (" + reason +
                          ") antes de achar uma mistura");
  }
}

// A row whose solver died says how, for the status and its message.
void add_failure(nlohmann::json& row, search_end end, const std::string& reason) {
  // Writes into the row's "optimum" object, so it must come after that object is assigned; called
  // earlier, its reason would be overwritten.
  if (end == search_end::solver_died) {
    row["optimum"]["reason"] = reason;
  }
}

// Plans one scenario of the model without limits_instance. The row is the return value; the blend
// also goes out through `blend`, which uncertainty_json needs in order to judge it on other
// grades.
nlohmann::json band_row(const loaded_instance& loaded, const sweep_options& options,
                        std::vector<std::int64_t>& blend) {
  const std::uint32_t seed = first_seed(loaded);
  if (options.optimum) {
    mip_options mip;
    mip.time_limit_s = options.time_limit_s;
    // One thread for each solve, as the scenarios themselves already run side by side on
    // options.threads.
    mip.threads = 1;
    // The solver starts from the blend of one annealing run on the scenario's first seed.
    mip.start = anneal_run(loaded, seed, nullptr, nullptr).blend;
    guarded_mip guarded;
    try {
      guarded = guarded_mip_optimum(loaded.instance, mip);
    } catch (const mip_error& failure) {
      // The solver's own error becomes a sweep_run_error, the type this code throws for a scenario
      // that fails while running.
      throw sweep_run_error(std::string("optimum: ") + failure.what());
    }
    refuse_no_blend(guarded.end, guarded.reason);
    const mip_result& optimum = guarded.result;
    blend.assign(optimum.blend.begin(), optimum.blend.end());
    const command_result result{
        "optimum", &loaded, summarize_blend(loaded, optimum.blend, optimum.fo), "", nullptr, 0.0};
    // The annealing branch below keeps the same keys, so rows of both methods share these columns.
    nlohmann::json row = kept(result_json(result), {"verdict", "fo", "mass", "quality", "blend"});
    row["seed"] = seed;
    const nlohmann::json found = optimum_json(optimum, optimum_method::mip, guarded.end);
    // `found` is const, and its operator[] does not create a missing key: optimum_json has to
    // provide these three.
    row["optimum"] = {
        {"status", found["status"]}, {"bound", found["bound"]}, {"gap", found["gap"]}};
    add_failure(row, guarded.end, guarded.reason);
    return row;
  }
  anneal_settings settings;
  settings.first_seed = seed;
  settings.runs = options.runs;
  // Runs within a scenario go one after another; the parallel work is between scenarios.
  settings.jobs = 1;
  const anneal_outcome outcome = anneal_runs(loaded, settings);
  const run_record& best = outcome.runs[outcome.best_run];
  blend.assign(best.blend.begin(), best.blend.end());
  const command_result result{"anneal", &loaded, summarize_blend(loaded, best.blend, best.fo),
                              "",       nullptr, 0.0};
  nlohmann::json row = kept(result_json(result), {"verdict", "fo", "mass", "quality", "blend"});
  row["seed"] = seed;
  // "seed" is where the runs began and "best_seed" is the seed of the run that won, so that run
  // can be repeated alone.
  row["best_seed"] = best.seed;
  return row;
}

// The limits model's counterpart of band_row, with the same signature, since run_scenarios picks
// one of the two by pointer. It anneals first in either mode: the runs are the answer itself, or a
// single run is the optimum's start.
nlohmann::json limits_row(const loaded_instance& loaded, const sweep_options& options,
                          std::vector<std::int64_t>& blend) {
  const std::uint32_t seed = first_seed(loaded);
  // The array behind an initializer_list lives as long as this variable, so both calls of kept
  // below can read it.
  const std::initializer_list<const char*> keys = {"verdict", "violation", "objective",
                                                   "mass",    "quality",   "blend"};
  limits_outcome outcome;
  try {
    outcome = limits_runs(loaded, seed, options.optimum ? 1 : options.runs, 1);
  } catch (const std::invalid_argument& refusal) {
    // A refusal of the instance's values arrives as std::invalid_argument; the file's name is
    // added, for the message to say which instance it concerns.
    throw sweep_run_error(loaded.file.string() + ": " + refusal.what());
  }
  if (options.optimum) {
    limits_mip_options mip;
    mip.time_limit_s = options.time_limit_s;
    mip.threads = 1;
    // In this mode limits_runs was asked for one run, so the front is the only one.
    mip.start = outcome.runs.front().blend;
    guarded_limits guarded;
    try {
      guarded = guarded_limits_optimum(*loaded.limits, mip);
    } catch (const limits_mip_error& failure) {
      throw sweep_run_error(std::string("optimum: ") + failure.what());
    }
    refuse_no_blend(guarded.end, guarded.reason);
    const limits_mip_result& optimum = guarded.result;
    blend = optimum.blend;
    nlohmann::json row =
        kept(limits_json("optimum", loaded, summarize_limits(loaded, optimum.blend), ""), keys);
    row["seed"] = seed;
    // The status needs both facts: whether the solver proved its blend and how its process ended.
    row["optimum"] = {{"status", optimum_status_name(optimum.proven, guarded.end)},
                      {"bound", optimum.bound},
                      {"gap", optimum.gap}};
    add_failure(row, guarded.end, guarded.reason);
    return row;
  }
  const limits_record& best = outcome.runs[outcome.best_run];
  blend = best.blend;
  nlohmann::json row =
      kept(limits_json("anneal", loaded, summarize_limits(loaded, best.blend), ""), keys);
  row["seed"] = seed;
  row["best_seed"] = best.seed;
  return row;
}

// The draws of the grades: realisation r, pile j, parameter i give one standard normal number
// of their own (a counter-based generator, SplitMix64 over the three, then Box-Muller), so a
// draw depends on its place alone: every scenario meets the same realisations, and neither
// the threads nor the order change them.
constexpr std::uint64_t draw_seed = 0x746f6c76616e6531ULL;

// One SplitMix64 step taken from state x.
std::uint64_t mixed(std::uint64_t x) {
  return splitmix64_mix(x + splitmix64_step);
}

double normal_draw(std::uint64_t r, std::uint64_t j, std::uint64_t i) {
  // Each place is mixed before the next is folded in, so their order counts. A plain XOR of the
  // three would give pile 1, parameter 2 and pile 2, parameter 1 the same draw.
  const std::uint64_t key = mixed(mixed(mixed(draw_seed ^ r) ^ j) ^ i);
  const std::uint64_t a = mixed(key);
  // Box-Muller needs two uniform numbers; the second comes from the same key, changed by a
  // constant, so the draw still depends on r, j and i alone.
  const std::uint64_t b = mixed(key ^ 0x5851f42d4c957f2dULL);
  constexpr double unit = 1.0 / 9007199254740992.0;               // 2^-53
  // The shift keeps 53 bits, which a double holds exactly. Adding 1 keeps u1 above 0, where the
  // logarithm would be infinite; the smallest u1, 2^-53, bounds the draw at about 8.57 deviations
  // either way.
  const double u1 = static_cast<double>((a >> 11U) + 1U) * unit;  // (0, 1]
  const double u2 = static_cast<double>(b >> 11U) * unit;         // [0, 1)
  constexpr double two_pi = 6.283185307179586;
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(two_pi * u2);
}

// The instance's grades as drawn for realisation r: each file's grade plus its deviation times
// the draw, never below 0 (a grade is a share or a content) nor past the loader's magnitude.
void draw_grades(loaded_instance& loaded, const std::vector<double>& base,
                 const grade_deviations& deviations, std::uint64_t r) {
  // Starts from `base` and not from the grades now in `loaded`, so realisations do not pile up on
  // one another.
  const std::size_t parameters = loaded.parameters.size();
  for (std::size_t j = 0; j < loaded.pile_names.size(); ++j) {
    for (std::size_t i = 0; i < parameters; ++i) {
      // Grades and deviations lie pile after pile: with 3 parameters, pile 2 and parameter 1 are
      // at 2 * 3 + 1 = 7.
      const std::size_t at = j * parameters + i;
      double grade = base[at];
      // A deviation of 0 leaves the file's grade untouched, without a draw or a clamp.
      if (deviations.sd[at] > 0.0) {
        // For example, grade 2.0 with deviation 1.5 and a draw of -2 gives -1.0, which is raised
        // to 0.
        grade = std::clamp(grade + deviations.sd[at] * normal_draw(r, j, i), 0.0, max_magnitude);
      }
      if (loaded.limits) {
        loaded.limits->quality[at] = grade;
      } else {
        // This model holds its grades as float, so the drawn value is rounded here.
        loaded.instance.quality[static_cast<std::int32_t>(j)][static_cast<std::int32_t>(i)] =
            static_cast<float>(grade);
      }
    }
  }
}

// Copies the grades out in the layout draw_grades reads. A float widened to double and narrowed
// again is unchanged, so a grade with no deviation goes back exactly as it was.
std::vector<double> grades_of(const loaded_instance& loaded) {
  const std::size_t parameters = loaded.parameters.size();
  std::vector<double> grades(loaded.pile_names.size() * parameters);
  for (std::size_t j = 0; j < loaded.pile_names.size(); ++j) {
    for (std::size_t i = 0; i < parameters; ++i) {
      grades[j * parameters + i] =
          loaded.limits
              ? loaded.limits->quality[j * parameters + i]
              : static_cast<double>(loaded.instance.quality[static_cast<std::int32_t>(j)]
                                                           [static_cast<std::int32_t>(i)]);
    }
  }
  return grades;
}

// A blend judged on the instance's present grades: each average, whether it meets its limits
// (a parameter without limits always does), and whether the blend meets every limit.
struct judged_blend {
  // uncertainty_json indexes both vectors by parameter, so they need one entry for each parameter,
  // in the instance's order.
  std::vector<double> averages;
  std::vector<bool> meets;
  bool compliant = false;
};

// Reads the grades at present in `loaded`, so it has to follow draw_grades for the same
// realisation.
judged_blend judge(const loaded_instance& loaded, const std::vector<std::int64_t>& blend) {
  judged_blend judged;
  if (loaded.limits) {
    const limits_summary summary = summarize_limits(loaded, blend);
    for (const limits_quality_row& row : summary.quality) {
      judged.averages.push_back(row.obtained);
      // With neither a minimum nor a maximum there is nothing to miss, so the parameter counts as
      // met whatever its status.
      judged.meets.push_back((!row.min && !row.max) || row.status == quality_status::inside);
    }
    judged.compliant = summary.judged.in_specification();
    return judged;
  }
  // The functions of this model take 32-bit lots, while the sweep carries both models' blends in
  // 64 bits.
  const std::vector<std::int32_t> lots(blend.begin(), blend.end());
  // The objective is evaluated anew, because the one the planner found belongs to the grades it
  // planned on.
  const blend_summary summary =
      summarize_blend(loaded, lots, evaluate_blend(loaded.instance, lots));
  for (const quality_row& row : summary.quality) {
    judged.averages.push_back(static_cast<double>(row.obtained));
    judged.meets.push_back(row.status == quality_status::inside);
  }
  judged.compliant = summary.judged.in_specification();
  return judged;
}

// The value of rank ceil(q N) among the N sorted values (the nearest-rank percentile).
double percentile(const std::vector<double>& sorted, std::size_t percent) {
  // Adding 99 before the division rounds up: 10 percent of 25 values is (250 + 99) / 100 = 3, the
  // third smallest. The values must be in ascending order and there must be at least one, as the
  // lowest rank is 1.
  const std::size_t rank = std::max<std::size_t>(1, (percent * sorted.size() + 99) / 100);
  return sorted[rank - 1];
}

// Redraws the grades in `loaded` for each realisation and leaves the last draw there, so the
// caller must have taken all it needs from the instance before.
nlohmann::json uncertainty_json(loaded_instance& loaded, const std::vector<std::int64_t>& chosen,
                                const sweep_options& options, const grade_deviations& deviations,
                                nlohmann::json (*plan)(const loaded_instance&, const sweep_options&,
                                                       std::vector<std::int64_t>&)) {
  // Taken before the first draw, while `loaded` still has the file's grades.
  const std::vector<double> base = grades_of(loaded);
  const std::size_t parameters = loaded.parameters.size();
  // Outside the limits and band models there is nothing to comply with, so the shares are given as
  // null, not as a number that would mislead.
  const bool has_limits = loaded.limits || loaded.instance.penalty_model == penalty_model::band;
  std::vector<std::vector<double>> averages(parameters);
  std::vector<std::size_t> meets(parameters, 0);
  std::size_t compliant = 0;
  sweep_options replanning = options;
  replanning.realisations = 0;
  // Must be above 0: the shares are divided by it and the percentiles need a value. run_scenarios
  // calls here only in that case.
  const auto count = static_cast<std::uint64_t>(options.realisations);
  for (std::uint64_t r = 0; r < count; ++r) {
    draw_grades(loaded, base, deviations, r);
    // Without replanning the same chosen blend meets every realisation; with it, this copy is
    // replaced by a blend planned on the drawn grades.
    std::vector<std::int64_t> blend = chosen;
    if (options.replan) {
      // Only the blend is wanted and the row is dropped. Each realisation costs a full plan: with
      // the optimum, 200 realisations and a 10 s limit can take some 2000 s of solving for one
      // scenario.
      static_cast<void>(plan(loaded, replanning, blend));
    }
    const judged_blend judged = judge(loaded, blend);
    for (std::size_t i = 0; i < parameters; ++i) {
      averages[i].push_back(judged.averages[i]);
      meets[i] += judged.meets[i] ? 1U : 0U;
    }
    // Counted by realisation, because it does not follow from the parameters' own shares: two
    // parameters each met in 9 of 10 realisations may be met together in only 8.
    compliant += judged.compliant ? 1U : 0U;
  }
  const double n = static_cast<double>(count);
  nlohmann::json per_parameter = nlohmann::json::array();
  for (std::size_t i = 0; i < parameters; ++i) {
    // percentile reads by rank, so the averages are sorted first; the realisations' order is lost
    // here, and nothing later needs it.
    std::sort(averages[i].begin(), averages[i].end());
    per_parameter.push_back(
        {{"parameter", valid_utf8(loaded.parameters[i].name)},
         {"p10", percentile(averages[i], 10)},
         {"p50", percentile(averages[i], 50)},
         {"p90", percentile(averages[i], 90)},
         {"meets_share", has_limits ? nlohmann::json(static_cast<double>(meets[i]) / n)
                                    : nlohmann::json(nullptr)}});
  }
  return {{"compliant_share", has_limits ? nlohmann::json(static_cast<double>(compliant) / n)
                                         : nlohmann::json(nullptr)},
          {"parameters", std::move(per_parameter)}};
}

std::string hex(std::span<const unsigned char> bytes) {
  // Two digits for each byte, the high half first, so byte 10 gives "0a" and the length is twice
  // the bytes'.
  constexpr std::string_view digits = "0123456789abcdef";
  std::string text;
  for (const unsigned char byte : bytes) {
    text += digits[byte >> 4U];
    text += digits[byte & 15U];
  }
  return text;
}

// The characters are written as strings of one character, the form dialect_of asks for when a part
// is read back; the two must change together.
nlohmann::json dialect_json(const csv_dialect& dialect) {
  return {{"separator", std::string(1, dialect.separator)},
          {"decimal", std::string(1, dialect.decimal)},
          {"byte_order_mark", dialect.byte_order_mark},
          {"crlf", dialect.crlf}};
}

// Reads back what dialect_json wrote, or gives nothing if a field is absent, of the wrong type or
// outside the allowed characters.
std::optional<csv_dialect> dialect_of(const nlohmann::json& object) {
  if (!object.is_object()) {
    return std::nullopt;
  }
  const auto one_of = [](const nlohmann::json& value,
                         std::string_view allowed) -> std::optional<char> {
    // The type is tested first, since get<std::string> throws on a value that is not a string.
    if (!value.is_string() || value.get<std::string>().size() != 1 ||
        allowed.find(value.get<std::string>()[0]) == std::string_view::npos) {
      return std::nullopt;
    }
    return value.get<std::string>()[0];
  };
  // A missing key yields null, which fails the tests like any other wrong value instead of
  // throwing.
  const std::optional<char> separator = one_of(object.value("separator", nlohmann::json()), ",;\t");
  const std::optional<char> decimal = one_of(object.value("decimal", nlohmann::json()), ".,");
  const nlohmann::json bom = object.value("byte_order_mark", nlohmann::json());
  const nlohmann::json crlf = object.value("crlf", nlohmann::json());
  if (!separator || !decimal || !bom.is_boolean() || !crlf.is_boolean()) {
    return std::nullopt;
  }
  return csv_dialect{*separator, *decimal, bom.get<bool>(), crlf.get<bool>()};
}

}  // namespace

sweep_inputs read_sweep_inputs(const std::filesystem::path& instance_file,
                               const std::filesystem::path& scenarios_file,
                               const sweep_options& options,
                               const std::optional<std::filesystem::path>& deviations_file) {
  sweep_inputs inputs;
  inputs.texts = read_instance_texts(instance_file);
  // The base instance comes first, because the scenario table and the deviations are both read
  // against it.
  inputs.base = load_texts(inputs.texts);
  inputs.scenarios = read_override_table(scenarios_file, scenario_column, inputs.base);
  // run_scenarios and sweep_header dereference the deviations whenever options.realisations is
  // above 0, so a caller that asks for realisations has to give them.
  if (deviations_file) {
    inputs.deviations = read_grade_deviations(*deviations_file, inputs.base);
  }
  check_scenarios(inputs, options);
  return inputs;
}

sweep_inputs sweep_inputs_from(instance_texts texts, std::string_view scenarios_text,
                               std::string_view scenarios_name, const sweep_options& options,
                               std::optional<std::string_view> deviations_text) {
  sweep_inputs inputs;
  // `texts` is moved from here, so the base is loaded from inputs.texts. The order of the steps is
  // that of read_sweep_inputs.
  inputs.texts = std::move(texts);
  inputs.base = load_texts(inputs.texts);
  inputs.scenarios =
      override_table_from_text(scenarios_text, scenarios_name, scenario_column, inputs.base);
  if (deviations_text) {
    inputs.deviations = grade_deviations_from_text(*deviations_text, "sd.csv", inputs.base);
  }
  check_scenarios(inputs, options);
  return inputs;
}

std::vector<nlohmann::json> run_scenarios(const sweep_inputs& inputs, const sweep_options& options,
                                          std::span<const std::size_t> indexes) {
  // Rows follow `indexes`, not the table: for indexes 1 and 4, rows[0] is scenario 1 and rows[1]
  // is scenario 4. sweep_part_json relies on this pairing.
  std::vector<nlohmann::json> rows(indexes.size());
  run_in_parallel(
      static_cast<std::int32_t>(indexes.size()), options.threads,
      [&](std::int32_t i) {
        const override_row& row = inputs.scenarios.rows[indexes[static_cast<std::size_t>(i)]];
        // Forks wait for this thread's work (cli/solver_process.hpp): the child of another
        // thread's solve must not be made while this one holds a lock.
        const solver_work_scope work;
        // Declared after `work`, so it and the locals below are destroyed while the thread still
        // counts as at work. It must also precede the plan, whose child process sees the name.
        const solver_task_scope task(row.key);
        const overridden_texts applied = apply_overrides(inputs.texts, row.values);
        // Each scenario has an instance of its own, which uncertainty_json can overwrite without
        // touching another thread's.
        loaded_instance loaded = load_texts(applied.texts);
        // The same planner serves the scenario and, when replanning, each of its realisations.
        const auto plan = loaded.limits ? &limits_row : &band_row;
        std::vector<std::int64_t> blend;
        nlohmann::json result = plan(loaded, options, blend);
        if (options.realisations > 0) {
          // Comes after the plan, since the draws replace the grades that `result` was computed
          // from.
          result["uncertainty"] =
              uncertainty_json(loaded, blend, options, *inputs.deviations, plan);
        }
        result["scenario"] = valid_utf8(row.key);
        result["line"] = row.line;
        result["changes"] = changes_json(row, applied);
        return result;
      },
      [&](std::int32_t i, nlohmann::json result) {
        // Each i has its own element in a vector already at full size, so the order in which
        // scenarios finish does not show in the result.
        rows[static_cast<std::size_t>(i)] = std::move(result);
      });
  return rows;
}

// Works from the sweep's JSON alone, so it serves a merged sweep as well as one run in a single
// go.
sweep_standing sweep_standing_of(const nlohmann::json& sweep) {
  sweep_standing standing;
  const auto rows = sweep.find("scenarios");
  if (rows == sweep.end() || !rows->is_array()) {
    return standing;
  }
  for (const nlohmann::json& row : *rows) {
    // Rows of an annealing sweep have no "optimum" and count neither as failed nor as unproven.
    if (!row.is_object() || !row.contains("optimum") || !row["optimum"].is_object()) {
      continue;
    }
    const nlohmann::json& optimum = row["optimum"];
    // A row without a status reads as an empty one and falls among the not proven.
    const std::string status = optimum.value("status", std::string());
    const std::string scenario = row.contains("scenario") && row["scenario"].is_string()
                                     ? row["scenario"].get<std::string>()
                                     : std::string();
    if (status == "failed") {
      standing.failed.push_back("cenario \"" + loading::one_line(scenario) +
                                "\": o resolvedor falhou (" +
                                loading::one_line(optimum.value("reason", std::string())) +
                                "); a mistura dada e a melhor achada antes da falha, nao provada");
    } else if (status != "proven") {
      // Whatever is neither "failed" nor "proven" lands here, a solve stopped by its time limit
      // with an unproven blend included.
      ++standing.not_proven;
    }
  }
  return standing;
}

// The merge compares headers for equality, so only what is the same for all slices may go in: a
// thread count or a time of running here would make parts of one sweep refuse each other.
nlohmann::json sweep_header(const sweep_inputs& inputs, const sweep_options& options) {
  const loaded_instance& base = inputs.base;
  std::string model = "limits";
  if (!base.limits) {
    model = base.instance.penalty_model == penalty_model::band ? "band" : "target";
  }
  nlohmann::json parameters = nlohmann::json::array();
  for (const parameter_info& parameter : base.parameters) {
    parameters.push_back(
        {{"parameter", valid_utf8(parameter.name)}, {"unit", valid_utf8(parameter.unit)}});
  }
  nlohmann::json piles = nlohmann::json::array();
  for (const std::string& pile : base.pile_names) {
    piles.push_back(valid_utf8(pile));
  }
  nlohmann::json columns = nlohmann::json::array();
  for (const std::string& column : inputs.scenarios.columns) {
    columns.push_back(valid_utf8(column));
  }
  nlohmann::json header = {
      {"format", "tolvane-sweep"},
      {"version", 1},
      {"command", "sweep"},
      {"method", options.optimum ? "optimum" : "anneal"},
      {"instance",
       {{"name", valid_utf8(base.name)},
        {"file", valid_utf8(base.file.generic_string())},
        {"model", model},
        {"piles", piles},
        {"parameters", parameters}}},
      {"scenarios_file", valid_utf8(inputs.scenarios.file.generic_string())},
      {"columns", columns},
  };
  if (options.realisations > 0) {
    // The deviations must be present here, as in run_scenarios.
    header["uncertainty"] = {{"realisations", options.realisations},
                             {"replan", options.replan},
                             {"sd_file", valid_utf8(inputs.deviations->file.generic_string())}};
  }
  if (options.optimum) {
    // A limit of 0 or less is written as null; the annealing gives its number of runs instead, as
    // no time limit reaches it.
    header["time_limit_s"] =
        options.time_limit_s > 0 ? nlohmann::json(options.time_limit_s) : nlohmann::json(nullptr);
  } else {
    header["runs"] = options.runs;
  }
  return header;
}

nlohmann::json sweep_json(nlohmann::json header, std::vector<nlohmann::json> rows) {
  nlohmann::json scenarios = nlohmann::json::array();
  for (nlohmann::json& row : rows) {
    // The rows are moved in the order given, so they must already stand in the table's order.
    scenarios.push_back(std::move(row));
  }
  header["scenarios"] = std::move(scenarios);
  return header;
}

// Identifies what can change the results: the files' names and bytes and the options. The thread
// count is left out, so slices run with different thread counts still merge.
std::string sweep_digest(const sweep_inputs& inputs, const sweep_options& options) {
  std::string message = "tolvane-sweep 1\n";
  const auto add = [&message](std::string_view name, std::string_view bytes) {
    // Each field is its name, its length and its bytes, parted by zero bytes. The length marks
    // where a field ends: without it, "ab" then "c" and "a" then "bc" could run together into the
    // same message.
    message += name;
    message += '\0';
    message += std::to_string(bytes.size());
    message += '\0';
    message += bytes;
  };
  add("instance", inputs.texts.file.generic_string());
  add("instance-bytes", inputs.texts.toml);
  add("piles", inputs.texts.piles_file.generic_string());
  add("piles-bytes", inputs.texts.piles);
  add("requirements", inputs.texts.requirements_file.generic_string());
  add("requirements-bytes", inputs.texts.requirements);
  add("scenarios", inputs.scenarios.file.generic_string());
  add("scenarios-bytes", inputs.scenarios.bytes);
  add("method", options.optimum ? "optimum" : "anneal");
  // An option the method ignores goes in empty, so a different --runs value does not set apart two
  // parts of an optimum sweep.
  add("runs", options.optimum ? "" : std::to_string(options.runs));
  add("time-limit", options.optimum ? nlohmann::json(options.time_limit_s).dump() : "");
  add("realisations", std::to_string(options.realisations));
  add("replan", options.replan ? "yes" : "no");
  add("sd", inputs.deviations ? inputs.deviations->file.generic_string() : "");
  add("sd-bytes", inputs.deviations ? inputs.deviations->bytes : "");

  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // EVP_Digest returns 1 on success and sets `length`, which is 32 for SHA-256; the rest of the
  // buffer is not part of the digest.
  if (EVP_Digest(message.data(), message.size(), digest.data(), &length, EVP_sha256(), nullptr) !=
      1) {
    throw sweep_run_error("SHA-256: a biblioteca de criptografia falhou");
  }
  return hex(std::span<const unsigned char>(digest.data(), length));
}

std::vector<std::size_t> slice_indexes(std::size_t count, std::size_t slice, std::size_t slices) {
  std::vector<std::size_t> indexes;
  // Deals the scenarios out in turn: of 7 in 3 slices, slice 0 gets 0, 3 and 6, slice 1 gets 1 and
  // 4, slice 2 gets 2 and 5. A slice at or past the count is empty. `slices` must not be 0, or k
  // would never advance.
  for (std::size_t k = slice; k < count; k += slices) {
    indexes.push_back(k);
  }
  return indexes;
}

// `indexes` and `rows` must be those of one run_scenarios call, since row i is stored under
// indexes[i].
nlohmann::json sweep_part_json(const sweep_inputs& inputs, const sweep_options& options,
                               std::size_t slice, std::size_t slices,
                               std::span<const std::size_t> indexes,
                               const std::vector<nlohmann::json>& rows) {
  nlohmann::json kept_rows = nlohmann::json::array();
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    kept_rows.push_back({{"index", indexes[i]}, {"row", rows[i]}});
  }
  return {{"format", part_format},
          {"version", part_version},
          {"digest", sweep_digest(inputs, options)},
          {"slice", slice},
          {"slices", slices},
          {"scenarios", inputs.scenarios.rows.size()},
          {"dialect", dialect_json(inputs.scenarios.dialect)},
          {"header", sweep_header(inputs, options)},
          {"rows", std::move(kept_rows)}};
}

merged_sweep merge_sweep_parts(std::span<const sweep_part_text> parts) {
  // Everything after the reading loop uses the first part, so there has to be one.
  if (parts.empty()) {
    throw sweep_merge_error("--merge: nenhuma parte dada");
  }
  struct read_part {
    // Points into the caller's span, for the names in messages; it is used only during this call.
    const sweep_part_text* source;
    nlohmann::json object;
    std::size_t slice;
  };
  std::vector<read_part> read;
  for (const sweep_part_text& part : parts) {
    // With exceptions turned off, text that is not JSON gives a discarded value, which is refused
    // below with the part's name.
    nlohmann::json object = nlohmann::json::parse(part.text, nullptr, false);
    // Always throws, so the code after each check can rely on what was checked.
    const auto refuse = [&part](const std::string& why) {
      throw sweep_merge_error(loading::one_line(part.name) + ": " + why);
    };
    // The object test comes before value(), which throws on anything else.
    if (object.is_discarded() || !object.is_object() || object.value("format", "") != part_format) {
      refuse("nao e uma parte de varredura (tolvane sweep --slice I/N --part ARQUIVO)");
    }
    if (object.value("version", 0) != part_version) {
      refuse("parte da versao " + object.value("version", nlohmann::json()).dump() +
             "; esta versao le a " + std::to_string(part_version));
    }
    // On a non-const object operator[] adds a null for a missing key, so an absent field fails the
    // type tests below. Such insertions do not move the other members, so these references stay
    // good.
    const nlohmann::json& slices = object["slices"];
    const nlohmann::json& slice = object["slice"];
    const nlohmann::json& count = object["scenarios"];
    // The order matters: types are tested before the numbers are read, and slices is known to be
    // above 0 before slice_indexes steps by it. The cap on the count bounds the vector made for
    // the rows at the end.
    if (!slices.is_number_unsigned() || !slice.is_number_unsigned() ||
        !count.is_number_unsigned() || slices.get<std::size_t>() == 0 ||
        slice.get<std::size_t>() >= slices.get<std::size_t>() || !object["digest"].is_string() ||
        !object["header"].is_object() || !object["rows"].is_array() ||
        !dialect_of(object["dialect"]) || count.get<std::size_t>() > max_override_rows) {
      refuse("a parte esta incompleta ou foi alterada");
    }
    const std::vector<std::size_t> expected = slice_indexes(
        count.get<std::size_t>(), slice.get<std::size_t>(), slices.get<std::size_t>());
    const nlohmann::json& rows = object["rows"];
    // The rows must be exactly those the slice owes, in order. This also proves each index below
    // the count, which the final placement relies on.
    bool rows_match = rows.size() == expected.size();
    for (std::size_t i = 0; rows_match && i < rows.size(); ++i) {
      rows_match = rows[i].is_object() && rows[i]["index"].is_number_unsigned() &&
                   rows[i]["index"].get<std::size_t>() == expected[i] && rows[i]["row"].is_object();
    }
    if (!rows_match) {
      refuse("as linhas da parte nao sao as da fatia " + slice.dump() + "/" + slices.dump());
    }
    if (!read.empty()) {
      // Comparing with the first part is enough, as equality with it makes all parts equal to each
      // other.
      const nlohmann::json& first = read.front().object;
      const std::string& first_name = loading::one_line(read.front().source->name);
      if (object["digest"] != first["digest"] || object["header"] != first["header"] ||
          object["dialect"] != first["dialect"]) {
        refuse("nao e da mesma varredura que " + first_name +
               ": os arquivos ou as opcoes que mudam os resultados diferem (o resumo SHA-256 "
               "das entradas nao confere)");
      }
      if (slices != first["slices"] || count != first["scenarios"]) {
        refuse("a varredura foi dividida em " + slices.dump() + " fatias, e " + first_name +
               " em " + first["slices"].dump());
      }
      // A slice given twice is refused even if both copies are identical, so each row has a single
      // source.
      for (const read_part& other : read) {
        if (other.slice == slice.get<std::size_t>()) {
          refuse("a fatia " + slice.dump() + "/" + slices.dump() + " ja veio em " +
                 loading::one_line(other.source->name));
        }
      }
    }
    // Read before the object is moved, as `slice` refers into it.
    const std::size_t slice_number = slice.get<std::size_t>();
    read.push_back({&part, std::move(object), slice_number});
  }
  const std::size_t slices = read.front().object["slices"].get<std::size_t>();
  std::vector<std::size_t> missing;
  for (std::size_t s = 0; s < slices; ++s) {
    if (std::none_of(read.begin(), read.end(),
                     [s](const read_part& part) { return part.slice == s; })) {
      missing.push_back(s);
    }
  }
  if (!missing.empty()) {
    std::string list;
    // The message names at most ten slices: with 13 missing it lists ten and ends in " e mais 3".
    for (std::size_t i = 0; i < missing.size() && i < 10; ++i) {
      list += (i > 0 ? ", " : "") + std::to_string(missing[i]) + "/" + std::to_string(slices);
    }
    if (missing.size() > 10) {
      list += " e mais " + std::to_string(missing.size() - 10);
    }
    throw sweep_merge_error(
        "--merge: " + std::string(missing.size() == 1 ? "falta a fatia " : "faltam as fatias ") +
        list + " da varredura de " + loading::one_line(read.front().source->name));
  }
  const std::size_t count = read.front().object["scenarios"].get<std::size_t>();
  // No row stays null: each slice is present once with all its rows, and together the slices cover
  // the table, as 3 + 2 + 2 rows cover 7 scenarios.
  std::vector<nlohmann::json> rows(count);
  for (read_part& part : read) {
    for (nlohmann::json& entry : part.object["rows"]) {
      rows[entry["index"].get<std::size_t>()] = std::move(entry["row"]);
    }
  }
  merged_sweep merged;
  // Every part's dialect was checked while it was read, so this second reading has a value.
  merged.dialect = *dialect_of(read.front().object["dialect"]);
  // The header equals every other part's, so the first one stands for all, and the result has the
  // form of a sweep run in one go.
  merged.sweep = sweep_json(std::move(read.front().object["header"]), std::move(rows));
  return merged;
}

}  // namespace tolvane
