#include "page/html.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace tolvane::html {

void append_escaped(std::string& out, std::string_view text) {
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

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text);
  return out;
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
