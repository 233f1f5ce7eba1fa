#include "reader/utf8_valid.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorpane {
namespace {

// Whether the 64 bytes at `p` are all ASCII.
inline bool ascii64(const unsigned char* p) {
#if defined(__SSE2__)
  const auto load = [p](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)); };
  const __m128i any = _mm_or_si128(_mm_or_si128(load(0), load(1)), _mm_or_si128(load(2), load(3)));
  return _mm_movemask_epi8(any) == 0;
#else
  uint64_t any = 0;
  for (int k = 0; k < 8; ++k) {
    uint64_t word;
    std::memcpy(&word, p + 8 * k, sizeof word);
    any |= word;
  }
  return (any & 0x8080808080808080ull) == 0;
#endif
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    // Part text is mostly ASCII: skip it 64 bytes at a time, then a word at a time.
    if (i + 64 <= n && ascii64(p + i)) {
      i += 64;
      continue;
    }
    if (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, p + i, sizeof word);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t length;
    unsigned char low = 0x80;  // bounds of the second byte, which exclude overlong and surrogate forms
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (i + length > n) return false;
    if (p[i + 1] < low || p[i + 1] > high) return false;
    for (size_t k = 2; k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

namespace {

// The length of the character a byte begins, as is_valid_utf8 reads it; 0 for a byte that begins none.
size_t utf8_lead_length(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

}  // namespace

bool Utf8PieceCheck::feed(std::string_view piece) {
  if (!held_.empty()) {
    const size_t length = utf8_lead_length(static_cast<unsigned char>(held_[0]));
    const size_t take = std::min(length - held_.size(), piece.size());
    held_.append(piece.substr(0, take));
    piece.remove_prefix(take);
    if (held_.size() < length) return true;
    if (!is_valid_utf8(held_)) return false;
    held_.clear();
  }
  // A character cut by the end of the piece starts at most three bytes before it.
  size_t cut = piece.size();
  for (size_t back = 1; back <= 3 && back <= piece.size(); ++back) {
    const auto c = static_cast<unsigned char>(piece[piece.size() - back]);
    if ((c & 0xC0) == 0x80) continue;
    if (const size_t length = utf8_lead_length(c); length > back) cut = piece.size() - back;
    break;
  }
  if (!is_valid_utf8(piece.substr(0, cut))) return false;
  held_.assign(piece.substr(cut));
  return true;
}

}  // namespace vorpane
