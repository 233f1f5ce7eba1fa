// Failures travel as values carrying their message text; no exception crosses a folder boundary.
#pragma once

#include <expected>
#include <string>

namespace vorpane {

template <class T>
using Result = std::expected<T, std::string>;

using Failure = std::unexpected<std::string>;

inline Failure fail(std::string message) { return Failure(std::move(message)); }

}  // namespace vorpane
