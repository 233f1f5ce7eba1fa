#include "vm/objects/text_search.h"

#include "types/unicode.h"
#include "types/unicode_case.h"
#include "types/vba_array.h"
#include "types/work_meter.h"
#include "vm/engine/vba_messages.h"
#include "vm/engine/vba_operators.h"
#include "vm/objects/builtin_args.h"
#include "vm/vm_state.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace vorpane {
namespace {

// The bytes scanned between two charges to the work meter: a small fraction of a millisecond.
constexpr size_t kSearchChargeBytes = size_t{1} << 16;
// Texts up to this many bytes are searched without the prefix table: tens of thousands of byte
// comparisons at worst, a few microseconds.
constexpr size_t kDirectSearchBytes = 256;

char search_ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Two characters are equal without case when the first characters of their upper-case mappings are.
char32_t search_case_key(char32_t c) {
  if (c < 0x80) return static_cast<char32_t>(search_ascii_upper(static_cast<char>(c)));
  char32_t mapped[3];
  unicode_upper_char(c, mapped);
  return mapped[0];
}

// The case key of the character at byte `at`, which it passes.
char32_t next_case_key(std::string_view text, size_t& at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x80) {
    ++at;
    return static_cast<char32_t>(search_ascii_upper(static_cast<char>(byte)));
  }
  return search_case_key(utf8_next(text, at));
}

// The prefix table of Knuth, Morris and Pratt over the units unit(0) .. unit(m - 1): with it a
// search never reads a unit of the searched text twice.
template <class Borders, class Unit>
void build_borders(Borders& borders, size_t m, Unit unit) {
  borders.assign(m, 0);
  uint32_t k = 0;
  for (size_t i = 1; i < m; ++i) {
    while (k > 0 && unit(i) != unit(k)) k = borders[k - 1];
    if (unit(i) == unit(k)) ++k;
    borders[i] = k;
  }
}

// Charges the bytes scanned since the last charge to the work meter.
class ScanMeter {
 public:
  explicit ScanMeter(size_t at) : charged_to_(at) {}
  // True when the work must stop; `at` is the scan's current byte.
  bool charge(size_t at) {
    const size_t bytes = at > charged_to_ ? at - charged_to_ : charged_to_ - at;
    charged_to_ = at;
    return work_must_stop(bytes);
  }

 private:
  size_t charged_to_;
};

}  // namespace

TextSearcher::TextSearcher(std::string_view sought, bool ignore_case) : sought_(sought), ignore_case_(ignore_case) {
  if (!ignore_case_) return;
  for (size_t at = 0; at < sought_.size();) keys_.push_back(next_case_key(sought_, at));
}

Result<std::optional<TextMatch>> TextSearcher::find(std::string_view searched, size_t from) const {
  if (sought_.size() > std::numeric_limits<uint32_t>::max()) return fail(kMsgOutOfMemory);
  return ignore_case_ ? find_keys(searched, from, false) : find_bytes(searched, from);
}

Result<std::optional<TextMatch>> TextSearcher::find_last(std::string_view searched, size_t limit) const {
  if (sought_.size() > std::numeric_limits<uint32_t>::max()) return fail(kMsgOutOfMemory);
  const std::string_view within = searched.substr(0, limit);
  return ignore_case_ ? find_keys(within, 0, true) : find_last_bytes(within);
}

// Forward over bytes: while nothing is matched, memchr finds the next place the first byte is;
// from there the prefix table carries the partial match along.
Result<std::optional<TextMatch>> TextSearcher::find_bytes(std::string_view searched, size_t from) const {
  const size_t n = searched.size();
  const size_t m = sought_.size();
  if (m > n || from > n - m) return std::nullopt;
  // A short text is searched directly: at its worst that costs less than building the prefix
  // table would cost the everyday InStr on a cell's text.
  if (n <= kDirectSearchBytes) {
    const size_t at = searched.find(sought_, from);
    if (at == std::string_view::npos) return std::nullopt;
    return TextMatch{at, at + m};
  }
  if (m > 1 && borders_.empty()) {
    build_borders(borders_, m, [this](size_t i) { return sought_[i]; });
    if (work_must_stop(m)) return fail(work_stop_message());
  }
  const char* text = searched.data();
  const char first = sought_[0];
  ScanMeter meter(from);
  size_t q = 0;
  size_t i = from;
  while (i < n) {
    const size_t stretch_end = std::min(n, i + kSearchChargeBytes);
    while (i < stretch_end) {
      if (q == 0) {
        if (n - i < m) return std::nullopt;
        const void* hit = std::memchr(text + i, first, stretch_end - i);
        if (hit == nullptr) {
          i = stretch_end;
          break;
        }
        i = static_cast<size_t>(static_cast<const char*>(hit) - text) + 1;
        q = 1;
      } else {
        const char c = text[i++];
        while (q > 0 && c != sought_[q]) q = borders_[q - 1];
        if (c == sought_[q]) ++q;
      }
      if (q == m) return TextMatch{i - m, i};
    }
    if (meter.charge(i)) return fail(work_stop_message());
  }
  return std::nullopt;
}

// Backward over bytes, with the table of the sought text read from its end: the first match met
// is the last one.
Result<std::optional<TextMatch>> TextSearcher::find_last_bytes(std::string_view searched) const {
  const size_t n = searched.size();
  const size_t m = sought_.size();
  if (m > n) return std::nullopt;
  if (m > 1 && reversed_borders_.empty()) {
    build_borders(reversed_borders_, m, [this, m](size_t i) { return sought_[m - 1 - i]; });
    if (work_must_stop(m)) return fail(work_stop_message());
  }
  const char* text = searched.data();
  const auto unit = [this, m](size_t k) { return sought_[m - 1 - k]; };
  const char last = sought_[m - 1];
  ScanMeter meter(n);
  size_t q = 0;
  size_t i = n;  // bytes before i are still to be read
  while (i > 0) {
    const size_t stretch_begin = i > kSearchChargeBytes ? i - kSearchChargeBytes : 0;
    while (i > stretch_begin) {
      if (q == 0) {
        if (i < m) return std::nullopt;
        const void* hit = memrchr(text + stretch_begin, last, i - stretch_begin);
        if (hit == nullptr) {
          i = stretch_begin;
          break;
        }
        i = static_cast<size_t>(static_cast<const char*>(hit) - text);
        q = 1;
      } else {
        const char c = text[--i];
        while (q > 0 && c != unit(q)) q = reversed_borders_[q - 1];
        if (c == unit(q)) ++q;
      }
      if (q == m) return TextMatch{i, i + m};
    }
    if (meter.charge(i)) return fail(work_stop_message());
  }
  return std::nullopt;
}

// Forward over characters without case: each character of the searched text is decoded and
// folded once, as the sought text's were. A match ends where its last character does; it begins
// the sought text's character count before, found by decoding again from the last place no
// partial match reached back past (so no byte is decoded more than twice).
Result<std::optional<TextMatch>> TextSearcher::find_keys(std::string_view searched, size_t from, bool last) const {
  const size_t n = searched.size();
  const size_t m = keys_.size();
  if (m == 0 || from >= n) return std::nullopt;
  if (m > 1 && borders_.empty()) {
    build_borders(borders_, m, [this](size_t i) { return keys_[i]; });
    if (work_must_stop(m)) return fail(work_stop_message());
  }
  ScanMeter meter(from);
  std::optional<TextMatch> found;
  size_t anchor = from;       // no partial match starts before this byte
  size_t anchor_chars = 0;    // the characters read from the anchor on
  size_t q = 0;
  size_t i = from;
  size_t charge_at = std::min(n, from + kSearchChargeBytes);
  while (i < n) {
    const char32_t key = next_case_key(searched, i);
    ++anchor_chars;
    while (q > 0 && key != keys_[q]) q = borders_[q - 1];
    if (key == keys_[q]) ++q;
    if (q == m) {
      size_t begin = anchor;
      for (size_t skip = anchor_chars - m; skip > 0; --skip) utf8_next(searched, begin);
      found = TextMatch{begin, i};
      if (!last) return found;
      // Matches may overlap: the next one starts after this one's start.
      anchor = begin;
      anchor_chars = m;
      q = borders_.empty() ? 0 : borders_[m - 1];
    }
    if (q == 0) {
      anchor = i;
      anchor_chars = 0;
    }
    if (i >= charge_at) {
      if (meter.charge(i)) return fail(work_stop_message());
      charge_at = std::min(n, i + kSearchChargeBytes);
    }
  }
  return found;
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
