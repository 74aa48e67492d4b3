/*
 * Writes one finished search in three forms, as console text, a JSON object and a one-row CSV
 * table, and formats the progress line shown while it runs. All three forms take the proven flag
 * from the result's status and combine it with how the child process ended, through a pair of
 * status functions that must choose alike. The gap is held as a fraction: the text forms show it
 * as a percentage, while JSON and CSV give it unchanged.
 */
#include "cli/optimum_result.hpp"

#include <cstdio>
#include <string>

#include "cli/csv_result.hpp"
#include "cli/text_result.hpp"
#include "console/format.hpp"
#include "console/lines.hpp"

namespace tolvane {

const char* method_text(optimum_method method) {
  switch (method) {
    case optimum_method::enumeration:
      return "enumeracao";
    case optimum_method::lattice:
      return "reticulado";
    case optimum_method::mip:
      // Leaves the switch for the return below, which also gives a value outside the enumeration a
      // name.
      break;
  }
  return "MIP";
}

void print_optimum(std::ostream& out, const loaded_instance& loaded, const blend_summary& summary,
                   const mip_result& optimum, optimum_method method, search_end end) {
  const bool proven = optimum.status == mip_status::proven;
  print_verdict(out, summary.judged);
  print_blend_lines(out, summary);
  print_optimum_heading(out, proven);
  print_objective_line(out, summary.fo);
  print_quantity_line(out, summary.requested, summary.produced);
  out << '\n';
  print_format(out, "\nSituacao = %s\n", optimum_status_text(proven, end));
  print_format(out, "Metodo = %s\n", method_text(method));
  print_format(out, "Limite inferior provado = %f\n", static_cast<double>(optimum.bound));
  // A gap of 0.0125 prints as 1.250000 %.
  print_format(out, "Gap = %.6f %%\n", 100.0 * optimum.gap);
  print_format(out, "Nos = %lld\n", static_cast<long long>(optimum.nodes));
  print_format(out, "Tempo = %.3f s\n", optimum.time_s);
  print_quality_status(out, summary, loaded.instance.penalty_model);
  print_under_delivery(out, summary);
}

// Proof outranks the ending. Without it, only solver_died gives "failed"; a solver that finished
// unproven reads "limit", just as a stopped one does. optimum_status_text must keep the same order
// of tests.
const char* optimum_status_name(bool proven, search_end end) {
  if (proven) {
    return "proven";
  }
  return end == search_end::solver_died ? "failed" : "limit";
}

const char* optimum_status_text(bool proven, search_end end) {
  if (proven) {
    return "provada";
  }
  return end == search_end::solver_died ? "falha do resolvedor" : "limite de tempo";
}

nlohmann::json optimum_json(const mip_result& optimum, optimum_method method, search_end end) {
  return {{"method", std::string(method_name(method))},
          {"status", optimum_status_name(optimum.status == mip_status::proven, end)},
          {"bound", static_cast<double>(optimum.bound)},
          {"gap", optimum.gap},
          {"nodes", optimum.nodes},
          {"time_s", optimum.time_s}};
}

std::string optimum_csv(const mip_result& optimum, optimum_method method,
                        const csv_dialect& dialect, search_end end) {
  std::string out = csv_table_start(dialect);
  add_csv_row(out, {"method", "status", "bound", "gap", "nodes", "time_s"}, dialect);
  add_csv_row(
      out,
      {std::string(method_name(method)),
       optimum_status_name(optimum.status == mip_status::proven, end),
       // The bound is never negative: no apostrophe, quoted only as the dialect needs.
       csv_field(csv_number(optimum.bound, dialect), dialect), csv_double(optimum.gap, dialect),
       std::to_string(optimum.nodes), csv_double(optimum.time_s, dialect)},
      dialect);
  return out;
}

std::string optimum_progress_text(const mip_progress& progress) {
  // snprintf cuts a longer line to fit and still terminates it, and the return copies the text
  // into a string before the buffer goes.
  char text[160];
  std::snprintf(text, sizeof text, "otimo: melhor fo %f, limite inferior %f, gap %.4f %%, %.1f s",
                static_cast<double>(progress.incumbent), static_cast<double>(progress.bound),
                100.0 * progress.gap, progress.seconds);
  return text;
}

}  // namespace tolvane
