// A table of handlers indexed by a kind enum, filled at compile time, that knows which kinds were
// given a handler. Whether every kind has one is checked on the flags rather than by comparing the
// function pointers with null: with the sanitizers on, g++ does not treat the address of a
// function defined in another file as a constant known to be non-null.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

namespace vorpane {

template <class Kind, class Handler, size_t N>
struct KindTable {
  std::array<Handler, N> handlers{};
  std::array<bool, N> given{};

  constexpr void set(Kind kind, Handler handler) {
    handlers[static_cast<size_t>(kind)] = handler;
    given[static_cast<size_t>(kind)] = true;
  }
  [[nodiscard]] constexpr bool complete() const {
    return std::ranges::all_of(given, [](bool g) { return g; });
  }
};

}  // namespace vorpane
