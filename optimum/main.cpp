// tolvane-optimum band|target: the proven best blend of an edition's built-in problem,
// printed with the planner's own report lines.
#include <chrono>
#include <cstring>
#include <iostream>

#include "console/format.hpp"
#include "console/lines.hpp"
#include "console/output.hpp"
#include "model/evaluation.hpp"
#include "optimum/enumeration.hpp"

namespace {

// Returned for a wrong argument count or an unknown name, distinct from the 0 that the printing
// callback returns.
constexpr int usage_status = 2;

// The objective of the edition named, whose built-in problem is settled.
const tolvane::blend_objective* objective_named(const char* name) {
  if (std::strcmp(name, "band") == 0) {
    return &tolvane::band_objective;
  }
  if (std::strcmp(name, "target") == 0) {
    return &tolvane::target_objective;
  }
  return nullptr;
}

// Progress goes to the error stream, so it never mixes with the report. The share is worked out in
// double: 1 blend of 8 shows as 12.5%.
void print_progress(const tolvane::optimum_progress& progress) {
  const double share = 100.0 * static_cast<double>(progress.blends_done) /
                       static_cast<double>(progress.blends_total);
  tolvane::print_format(std::cerr, "Progresso: %5.1f%% das misturas, melhor fo ate agora = %f\n",
                        share, static_cast<double>(progress.best_fo));
}

void print_result(std::ostream& out, const tolvane::blend_instance& instance,
                  const tolvane::optimum_result& result, double seconds) {
  // One float per parameter for the report call to work in; nothing here reads it afterwards.
  tolvane::float_vector obtained = tolvane::alloc_float_vector(instance.parameter_count);
  // The report has to come first, because the lot count it returns gives the mass below: 12 lots
  // of mass 50 make 600.
  const std::int32_t total_lots =
      tolvane::print_blend_report(out, instance, result.blend, obtained);
  tolvane::free_vector(obtained);
  tolvane::print_optimum_heading(out, true);
  tolvane::print_objective_line(out, result.fo);
  tolvane::print_quantity_line(out, instance.requested_quantity, total_lots * instance.lot_mass);
  tolvane::print_format(out, "\nMisturas avaliadas = %llu\n",
                        static_cast<unsigned long long>(result.evaluated));
  tolvane::print_format(out, "Misturas descartadas sem avaliacao = %llu\n",
                        static_cast<unsigned long long>(result.ruled_out));
  tolvane::print_format(out, "Tempo = %.3f s\n", seconds);
}

}  // namespace

int main(int argc, char** argv) {
  // argv[1] is read only when there is exactly one argument; every other case ends in the same
  // null and the same usage line.
  const tolvane::blend_objective* objective = argc == 2 ? objective_named(argv[1]) : nullptr;
  if (objective == nullptr) {
    std::cerr << "uso: tolvane-optimum band|target\n";
    return usage_status;
  }
  tolvane::blend_instance instance = tolvane::build_instance(*objective);
  tolvane::optimum_options options;
  // Only the progress callback is set, so threads, work limit and deadline keep their defaults.
  options.progress = print_progress;

  // A steady clock is immune to system time changes; building the instance and printing stay
  // outside the measured time.
  const auto start = std::chrono::steady_clock::now();
  const tolvane::optimum_result result = tolvane::find_optimum(instance, options);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

  const int status = tolvane::run_on_standard_output([&](std::ostream& out) {
    print_result(out, instance, result, elapsed.count());
    return 0;
  });
  // The callback reads the instance, so it is released only after printing, with the exit status
  // held meanwhile.
  tolvane::free_instance(instance);
  return status;
}
