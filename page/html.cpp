#include "page/html.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace tolvane::html {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

// Printable ASCII only: the text of nearly every name and number, which needs no repair.
bool plain(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

}  // namespace

std::string shown_text(std::string_view text) {
  if (plain(text)) {
    return std::string(text);
  }
  // nlohmann-json's dump replaces every ill-formed sequence; reading its output back gives the
  // text it wrote, now valid UTF-8.
  const std::string valid =
      nlohmann::json::parse(nlohmann::json(std::string(text))
                                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
          .get<std::string>();
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto byte = static_cast<unsigned char>(valid[i]);
    const bool c0 = (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7f;
    // U+0080 to U+009F, the C1 controls, are 0xC2 followed by 0x80 to 0x9F.
    const bool c1 =
        byte == 0xc2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) < 0xa0;
    if (c0 || c1) {
      out += replacement;
      i += c1 ? 1 : 0;
    } else {
      out += valid[i];
    }
  }
  return out;
}

namespace {

// As append_escaped, for a text that is valid UTF-8 without control characters.
void append_escaped_shown(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
}

}  // namespace

void append_escaped(std::string& out, std::string_view text) {
  if (plain(text)) {
    append_escaped_shown(out, text);
  } else {
    append_escaped_shown(out, shown_text(text));
  }
}

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text);
  return out;
}

std::string isolated(std::string_view text) {
  return "\xE2\x81\xA8" + std::string(text) + "\xE2\x81\xA9";
}

namespace {

bool usable(std::optional<double> value) {
  return value && std::isfinite(*value);
}

std::string printed(const char* format, int decimals, double value) {
  char buffer[64];
  const int length = std::snprintf(buffer, sizeof buffer, format, decimals, value);
  // A finite double beyond 10^40 would not fit; no planner's figure comes near it.
  if (length < 0 || static_cast<std::size_t>(length) >= sizeof buffer) {
    return std::string(missing);
  }
  return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace

std::string fixed(std::optional<double> value, int decimals) {
  if (!usable(value)) {
    return std::string(missing);
  }
  return printed("%.*f", decimals, *value);
}

std::string signed_fixed(std::optional<double> value, int decimals) {
  if (!usable(value)) {
    return std::string(missing);
  }
  return printed(*value == 0.0 ? "%.*f" : "%+.*f", decimals, *value == 0.0 ? 0.0 : *value);
}

std::string exact(std::optional<double> value) {
  if (!usable(value)) {
    return std::string(missing);
  }
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, *value);
  return std::string(buffer, end);
}

std::string whole(std::optional<double> value) {
  return fixed(value, 0);
}

std::string short_number(std::optional<double> value) {
  if (!usable(value)) {
    return std::string(missing);
  }
  return printed("%.*g", 6, *value);
}

std::string coordinate(double value) {
  return fixed(value, 2);
}

}  // namespace tolvane::html
