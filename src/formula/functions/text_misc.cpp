// Text functions without a family of their own: ENCODEURL and FILTERXML (web), DETECTLANGUAGE and
// TRANSLATE (language, with no outside service: detection by writing system and common words, no
// translation ever performed), BAHTTEXT (amounts in Thai words).
#include "formula/formula_eval.h"
#include "formula/functions/families.h"
#include "formula/functions/function_values.h"
#include "formula/functions/math_args.h"
#include "formula/functions/text_args.h"
#include "formula/functions/text_misc.h"
#include "types/coercion.h"
#include "types/unicode.h"
#include "types/unicode_case.h"

#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace vorpane {
namespace {

// Computes text results from the arguments alone, with no state kept between calls. FILTERXML
// turns its path into steps first, then scans the markup once with a stack of open elements,
// testing an element against the path when it closes. DETECTLANGUAGE looks for a deciding script
// before it falls back to counting common words. BAHTTEXT splits an amount into baht and satang
// and has the Thai word builders spell both, in groups of six digits. The table at the end ties
// the worksheet names to these functions.
Value na_error() { return Value::error(ErrorCode::NA); }

// A text argument: an error value fails as that error, as every text function passes it on.
Result<std::string> eval_text(const FormulaExpr& arg, const SheetCells& cells) { return text_arg(arg, cells); }

// ---- ENCODEURL ---------------------------------------------------------------------------------

bool unreserved(unsigned char c) {
  // Spelled out as ASCII ranges, so the answer does not depend on the locale and bytes of 0x80 and
  // above are refused.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Works byte by byte on the UTF-8 text, so a character of several bytes becomes several escapes:
// "é" is the bytes C3 A9 and gives "%C3%A9", and a space gives "%20".
FormulaResult fn_encodeurl(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto text = eval_text(args[0], cells);
  if (!text) return fail(std::move(text.error()));
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text->size());
  // The loop variable is unsigned so that c >> 4 stays within 0 to 15 for bytes of 0x80 and above;
  // a negative char would index outside kHex.
  for (unsigned char c : *text) {
    if (unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return Value::str(std::move(out));
}

// ---- FILTERXML ---------------------------------------------------------------------------------

struct XmlPath {
  std::vector<std::string> steps;
  // True for a path starting with "//", which may match at any depth; otherwise the steps must
  // account for every open element from the root down.
  bool descendant = false;
  std::optional<std::string> attribute;
};

// An element whose closing tag has not been reached. Its text gathers only what stands directly
// inside it, since text within a child goes to the child's own entry.
struct OpenElement {
  std::string text;
  std::vector<std::pair<std::string, std::string>> attributes;  // a later duplicate replaces
};

// Walks backwards so that the duplicate written last is found first; the list itself keeps both.
std::optional<std::string> filterxml_attribute_value(const OpenElement& element, std::string_view name) {
  for (auto it = element.attributes.rbegin(); it != element.attributes.rend(); ++it) {
    if (it->first == name) return it->second;
  }
  return std::nullopt;
}

std::string filterxml_trim_text(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

// Cuts the path at slashes and drops the empty pieces, then takes a final "@name" or "text()" off
// the steps. "//item/@id" gives the one step "item", descendant true and attribute "id". A path
// that does not start with "/" or that names no element gives nothing, so the steps are non-empty
// whenever a path is returned.
std::optional<XmlPath> parse_xml_path(std::string_view text) {
  XmlPath path;
  if (text.empty() || text.front() != '/') return std::nullopt;
  path.descendant = text.substr(0, 2) == "//";
  size_t pos = 0;
  while (pos <= text.size()) {
    const size_t slash = text.find('/', pos);
    const std::string_view piece = text.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    if (!piece.empty()) path.steps.emplace_back(piece);
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  if (path.steps.empty()) return std::nullopt;
  // Calling front() is valid because empty pieces were never stored as steps.
  if (path.steps.back().front() == '@') {
    path.attribute = path.steps.back().substr(1);
    path.steps.pop_back();
    if (path.steps.empty()) return std::nullopt;
  }
  // The scan returns an element's text anyway, so "text()" adds nothing and would otherwise be
  // compared with element names.
  if (path.steps.back() == "text()") {
    path.steps.pop_back();
    if (path.steps.empty()) return std::nullopt;
  }
  return path;
}

// Splits at runs of Unicode white space.
std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  size_t start = std::string_view::npos;
  while (pos < text.size()) {
    const size_t at = pos;
    const char32_t c = utf8_next(text, pos);
    if (is_unicode_whitespace(c)) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

// Compares the steps with the innermost open names, the last of which is the element being tested.
// For "//b" with a and b open, n is 1 and d is 2, so the step is compared with names[1], "b". "*"
// accepts any name.
bool path_matches(const XmlPath& path, const std::vector<std::string>& names) {
  const size_t n = path.steps.size();
  const size_t d = names.size();
  // Keeps d - n from going below zero in the index further down; without "//" the depths are equal
  // and the comparison starts at the root.
  if (path.descendant ? d < n : d != n) return false;
  for (size_t i = 0; i < n; ++i) {
    const std::string& step = path.steps[i];
    if (step != "*" && step != names[d - n + i]) return false;
  }
  return true;
}

// Evaluates both arguments and parses the path before looking at the markup. A malformed tag, a
// wrong closing name or an element left open is #VALUE!, while well-formed markup without a match
// is #N/A.
FormulaResult fn_filterxml(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto xml = eval_text(args[0], cells);
  if (!xml) return fail(std::move(xml.error()));
  auto xpath = eval_text(args[1], cells);
  if (!xpath) return fail(std::move(xpath.error()));
  const std::optional<XmlPath> path = parse_xml_path(*xpath);
  if (!path) return value_error();
  const std::string_view text = *xml;
  std::vector<OpenElement> stack;
  // Runs parallel to stack: both are pushed and popped together, and names holds the path from the
  // root to the innermost element.
  std::vector<std::string> names;
  std::vector<Value> found;
  // Tests the innermost element and then removes it. The test has to come before the pops, because
  // the path must still include this element and the reference points into stack.
  const auto close_innermost = [&] {
    const OpenElement& element = stack.back();
    if (path_matches(*path, names)) {
      std::optional<std::string> v;
      if (path->attribute) v = filterxml_attribute_value(element, *path->attribute);
      found.push_back(Value::str(v ? std::move(*v) : filterxml_trim_text(element.text)));
    }
    stack.pop_back();
    names.pop_back();
  };
  size_t pos = 0;
  while (true) {
    const size_t lt = text.find('<', pos);
    const std::string_view between = text.substr(pos, lt == std::string_view::npos ? std::string_view::npos : lt - pos);
    // Text before the next tag belongs to the innermost open element, so for "<a>x<b>y</b>z</a>" a
    // collects "xz" and b collects "y". Text outside the root element is dropped.
    if (!stack.empty()) stack.back().text.append(between);
    if (lt == std::string_view::npos) break;
    const size_t gt = text.find('>', lt + 1);
    if (gt == std::string_view::npos) return value_error();
    pos = gt + 1;
    std::string_view content = trim_unicode_whitespace(text.substr(lt + 1, gt - lt - 1));
    // Declarations, comments and processing instructions open nothing; the text on either side of
    // them runs together in the same element.
    if (!content.empty() && (content.front() == '!' || content.front() == '?')) continue;
    if (!content.empty() && content.front() == '/') {
      if (stack.empty()) return value_error();
      // A closing tag must name the innermost open element, so overlapping tags such as
      // "<a><b></a></b>" fail here.
      if (names.back() != trim_unicode_whitespace(content.substr(1))) return value_error();
      close_innermost();
      continue;
    }
    bool self_closing = false;
    // The slash has to go before the split, or "br/" would be taken as the element name.
    while (!content.empty() && content.back() == '/') {
      self_closing = true;
      content.remove_suffix(1);
    }
    content = trim_unicode_whitespace(content);
    const std::vector<std::string_view> pieces = split_whitespace(content);
    if (pieces.empty()) return value_error();
    OpenElement element;
    // Piece 0 is the element name; each later piece must be a name and a value joined by "=".
    for (size_t i = 1; i < pieces.size(); ++i) {
      const size_t eq = pieces[i].find('=');
      if (eq == std::string_view::npos) return value_error();
      std::string_view value = pieces[i].substr(eq + 1);
      while (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == '"' || value.back() == '\'')) value.remove_suffix(1);
      element.attributes.emplace_back(std::string(pieces[i].substr(0, eq)), std::string(value));
    }
    names.emplace_back(pieces[0]);
    stack.push_back(std::move(element));
    // A self-closing element is pushed first and closed at once, so it takes the same matching
    // path as any other, with empty text.
    if (self_closing) close_innermost();
  }
  if (!stack.empty()) return value_error();
  if (found.empty()) return na_error();
  return values_into_value(std::move(found));
}

// ---- DETECTLANGUAGE and TRANSLATE --------------------------------------------------------------

constexpr size_t kMaxDetectCharacters = 32'768;

struct ScriptRange {
  char32_t first;
  char32_t last;
  std::string_view code;
};
// Scripts that settle the answer with a single character. The ranges do not overlap, so their
// order here does not matter.
constexpr std::array<ScriptRange, 6> kDecidingScripts = {{
    {0x3040, 0x30FF, "ja"},
    {0xAC00, 0xD7AF, "ko"},
    {0x0600, 0x06FF, "ar"},
    {0x0590, 0x05FF, "he"},
    {0x0370, 0x03FF, "el"},
    {0x0400, 0x04FF, "ru"},
}};

struct CommonWords {
  std::string_view code;
  std::array<std::string_view, 8> words;  // empty entries unused
};
// The words are in lower case and made of ASCII letters only, because they are compared with the
// lower-cased output of ascii_letter_words. Some, like "la", stand in several lists and can lead
// to a tie.
constexpr std::array<CommonWords, 5> kCommonWords = {{
    {"en", {"the", "and", "of", "to", "is", "in", "hello", "world"}},
    {"es", {"el", "la", "los", "las", "de", "que", "hola", "mundo"}},
    {"fr", {"le", "la", "les", "de", "des", "que", "bonjour", "monde"}},
    {"de", {"der", "die", "das", "und", "ist", "ich", "hallo", "welt"}},
    {"it", {"il", "la", "gli", "dei", "che", "ciao", "mondo", ""}},
}};

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Any other byte ends a word, including each byte of an accented letter, so "él" gives just "l".
// The views point into `text`, which must outlive them.
std::vector<std::string_view> ascii_letter_words(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && !ascii_letter(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && ascii_letter(text[i])) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// Only a text is accepted; a number is #VALUE! rather than being converted. The first character
// from a deciding script ends the search, and word counting is reached only when there is neither
// such a character nor a Han one.
FormulaResult fn_detectlanguage(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto v = eval_formula_expr(args[0], cells);
  if (!v || v->is_error()) return v;
  if (!v->is_str()) return value_error();
  const std::string_view text = v->as_str();
  if (text.empty() || utf8_length(text) > kMaxDetectCharacters) return na_error();
  bool han = false;
  for (size_t pos = 0; pos < text.size();) {
    const char32_t c = utf8_next(text, pos);
    for (const ScriptRange& script : kDecidingScripts) {
      if (c >= script.first && c <= script.last) return Value::str(std::string(script.code));
    }
    // Han characters are only noted, because Japanese mixes them with kana: "日本の" must go on to
    // "の" and give "ja". "zh" is returned once the whole text has shown no deciding script.
    if (c >= 0x4E00 && c <= 0x9FFF) han = true;
  }
  if (han) return Value::str("zh");
  // Kept in a named variable because `words` holds views into it.
  const std::string lowered = unicode_to_lower(text);
  const std::vector<std::string_view> words = ascii_letter_words(lowered);
  if (words.empty()) return na_error();
  int best = 0;
  std::string_view best_code;
  bool tie = false;
  for (const CommonWords& language : kCommonWords) {
    int count = 0;
    for (std::string_view word : words) {
      for (std::string_view common : language.words) {
        if (!common.empty() && common == word) ++count;
      }
    }
    // A strictly higher count clears an earlier tie, so only a tie for the final best count
    // remains. "la que" scores 2 in both es and fr and ends as #N/A.
    if (count > best) {
      best = count;
      best_code = language.code;
      tie = false;
    } else if (count == best && count > 0) {
      tie = true;
    }
  }
  // One common word is too little evidence: "hello" alone scores 1 and is #N/A, "hello world"
  // scores 2 and gives "en". Repeats count each time.
  if (best < 2 || tie) return na_error();
  return Value::str(std::string(best_code));
}

// Trims and lowers ASCII letters, so " EN " and "en" compare equal in fn_translate.
std::string language_code(std::string_view text) {
  std::string code(trim_unicode_whitespace(text));
  for (char& c : code) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return code;
}

// Returns the text unchanged when source and target are the same code and #N/A otherwise. The
// argument count is checked first, so a call with another count evaluates nothing.
FormulaResult fn_translate(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  if (args.size() != 3) return na_error();
  auto text = eval_text(args[0], cells);
  if (!text) return fail(std::move(text.error()));
  auto source = eval_text(args[1], cells);
  if (!source) return fail(std::move(source.error()));
  auto target = eval_text(args[2], cells);
  if (!target) return fail(std::move(target.error()));
  const std::string from = language_code(*source);
  const std::string to = language_code(*target);
  if (from.empty() || to.empty() || from != to) return na_error();
  return Value::str(std::move(*text));
}

// ---- BAHTTEXT ----------------------------------------------------------------------------------

constexpr std::array<std::string_view, 10> kThaiDigits = {"ศูนย์", "หนึ่ง", "สอง", "สาม", "สี่",
                                                          "ห้า", "หก", "เจ็ด", "แปด", "เก้า"};
// Indexed by power of ten; the empty entry for units keeps the index equal to the place.
constexpr std::array<std::string_view, 6> kThaiPlaces = {"", "สิบ", "ร้อย", "พัน", "หมื่น", "แสน"};
constexpr std::string_view kThaiTwenty = "ยี่สิบ";
constexpr std::string_view kThaiFinalOne = "เอ็ด";
constexpr std::string_view kThaiMillion = "ล้าน";

}  // namespace

// Reads the digits from the hundred thousands down and skips zeros. The value must be below
// 1,000,000, as higher digits are silently left out.
std::string thai_words_below_million(uint64_t value) {
  std::string out;
  uint64_t scale = 100'000;
  for (int place = 5; place >= 0; --place, scale /= 10) {
    const uint64_t digit = value / scale % 10;
    if (digit == 0) continue;
    // Tens are irregular: 10 is spoken without its digit and 20 has a word of its own, while 30 to
    // 90 are the digit followed by the word for ten.
    if (place == 1) {
      if (digit == 1) {
        out += kThaiPlaces[1];
      } else if (digit == 2) {
        out += kThaiTwenty;
      } else {
        out += kThaiDigits[digit];
        out += kThaiPlaces[1];
      }
    } else if (place == 0) {
      out += (digit == 1 && value >= 10) ? kThaiFinalOne : kThaiDigits[digit];
    } else {
      out += kThaiDigits[digit];
      out += kThaiPlaces[static_cast<size_t>(place)];
    }
  }
  return out;
}

// A value of 0 at a level above 0 would leave bare million words, which is why thai_number_words
// skips empty groups.
std::string thai_group_words(size_t level, uint64_t value) {
  std::string out = thai_words_below_million(value);
  for (size_t i = 0; i < level; ++i) out += kThaiMillion;
  return out;
}

std::string thai_number_words(uint64_t number) {
  if (number == 0) return std::string(kThaiDigits[0]);
  std::vector<uint64_t> groups;
  // Groups are stored least significant first, so the index is the level: 1,000,000,000,000 gives
  // 0, 0, 1 and is spoken as one followed by the million word twice.
  for (uint64_t n = number; n != 0; n /= 1'000'000) groups.push_back(n % 1'000'000);
  std::string out;
  for (size_t level = groups.size(); level-- > 0;) {
    if (groups[level] != 0) out += thai_group_words(level, groups[level]);
  }
  return out;
}

namespace {

// Works on the magnitude and puts the sign word in front. 21.5 becomes 21 baht and 50 satang; with
// no satang the closing word for an even amount is written instead.
FormulaResult fn_bahttext(FormulaArgs args, const SheetCells& cells, const FunctionSelector&) {
  auto x = eval_number_arg(args[0], cells);
  if (!x) return fail(std::move(x.error()));
  const double magnitude = std::fabs(*x);
  // Below this limit the hundredths stay under 10^17, well within uint64_t.
  if (!std::isfinite(magnitude) || magnitude >= 1e15) return Value::error(ErrorCode::Num);
  // Hundredths of the amount, the whole part kept apart from the fraction: multiplying the whole
  // magnitude by 100 in floating point would invent satang for large whole amounts
  // (999,999,999,999,999 × 100 is 99,999,999,999,999,904 as a double).
  const double whole = std::trunc(magnitude);
  const auto fraction_hundredths = static_cast<uint64_t>(std::round((magnitude - whole) * 100));
  // The rounded fraction can reach 100, and adding it here carries it into the baht: 1.999 gives
  // 100 + 100 = 200 hundredths, so 2 baht and 0 satang.
  const uint64_t hundredths = static_cast<uint64_t>(whole) * 100 + fraction_hundredths;
  const uint64_t baht = hundredths / 100;
  const uint64_t satang = hundredths % 100;
  std::string out;
  if (*x < 0) out += "ลบ";
  out += thai_number_words(baht);
  out += "บาท";
  if (satang == 0) {
    out += "ถ้วน";
  } else {
    out += thai_number_words(satang);
    out += "สตางค์";
  }
  return Value::str(std::move(out));
}

// The functions with an exact count index args without checking its size and rely on the arity
// given here. TRANSLATE accepts any count so that it can answer a wrong one with #N/A itself.
constexpr FunctionEntry kTextMiscFunctions[] = {
    {"ENCODEURL", Arity::exactly(1), fn_encodeurl},
    {"FILTERXML", Arity::exactly(2), fn_filterxml},
    {"DETECTLANGUAGE", Arity::exactly(1), fn_detectlanguage},
    {"TRANSLATE", Arity::any(), fn_translate},
    {"BAHTTEXT", Arity::exactly(1), fn_bahttext},
};

}  // namespace

FunctionTable text_misc_functions() { return kTextMiscFunctions; }

}  // namespace vorpane
