#pragma once
// Enumerations stored and compared by a raw text, one per case in case
// order: the text of a case, the case of a text, and all cases.
#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace morva::app::model {

template <class E, size_t N>
struct RawNames {
  std::array<std::string_view, N> names;

  std::string_view raw(E e) const { return names[static_cast<size_t>(e)]; }
  // Exact names only; anything else is no case.
  std::optional<E> from_raw(std::string_view text) const {
    for (size_t i = 0; i < N; ++i)
      if (names[i] == text) return static_cast<E>(i);
    return std::nullopt;
  }
  std::vector<E> all() const {
    std::vector<E> out;
    for (size_t i = 0; i < N; ++i) out.push_back(static_cast<E>(i));
    return out;
  }
};

}  // namespace morva::app::model
