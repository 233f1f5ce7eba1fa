// The VBA tokenizer: source text to tokens with character spans, under the front end's size limits.
#pragma once

#include "parser/token.h"
#include "types/result.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {

inline constexpr size_t kMaxVbaSourceBytes = 4'194'304;
inline constexpr size_t kMaxVbaIdentifierChars = 1'024;
inline constexpr size_t kMaxVbaTokens = 1'000'000;  // without the closing Eof

// "VBA source is too long ({} bytes; maximum is {})"
std::string vba_source_too_long_message(size_t bytes);
// "VBA identifier is too long ({} characters; maximum is {})"
std::string vba_identifier_too_long_message(size_t chars);
// "VBA source has too many tokens ({}; maximum is {})"
std::string vba_too_many_tokens_message(size_t tokens);

// The tokens of one module with their spans (parallel lists), always ending with one Eof token
// whose span is (n, n), n being the source length in characters. Str and Ident tokens view texts
// owned by the list; the list is move-only and moving it keeps those views valid.
class TokenList {
 public:
  TokenList(TokenList&&) noexcept = default;
  TokenList& operator=(TokenList&&) noexcept = default;
  TokenList(const TokenList&) = delete;
  TokenList& operator=(const TokenList&) = delete;

  [[nodiscard]] std::span<const Token> tokens() const noexcept { return tokens_; }
  [[nodiscard]] std::span<const TokenSpan> spans() const noexcept { return spans_; }
  [[nodiscard]] size_t size() const noexcept { return tokens_.size(); }
  // Number of characters (Unicode scalar values) of the source.
  [[nodiscard]] uint32_t source_chars() const noexcept { return source_chars_; }

 private:
  friend struct TokenListBuilder;
  TokenList() = default;

  std::vector<Token> tokens_;
  std::vector<TokenSpan> spans_;
  std::unique_ptr<std::string> text_;  // lower-cased words and unescaped string literals
  uint32_t source_chars_ = 0;
};

// Scans VBA source text into tokens. One pass over the bytes, no backtracking; spans count
// characters. Fails only with the three limit messages above, checked in the order: source bytes
// (before scanning), identifier length (at the first over-long word), token count (after scanning).
Result<TokenList> lex_vba_source(std::string_view source);

}  // namespace vorpane
