// A sheet name as a formula's sheet qualifier, in the form the formula parser reads back.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vorpane {

// Bare when the name reads as an identifier (first a letter, Unicode letters included, or '_'; then
// letters, digits or '_'); otherwise in single quotes with every inner quote doubled.
std::string quote_sheet_name(std::string_view name);

// Whether a character may stand in a bare qualifier: the first must be a letter or '_', a later one
// may also be a digit.
bool is_bare_qualifier_char(char32_t c, bool first);

// Just past the closing quote of the quoted piece that opens at text[at] (the quote itself, ' or ");
// a doubled quote stands for one inside. None when it never closes.
std::optional<size_t> quoted_piece_end(std::string_view text, size_t at);

}  // namespace vorpane
