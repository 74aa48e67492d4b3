// The TOML reader's syntax errors in the loader's words. toml++ describes a slip in English
// ("Error while parsing key-value pair: expected '=', saw ':'"); the loader tells it in
// Portuguese without accents, like every other problem of the file, at the place toml++ gives.
#pragma once

#include <string>
#include <string_view>

namespace tolvane::loading {

// The Portuguese sentence for a syntax error that toml++ describes as `description`, found at
// `line` and `column` (counting from 1, the column in characters) of `text`: one sentence per
// description, or per family of descriptions, that toml++ 3.3 gives ("esperado '=' depois da
// chave, encontrado ':'", "texto sem aspas de fechamento", "chave repetida: seed"), and
// "erro de sintaxe TOML" for any other, never with its English words. The text is read only
// around that place, for what the description leaves out: that a string ends at a line break,
// the digits around a decimal comma, the bare word that wants quotes.
std::string toml_syntax_message(std::string_view description, std::string_view text, int line,
                                int column);

}  // namespace tolvane::loading
