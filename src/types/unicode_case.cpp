#include "types/unicode_case.h"
#include "types/unicode.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>

namespace vorpane {
namespace {

// One-to-one mappings in runs: every code point from `first` to `last` whose distance from
// `first` is a multiple of `stride` maps to itself plus `delta`.
struct CaseRun {
  char32_t first;
  char32_t last;
  int32_t delta;
  uint8_t stride;
};
// Code points whose mapping has two or three code points; unused slots are 0.
struct CaseExpansion {
  char32_t from;
  char32_t to[3];
};
struct CodeRange {
  char32_t first;
  char32_t last;
};

#include "types/unicode_case_tables.inc"

size_t map_char(char32_t c, std::span<const CaseRun> runs, std::span<const CaseExpansion> expansions,
                char32_t out[3]) {
  auto exp = std::lower_bound(expansions.begin(), expansions.end(), c,
                              [](const CaseExpansion& e, char32_t v) { return e.from < v; });
  if (exp != expansions.end() && exp->from == c) {
    size_t n = 0;
    while (n < 3 && exp->to[n] != 0) {
      out[n] = exp->to[n];
      ++n;
    }
    return n;
  }
  auto run = std::upper_bound(runs.begin(), runs.end(), c,
                              [](char32_t v, const CaseRun& r) { return v < r.first; });
  out[0] = c;
  if (run != runs.begin()) {
    --run;
    if (c <= run->last && (c - run->first) % run->stride == 0) {
      out[0] = static_cast<char32_t>(static_cast<int32_t>(c) + run->delta);
    }
  }
  return 1;
}

bool in_ranges(char32_t c, std::span<const CodeRange> ranges) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                             [](char32_t v, const CodeRange& r) { return v < r.first; });
  return it != ranges.begin() && c <= std::prev(it)->last;
}

// Strict decoding: returns the byte length of a valid UTF-8 sequence at `pos` (0 when invalid).
size_t decode(std::string_view s, size_t pos, char32_t& c) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    c = b0;
    return 1;
  }
  size_t len = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (pos + len > s.size()) return 0;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return len;
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

// The code point that ends just before byte `end` (strictly decoded), or none.
bool previous_char(std::string_view s, size_t end, size_t& start, char32_t& c) {
  for (size_t back = 1; back <= 4 && back <= end; ++back) {
    if (decode(s, end - back, c) == back) {
      start = end - back;
      return true;
    }
  }
  return false;
}

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kFinalSigma = 0x03C2;

// A capital sigma takes its final form when a cased letter precedes it and none follows it,
// case-ignorable characters (apostrophes, combining marks, ...) being skipped on both sides.
bool is_final_sigma(std::string_view s, size_t pos, size_t len) {
  bool cased_before = false;
  size_t end = pos;
  size_t start = 0;
  char32_t c = 0;
  while (previous_char(s, end, start, c)) {
    if (!in_ranges(c, kCaseIgnorableRanges)) {
      cased_before = in_ranges(c, kCasedRanges);
      break;
    }
    end = start;
  }
  if (!cased_before) return false;
  for (size_t next = pos + len; next < s.size();) {
    size_t n = decode(s, next, c);
    if (n == 0) return true;
    if (!in_ranges(c, kCaseIgnorableRanges)) return !in_ranges(c, kCasedRanges);
    next += n;
  }
  return true;
}

template <bool kUpper>
std::string convert(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  if (is_ascii(text)) {
    for (char ch : text) {
      if (kUpper && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
      if (!kUpper && ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
      out.push_back(ch);
    }
    return out;
  }
  char32_t mapped[3];
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = 0;
    const size_t len = decode(text, pos, c);
    if (len == 0) {  // not UTF-8: keep the byte
      out.push_back(text[pos++]);
      continue;
    }
    if (!kUpper && c == kCapitalSigma && is_final_sigma(text, pos, len)) {
      append_utf8(out, kFinalSigma);
    } else {
      const size_t n = kUpper ? unicode_upper_char(c, mapped) : unicode_lower_char(c, mapped);
      for (size_t i = 0; i < n; ++i) append_utf8(out, mapped[i]);
    }
    pos += len;
  }
  return out;
}

}  // namespace

size_t unicode_upper_char(char32_t c, char32_t out[3]) { return map_char(c, kUpperRuns, kUpperExpansions, out); }
size_t unicode_lower_char(char32_t c, char32_t out[3]) { return map_char(c, kLowerRuns, kLowerExpansions, out); }

std::string unicode_to_upper(std::string_view text) { return convert<true>(text); }
std::string unicode_to_lower(std::string_view text) { return convert<false>(text); }

}  // namespace vorpane
