// A CSV text split into rows of fields: `,`, `;` or a tab between fields (the header line
// decides: `;` when it holds one outside quotes, a tab when it holds tabs and no comma), fields in
// double quotes where they hold a separator, a quote (doubled) or a line break, CRLF or LF line
// ends, UTF-8 with or without a byte order mark. Blanks around every field are dropped, and rows
// whose fields are all empty (blank lines, or a spreadsheet's rows of bare separators) are left
// out.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loader/problems.hpp"

namespace tolvane::loading {

struct csv_field {
  std::string text;
  int line = 0;  // where the field starts
  bool quoted = false;
  // `text` as it lies in the text split, a view that stays valid as long as the text, where the
  // field is gone with its row: the same characters, but in a quoted field each quote of
  // `text` is written twice.
  std::string_view written;
};

struct csv_row {
  int line = 0;  // where the row starts
  std::vector<csv_field> fields;
};

// Splits the text, adding its problems under `file`, and hands each row to `take_row` as soon
// as it is split, the header first: the row is the splitter's own, reused for the next, so
// that a text is split in the memory of its widest row, whatever its size. Text after a
// closing quote, or a quote inside an unquoted field, is a problem of that field alone (the
// field keeps its text). A text that is not UTF-8 or holds a zero byte (UTF-16, as some
// spreadsheets save "Unicode text") gives nothing and hands over no row, and a quote left
// open gives nothing, since no row after it can be told; otherwise the separator.
std::optional<char> split_csv(std::string_view text, std::string_view file, problem_list& problems,
                              const std::function<void(const csv_row&)>& take_row);

}  // namespace tolvane::loading
