// Unicode character properties used by the formula text parser: Alphabetic and Numeric.
#pragma once

namespace vorpane {

// The Alphabetic property: letters of every script (general categories Lu, Ll, Lt, Lm, Lo), letter
// numbers (Nl) and the combining marks that are part of letters in their scripts. The tables cover
// the letter blocks of the scripts in current use; for the rarer historic scripts they work block
// by block.
bool is_unicode_alphabetic(char32_t c);
// Numeric characters: the general categories Nd (decimal digits), Nl (letter numbers) and No (other
// numbers: superscripts, fractions, circled and parenthesised numbers ...).
bool is_unicode_numeric(char32_t c);

}  // namespace vorpane
