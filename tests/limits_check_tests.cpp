// tolvane check on the limits model and on stocks in tonnes: the whole summary of a small
// instance, its warnings; and the other commands on the model, each leading with its verdict.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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
  // Only plan.toml is named on the command line and the plans here name no tables, so piles.csv
  // and requirements.csv must keep these exact names beside it.
  instance_folder(std::string_view plan, std::string_view piles, std::string_view requirements) {
    write("plan.toml", plan);
    write("piles.csv", piles);
    write("requirements.csv", requirements);
  }

  // Puts the command and the plan's path ahead of the caller's options, so a test writes just what
  // differs: run("anneal", {"--seed", "7"}) becomes anneal DIR/plan.toml --seed 7. Inside this
  // namespace testing:: means tolvane::testing, which is why gtest's own names are written
  // ::testing:: throughout.
  testing::command_output run(const std::string& command,
                              std::vector<std::string> options = {}) const {
    // The options are taken by value, so inserting at their front leaves the caller's list as it
    // was.
    options.insert(options.begin(), {command, (folder_.path / "plan.toml").string()});
    testing::command_output output = testing::run_tolvane(options);
    // Both streams are rewritten, since refusals on standard error name the files just as the
    // summary does.
    output.out = without_folder(output.out);
    output.err = without_folder(output.err);
    return output;
  }

 private:
  // Binary mode keeps each \n a single byte on every platform. The stream is a temporary that
  // closes at the end of the statement, so the text is on disk before any command reads it.
  void write(const char* name, std::string_view text) const {
    std::ofstream(folder_.path / name, std::ios::binary) << text;
  }
  // The folder differs from one instance to the next, so its path has to go before an output can
  // be compared with a fixed text.
  std::string without_folder(std::string text) const {
    const std::string folder = folder_.path.string();
    // Searches again from the start after each replacement, until no occurrence is left; the check
    // summary alone names the folder three times.
    for (std::size_t at = text.find(folder); at != std::string::npos; at = text.find(folder)) {
      text.replace(at, folder.size(), "DIR");
    }
    return text;
  }

  // Being a member, it exists before the constructor's body writes into it, and it stays for as
  // long as the instance can be run.
  testing::temporary_folder folder_;
};

// The quantities are tonnes on a dry basis, so the window of 250 to 350 is held against lots less
// their H2O, not against lots x 50.
constexpr std::string_view limits_plan =
    "name = \"Mina L\"\n"
    "model = \"limits\"\n"
    "lot_mass = 50\n"
    "requested_quantity = 300\n"
    "min_quantity = 250\n"
    "max_quantity = 350\n"
    "moisture = \"H2O\"\n"
    "mass_basis = \"dry\"\n";
// One pile for each state of the rules. P1 has none and a stock that is no multiple of 50; P2 has
// a max_take of 10 above its 3 lots; P3 has a min_take of 5 above its 2 lots, so it can give
// nothing.
constexpr std::string_view limits_piles =
    "pile,stock_t,Fe,SiO2,H2O,min_take,max_take,cost\n"
    "P1,220.5,68.5,1.5,8,,,\n"
    "P2,150,64.25,4.75,5,2,10,1.5\n"
    "P3,100,66,3,9.5,5,,-2\n";
// SiO2 has a weight but no target, which is what draws the note in the summary; H2O has a limit
// although it is also the moisture.
constexpr std::string_view limits_requirements =
    "parameter,unit,min,max,target,weight\n"
    "Fe,%,60,70,65,2\n"
    "SiO2,%,,5,,3\n"
    "H2O,%,,10,,\n";

// The whole text is compared, so a change of wording, order or tabs in the summary must be made
// here too. The total stock, 4 + 3 + 2 = 9 lots, still counts P3, while the ranges of means leave
// it out: H2O ends at P1's 8 and not at P3's 9.5. P2's max_take of 10 shows as 3, the lots it has.
// The 20.5 t left over are 220.5 - 4 x 50.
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

// P1 may give 2 of its 4 lots and P2 none, so the most a blend can weigh is 2 x 50 = 100 t against
// a minimum of 300. Each mean is P1's 68.5, under the minimum of 69 and over the target of 60, so
// both references fail, from opposite sides.
TEST(limits_check, tells_a_window_and_limits_no_blend_can_meet) {
  const instance_folder mine(
      "model = \"limits\"\nlot_mass = 50\nrequested_quantity = 300\nmin_quantity = 300\n",
      "pile,capacity,Fe,max_take\nP1,4,68.5,2\nP2,3,64.25,0\n",
      "parameter,unit,min,max,target\nFe,%,69,,60\n");
  const testing::command_output output = mine.run("check");
  // References out of reach are findings of the check and not failures of it, so the status stays
  // 0.
  EXPECT_EQ(output.status, 0);
  // P2 may give nothing (max_take 0) and is no pile left out by a rule: only P1's grade counts.
  EXPECT_THAT(output.out, ::testing::HasSubstr(
                              "Fe (%)\t medias de 68.500000 a 68.500000\t min 69.000000, meta "
                              "60.000000 (peso 1)\t inalcancavel: o minimo esta acima da maior "
                              "media; a meta esta abaixo da menor media\n"));
  // The plan sets no max_quantity, so the window's upper end is printed as a dash.
  EXPECT_THAT(output.out, ::testing::HasSubstr(
                              "Quantidade Requisitada = 300 (janela de 300 a -): acima do que as "
                              "pilhas podem dar, 100.000 (2 lotes)\n"
                              "Aviso: min_quantity = 300 passa do que as pilhas podem dar; nenhuma "
                              "mistura fica na janela\n"));
  // The stock line still tells all 3 lots; max_take 0 changes what the pile may give, not what it
  // holds.
  EXPECT_THAT(output.out, ::testing::HasSubstr("Pilha P2\t = 3 lotes\t estoque = 150\t fica fora: "
                                               "max_take 0\n"));
  // This wording belongs to a min_take the pile cannot reach, and must not appear for a pile
  // closed by max_take 0.
  EXPECT_THAT(output.out, ::testing::Not(::testing::HasSubstr("so pode ficar fora")));
  // The count is of references and not of parameters: the minimum and the target of Fe make two.
  EXPECT_THAT(output.out,
              ::testing::HasSubstr("Resultado: 2 referencias inalcancaveis (Fe minimo, Fe meta); "
                                   "min_quantity passa do que as pilhas podem dar\n"));
}

// P3's 10.25 t do not fill one lot of 50, so it stays listed with 0 lots and all its tonnes join
// the remainder: 20.5 + 10.25 = 30.75. P2's 150 t are exactly 3 lots, so it is not named there.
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

// With lots of 1 t the request of 12000 t is 12000 lots, and the piles hold more than enough, so
// the warning comes from the number of lots alone. Just the start of the message is held.
TEST(limits_check, warns_of_a_request_of_more_lots_than_a_search_walks_well) {
  const instance_folder mine("model = \"limits\"\nlot_mass = 1\nrequested_quantity = 12000\n",
                             "pile,stock_t,Fe\nP1,20000,60\nP2,20000,64\n",
                             "parameter,unit,min\nFe,%,61\n");
  const testing::command_output output = mine.run("check");
  EXPECT_EQ(output.status, 0);
  EXPECT_THAT(output.out, ::testing::HasSubstr("\nAviso: a quantidade pede 12000 lotes de 1; a "
                                               "busca move um lote por tentativa"));
}

// The first line of a text.
std::string first_line(const std::string& text) {
  // Without a line break find gives npos, and substr then returns the whole text.
  return text.substr(0, text.find('\n'));
}

// P1 and P2 are both within every grade limit, so only the dry window decides. Three blends fall
// in it: 3,3,0 with 280.5 t, 4,2,0 with 279 t and 4,3,0 with 326.5 t. Both commands must therefore
// end in a blend that meets the specification.
TEST(limits_commands, anneal_and_optimum_lead_with_the_verdict_and_agree) {
  const instance_folder mine(limits_plan, limits_piles, limits_requirements);
  const testing::command_output anneal = mine.run("anneal", {"--seed", "7"});
  ASSERT_EQ(anneal.status, 0) << anneal.err;
  EXPECT_EQ(first_line(anneal.out), "Especificacao atendida");
  EXPECT_THAT(anneal.out, ::testing::HasSubstr("\nViolacao = 0\n"));
  // The seed is printed back, so a result can be repeated from its own output.
  EXPECT_THAT(anneal.out, ::testing::HasSubstr("\nSemente = 7\n"));

  const testing::command_output optimum = mine.run("optimum");
  ASSERT_EQ(optimum.status, 0) << optimum.err;
  EXPECT_EQ(first_line(optimum.out), "Especificacao atendida");
  // The two lines are matched as one piece, which also fixes their order and that nothing stands
  // between them.
  EXPECT_THAT(optimum.out, ::testing::HasSubstr("\nSituacao = provada\nMetodo = MIP\n"));

  // The optimum's objective is no worse than the search's.
  const auto objective = [](const std::string& text) {
    // The label is 11 characters long, so at + 11 is where the number begins; stod stops by itself
    // at the line's end. The text must hold the label.
    const std::size_t at = text.find("Objetivo = ");
    return std::stod(text.substr(at + 11));
  };
  // Both blends have no violation, so their objectives can be compared directly. Equality is
  // allowed, because the search may find the optimum itself.
  EXPECT_LE(objective(optimum.out), objective(anneal.out));
}

// The same seed and the same four runs, on one thread and then on four. The whole outputs are
// compared, so nothing that depends on the number of threads, on timing or on which run ends first
// may be printed.
TEST(limits_commands, runs_on_threads_give_the_same_result) {
  const instance_folder mine(limits_plan, limits_piles, limits_requirements);
  const testing::command_output one =
      mine.run("anneal", {"--seed", "3", "--runs", "4", "--jobs", "1"});
  const testing::command_output four =
      mine.run("anneal", {"--seed", "3", "--runs", "4", "--jobs", "4"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, four.out);
}

// Each blend breaks one rule and is otherwise valid, so the message can be compared in full. In
// 4,1,0 the 4 lots of P1 are allowed and P2's 1 lies below its min_take of 2. Entries are counted
// from 1 in the messages.
TEST(limits_commands, refuse_a_blend_outside_the_piles_rules) {
  const instance_folder mine(limits_plan, limits_piles, limits_requirements);
  struct refusal {
    const char* blend;
    const char* message;
  };
  for (const refusal& c : {
           refusal{"4,1,0",
                   "--blend: a entrada 2 (Pilha P2) vai de 2 a 3 lotes, ou 0, "
                   "encontrado 1"},
           refusal{"0,0,1",
                   "--blend: a entrada 3 (Pilha P3) so pode ser 0 (a pilha fica de "
                   "fora), encontrado 1"},
           refusal{"5,0,0",
                   "--blend: a entrada 1 (Pilha P1) vai de 1 a 4 lotes, ou 0, "
                   "encontrado 5"},
           refusal{"0,0,0", "--blend: a mistura nao tem lotes; de ao menos um lote"},
           refusal{"1,2", "--blend: 2 entradas, mas a instancia tem 3 pilhas"},
       }) {
    const testing::command_output output = mine.run("evaluate", {"--blend", c.blend});
    // Status 64 marks a command line that is refused; files with unusable data end with 65, as
    // tested below.
    EXPECT_EQ(output.status, 64) << c.blend;
    EXPECT_EQ(output.out, "") << c.blend;
    EXPECT_EQ(output.err,
              std::string("tolvane: ") + c.message + " (veja tolvane evaluate --help)\n")
        << c.blend;
  }
}

// These options exist in the program but not for this model, so they are refused as a wrong
// command line instead of being ignored.
TEST(limits_commands, refuse_what_the_model_does_not_have) {
  const instance_folder mine(limits_plan, limits_piles, limits_requirements);
  const testing::command_output trace = mine.run("anneal", {"--trace"});
  EXPECT_EQ(trace.status, 64);
  EXPECT_THAT(trace.err,
              ::testing::HasSubstr("--trace: o modelo limits nao tem as linhas fo_star"));
  const testing::command_output lp = mine.run("optimum", {"--write-lp", "-"});
  EXPECT_EQ(lp.status, 64);
  // Nothing may reach standard output, where a caller could take it for the start of a model.
  EXPECT_EQ(lp.out, "");
}

// Every pile left out by its rules (max_take 0, or a min_take above what it may give): the
// instance has no blend; anneal and optimum refuse it as the piles' fault, in the
// project's words, and print nothing.
TEST(limits_commands, refuse_piles_that_can_all_only_be_left_out) {
  // Three ways to be left out: P1 by max_take 0, P2 by a min_take of 4 above its 3 lots, P3 by a
  // min_take of 3 above both its 2 lots and its max_take of 2.
  const instance_folder mine(limits_plan,
                             "pile,stock_t,Fe,SiO2,H2O,min_take,max_take\n"
                             "P1,220,68.5,1.5,8,,0\n"
                             "P2,150,64.25,4.75,5,4,\n"
                             "P3,100,66,3,9.5,3,2\n",
                             limits_requirements);
  for (const std::string command : {"anneal", "optimum"}) {
    // With --json the refusal stays the same plain text on standard error, and standard output
    // stays empty rather than holding a JSON object.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"--json"}}) {
      SCOPED_TRACE(command + (options.empty() ? "" : " --json"));
      const testing::command_output output = mine.run(command, options);
      EXPECT_EQ(output.status, 65);
      EXPECT_EQ(output.out, "");
      EXPECT_EQ(output.err,
                "tolvane: DIR/piles.csv: nenhuma pilha pode dar lotes: todas ficam fora "
                "(max_take 0, ou min_take acima do estoque ou do max_take); nao ha mistura a "
                "buscar\n");
    }
  }
}

TEST(limits_commands, a_miss_of_the_window_is_named_in_every_format) {
  const instance_folder mine(limits_plan, limits_piles, limits_requirements);
  // 4 lots of P1: 200 t wet, 184 t dry, below the window's 250 t.
  const testing::command_output text = mine.run("evaluate", {"--blend", "4,0,0"});
  // A blend outside the specification is still evaluated in full, so the status is 0 and the miss
  // is told by the verdict alone.
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(first_line(text.out), "Especificacao nao atendida: massa 184 t abaixo do minimo 250 t");

  const testing::command_output json = mine.run("evaluate", {"--blend", "4,0,0", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_THAT(json.out, ::testing::HasSubstr("\"in_specification\": false"));
  EXPECT_THAT(json.out, ::testing::HasSubstr("\"model\": \"limits\""));

  // The outputs get a folder apart from the instance's own; the tables' folder inside it is left
  // for the command to create.
  const testing::temporary_folder outputs;
  const std::string folder = (outputs.path / "tabelas").string();
  const std::string page = (outputs.path / "pagina.html").string();
  const testing::command_output files =
      mine.run("evaluate", {"--blend", "4,0,0", "--csv", folder, "--report", page});
  ASSERT_EQ(files.status, 0) << files.err;
  std::ifstream verdict(outputs.path / "tabelas" / "verdict.csv");
  std::string header;
  std::string row;
  std::getline(verdict, header);
  std::getline(verdict, row);
  // The header was read first only to step past it; the verdict is the first field of the row
  // after it.
  EXPECT_THAT(row, ::testing::StartsWith("nao atendida,"));
  std::ifstream blend(outputs.path / "tabelas" / "blend.csv");
  std::getline(blend, header);
  EXPECT_EQ(header, "pile,lots,mass,share,tonnes_left");
  std::getline(blend, row);
  // P1: 184 t dry given; 20.5 t of its stock_t lie outside whole lots.
  EXPECT_EQ(row, "P1,4,184,1,20.5");
  std::ifstream html(page);
  // The extra parentheses round the first iterator keep this from being read as the declaration of
  // a function.
  const std::string page_text((std::istreambuf_iterator<char>(html)),
                              std::istreambuf_iterator<char>());
  EXPECT_THAT(page_text, ::testing::HasSubstr("Especificacao nao atendida: massa 184 t abaixo"));
  // The page shows the model's own order, violation then objective, and no fo.
  EXPECT_THAT(page_text, ::testing::HasSubstr("<dt>Violacao</dt>"));
  EXPECT_THAT(page_text, ::testing::HasSubstr("<dt>Objetivo</dt>"));
  EXPECT_THAT(page_text, ::testing::Not(::testing::HasSubstr("fo da mistura")));
}

// The highest Fe is P1's 68.5, and a mean cannot exceed its largest part, so the minimum of 69 is
// out of reach for every blend. The optimum must say that this is proved, not merely that none was
// found.
TEST(limits_commands, the_optimum_proves_that_no_blend_meets_the_limits) {
  // No pile reaches Fe 69.
  const instance_folder mine(limits_plan, limits_piles,
                             "parameter,unit,min,max\n"
                             "Fe,%,69,70\n"
                             "SiO2,%,,5\n"
                             "H2O,%,,10\n");
  const testing::command_output text = mine.run("optimum");
  // A proof that no blend fits is a full answer, so the command ends with 0.
  ASSERT_EQ(text.status, 0) << text.err;
  // Only the start of the line is held, because the rest depends on which blend comes nearest.
  EXPECT_THAT(first_line(text.out), ::testing::StartsWith("Especificacao nao atendida: Fe "));
  EXPECT_THAT(text.out, ::testing::HasSubstr("\n\nProvado: nenhuma mistura atende os limites"));
  const testing::command_output json = mine.run("optimum", {"--json"});
  EXPECT_THAT(json.out, ::testing::HasSubstr("\"answer\": \"no_blend_in_specification\""));
}

}  // namespace
}  // namespace tolvane
