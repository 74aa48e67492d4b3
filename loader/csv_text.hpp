// A CSV text split into rows of fields: `,` or `;` between fields (the header line decides:
// `;` when it holds one outside quotes), fields in double quotes where they hold a separator,
// a quote (doubled) or a line break, CRLF or LF line ends, UTF-8 with or without a byte order
// mark. Blanks around every field are dropped, and rows whose fields are all empty (blank
// lines, or a spreadsheet's rows of bare separators) are left out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loader/problems.hpp"

namespace tolvane::loading {

struct csv_field {
  std::string text;
  int line = 0;  // where the field starts
};

struct csv_row {
  int line = 0;  // where the row starts
  std::vector<csv_field> fields;
};

struct csv_text {
  char separator = ',';
  std::vector<csv_row> rows;      // the header first
  std::size_t rows_not_kept = 0;  // rows past those a table can use, counted but not kept
};

// Splits the text, adding its problems under `file`: text after a closing quote, or a quote
// inside an unquoted field, is a problem of that field alone (the field keeps its text); a
// text that is not UTF-8 or holds a zero byte (UTF-16, as some spreadsheets save "Unicode
// text"), or a quote left open, gives nothing, since no row after it can be told. Of the rows
// after the header, the first `kept_rows` are kept; the rest only counted, since a table with
// more is refused for its size.
std::optional<csv_text> split_csv(std::string_view text, std::string_view file,
                                  std::size_t kept_rows, problem_list& problems);

}  // namespace tolvane::loading
