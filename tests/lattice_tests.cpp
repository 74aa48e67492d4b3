// The lattice enumeration of one total against a plain enumeration of every blend of that
// total: a round it completes has visited every blend within its limit, whether it stops
// after it or runs on, and whether the limit it is given stays or shrinks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <set>
#include <span>
#include <vector>

#include "optimum/lattice.hpp"

namespace tolvane {
namespace {

struct drawn_problem {
  std::int32_t piles;
  std::int32_t parameters;
  std::vector<std::int32_t> capacity;
  std::vector<double> quality;
  std::vector<double> target;
  std::vector<double> weight;
  std::int32_t total;

  lattice_problem view() const {
    return {piles, parameters, capacity, quality, target, weight, total};
  }

  // sum_i w_i |R_i T - S_i|, as the enumeration's limit measures it.
  double distance(const std::vector<std::int32_t>& blend) const {
    double sum = 0.0;
    for (std::int32_t i = 0; i < parameters; ++i) {
      double s = 0.0;
      for (std::int32_t j = 0; j < piles; ++j) {
        s += blend[static_cast<std::size_t>(j)] *
             quality[static_cast<std::size_t>(j * parameters + i)];
      }
      const auto k = static_cast<std::size_t>(i);
      sum += weight[k] * std::fabs(target[k] * total - s);
    }
    return sum;
  }

  // Every blend of the total within the capacities.
  std::vector<std::vector<std::int32_t>> every_blend() const {
    std::vector<std::vector<std::int32_t>> blends;
    std::vector<std::int32_t> blend(static_cast<std::size_t>(piles), 0);
    const std::function<void(std::int32_t, std::int32_t)> place = [&](std::int32_t j,
                                                                      std::int32_t left) {
      if (j == piles) {
        if (left == 0) {
          blends.push_back(blend);
        }
        return;
      }
      for (std::int32_t lots = 0; lots <= std::min(left, capacity[static_cast<std::size_t>(j)]);
           ++lots) {
        blend[static_cast<std::size_t>(j)] = lots;
        place(j + 1, left - lots);
      }
    };
    place(0, total);
    return blends;
  }
};

// Targets a fractional blend of the total meets, so that the blends near them are many.
drawn_problem draw_problem(std::mt19937& draws, std::int32_t piles, std::int32_t parameters) {
  drawn_problem problem{piles, parameters, {}, {}, {}, {}, 0};
  std::vector<double> share(static_cast<std::size_t>(piles));
  double sum = 0.0;
  for (std::int32_t j = 0; j < piles; ++j) {
    problem.capacity.push_back(2 + static_cast<std::int32_t>(draws() % 5));
    for (std::int32_t i = 0; i < parameters; ++i) {
      problem.quality.push_back(60.0 + static_cast<double>(draws() % 20000) * 0.001);
    }
    share[static_cast<std::size_t>(j)] = 0.3 + 0.1 * static_cast<double>(draws() % 7);
    problem.total += problem.capacity.back() / 2;
  }
  std::vector<double> lots(static_cast<std::size_t>(piles));
  for (std::int32_t j = 0; j < piles; ++j) {
    lots[static_cast<std::size_t>(j)] =
        share[static_cast<std::size_t>(j)] * problem.capacity[static_cast<std::size_t>(j)];
    sum += lots[static_cast<std::size_t>(j)];
  }
  for (std::int32_t i = 0; i < parameters; ++i) {
    double s = 0.0;
    for (std::int32_t j = 0; j < piles; ++j) {
      s += lots[static_cast<std::size_t>(j)] / sum * problem.total *
           problem.quality[static_cast<std::size_t>(j * parameters + i)];
    }
    problem.target.push_back(s / problem.total);
    problem.weight.push_back(0.5 + 0.25 * static_cast<double>(i));
  }
  return problem;
}

TEST(lattice_rounds, a_round_completed_has_visited_every_blend_within_it) {
  std::mt19937 draws(11);
  int cut_short_with_a_round = 0;
  for (int round = 0; round < 6; ++round) {
    const std::int32_t piles = 4 + round % 3;
    const std::int32_t parameters = 1 + round % 3;
    const drawn_problem problem = draw_problem(draws, piles, parameters);
    const std::vector<std::vector<std::int32_t>> blends = problem.every_blend();
    ASSERT_GT(blends.size(), 20u);
    std::vector<double> distances;
    for (const std::vector<std::int32_t>& blend : blends) {
      distances.push_back(problem.distance(blend));
    }
    std::vector<double> sorted = distances;
    std::sort(sorted.begin(), sorted.end());
    // A limit that holds about a tenth of the blends.
    const double limit = sorted[sorted.size() / 10];
    for (const bool shrinking : {false, true}) {
      double previous_covered = -1.0;
      for (const std::int64_t node_limit :
           {std::int64_t{1}, std::int64_t{30}, std::int64_t{100}, std::int64_t{300},
            std::int64_t{1000}, std::int64_t{3000}, std::numeric_limits<std::int64_t>::max()}) {
        SCOPED_TRACE(testing::Message() << "round " << round << ", shrinking " << shrinking
                                        << ", node limit " << node_limit);
        std::set<std::vector<std::int32_t>> visited;
        double current = limit;
        lattice_stop stop;
        stop.node_limit = node_limit;
        std::int64_t nodes = 0;
        std::vector<double> covered_after_rounds;
        const lattice_rounds run = enumerate_in_rounds(
            problem.view(), limit,
            [&](std::span<const std::int32_t> blend) {
              const std::vector<std::int32_t> lots(blend.begin(), blend.end());
              EXPECT_EQ(std::accumulate(lots.begin(), lots.end(), 0), problem.total);
              visited.insert(lots);
              if (shrinking) {
                // As the search does: the limit follows the best blend found.
                current = std::min(current, 1.5 * problem.distance(lots));
              }
              return current;
            },
            stop, nodes, [&](double covered) { covered_after_rounds.push_back(covered); });
        EXPECT_LE(nodes, node_limit);
        if (run.outcome == lattice_outcome::settled) {
          EXPECT_GE(run.covered, current);
        } else if (run.covered >= 0.0) {
          ++cut_short_with_a_round;
        }
        if (!covered_after_rounds.empty()) {
          EXPECT_EQ(covered_after_rounds.back(), run.covered);
          EXPECT_TRUE(std::is_sorted(covered_after_rounds.begin(), covered_after_rounds.end()));
        }
        // The same path further: what a shorter run proved, a longer one proves too.
        if (!shrinking) {
          EXPECT_GE(run.covered, previous_covered);
          previous_covered = run.covered;
        }
        for (std::size_t b = 0; b < blends.size(); ++b) {
          if (distances[b] <= run.covered) {
            EXPECT_EQ(visited.count(blends[b]), 1u)
                << "a blend at " << distances[b] << " within " << run.covered << " unvisited";
          }
        }
      }
    }
  }
  // The node limits cut rounds short after some were completed, which is what is held here.
  EXPECT_GT(cut_short_with_a_round, 0);
}

}  // namespace
}  // namespace tolvane
