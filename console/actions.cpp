#include "console/actions.hpp"

#include "console/lines.hpp"
#include "model/evaluation.hpp"
#include "search/random.hpp"
#include "search/seeded_run.hpp"

namespace tolvane {
namespace {

// The dialogue's view into its search, as the edition's switches ask: the initial temperature
// once it is known; in the first edition a line at every new best, and the pile and quality
// lines of the best blend just before the search returns.
run_hooks printing_hooks(const blend_instance& instance, const print_switches& print,
                         std::ostream& out) {
  run_hooks hooks;
  hooks.temperature_found = [&out](float initial_temperature) {
    print_initial_temperature_line(out, initial_temperature);
  };
  if (print.report_progress) {
    hooks.anneal.new_best = [&out](float fo_star) { print_new_best_line(out, fo_star); };
  }
  if (print.report_inside_search) {
    hooks.anneal.best_found = [&instance, &out](std::span<const std::int32_t> best) {
      float_vector obtained = alloc_float_vector(instance.parameter_count);
      print_blend_report(out, instance, best, obtained);
      free_vector(obtained);
    };
  }
  return hooks;
}

}  // namespace

void run_random_start(planner_state& state, std::ostream& out) {
  const blend_instance& instance = state.instance;
  random_start(instance, clock_seed(), state.solution);
  state.solution_generated = true;
  const std::int32_t total_lots =
      print_blend_report(out, instance, state.solution, state.obtained_quality);
  print_random_start_result(out, evaluate_blend(instance, state.solution));
  print_quantity_line(out, instance.requested_quantity, total_lots * instance.lot_mass);
}

void run_annealing(planner_state& state, std::ostream& out) {
  if (!state.solution_generated) {
    out << "\nGere primeiro uma solucao inicial (opcao 1).\n";
    return;
  }
  const blend_instance& instance = state.instance;
  const annealing_outcome outcome = anneal_from_estimate(
      instance, state.search, state.solution, printing_hooks(instance, state.print, out));
  const std::int32_t total_lots =
      print_blend_report(out, instance, state.solution, state.obtained_quality);
  print_annealing_result(out, outcome.fo_star);
  print_quantity_line(out, instance.requested_quantity, total_lots * instance.lot_mass);
}

}  // namespace tolvane
