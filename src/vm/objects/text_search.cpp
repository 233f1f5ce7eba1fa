#include "vm/objects/text_search.h"

#include "types/unicode.h"
#include "types/unicode_case.h"
#include "vm/engine/vba_messages.h"
#include "vm/engine/vba_operators.h"
#include "vm/objects/builtin_args.h"
#include "vm/vm_state.h"

#include <cmath>

namespace vorpane {
namespace {

char search_ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Two characters are equal without case when the first characters of their upper-case mappings are.
char32_t search_case_key(char32_t c) {
  if (c < 0x80) return static_cast<char32_t>(search_ascii_upper(static_cast<char>(c)));
  char32_t mapped[3];
  unicode_upper_char(c, mapped);
  return mapped[0];
}

// The end of a match of `sought` at byte `at`, without case; none when it does not match there.
// Characters are decoded one by one: a character outside ASCII may match an ASCII one ("ſ" is "S").
std::optional<size_t> match_ignoring_case_at(std::string_view searched, std::string_view sought, size_t at) {
  size_t h = at;
  size_t s = 0;
  while (s < sought.size()) {
    if (h >= searched.size()) return std::nullopt;
    const char32_t a = utf8_next(searched, h);
    const char32_t b = utf8_next(sought, s);
    if (a != b && search_case_key(a) != search_case_key(b)) return std::nullopt;
  }
  return h;
}

}  // namespace

std::optional<TextMatch> find_text(std::string_view searched, std::string_view sought, size_t from, bool ignore_case) {
  if (!ignore_case) {
    const size_t at = searched.find(sought, from);
    if (at == std::string_view::npos) return std::nullopt;
    return TextMatch{at, at + sought.size()};
  }
  for (size_t at = from; at < searched.size();) {
    if (auto end = match_ignoring_case_at(searched, sought, at)) return TextMatch{at, *end};
    if (static_cast<unsigned char>(searched[at]) < 0x80) {
      ++at;
    } else {
      utf8_next(searched, at);
    }
  }
  return std::nullopt;
}

std::optional<TextMatch> find_text_last(std::string_view searched, std::string_view sought, size_t limit,
                                        bool ignore_case) {
  const std::string_view within = searched.substr(0, limit);
  if (!ignore_case) {
    const size_t at = within.rfind(sought);
    if (at == std::string_view::npos) return std::nullopt;
    return TextMatch{at, at + sought.size()};
  }
  std::optional<TextMatch> last;
  for (size_t from = 0; auto match = find_text(within, sought, from, true);) {
    last = match;
    from = match->begin;
    utf8_next(within, from);  // the next start may overlap this match
  }
  return last;
}

Result<bool> arg_ignore_case(const VmState& state, const BuiltinCall& call, size_t i, bool absent_follows_option) {
  const bool option_text = state.run.compare_mode == kCompareText;
  if (call.values.size() <= i) return absent_follows_option && option_text;
  auto n = arg_number(call, i);
  if (!n) return fail(std::move(n.error()));
  const double mode = std::nearbyint(*n);
  if (mode == -1) return option_text;
  if (mode == 0) return false;
  if (mode == 1 || mode == 2) return true;
  return fail(kMsgInvalidProcedureCall);
}

}  // namespace vorpane
