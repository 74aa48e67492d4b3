#include "loader/toml_messages.hpp"

#include <algorithm>
#include <array>

#include "loader/text.hpp"

namespace tolvane::loading {
namespace {

constexpr std::size_t nowhere = std::string_view::npos;

// toml++ writes "Error while parsing <scope>: <detail>", the scope being what it was reading
// ("key-value pair", "string", "table header", ...).
struct description_parts {
  std::string_view scope;
  std::string_view detail;
};

description_parts parts_of(std::string_view description) {
  constexpr std::string_view lead = "Error while parsing ";
  if (!description.starts_with(lead)) {
    return {{}, description};
  }
  description.remove_prefix(lead.size());
  const std::size_t colon = description.find(": ");
  if (colon == nowhere) {
    return {description, {}};
  }
  return {description.substr(0, colon), description.substr(colon + 2)};
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_blank(char c) {
  return c == ' ' || c == '\t';
}
// What a bare word or a number is written with.
bool is_word_character(char c) {
  return is_letter(c) || is_digit(c) || c == '_' || c == '-' || c == '+' || c == '.';
}

// The line of the error and the byte of it at the error's column.
struct place {
  std::string_view line;  // without its line break
  std::size_t at = nowhere;

  // The character at the column; a line break at the line's end (or the text's).
  char here() const { return at < line.size() ? line[at] : '\n'; }
  char before() const { return at != nowhere && at > 0 && at <= line.size() ? line[at - 1] : '\n'; }
  char after() const { return at != nowhere && at + 1 < line.size() ? line[at + 1] : '\n'; }

  // The last character before the column that is not a blank, or a line break.
  char last_written_before() const {
    for (std::size_t k = at == nowhere ? 0 : std::min(at, line.size()); k > 0; --k) {
      if (!is_blank(line[k - 1])) {
        return line[k - 1];
      }
    }
    return '\n';
  }

  // The bare words around the column, as far as word characters and the blanks between
  // them reach ("mina sul" in `name = mina sul # x`).
  std::string_view words() const {
    if (at == nowhere) {
      return {};
    }
    const std::size_t from = std::min(at, line.size());
    std::size_t begin = from;
    while (begin > 0 && (is_word_character(line[begin - 1]) || is_blank(line[begin - 1]))) {
      --begin;
    }
    std::size_t end = from;
    while (end < line.size() && (is_word_character(line[end]) || is_blank(line[end]))) {
      ++end;
    }
    return trimmed(line.substr(begin, end - begin));
  }

  // The number written around the column, a comma in it included ("1,5").
  std::string_view number() const {
    std::size_t begin = at;
    while (begin > 0 &&
           (is_digit(line[begin - 1]) || line[begin - 1] == '.' || line[begin - 1] == '_' ||
            line[begin - 1] == '-' || line[begin - 1] == '+')) {
      --begin;
    }
    std::size_t end = at + 1;
    while (end < line.size() && (is_digit(line[end]) || line[end] == '_')) {
      ++end;
    }
    return line.substr(begin, end - begin);
  }
};

// Lines and columns as toml++ counts them: lines ended by '\n', columns in characters, a
// leading byte order mark not counted.
place place_of(std::string_view text, int line, int column) {
  if (text.starts_with("\xEF\xBB\xBF")) {
    text.remove_prefix(3);
  }
  if (line < 1 || column < 1) {
    return {};
  }
  for (int k = 1; k < line; ++k) {
    const std::size_t end = text.find('\n');
    if (end == nowhere) {
      return {};
    }
    text.remove_prefix(end + 1);
  }
  place where;
  where.line = text.substr(0, text.find('\n'));
  std::size_t at = 0;
  for (int k = 1; k < column && at < where.line.size(); ++k) {
    ++at;
    while (at < where.line.size() &&
           (static_cast<unsigned char>(where.line[at]) & 0xc0U) == 0x80U) {
      ++at;
    }
  }
  where.at = at;
  return where;
}

// What toml++ saw, as its description writes it between quotes, in the message's words.
std::string seen(std::string_view token) {
  if (token == "\\n" || token == "\\r") {
    return "o fim da linha";
  }
  if (token == "EOF") {
    return "o fim do arquivo";
  }
  if (token == "\\t") {
    return "uma tabulacao";
  }
  if (token == "comma") {
    return "','";
  }
  // toml++ writes a control character, and a blank outside ASCII, as an escape.
  if (token == "\\b") {
    return "o caractere U+0008";
  }
  if (token == "\\f") {
    return "o caractere U+000C";
  }
  if (token.size() == 6 && token.starts_with("\\u")) {
    return "o caractere U+" + std::string(token.substr(2));
  }
  return "'" + one_line(token) + "'";
}

bool is_number_scope(std::string_view scope) {
  return scope == "decimal integer" || scope == "binary integer" || scope == "octal integer" ||
         scope == "hexadecimal integer" || scope == "floating-point" ||
         scope == "hexadecimal floating-point";
}

// The sentence of a date or time that toml++ refuses, or none for another scope.
std::string_view date_sentence(std::string_view scope) {
  if (scope == "date") {
    return "data invalida";
  }
  if (scope == "time") {
    return "hora invalida";
  }
  if (scope == "date-time") {
    return "data e hora invalidas";
  }
  if (scope == "date-time offset") {
    return "fuso horario invalido";
  }
  return {};
}

// What one rule knows of the error.
struct finding {
  std::string_view scope;
  std::string_view detail;
  std::string_view capture;  // what "{}" stood for in the rule's pattern
  place where;
};

using sentence_of = std::string (*)(const finding&);

// One description, or a family of them: `pattern` is the detail, where "{}" stands for any
// text; `scope` is the one scope the rule holds in, or any when empty.
struct rule {
  std::string_view scope;
  std::string_view pattern;
  sentence_of sentence;
};

// Whether `detail` is `pattern`, each "{}" in it standing for any text (the first hole
// matching as little as it can); what the first hole stands for goes to `capture`.
bool matches(std::string_view detail, std::string_view pattern, std::string_view& capture) {
  constexpr std::string_view hole = "{}";
  std::size_t end = pattern.find(hole);
  if (end == nowhere) {
    capture = {};
    return detail == pattern;
  }
  if (!detail.starts_with(pattern.substr(0, end))) {
    return false;
  }
  detail.remove_prefix(end);
  pattern.remove_prefix(end + hole.size());
  bool first = true;
  while (true) {
    end = pattern.find(hole);
    const std::string_view piece = pattern.substr(0, end);
    if (end == nowhere) {
      // The last piece closes the text.
      if (!detail.ends_with(piece)) {
        return false;
      }
      if (first) {
        capture = detail.substr(0, detail.size() - piece.size());
      }
      return true;
    }
    const std::size_t found = detail.find(piece);
    if (found == nowhere) {
      return false;
    }
    if (first) {
      capture = detail.substr(0, found);
      first = false;
    }
    detail.remove_prefix(found + piece.size());
    pattern.remove_prefix(end + hole.size());
  }
}

// The name quoted in a description of a redefinition, or none: toml++ records a quoted key
// with the characters it looked ahead at written twice, so only a bare one is shown.
std::string_view quoted_name(std::string_view detail) {
  const std::size_t first = detail.find('\'');
  const std::size_t last = detail.rfind('\'');
  if (first == nowhere || last <= first + 1) {
    return {};
  }
  const std::string_view name = detail.substr(first + 1, last - first - 1);
  if (name.find_first_of("\"'") != nowhere) {
    return {};
  }
  return name;
}

std::string with_name(std::string_view sentence, std::string_view name) {
  std::string out(sentence);
  if (!name.empty()) {
    out += ": ";
    out += one_line(name);
  }
  return out;
}

std::string redefinition(const finding& found) {
  if (found.detail.ends_with(" as dotted key-value pair")) {
    return with_name("chave com pontos sobre um valor ja definido", found.where.words());
  }
  const std::string_view name = quoted_name(found.detail);
  if (found.scope == "table header" && found.capture.starts_with("table '")) {
    return name.empty() ? "tabela repetida" : "tabela repetida: [" + one_line(name) + "]";
  }
  return with_name("chave repetida", name);
}

std::string after_the_value(const finding& found) {
  const place& where = found.where;
  if (found.capture == "," && is_digit(where.before()) && is_digit(where.after())) {
    const std::string_view written = where.number();
    const std::size_t comma = written.find(',');
    // After a number with its decimal point already, the comma is no decimal one.
    if (written.substr(0, comma).find('.') == nowhere) {
      std::string with_point(written);
      with_point[comma] = '.';
      return "numero com virgula decimal: " + std::string(written) +
             " (no TOML os decimais vem depois de um ponto: " + with_point + ")";
    }
  }
  return "esperado o fim da linha ou um comentario depois do valor, encontrado " +
         seen(found.capture);
}

// A control character in a string; the one the reader most often meets there is the line
// break of a string whose closing quote is missing.
std::string control_in_string(const finding& found) {
  const char here = found.where.here();
  if (here == '\n' || here == '\r') {
    return "texto sem aspas de fechamento";
  }
  return "caractere de controle num texto entre aspas (escreva-o com \\u, como \\u0001)";
}

std::string end_of_file(const finding& found) {
  const std::string_view scope = found.scope;
  if (scope == "string" || scope == "literal string") {
    return "texto sem aspas de fechamento";
  }
  if (scope == "array") {
    return "lista sem ']' de fechamento";
  }
  if (scope == "inline table") {
    return "tabela em linha sem '}' de fechamento";
  }
  if (scope == "table header") {
    return "cabecalho de tabela sem ']' de fechamento";
  }
  if (scope == "key-value pair" || scope == "key") {
    return found.where.last_written_before() == '='
               ? "esperado um valor depois de '=', encontrado o fim do arquivo"
               : "esperado '=' depois da chave, encontrado o fim do arquivo";
  }
  if (is_number_scope(scope)) {
    return "numero invalido: encontrado o fim do arquivo";
  }
  if (const std::string_view date = date_sentence(scope); !date.empty()) {
    return std::string(date);
  }
  return "o arquivo termina no meio de um valor";
}

std::string unknown_escape(const finding& found) {
  if (found.capture == "\\n" || found.capture == "\\r") {
    return "barra invertida no fim da linha num texto de uma linha (so um texto entre tres "
           "aspas continua na linha seguinte)";
  }
  return "sequencia de escape desconhecida: \\" + one_line(found.capture);
}

// A sentence as a template argument, so that a rule can name its sentence in place.
template <std::size_t size>
struct literal {
  char text[size];
  constexpr literal(const char (&written)[size]) { std::copy_n(written, size, text); }
  std::string_view view() const { return {text, size - 1}; }
};

template <literal sentence>
std::string fixed(const finding&) {
  return std::string(sentence.view());
}

// The sentence followed by ", encontrado <what toml++ saw>".
template <literal sentence>
std::string then_seen(const finding& found) {
  return std::string(sentence.view()) + ", encontrado " + seen(found.capture);
}

// An inline table holds on one line: one that meets the line's end lacks its '}'.
template <literal sentence>
std::string in_inline_table(const finding& found) {
  if (found.capture == "\\n" || found.capture == "\\r") {
    return "tabela em linha sem '}' de fechamento (uma tabela em linha fica numa linha so)";
  }
  return then_seen<sentence>(found);
}

// Every description of toml++ 3.3's reader but the numbers' and the dates', which go by
// their scope below. The first rule that matches tells the error.
const std::array rules = {
    rule{"key-value pair", "expected '=', saw '{}'", then_seen<"esperado '=' depois da chave">},
    rule{"key-value pair", "expected value, saw '{}'",
         then_seen<"esperado um valor depois de '='">},
    rule{"", "cannot redefine existing {}", redefinition},
    rule{"table header", "cannot insert '{}' into existing inline table",
         [](const finding& found) {
           const std::string_view name = quoted_name(found.detail);
           return name.empty()
                      ? std::string("tabela dentro de uma tabela em linha ja fechada")
                      : "tabela dentro de uma tabela em linha ja fechada: [" + one_line(name) + "]";
         }},
    rule{"key-value pair", "expected a comment or whitespace, saw '{}'", after_the_value},
    rule{"table header", "expected a comment or whitespace, saw '{}'",
         then_seen<"esperado o fim da linha ou um comentario depois do cabecalho da tabela">},
    rule{"root table", "expected keys, tables, whitespace or comments, saw '{}'",
         then_seen<"esperado uma chave, uma tabela ou um comentario">},
    rule{"table header", "expected ']', saw '{}'",
         then_seen<"esperado ']' para fechar o cabecalho da tabela">},
    rule{"table header", "tables with blank bare keys are explicitly prohibited",
         fixed<"cabecalho de tabela sem nome">},
    rule{"table header", "[[array-of-table]] brackets must be contiguous {}",
         fixed<"os colchetes de [[...]] devem ficar juntos, sem espaco entre eles">},
    rule{"", "encountered end-of-file", end_of_file},
    rule{"", "unescaped control characters other than TAB (U+0009) are explicitly prohibited",
         control_in_string},
    rule{"", "control characters other than TAB (U+0009) are explicitly prohibited",
         control_in_string},
    rule{"", "control characters other than TAB (U+0009) are explicitly prohibited in comments",
         fixed<"caractere de controle num comentario">},
    rule{"", "{}unicode surrogates (U+D800{}",
         fixed<"caractere substituto (U+D800 a U+DFFF), que o TOML nao aceita">},
    rule{"", "values greater than U+10FFFF are invalid",
         fixed<"codigo de caractere acima de U+10FFFF">},
    rule{"", "unknown escape sequence '\\{}'", unknown_escape},
    rule{"", "escape sequence '\\{}' is not supported in TOML 1.0.0 and earlier", unknown_escape},
    rule{"", "expected hex digit, saw '{}'",
         then_seen<"esperado um algarismo hexadecimal depois de \\u ou \\U">},
    rule{"", "line-ending backslashes must be the last non-whitespace character on the line",
         fixed<"a barra invertida que continua o texto na linha seguinte deve ser o "
               "ultimo caractere da linha">},
    rule{"array", "expected comma or closing ']', saw '{}'",
         then_seen<"esperado ',' ou ']' na lista">},
    rule{"array", "expected value or closing ']', saw comma",
         fixed<"esperado um valor ou ']' na lista, encontrado ','">},
    rule{"inline table", "expected key-value pair or closing '}', saw comma",
         fixed<"esperado chave = valor ou '}' na tabela em linha, encontrado ','">},
    rule{"inline table", "expected key-value pair, saw closing '}' (dangling comma)",
         fixed<"virgula sobrando antes do '}' da tabela em linha">},
    rule{"inline table", "expected comma or closing '}', saw '{}'",
         in_inline_table<"esperado ',' ou '}' na tabela em linha">},
    rule{"inline table", "expected key or closing '}', saw '{}'",
         in_inline_table<"esperado uma chave ou '}' na tabela em linha">},
    rule{"key", "expected bare key starting character or string delimiter, saw '{}'",
         then_seen<"esperado o nome de uma chave">},
    rule{"key", "multi-line strings are prohibited in {}",
         fixed<"uma chave nao pode ser um texto entre tres aspas">},
    rule{"", "expected space or tab, saw '{}'", then_seen<"esperado um espaco ou uma tabulacao">},
    rule{"", "vertical tabs '\\v' and form-feeds '\\f' are not legal line breaks in TOML",
         fixed<"tabulacao vertical ou quebra de pagina fora de um texto entre aspas">},
    rule{"", "expected '\\n' after '\\r', saw {}",
         fixed<"'\\r' sem '\\n' depois (as linhas terminam em LF ou em CRLF)">},
    rule{"value", "unexpected control character",
         fixed<"caractere de controle fora de um texto entre aspas">},
    rule{"value", "values may not begin with underscores",
         fixed<"valor invalido: um numero nao comeca com '_'">},
    rule{"value", "exceeded maximum nested value depth of {}",
         fixed<"niveis de aninhamento demais (listas e tabelas umas dentro das outras)">},
    rule{"value", "could not determine value type", fixed<"valor invalido">},
    rule{"value", "numeric value too long to identify type{}", fixed<"numero longo demais">},
    rule{"boolean", "{}", fixed<"valor invalido: esperado true ou false">},
};

// A number toml++ refuses, by what it says of it.
std::string number_sentence(std::string_view detail) {
  std::string_view capture;
  if (detail == "leading zeroes are prohibited") {
    return "numero invalido: zero a esquerda (escreva 50, nao 050)";
  }
  if (matches(detail, "'{}' is not representable in 64 bits", capture)) {
    return "numero fora do alcance: " + one_line(capture);
  }
  if (matches(detail, "'{}' could not be interpreted as a value", capture)) {
    return "numero invalido ou fora do alcance: " + one_line(capture);
  }
  if (detail.starts_with("underscores ")) {
    return "numero invalido: '_' so entre dois algarismos";
  }
  if (detail.find("length") != nowhere) {
    return "numero longo demais";
  }
  if (detail == "missing exponent") {
    return "numero invalido: falta o expoente depois de 'e'";
  }
  const std::size_t saw = detail.rfind("saw '");
  if (saw != nowhere && detail.ends_with("'")) {
    const std::string_view what = detail.substr(saw + 5, detail.size() - saw - 6);
    if (detail.find("digit") != nowhere) {
      return "numero invalido: esperado um algarismo, encontrado " + seen(what);
    }
    return "numero invalido: encontrado " + seen(what);
  }
  return "numero invalido";
}

// A bare word where a value goes (`model = band`): what it lacks are quotes. toml++ reads a
// word that begins like true, false, inf or nan as a try at one of them.
std::string bare_word(std::string_view scope, const place& where) {
  if (scope != "value" && scope != "boolean" && scope != "floating-point") {
    return {};
  }
  const std::string_view word = where.words();
  if (word.empty() || !is_letter(word.front())) {
    return {};
  }
  if (same_name(word, "true") || same_name(word, "false")) {
    return "valor invalido: " + std::string(word) + " (true e false vao em minusculas)";
  }
  return "valor invalido: " + one_line(word) + " (um texto vai entre aspas: " + shown(word) + ")";
}

}  // namespace

std::string toml_syntax_message(std::string_view description, std::string_view text, int line,
                                int column) {
  const description_parts parts = parts_of(description);
  const place where = place_of(text, line, column);
  if (description.find("utf-8") != nowhere) {
    return "o texto nao e UTF-8";
  }
  if (std::string word = bare_word(parts.scope, where); !word.empty()) {
    return word;
  }
  for (const rule& candidate : rules) {
    std::string_view capture;
    if ((candidate.scope.empty() || candidate.scope == parts.scope) &&
        matches(parts.detail, candidate.pattern, capture)) {
      return candidate.sentence({parts.scope, parts.detail, capture, where});
    }
  }
  if (is_number_scope(parts.scope)) {
    return number_sentence(parts.detail);
  }
  if (const std::string_view date = date_sentence(parts.scope); !date.empty()) {
    return std::string(date);
  }
  return "erro de sintaxe TOML";
}

}  // namespace tolvane::loading
