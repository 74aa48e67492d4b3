// Where a value lies on a chart: a scale maps a range of values onto a stretch of SVG user
// units, linearly or by powers of ten.
#pragma once

#include <cmath>
#include <limits>
#include <optional>
#include <span>

namespace tolvane::charts {

// Values lo..hi drawn from x0 (at lo) to x1 (at hi); hi > lo, as scale_around ensures. A
// vertical scale has x0 at the bottom, below x1.
struct linear_scale {
  double lo, hi;
  double x0, x1;
  // The differences are taken of halves so that they never overflow, even between limits
  // near the largest doubles; halving is exact, so wherever the plain differences do not
  // overflow (and are not below the normal doubles) the result is the same.
  double at(double value) const {
    return x0 + (value / 2.0 - lo / 2.0) / (hi / 2.0 - lo / 2.0) * (x1 - x0);
  }
};

// The least range that holds every given finite value, widened by `margin` of its span on
// each side so no mark sits on the frame. A single value (equal limits, or everything at one
// point) gets a span of its own: a twentieth of its size, or 1 around zero.
inline linear_scale scale_around(std::span<const std::optional<double>> values, double margin,
                                 double x0, double x1) {
  bool any = false;
  double lo = 0.0, hi = 0.0;
  for (const std::optional<double>& v : values) {
    if (!v || !std::isfinite(*v)) {
      continue;
    }
    lo = any ? std::fmin(lo, *v) : *v;
    hi = any ? std::fmax(hi, *v) : *v;
    any = true;
  }
  double pad = (hi / 2.0 - lo / 2.0) * 2.0 * margin;
  if (!(pad > 0.0)) {
    pad = lo == 0.0 ? 1.0 : std::fabs(lo) / 20.0;
  }
  // The frame stays within the doubles, however large the values.
  constexpr double largest = std::numeric_limits<double>::max();
  return {std::fmax(lo - pad, -largest), std::fmin(hi + pad, largest), x0, x1};
}

// Positive values drawn by their logarithm, from the power of ten log_lo to log_hi (log_hi >
// log_lo); a chart of the annealing's temperatures, which fall by many powers of ten, reads
// only this way.
struct log_scale {
  double log_lo, log_hi;
  double x0, x1;
  double at(double value) const {
    return x0 + (std::log10(value) - log_lo) / (log_hi - log_lo) * (x1 - x0);
  }
};

// The least whole powers of ten around the positive values lo <= hi.
inline log_scale decades_around(double lo, double hi, double x0, double x1) {
  const double low = std::floor(std::log10(lo));
  double high = std::ceil(std::log10(hi));
  if (high <= low) {
    high = low + 1.0;
  }
  return {low, high, x0, x1};
}

}  // namespace tolvane::charts
