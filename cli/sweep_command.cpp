/*
 * Runs the sweep subcommand, from its options to its exit status. add_sweep_command ties the
 * options to a sweep_line, which run_sweep later hands to sweep or, when parts to join are named,
 * to merge. Both judge the options and plan the outputs before reading a file, so a bad command
 * line costs no work. A whole sweep and a merge then meet in write_sweep and sweep_status, which
 * see just the sweep's JSON object and so cannot tell the two apart; a slice stops earlier, once
 * its part is written. Failures travel as exceptions up to run_sweep, which turns them into the
 * status.
 */
#include "cli/sweep_command.hpp"

#include <fstream>
#include <new>
#include <sstream>
#include <string_view>
#include <system_error>

#include "cli/command_support.hpp"
#include "cli/sweep.hpp"
#include "cli/sweep_output.hpp"
#include "cli/whole_file.hpp"
#include "loader/text.hpp"
#include "page/page.hpp"
#include "page/sweep_page.hpp"

namespace tolvane {
namespace {

// The largest values accepted, themselves included. They are 64-bit to match number_option, and
// each fits in 32 bits, so the casts to std::int32_t in sweep lose nothing. The help texts in
// add_sweep_command spell out 10000 and 100000 by hand and must change with most_runs and
// most_realisations.
constexpr std::int64_t most_runs = 10000;
constexpr std::int64_t most_threads = 1024;
constexpr std::int64_t most_slices = 100000;
constexpr std::int64_t most_realisations = 100000;
// A part holds a slice's rows as JSON: far below this for any table of scenarios the loader
// takes.
constexpr std::uintmax_t most_part_bytes = std::uintmax_t{1} << 30;

// "I/N" with 0 <= I < N.
std::pair<std::size_t, std::size_t> slice_option(const std::string& text) {
  const std::size_t slash = text.find('/');
  // Throws on each call, so the code after a refuse() runs only for text that passed the test
  // before it. The whole option is quoted, not just the half that failed.
  const auto refuse = [&text] {
    throw usage_error{"--slice: esperado I/N, com 0 <= I < N <= " + std::to_string(most_slices) +
                      " (por exemplo $SLURM_ARRAY_TASK_ID/8), encontrado " + in_quotes(text)};
  };
  if (slash == std::string::npos) {
    refuse();
  }
  std::int64_t slice = 0;
  std::int64_t slices = 0;
  try {
    // The ranges bound each number alone: the index goes up to 99999 and the count starts at 1.
    // number_option's own message would speak of one half, so its usage_error is replaced by the
    // one that shows the I/N form.
    slice = number_option("--slice", text.substr(0, slash), 0, most_slices - 1);
    slices = number_option("--slice", text.substr(slash + 1), 1, most_slices);
  } catch (const usage_error&) {
    refuse();
  }
  // Relates the two numbers: "7/8" gives {7, 8}, while "8/8" passes both ranges above and is
  // refused here, as the indexes of 8 slices end at 7.
  if (slice >= slices) {
    refuse();
  }
  return {static_cast<std::size_t>(slice), static_cast<std::size_t>(slices)};
}

// The outputs asked for, judged before any work as the other subcommands judge theirs.
struct sweep_outputs {
  std::optional<std::filesystem::path> page;
  // A page meant for standard output is recorded by this flag alone and leaves `page` empty, so
  // planned() and the path checks never take "-" for a file name.
  bool page_on_standard_output = false;
  std::optional<std::filesystem::path> folder;
  std::optional<std::filesystem::path> part;

  // The set to be checked before the work, with empty texts since nothing has been computed yet.
  // It must name the same files and folder that write_sweep and the slice branch of sweep write
  // later; an output added there and not here would go unchecked until the results are ready.
  output_set planned() const {
    output_set set;
    if (page) {
      set.files.push_back({*page, {}});
    }
    if (folder) {
      set.folders.push_back(*folder);
      set.files.push_back({*folder / sweep_csv_name, {}});
    }
    if (part) {
      set.files.push_back({*part, {}});
    }
    return set;
  }
};

// Judges the output options in turn: names that cannot be files, uses of "-", clashes between
// paths, then whether the outputs can be written. `inputs` are the files the run reads, each with
// the label used for it in messages.
sweep_outputs plan_outputs(const sweep_line& line, const std::vector<named_path>& inputs) {
  sweep_outputs plan;
  if (line.report) {
    refuse_no_file_name("--report", *line.report);
  }
  if (line.part) {
    refuse_no_file_name("--part", *line.part);
  }
  if (line.csv && line.csv->empty()) {
    throw usage_error{"--csv: o nome da pasta esta vazio"};
  }
  if (line.csv && *line.csv == "-") {
    throw usage_error{
        "--csv -: o arquivo de uma pasta nao vai para a saida padrao; de uma pasta (para uma "
        "pasta chamada -, --csv ./-)"};
  }
  if (line.part && *line.part == "-") {
    throw usage_error{"--part -: a parte vai para um arquivo; de o nome de um arquivo"};
  }
  // A slice writes its part and nothing else, so the page and the folder stay out of the plan even
  // when their options are given; their names have still been judged above.
  if (!line.slice) {
    if (line.report && *line.report == "-") {
      // Without --json, "--report -" puts the page in the place of the text on standard output.
      // With it, two documents would be run together in one stream.
      if (line.json) {
        throw usage_error{
            "--json e --report -: a saida padrao leva uma coisa so; grave uma delas num arquivo"};
      }
      plan.page_on_standard_output = true;
    } else if (line.report) {
      plan.page = *line.report;
    }
    if (line.csv) {
      plan.folder = *line.csv;
    }
  }
  if (line.part) {
    plan.part = *line.part;
  }
  std::vector<named_path> files;
  if (plan.page) {
    files.push_back({"--report", *plan.page});
  }
  if (plan.folder) {
    // The table is compared by its full path inside the folder, so a --report that points at that
    // same file is set against it too.
    files.push_back({"--csv", *plan.folder / sweep_csv_name});
  }
  if (plan.part) {
    files.push_back({"--part", *plan.part});
  }
  refuse_same_paths(files, plan.folder, inputs);
  // Runs before the inputs are read and the scenarios planned, so an output that cannot be written
  // is found before the long work and not after it.
  check_or_fail(plan.planned());
  return plan;
}

// The sweep's outputs from its object: the text or JSON on standard output, the CSV table and
// the page, one set.
void write_sweep(const sweep_line& line, const sweep_outputs& plan, const nlohmann::json& sweep,
                 const csv_dialect& dialect, std::ostream& out, std::ostream& err) {
  // The page is rendered to memory before anything is written, so a failure to render leaves no
  // table on disk and nothing on standard output.
  std::string page;
  if (plan.page || plan.page_on_standard_output) {
    try {
      page = render_sweep_page(sweep);
    } catch (const report_error& failure) {
      throw command_failure{internal_status, {failure.what()}};
    }
  }
  output_set set;
  if (plan.page) {
    set.files.push_back({*plan.page, page});
  }
  if (plan.folder) {
    set.folders.push_back(*plan.folder);
    set.files.push_back({*plan.folder / sweep_csv_name, sweep_csv(sweep, dialect)});
  }
  // Files go before standard output. With neither --report nor --csv the set is empty and the
  // result goes to `out` alone.
  if (!set.files.empty()) {
    write_or_fail(set, err);
  }
  if (plan.page_on_standard_output) {
    out << page;
  } else if (line.json) {
    out << sweep_json_text(sweep);
  } else {
    out << sweep_text(sweep);
  }
}

// A part's text: a regular file, read whole, within its limit.
std::string read_part(const std::string& name) {
  std::error_code error;
  // std::filesystem::status follows symbolic links, so a link to a regular file is accepted, while
  // a folder or a pipe is refused below.
  const std::filesystem::file_status status = std::filesystem::status(name, error);
  if (error || !std::filesystem::exists(status)) {
    throw command_failure{no_input_status, {name + ": a parte nao existe"}};
  }
  if (!std::filesystem::is_regular_file(status)) {
    throw command_failure{no_input_status, {name + ": a parte nao e um arquivo comum"}};
  }
  // Exactly 1 GiB (1073741824 bytes) still passes. When the size cannot be had, file_size returns
  // the largest std::uintmax_t, so that case is refused here as well.
  if (std::filesystem::file_size(name, error) > most_part_bytes) {
    throw command_failure{data_status, {name + ": a parte passa de 1 GiB"}};
  }
  std::ifstream file(name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  // A file that did not open carries failbit without eofbit and is refused here. An empty file
  // passes as an empty text, and whether it is a part is left to merge_sweep_parts.
  if (!file.good() && !file.eof()) {
    throw command_failure{no_input_status, {name + ": nao foi possivel ler a parte"}};
  }
  return std::move(text).str();
}

// Once every output is written: 70 when some scenario's solver died (a line for each), else
// 75 when some optimum is not proven (the time limit came first), else 0. The rows say which
// scenario is which; a slice's part carries them to the merge, which answers the same.
int sweep_status(const nlohmann::json& sweep, std::ostream& err) {
  const sweep_standing standing = sweep_standing_of(sweep);
  for (const std::string& line : standing.failed) {
    err << "tolvane: sweep: " << line << '\n';
  }
  // A dead solver outranks an unproven optimum: with one of the first and three of the second the
  // status is internal_status, and the three are not mentioned on `err`.
  if (!standing.failed.empty()) {
    return internal_status;
  }
  return standing.not_proven > 0 ? not_proven_status : 0;
}

// Joins finished parts and writes what a whole run would write. The options that shaped the
// results are refused because they are fixed in the parts; just the choice of outputs is still
// open.
int merge(const sweep_line& line, std::ostream& out, std::ostream& err) {
  if (line.file || line.scenarios) {
    throw usage_error{"--merge: junta partes ja feitas; nao leva a instancia nem os cenarios"};
  }
  if (line.slice || line.part || line.optimum || line.runs || line.time_limit || line.threads ||
      line.realisations || line.sd || line.replan) {
    // Names the first offending option in this order. The last branch is reached only when the
    // others are unset, so it must be --replan; an option added to the condition needs its own
    // branch here, or the message would blame --replan.
    const char* option = line.slice          ? "--slice"
                         : line.part         ? "--part"
                         : line.optimum      ? "--optimum"
                         : line.runs         ? "--runs"
                         : line.time_limit   ? "--time-limit"
                         : line.threads      ? "--threads"
                         : line.realisations ? "--realisations"
                         : line.sd           ? "--sd"
                                             : "--replan";
    throw usage_error{std::string("--merge e ") + option +
                      ": as opcoes da varredura ficam nas partes; junte com --json, --csv e "
                      "--report"};
  }
  std::vector<named_path> inputs;
  for (const std::string& part : line.merge) {
    inputs.push_back({"--merge", part});
  }
  // The parts count as inputs, so that an output path is compared with them before anything is
  // written. With --slice and --part refused above, the plan can hold a page and a folder but no
  // part.
  const sweep_outputs plan = plan_outputs(line, inputs);
  std::vector<sweep_part_text> parts;
  for (const std::string& part : line.merge) {
    parts.push_back({part, read_part(part)});
  }
  merged_sweep merged;
  try {
    merged = merge_sweep_parts(parts);
  } catch (const sweep_merge_error& refusal) {
    throw command_failure{data_status, {refusal.what()}};
  }
  write_sweep(line, plan, merged.sweep, merged.dialect, out, err);
  return sweep_status(merged.sweep, err);
}

// Runs a whole sweep or one slice of it. Options are judged first, then the outputs planned, the
// inputs read, the scenarios run and the results written; each stage relies on the one before
// having thrown on bad input.
int sweep(const sweep_line& line, std::ostream& out, std::ostream& err,
          const command_setting& setting) {
  if (!line.file) {
    throw usage_error{"falta o arquivo da instancia e o dos cenarios (ou --merge PARTES)"};
  }
  if (!line.scenarios) {
    throw usage_error{"falta o arquivo dos cenarios, SCENARIOS.csv"};
  }
  sweep_options options;
  options.optimum = line.optimum;
  if (line.runs) {
    if (line.optimum) {
      throw usage_error{"--runs e --optimum: o otimo nao faz execucoes de annealing"};
    }
    options.runs = static_cast<std::int32_t>(number_option("--runs", *line.runs, 1, most_runs));
  }
  if (line.time_limit) {
    if (!line.optimum) {
      throw usage_error{"--time-limit: so com --optimum (o annealing nao tem limite de tempo)"};
    }
    options.time_limit_s = seconds_option("--time-limit", *line.time_limit);
  }
  // The default is held between 1 and most_threads: a default_jobs of 0 gives 1 and one of 2000
  // gives 1024. A --threads value replaces it, within the same bounds.
  options.threads = static_cast<std::int32_t>(
      std::min<std::int64_t>(std::max(setting.default_jobs, 1U), most_threads));
  if (line.threads) {
    options.threads =
        static_cast<std::int32_t>(number_option("--threads", *line.threads, 1, most_threads));
  }
  if (line.realisations) {
    if (!line.sd) {
      throw usage_error{"--realisations: falta --sd ARQUIVO, os desvios padrao dos teores"};
    }
    // The lowest value accepted is 1, so 0 in options.realisations keeps its one meaning, that
    // --realisations was not given.
    options.realisations = static_cast<std::int32_t>(
        number_option("--realisations", *line.realisations, 1, most_realisations));
  } else if (line.sd) {
    throw usage_error{"--sd: so com --realisations N"};
  }
  if (line.replan) {
    if (!line.realisations) {
      throw usage_error{"--replan: so com --realisations N"};
    }
    options.replan = true;
  }
  std::optional<std::pair<std::size_t, std::size_t>> slice;
  if (line.slice) {
    slice = slice_option(*line.slice);
    // --slice and --part are required together, which is what lets the slice branch at the end
    // dereference plan.part.
    if (!line.part) {
      throw usage_error{"--slice: falta --part ARQUIVO, onde a fatia grava a sua parte"};
    }
  } else if (line.part) {
    throw usage_error{"--part: so com --slice I/N"};
  }
  const sweep_outputs plan = plan_outputs(
      line, {{"o arquivo da instancia", *line.file}, {"os cenarios", *line.scenarios}});

  sweep_inputs inputs;
  try {
    // The scenarios of the whole table are checked even when one slice is to run, so a bad row
    // stops each slice alike and not just the one that holds it.
    inputs =
        read_sweep_inputs(*line.file, *line.scenarios, options,
                          line.sd ? std::optional<std::filesystem::path>(*line.sd) : std::nullopt);
  } catch (const load_error& problems) {
    throw load_failure_of(problems);
  }
  std::vector<std::size_t> indexes;
  if (slice) {
    // Slice 1 of 3 over 8 scenarios takes the places 1, 4 and 7. With more slices than scenarios
    // some slices get no place at all; they still write a part, which the merge needs because it
    // refuses a missing slice.
    indexes = slice_indexes(inputs.scenarios.rows.size(), slice->first, slice->second);
  } else {
    // All places in ascending order: run_scenarios keeps the order of `indexes`, and sweep_json
    // expects the rows in the table's order.
    for (std::size_t k = 0; k < inputs.scenarios.rows.size(); ++k) {
      indexes.push_back(k);
    }
  }
  std::vector<nlohmann::json> rows;
  try {
    rows = run_scenarios(inputs, options, indexes);
  } catch (const sweep_run_error& failure) {
    throw command_failure{internal_status, {failure.what()}};
  }
  if (slice) {
    const nlohmann::json part =
        sweep_part_json(inputs, options, slice->first, slice->second, indexes, rows);
    write_or_fail(output_set{{}, {file_text{*plan.part, sweep_json_text(part)}}}, err);
    // Returns 0 whatever the rows say of their solves, so a finished slice counts as done; the
    // merge gives the status for the sweep.
    return 0;
  }
  const nlohmann::json whole = sweep_json(sweep_header(inputs, options), std::move(rows));
  write_sweep(line, plan, whole, inputs.scenarios.dialect, out, err);
  return sweep_status(whole, err);
}

}  // namespace

// CLI11 keeps references to the fields of `line` and fills them when `app` parses, so `line` must
// outlive the parsing. Numbers are taken as text here and judged in sweep, and neither positional
// is marked required here for the table, since --merge is used without it.
CLI::App* add_sweep_command(CLI::App& app, sweep_line& line, const command_setting& setting) {
  CLI::App* command = app.add_subcommand(
      "sweep",
      "cenarios do tipo e se: a instancia com os valores de cada linha de uma tabela, cada "
      "cenario planejado como no anneal (ou no optimum), nos nucleos da maquina; em fatias que "
      "se juntam com --merge");
  add_instance_file(command, line.file);
  command
      ->add_option("CENARIOS", line.scenarios,
                   "a tabela CSV dos cenarios: a coluna scenario e uma coluna por valor mudado")
      ->type_name("");
  command->add_flag("--optimum", line.optimum,
                    "o otimo provado de cada cenario, no lugar do annealing");
  command
      ->add_option("--runs", line.runs,
                   "execucoes de annealing por cenario, com as sementes N, N+1, ... a partir da "
                   "semente do cenario, senao 1 (padrao: 1; no maximo 10000)")
      ->type_name("K");
  command
      ->add_option("--time-limit", line.time_limit,
                   "com --optimum, segundos para a busca do otimo de cada cenario (padrao: sem "
                   "limite)")
      ->type_name("S");
  command
      ->add_option("--threads", line.threads,
                   "cenarios em paralelo (padrao: os nucleos da maquina, aqui " +
                       std::to_string(setting.default_jobs) + "); o resultado nao depende disso")
      ->type_name("T");
  command->add_flag("--json", line.json,
                    "escreve o resultado em JSON na saida padrao, no lugar do texto");
  command
      ->add_option("--csv", line.csv,
                   "grava sweep.csv na pasta DIR, no dialeto da tabela dos cenarios")
      ->type_name("DIR");
  command
      ->add_option("--report", line.report,
                   "grava a comparacao dos cenarios como uma pagina HTML em PAGINA")
      ->type_name("PAGINA");
  command->add_flag("--quiet", line.quiet, "sem mensagens de progresso (a varredura nao as tem)");
  command
      ->add_option("--slice", line.slice,
                   "roda so a fatia I de N dos cenarios (0 <= I < N) e grava a sua parte em --part")
      ->type_name("I/N");
  command->add_option("--part", line.part, "o arquivo JSON da parte de --slice")
      ->type_name("PARTE");
  command
      ->add_option("--realisations", line.realisations,
                   "sorteia N conjuntos de teores das pilhas em torno dos do arquivo, com os "
                   "desvios de --sd, e avalia em cada um a mistura de cada cenario (de 1 a "
                   "100000)")
      ->type_name("N");
  command
      ->add_option("--sd", line.sd,
                   "a tabela CSV dos desvios padrao dos teores: por parametro (parameter, sd) ou "
                   "por pilha e parametro (pile, uma coluna por parametro)")
      ->type_name("ARQUIVO");
  command->add_flag("--replan", line.replan,
                    "com --realisations, planeja cada cenario de novo em cada conjunto de teores");
  command
      ->add_option("--merge", line.merge,
                   "junta as partes (em qualquer ordem) na saida de uma varredura inteira")
      ->type_name("PARTE")
      ->expected(1, -1);
  return command;
}

// The presence of parts in line.merge picks the path. Usage errors, command failures and any other
// exception from either path are caught here, and the status returned is then the one
// report_failure gives.
int run_sweep(const sweep_line& line, std::ostream& out, std::ostream& err,
              const command_setting& setting) {
  try {
    return line.merge.empty() ? sweep(line, out, err, setting) : merge(line, out, err);
  } catch (...) {
    return report_failure(err, "tolvane sweep ");
  }
}

}  // namespace tolvane
