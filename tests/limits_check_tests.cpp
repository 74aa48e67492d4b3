// tolvane check on the limits model and on stocks in tonnes: the whole summary of a small
// instance, its warnings, and the commands that do not take the model yet.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/command_run.hpp"
#include "support/temporary_folder.hpp"

namespace tolvane {
namespace {

// An instance's three files in a folder of their own, and what tolvane prints for it, the
// folder written as DIR.
class instance_folder {
 public:
  instance_folder(std::string_view plan, std::string_view piles, std::string_view requirements) {
    write("plan.toml", plan);
    write("piles.csv", piles);
    write("requirements.csv", requirements);
  }

  testing::command_output run(const std::string& command,
                              std::vector<std::string> options = {}) const {
    options.insert(options.begin(), {command, (folder_.path / "plan.toml").string()});
    testing::command_output output = testing::run_tolvane(options);
    output.out = without_folder(output.out);
    output.err = without_folder(output.err);
    return output;
  }

 private:
  void write(const char* name, std::string_view text) const {
    std::ofstream(folder_.path / name, std::ios::binary) << text;
  }
  std::string without_folder(std::string text) const {
    const std::string folder = folder_.path.string();
    for (std::size_t at = text.find(folder); at != std::string::npos; at = text.find(folder)) {
      text.replace(at, folder.size(), "DIR");
    }
    return text;
  }

  testing::temporary_folder folder_;
};

constexpr std::string_view limits_plan =
    "name = \"Mina L\"\n"
    "model = \"limits\"\n"
    "lot_mass = 50\n"
    "requested_quantity = 300\n"
    "min_quantity = 250\n"
    "max_quantity = 350\n"
    "moisture = \"H2O\"\n"
    "mass_basis = \"dry\"\n";
constexpr std::string_view limits_piles =
    "pile,stock_t,Fe,SiO2,H2O,min_take,max_take,cost\n"
    "P1,220.5,68.5,1.5,8,,,\n"
    "P2,150,64.25,4.75,5,2,10,1.5\n"
    "P3,100,66,3,9.5,5,,-2\n";
constexpr std::string_view limits_requirements =
    "parameter,unit,min,max,target,weight\n"
    "Fe,%,60,70,65,2\n"
    "SiO2,%,,5,,3\n"
    "H2O,%,,10,,\n";

TEST(limits_check, prints_the_rules_the_basis_and_what_the_piles_may_give) {
  const instance_folder mine(limits_plan, limits_piles, limits_requirements);
  const testing::command_output output = mine.run("check");
  EXPECT_EQ(output.status, 0);
  EXPECT_EQ(output.err, "");
  // The dry mass the piles may give: 200 x 0.92 + 150 x 0.95; P3 can only be left out.
  EXPECT_EQ(output.out,
            "Instancia Mina L (DIR/plan.toml), modelo limits\n"
            "\n"
            "Pilhas (DIR/piles.csv):\n"
            "Pilha P1\t = 4 lotes\t estoque = 200\n"
            "Pilha P2\t = 3 lotes\t estoque = 150\t toma de 2 a 3 lotes\t custo = 1.500000\n"
            "Pilha P3\t = 2 lotes\t estoque = 100\t so pode ficar fora: min_take 5 acima de 2 "
            "lotes\t custo = -2.000000\n"
            "Estoque total = 9 lotes = 450\n"
            "Sobra de stock_t = 20.500 t fora dos lotes inteiros (Pilha P1 20.500 t)\n"
            "Massa do lote = 50\t Peso da demanda = 1.000000\n"
            "Massas em base seca; umidade H2O de 5.000000 a 8.000000 % da massa umida\n"
            "\n"
            "Parametros (DIR/requirements.csv):\n"
            "Fe (%)\t medias de 64.250000 a 68.500000\t min 60.000000, max 70.000000, meta "
            "65.000000 (peso 2)\t alcancavel\n"
            "SiO2 (%)\t medias de 1.500000 a 4.750000\t max 5.000000\t alcancavel\n"
            "H2O (%)\t medias de 5.000000 a 8.000000\t max 10.000000\t alcancavel\n"
            "Nota: SiO2 tem peso 3 sem meta; o peso so conta com uma meta\n"
            "\n"
            "Quantidade Requisitada = 300 (janela de 250 a 350): dentro do que as pilhas podem "
            "dar, 326.500 (7 lotes)\n"
            "Aviso: 1 pilha so pode ficar fora, com min_take acima do que podem dar: Pilha P3\n"
            "\n"
            "Resultado: nenhuma referencia inalcancavel por si so; a quantidade cabe no que as "
            "pilhas podem dar\n");
}

TEST(limits_check, tells_a_window_and_limits_no_blend_can_meet) {
  const instance_folder mine(
      "model = \"limits\"\nlot_mass = 50\nrequested_quantity = 300\nmin_quantity = 300\n",
      "pile,capacity,Fe,max_take\nP1,4,68.5,2\nP2,3,64.25,0\n",
      "parameter,unit,min,max,target\nFe,%,69,,60\n");
  const testing::command_output output = mine.run("check");
  EXPECT_EQ(output.status, 0);
  // P2 may give nothing (max_take 0) and is no pile left out by a rule: only P1's grade counts.
  EXPECT_THAT(output.out, ::testing::HasSubstr(
                              "Fe (%)\t medias de 68.500000 a 68.500000\t min 69.000000, meta "
                              "60.000000 (peso 1)\t inalcancavel: o minimo esta acima da maior "
                              "media; a meta esta abaixo da menor media\n"));
  EXPECT_THAT(output.out, ::testing::HasSubstr(
                              "Quantidade Requisitada = 300 (janela de 300 a -): acima do que as "
                              "pilhas podem dar, 100.000 (2 lotes)\n"
                              "Aviso: min_quantity = 300 passa do que as pilhas podem dar; nenhuma "
                              "mistura fica na janela\n"));
  EXPECT_THAT(output.out, ::testing::HasSubstr("Pilha P2\t = 3 lotes\t estoque = 150\t fica fora: "
                                               "max_take 0\n"));
  EXPECT_THAT(output.out, ::testing::Not(::testing::HasSubstr("so pode ficar fora")));
  EXPECT_THAT(output.out,
              ::testing::HasSubstr("Resultado: 2 referencias inalcancaveis (Fe minimo, Fe meta); "
                                   "min_quantity passa do que as pilhas podem dar\n"));
}

TEST(limits_check, the_band_model_tells_the_tonnes_its_stock_t_leaves_out) {
  const instance_folder mine(
      "model = \"band\"\nlot_mass = 50\nrequested_quantity = 300\ndemand_weight = 10\n",
      "pile,stock_t,Fe\nP1,220.5,68.5\nP2,150,64.25\nP3,10.25,66\n",
      "parameter,unit,min,max\nFe,%,60,70\n");
  const testing::command_output output = mine.run("check");
  EXPECT_EQ(output.status, 0);
  EXPECT_THAT(output.out,
              ::testing::HasSubstr("Pilha P3\t = 0 lotes\t estoque = 0\n"
                                   "Estoque total = 7 lotes = 350\n"
                                   "Sobra de stock_t = 30.750 t fora dos lotes inteiros (Pilha P1 "
                                   "20.500 t, Pilha P3 10.250 t)\n"
                                   "Massa do lote = 50\t Peso da demanda = 10.000000\n"));
}

TEST(limits_check, the_other_commands_refuse_the_model_for_now) {
  const instance_folder mine(limits_plan, limits_piles, limits_requirements);
  for (const char* command : {"anneal", "evaluate", "optimum"}) {
    const testing::command_output output = command == std::string_view("evaluate")
                                               ? mine.run(command, {"--blend", "4,3,0"})
                                               : mine.run(command);
    EXPECT_EQ(output.status, 65) << command;
    EXPECT_EQ(output.out, "") << command;
    EXPECT_EQ(output.err,
              "tolvane: DIR/plan.toml: o modelo limits ainda nao tem este comando (so tolvane "
              "check)\n")
        << command;
  }
}

}  // namespace
}  // namespace tolvane
