/*
 * Produces LP-format text of the blend problem in two ways: real_lp_text writes the rows itself
 * through linear_row, and certifying_lp_text returns what write_lp puts in a temporary file. The
 * first keeps the problem linear by working with sums over lots instead of averages. Penalties and
 * the mass deviation are columns bounded from below by several rows, so minimizing pushes each
 * down to the largest of its bounds. Every column used in a row must match its name in the bounds
 * and integer sections.
 */
#include "cli/model_file.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "cli/whole_file.hpp"
#include "console/system_reason.hpp"
#include "optimum/mip.hpp"

namespace tolvane {
namespace {

// A double to 17 significant digits: it reads back as the very same double.
std::string exact(double value) {
  // The longest %.17g text has 24 characters, so 40 is enough. 0.1 is written as
  // 0.10000000000000001.
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// Indexes count from 0 in the code and from 1 in the file: index 0 of x is x1.
std::string indexed(std::string_view name, std::int32_t index) {
  return std::string(name) + std::to_string(index + 1);
}

// One linear row (or the objective), its terms in order; a term of coefficient 0 is left out.
class linear_row {
 public:
  linear_row& add(double coefficient, const std::string& column) {
    if (coefficient == 0.0) {
      return *this;
    }
    // The sign is a separate token and a factor of 1 is implied: -1 gives " - x1" and 2.5 gives "
    // + 2.5 x1".
    text_ += coefficient < 0.0 ? " - " : " + ";
    if (std::fabs(coefficient) != 1.0) {
      text_ += exact(std::fabs(coefficient)) + " ";
    }
    text_ += column;
    return *this;
  }
  // The row "name: terms sense rhs"; the LP format takes at most a few hundred characters
  // on a line, so long rows go on several.
  std::string row(const std::string& name, std::string_view sense, double rhs) const {
    return " " + name + ":" + wrapped() + " " + std::string(sense) + " " + exact(rhs) + "\n";
  }
  std::string objective() const { return " fo:" + wrapped() + "\n"; }

 private:
  std::string wrapped() const {
    std::string out;
    std::size_t line = 0;
    for (std::size_t k = 0; k < text_.size(); ++k) {
      // Lines break only at a space followed by a sign, which is the start of a term. The minus of
      // an exponent, as in 1e-05, has no space before it and is never split off.
      const bool before_sign =
          text_[k] == ' ' && k + 1 < text_.size() && (text_[k + 1] == '+' || text_[k + 1] == '-');
      if (before_sign && line > 200) {
        out += "\n ";
        line = 0;
      }
      out += text_[k];
      ++line;
    }
    // An expression needs at least one term, so one whose coefficients were all 0 becomes "0
    // lots".
    return out.empty() ? " 0 lots" : out;
  }
  std::string text_;
};

double positive_part(double value) {
  return value > 0.0 ? value : 0.0;
}

// A constant of a big-M row, rounded up past every rounding of the sum that makes it.
double above(double value) {
  // Even a value of 0 gives 1, so the z term never has coefficient 0 and add never drops it. 1000
  // gives about 1001.000000001.
  return value * (1.0 + 1e-12) + 1.0;
}

}  // namespace

std::string real_lp_text(const blend_instance& instance) {
  const std::int32_t n = instance.pile_count;
  const std::int32_t m = instance.parameter_count;
  const bool band = instance.penalty_model == penalty_model::band;
  const double lot_mass = instance.lot_mass;
  const double requested = instance.requested_quantity;
  const double weight = instance.demand_weight;
  std::int64_t total_capacity = 0;
  for (std::int32_t j = 0; j < n; ++j) {
    total_capacity += instance.capacity[j];
  }
  const auto quality = [&instance](std::int32_t j, std::int32_t i) {
    return static_cast<double>(instance.quality[j][i]);
  };

  std::string text;
  text += "\\Problem name: tolvane, the planner's model in real arithmetic\n";
  text += "\\ Model ";
  text += band ? "band" : "target";
  text += ": " + std::to_string(n) + " piles, " + std::to_string(m) + " parameters; x1..x" +
          std::to_string(n) + " are the lots of the piles in file order.\n";
  text += "\\ Every coefficient has 17 significant digits: it reads back as the same double.\n";

  text += "Minimize\n";
  linear_row objective;
  for (std::int32_t i = 0; i < m; ++i) {
    objective.add(lot_mass, indexed(band ? "p" : "d", i));
  }
  objective.add(weight, "m_dev");
  text += objective.objective();

  text += "Subject To\n";
  {
    linear_row sum;
    sum.add(1.0, "lots");
    for (std::int32_t j = 0; j < n; ++j) {
      sum.add(-1.0, indexed("x", j));
    }
    text += sum.row("total", "=", 0.0);
  }
  // Keeps out the blend without lots, which has no average. With no capacity at all the row would
  // contradict the upper bound of lots, so it is left out.
  if (total_capacity > 0) {
    text += linear_row().add(1.0, "lots").row("has_a_lot", ">=", 1.0);
  }
  // Together the two rows hold m_dev at or above the absolute gap to the request. With 1000 t
  // requested and 9 lots of 100 t they ask for m_dev >= 100 and m_dev >= -100.
  text += linear_row().add(1.0, "m_dev").add(lot_mass, "lots").row("mass_below", ">=", requested);
  text += linear_row().add(1.0, "m_dev").add(-lot_mass, "lots").row("mass_above", ">=", -requested);
  for (std::int32_t i = 0; i < m; ++i) {
    linear_row sum;
    // q_i is the sum of quality times lots, not the average; dividing by lots would make the row
    // nonlinear.
    sum.add(1.0, indexed("q", i));
    for (std::int32_t j = 0; j < n; ++j) {
      sum.add(-quality(j, i), indexed("x", j));
    }
    text += sum.row(indexed("quality", i), "=", 0.0);
    if (!band) {
      // g_i is target times lots minus q_i, and d_i is at least 0.01 of its absolute value. With
      // target 60, 10 lots and q_i 590, g_i is 10 and d_i at least 0.1.
      const double target = instance.required_quality[i];
      text += linear_row()
                  .add(1.0, indexed("g", i))
                  .add(-target, "lots")
                  .add(1.0, indexed("q", i))
                  .row(indexed("gap", i), "=", 0.0);
      text += linear_row()
                  .add(1.0, indexed("d", i))
                  .add(-0.01, indexed("g", i))
                  .row(indexed("below_target", i), ">=", 0.0);
      text += linear_row()
                  .add(1.0, indexed("d", i))
                  .add(0.01, indexed("g", i))
                  .row(indexed("above_target", i), ">=", 0.0);
      continue;
    }
    const double lower = instance.lower_limit[i];
    const double upper = instance.upper_limit[i];
    // The largest each side can be over the box of lots.
    double most_lo = 0.0;     // max of lo_i = sum_j x_j (L - q_ji)
    double most_minus = 0.0;  // max of -lo_i
    double most_hi = 0.0;     // max of hi_i = sum_j x_j (U - q_ji)
    for (std::int32_t j = 0; j < n; ++j) {
      const double capacity = instance.capacity[j];
      // With a lower limit of 60, a pile of 10 lots at quality 58 adds 20 to most_lo, and one of 5
      // lots at 63 adds 15 to most_minus.
      most_lo += capacity * positive_part(lower - quality(j, i));
      most_minus += capacity * positive_part(quality(j, i) - lower);
      most_hi += capacity * positive_part(upper - quality(j, i));
    }
    text += linear_row()
                .add(1.0, indexed("lo", i))
                .add(-lower, "lots")
                .add(1.0, indexed("q", i))
                .row(indexed("from_lower", i), "=", 0.0);
    text += linear_row()
                .add(1.0, indexed("hi", i))
                .add(-upper, "lots")
                .add(1.0, indexed("q", i))
                .row(indexed("from_upper", i), "=", 0.0);
    // z_i = 0: the average is at or below L_i (lo_i >= 0); z_i = 1: at or above it.
    text += linear_row()
                .add(1.0, indexed("lo", i))
                .add(above(most_minus), indexed("z", i))
                .row(indexed("at_or_below", i), ">=", 0.0);
    // With z_i = 1 this forces lo_i <= 0; with z_i = 0 the right side exceeds any reachable lo_i.
    // At an average of exactly L_i both values of z_i fit, and the minimum takes the cheaper one.
    text += linear_row()
                .add(1.0, indexed("lo", i))
                .add(above(most_lo), indexed("z", i))
                .row(indexed("above_lower", i), "<=", above(most_lo));
    // The three terms: (L - a) M 0.01 below, (U - a) 100 M 0.01 inside, (a - U) 1000 M 0.01
    // above the band, each over lot_mass (the objective's factor).
    text += linear_row()
                .add(1.0, indexed("p", i))
                .add(-0.01, indexed("lo", i))
                .row(indexed("below_band", i), ">=", 0.0);
    // Active only with z_i = 1, where it asks p_i >= hi_i. With U 65, an average of 63 and 10
    // lots, that is 20; with z_i = 0 the bound falls below zero.
    text += linear_row()
                .add(1.0, indexed("p", i))
                .add(-1.0, indexed("hi", i))
                .add(-above(most_hi), indexed("z", i))
                .row(indexed("inside_band", i), ">=", -above(most_hi));
    // Needs no z_i: hi_i is negative only above the band. An average of 66 against U 65 over 10
    // lots gives hi_i = -10 and p_i >= 100.
    text += linear_row()
                .add(1.0, indexed("p", i))
                .add(10.0, indexed("hi", i))
                .row(indexed("above_band", i), ">=", 0.0);
  }

  text += "Bounds\n";
  for (std::int32_t j = 0; j < n; ++j) {
    text += " 0 <= " + indexed("x", j) + " <= " + std::to_string(instance.capacity[j]) + "\n";
  }
  text += " 0 <= lots <= " + std::to_string(total_capacity) + "\n";
  for (std::int32_t i = 0; i < m; ++i) {
    // Columns default to a lower bound of 0 in this format, which would forbid negative gaps. The
    // penalties and m_dev keep that default.
    text += " " + indexed("q", i) + " free\n";
    if (band) {
      text += " " + indexed("lo", i) + " free\n";
      text += " " + indexed("hi", i) + " free\n";
    } else {
      text += " " + indexed("g", i) + " free\n";
    }
  }

  text += "Generals\n";
  // lots is not listed, as a sum of whole x columns is whole already.
  for (std::int32_t j = 0; j < n; ++j) {
    text += " " + indexed("x", j) + "\n";
  }
  if (band && m > 0) {
    text += "Binaries\n";
    for (std::int32_t i = 0; i < m; ++i) {
      text += " " + indexed("z", i) + "\n";
    }
  }
  text += "End\n";
  return text;
}

// write_lp needs a path, so text_written_to_name supplies one and hands back the text written
// there.
std::string certifying_lp_text(const blend_instance& instance) {
  return text_written_to_name("modelo.lp", [&instance](const std::filesystem::path& name) {
    try {
      write_lp(instance, name);
    } catch (const lp_file_error& failure) {
      // Two levels up skips the file's own folder: from /tmp/abc/modelo.lp the message names /tmp.
      const std::filesystem::path system_folder = name.parent_path().parent_path();
      throw output_file_error(
          name, failure.error_number,
          std::string(failure.what()) + " na pasta temporaria " + system_folder.string() + ": " +
              system_reason(failure.error_number, refused_access::writing_file));
    }
  });
}

}  // namespace tolvane
