#include "console/actions.hpp"

#include "console/format.hpp"
#include "console/report.hpp"
#include "model/evaluation.hpp"
#include "search/anneal.hpp"
#include "search/random.hpp"
#include "search/temperature.hpp"

namespace tolvane {
namespace {

// The first edition's view into its search: a line at every new best, and the pile and
// quality lines of the best blend just before the search returns.
anneal_report printing_report(const blend_instance& instance, std::ostream& out) {
  anneal_report report;
  report.new_best = [&out](float fo_star) {
    print_format(out, "fo_star = %f \n", static_cast<double>(fo_star));
  };
  report.best_found = [&instance, &out](std::span<const std::int32_t> best) {
    float_vector obtained = alloc_float_vector(instance.parameter_count);
    print_blend_report(out, instance, best, obtained);
    free_vector(obtained);
  };
  return report;
}

}  // namespace

void run_random_start(planner_state& state, std::ostream& out) {
  const blend_instance& instance = state.instance;
  reseed_from_clock();
  random_solution(instance.capacity, instance.pile_count, state.solution);
  state.solution_generated = true;
  const std::int32_t total_lots =
      print_blend_report(out, instance, state.solution, state.obtained_quality);
  const float fo = evaluate_blend(instance, state.profile, state.solution);
  out << "\nSolucao construida de forma aleatoria:\n";
  print_format(out, "Funcao objetivo = %f\n", static_cast<double>(fo));
  print_quantity_line(out, instance.requested_quantity, total_lots * instance.lot_mass);
}

void run_annealing(planner_state& state, std::ostream& out) {
  if (!state.solution_generated) {
    out << "\nGere primeiro uma solucao inicial (opcao 1).\n";
    return;
  }
  const edition_profile& profile = state.profile;
  const blend_instance& instance = state.instance;

  // The tuning values go in as arguments; from the profile beside them the estimate and the
  // search read start_temperature, the penalty model, demand_weight and the report switches.
  const float initial_temperature =
      estimate_initial_temperature(instance, state.solution, profile.heating_factor,
                                   profile.acceptance_ratio, profile.probe_trials, profile);
  print_format(out, "\nTemperatura Inicial = %f \n", static_cast<double>(initial_temperature));

  const float fo_star =
      anneal(instance, state.solution, profile.trials_per_temperature, profile.final_temperature,
             initial_temperature, profile.cooling_factor, profile, printing_report(instance, out));

  const std::int32_t total_lots =
      print_blend_report(out, instance, state.solution, state.obtained_quality);
  out << "\nSolucao construida usando o Metodo Simulated Annealing:\n";
  print_format(out, "\nMelhor fo encontrada = %f \n", static_cast<double>(fo_star));
  print_quantity_line(out, instance.requested_quantity, total_lots * instance.lot_mass);
}

}  // namespace tolvane
