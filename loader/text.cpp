/*
 * Cleans, compares and validates strings byte by byte, and builds the quoted values and name hints
 * that go into messages. One UTF-8 decoder drives the validity check and both display functions,
 * which differ in what they do with a bad byte: the check stops and reports its offset, the
 * display functions write '?' and go on. Hints run from suggestion through nearest_name to the
 * edit distance, then back through the quoting. No state is kept between calls.
 */
#include "loader/text.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tolvane::loading {
namespace {

// Folds only A to Z, whatever the locale, so the bytes of accented letters pass unchanged.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// The parameter is unsigned because, where char is signed, a byte such as 0xC3 would be negative
// and count as below 0x20.
bool is_control(unsigned char c) {
  return c < 0x20 || c == 0x7f;
}

bool is_continuation(unsigned char c) {
  return (c & 0xc0U) == 0x80U;
}

// Length of the UTF-8 sequence starting at `at`, or 0 when it is invalid.
std::size_t sequence_length(std::string_view text, std::size_t at) {
  // Unchecked access: `at` must lie inside the text, and later bytes are read only after the
  // length test below.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  std::uint32_t least = 0;
  std::uint32_t code = 0;
  if (lead < 0x80) {
    return 1;
  } else if ((lead & 0xe0U) == 0xc0U) {
    length = 2;
    least = 0x80;
    code = lead & 0x1fU;
  } else if ((lead & 0xf0U) == 0xe0U) {
    length = 3;
    least = 0x800;
    code = lead & 0x0fU;
  } else if ((lead & 0xf8U) == 0xf0U) {
    length = 4;
    least = 0x10000;
    code = lead & 0x07U;
  } else {
    return 0;
  }
  if (at + length > text.size()) {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (!is_continuation(byte(k))) {
      return 0;
    }
    code = (code << 6U) | (byte(k) & 0x3fU);
  }
  // The least value per length rejects overlong forms: C0 80 decodes to 0, below 0x80. ED A0 80
  // decodes to 0xD800, a surrogate.
  const bool surrogate = code >= 0xd800 && code <= 0xdfff;
  if (code < least || code > 0x10ffff || surrogate) {
    return 0;
  }
  return length;
}

// Levenshtein distance in a single row: before step i, row[j] is the distance from the first i - 1
// letters of `a` to the first j of `b`.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) {
    row[j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Saved before row[j] is overwritten, since the next column needs it as its diagonal.
      const std::size_t above = row[j];
      const std::size_t substitution = diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, substitution});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && is_blank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

bool same_name(std::string_view a, std::string_view b) {
  // The size test must come first: this std::equal takes no end for `b`.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

std::optional<std::size_t> invalid_utf8_at(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t length = sequence_length(text, at);
    if (length == 0) {
      return at;
    }
    at += length;
  }
  return std::nullopt;
}

bool has_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return is_control(static_cast<unsigned char>(c)); });
}

std::string one_line(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    // At least 1, so that an invalid byte is stepped over and the loop ends.
    const std::size_t length = std::max<std::size_t>(1, sequence_length(text, at));
    const auto lead = static_cast<unsigned char>(text[at]);
    if ((length == 1 && (is_control(lead) || lead >= 0x80)) ||
        text.substr(at, length) == "\xD4\x80") {
      out += '?';
    } else {
      out += text.substr(at, length);
    }
    at += length;
  }
  return out;
}

std::string shown(std::string_view text) {
  constexpr std::size_t shown_characters = 40;
  std::string out = "\"";
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size();) {
    // Tested only while text remains, so exactly 40 characters are shown without the dots.
    if (characters == shown_characters) {
      out += "...";
      break;
    }
    std::size_t length = sequence_length(text, at);
    if (length == 0) {
      length = 1;  // not UTF-8 after all: shown as a control character would be
    }
    const auto lead = static_cast<unsigned char>(text[at]);
    if (length == 1 && (is_control(lead) || lead >= 0x80)) {
      out += '?';
    } else {
      out += text.substr(at, length);
    }
    at += length;
    ++characters;
  }
  out += '"';
  return out;
}

std::optional<std::string_view> nearest_name(std::string_view name,
                                             std::span<const std::string_view> candidates) {
  const std::size_t allowed = std::max<std::size_t>(2, name.size() / 3);
  std::optional<std::string_view> best;
  // One above the limit, so the strict comparisons below accept a distance equal to it. A
  // 12-letter name allows 4 edits; on a tie the earlier candidate stays.
  std::size_t best_distance = allowed + 1;
  for (const std::string_view candidate : candidates) {
    const std::size_t length_apart = name.size() > candidate.size()
                                         ? name.size() - candidate.size()
                                         : candidate.size() - name.size();
    if (length_apart >= best_distance) {
      continue;  // at least that many edits apart: no nearer than the best so far
    }
    const std::size_t distance = edit_distance(name, candidate);
    if (distance < best_distance) {
      best = candidate;
      best_distance = distance;
    }
  }
  return best;
}

std::string suggestion(std::string_view name, std::span<const std::string_view> candidates) {
  const std::optional<std::string_view> nearest = nearest_name(name, candidates);
  if (!nearest) {
    // Empty, so a caller can append the result unconditionally.
    return "";
  }
  return "; voce quis dizer " + shown(*nearest) + "?";
}

}  // namespace tolvane::loading
