// TOML syntax errors of plan.toml: each slip a planner makes is told in Portuguese at the line
// and column where toml++ finds it, and no English word of toml++ reaches the message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "loader/instance_file.hpp"
#include "loader/toml_messages.hpp"
#include "support/case_name.hpp"
#include "support/problem_lines.hpp"

namespace tolvane {
namespace {

constexpr std::string_view piles =
    "pile,capacity,Fe\n"
    "P1,4,68.5\n";
constexpr std::string_view requirements =
    "parameter,unit,min,max\n"
    "Fe,%,60,70\n";

// The one problem the loader finds in the plan, as to_string writes it; none when it reads.
std::vector<std::string> problems_of(std::string_view plan) {
  return testing::problem_lines([&] {
    return load_instance_from_texts(plan, "plan.toml", piles, "piles.csv", requirements,
                                    "requirements.csv");
  });
}

// The words of toml++'s descriptions; none may reach a message. (true, false, inf and nan
// are TOML's own words, which a message may name; "decimal" and "escape" are Portuguese too.)
constexpr std::string_view english_words =
    "error while parsing expected saw cannot redefine existing encountered end file eof "
    "value values table tables key keys pair string comment comments whitespace digit "
    "digits integer prohibited explicitly characters character control unescaped unknown "
    "sequence closing comma bare header inline array literal could not determine type "
    "leading zeroes interpreted representable bits underscores must may only follow "
    "followed by other than into insert the and or of with in is are blank brackets "
    "contiguous multi dotted surrogates unicode greater invalid space tab vertical form "
    "feeds legal breaks begin unexpected exceeded maximum nested depth missing exponent "
    "hexadecimal floating point boolean date time offset scalar terminator dangling "
    "supported earlier utf";

// The English words of toml++ in a message, lower-cased.
std::vector<std::string> english_in(std::string_view message) {
  std::vector<std::string> found;
  std::string word;
  const auto check = [&] {
    if (!word.empty() &&
        (" " + std::string(english_words) + " ").find(" " + word + " ") != std::string::npos) {
      found.push_back(word);
    }
    word.clear();
  };
  for (const char c : message) {
    if (std::isalpha(static_cast<unsigned char>(c)) != 0) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      check();
    }
  }
  check();
  return found;
}

struct syntax_case {
  std::string name;
  std::string plan;
  std::string expected;  // the whole problem line
};

class toml_syntax_errors : public ::testing::TestWithParam<syntax_case> {};
using fixtures::PrintTo;

const syntax_case syntax_cases[] = {
    // The slips a planner makes most.
    {"string_without_its_closing_quote", "model = \"band\"\nname = \"Mina Sul\nlot_mass = 50\n",
     "plan.toml:2:17: texto sem aspas de fechamento"},
    {"string_without_its_closing_quote_at_the_end_of_the_file",
     "model = \"band\"\nname = 'Mina Sul", "plan.toml:2:17: texto sem aspas de fechamento"},
    {"word_without_quotes", "model = band\n",
     "plan.toml:1:9: valor invalido: band (um texto vai entre aspas: \"band\")"},
    {"words_without_quotes_before_a_comment", "name = Mina Sul # a nossa\n",
     "plan.toml:1:8: valor invalido: Mina Sul (um texto vai entre aspas: \"Mina Sul\")"},
    // toml++ reads a word that begins as true, false, inf or nan as a try at one of them.
    {"word_without_quotes_read_as_a_try_at_true", "model = target\n",
     "plan.toml:1:10: valor invalido: target (um texto vai entre aspas: \"target\")"},
    {"word_without_quotes_read_as_a_try_at_nan", "name = nada\n",
     "plan.toml:1:10: valor invalido: nada (um texto vai entre aspas: \"nada\")"},
    {"true_in_capitals", "report_progress = True\n",
     "plan.toml:1:19: valor invalido: True (true e false vao em minusculas)"},
    {"word_cut_short_at_the_end_of_the_line", "model = tru\n",
     "plan.toml:1:12: valor invalido: tru (um texto vai entre aspas: \"tru\")"},
    {"equals_sign_missing", "lot_mass 50\n",
     "plan.toml:1:10: esperado '=' depois da chave, encontrado '5'"},
    {"colon_for_an_equals_sign", "lot_mass: 50\n",
     "plan.toml:1:9: esperado '=' depois da chave, encontrado ':'"},
    {"key_alone_at_the_end_of_the_file", "model = \"band\"\nlot_mass",
     "plan.toml:2:9: esperado '=' depois da chave, encontrado o fim do arquivo"},
    {"value_missing", "lot_mass = \nseed = 1\n",
     "plan.toml:1:12: esperado um valor depois de '=', encontrado o fim da linha"},
    {"value_missing_at_the_end_of_the_file",
     "lot_mass = ", "plan.toml:1:12: esperado um valor depois de '=', encontrado o fim do arquivo"},
    {"repeated_key", "lot_mass = 50\nseed = 1\nlot_mass = 60\n",
     "plan.toml:3:12: chave repetida: lot_mass"},
    {"repeated_dotted_key", "search.probe_trials = 1\nsearch.probe_trials = 2\n",
     "plan.toml:2:23: chave repetida: search.probe_trials"},
    // toml++ records a quoted key wrongly: the message leaves it out rather than garble it.
    {"repeated_quoted_key", "\"lot mass\" = 1\n\"lot mass\" = 2\n",
     "plan.toml:2:14: chave repetida"},
    {"repeated_table", "[search]\nprobe_trials = 1\n\n[search]\n",
     "plan.toml:4:1: tabela repetida: [search]"},
    {"table_into_an_inline_table", "search = {probe_trials = 1}\n[search.x]\n",
     "plan.toml:2:12: tabela dentro de uma tabela em linha ja fechada: [search.x]"},
    {"table_over_a_key", "search = 1\n[search]\n", "plan.toml:2:1: chave repetida: search"},
    {"decimal_comma", "demand_weight = 1,5\n",
     "plan.toml:1:18: numero com virgula decimal: 1,5 (no TOML os decimais vem depois de um "
     "ponto: 1.5)"},
    {"decimal_comma_in_a_longer_number", "[search]\ncooling_factor = 0,95 # ao fim\n",
     "plan.toml:2:19: numero com virgula decimal: 0,95 (no TOML os decimais vem depois de um "
     "ponto: 0.95)"},
    {"comma_after_a_number_with_its_decimal_point", "demand_weight = 0.5,25\n",
     "plan.toml:1:20: esperado o fim da linha ou um comentario depois do valor, encontrado ','"},
    {"comma_after_a_value", "lot_mass = 50,\n",
     "plan.toml:1:14: esperado o fim da linha ou um comentario depois do valor, encontrado ','"},
    {"unit_after_a_value", "lot_mass = 50 t\n",
     "plan.toml:1:15: esperado o fim da linha ou um comentario depois do valor, encontrado 't'"},
    {"table_header_not_closed", "[search\nprobe_trials = 1\n",
     "plan.toml:1:8: esperado ']' para fechar o cabecalho da tabela, encontrado o fim da linha"},
    {"table_header_not_closed_at_the_end_of_the_file", "[search",
     "plan.toml:1:8: cabecalho de tabela sem ']' de fechamento"},
    {"table_header_closed_twice", "[search]]\n",
     "plan.toml:1:9: esperado o fim da linha ou um comentario depois do cabecalho da tabela, "
     "encontrado ']'"},
    {"table_header_without_a_name", "[]\n", "plan.toml:1:2: cabecalho de tabela sem nome"},
    {"stray_character_at_the_start_of_a_line", "model = \"band\"\n@lot_mass = 50\n",
     "plan.toml:2:1: esperado uma chave, uma tabela ou um comentario, encontrado '@'"},
    {"stray_control_character", "lot_mass = 50\n\x01\n",
     "plan.toml:2:1: esperado uma chave, uma tabela ou um comentario, encontrado o caractere "
     "U+0001"},
    {"key_missing_after_a_dot", "search. = 1\n",
     "plan.toml:1:9: esperado o nome de uma chave, encontrado '='"},
    // Numbers.
    {"leading_zero", "lot_mass = 050\n",
     "plan.toml:1:15: numero invalido: zero a esquerda (escreva 50, nao 050)"},
    {"integer_beyond_64_bits", "seed = 99999999999999999999\n",
     "plan.toml:1:28: numero fora do alcance: 99999999999999999999"},
    {"two_decimal_points", "demand_weight = 1.5.2\n",
     "plan.toml:1:20: numero invalido: esperado um algarismo, encontrado '.'"},
    {"decimal_point_without_decimals", "demand_weight = 5.\n",
     "plan.toml:1:19: numero invalido: esperado um algarismo, encontrado o fim da linha"},
    {"underscore_not_between_digits", "lot_mass = 1__0\n",
     "plan.toml:1:14: numero invalido: '_' so entre dois algarismos"},
    {"sign_alone", "lot_mass = -\n", "plan.toml:1:12: valor invalido"},
    // Strings.
    {"unknown_escape", "name = \"a\\qb\"\n",
     "plan.toml:1:11: sequencia de escape desconhecida: \\q"},
    // The reader first meets each non-ASCII character as a stand-in (toml_screen.hpp),
    // which the message shows as '?'.
    {"unknown_escape_of_a_non_ascii_character", "name = \"a\\\xc3\xa9\"\n",
     "plan.toml:1:11: sequencia de escape desconhecida: \\?"},
    {"backslash_at_the_end_of_a_one_line_string", "name = \"a\\\n",
     "plan.toml:1:11: barra invertida no fim da linha num texto de uma linha (so um texto entre "
     "tres aspas continua na linha seguinte)"},
    {"control_character_in_a_string", "name = \"a\x01\"\n",
     "plan.toml:1:10: caractere de controle num texto entre aspas (escreva-o com \\u, como "
     "\\u0001)"},
    {"multi_line_string_not_closed", "name = \"\"\"Mina\nSul\n",
     "plan.toml:2:5: texto sem aspas de fechamento"},
    // Lists and inline tables.
    {"list_without_a_comma", "search = [1 2]\n",
     "plan.toml:1:13: esperado ',' ou ']' na lista, encontrado '2'"},
    // A list may go on over lines: one not closed ends with the file.
    {"list_not_closed", "search = [1, 2\n", "plan.toml:1:16: lista sem ']' de fechamento"},
    {"two_commas_in_a_list", "search = [1,,2]\n",
     "plan.toml:1:13: esperado um valor ou ']' na lista, encontrado ','"},
    {"inline_table_not_closed", "search = {probe_trials = 1\n",
     "plan.toml:1:27: tabela em linha sem '}' de fechamento (uma tabela em linha fica numa linha "
     "so)"},
    {"inline_table_without_a_comma", "search = {probe_trials = 1 seed = 2}\n",
     "plan.toml:1:28: esperado ',' ou '}' na tabela em linha, encontrado 's'"},
    {"comma_before_the_end_of_an_inline_table", "search = {probe_trials = 1,}\n",
     "plan.toml:1:28: virgula sobrando antes do '}' da tabela em linha"},
    // Lines and columns as toml++ counts them: characters, after a byte order mark, in lines
    // ended by CRLF.
    {"column_in_characters_after_non_ascii_text", "name = \"Mina S\xc3\xa3o\n",
     "plan.toml:1:17: texto sem aspas de fechamento"},
    {"after_a_byte_order_mark", "\xEF\xBB\xBFmodel = band\n",
     "plan.toml:1:9: valor invalido: band (um texto vai entre aspas: \"band\")"},
    {"string_not_closed_in_a_crlf_file", "model = \"band\"\r\nname = \"Mina\r\nlot_mass = 50\r\n",
     "plan.toml:2:13: texto sem aspas de fechamento"},
    {"lone_carriage_return", "lot_mass = 50\rseed = 1\n",
     "plan.toml:1:15: '\\r' sem '\\n' depois (as linhas terminam em LF ou em CRLF)"},
};

TEST_P(toml_syntax_errors, are_told_in_portuguese_at_their_line_and_column) {
  const syntax_case& row = GetParam();
  const std::vector<std::string> found = problems_of(row.plan);
  ASSERT_EQ(found.size(), 1U) << ::testing::PrintToString(found);
  EXPECT_EQ(found[0], row.expected);
  EXPECT_THAT(english_in(found[0]), ::testing::IsEmpty()) << found[0];
}

INSTANTIATE_TEST_SUITE_P(loader, toml_syntax_errors, ::testing::ValuesIn(syntax_cases),
                         fixtures::case_name{});

// Descriptions that no file of this toml++ brings, as another version might word them: the
// message is the general one, or that of the family the scope names, and nothing English.
TEST(toml_syntax_message, an_unknown_description_gets_the_general_sentence_alone) {
  const struct {
    std::string_view description;
    std::string_view expected;
  } cases[] = {
      {"Error while parsing key-value pair: something new happened", "erro de sintaxe TOML"},
      {"Error while parsing something new: expected a thing", "erro de sintaxe TOML"},
      {"An I/O error occurred while reading from the underlying stream", "erro de sintaxe TOML"},
      {"", "erro de sintaxe TOML"},
      {"Error while parsing decimal integer: a new complaint", "numero invalido"},
      {"Error while parsing date: a new complaint", "data invalida"},
      // Cut at toml++'s 511 bytes, the quote after the name lost: no name rather than half.
      {"Error while parsing key-value pair: cannot redefine existing integer 'lot_mas",
       "chave repetida"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(loading::toml_syntax_message(row.description, "lot_mass = 50\n", 1, 12), row.expected)
        << row.description;
  }
}

// A place past the text's lines or columns, or none (line or column 0), is read as the end of
// a line, and no byte outside the text is read for it.
TEST(toml_syntax_message, a_place_outside_the_text_is_the_end_of_a_line) {
  constexpr std::string_view control_in_string =
      "Error while parsing string: unescaped control characters other than TAB (U+0009) are "
      "explicitly prohibited";
  const std::string text = "name = \"Mina";
  const struct {
    int line;
    int column;
  } places[] = {{1, 13}, {1, 14}, {1, 400}, {2, 1}, {40, 13}, {0, 0}, {1, 0}, {0, 1}};
  for (const auto& at : places) {
    EXPECT_EQ(loading::toml_syntax_message(control_in_string, text, at.line, at.column),
              "texto sem aspas de fechamento")
        << at.line << ":" << at.column;
  }
  EXPECT_EQ(loading::toml_syntax_message(control_in_string, text, 1, 12),
            "caractere de controle num texto entre aspas (escreva-o com \\u, como \\u0001)");
}

// A comma that ends the text, or has no digit on both sides, is no decimal comma.
TEST(toml_syntax_message, a_comma_without_digits_on_both_sides_is_no_decimal_comma) {
  constexpr std::string_view comma =
      "Error while parsing key-value pair: expected a comment or whitespace, saw ','";
  for (const std::string_view text : {"x = 1,", "x = 1, 5", "x = a,5"}) {
    EXPECT_EQ(loading::toml_syntax_message(comma, text, 1, 6),
              "esperado o fim da linha ou um comentario depois do valor, encontrado ','")
        << text;
  }
}

}  // namespace
}  // namespace tolvane
