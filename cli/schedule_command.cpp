/*
 * Turns a parsed command line into a finished schedule: options are checked and the instance
 * loaded, then seeded annealing runs give a best plan, which the MIP may replace. That one plan is
 * summarized once, and the summary feeds the text, the JSON object, the page and the CSV tables.
 * Files are written before anything goes to standard output, so a failed write leaves the output
 * stream empty. Failures travel as exceptions up to the outermost function, which turns them into
 * an exit status. The greedy plan is only a comparison and never replaces the chosen one.
 */
#include "cli/schedule_command.hpp"

#include <atomic>
#include <chrono>
#include <ctime>
#include <exception>
#include <filesystem>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "cli/command.hpp"
#include "cli/command_support.hpp"
#include "cli/json_result.hpp"
#include "cli/optimum_process.hpp"
#include "cli/optimum_result.hpp"
#include "cli/schedule_result.hpp"
#include "cli/whole_file.hpp"
#include "loader/schedule_file.hpp"
#include "loader/text.hpp"
#include "optimum/schedule_mip.hpp"
#include "page/page.hpp"
#include "search/schedule_search.hpp"

namespace tolvane {
namespace {

// Besides limiting the work, this keeps the narrowing of --runs to 32 bits within range.
constexpr std::int64_t most_runs = 10000;
// Caps --jobs, the default number of jobs and --threads alike.
constexpr std::int64_t most_jobs = 1024;

// Only load_error is translated here; any other exception passes through unchanged to the catch in
// run_schedule.
loaded_schedule load(const std::string& file) {
  try {
    return load_schedule(file);
  } catch (const load_error& problems) {
    throw load_failure_of(problems);
  }
}

// Runs seeds first .. first + runs - 1 on `jobs` threads; the best by the model's order, the
// lowest seed among equals, whatever the threads.
std::vector<schedule_run> annealing_runs(const schedule_instance& schedule, std::uint32_t first,
                                         std::int32_t runs, std::int32_t jobs) {
  // One slot for each run, sized before any thread starts. A slot is written only by the thread
  // that drew its index and the vector never grows, so the writes need no lock.
  std::vector<schedule_run> done(static_cast<std::size_t>(runs));
  // The next run not yet taken. The atomic increment gives each index to exactly one thread, and a
  // thread that finishes early simply draws another.
  std::atomic<std::int32_t> next{0};
  std::mutex failure_lock;
  std::optional<std::string> refusal;
  std::exception_ptr failure;  // anything else a run throws (memory), rethrown on this thread
  const auto work = [&]() {
    // An exception leaving a thread's function would end the process, so both kinds are caught and
    // stored here. A failed run does not stop the others: the loop goes on until the indexes run
    // out, and a later failure of the same kind overwrites the earlier one.
    for (std::int32_t k = next++; k < runs; k = next++) {
      try {
        // The seed depends on the index k alone, not on the thread, which is why the number of
        // jobs cannot change the results. The caller has already checked that first + runs - 1
        // fits in 32 bits, so the sum does not wrap.
        done[static_cast<std::size_t>(k)] =
            run_schedule_seeded(schedule, {}, first + static_cast<std::uint32_t>(k));
      } catch (const std::invalid_argument& refused) {
        const std::lock_guard<std::mutex> hold(failure_lock);
        refusal = refused.what();
      } catch (...) {
        const std::lock_guard<std::mutex> hold(failure_lock);
        failure = std::current_exception();
      }
    }
  };
  std::vector<std::thread> threads;
  // The calling thread works too, so one thread fewer is started: 8 jobs for 3 runs start 2
  // threads. With 0 or 1 jobs none is started and the calling thread does all the runs.
  for (std::int32_t k = 1; k < std::min(jobs, runs); ++k) {
    threads.emplace_back(work);
  }
  work();
  // After the joins no other thread touches the results or the stored failures, so they are read
  // below without the lock.
  for (std::thread& thread : threads) {
    thread.join();
  }
  // An unexpected failure goes before a refusal when both happened, since it is the one that says
  // nothing about the input.
  if (failure) {
    std::rethrow_exception(failure);
  }
  if (refusal) {
    throw command_failure{data_status, {*refusal}};
  }
  return done;
}

// Replaces the best only on a strictly better score, so among equal scores the lowest index, hence
// the lowest seed, stays. Expects at least one run, which the minimum of 1 for --runs ensures.
std::size_t best_of(const std::vector<schedule_run>& runs) {
  std::size_t best = 0;
  for (std::size_t k = 1; k < runs.size(); ++k) {
    if (better(runs[k].best_score, runs[best].best_score)) {
      best = k;
    }
  }
  return best;
}

// The limit case leaves the switch and shares the final return, so the function returns a name for
// any value.
const char* answer_name(schedule_answer answer) {
  switch (answer) {
    case schedule_answer::compliant:
      return "compliant";
    case schedule_answer::no_compliant:
      return "no_compliant";
    case schedule_answer::limit:
      break;
  }
  return "limit";
}

// JSON has no number for infinity or NaN, so a bound or gap that is not finite becomes null.
nlohmann::json finite_or_null(double value) {
  return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

int run(const schedule_command_line& line, std::ostream& out, std::ostream& err,
        unsigned default_jobs) {
  const std::string date = utc_date_now();
  // The steady clock measures the elapsed time because changes to the system's clock do not move
  // it. It starts before the options are read, so time_s includes loading.
  const auto began = std::chrono::steady_clock::now();
  // Held in 64 bits so that the check of the last seed below can go past the 32-bit limit without
  // wrapping.
  std::optional<std::int64_t> seed;
  if (line.seed) {
    seed = number_option("--seed", *line.seed, 0, std::numeric_limits<std::uint32_t>::max());
  }
  const std::int32_t runs =
      line.runs ? static_cast<std::int32_t>(number_option("--runs", *line.runs, 1, most_runs)) : 1;
  // A given --jobs outside 1 to 1024 is refused, while a default above the cap is quietly lowered
  // to it.
  const auto jobs =
      static_cast<std::int32_t>(line.jobs ? number_option("--jobs", *line.jobs, 1, most_jobs)
                                          : std::min<std::int64_t>(default_jobs, most_jobs));
  const auto threads = static_cast<std::int32_t>(
      line.threads ? number_option("--threads", *line.threads, 1, most_jobs) : 1);
  const double time_limit =
      line.time_limit ? seconds_option("--time-limit", *line.time_limit) : 0.0;
  // The annealing takes no time limit, so without either solver the option would have no effect;
  // it is refused instead of ignored.
  if (line.time_limit && !line.optimum && !line.greedy) {
    throw usage_error{"--time-limit: vale com --optimum ou --greedy"};
  }
  // The outputs are judged before any work, as the other commands judge theirs: `-` sends the
  // page to standard output, which then takes nothing else.
  output_set files;
  bool page_on_standard_output = false;
  if (line.report) {
    refuse_no_file_name("--report", *line.report);
    if (*line.report == "-") {
      page_on_standard_output = true;
    } else {
      files.files.push_back({*line.report, {}});
    }
  }
  if (page_on_standard_output && line.json) {
    throw usage_error{
        "--json e --report -: a saida padrao leva uma coisa so; grave uma delas "
        "num arquivo"};
  }
  if (line.csv) {
    if (line.csv->empty()) {
      throw usage_error{"--csv: o nome da pasta esta vazio"};
    }
    if (*line.csv == "-") {
      throw usage_error{
          "--csv -: as tabelas de uma pasta nao vao para a saida padrao; de uma "
          "pasta (para uma pasta chamada -, --csv ./-)"};
    }
    const std::filesystem::path folder(*line.csv);
    files.folders.push_back(folder);
    // The order matters: the texts are put into these entries by position further down, after the
    // page's entry if there is one. A table added here needs its text added there at the same
    // place.
    for (const char* name : {schedule_plan_csv_name, schedule_quality_csv_name,
                             schedule_stock_csv_name, schedule_verdict_csv_name}) {
      files.files.push_back({folder / name, {}});
    }
  }
  const loaded_schedule loaded = load(line.file);
  // The output paths are checked after loading but before the annealing, so a bad path does not
  // cost a long computation.
  check_or_fail(files);
  // The option goes before the instance's seed, and the clock is used only when both are absent.
  if (!seed) {
    seed =
        loaded.single.seed ? *loaded.single.seed : static_cast<std::uint32_t>(std::time(nullptr));
  }
  // The last seed used is seed + runs - 1. From 4294967290, 6 runs end at 4294967295 and are
  // accepted; 7 would need 4294967296 and are refused.
  if (*seed + runs - 1 > std::numeric_limits<std::uint32_t>::max()) {
    throw usage_error{"--runs: as sementes passam de 4294967295"};
  }

  const std::vector<schedule_run> annealed =
      annealing_runs(loaded.schedule, static_cast<std::uint32_t>(*seed), runs, jobs);
  const std::size_t best = best_of(annealed);
  // A copy: it is the MIP's starting point, and the final answer when --optimum is not given.
  schedule_plan plan = annealed[best].best;
  // The MIP runs in a child process (cli/optimum_process.hpp): a fault of the solver leaves
  // the annealing's plan, and the time limit holds whatever the solver is doing.
  std::optional<schedule_mip_result> optimum;
  search_end optimum_end = search_end::finished;
  std::string optimum_reason;
  if (line.optimum) {
    schedule_mip_options options;
    options.time_limit_s = time_limit;
    options.threads = threads;
    options.start = plan;
    guarded_schedule guarded;
    try {
      guarded = guarded_schedule_optimum(loaded.schedule, options);
    } catch (const schedule_mip_error& failure) {
      throw command_failure{internal_status, {std::string("schedule: ") + failure.what()}};
    }
    // This end leaves no plan to show, so the command fails. When the solver dies with a plan in
    // hand, the command goes on with that plan, and the status at the end tells of the failure.
    if (guarded.end == search_end::no_blend) {
      throw command_failure{
          internal_status,
          {"schedule: o resolvedor falhou (" + guarded.reason + ") antes de achar um plano"}};
    }
    optimum = std::move(guarded.result);
    optimum_end = guarded.end;
    optimum_reason = std::move(guarded.reason);
    plan = optimum->plan;
  }
  std::optional<greedy_result> greedy;
  // A failure here ends the whole command, even with the main plan ready; nothing has been written
  // by then.
  if (line.greedy) {
    try {
      greedy = greedy_schedule(loaded.schedule, time_limit, threads);
    } catch (const schedule_mip_error& failure) {
      throw command_failure{data_status, {std::string("--greedy: ") + failure.what()}};
    }
  }

  // Taken only once the plan is final, so that every output describes the same plan.
  const schedule_summary summary = summarize_schedule(loaded, plan);
  nlohmann::json object = schedule_json(loaded, summary, date);
  object["method"] = line.optimum ? "optimum" : "anneal";
  nlohmann::json seeds = nlohmann::json::array();
  for (const schedule_run& done : annealed) {
    seeds.push_back({{"seed", done.seed},
                     {"violation", done.best_score.violation},
                     {"objective", done.best_score.objective},
                     {"trials", done.trials}});
  }
  object["runs"] = seeds;
  object["best_seed"] = annealed[best].seed;
  if (optimum) {
    object["optimum"] = {{"status", optimum_status_name(optimum->proven, optimum_end)},
                         {"answer", answer_name(optimum->answer)},
                         {"linear", optimum->linear},
                         {"bound", finite_or_null(optimum->bound)},
                         {"gap", finite_or_null(optimum->gap)},
                         {"nodes", optimum->nodes},
                         {"solves", optimum->solves},
                         {"time_s", optimum->time_s}};
  }
  std::optional<schedule_summary> greedy_summary;
  if (greedy) {
    greedy_summary = summarize_schedule(loaded, greedy->plan);
    object["greedy"] = schedule_brief_json(*greedy_summary);
  }
  // Stops before the page is rendered and the files are written; the page shows this object, so
  // the time must already be in it.
  object["time_s"] =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

  // Walks through the file entries in the order they were added. With a report file and --csv the
  // page is entry 0 and the tables 1 to 4; with --report - the page has no entry and the tables
  // are 0 to 3.
  std::size_t k = 0;
  std::string page;
  if (line.report) {
    try {
      page = render_page(object);
    } catch (const report_error& failure) {
      throw command_failure{internal_status, {std::string("--report: ") + failure.what()}};
    }
    if (!page_on_standard_output) {
      files.files[k++].text = std::move(page);
    }
  }
  if (line.csv) {
    files.files[k++].text = schedule_plan_csv(loaded, summary);
    files.files[k++].text = schedule_quality_csv(loaded, summary);
    files.files[k++].text = schedule_stock_csv(loaded, summary);
    files.files[k++].text = schedule_verdict_csv(loaded, summary);
  }
  // All texts are complete by now, so a page that fails to render leaves no tables behind.
  if (!files.files.empty()) {
    try {
      for (const std::string& warning : write_whole(files)) {
        err << "tolvane: aviso: " << loading::one_line(warning) << '\n';
      }
    } catch (const output_file_error& failure) {
      throw command_failure{cannot_create_status, {failure.what()}};
    }
  }
  // 0 for a proven plan (or none sought), 75 for one not proven, 70 with one line when the
  // solver died and the plan is the best known before (the annealing's).
  const auto status = [&]() {
    // Writes to err as well as giving the status when the solver died, so each output path calls
    // it once, after its own output.
    if (!optimum) {
      return 0;
    }
    if (optimum_end == search_end::solver_died) {
      err << "tolvane: schedule: o resolvedor falhou (" << optimum_reason
          << "); o plano dado e o melhor achado antes da falha, nao provado\n";
      return internal_status;
    }
    return optimum->proven ? 0 : not_proven_status;
  };
  if (page_on_standard_output) {
    out << page;
    return status();
  }
  if (line.json) {
    // Names may come from files that are not valid UTF-8. The replace handler puts a substitute
    // character there, where the default handler would throw.
    out << object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return status();
  }
  out << "Plano por periodos: " << loaded.period_names.size() << " periodos, "
      << loaded.single.pile_names.size() << " pilhas; "
      << (line.optimum ? "otimo MIP" : "annealing") << ", " << runs
      << (runs == 1 ? " execucao" : " execucoes") << " (melhor semente " << annealed[best].seed
      << ")\n";
  print_schedule(out, loaded, summary);
  if (optimum) {
    out << "\nSituacao = ";
    if (optimum->proven) {
      out << "provada";
    } else if (optimum_end == search_end::solver_died) {
      out << "falha do resolvedor";
    } else {
      out << "limite";
    }
    // Explains why a run can end without proof however long it had; after a solver failure that
    // failure is the reason given instead.
    if (!optimum->linear && optimum_end != search_end::solver_died) {
      out << " (as chegadas misturam teores, ou ha consistency_weight: o modelo MIP nao e "
             "linear e nada se prova)";
    }
    out << '\n';
    // The gap is shown only beside a finite bound.
    if (std::isfinite(optimum->bound)) {
      out << "Limite inferior = " << optimum->bound << "\nFolga = " << optimum->gap << '\n';
    }
  }
  if (greedy_summary) {
    out << "\nUm periodo de cada vez (o otimo de cada periodo com o que sobra):\n";
    print_schedule_brief(out, *greedy_summary);
  }
  return status();
}

}  // namespace

// The parser keeps references to the fields of `line`, so it must outlive the parsing. Options
// with a value are stored as text, and run checks their ranges later; default_jobs is used here
// only for the help text.
CLI::App* add_schedule_command(CLI::App& app, schedule_command_line& line, unsigned default_jobs) {
  CLI::App* command = app.add_subcommand(
      "schedule",
      "o plano de todos os periodos de uma vez (periods = \"periods.csv\"), com o estoque "
      "levado de um periodo ao seguinte");
  add_instance_file(command, line.file)->required();
  command
      ->add_option("--seed", line.seed,
                   "semente da primeira execucao, de 0 a 4294967295 (padrao: a da instancia, "
                   "senao o relogio)")
      ->type_name("N");
  command->add_option("--runs", line.runs, "execucoes de annealing (padrao: 1)")->type_name("K");
  command
      ->add_option("--jobs", line.jobs,
                   "execucoes em paralelo (padrao: os nucleos da maquina, aqui " +
                       std::to_string(default_jobs) + "); o resultado nao depende disso")
      ->type_name("J");
  command->add_flag("--optimum", line.optimum,
                    "o otimo MIP sobre todos os periodos, partindo do melhor annealing");
  command->add_flag("--greedy", line.greedy,
                    "mostra ao lado o plano de um periodo de cada vez (o otimo de cada um com o "
                    "que sobra)");
  command->add_option("--threads", line.threads, "threads do resolvedor MIP (padrao: 1)")
      ->type_name("J");
  command
      ->add_option("--time-limit", line.time_limit,
                   "segundos para o MIP (com --optimum, o de todos os periodos; com --greedy, o de "
                   "cada periodo)")
      ->type_name("S");
  command->add_flag("--json", line.json, "escreve o resultado em JSON na saida padrao");
  command
      ->add_option("--csv", line.csv, "grava plan.csv, quality.csv, stock.csv e verdict.csv em DIR")
      ->type_name("DIR");
  command->add_option("--report", line.report, "grava o resultado como uma pagina HTML")
      ->type_name("PAGINA");
  return command;
}

// Whatever run throws is caught here, and the value from report_failure becomes the exit status.
int run_schedule(const schedule_command_line& line, std::ostream& out, std::ostream& err,
                 unsigned default_jobs) {
  try {
    return run(line, out, err, default_jobs);
  } catch (...) {
    return report_failure(err, "tolvane schedule ");
  }
}

}  // namespace tolvane
