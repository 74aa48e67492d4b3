/*
 * Writes the dialogue's result lines to the stream it is given, with numbers formatted by
 * print_format. Piles and parameters are shown either by number, counted from 1, or by a label.
 * print_blend_report builds on the numbered lines and returns the lot total, which its caller can
 * multiply by the lot mass for print_quantity_line. Nothing is kept here between calls.
 */
#include "console/lines.hpp"

#include "console/format.hpp"
#include "model/evaluation.hpp"

namespace tolvane {

void print_pile_line(std::ostream& out, std::int32_t pile_number, std::int32_t lots) {
  print_format(out, "Pilha %i\t = %i\n", pile_number, lots);
}

void print_quality_line(std::ostream& out, std::int32_t parameter_number, float required,
                        float obtained) {
  print_format(out, "Meta Requerida %i\t = %f\t Meta Obtida %i\t = %f\n", parameter_number,
               static_cast<double>(required), parameter_number, static_cast<double>(obtained));
}

void print_pile_line(std::ostream& out, std::string_view pile_label, std::int32_t lots) {
  // A string_view need not end in a null, so the precision bounds what %s reads; printf takes it
  // as an int, hence the cast.
  print_format(out, "%.*s\t = %i\n", static_cast<int>(pile_label.size()), pile_label.data(), lots);
}

void print_quality_line(std::ostream& out, std::string_view parameter,
                        std::optional<float> required, float obtained) {
  const int length = static_cast<int>(parameter.size());
  // Tests presence, not value: a requirement of 0 still prints as 0.000000, and only an absent one
  // as a dash.
  if (required) {
    print_format(out, "Meta Requerida %.*s\t = %f\t Meta Obtida %.*s\t = %f\n", length,
                 parameter.data(), static_cast<double>(*required), length, parameter.data(),
                 static_cast<double>(obtained));
  } else {
    print_format(out, "Meta Requerida %.*s\t = -\t Meta Obtida %.*s\t = %f\n", length,
                 parameter.data(), length, parameter.data(), static_cast<double>(obtained));
  }
}

// Ends in a tab with no newline, so whatever is written next continues this line.
void print_quantity_line(std::ostream& out, std::int32_t requested, std::int32_t produced) {
  print_format(out, "Quantidade Requisitada = %i\t Quantidade produzida = %i\t", requested,
               produced);
}

// solution needs at least pile_count entries and obtained at least parameter_count. Lots of 3, 0
// and 2 print as piles 1 to 3 and return 5.
std::int32_t print_blend_report(std::ostream& out, const blend_instance& instance,
                                std::span<const std::int32_t> solution, std::span<float> obtained) {
  std::int32_t total_lots = 0;
  for (std::int32_t p = 0; p < instance.pile_count; ++p) {
    const std::int32_t lots = solution[static_cast<std::size_t>(p)];
    print_pile_line(out, p + 1, lots);
    total_lots += lots;
  }
  // Must come before the loop below, which reads the qualities from obtained; they stay there for
  // the caller.
  blend_quality(instance, solution, obtained);
  for (std::int32_t k = 0; k < instance.parameter_count; ++k) {
    print_quality_line(out, k + 1, instance.required_quality[k],
                       obtained[static_cast<std::size_t>(k)]);
  }
  return total_lots;
}

void print_objective_line(std::ostream& out, float fo) {
  print_format(out, "Funcao objetivo = %f\n", static_cast<double>(fo));
}

void print_random_start_result(std::ostream& out, float fo) {
  out << "\nSolucao construida de forma aleatoria:\n";
  print_objective_line(out, fo);
}

void print_initial_temperature_line(std::ostream& out, float initial_temperature) {
  print_format(out, "\nTemperatura Inicial = %f \n", static_cast<double>(initial_temperature));
}

void print_new_best_line(std::ostream& out, float fo_star) {
  print_format(out, "fo_star = %f \n", static_cast<double>(fo_star));
}

void print_annealing_result(std::ostream& out, float fo_star) {
  out << "\nSolucao construida usando o Metodo Simulated Annealing:\n";
  print_format(out, "\nMelhor fo encontrada = %f \n", static_cast<double>(fo_star));
}

void print_optimum_heading(std::ostream& out, bool proven) {
  out << (proven ? "\nMelhor solucao provada:\n"
                 : "\nMelhor solucao encontrada antes do limite de tempo:\n");
}

}  // namespace tolvane
