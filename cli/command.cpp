/*
 * Reads the command line, runs the chosen subcommand and turns its outcome into text, JSON, files
 * and an exit status. run_command binds the options as text to one command_line, and the run_
 * functions parse the values they use, plan the outputs, load the instance and only then search. A
 * loaded instance with limits goes to the limits_ counterpart of evaluate, anneal and optimum, as
 * the two kinds have separate blends and summaries. Each path builds its result as JSON first,
 * since the page is drawn from it, then writes the files, then prints. Failures travel as
 * exceptions to the end of run_command, which gives them their message and status.
 */
#include "cli/command.hpp"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/check.hpp"
#include "cli/command_support.hpp"
#include "cli/csv_result.hpp"
#include "cli/json_result.hpp"
#include "cli/limits_result.hpp"
#include "cli/limits_runs.hpp"
#include "cli/model_file.hpp"
#include "cli/optimum_process.hpp"
#include "cli/optimum_result.hpp"
#include "cli/progress.hpp"
#include "cli/result.hpp"
#include "cli/runs.hpp"
#include "cli/schedule_command.hpp"
#include "cli/sweep_command.hpp"
#include "cli/text_result.hpp"
#include "cli/whole_file.hpp"
#include "console/format.hpp"
#include "loader/instance_file.hpp"
#include "loader/text.hpp"
#include "model/evaluation.hpp"
#include "model/limits.hpp"
#include "optimum/limits_mip.hpp"
#include "optimum/method.hpp"
#include "optimum/mip.hpp"
#include "page/page.hpp"
#include "search/fitted_schedule.hpp"

namespace tolvane {
namespace {

// The bound on a count typed as --runs. A count worked out from --time-limit is assigned without
// going through it.
constexpr std::int64_t most_runs = 10000;
// Bounds --jobs and --threads alike, and also caps the default number of jobs the caller hands in.
constexpr std::int64_t most_jobs = 1024;

// The options as typed, shared by the subcommands of this file; only one subcommand runs per
// command, so anneal and optimum can both bind time_limit. Values stay text so that the run_
// functions judge ranges with the program's own messages, and an absent optional stays distinct
// from an option given an empty value.
struct command_line {
  std::string file;
  std::optional<std::string> seed;
  std::optional<std::string> runs;
  std::optional<std::string> jobs;
  std::optional<std::string> blend;
  std::optional<std::string> csv;
  std::optional<std::string> report;
  std::optional<std::string> time_limit;
  std::optional<std::string> threads;
  std::optional<std::string> write_lp;
  std::optional<std::string> method;
  std::optional<std::string> write_certifying_lp;
  bool json = false;
  bool quiet = false;
  bool trace = false;
};

// Strips spaces and tabs only. The result is a view into the same characters, so it lasts no
// longer than the text it was given; a text of blanks alone comes back empty.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// The lots of --blend, one whole number per pile separated by commas; the count and the
// capacities are checked against the instance later.
std::vector<std::int64_t> blend_entries(const std::string& text) {
  std::vector<std::int64_t> entries;
  std::string_view rest = text;
  // Takes one entry per turn and ends at the one with no comma after it. "40, 0,20" gives 40, 0
  // and 20; "40,0," has a third entry, which is empty and still goes through whole_number.
  for (;;) {
    // Without a comma this is npos, and substr(0, npos) then takes all that is left as the last
    // entry.
    const std::size_t comma = rest.find(',');
    const std::string_view entry = trimmed(rest.substr(0, comma));
    const std::optional<std::int64_t> lots = whole_number(entry);
    if (!lots) {
      // The entries read so far number one less than the position of this one, counted from 1:
      // with two already stored, the message speaks of entry 3.
      throw usage_error{"--blend: a entrada " + std::to_string(entries.size() + 1) + " (" +
                        in_quotes(entry) + ") nao e um numero inteiro de lotes; esperado, por " +
                        "exemplo, --blend 40,0,0,20,32,30"};
    }
    entries.push_back(*lots);
    if (comma == std::string_view::npos) {
      return entries;
    }
    rest.remove_prefix(comma + 1);
  }
}

// Turns the parsed lots into a blend for the band and target models: one entry per pile in file
// order, each from 0 to the pile's capacity. The count is settled first because the loop indexes
// the entries by pile.
std::vector<std::int32_t> checked_blend(const std::vector<std::int64_t>& entries,
                                        const loaded_instance& loaded) {
  const blend_instance& instance = loaded.instance;
  if (entries.size() != static_cast<std::size_t>(instance.pile_count)) {
    throw usage_error{"--blend: " + std::to_string(entries.size()) +
                      (entries.size() == 1 ? " entrada" : " entradas") + ", mas a instancia tem " +
                      std::to_string(instance.pile_count) + " pilhas"};
  }
  std::vector<std::int32_t> blend;
  for (std::int32_t p = 0; p < instance.pile_count; ++p) {
    const std::int64_t lots = entries[static_cast<std::size_t>(p)];
    // Compared in 64 bits, ahead of the narrowing below. Narrowed first, 4294967297 would wrap to
    // 1 and pass as a single lot.
    if (lots < 0 || lots > instance.capacity[p]) {
      throw usage_error{"--blend: a entrada " + std::to_string(p + 1) + " (" +
                        pile_label(loaded.pile_names[static_cast<std::size_t>(p)]) +
                        ") vai de 0 a " + std::to_string(instance.capacity[p]) +
                        " lotes, encontrado " + std::to_string(lots)};
    }
    blend.push_back(static_cast<std::int32_t>(lots));
  }
  return blend;
}

// Loads the instance for the subcommands of this file, turning the loader's problems into the
// failure that run_command reports.
loaded_instance load(const std::string& file) {
  try {
    return load_instance(file);
  } catch (const load_error& problems) {
    throw load_failure_of(problems);
  }
}

// The output files the command line asks for: the result's set (the page of --report, the
// tables of --csv) and the models of --write-lp and --write-certifying-lp, each a path, or `-`
// for standard output.
struct planned_outputs {
  // For the page and for each model, a path and its standard output flag exclude each other:
  // plan_outputs sets one of the two, or neither when the option was not given.
  std::optional<std::filesystem::path> page;
  std::optional<std::filesystem::path> folder;
  std::optional<std::filesystem::path> model;
  std::optional<std::filesystem::path> certifying_model;
  bool page_on_standard_output = false;
  bool model_on_standard_output = false;
  bool certifying_model_on_standard_output = false;

  // Standard output then holds that file alone: the text result is not printed.
  bool standard_output_taken() const {
    // --json is not counted here, so callers test line.json first and ask this only before
    // printing the text result.
    return page_on_standard_output || model_on_standard_output ||
           certifying_model_on_standard_output;
  }
  // Tells whether a model was asked for in either form; the limits optimum uses it to refuse both
  // options with one test.
  bool any_model() const {
    return model || model_on_standard_output || certifying_model ||
           certifying_model_on_standard_output;
  }

  // The contents are left empty because this set serves to check targets before the work;
  // write_result_files builds its own set with the real texts.
  output_set result_set() const {
    output_set set;
    if (page) {
      set.files.push_back({*page, {}});
    }
    if (folder) {
      set.folders.push_back(*folder);
      set.files.push_back({*folder / blend_csv_name, {}});
      set.files.push_back({*folder / quality_csv_name, {}});
      set.files.push_back({*folder / verdict_csv_name, {}});
    }
    return set;
  }
};

// Judges the outputs before any work: `-` where a file goes to standard output, and no two
// things for standard output nor two outputs onto one file (status 64); then every folder and
// target as the writer would (status 73, the true reason).
planned_outputs plan_outputs(const command_line& line) {
  planned_outputs plan;
  // The options that claim standard output, as the user would type them, so that a clash can be
  // told by name.
  std::vector<std::string> on_standard_output;
  if (line.report) {
    refuse_no_file_name("--report", *line.report);
  }
  if (line.write_lp) {
    refuse_no_file_name("--write-lp", *line.write_lp);
  }
  if (line.write_certifying_lp) {
    refuse_no_file_name("--write-certifying-lp", *line.write_certifying_lp);
  }
  // An empty folder joined with a file name is that bare name, so the tables would land in the
  // current folder without the user having named it.
  if (line.csv && line.csv->empty()) {
    throw usage_error{"--csv: o nome da pasta esta vazio"};
  }
  // --json has no field in the plan, yet it claims standard output like the rest and has to take
  // part in the clash test.
  if (line.json) {
    on_standard_output.emplace_back("--json");
  }
  if (line.report) {
    if (*line.report == "-") {
      plan.page_on_standard_output = true;
      on_standard_output.emplace_back("--report -");
    } else {
      plan.page = *line.report;
    }
  }
  if (line.write_lp) {
    if (*line.write_lp == "-") {
      plan.model_on_standard_output = true;
      on_standard_output.emplace_back("--write-lp -");
    } else {
      plan.model = *line.write_lp;
    }
  }
  if (line.write_certifying_lp) {
    if (*line.write_certifying_lp == "-") {
      plan.certifying_model_on_standard_output = true;
      on_standard_output.emplace_back("--write-certifying-lp -");
    } else {
      plan.certifying_model = *line.write_certifying_lp;
    }
  }
  if (line.csv) {
    if (*line.csv == "-") {
      // A folder holds several files, which one stream cannot carry. A folder really called - can
      // still be reached as ./-, which does not equal "-".
      throw usage_error{
          "--csv -: os dois arquivos de uma pasta nao vao para a saida padrao; de uma pasta "
          "(para uma pasta chamada -, --csv ./-)"};
    }
    plan.folder = *line.csv;
  }
  // With --json and --report - the list holds two claims and the command stops here; mixing them
  // would leave neither a readable JSON nor a readable page. Only the first two claims are named,
  // even when there are more.
  if (on_standard_output.size() > 1) {
    throw usage_error{on_standard_output[0] + " e " + on_standard_output[1] +
                      ": a saida padrao leva uma coisa so; grave uma delas num arquivo"};
  }

  // Each path is paired with the option it came from, so that a collision can be told in the
  // user's terms; the tables carry --csv, though their names are fixed here.
  std::vector<named_path> files;
  if (plan.page) {
    files.push_back({"--report", *plan.page});
  }
  if (plan.folder) {
    files.push_back({"--csv", *plan.folder / blend_csv_name});
    files.push_back({"--csv", *plan.folder / quality_csv_name});
    files.push_back({"--csv", *plan.folder / verdict_csv_name});
  }
  if (plan.model) {
    files.push_back({"--write-lp", *plan.model});
  }
  if (plan.certifying_model) {
    files.push_back({"--write-certifying-lp", *plan.certifying_model});
  }
  refuse_same_paths(files, plan.folder);

  // The models and the result are written at different moments, in separate sets, but they are
  // checked together here, so that a bad target is told before the instance is loaded or any
  // search is run.
  output_set everything = plan.result_set();
  if (plan.model) {
    everything.files.push_back({*plan.model, {}});
  }
  if (plan.certifying_model) {
    everything.files.push_back({*plan.certifying_model, {}});
  }
  check_or_fail(everything);
  return plan;
}

// The result's output files, one set, whole or not at all: the HTML page of --report, drawn
// from `object` (the result's JSON as --json prints it), and the three CSV tables in the --csv
// folder (made when missing); then the page on standard output, for --report -.
// The three tables of --csv, each in the dialect of the file it answers.
struct result_tables {
  std::string blend;
  std::string quality;
  std::string verdict;
  std::string optimum;  // optimum.csv, for the optimum of the band and target models alone
};

// Shared by all the models: the callers differ only in how they make the tables. These come as a
// function so that their texts are built only when a CSV folder was asked for. The page is
// rendered before any file is written, so a page that cannot be drawn leaves no tables behind.
void write_result_files(const planned_outputs& plan, const nlohmann::json& object,
                        const std::function<result_tables()>& tables, std::ostream& out,
                        std::ostream& err) {
  // Kept outside the branch because the text is used in one of two places below: in the file set,
  // or on standard output at the end.
  std::string page;
  if (plan.page || plan.page_on_standard_output) {
    try {
      page = render_page(object);
    } catch (const report_error& failure) {
      // A page that cannot be drawn from the program's own JSON is not the user's mistake, so it
      // gets the internal status and not the usage one.
      throw command_failure{internal_status, {failure.what()}};
    }
  }
  output_set set;
  if (plan.page) {
    set.files.push_back({*plan.page, page});
  }
  if (plan.folder) {
    result_tables texts = tables();
    set.folders.push_back(*plan.folder);
    set.files.push_back({*plan.folder / blend_csv_name, std::move(texts.blend)});
    set.files.push_back({*plan.folder / quality_csv_name, std::move(texts.quality)});
    set.files.push_back({*plan.folder / verdict_csv_name, std::move(texts.verdict)});
    // An empty text means that the command has no such table, as with evaluate, anneal and the
    // limits model; the file is then left out of the set and not written empty.
    if (!texts.optimum.empty()) {
      set.files.push_back({*plan.folder / optimum_csv_name, std::move(texts.optimum)});
    }
  }
  if (!set.files.empty()) {
    write_or_fail(set, err);
  }
  // Comes after the files, so that when writing them throws, nothing of the page has reached
  // standard output.
  if (plan.page_on_standard_output) {
    out << page;
  }
}

// The tables for the band and target models. optimum_table is empty by default, which leaves
// optimum.csv out; run_optimum alone passes a text. result.loaded must point to an instance that
// is still alive.
void write_output_files(const planned_outputs& plan, const command_result& result,
                        const nlohmann::json& object, std::ostream& out, std::ostream& err,
                        const std::string& optimum_table = {}) {
  write_result_files(
      plan, object,
      [&result, &optimum_table] {
        const loaded_instance& loaded = *result.loaded;
        // The verdict judges the averages against the requirements' limits: in their file's
        // form.
        return result_tables{
            blend_csv(result.summary, loaded.piles_dialect),
            quality_csv(result.summary, loaded.instance.penalty_model, loaded.requirements_dialect),
            verdict_csv(result.summary.judged, loaded.requirements_dialect), optimum_table};
      },
      out, err);
}

// The same set for a blend of the limits model.
void write_limits_files(const planned_outputs& plan, const loaded_instance& loaded,
                        const limits_summary& summary, const nlohmann::json& object,
                        std::ostream& out, std::ostream& err) {
  // No optimum table is given here, so a limits optimum writes the same three CSV files as its
  // evaluate and anneal.
  write_result_files(
      plan, object,
      [&] {
        return result_tables{limits_blend_csv(summary, loaded.piles_dialect),
                             limits_quality_csv(summary, loaded.requirements_dialect),
                             verdict_csv(summary.judged, loaded.requirements_dialect),
                             {}};
      },
      out, err);
}

// The models of --write-lp (the planner's, in real arithmetic) and --write-certifying-lp,
// each written (or put on standard output) before the search starts, a set of its own.
void write_model(const planned_outputs& plan, const loaded_instance& loaded, std::ostream& out,
                 std::ostream& err) {
  // The path decides first, then the flag; with neither, nothing happens. A model on a path is a
  // file set of its own, apart from the result written after the search.
  const auto put = [&](const std::optional<std::filesystem::path>& file, bool on_standard_output,
                       const std::string& text) {
    if (file) {
      write_or_fail(output_set{{}, {file_text{*file, text}}}, err);
    } else if (on_standard_output) {
      out << text;
    }
  };
  // The guard keeps the model's text from being built when nobody asked for it.
  if (plan.model || plan.model_on_standard_output) {
    put(plan.model, plan.model_on_standard_output, real_lp_text(loaded.instance));
  }
  if (plan.certifying_model || plan.certifying_model_on_standard_output) {
    std::string text;
    // The planner's model, if asked for, has already been put out by now, so a failure here does
    // not take it back.
    try {
      text = certifying_lp_text(loaded.instance);
    } catch (const output_file_error& failure) {
      // The failure is told of the user's target, or of the option itself when the model was bound
      // for standard output and has no path to name.
      const std::string target =
          plan.certifying_model ? plan.certifying_model->string() : "--write-certifying-lp -";
      throw command_failure{cannot_create_status,
                            {target + ": nao foi possivel gravar: " + failure.what()}};
    }
    put(plan.certifying_model, plan.certifying_model_on_standard_output, text);
  }
}

// Uses the steady clock, so a change of the system's time during a search cannot make the duration
// jump or turn negative.
double seconds_since(std::chrono::steady_clock::time_point began) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

void print_json(std::ostream& out, const nlohmann::json& object) {
  // Indents by two and leaves accented letters as they are. With the replace handler, bytes that
  // are not valid UTF-8, as a pile name might hold, become a replacement character; the default
  // handler would throw.
  out << object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

// The lots of --blend for a limits instance: one entry per pile, each within the pile's rules,
// and some lots in all.
std::vector<std::int64_t> checked_limits_blend(const std::vector<std::int64_t>& entries,
                                               const loaded_instance& loaded) {
  // Needs an instance with limits; the callers have tested loaded.limits before coming here.
  const limits_instance& instance = *loaded.limits;
  if (entries.size() != static_cast<std::size_t>(instance.pile_count)) {
    throw usage_error{"--blend: " + std::to_string(entries.size()) +
                      (entries.size() == 1 ? " entrada" : " entradas") + ", mas a instancia tem " +
                      std::to_string(instance.pile_count) + " pilhas"};
  }
  for (std::int32_t p = 0; p < instance.pile_count; ++p) {
    const std::int64_t lots = entries[static_cast<std::size_t>(p)];
    // The pile's rules give a gap that a plain range lacks: with a least take of 5 and a most of
    // 40, the message offers 5 to 40 lots, or 0. When the least is above the most, the range is
    // empty and 0 is all that is left.
    if (!take_allowed(instance, p, lots)) {
      const std::int64_t least = least_take(instance, p);
      const std::int64_t most = most_take(instance, p);
      throw usage_error{"--blend: a entrada " + std::to_string(p + 1) + " (" +
                        pile_label(loaded.pile_names[static_cast<std::size_t>(p)]) + ") " +
                        (least > most ? std::string("so pode ser 0 (a pilha fica de fora)")
                                      : "vai de " + std::to_string(least) + " a " +
                                            std::to_string(most) + " lotes, ou 0") +
                        ", encontrado " + std::to_string(lots)};
    }
  }
  // Runs after the entries have passed one by one, because a row of zeros can satisfy each pile
  // and still be no blend.
  if (!blend_allowed(instance, entries)) {
    throw usage_error{"--blend: a mistura nao tem lotes; de ao menos um lote"};
  }
  // The lots stay in 64 bits here, unlike checked_blend's, as the limits summary takes them in
  // that form.
  return entries;
}

// Numbers the runs from 1 for the reader, while best_run is an index from 0: index 2 is printed as
// run 3. The JSON keeps the index.
void print_limits_runs(std::ostream& out, const limits_outcome& outcome) {
  for (std::size_t i = 0; i < outcome.runs.size(); ++i) {
    const limits_record& run = outcome.runs[i];
    print_format(out,
                 "Execucao %zu\t semente = %u\t Temperatura Inicial = %f\t violacao = %.9g\t "
                 "objetivo = %f\n",
                 i + 1, run.seed, run.initial_temperature, run.score.violation,
                 run.score.objective);
  }
  print_format(out, "Melhor execucao = %zu\t semente = %u\n\n", outcome.best_run + 1,
               outcome.runs[outcome.best_run].seed);
}

// Keeps the order of outcome.runs, so that best_run in the same JSON object indexes this array
// too.
nlohmann::json limits_runs_json(const limits_outcome& outcome) {
  nlohmann::json runs = nlohmann::json::array();
  for (const limits_record& run : outcome.runs) {
    runs.push_back({{"seed", run.seed},
                    {"violation", run.score.violation},
                    {"objective", run.score.objective},
                    {"initial_temperature", run.initial_temperature},
                    {"trials", run.tally.trials},
                    {"time_s", run.time_s}});
  }
  return runs;
}

// Evaluates a given blend with no search. The order matters: time_s goes into the object before
// the files are written, since the page is drawn from that object, and so the time leaves out the
// writing.
int limits_evaluate(const command_line& line, const planned_outputs& outputs,
                    const loaded_instance& loaded, const std::vector<std::int64_t>& entries,
                    const std::string& date, std::chrono::steady_clock::time_point began,
                    std::ostream& out, std::ostream& err) {
  const std::vector<std::int64_t> blend = checked_limits_blend(entries, loaded);
  const limits_summary summary = summarize_limits(loaded, blend);
  nlohmann::json object = limits_json("evaluate", loaded, summary, date);
  object["time_s"] = seconds_since(began);
  write_limits_files(outputs, loaded, summary, object, out, err);
  if (line.json) {
    print_json(out, object);
  } else if (!outputs.standard_output_taken()) {
    print_limits_blend(out, loaded, summary);
  }
  return 0;
}

// A run the search refuses to start (no pile can give a lot) is the instance's fault: told
// of the piles' file, where the rules that leave every pile out are.
limits_outcome run_limits(const loaded_instance& loaded, std::uint32_t first_seed,
                          std::int32_t runs, std::int32_t jobs) {
  // Looks for one pile that can give lots before starting. A pile with a least take of 50 and a
  // most of 40 cannot, and if all are like that there is no blend to start from.
  const limits_instance& instance = *loaded.limits;
  bool any_gives = false;
  for (std::int32_t j = 0; j < instance.pile_count; ++j) {
    any_gives = any_gives || least_take(instance, j) <= most_take(instance, j);
  }
  if (!any_gives) {
    throw command_failure{
        data_status,
        {loaded.piles_file.string() +
         ": nenhuma pilha pode dar lotes: todas ficam fora (max_take 0, ou min_take acima do "
         "estoque ou do max_take); nao ha mistura a buscar"}};
  }
  try {
    // Other refusals by the search are told of the instance file, as the test above has already
    // dealt with the one that belongs to the piles' file.
    return limits_runs(loaded, first_seed, runs, jobs);
  } catch (const std::invalid_argument& refusal) {
    throw command_failure{data_status, {loaded.file.string() + ": " + refusal.what()}};
  }
}

// Runs the limits annealing and reports its best run. The summary, the JSON and the text are all
// taken from the same best blend, so they agree with each other.
int limits_anneal(const command_line& line, const planned_outputs& outputs,
                  const loaded_instance& loaded, const anneal_settings& settings,
                  const std::string& date, std::chrono::steady_clock::time_point began,
                  std::ostream& out, std::ostream& err) {
  const limits_outcome outcome =
      run_limits(loaded, settings.first_seed, settings.runs, settings.jobs);
  // A reference into outcome, which therefore has to stay unchanged until the text is printed.
  const limits_record& best = outcome.runs[outcome.best_run];
  const limits_summary summary = summarize_limits(loaded, best.blend);
  nlohmann::json object = limits_json("anneal", loaded, summary, date);
  nlohmann::json seeds = nlohmann::json::array();
  for (const limits_record& run : outcome.runs) {
    seeds.push_back(run.seed);
  }
  object["seeds"] = std::move(seeds);
  object["best_run"] = outcome.best_run;
  object["runs"] = limits_runs_json(outcome);
  object["trials"] = outcome.tally.trials;
  object["time_s"] = seconds_since(began);
  write_limits_files(outputs, loaded, summary, object, out, err);
  if (line.json) {
    print_json(out, object);
  } else if (!outputs.standard_output_taken()) {
    // A single run has nothing to be compared with, so the table of runs is left out and the
    // closing line gives one seed, not a range.
    if (outcome.runs.size() > 1) {
      print_limits_runs(out, outcome);
    }
    print_limits_blend(out, loaded, summary);
    if (outcome.runs.size() == 1) {
      print_format(out, "\nSemente = %u\n", best.seed);
    } else {
      // The range is read from the first and last runs, so it holds only while outcome.runs stays
      // in the order of the seeds.
      print_format(out, "\nSementes = %u a %u\t melhor = %u\n", outcome.runs.front().seed,
                   outcome.runs.back().seed, best.seed);
    }
  }
  return 0;
}

// A solver that died before any blend was known leaves nothing to report.
void refuse_no_blend(search_end end, const std::string& reason) {
  if (end == search_end::no_blend) {
    throw command_failure{
        internal_status,
        {"optimum: o resolvedor falhou (" + reason + ") antes de achar uma mistura"}};
  }
}

// 0 for a proven answer, 75 for the best found when the time limit came first, 70 with one
// line when the solver died and the answer is the best found before.
int optimum_exit_status(bool proven, search_end end, const std::string& reason, std::ostream& err) {
  // Tested before proven, so a solver that died gives the internal status whatever the result
  // says. The message goes to the error stream, leaving the JSON or text on standard output whole.
  if (end == search_end::solver_died) {
    err << "tolvane: optimum: o resolvedor falhou (" << reason
        << "); a mistura dada e a melhor achada antes da falha, nao provada\n";
    return internal_status;
  }
  return proven ? 0 : not_proven_status;
}

const char* limits_answer_name(const limits_mip_result& optimum) {
  // There is no default case, so a compiler can warn when a new answer is added without a name.
  // The return after the switch covers a value outside the enumerators.
  switch (optimum.answer) {
    case limits_answer::in_specification:
      return "in_specification";
    case limits_answer::no_blend_in_specification:
      return "no_blend_in_specification";
    case limits_answer::limit:
      return "limit";
  }
  return "limit";
}

// The optimum of the limits model, by the MIP alone. options is taken by value because the
// starting blend is filled in here, after the caller has set the time limit and the threads.
int limits_optimum_command(const command_line& line, const planned_outputs& outputs,
                           const loaded_instance& loaded, limits_mip_options options,
                           const std::string& date, std::chrono::steady_clock::time_point began,
                           std::ostream& out, std::ostream& err) {
  // Refused before the annealing and the solver spend any time. any_model holds only if at least
  // one of the two options was given, so without --write-lp the other is the one to name.
  if (outputs.any_model()) {
    throw usage_error{std::string(line.write_lp ? "--write-lp" : "--write-certifying-lp") +
                      ": o modelo limits ainda nao grava o seu modelo MIP"};
  }
  // One run on one job, from the instance's seed or else from 1 and never from the clock, so the
  // same instance starts the solver from the same seed. Through run_limits it also refuses an
  // instance in which no pile can give lots.
  options.start = run_limits(loaded, loaded.seed.value_or(1), 1, 1).runs.front().blend;
  guarded_limits guarded;
  try {
    guarded = guarded_limits_optimum(*loaded.limits, options);
  } catch (const limits_mip_error& failure) {
    throw command_failure{internal_status, {std::string("optimum: ") + failure.what()}};
  }
  refuse_no_blend(guarded.end, guarded.reason);
  // A reference into guarded, whose end and reason are still needed for the status at the end.
  const limits_mip_result& optimum = guarded.result;
  const limits_summary summary = summarize_limits(loaded, optimum.blend);
  nlohmann::json object = limits_json("optimum", loaded, summary, date);
  // status tells how the search ended and answer tells what was found about the limits; a proven
  // search can answer either that a blend meets them or that none does.
  object["optimum"] = {{"method", "mip"},
                       {"status", optimum_status_name(optimum.proven, guarded.end)},
                       {"answer", limits_answer_name(optimum)},
                       {"bound", optimum.bound},
                       {"gap", optimum.gap},
                       {"nodes", optimum.nodes},
                       {"time_s", optimum.time_s}};
  object["time_s"] = seconds_since(began);
  write_limits_files(outputs, loaded, summary, object, out, err);
  if (line.json) {
    print_json(out, object);
  } else if (!outputs.standard_output_taken()) {
    // Stays empty unless it was proven that no blend meets the limits; the reader then has to know
    // that the blend shown breaks some of them.
    std::string_view note;
    if (optimum.answer == limits_answer::no_blend_in_specification) {
      note = "Provado: nenhuma mistura atende os limites; esta e a de menor violacao achada";
    }
    print_limits_blend(out, loaded, summary, note);
    print_format(out, "\nSituacao = %s\n", optimum_status_text(optimum.proven, guarded.end));
    print_format(out, "Metodo = %s\n", method_text(optimum_method::mip));
    // The bound speaks of the objective, which says little when no blend meets the limits, so the
    // text leaves it out along with the gap. The JSON keeps both.
    if (optimum.answer != limits_answer::no_blend_in_specification) {
      print_format(out, "Limite inferior provado do objetivo = %f\n", optimum.bound);
      // The gap is held as a fraction and shown as a percentage: 0.0125 is printed as 1.250000 %.
      print_format(out, "Gap = %.6f %%\n", 100.0 * optimum.gap);
    }
    print_format(out, "Nos = %lld\n", static_cast<long long>(optimum.nodes));
    print_format(out, "Tempo = %.3f s\n", optimum.time_s);
  }
  return optimum_exit_status(optimum.proven, guarded.end, guarded.reason, err);
}

// Returns 0 even if the check finds references no blend can meet: that is a finding printed in the
// text, not a failure of the command. A file that cannot be loaded is one, and leaves by
// exception.
int run_check(const command_line& line, std::ostream& out) {
  const loaded_instance loaded = load(line.file);
  print_check(out, loaded, check_instance(loaded));
  return 0;
}

int run_evaluate(const command_line& line, std::ostream& out, std::ostream& err) {
  // The date and the clock are taken first, so time_s covers the loading as well and the date is
  // that of the start.
  const std::string date = utc_date_now();
  const auto began = std::chrono::steady_clock::now();
  // Tested here and not marked as required in the parser, because the handler in run_command
  // answers a missing required argument by saying that the instance file is missing.
  if (!line.blend) {
    throw usage_error{"falta --blend: os lotes de cada pilha, por exemplo --blend 40,0,0,20,32,30"};
  }
  // The text of --blend and the outputs are judged before the file is read; the number of entries
  // has to wait for the instance, which tells how many piles there are.
  const std::vector<std::int64_t> entries = blend_entries(*line.blend);
  const planned_outputs outputs = plan_outputs(line);
  const loaded_instance loaded = load(line.file);
  // Branches before checked_blend, which measures the entries against loaded.instance and not
  // against the limits model.
  if (loaded.limits) {
    return limits_evaluate(line, outputs, loaded, entries, date, began, out, err);
  }
  const std::vector<std::int32_t> blend = checked_blend(entries, loaded);

  const float fo = evaluate_blend(loaded.instance, blend);
  // The result keeps the address of loaded, so loaded has to outlive it. The null pointer stands
  // where anneal gives its outcome, and the time is set just below, once the summary is made.
  command_result result{"evaluate", &loaded, summarize_blend(loaded, blend, fo),
                        date,       nullptr, 0.0};
  result.time_s = seconds_since(began);
  const nlohmann::json object = result_json(result);
  write_output_files(outputs, result, object, out, err);
  if (line.json) {
    print_json(out, object);
  } else if (!outputs.standard_output_taken()) {
    print_evaluation(out, loaded, result.summary);
  }
  return 0;
}

// Settles the number of runs, the schedule and the seeds before any search, then hands them to
// anneal_runs or, for the limits model, to limits_anneal. The instance is not const here because a
// budget may replace its search settings.
int run_anneal(const command_line& line, std::ostream& out, std::ostream& err,
               const command_setting& setting) {
  const std::string date = utc_date_now();
  const auto began = std::chrono::steady_clock::now();
  anneal_settings settings;
  // Held in 64 bits although a seed fits in 32, so that the last seed can be computed below
  // without wrapping.
  std::optional<std::int64_t> seed;
  if (line.seed) {
    seed = number_option("--seed", *line.seed, 0, std::numeric_limits<std::uint32_t>::max());
  }
  if (line.runs) {
    settings.runs = static_cast<std::int32_t>(number_option("--runs", *line.runs, 1, most_runs));
  }
  // A default above the bound is quietly lowered to it, as the user did not type it; a number
  // typed as --jobs goes through number_option with the same bound.
  settings.jobs =
      static_cast<std::int32_t>(std::min<std::int64_t>(setting.default_jobs, most_jobs));
  if (line.jobs) {
    settings.jobs = static_cast<std::int32_t>(number_option("--jobs", *line.jobs, 1, most_jobs));
  }
  std::optional<double> budget_s;
  if (line.time_limit) {
    budget_s = seconds_option("--time-limit", *line.time_limit);
  }
  const planned_outputs outputs = plan_outputs(line);
  loaded_instance loaded = load(line.file);
  // A budget becomes runs (and, in a fitted schedule, trials a level) before any search, from
  // the fixed cost model alone: the same command gives the same runs on any machine.
  if (loaded.limits) {
    if (budget_s) {
      settings.runs = limits_budget_runs(*loaded.limits, loaded.search, *budget_s);
    }
  } else if (budget_s || loaded.schedule_fitted) {
    // --runs keeps the budget's schedule and sets the count alone, so that one run of a
    // command is reproduced by the same command with --runs 1 --seed N.
    const budget_plan plan =
        plan_budget(loaded.instance, loaded.search, budget_s.value_or(default_budget_s),
                    loaded.trials_fitted, loaded.schedule_fitted);
    // Replaces the settings read from the file, so this has to come before anneal_runs, which
    // reads them from loaded.
    loaded.search = plan.search;
    if (!line.runs) {
      settings.runs = plan.runs;
    }
  }

  // The seed of the command line, else the instance's, else the clock's second, as a random
  // start of the editions takes it.
  if (!seed && loaded.seed) {
    seed = *loaded.seed;
  }
  if (!seed) {
    seed = static_cast<std::uint32_t>(std::time(nullptr));
  }
  // The runs take consecutive seeds, so the last is first + runs - 1. From 4294967290, six runs
  // end exactly at 4294967295 and pass; ten would end at 4294967299 and are refused, since in 32
  // bits the last seeds would wrap round to 0 and on.
  const std::int64_t last_seed = *seed + settings.runs - 1;
  if (last_seed > std::numeric_limits<std::uint32_t>::max()) {
    throw usage_error{std::string(line.runs ? "--runs" : "--time-limit") + ": as sementes " +
                      std::to_string(*seed) + " a " + std::to_string(last_seed) +
                      " passam de 4294967295"};
  }
  settings.first_seed = static_cast<std::uint32_t>(*seed);
  if (loaded.limits) {
    // The flag is refused before the search starts, so the user does not wait through all the runs
    // for lines that will not come.
    if (line.trace) {
      throw usage_error{"--trace: o modelo limits nao tem as linhas fo_star"};
    }
    return limits_anneal(line, outputs, loaded, settings, date, began, out, err);
  }
  // The levels are traced for the JSON and the page, which show them.
  settings.trace_levels = line.json || outputs.page || outputs.page_on_standard_output;
  // Either source is enough: the flag can turn the lines on, but it cannot silence a file that
  // asks for them.
  settings.report_progress = line.trace || loaded.print.report_progress;

  // Declared outside the block below so that it outlives the progress line, which keeps using it
  // until its own end.
  run_watch watch;
  // The line redraws itself, which suits a terminal only; with the error stream sent to a file, or
  // with --quiet, the search gets no watch at all.
  const bool show_progress = setting.errors_on_terminal && !line.quiet;
  settings.watch = show_progress ? &watch : nullptr;
  anneal_outcome outcome;
  {
    std::optional<progress_line> progress;
    if (show_progress) {
      progress.emplace(err, watch, settings.runs);
    }
    outcome = anneal_runs(loaded, settings);
  }
  const run_record& best = outcome.runs[outcome.best_run];
  // The values in the braces are evaluated from left to right, so the time includes making the
  // summary. The result points to loaded and outcome, and both have to outlive it.
  command_result result{"anneal", &loaded,  summarize_blend(loaded, best.blend, best.fo),
                        date,     &outcome, seconds_since(began)};
  const nlohmann::json object = result_json(result);
  write_output_files(outputs, result, object, out, err);
  if (line.json) {
    print_json(out, object);
  } else if (!outputs.standard_output_taken()) {
    print_annealing(out, loaded, outcome, result.summary);
  }
  return 0;
}

// --method: a method's name, or auto (none: the choice of optimum/method.hpp).
std::optional<optimum_method> method_option(const std::optional<std::string>& text) {
  // No option and auto give the same empty value, which leaves the choice to settle_optimum.
  if (!text || *text == "auto") {
    return std::nullopt;
  }
  const std::optional<optimum_method> method = method_named(*text);
  if (!method) {
    throw usage_error{"--method: esperado enumeration, lattice, mip ou auto, encontrado " +
                      in_quotes(*text)};
  }
  return method;
}

// The proven best blend, or the best found with a proven bound when --time-limit ends the
// search first, by the method --method names or the one optimum/method.hpp chooses. The
// lattice and the MIP start from one annealing run (from the instance's seed, else 1), run only
// when one of them does; the limit counts from the search on.
int run_optimum(const command_line& line, std::ostream& out, std::ostream& err,
                const command_setting& setting) {
  const std::string date = utc_date_now();
  const auto began = std::chrono::steady_clock::now();
  // Parsed ahead of the load, so that a misspelt method is told before any file is read.
  const std::optional<optimum_method> method = method_option(line.method);
  method_options options;
  options.method = method;
  if (line.time_limit) {
    options.time_limit_s = seconds_option("--time-limit", *line.time_limit);
  }
  if (line.threads) {
    options.threads =
        static_cast<std::int32_t>(number_option("--threads", *line.threads, 1, most_jobs));
  }
  const planned_outputs outputs = plan_outputs(line);
  const loaded_instance loaded = load(line.file);
  if (loaded.limits) {
    // Tested after the load, because only then is the model known. auto arrives here as an empty
    // value and passes.
    if (method && *method != optimum_method::mip) {
      throw usage_error{"--method " + std::string(method_name(*method)) +
                        ": o modelo limits tem so o metodo mip"};
    }
    // Only the time limit and the threads carry over; the start is filled in by
    // limits_optimum_command.
    limits_mip_options limits_options;
    limits_options.time_limit_s = options.time_limit_s;
    limits_options.threads = options.threads;
    return limits_optimum_command(line, outputs, loaded, std::move(limits_options), date, began,
                                  out, err);
  }
  // An empty optional equals no method, so auto never stops here; only a lattice named by the user
  // for a model without it does.
  if (method == optimum_method::lattice && loaded.instance.penalty_model != penalty_model::target) {
    throw usage_error{"--method lattice: so o modelo target tem o metodo lattice"};
  }
  // Written before the search, so the models are there for another solver even if this search runs
  // long or fails.
  write_model(outputs, loaded, out, err);
  // A function and not a blend, so that the annealing costs nothing when the method needs no
  // start. It reads loaded by reference and is called within settle_optimum, while loaded is
  // alive.
  options.start = [&loaded] {
    return anneal_run(loaded, loaded.seed.value_or(1), nullptr, nullptr).blend;
  };

  const bool show_progress = setting.errors_on_terminal && !line.quiet;
  // The width of the last progress text on the terminal. The function below updates it by
  // reference, and 0 means that nothing was drawn.
  std::size_t shown = 0;
  if (show_progress) {
    options.progress = [&err, &shown](const mip_progress& progress) {
      // Redraws on the same line and pads with spaces what the last text leaves uncovered: after
      // one of 40 characters, a text of 35 gets 5 spaces. Without the padding the tail of the old
      // text would stay in view.
      const std::string text = optimum_progress_text(progress);
      err << '\r' << text << std::string(shown > text.size() ? shown - text.size() : 0, ' ')
          << std::flush;
      shown = text.size();
    };
  }
  // The enumeration is the program's own code; the MIP and the lattice run in a child process,
  // and how that ended is kept for the result and the status.
  guarded_mip guarded;
  options.solve = [&loaded, &guarded](const mip_options& solver_options) {
    // Stored outside the function because settle_optimum gets back only the result; how the child
    // process ended would be lost to the exit status.
    guarded = guarded_mip_optimum(loaded.instance, solver_options);
    return guarded.result;
  };
  method_result settled;
  try {
    settled = settle_optimum(loaded.instance, options);
  } catch (const mip_error& failure) {
    throw command_failure{internal_status, {std::string("optimum: ") + failure.what()}};
  }
  // Wipes the progress line with as many spaces as it had characters and returns to the start, so
  // that later messages do not land on its remains.
  if (shown > 0) {
    err << '\r' << std::string(shown, ' ') << '\r' << std::flush;
  }
  // Comes before the summary, which reads the blend.
  refuse_no_blend(guarded.end, guarded.reason);
  const mip_result& optimum = settled.optimum;
  command_result result{"optimum", &loaded, summarize_blend(loaded, optimum.blend, optimum.fo),
                        date,      nullptr, seconds_since(began)};
  nlohmann::json object = result_json(result);
  // Added before the files are written, so that the page and the printed JSON both carry how the
  // optimum was reached.
  object["optimum"] = optimum_json(optimum, settled.method, guarded.end);
  // The optimum's table is built here even without --csv; write_result_files puts it in a file
  // only when there is a folder.
  write_output_files(
      outputs, result, object, out, err,
      optimum_csv(optimum, settled.method, loaded.requirements_dialect, guarded.end));
  if (line.json) {
    print_json(out, object);
  } else if (!outputs.standard_output_taken()) {
    print_optimum(out, loaded, result.summary, optimum, settled.method, guarded.end);
  }
  return optimum_exit_status(optimum.status == mip_status::proven, guarded.end, guarded.reason,
                             err);
}

// Puts the headings of the help into the program's language. CLI11 hands the parent's formatter on
// to its subcommands, so setting it once on the app serves them all.
void name_labels(CLI::App& app) {
  const std::shared_ptr<CLI::FormatterBase> formatter = app.get_formatter();
  formatter->label("Usage", "Uso");
  formatter->label("OPTIONS", "OPCOES");
  formatter->label("SUBCOMMAND", "SUBCOMANDO");
  formatter->label("SUBCOMMANDS", "SUBCOMANDOS");
  formatter->label("Positionals", "Argumentos");
  formatter->label("Subcommands", "Subcomandos");
  // An empty label drops the word that CLI11 would print beside a required argument.
  formatter->label("REQUIRED", "");
  formatter->label("TEXT", "TEXTO");
  formatter->column_width(24);
}

// CLI11's refusal in the program's words, where its kind says enough.
std::string refusal_text(const CLI::ParseError& error) {
  const std::string what = error.what();
  // CLI11 begins these messages with the option's name and a colon, as in "--seed: ...", so the
  // part before the first colon is the name. Without a colon the whole message is kept.
  const std::string option = what.substr(0, what.find(':'));
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
    // Leans on the wording of the library's message, the class being the same for too many values
    // and for too few. If that wording changed, a repeated option would be told as a missing
    // value.
    if (what.find("At Most") != std::string::npos) {
      return option + ": dada mais de uma vez";
    }
    return option + ": falta o valor";
  }
  // The same error class also covers values that do not convert, so only a message that speaks of
  // a flag is reworded; the rest go out as the library wrote them.
  if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr &&
      what.find("flag") != std::string::npos) {
    return option + ": nao aceita valor";
  }
  return what;
}

// "; quis dizer --seed?" for the known name nearest to a misspelt one, when it is near.
std::string suggestion(std::string_view given, const std::vector<std::string>& known) {
  // The candidates are views into known, which outlives them here; the answer is copied into a new
  // string before returning.
  const std::vector<std::string_view> candidates(known.begin(), known.end());
  const std::optional<std::string_view> nearest =
      loading::nearest_name(given.substr(0, given.find('=')), candidates);
  return nearest ? "; quis dizer " + std::string(*nearest) + "?" : std::string();
}

// The arguments no option or subcommand took, refused with the first of them named.
void refuse_extras(const CLI::App& app, const CLI::App* chosen) {
  // Once a subcommand is chosen, what it did not take is asked of it; otherwise the leftovers are
  // the app's own.
  const std::vector<std::string> extras = chosen != nullptr ? chosen->remaining() : app.remaining();
  if (extras.empty()) {
    return;
  }
  const std::string& first = extras.front();
  if (chosen == nullptr) {
    if (first.starts_with("-")) {
      throw usage_error{"opcao desconhecida: " + first};
    }
    std::vector<std::string> commands;
    // The empty filter makes CLI11 list all the subcommands. Called without an argument, it would
    // give only those found on the command line, which here are none.
    for (const CLI::App* command : app.get_subcommands({})) {
      commands.push_back(command->get_name());
    }
    throw usage_error{"subcomando desconhecido: " + first + suggestion(first, commands)};
  }
  if (first.starts_with("-")) {
    std::vector<std::string> options;
    for (const CLI::Option* option : chosen->get_options()) {
      // An option with only a short name has no long name to offer, and front() on its empty list
      // would be undefined. CLI11 keeps the names without dashes, hence the "--" put back.
      if (!option->get_lnames().empty()) {
        options.push_back("--" + option->get_lnames().front());
      }
    }
    throw usage_error{chosen->get_name() + ": opcao desconhecida: " + first +
                      suggestion(first, options)};
  }
  throw usage_error{chosen->get_name() + ": argumento inesperado: " + first};
}

}  // namespace

// Builds the parser, parses, then dispatches, and turns every outcome into an exit status. Errors
// of the parse are answered directly with the usage status; after it, the subcommands throw and
// one handler at the end reports.
int run_command(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                const command_setting& setting) {
  CLI::App app{
      "planeja uma mistura de minerio com as pilhas e os limites de uma instancia lida "
      "de arquivos (TOML e CSV)",
      "tolvane"};
  name_labels(app);
  // Subcommands copy these defaults from the app when they are added, so the group has to be named
  // before the first add_subcommand.
  app.option_defaults()->group("Opcoes");
  app.set_help_flag("-h,--help", "mostra esta ajuda e termina");
  app.footer("Veja tolvane SUBCOMANDO --help para as opcoes de cada subcomando.");
  // Lets a command line without a subcommand through the parse, to be refused further down with
  // the list of names. With at most one allowed, the first one parsed is the one to run.
  app.require_subcommand(0, 1);
  // Arguments nobody takes are refused after the parse, in the program's words.
  app.allow_extras();

  command_line line;
  // The subcommands that call this bind the same field. The file is required, and its absence
  // surfaces as the RequiredError handled after the parse.
  const auto add_file = [&line](CLI::App* command) {
    add_instance_file(command, line.file)->required();
  };
  const auto add_outputs = [&line](CLI::App* command) {
    command->add_flag("--json", line.json,
                      "escreve o resultado em JSON na saida padrao, no lugar do texto");
    command
        ->add_option("--csv", line.csv,
                     "grava blend.csv e quality.csv na pasta DIR, no dialeto dos CSV da "
                     "instancia (padrao: nenhum arquivo)")
        ->type_name("DIR");
    command
        ->add_option("--report", line.report,
                     "grava o resultado como uma pagina HTML em PAGINA: um arquivo so, com os "
                     "graficos dentro, sem script e sem nada de fora (padrao: nenhuma pagina)")
        ->type_name("PAGINA");
  };

  CLI::App* check = app.add_subcommand(
      "check",
      "le e valida a instancia: o estoque, as medias alcancaveis de cada parametro "
      "diante das referencias, a quantidade em lotes inteiros");
  add_file(check);

  CLI::App* anneal = app.add_subcommand(
      "anneal",
      "simulated annealing a partir de misturas aleatorias, como nas edicoes, em "
      "execucoes independentes; mostra a melhor");
  add_file(anneal);
  anneal
      ->add_option("--seed", line.seed,
                   "semente da primeira execucao, de 0 a 4294967295 (padrao: a semente da "
                   "instancia, senao o relogio em segundos)")
      ->type_name("N");
  anneal
      ->add_option("--runs", line.runs,
                   "numero de execucoes, com as sementes N, N+1, ... (padrao: as que cabem no "
                   "tempo, ou 1 quando o arquivo da a busca inteira; no maximo 10000)")
      ->type_name("K");
  anneal
      ->add_option("--time-limit", line.time_limit,
                   "segundos para as execucoes, contados em 8 nucleos por um modelo fixo de "
                   "custo, antes da busca: o resultado nao depende da maquina (padrao: 0.5 "
                   "quando o arquivo nao da a busca inteira; com --runs, cada execucao e a do "
                   "tempo dado, no numero de --runs)")
      ->type_name("S");
  anneal
      ->add_option("--jobs", line.jobs,
                   "execucoes em paralelo (padrao: os nucleos da maquina, aqui " +
                       std::to_string(setting.default_jobs) + "); o resultado nao depende disso")
      ->type_name("J");
  add_outputs(anneal);
  anneal->add_flag("--quiet", line.quiet,
                   "sem a linha de progresso (ela so aparece num terminal, nas execucoes longas)");
  anneal->add_flag("--trace", line.trace,
                   "uma linha fo_star a cada nova melhor mistura, como a primeira edicao (padrao: "
                   "so quando o arquivo pede, report_progress = true)");

  CLI::App* evaluate =
      app.add_subcommand("evaluate", "o relatorio e a fo de uma mistura dada, lote por lote");
  add_file(evaluate);
  evaluate
      ->add_option("--blend", line.blend,
                   "os lotes de cada pilha, na ordem do arquivo, separados por virgulas "
                   "(obrigatorio; por exemplo 40,0,0,20,32,30)")
      ->type_name("LOTES");
  add_outputs(evaluate);

  CLI::App* optimum = app.add_subcommand(
      "optimum",
      "a melhor mistura provada, na fo do programa; com --time-limit, a melhor achada e um "
      "limite inferior provado");
  add_file(optimum);
  optimum
      ->add_option("--time-limit", line.time_limit,
                   "segundos para a busca do otimo (padrao: sem limite); a execucao de "
                   "annealing que da o ponto de partida do MIP vem antes, quando ele roda; sem "
                   "prova ao fim do limite, a melhor achada sai com o status 75")
      ->type_name("S");
  optimum
      ->add_option("--threads", line.threads,
                   "threads do resolvedor MIP, ou da enumeracao pedida com --method "
                   "enumeration, de 1 a 1024 (padrao: 1); o resultado nao depende disso")
      ->type_name("J");
  optimum
      ->add_option("--write-lp", line.write_lp,
                   "grava o modelo do planejador em aritmetica real, no formato LP, antes de "
                   "resolver, para outro resolvedor (padrao: nenhum arquivo)")
      ->type_name("ARQUIVO");
  optimum
      ->add_option("--write-certifying-lp", line.write_certifying_lp,
                   "grava no formato LP o modelo certificador que a busca resolve primeiro "
                   "(padrao: nenhum arquivo)")
      ->type_name("ARQUIVO");
  optimum
      ->add_option("--method", line.method,
                   "o metodo exato: enumeration (toda mistura), lattice (um total por vez), mip "
                   "ou auto (padrao: a enumeracao quando termina dentro de um orcamento pequeno, "
                   "senao o MIP); o resultado nao depende disso")
      ->type_name("M");
  add_outputs(optimum);
  optimum->add_flag("--quiet", line.quiet,
                    "sem a linha de progresso (ela so aparece num terminal)");

  // The parser writes into this object and into the sweep's below while parsing, so both are
  // declared here, where they last through the parse and the dispatch.
  schedule_command_line schedule_line;
  CLI::App* schedule = add_schedule_command(app, schedule_line, setting.default_jobs);
  sweep_line sweep_arguments;
  CLI::App* sweep = add_sweep_command(app, sweep_arguments, setting);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    out << app.help("", CLI::AppFormatMode::All);
    return 0;
  } catch (const CLI::RequiredError&) {
    err << "tolvane: falta o arquivo da instancia (veja tolvane --help)\n";
    return usage_status;
  } catch (const CLI::ParseError& error) {
    // The refusal is brought to a single line because it may quote what the user typed.
    err << "tolvane: " << loading::one_line(refusal_text(error)) << " (veja tolvane --help)\n";
    return usage_status;
  }

  CLI::App* chosen = app.get_subcommands().empty() ? nullptr : app.get_subcommands().front();
  try {
    // Done before any subcommand runs, so that a misspelt option stops the command and does not
    // leave it running as if the option had not been given.
    refuse_extras(app, chosen);
    if (chosen == nullptr) {
      throw usage_error{"falta o subcomando: check, anneal, evaluate, optimum, schedule ou sweep"};
    }
    if (chosen == check) {
      return run_check(line, out);
    }
    if (chosen == anneal) {
      return run_anneal(line, out, err, setting);
    }
    if (chosen == optimum) {
      return run_optimum(line, out, err, setting);
    }
    if (chosen == schedule) {
      return run_schedule(schedule_line, out, err, setting.default_jobs);
    }
    if (chosen == sweep) {
      return run_sweep(sweep_arguments, out, err, setting);
    }
    // What is left after the tests above is evaluate. A new subcommand needs its own test before
    // this line, or it would run as evaluate.
    return run_evaluate(line, out, err);
  } catch (...) {
    return report_failure(
        err, "tolvane " + (chosen != nullptr ? chosen->get_name() + " " : std::string()));
  }
}

}  // namespace tolvane
