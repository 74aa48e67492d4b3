// What an instance allows, before any search: the stock, the range of averages blends can reach
// in every parameter against its references, and whether the requested mass is a whole number
// of lots within the stock.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "loader/instance_file.hpp"

namespace tolvane {

struct parameter_reach {
  // The least and the greatest quality among piles with stock: every blend's average lies
  // between them, and the one-pile blends reach both. Absent when no pile has stock.
  std::optional<float> least;
  std::optional<float> greatest;
  // The model's references no blend can meet: "minimo", "maximo" (band model), "meta" (target
  // model; a target beside a band is not scored, and not judged).
  std::vector<std::string> unreachable;
};

// Lots in a request past which a search, moving one lot per trial, has far to walk: the
// annealing's settings are made for blends of about a hundred lots.
inline constexpr std::int64_t many_lots = 10000;

struct mass_reach {
  std::int64_t stock_lots = 0;
  std::int64_t stock_mass = 0;
  bool whole_lots = false;      // requested_quantity is a multiple of lot_mass
  bool within_stock = false;    // requested_quantity <= stock_mass
  std::int64_t lots_below = 0;  // the nearest whole numbers of lots within the stock, at or
  std::int64_t lots_above = 0;  // below and at or above the request (lots_above capped at stock)
};

// The tonnes of `stock_t` that the rounding down to whole lots left out of the piles.
struct stock_rounding {
  double left_t = 0.0;              // summed in pile order
  std::vector<std::int32_t> piles;  // those with tonnes left out, in file order
};

// The limits model's reach. Piles that can give lots are those whose least take is within
// their most; the others can only be left out.
struct limits_parameter_reach {
  std::optional<double> least;
  std::optional<double> greatest;
  std::vector<std::string> unreachable;  // "minimo", "maximo", "meta", as parameter_reach
};

struct limits_reach {
  std::vector<limits_parameter_reach> parameters;
  std::int64_t most_lots = 0;  // every pile that can give lots at its most
  double most_mass = 0.0;      // their mass in the basis, t
  // Piles whose min_take is above what they may give (capacity or max_take).
  std::vector<std::int32_t> left_out;
  // Parameters with a weight other than 1 and no target, which the weight never touches.
  std::vector<std::int32_t> weight_without_target;
  std::optional<double> least_moisture;  // among the piles that can give lots, % of wet mass
  std::optional<double> greatest_moisture;
};

struct instance_check {
  std::vector<parameter_reach> parameters;
  mass_reach mass;
  std::optional<stock_rounding> rounding;  // with stock_t, in every model
  std::optional<limits_reach> limits;      // the limits model, in place of the two above
};

instance_check check_instance(const loaded_instance& loaded);

// The check as text: the piles and their stock, the settings, each parameter's reach against
// its references, the mass, and a last line that counts what cannot be met. The limits model
// adds its rules per pile, its window and its moisture, and warns of piles that can only be
// left out; a stock in tonnes is followed by what its rounding to lots left out.
void print_check(std::ostream& out, const loaded_instance& loaded, const instance_check& check);

}  // namespace tolvane
