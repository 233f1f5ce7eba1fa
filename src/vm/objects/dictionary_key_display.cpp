/*
 * Only the first colon separates, so "x:a:b" gives "a:b".
 */
#include "vm/objects/dictionary_key_display.h"

namespace vorpane {

std::string_view text_after_colon(std::string_view text) {
  const size_t colon = text.find(':');
  return colon == std::string_view::npos ? text : text.substr(colon + 1);
}

}  // namespace vorpane
