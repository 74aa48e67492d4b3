// The programs' own texts, written out again for the tests so that they do not lean on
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

// The line on standard error of a program whose standard output could not be written, for
// each reason the tests bring about.
inline constexpr std::string_view output_full =
    "Nao foi possivel escrever na saida padrao: sem espaco no dispositivo\n";
inline constexpr std::string_view output_closed =
    "Nao foi possivel escrever na saida padrao: descritor fechado ou nao aberto para escrita\n";
inline constexpr std::string_view output_readerless =
    "Nao foi possivel escrever na saida padrao: o pipe nao tem mais leitor\n";

// The line on standard error of a program whose standard input could not be read.
inline constexpr std::string_view input_directory =
    "Nao foi possivel ler a entrada padrao: e um diretorio\n";
inline constexpr std::string_view input_closed =
    "Nao foi possivel ler a entrada padrao: descritor fechado ou nao aberto para leitura\n";

}  // namespace tolvane::program_text
