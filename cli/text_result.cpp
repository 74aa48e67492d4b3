/*
 * Prints a blend, given or found by annealing, as lines of text on a stream. Both print_evaluation
 * and print_annealing start with the verdict and end their blend's report with the parameter
 * statuses and any shortage warning, sharing the smaller printers for those parts. The order of
 * the calls is the order of the output, so moving one changes the text.
 */
#include "cli/text_result.hpp"

#include <algorithm>
#include <cctype>

#include "console/format.hpp"
#include "console/lines.hpp"

namespace tolvane {
namespace {

double wide(float value) {
  return static_cast<double>(value);
}

void print_quantity(std::ostream& out, const blend_summary& summary) {
  print_quantity_line(out, summary.requested, summary.produced);
}

// Runs are numbered from 1 on paper while best_run is an index from 0: best_run = 2 prints "Melhor
// execucao = 3". There must be at least one run and best_run must lie within the list.
void print_run_table(std::ostream& out, const anneal_outcome& outcome) {
  for (std::size_t i = 0; i < outcome.runs.size(); ++i) {
    const run_record& run = outcome.runs[i];
    print_format(out, "Execucao %zu\t semente = %u\t Temperatura Inicial = %f\t fo = %f\n", i + 1,
                 run.seed, wide(run.initial_temperature), wide(run.fo));
  }
  const run_record& best = outcome.runs[outcome.best_run];
  print_format(out, "Melhor execucao = %zu\t semente = %u\n\n", outcome.best_run + 1, best.seed);
}

}  // namespace

std::string pile_label(std::string_view name) {
  constexpr std::string_view word = "Pilha";
  // The length is tested first because std::equal reads five characters of `name`. The word must
  // end there or be followed by a space: "PILHA 7" stays as it is, while "Pilhas" becomes "Pilha
  // Pilhas".
  const bool has_word = name.size() >= word.size() &&
                        std::equal(word.begin(), word.end(), name.begin(),
                                   [](char a, char b) {
                                     // tolower is undefined for a negative char, which a byte of
                                     // an accented letter can be, hence the casts.
                                     return std::tolower(static_cast<unsigned char>(a)) ==
                                            std::tolower(static_cast<unsigned char>(b));
                                   }) &&
                        (name.size() == word.size() || name[word.size()] == ' ');
  return has_word ? std::string(name) : "Pilha " + std::string(name);
}

void print_verdict(std::ostream& out, const verdict& judged) {
  out << verdict_text(judged) << "\n\n";
}

void print_blend_lines(std::ostream& out, const blend_summary& summary) {
  for (const pile_row& pile : summary.piles) {
    print_pile_line(out, pile_label(pile.pile), pile.lots);
  }
  for (const quality_row& row : summary.quality) {
    print_quality_line(out, row.parameter, row.target, row.obtained);
  }
}

void print_quality_status(std::ostream& out, const blend_summary& summary, penalty_model model) {
  out << "\nSituacao dos parametros:\n";
  for (const quality_row& row : summary.quality) {
    out << row.parameter;
    if (!row.unit.empty()) {
      out << " (" << row.unit << ')';
    }
    print_format(out, "\t = %f\t", wide(row.obtained));
    // The references are dereferenced unchecked: the band model needs min and max in every row,
    // any other model needs target. `model` must therefore be the one the summary was made for.
    if (model == penalty_model::band) {
      print_format(out, " faixa %f a %f\t", wide(*row.min), wide(*row.max));
    } else {
      print_format(out, " meta %f\t", wide(*row.target));
    }
    // The plus flag shows the side of the deviation even when it is positive, as in +0.250000.
    print_format(out, " desvio = %+f\t ", wide(row.deviation));
    out << status_word(row.status) << '\n';
  }
}

void print_under_delivery(std::ostream& out, const blend_summary& summary) {
  // With 1000 t requested and 940 t produced, the line reports 940 t, 60 t below the 1000 t.
  if (summary.under_delivered) {
    print_format(out, "\nAviso: a mistura tem %i t, %i t abaixo da quantidade requisitada (%i t)\n",
                 summary.produced, summary.short_of_request, summary.requested);
  }
}

void print_evaluation(std::ostream& out, const loaded_instance& loaded,
                      const blend_summary& summary) {
  print_verdict(out, summary.judged);
  print_blend_lines(out, summary);
  out << "\nSolucao informada:\n";
  print_objective_line(out, summary.fo);
  print_quantity(out, summary);
  out << '\n';
  print_quality_status(out, summary, loaded.instance.penalty_model);
  print_under_delivery(out, summary);
}

// The headings and the lines of the temperature, of each new best and of the best fo are the
// editions' own (console/lines.hpp); the tests hold this output to an edition's session line
// for line.
void print_annealing(std::ostream& out, const loaded_instance& loaded,
                     const anneal_outcome& outcome, const blend_summary& best) {
  const run_record& run = outcome.runs[outcome.best_run];
  print_verdict(out, best.judged);
  if (outcome.runs.size() > 1) {
    print_run_table(out, outcome);
  }

  // The run keeps only its starting blend and fo, so the start is summarised anew here to print
  // through the same functions as the best blend.
  const blend_summary start = summarize_blend(loaded, run.start, run.start_fo);
  print_blend_lines(out, start);
  print_random_start_result(out, start.fo);
  print_quantity(out, start);
  out << '\n';

  print_initial_temperature_line(out, run.initial_temperature);
  for (const float fo_star : run.new_bests) {
    print_new_best_line(out, fo_star);
  }
  // With this switch on, the best blend's lines appear twice in a row: once as the search's own
  // report, once as the final result below.
  if (loaded.print.report_inside_search) {
    print_blend_lines(out, best);
  }
  print_blend_lines(out, best);
  print_annealing_result(out, best.fo);
  print_quantity(out, best);
  out << '\n';

  print_quality_status(out, best, loaded.instance.penalty_model);
  print_under_delivery(out, best);
  // A single run has no table above, so its seed is told here. Several give the first and last
  // seeds and the best: seeds 5, 6 and 7 with the second run best print "Sementes = 5 a 7" and
  // "melhor = 6".
  if (outcome.runs.size() == 1) {
    print_format(out, "\nSemente = %u\n", run.seed);
  } else {
    print_format(out, "\nSementes = %u a %u\t melhor = %u\n", outcome.runs.front().seed,
                 outcome.runs.back().seed, run.seed);
  }
}

}  // namespace tolvane
