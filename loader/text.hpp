// Small text helpers of the loader: names compared as the files mean them, found values shown
// safely in a one-line message, and the nearest known name for a misspelt one.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tolvane::loading {

// The text without the blanks (spaces and tabs) around it.
std::string_view trimmed(std::string_view text);

// Equal when equal letter for letter with ASCII case ignored; other bytes compare exactly.
bool same_name(std::string_view a, std::string_view b);

// The byte offset of the first invalid UTF-8 sequence (overlong forms, surrogates and code
// points above U+10FFFF included), or none.
std::optional<std::size_t> invalid_utf8_at(std::string_view text);

// Whether the text holds a control character (a byte below 0x20, or 0x7f), which a name may
// not hold: it would break the one-line reports.
bool has_control_character(std::string_view text);

// The text on one line, as a message can hold it: every control character, and every byte
// that is not part of a UTF-8 sequence, as '?'.
std::string one_line(std::string_view text);

// A found value as a message shows it: in double quotes, control characters as '?', cut after
// 40 characters with "...". The text must be valid UTF-8.
std::string shown(std::string_view text);

// The candidate nearest to `name` by edit distance (ASCII case ignored), when near enough to
// be a likely slip: at most 2 edits, or a third of the name's length if that is more.
std::optional<std::string_view> nearest_name(std::string_view name,
                                             std::span<const std::string_view> candidates);

// "; voce quis dizer "x"?" for the nearest candidate, or nothing.
std::string suggestion(std::string_view name, std::span<const std::string_view> candidates);

}  // namespace tolvane::loading
