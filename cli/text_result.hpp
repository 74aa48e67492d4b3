// A result as text: the verdict on its first line, then the editions' report lines with the
// instance's pile and parameter names, the status of every parameter and the seeds.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "cli/result.hpp"
#include "cli/runs.hpp"

namespace tolvane {

// "Pilha <name>", or the name alone when it starts with the word already ("Pilha 01").
std::string pile_label(std::string_view name);

// The verdict's line and a blank line: what every text result starts with.
void print_verdict(std::ostream& out, const verdict& judged);

// Pile lines, then quality lines ("Meta Requerida"/"Meta Obtida").
void print_blend_lines(std::ostream& out, const blend_summary& summary);

// "Situacao dos parametros:" and one line per parameter: its average, its references, the
// signed deviation and the status word.
void print_quality_status(std::ostream& out, const blend_summary& summary, penalty_model model);

// A warning line when the blend falls short of the request by more than one lot; nothing
// otherwise.
void print_under_delivery(std::ostream& out, const blend_summary& summary);

// A given blend: its verdict, its lines, "Funcao objetivo", the quantity line and the statuses.
void print_evaluation(std::ostream& out, const loaded_instance& loaded,
                      const blend_summary& summary);

// Annealing runs: the verdict of the best blend (`best`) first. With several, a line per run (seed,
// initial temperature, fo) and the best one's number come first. Then the best run as the editions
// print a random start followed by an annealing run (its start, "Temperatura Inicial", the search's
// own lines when the switches ask for them, the best blend, "Melhor fo encontrada", the quantity
// line), the statuses of its blend (`best`, the summary of that run's blend) and the seeds.
void print_annealing(std::ostream& out, const loaded_instance& loaded,
                     const anneal_outcome& outcome, const blend_summary& best);

}  // namespace tolvane
