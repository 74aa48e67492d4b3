#include "cli/check.hpp"

#include <algorithm>
#include <string_view>

#include "cli/text_result.hpp"
#include "console/format.hpp"

namespace tolvane {
namespace {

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

void print_parameter(std::ostream& out, const loaded_instance& loaded, std::int32_t k,
                     const parameter_reach& reach) {
  const blend_instance& instance = loaded.instance;
  const auto index = static_cast<std::size_t>(k);
  const bool band = loaded.instance.penalty_model == penalty_model::band;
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

void print_mass(std::ostream& out, const loaded_instance& loaded, const mass_reach& mass) {
  const std::int32_t requested = loaded.instance.requested_quantity;
  const std::int64_t lot_mass = loaded.instance.lot_mass;
  print_format(out, "Quantidade Requisitada = %i: ", requested);
  if (!mass.within_stock) {
    print_format(out, "acima do estoque total de %lld (%lld lotes); a maior mistura tem %lld\n",
                 static_cast<long long>(mass.stock_mass), static_cast<long long>(mass.stock_lots),
                 static_cast<long long>(mass.stock_mass));
  } else if (mass.whole_lots) {
    print_format(out, "%lld lotes de %lld, dentro do estoque: alcancavel\n",
                 static_cast<long long>(mass.lots_below), static_cast<long long>(lot_mass));
  } else if (mass.lots_above > mass.lots_below) {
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

}  // namespace

instance_check check_instance(const loaded_instance& loaded) {
  const blend_instance& instance = loaded.instance;
  const bool band = loaded.instance.penalty_model == penalty_model::band;
  instance_check check;

  for (std::int32_t p = 0; p < instance.pile_count; ++p) {
    check.mass.stock_lots += instance.capacity[p];
  }
  const std::int64_t lot_mass = instance.lot_mass;
  const std::int64_t requested = instance.requested_quantity;
  check.mass.stock_mass = check.mass.stock_lots * lot_mass;
  check.mass.within_stock = requested <= check.mass.stock_mass;
  check.mass.whole_lots = lot_mass > 0 && requested % lot_mass == 0;
  if (lot_mass > 0) {
    check.mass.lots_below = std::min(requested / lot_mass, check.mass.stock_lots);
    check.mass.lots_above = std::min((requested + lot_mass - 1) / lot_mass, check.mass.stock_lots);
  }

  for (std::int32_t k = 0; k < instance.parameter_count; ++k) {
    parameter_reach reach;
    for (std::int32_t p = 0; p < instance.pile_count; ++p) {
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
      if (!band && (instance.required_quality[k] < *reach.least ||
                    instance.required_quality[k] > *reach.greatest)) {
        reach.unreachable.emplace_back("meta");
      }
    }
    check.parameters.push_back(std::move(reach));
  }
  return check;
}

void print_check(std::ostream& out, const loaded_instance& loaded, const instance_check& check) {
  const blend_instance& instance = loaded.instance;
  const bool band = loaded.instance.penalty_model == penalty_model::band;
  out << "Instancia " << loaded.name << " (" << loaded.file.string() << "), modelo "
      << (band ? "band" : "target") << '\n';

  out << "\nPilhas (" << loaded.piles_file.string() << "):\n";
  for (std::int32_t p = 0; p < instance.pile_count; ++p) {
    const std::int32_t lots = instance.capacity[p];
    out << pile_label(loaded.pile_names[static_cast<std::size_t>(p)]);
    print_format(out, "\t = %i lotes\t estoque = %lld\n", lots,
                 static_cast<long long>(lots) * instance.lot_mass);
  }
  print_format(out, "Estoque total = %lld lotes = %lld\n",
               static_cast<long long>(check.mass.stock_lots),
               static_cast<long long>(check.mass.stock_mass));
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
  const std::int64_t requested_lots = check.mass.lots_above;
  if (requested_lots > many_lots) {
    print_format(out,
                 "Aviso: a quantidade pede %lld lotes de %i; a busca move um lote por tentativa e "
                 "acima de %lld lotes pode terminar longe da melhor mistura (lotes maiores "
                 "ajudam)\n",
                 static_cast<long long>(requested_lots), instance.lot_mass,
                 static_cast<long long>(many_lots));
  }
  const bool mass_met = check.mass.within_stock && check.mass.whole_lots;
  // Each reference is judged alone: that all can be met one at a time does not mean one blend
  // meets them all, which only the search can tell.
  out << "\nResultado: ";
  if (unmet.empty()) {
    out << "nenhuma referencia inalcancavel por si so";
  } else {
    out << unmet.size()
        << (unmet.size() == 1 ? " referencia inalcancavel (" : " referencias inalcancaveis (");
    for (std::size_t i = 0; i < unmet.size(); ++i) {
      out << (i > 0 ? ", " : "") << unmet[i];
    }
    out << ')';
  }
  // The reason the mass cannot be met: a request above the whole stock is no matter of lots.
  if (!check.mass.within_stock) {
    out << "; a quantidade passa do estoque total\n";
  } else {
    out << (mass_met ? "; a quantidade pode ser atendida em lotes inteiros\n"
                     : "; a quantidade nao pode ser atendida em lotes inteiros\n");
  }
}

}  // namespace tolvane
