// Text and numbers as they go into the report page: escaped for HTML, and never a NaN or an
// infinity (those print as "-").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvane::html {

// Appends `text` with &, <, >, " and ' escaped, so it is safe both as element text and as a
// quoted attribute value, and as valid UTF-8 whatever its bytes (see shown_text).
void append_escaped(std::string& out, std::string_view text);
std::string escaped(std::string_view text);

// `text` as the page may hold it: each ill-formed UTF-8 sequence (a path's stray byte) as
// U+FFFD, exactly as the JSON's dump with the replacing error handler writes it, and each
// control character but the tab and the line breaks (which HTML does not allow) as U+FFFD too.
std::string shown_text(std::string_view text);

// `text` between U+2068 FIRST STRONG ISOLATE and U+2069 POP DIRECTIONAL ISOLATE, not escaped:
// a name where no element can isolate it (the title, an SVG text or label), kept from the
// direction of the text around it, so an override it leaves open ends with it.
std::string isolated(std::string_view text);

// The text shown for a value the page has no finite number for.
inline constexpr std::string_view missing = "-";

// `value` with `decimals` digits after the point ("-" when absent or not finite).
std::string fixed(std::optional<double> value, int decimals);
// As fixed, with a sign before a non-zero value ("+0.350000", "-0.010000", "0.000000").
std::string signed_fixed(std::optional<double> value, int decimals);
// The shortest text that reads back as the same double: the page's machine-readable copy of a
// value, so a reader compares it exactly with the result it came from.
std::string exact(std::optional<double> value);
// A whole number as the editions print one ("6100"); "-" when absent or not finite.
std::string whole(std::optional<double> value);
// A value in six significant digits ("68.5", "0.017"), for a chart's ticks and limits.
std::string short_number(std::optional<double> value);
// A coordinate in SVG user units, to two decimals (enough for any screen or printer).
std::string coordinate(double value);

}  // namespace tolvane::html
