// An optional text seen as an optional view of it, for calls that take views.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorpane {

inline std::optional<std::string_view> optional_view(const std::optional<std::string>& s) {
  return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

}  // namespace vorpane
