// The program's own menu texts, written out again for the tests so that they do not lean on
// the code they check.
#pragma once

#include <string_view>

namespace tolvane::program_text {

inline constexpr std::string_view main_menu =
    "\n***************Menu Principal************************* \n"
    "         1. Gere solucao inicial \n"
    "         2. Simulated Annealing \n"
    "         0. Sair \n"
    "         Escolha: ";
inline constexpr std::string_view generation_menu =
    "\n************Geracao da Solucao Inicial**************** \n"
    "                  1. Aleatoria \n"
    "                  escolha: ";
inline constexpr std::string_view refusal = "\nGere primeiro uma solucao inicial (opcao 1).\n";

}  // namespace tolvane::program_text
