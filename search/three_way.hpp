// A three-way answer, and the filter every question of a search is asked through.
#pragma once

#include <cstdint>

namespace tolvane {

// What a cheap form of a question can say: certainly yes, certainly no, or that it cannot
// tell (the exact form must then be asked).
enum class answer : std::uint8_t { no, yes, open };

// The cheap form's answer when it is certain; otherwise the exact form's, `exactly()`, which
// is computed only then. The caller sees one answer either way.
template <typename Exactly>
bool decided(answer cheap, Exactly exactly) {
  if (cheap == answer::open) {
    return exactly();
  }
  return cheap == answer::yes;
}

}  // namespace tolvane
