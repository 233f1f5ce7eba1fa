// Text functions by regular expression: REGEXTEST, REGEXEXTRACT and REGEXREPLACE on RE2, which
// matches in time linear in the text (no back-references, no look-around: patterns using them are
// refused as invalid). RE2's \d, \w and \s are ASCII only; the pattern is rewritten before
// compiling so that they mean Unicode digits, word characters and white space. \b and \B keep
// RE2's ASCII meaning: a word boundary has no character-class form without look-around.
#include "formula/formula_eval.h"
#include "formula/functions/families.h"
#include "formula/functions/text_args.h"
#include "types/coercion.h"
#include "types/unicode.h"

#include <re2/re2.h>

#include <cmath>
#include <fmt/format.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorpane {
namespace {

constexpr int64_t kMaxProgramBytes = 10'485'760;
constexpr int kMaxNesting = 250;
constexpr size_t kMaxResultBytes = 16'777'216;

// The Unicode classes that stand for RE2's ASCII-only escapes, as class bodies.
constexpr std::string_view kWordBody = "\\p{L}\\p{M}\\p{Nd}\\p{Pc}";
constexpr std::string_view kSpaceBody =
    "\\t\\n\\x{0B}\\f\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}";

// The pattern with \d, \D, \w, \W, \s and \S given their Unicode meaning (outside character
// classes all six; inside a class the positive ones and \D, since a negated set cannot be added
// to a class), escapes and \Q...\E left alone; nothing when parentheses nest deeper than 250.
std::optional<std::string> unicode_pattern(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size() + 16);
  int depth = 0;
  bool in_class = false;
  size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      const char e = pattern[i + 1];
      if (e == 'Q') {  // literal text up to \E (or the end)
        const size_t end = pattern.find("\\E", i + 2);
        const size_t stop = end == std::string_view::npos ? pattern.size() : end + 2;
        out.append(pattern.substr(i, stop - i));
        i = stop;
        continue;
      }
      std::string_view replacement;
      if (e == 'd') replacement = "\\p{Nd}";
      if (e == 'D') replacement = "\\P{Nd}";
      if (e == 'w') replacement = in_class ? kWordBody : std::string_view();
      if (e == 's') replacement = in_class ? kSpaceBody : std::string_view();
      if (!replacement.empty()) {
        out.append(replacement);
      } else if (!in_class && (e == 'w' || e == 'W' || e == 's' || e == 'S')) {
        out += (e == 'W' || e == 'S') ? "[^" : "[";
        out += (e == 'w' || e == 'W') ? kWordBody : kSpaceBody;
        out += ']';
      } else {
        out.append(pattern.substr(i, 2));
      }
      i += 2;
      continue;
    }
    if (in_class) {
      if (c == '[' && i + 1 < pattern.size() && pattern[i + 1] == ':') {  // [:alpha:] inside a class
        const size_t end = pattern.find(":]", i + 2);
        const size_t stop = end == std::string_view::npos ? i + 1 : end + 2;
        out.append(pattern.substr(i, stop - i));
        i = stop;
        continue;
      }
      if (c == ']') in_class = false;
      out.push_back(c);
      ++i;
      continue;
    }
    if (c == '[') {
      in_class = true;
      out.push_back(c);
      ++i;
      // A "]" (after an optional "^") right at the start of a class is a literal.
      if (i < pattern.size() && pattern[i] == '^') out.push_back(pattern[i++]);
      if (i < pattern.size() && pattern[i] == ']') out.push_back(pattern[i++]);
      continue;
    }
    if (c == '(' && ++depth > kMaxNesting) return std::nullopt;
    if (c == ')' && depth > 0) --depth;
    out.push_back(c);
    ++i;
  }
  return out;
}

std::string invalid_pattern(std::string_view name, std::string_view reason) {
  return fmt::format("{}: invalid pattern: {}", name, reason);
}

Result<std::unique_ptr<RE2>> compile_regex_arg(FormulaArgs args, const SheetCells& cells,
                                               std::optional<size_t> case_position, std::string_view name) {
  auto pattern_text = text_arg(args[1], cells);
  if (!pattern_text) return fail(std::move(pattern_text.error()));
  std::string pattern = std::move(*pattern_text);
  if (case_position && args.size() >= *case_position) {
    auto v = eval_formula_expr(args[*case_position - 1], cells);
    if (!v) return fail(std::move(v.error()));
    auto x = formula_value_to_number(*v);
    if (!x) return fail(std::move(x.error()));
    if (*x != 0 && *x != 1) return fail(fmt::format("{}: case_sensitivity must be 0 or 1", name));
    if (*x == 1) pattern = "(?i:" + pattern + ")";
  }
  const std::optional<std::string> translated = unicode_pattern(pattern);
  if (!translated) return fail(invalid_pattern(name, "nesting too deep (maximum is 250)"));
  RE2::Options options;
  options.set_log_errors(false);
  options.set_max_mem(kMaxProgramBytes);
  auto re = std::make_unique<RE2>(*translated, options);
  if (!re->ok()) return fail(invalid_pattern(name, re->error()));
  return re;
}

// A text argument: an error value fails as that error, as every text function passes it on.
Result<std::string> eval_text(const FormulaExpr& arg, const SheetCells& cells) { return text_arg(arg, cells); }

// Every match in turn from the start, each search starting where the previous match ended; an
// empty match where the previous one ended is skipped and the search moves on one character.
// visit(groups) gets the whole match and the groups; false from visit stops the walk.
template <typename Visit>
void for_each_match(const RE2& re, std::string_view text, Visit visit) {
  const int group_count = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> groups(static_cast<size_t>(group_count));
  size_t pos = 0;
  std::optional<size_t> previous_end;
  while (pos <= text.size()) {
    if (!re.Match(re2::StringPiece(text.data(), text.size()), pos, text.size(), RE2::UNANCHORED, groups.data(),
                  group_count)) {
      return;
    }
    const size_t start = static_cast<size_t>(groups[0].data() - text.data());
    const size_t end = start + groups[0].size();
    if (groups[0].empty() && previous_end && start == *previous_end) {
      if (start >= text.size()) return;
      size_t next = start;
      utf8_next(text, next);
      pos = next;
      continue;
    }
    if (!visit(groups)) return;
    previous_end = end;
    pos = end;
  }
}

std::string group_text(const re2::StringPiece& group) {
  return group.data() == nullptr ? std::string() : std::string(group.data(), group.size());
}

FormulaResult fn_regextest(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto text = eval_text(args[0], cells);
  if (!text) return fail(std::move(text.error()));
  auto re = compile_regex_arg(args, cells, 3, "REGEXTEST");
  if (!re) return fail(std::move(re.error()));
  return Value::boolean(RE2::PartialMatch(*text, **re));
}

FormulaResult fn_regexextract(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto text = eval_text(args[0], cells);
  if (!text) return fail(std::move(text.error()));
  int mode = 0;
  if (args.size() >= 3) {
    auto v = eval_formula_expr(args[2], cells);
    if (!v) return fail(std::move(v.error()));
    auto x = formula_value_to_number(*v);
    if (!x) return fail(std::move(x.error()));
    if (*x != 0 && *x != 1 && *x != 2) return Value::error(ErrorCode::Value);
    mode = static_cast<int>(*x);
  }
  auto re = compile_regex_arg(args, cells, 4, "REGEXEXTRACT");
  if (!re) return fail(std::move(re.error()));
  const RE2& pattern = **re;
  if (mode == 1) {
    std::vector<Value> matches;
    for_each_match(pattern, *text, [&](const std::vector<re2::StringPiece>& groups) {
      matches.push_back(Value::str(group_text(groups[0])));
      return true;
    });
    // No match at all is #N/A, as for the first match.
    if (matches.empty()) return Value::error(ErrorCode::NA);
    return Value::array(std::move(matches));
  }
  const int group_count = pattern.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> groups(static_cast<size_t>(group_count));
  if (!pattern.Match(*text, 0, text->size(), RE2::UNANCHORED, groups.data(), group_count)) {
    return Value::error(ErrorCode::NA);
  }
  if (mode == 0) return Value::str(group_text(groups[0]));
  if (group_count == 1) return Value::error(ErrorCode::NA);
  std::vector<Value> parts;
  for (int g = 1; g < group_count; ++g) parts.push_back(Value::str(group_text(groups[static_cast<size_t>(g)])));
  return Value::array(std::move(parts));
}

bool name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The group a replacement names: a decimal number, or a group name; nothing when there is none.
std::optional<int> named_group(const RE2& re, std::string_view name) {
  if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    if (name.size() > 9) return std::nullopt;
    const int n = std::stoi(std::string(name));
    if (n > re.NumberOfCapturingGroups()) return std::nullopt;
    return n;
  }
  const auto& names = re.NamedCapturingGroups();
  const auto it = names.find(std::string(name));
  if (it == names.end()) return std::nullopt;
  return it->second;
}

void expand_replacement(const RE2& re, std::string_view replacement, const std::vector<re2::StringPiece>& groups,
                        std::string& out) {
  if (replacement.find('$') == std::string_view::npos) {
    out.append(replacement);
    return;
  }
  size_t i = 0;
  const auto insert_group = [&](std::string_view name) {
    const std::optional<int> g = named_group(re, name);
    if (g) out += group_text(groups[static_cast<size_t>(*g)]);
  };
  while (i < replacement.size()) {
    const char c = replacement[i];
    if (c != '$') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 < replacement.size() && replacement[i + 1] == '$') {
      out.push_back('$');
      i += 2;
      continue;
    }
    if (i + 1 < replacement.size() && replacement[i + 1] == '{') {
      const size_t close = replacement.find('}', i + 2);
      if (close == std::string_view::npos) {
        out.push_back('$');
        ++i;
        continue;
      }
      insert_group(replacement.substr(i + 2, close - i - 2));
      i = close + 1;
      continue;
    }
    size_t end = i + 1;
    while (end < replacement.size() && name_char(replacement[end])) ++end;
    if (end == i + 1) {
      out.push_back('$');
      ++i;
      continue;
    }
    insert_group(replacement.substr(i + 1, end - i - 1));
    i = end;
  }
}

FormulaResult fn_regexreplace(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto text = eval_text(args[0], cells);
  if (!text) return fail(std::move(text.error()));
  auto re = compile_regex_arg(args, cells, std::nullopt, "REGEXREPLACE");
  if (!re) return fail(std::move(re.error()));
  auto replacement = eval_text(args[2], cells);
  if (!replacement) return fail(std::move(replacement.error()));
  std::string out;
  size_t copied = 0;
  bool too_large = false;
  for_each_match(**re, *text, [&](const std::vector<re2::StringPiece>& groups) {
    const size_t start = static_cast<size_t>(groups[0].data() - text->data());
    out.append(*text, copied, start - copied);
    expand_replacement(**re, *replacement, groups, out);
    copied = start + groups[0].size();
    // An empty pattern inserts the replacement before every character: a long text and a long
    // replacement multiply, so the result is bounded as every text result is.
    too_large = out.size() > kMaxResultBytes;
    return !too_large;
  });
  if (too_large) return Value::error(ErrorCode::Value);
  out.append(*text, copied, std::string::npos);
  if (out.size() > kMaxResultBytes) return Value::error(ErrorCode::Value);
  return Value::str(std::move(out));
}

constexpr FunctionEntry kRegexFunctions[] = {
    {"REGEXTEST", Arity::between(2, 3), fn_regextest},
    {"REGEXEXTRACT", Arity::between(2, 4), fn_regexextract},
    {"REGEXREPLACE", Arity::exactly(3), fn_regexreplace},
};

}  // namespace

FunctionTable regex_functions() { return kRegexFunctions; }

}  // namespace vorpane
