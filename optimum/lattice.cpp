#include "optimum/lattice.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tolvane {
namespace {

// The enumeration's own arithmetic is in double; the radius is widened by this much,
// relative and absolute, so that its roundings never lose a point on the boundary.
constexpr double radius_slack = 1e-9;
// Lovasz condition of the reduction.
constexpr double lovasz = 0.99;
// The deadline is looked at once every this many nodes.
constexpr std::int64_t nodes_between_clock_reads = 1 << 16;

// A dense matrix, row-major.
struct matrix {
  std::size_t rows = 0;
  std::size_t columns = 0;
  std::vector<double> values;
  matrix(std::size_t r, std::size_t c) : rows(r), columns(c), values(r * c, 0.0) {}
  double& at(std::size_t r, std::size_t c) { return values[r * columns + c]; }
  double at(std::size_t r, std::size_t c) const { return values[r * columns + c]; }
};

double column_dot(const matrix& a, std::size_t k, const matrix& b, std::size_t l) {
  double sum = 0.0;
  for (std::size_t r = 0; r < a.rows; ++r) {
    sum += a.at(r, k) * b.at(r, l);
  }
  return sum;
}

// LLL reduction of the columns of `basis`, the same operations applied to the columns of the
// unimodular `transform`.
void reduce(matrix& basis, matrix& transform) {
  const std::size_t d = basis.columns;
  matrix orthogonal(basis.rows, d);
  std::vector<double> norm(d, 0.0);
  matrix mu(d, d);
  const auto gram_schmidt = [&] {
    for (std::size_t k = 0; k < d; ++k) {
      for (std::size_t r = 0; r < basis.rows; ++r) {
        orthogonal.at(r, k) = basis.at(r, k);
      }
      for (std::size_t l = 0; l < k; ++l) {
        mu.at(k, l) = norm[l] > 0.0 ? column_dot(basis, k, orthogonal, l) / norm[l] : 0.0;
        for (std::size_t r = 0; r < basis.rows; ++r) {
          orthogonal.at(r, k) -= mu.at(k, l) * orthogonal.at(r, l);
        }
      }
      norm[k] = column_dot(orthogonal, k, orthogonal, k);
    }
  };
  const auto subtract = [](matrix& m, std::size_t k, std::size_t l, double times) {
    for (std::size_t r = 0; r < m.rows; ++r) {
      m.at(r, k) -= times * m.at(r, l);
    }
  };
  const auto swap_columns = [](matrix& m, std::size_t k, std::size_t l) {
    for (std::size_t r = 0; r < m.rows; ++r) {
      std::swap(m.at(r, k), m.at(r, l));
    }
  };
  gram_schmidt();
  std::size_t k = 1;
  std::size_t rounds = 0;
  while (k < d && rounds < 100000) {
    ++rounds;
    for (std::size_t l = k; l-- > 0;) {
      const double times = std::round(mu.at(k, l));
      if (times != 0.0) {
        subtract(basis, k, l, times);
        subtract(transform, k, l, times);
        for (std::size_t s = 0; s <= l; ++s) {
          mu.at(k, s) -= times * (s == l ? 1.0 : mu.at(l, s));
        }
      }
    }
    if (norm[k] >= (lovasz - mu.at(k, k - 1) * mu.at(k, k - 1)) * norm[k - 1]) {
      ++k;
    } else {
      swap_columns(basis, k, k - 1);
      swap_columns(transform, k, k - 1);
      gram_schmidt();  // small dimensions: recomputed whole, which keeps it simple and stable
      k = std::max<std::size_t>(k - 1, 1);
    }
  }
  gram_schmidt();
}

}  // namespace

// The enumeration of enumerate_near_targets; `quit`, when set, is read after every visit and
// ends it (stopped) once true.
lattice_outcome enumerate_ellipsoid(
    const lattice_problem& problem, double limit,
    const std::function<double(std::span<const std::int32_t>)>& visit, const lattice_stop& stop,
    std::int64_t& nodes, const bool* quit) {
  const auto n = static_cast<std::size_t>(problem.pile_count);
  const auto m = static_cast<std::size_t>(problem.parameter_count);
  std::vector<std::int32_t> blend(n, 0);
  // Piles that can give lots; the last of them takes what the others leave of the total.
  std::vector<std::size_t> open;
  for (std::size_t j = 0; j < n; ++j) {
    if (problem.capacity[j] > 0) {
      open.push_back(j);
    }
  }
  if (open.empty()) {
    if (problem.total == 0) {
      visit(blend);
    }
    return lattice_outcome::settled;
  }
  const std::size_t last = open.back();
  open.pop_back();
  const std::size_t d = open.size();
  const auto q = [&](std::size_t j, std::size_t i) { return problem.quality[j * m + i]; };
  if (d == 0) {
    if (problem.total <= problem.capacity[last]) {
      blend[last] = problem.total;
      visit(blend);
    }
    return lattice_outcome::settled;
  }
  if (!(limit >= 0.0)) {
    return lattice_outcome::settled;
  }

  // ||B y - t||^2 <= radius^2 holds every blend of the box with sum_i w_i |D_i| <= limit:
  // a row per open pile, (y_j - h_j) / h_j; one for the last pile, (x_last - h) / h; and
  // one per parameter, K w_i D_i, with D_i = T (R_i - q_last,i) - sum_j y_j (q_ji - q_last,i).
  // The box rows add at most d + 1, and sum_i (w_i D_i)^2 <= (sum_i w_i |D_i|)^2 <= limit^2.
  const std::size_t rows = d + 1 + m;
  const double box_part = static_cast<double>(d + 1);
  const double scale = limit > 0.0 ? std::sqrt(box_part) / limit : 1.0;  // K
  matrix basis(rows, d);
  std::vector<double> target(rows, 0.0);
  const double last_half = static_cast<double>(problem.capacity[last]) / 2.0;
  const double total = problem.total;
  for (std::size_t k = 0; k < d; ++k) {
    const std::size_t j = open[k];
    const double half = static_cast<double>(problem.capacity[j]) / 2.0;
    basis.at(k, k) = 1.0 / half;
    target[k] = 1.0;
    basis.at(d, k) = -1.0 / last_half;
    for (std::size_t i = 0; i < m; ++i) {
      basis.at(d + 1 + i, k) = scale * problem.weight[i] * (q(j, i) - q(last, i));
    }
  }
  target[d] = -(total - last_half) / last_half;
  for (std::size_t i = 0; i < m; ++i) {
    target[d + 1 + i] = scale * problem.weight[i] * total * (problem.target[i] - q(last, i));
  }
  const auto radius_squared = [&](double current) {
    const double r = box_part + scale * scale * current * current;
    return r * (1.0 + radius_slack) + radius_slack;
  };

  matrix transform(d, d);
  for (std::size_t k = 0; k < d; ++k) {
    transform.at(k, k) = 1.0;
  }
  reduce(basis, transform);

  // QR of the reduced basis by Gram-Schmidt: basis = Q R, R upper triangular.
  matrix orthonormal(rows, d);
  matrix upper(d, d);
  for (std::size_t k = 0; k < d; ++k) {
    for (std::size_t r = 0; r < rows; ++r) {
      orthonormal.at(r, k) = basis.at(r, k);
    }
    for (std::size_t l = 0; l < k; ++l) {
      const double along = column_dot(orthonormal, l, basis, k);
      upper.at(l, k) = along;
      for (std::size_t r = 0; r < rows; ++r) {
        orthonormal.at(r, k) -= along * orthonormal.at(r, l);
      }
    }
    const double length = std::sqrt(column_dot(orthonormal, k, orthonormal, k));
    upper.at(k, k) = length;
    for (std::size_t r = 0; r < rows; ++r) {
      orthonormal.at(r, k) /= length;
    }
  }
  // ||B' z - t||^2 = ||R z - c||^2 + outside, c = Q^T t, outside = ||t||^2 - ||c||^2.
  std::vector<double> c(d, 0.0);
  double outside = 0.0;
  for (std::size_t r = 0; r < rows; ++r) {
    outside += target[r] * target[r];
  }
  for (std::size_t k = 0; k < d; ++k) {
    for (std::size_t r = 0; r < rows; ++r) {
      c[k] += orthonormal.at(r, k) * target[r];
    }
    outside -= c[k] * c[k];
  }
  outside = std::max(outside, 0.0) * (1.0 - radius_slack);

  // Schnorr-Euchner enumeration from the last coordinate down, each coordinate's values taken
  // in order of distance from its centre.
  double budget = radius_squared(limit) - outside;
  std::vector<double> z(d, 0.0), centre(d, 0.0), partial(d + 1, 0.0);
  std::vector<int> direction(d, 1);
  std::int64_t until_clock = nodes_between_clock_reads;
  // Partial sums of the centres, kept from node to node (Schnorr-Euchner): row k holds
  // psum(k, j) = c_k - sum_{l >= j} R_kl z_l at (k, j) for j = k + 1 .. d, psum(k, d) = c_k,
  // and fresh_from[k] is the highest j whose z_j changed since row k was last brought up to
  // date; descending from level k + 1 recomputes only the entries from there down.
  matrix psum(d, d + 1);
  std::vector<std::size_t> fresh_from(d + 1, d - 1);
  for (std::size_t l = 0; l < d; ++l) {
    psum.at(l, d) = c[l];
  }
  const auto start_level = [&](std::size_t level) {
    if (level + 1 < d) {
      for (std::size_t j = fresh_from[level + 1] + 1; j-- > level + 1;) {
        psum.at(level, j) = psum.at(level, j + 1) - upper.at(level, j) * z[j];
      }
      fresh_from[level] = std::max(fresh_from[level], fresh_from[level + 1]);
      fresh_from[level + 1] = level + 1;
    }
    centre[level] = psum.at(level, level + 1) / upper.at(level, level);
    direction[level] = std::round(centre[level]) >= centre[level] ? -1 : 1;
  };
  // Values in zig-zag order about the centre, nearest first: round(c), then the nearer side
  // first, alternating; their distances from the centre never decrease.
  std::vector<std::int64_t> offset_index(d, 0);
  const auto value_at = [&](std::size_t k, std::int64_t index) {
    const double base = std::round(centre[k]);
    const std::int64_t magnitude = (index + 1) / 2;
    const double sign = index % 2 == 1 ? direction[k] : -direction[k];
    return base + sign * static_cast<double>(magnitude);
  };
  if (std::chrono::steady_clock::now() >= stop.deadline) {
    return lattice_outcome::stopped;
  }
  std::size_t k = d - 1;
  start_level(k);
  offset_index[k] = 0;
  partial[d] = 0.0;
  for (;;) {
    if (--until_clock == 0) {
      until_clock = nodes_between_clock_reads;
      if (std::chrono::steady_clock::now() >= stop.deadline) {
        return lattice_outcome::stopped;
      }
    }
    if (nodes >= stop.node_limit) {
      return lattice_outcome::stopped;
    }
    ++nodes;
    z[k] = value_at(k, offset_index[k]);
    const double off = upper.at(k, k) * (z[k] - centre[k]);
    const double here = partial[k + 1] + off * off;
    if (here > budget) {
      // Every later value of this level lies farther from the centre: the level is done.
      if (k == d - 1) {
        return lattice_outcome::settled;
      }
      ++k;
      ++offset_index[k];
      continue;
    }
    partial[k] = here;
    if (k > 0) {
      --k;
      start_level(k);
      offset_index[k] = 0;
      continue;
    }
    // A lattice point inside: back to lots, and visited when within the box.
    bool inside = true;
    std::int64_t used = 0;
    for (std::size_t a = 0; a < d && inside; ++a) {
      double value = 0.0;
      for (std::size_t b = 0; b < d; ++b) {
        value += transform.at(a, b) * z[b];
      }
      const auto lots = static_cast<std::int64_t>(std::llround(value));
      inside = lots >= 0 && lots <= problem.capacity[open[a]];
      blend[open[a]] = static_cast<std::int32_t>(lots);
      used += lots;
    }
    const std::int64_t rest = problem.total - used;
    if (inside && rest >= 0 && rest <= problem.capacity[last]) {
      blend[last] = static_cast<std::int32_t>(rest);
      const double shrunk = visit(blend);
      if (quit != nullptr && *quit) {
        return lattice_outcome::stopped;
      }
      if (shrunk < limit) {
        limit = shrunk;
        budget = radius_squared(std::max(limit, 0.0)) - outside;
      }
    }
    ++offset_index[k];
  }
}

lattice_outcome enumerate_near_targets(
    const lattice_problem& problem, double limit,
    const std::function<double(std::span<const std::int32_t>)>& visit, const lattice_stop& stop,
    std::int64_t& nodes) {
  return enumerate_ellipsoid(problem, limit, visit, stop, nodes, nullptr);
}

lattice_rounds enumerate_in_rounds(
    const lattice_problem& problem, double limit,
    const std::function<double(std::span<const std::int32_t>)>& visit, const lattice_stop& stop,
    std::int64_t& nodes, const std::function<void(double)>& round_done) {
  lattice_rounds run;
  // The caller's limit, as `visit` last gave it.
  double current = limit;
  // The enumeration's work grows about as the limit to the power of the parameter count (the
  // ellipsoid's extent across the targets); a round multiplies it by four, and the first is
  // about 4^-first_rounds of the last, so the rounds before the last add about a third.
  constexpr int first_rounds = 6;
  const double parameters = std::max(problem.parameter_count, 1);
  const double growth = std::pow(4.0, 1.0 / parameters);
  const double first_share = std::pow(growth, -first_rounds);
  double round = limit > 0.0 ? limit * first_share : limit;
  // Set when the caller's limit falls far below the round's (a much better blend found): the
  // round then costs many times a round at the new limit, so the rounds begin again there.
  bool restart = false;
  for (;;) {
    round = std::min(round, current);
    const bool last = !(round < current);
    const double this_round = round;
    const lattice_outcome outcome = enumerate_ellipsoid(
        problem, this_round,
        [&](std::span<const std::int32_t> blend) {
          current = std::min(current, visit(blend));
          restart = current < this_round / (growth * growth);
          return std::min(current, this_round);
        },
        stop, nodes, &restart);
    if (outcome == lattice_outcome::stopped && restart) {
      // The aborted round proves nothing; the rounds completed before it still hold.
      restart = false;
      round = std::max(current * first_share, run.covered * growth);
      continue;
    }
    if (outcome == lattice_outcome::stopped) {
      run.outcome = lattice_outcome::stopped;
      return run;
    }
    // The round visited every blend within the least limit it held, its own or the caller's.
    run.covered = std::max(run.covered, std::min(this_round, current));
    if (round_done) {
      round_done(run.covered);
    }
    if (last || !(current > this_round)) {
      run.outcome = lattice_outcome::settled;
      return run;
    }
    round = this_round * growth;
  }
}

}  // namespace tolvane
