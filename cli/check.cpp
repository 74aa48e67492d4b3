/*
 * Judges, without running a search, which references of an instance lie outside what its piles can
 * average and whether its mass fits the stock, then prints the findings. check_instance fills an
 * instance_check and print_check writes it out, reading names, limits and stocks again from the
 * loaded instance, so both calls need the same one. An instance with limits goes through reach_of
 * and print_limits_check; otherwise the blend_instance is judged by its band or its target. The
 * verdicts rest on one fact: a blend's average lies between the least and the greatest grade of
 * the piles in it. The reasons printed are found again from the reference names "minimo", "maximo"
 * and "meta", which the judging and the printing code must spell alike.
 */
#include "cli/check.hpp"

#include <algorithm>
#include <functional>
#include <sstream>
#include <string_view>

#include "cli/text_result.hpp"
#include "console/format.hpp"

namespace tolvane {
namespace {

// The warning of a request that needs more lots than a search of one-lot moves walks well.
void print_many_lots(std::ostream& out, std::int64_t requested_lots, std::int64_t lot_mass) {
  // The threshold itself is still accepted: exactly many_lots lots give no warning, one more does.
  if (requested_lots > many_lots) {
    print_format(out,
                 "Aviso: a quantidade pede %lld lotes de %lld; a busca move um lote por tentativa "
                 "e acima de %lld lotes pode terminar longe da melhor mistura (lotes maiores "
                 "ajudam)\n",
                 static_cast<long long>(requested_lots), static_cast<long long>(lot_mass),
                 static_cast<long long>(many_lots));
  }
}

// The references no blend can meet, each judged alone, after "Resultado: ".
void print_unmet(std::ostream& out, const std::vector<std::string>& unmet) {
  // Neither branch ends the line, because the callers append their verdict on the mass after a
  // semicolon.
  if (unmet.empty()) {
    out << "nenhuma referencia inalcancavel por si so";
    return;
  }
  out << unmet.size()
      << (unmet.size() == 1 ? " referencia inalcancavel (" : " referencias inalcancaveis (");
  for (std::size_t i = 0; i < unmet.size(); ++i) {
    out << (i > 0 ? ", " : "") << unmet[i];
  }
  out << ')';
}

// Widening a float is exact, so the output shows the value as stored: 63.3 kept as a float prints
// as 63.299999 with %f.
double wide(float value) {
  return static_cast<double>(value);
}

// "Fe (%)", or the name alone when the parameter has no unit.
std::string labelled(const parameter_info& parameter) {
  if (parameter.unit.empty()) {
    return parameter.name;
  }
  return parameter.name + " (" + parameter.unit + ")";
}

// Turns a reference name set by check_instance into its reason; a name other than "minimo" or
// "maximo" is taken as the target. The target case reads reach.greatest unguarded, which holds
// because check_instance adds references only after some pile has set the range. With averages
// from 58 to 62, a target of 65 is above the greatest and one of 55 falls to the other text.
std::string_view why_unreachable(std::string_view reference, const parameter_reach& reach,
                                 float target) {
  if (reference == "minimo") {
    return "o minimo esta acima da maior media";
  }
  if (reference == "maximo") {
    return "o maximo esta abaixo da menor media";
  }
  return target > *reach.greatest ? "a meta esta acima da maior media"
                                  : "a meta esta abaixo da menor media";
}

// Writes one line of tab-separated columns: the name, the range of averages, the references and
// the verdict. A column with nothing to say still writes its tab, so the later ones keep their
// place.
void print_parameter(std::ostream& out, const loaded_instance& loaded, std::int32_t k,
                     const parameter_reach& reach) {
  const blend_instance& instance = loaded.instance;
  const auto index = static_cast<std::size_t>(k);
  const bool band = loaded.instance.penalty_model == penalty_model::band;
  // Outside the band model the target is what gets judged, so it is shown whatever has_target
  // says; in the band model it appears only when one was given.
  const bool target = loaded.has_target[index] || !band;
  out << labelled(loaded.parameters[index]) << '\t';
  if (reach.least) {
    print_format(out, " medias de %f a %f\t", wide(*reach.least), wide(*reach.greatest));
  } else {
    out << " nenhuma pilha com estoque\t";
  }
  if (band) {
    print_format(out, " faixa %f a %f", wide(instance.lower_limit[k]),
                 wide(instance.upper_limit[k]));
    if (target) {
      out << ',';
    }
  }
  if (target) {
    print_format(out, " meta %f", wide(instance.required_quality[k]));
  }
  out << '\t';
  // With no pile in stock nothing was judged, so an empty list of unreachable references does not
  // mean reachable and the verdict stays blank.
  if (reach.unreachable.empty()) {
    out << (reach.least ? " alcancavel\n" : "\n");
    return;
  }
  out << " inalcancavel: ";
  for (std::size_t i = 0; i < reach.unreachable.size(); ++i) {
    out << (i > 0 ? "; " : "")
        << why_unreachable(reach.unreachable[i], reach, instance.required_quality[k]);
  }
  out << '\n';
}

// Tells apart the ways a request can meet the lots. The counts in mass are already capped at the
// stock, which is why the order of the tests matters.
void print_mass(std::ostream& out, const loaded_instance& loaded, const mass_reach& mass) {
  const std::int32_t requested = loaded.instance.requested_quantity;
  const std::int64_t lot_mass = loaded.instance.lot_mass;
  print_format(out, "Quantidade Requisitada = %i: ", requested);
  // Must come first: 6000 asked of 10 lots of 500 is a whole number of lots and both counts are
  // capped at 10, so the next branch would call it reachable with 10 lots.
  if (!mass.within_stock) {
    print_format(out, "acima do estoque total de %lld (%lld lotes); a maior mistura tem %lld\n",
                 static_cast<long long>(mass.stock_mass), static_cast<long long>(mass.stock_lots),
                 static_cast<long long>(mass.stock_mass));
  } else if (mass.whole_lots) {
    print_format(out, "%lld lotes de %lld, dentro do estoque: alcancavel\n",
                 static_cast<long long>(mass.lots_below), static_cast<long long>(lot_mass));
  } else if (mass.lots_above > mass.lots_below) {
    // For example, 1250 in lots of 500 with stock to spare has lots_below 2 and lots_above 3, and
    // offers 1000 and 1500.
    print_format(
        out,
        "nao e um numero inteiro de lotes de %lld; as mais proximas: %lld (%lld lotes) "
        "e %lld (%lld lotes)\n",
        static_cast<long long>(lot_mass), static_cast<long long>(mass.lots_below * lot_mass),
        static_cast<long long>(mass.lots_below), static_cast<long long>(mass.lots_above * lot_mass),
        static_cast<long long>(mass.lots_above));
  } else {
    print_format(
        out, "nao e um numero inteiro de lotes de %lld; a mais proxima: %lld (%lld lotes)\n",
        static_cast<long long>(lot_mass), static_cast<long long>(mass.lots_below * lot_mass),
        static_cast<long long>(mass.lots_below));
  }
}

// The counterpart of why_unreachable for the limits model, where each reference is optional. The
// last case reads both the target and the greatest average unguarded; reach_of adds "meta" only
// when both exist.
std::string_view why_unreachable_wide(std::string_view reference,
                                      const limits_parameter_reach& reach,
                                      const limits_parameter& parameter) {
  if (reference == "minimo") {
    return "o minimo esta acima da maior media";
  }
  if (reference == "maximo") {
    return "o maximo esta abaixo da menor media";
  }
  return *parameter.target > *reach.greatest ? "a meta esta acima da maior media"
                                             : "a meta esta abaixo da menor media";
}

// Whether the pile can give any lots under its rules.
bool can_give(const limits_instance& instance, std::int32_t pile) {
  // The range includes both ends, so a pile whose least and most are equal still counts; only a
  // least above the most rules it out.
  return least_take(instance, pile) <= most_take(instance, pile);
}

// A short list of piles: the first few by name, then how many more.
std::string pile_list(const loaded_instance& loaded, const std::vector<std::int32_t>& piles,
                      const std::function<std::string(std::int32_t)>& detail) {
  // With seven piles the text has five names and then " e mais 2"; an empty list gives an empty
  // text.
  constexpr std::size_t shown_piles = 5;
  std::string text;
  for (std::size_t k = 0; k < piles.size() && k < shown_piles; ++k) {
    // The detail follows the name directly, so a callback that returns text must bring its own
    // leading space. It gets the pile's index, not its place in the list.
    text += (k > 0 ? ", " : "") +
            pile_label(loaded.pile_names[static_cast<std::size_t>(piles[k])]) + detail(piles[k]);
  }
  if (piles.size() > shown_piles) {
    text += " e mais " + std::to_string(piles.size() - shown_piles);
  }
  return text;
}

// The format must consume exactly one double. Going through print_format keeps these texts
// formatted like the numbers written straight to the output.
std::string formatted(const char* format, double value) {
  std::ostringstream out;
  print_format(out, format, value);
  return out.str();
}

// Positions in stock_left_t are pile indices, so the piles gathered here can later look up both
// their names and their own remainders. Piles with nothing left over are not listed.
stock_rounding rounding_of(const loaded_instance& loaded) {
  stock_rounding rounding;
  for (std::size_t p = 0; p < loaded.stock_left_t.size(); ++p) {
    rounding.left_t += loaded.stock_left_t[p];
    if (loaded.stock_left_t[p] > 0.0) {
      rounding.piles.push_back(static_cast<std::int32_t>(p));
    }
  }
  return rounding;
}

// The total is written even when it is zero; the parentheses appear only if some pile has a
// remainder.
void print_rounding(std::ostream& out, const loaded_instance& loaded,
                    const stock_rounding& rounding) {
  print_format(out, "Sobra de stock_t = %.3f t fora dos lotes inteiros", rounding.left_t);
  if (!rounding.piles.empty()) {
    out << " (" << pile_list(loaded, rounding.piles, [&](std::int32_t p) {
      return " " + formatted("%.3f", loaded.stock_left_t[static_cast<std::size_t>(p)]) + " t";
    }) << ')';
  }
  out << '\n';
}

// Finds the most the piles can give together, then the range of averages of each parameter. Both
// passes filter with can_give, so a pile that cannot enter a blend adds no mass and does not widen
// a range with its grade.
limits_reach reach_of(const limits_instance& instance) {
  limits_reach reach;
  for (std::int32_t p = 0; p < instance.pile_count; ++p) {
    // Compares the pile's own min_take, not least_take: these are the piles whose minimum is more
    // than they can ever give, reported by name in a warning later.
    if (instance.min_take[static_cast<std::size_t>(p)] > most_take(instance, p)) {
      reach.left_out.push_back(p);
    }
    if (can_give(instance, p)) {
      reach.most_lots += most_take(instance, p);
      // Every pile is taken at its own most, so the sum is a ceiling on the mass of a blend,
      // whatever its quality.
      reach.most_mass += pile_mass(instance, p, most_take(instance, p));
    }
  }
  for (std::int32_t k = 0; k < instance.parameter_count; ++k) {
    const limits_parameter& parameter = instance.parameters[static_cast<std::size_t>(k)];
    limits_parameter_reach parameter_reach;
    for (std::int32_t p = 0; p < instance.pile_count; ++p) {
      if (!can_give(instance, p)) {
        continue;
      }
      const double grade = instance.grade(p, k);
      // The first pile that can give sets both ends and later ones only widen them, so least and
      // greatest are either both set or both empty.
      parameter_reach.least =
          parameter_reach.least ? std::min(*parameter_reach.least, grade) : grade;
      parameter_reach.greatest =
          parameter_reach.greatest ? std::max(*parameter_reach.greatest, grade) : grade;
    }
    // Without a pile that can give there is no average to compare, and no reference is reported as
    // unreachable.
    if (parameter_reach.least) {
      // Comparisons are strict, so a reference equal to an end of the range is reachable, by
      // blending only piles with that grade. With grades from 58 to 62, a minimum of 63 or a
      // maximum of 57 is unreachable and a minimum of 62 is not.
      if (parameter.min && *parameter_reach.greatest < *parameter.min) {
        parameter_reach.unreachable.emplace_back("minimo");
      }
      if (parameter.max && *parameter_reach.least > *parameter.max) {
        parameter_reach.unreachable.emplace_back("maximo");
      }
      if (parameter.target && (*parameter.target < *parameter_reach.least ||
                               *parameter.target > *parameter_reach.greatest)) {
        parameter_reach.unreachable.emplace_back("meta");
      }
    }
    // Only noted, never counted among the unmet references. A weight of exactly 1 passes in
    // silence, with or without a target.
    if (!parameter.target && parameter.weight != 1.0) {
      reach.weight_without_target.push_back(k);
    }
    // The moisture is one of the parameters, named by its index. Its range is copied here, before
    // parameter_reach is moved into the list, so the printer can show it beside the basis of the
    // masses.
    if (instance.moisture && *instance.moisture == k) {
      reach.least_moisture = parameter_reach.least;
      reach.greatest_moisture = parameter_reach.greatest;
    }
    // Added for every parameter, even one without a range, because print_limits_check looks the
    // entries up by parameter index.
    reach.parameters.push_back(std::move(parameter_reach));
  }
  return reach;
}

// Lists each pile's full stock, then at most one remark on its rules: the first test that holds
// wins, from a pile that must stay out to one merely restricted.
void print_limits_piles(std::ostream& out, const loaded_instance& loaded,
                        const limits_instance& instance) {
  for (std::int32_t p = 0; p < instance.pile_count; ++p) {
    const auto index = static_cast<std::size_t>(p);
    const std::int64_t lots = instance.capacity[index];
    out << pile_label(loaded.pile_names[index]);
    print_format(out, "\t = %lld lotes\t estoque = %lld", static_cast<long long>(lots),
                 static_cast<long long>(lots * instance.lot_mass));
    // The same test that fills left_out in reach_of; keep them alike, or the piles marked here and
    // those named in the warning will differ.
    if (instance.min_take[index] > most_take(instance, p)) {
      print_format(out, "\t so pode ficar fora: min_take %lld acima de %lld lotes",
                   static_cast<long long>(instance.min_take[index]),
                   static_cast<long long>(most_take(instance, p)));
    } else if (most_take(instance, p) == 0 && lots > 0) {
      // The test on lots keeps a pile with no stock from having its absence blamed on max_take.
      out << "\t fica fora: max_take 0";
    } else if (instance.min_take[index] > 0 || most_take(instance, p) < lots) {
      // Reached only when the rules narrow the choice: a pile of 40 lots whose most_take is 25
      // shows its range, while one free to give from none to all 40 shows nothing.
      print_format(out, "\t toma de %lld a %lld lotes",
                   static_cast<long long>(least_take(instance, p)),
                   static_cast<long long>(most_take(instance, p)));
    }
    if (instance.cost[index] != 0.0) {
      print_format(out, "\t custo = %f", instance.cost[index]);
    }
    out << '\n';
  }
}

// Lays out the same columns as print_parameter, but takes the references from loaded.limits, which
// must be set.
void print_limits_parameter(std::ostream& out, const loaded_instance& loaded, std::int32_t k,
                            const limits_parameter_reach& reach) {
  const limits_parameter& parameter = loaded.limits->parameters[static_cast<std::size_t>(k)];
  out << labelled(loaded.parameters[static_cast<std::size_t>(k)]) << '\t';
  if (reach.least) {
    print_format(out, " medias de %f a %f\t", *reach.least, *reach.greatest);
  } else {
    out << " nenhuma pilha com estoque\t";
  }
  // The references are collected first so that commas fall only between those present. Each text
  // starts with a space, giving for example " min 58.000000, meta 59.000000 (peso 10)".
  std::vector<std::string> references;
  if (parameter.min) {
    references.push_back(formatted(" min %f", *parameter.min));
  }
  if (parameter.max) {
    references.push_back(formatted(" max %f", *parameter.max));
  }
  // The weight is shown only beside a target; a weight other than 1 without one gets its own note
  // in print_limits_check.
  if (parameter.target) {
    references.push_back(formatted(" meta %f", *parameter.target) +
                         formatted(" (peso %g)", parameter.weight));
  }
  if (references.empty()) {
    references.emplace_back(" sem limites nem meta");
  }
  for (std::size_t i = 0; i < references.size(); ++i) {
    out << (i > 0 ? "," : "") << references[i];
  }
  out << '\t';
  if (reach.unreachable.empty()) {
    out << (reach.least ? " alcancavel\n" : "\n");
    return;
  }
  out << " inalcancavel: ";
  for (std::size_t i = 0; i < reach.unreachable.size(); ++i) {
    out << (i > 0 ? "; " : "") << why_unreachable_wide(reach.unreachable[i], reach, parameter);
  }
  out << '\n';
}

// Needs both loaded.limits and check.limits, which it reads without testing; print_check gets here
// only when the latter is set, and check_instance sets it only from the former.
void print_limits_check(std::ostream& out, const loaded_instance& loaded,
                        const instance_check& check) {
  const limits_instance& instance = *loaded.limits;
  const limits_reach& reach = *check.limits;
  const bool dry = instance.basis == mass_basis::dry;
  out << "Instancia " << loaded.name << " (" << loaded.file.string() << "), modelo limits\n";

  out << "\nPilhas (" << loaded.piles_file.string() << "):\n";
  print_limits_piles(out, loaded, instance);
  print_format(out, "Estoque total = %lld lotes = %lld\n",
               static_cast<long long>(check.mass.stock_lots),
               static_cast<long long>(check.mass.stock_mass));
  if (check.rounding) {
    print_rounding(out, loaded, *check.rounding);
  }
  print_format(out, "Massa do lote = %lld\t Peso da demanda = %f\n",
               static_cast<long long>(instance.lot_mass), instance.demand_weight);
  out << "Massas em base " << (dry ? "seca" : "umida");
  if (instance.moisture) {
    out << "; umidade " << loaded.parameters[static_cast<std::size_t>(*instance.moisture)].name;
    if (reach.least_moisture) {
      print_format(out, " de %f a %f %% da massa umida", *reach.least_moisture,
                   *reach.greatest_moisture);
    }
  }
  out << '\n';

  out << "\nParametros (" << loaded.requirements_file.string() << "):\n";
  // Filled while the parameters are printed and used once more in the closing result, as entries
  // such as "Fe minimo".
  std::vector<std::string> unmet;
  for (std::int32_t k = 0; k < instance.parameter_count; ++k) {
    const limits_parameter_reach& parameter = reach.parameters[static_cast<std::size_t>(k)];
    print_limits_parameter(out, loaded, k, parameter);
    for (const std::string& reference : parameter.unreachable) {
      unmet.push_back(loaded.parameters[static_cast<std::size_t>(k)].name + " " + reference);
    }
  }
  for (const std::int32_t k : reach.weight_without_target) {
    out << "Nota: " << loaded.parameters[static_cast<std::size_t>(k)].name
        << formatted(" tem peso %g", instance.parameters[static_cast<std::size_t>(k)].weight)
        << " sem meta; o peso so conta com uma meta\n";
  }

  out << '\n';
  // A request equal to the most the piles can give counts as within. Unlike the other model's
  // test, this one compares with what the take rules allow, not with the whole stock.
  const bool above = static_cast<double>(instance.requested_quantity) > reach.most_mass;
  print_format(out, "Quantidade Requisitada = %lld",
               static_cast<long long>(instance.requested_quantity));
  // An end that was not given prints as a dash: a min_quantity of 28000 alone reads "(janela de
  // 28000 a -)".
  if (instance.min_quantity || instance.max_quantity) {
    out << " (janela de "
        << (instance.min_quantity ? std::to_string(*instance.min_quantity) : std::string("-"))
        << " a "
        << (instance.max_quantity ? std::to_string(*instance.max_quantity) : std::string("-"))
        << ')';
  }
  print_format(out, ": %s do que as pilhas podem dar, %.3f (%lld lotes)\n",
               above ? "acima" : "dentro", reach.most_mass,
               static_cast<long long>(reach.most_lots));
  // At least the lots of the request at its wet mass (a dry request needs more).
  print_many_lots(out, (instance.requested_quantity + instance.lot_mass - 1) / instance.lot_mass,
                  instance.lot_mass);
  // Only the lower end can fail for lack of material, so max_quantity is not tested.
  const bool window_unmet =
      instance.min_quantity && static_cast<double>(*instance.min_quantity) > reach.most_mass;
  if (window_unmet) {
    print_format(out,
                 "Aviso: min_quantity = %lld passa do que as pilhas podem dar; nenhuma mistura "
                 "fica na janela\n",
                 static_cast<long long>(*instance.min_quantity));
  }
  if (!reach.left_out.empty()) {
    out << "Aviso: " << reach.left_out.size()
        << (reach.left_out.size() == 1 ? " pilha so pode ficar fora, "
                                       : " pilhas so podem ficar fora, ")
        << "com min_take acima do que podem dar: "
        << pile_list(loaded, reach.left_out, [](std::int32_t) { return std::string(); }) << '\n';
  }

  out << "\nResultado: ";
  print_unmet(out, unmet);
  // Tested before the request because it is the stronger finding. If the piles can give 29000 for
  // a request of 30000 with a minimum of 28000, the window can still be met and only the request
  // is reported; if they can give 27000, the window is what fails.
  if (window_unmet) {
    out << "; min_quantity passa do que as pilhas podem dar\n";
  } else {
    out << (above ? "; a quantidade passa do que as pilhas podem dar\n"
                  : "; a quantidade cabe no que as pilhas podem dar\n");
  }
}

}  // namespace

// Judges each reference alone and leaves its findings in the result, throwing away nothing the
// printers need. In the limits model it returns early, with check.parameters empty and the fields
// on whole lots untouched, so those may be read only when check.limits is not set.
instance_check check_instance(const loaded_instance& loaded) {
  const blend_instance& instance = loaded.instance;
  const bool band = loaded.instance.penalty_model == penalty_model::band;
  instance_check check;
  // An empty list leaves rounding unset, and the printers then omit the line on leftover stock; a
  // list of zeros still prints it.
  if (!loaded.stock_left_t.empty()) {
    check.rounding = rounding_of(loaded);
  }
  if (loaded.limits) {
    for (const std::int64_t lots : loaded.limits->capacity) {
      check.mass.stock_lots += lots;
    }
    check.mass.stock_mass = check.mass.stock_lots * loaded.limits->lot_mass;
    check.limits = reach_of(*loaded.limits);
    return check;
  }

  for (std::int32_t p = 0; p < instance.pile_count; ++p) {
    check.mass.stock_lots += instance.capacity[p];
  }
  // Both are widened to 64 bits before use, so neither the stock's mass nor the rounding up below
  // is worked out in 32 bits.
  const std::int64_t lot_mass = instance.lot_mass;
  const std::int64_t requested = instance.requested_quantity;
  check.mass.stock_mass = check.mass.stock_lots * lot_mass;
  check.mass.within_stock = requested <= check.mass.stock_mass;
  // The test on lot_mass comes first to keep the remainder from dividing by zero.
  check.mass.whole_lots = lot_mass > 0 && requested % lot_mass == 0;
  if (lot_mass > 0) {
    // The request is rounded down and up to lots, then capped at the stock. In lots of 500, 1250
    // gives 2 and, as 1749 / 500, 3; with only 2 lots in stock both would be 2.
    check.mass.lots_below = std::min(requested / lot_mass, check.mass.stock_lots);
    check.mass.lots_above = std::min((requested + lot_mass - 1) / lot_mass, check.mass.stock_lots);
  }

  for (std::int32_t k = 0; k < instance.parameter_count; ++k) {
    parameter_reach reach;
    for (std::int32_t p = 0; p < instance.pile_count; ++p) {
      // A pile without stock cannot enter a blend, so its grade must not stretch the range.
      if (instance.capacity[p] <= 0) {
        continue;
      }
      const float quality = instance.quality[p][k];
      reach.least = reach.least ? std::min(*reach.least, quality) : quality;
      reach.greatest = reach.greatest ? std::max(*reach.greatest, quality) : quality;
    }
    if (reach.least) {
      // The band model scores the band alone; a target given beside it is shown, not judged.
      if (band && *reach.greatest < instance.lower_limit[k]) {
        reach.unreachable.emplace_back("minimo");
      }
      if (band && *reach.least > instance.upper_limit[k]) {
        reach.unreachable.emplace_back("maximo");
      }
      // Being strict on both sides, this accepts a target equal to the least or the greatest
      // average.
      if (!band && (instance.required_quality[k] < *reach.least ||
                    instance.required_quality[k] > *reach.greatest)) {
        reach.unreachable.emplace_back("meta");
      }
    }
    // One entry per parameter in the instance's order, since print_check finds them by index.
    check.parameters.push_back(std::move(reach));
  }
  return check;
}

// The presence of check.limits, not the instance, chooses the layout, so the check must have come
// from this same loaded instance.
void print_check(std::ostream& out, const loaded_instance& loaded, const instance_check& check) {
  if (check.limits) {
    print_limits_check(out, loaded, check);
    return;
  }
  const blend_instance& instance = loaded.instance;
  const bool band = loaded.instance.penalty_model == penalty_model::band;
  out << "Instancia " << loaded.name << " (" << loaded.file.string() << "), modelo "
      << (band ? "band" : "target") << '\n';

  out << "\nPilhas (" << loaded.piles_file.string() << "):\n";
  for (std::int32_t p = 0; p < instance.pile_count; ++p) {
    const std::int32_t lots = instance.capacity[p];
    out << pile_label(loaded.pile_names[static_cast<std::size_t>(p)]);
    // The lots are widened before the product: 3,000,000 lots of 1,000 make 3,000,000,000, more
    // than a 32-bit integer holds.
    print_format(out, "\t = %i lotes\t estoque = %lld\n", lots,
                 static_cast<long long>(lots) * instance.lot_mass);
  }
  print_format(out, "Estoque total = %lld lotes = %lld\n",
               static_cast<long long>(check.mass.stock_lots),
               static_cast<long long>(check.mass.stock_mass));
  if (check.rounding) {
    print_rounding(out, loaded, *check.rounding);
  }
  print_format(out, "Massa do lote = %i\t Peso da demanda = %f\n", instance.lot_mass,
               wide(loaded.instance.demand_weight));

  out << "\nParametros (" << loaded.requirements_file.string() << "):\n";
  std::vector<std::string> unmet;
  for (std::int32_t k = 0; k < instance.parameter_count; ++k) {
    const parameter_reach& reach = check.parameters[static_cast<std::size_t>(k)];
    print_parameter(out, loaded, k, reach);
    for (const std::string& reference : reach.unreachable) {
      unmet.push_back(loaded.parameters[static_cast<std::size_t>(k)].name + " " + reference);
    }
  }

  out << '\n';
  print_mass(out, loaded, check.mass);
  // Rounded up, so a partial lot counts as one, and capped at the stock: a request far above the
  // stock is warned about only if the stock itself has that many lots.
  const std::int64_t requested_lots = check.mass.lots_above;
  print_many_lots(out, requested_lots, instance.lot_mass);
  const bool mass_met = check.mass.within_stock && check.mass.whole_lots;
  // Each reference is judged alone: that all can be met one at a time does not mean one blend
  // meets them all, which only the search can tell.
  out << "\nResultado: ";
  print_unmet(out, unmet);
  // The reason the mass cannot be met: a request above the whole stock is no matter of lots.
  if (!check.mass.within_stock) {
    out << "; a quantidade passa do estoque total\n";
  } else {
    // The request is within the stock here, so the answer turns on whole lots alone: 1500 in lots
    // of 500 can be met, 1250 cannot.
    out << (mass_met ? "; a quantidade pode ser atendida em lotes inteiros\n"
                     : "; a quantidade nao pode ser atendida em lotes inteiros\n");
  }
}

}  // namespace tolvane
