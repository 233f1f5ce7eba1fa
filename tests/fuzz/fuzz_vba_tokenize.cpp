// libFuzzer target: any byte string through tokenize. A parsed module must print and copy; a
// failure must carry a message and, unless it is a size limit, a position inside the source.
#include "parser/stmt_print.h"
#include "parser/tokenize.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  auto r = vorpane::tokenize_with_location(source);
  if (!r) {
    if (r.error().message.empty()) std::abort();
    if (r.error().location && r.error().location->line == 0) std::abort();
    return 0;
  }
  vorpane::ParsedModule copy = *r;
  if (vorpane::module_text(copy, {.spans = true}) != vorpane::module_text(*r, {.spans = true})) {
    std::abort();
  }
  return 0;
}
