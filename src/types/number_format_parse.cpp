// Reading a number-format code into sections of tokens (number_format_code.h), and the per-thread
// cache that keeps each code read once.
#include "types/number_format_code.h"

#include <array>
#include <charconv>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace vorpane {
namespace {

using Kind = FormatTokenKind;

char fmt_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool fmt_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (fmt_lower(a[i]) != fmt_lower(b[i])) return false;
  }
  return true;
}

bool fmt_istarts(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && fmt_iequals(text.substr(0, prefix.size()), prefix);
}

// The byte length of the UTF-8 character starting with `lead` (1 for a stray continuation byte).
size_t utf8_lead_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

bool is_date_kind(Kind k) { return k >= Kind::Year2 && k <= Kind::ElapsedSeconds; }

// The codes VBA knows by name, and the code each stands for in the English (United States) locale.
struct NamedCode {
  std::string_view name;
  std::string_view code;
  ParsedNumberFormat::Named named;
};
constexpr std::array<NamedCode, 18> kVbaNamedCodes{{
    {"general", "General", ParsedNumberFormat::Named::None},
    {"general number", "General", ParsedNumberFormat::Named::None},
    {"currency", "$#,##0.00;($#,##0.00)", ParsedNumberFormat::Named::None},
    {"fixed", "0.00", ParsedNumberFormat::Named::None},
    {"standard", "#,##0.00", ParsedNumberFormat::Named::None},
    {"percent", "0.00%", ParsedNumberFormat::Named::None},
    {"scientific", "0.00E+00", ParsedNumberFormat::Named::None},
    {"yes/no", "", ParsedNumberFormat::Named::YesNo},
    {"true/false", "", ParsedNumberFormat::Named::TrueFalse},
    {"on/off", "", ParsedNumberFormat::Named::OnOff},
    {"general date", "", ParsedNumberFormat::Named::GeneralDate},
    {"long date", "dddd, mmmm d, yyyy", ParsedNumberFormat::Named::None},
    {"medium date", "dd-mmm-yy", ParsedNumberFormat::Named::None},
    {"short date", "m/d/yyyy", ParsedNumberFormat::Named::None},
    {"long time", "h:mm:ss AM/PM", ParsedNumberFormat::Named::None},
    {"medium time", "hh:mm AM/PM", ParsedNumberFormat::Named::None},
    {"short time", "hh:mm", ParsedNumberFormat::Named::None},
    {"", "", ParsedNumberFormat::Named::None},
}};

// The most placeholders a code may hold, and the most decimal places it may show.
constexpr size_t kMaxPlaceholders = 1 << 20;
constexpr uint32_t kMaxDecimalPlaces = 65'535;

class SectionReader {
 public:
  SectionReader(std::string_view text, FormatDialect dialect) : text_(text), dialect_(dialect) {}

  Result<FormatSection> read() {
    while (pos_ < text_.size()) {
      if (auto r = read_one(); !r) return fail(std::move(r.error()));
    }
    finish_minutes();
    if (auto r = lay_out_number(); !r) return fail(std::move(r.error()));
    return std::move(section_);
  }

 private:
  void literal(std::string_view s) {
    if (s.empty()) return;
    auto& tokens = section_.tokens;
    if (!tokens.empty() && tokens.back().kind == Kind::Literal && tokens.back().placeholder != ',') {
      tokens.back().text.append(s);
      return;
    }
    FormatToken t;
    t.kind = Kind::Literal;
    t.placeholder = ' ';
    t.text = std::string(s);
    tokens.push_back(std::move(t));
  }

  void token(Kind kind, uint16_t width = 0, std::string text = {}) {
    FormatToken t;
    t.kind = kind;
    t.width = width;
    t.text = std::move(text);
    section_.tokens.push_back(std::move(t));
  }

  // The length of the run of `c` (either case) starting at pos_.
  size_t run_of(char c) const {
    size_t n = 0;
    while (pos_ + n < text_.size() && fmt_lower(text_[pos_ + n]) == c) ++n;
    return n;
  }

  Result<void> read_bracket() {
    const size_t close = text_.find(']', pos_);
    if (close == std::string_view::npos) return fail(kMsgInvalidFormatCode);
    const std::string_view inner = text_.substr(pos_ + 1, close - pos_ - 1);
    pos_ = close + 1;
    if (inner.empty()) return fail(kMsgInvalidFormatCode);
    const char first = inner.front();
    if (first == '<' || first == '>' || first == '=') return read_condition(inner);
    if (first == '$') {  // currency and locale: [$€-407] shows "€", [$-409] nothing
      const size_t dash = inner.find('-');
      literal(inner.substr(1, dash == std::string_view::npos ? std::string_view::npos : dash - 1));
      return {};
    }
    const char c = fmt_lower(first);
    if (c == 'h' || c == 'm' || c == 's') {
      for (char x : inner) {
        if (fmt_lower(x) != c) return fail(kMsgInvalidFormatCode);
      }
      const Kind k = c == 'h' ? Kind::ElapsedHours : c == 'm' ? Kind::ElapsedMinutes : Kind::ElapsedSeconds;
      token(k, static_cast<uint16_t>(std::min<size_t>(inner.size(), 255)));
      return {};
    }
    static constexpr std::array<std::string_view, 8> kColours = {"black", "blue",    "cyan",  "green",
                                                                 "magenta", "red", "white", "yellow"};
    for (std::string_view colour : kColours) {
      if (fmt_iequals(inner, colour)) return {};
    }
    if (fmt_istarts(inner, "color")) {
      unsigned n = 0;
      const std::string_view digits = inner.substr(5);
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
      if (ec == std::errc() && end == digits.data() + digits.size() && n >= 1 && n <= 56) return {};
    }
    return fail(kMsgInvalidFormatCode);
  }

  Result<void> read_condition(std::string_view inner) {
    size_t op_len = 1;
    ConditionOp op = ConditionOp::Equal;
    if (inner.starts_with("<=")) {
      op = ConditionOp::LessEqual, op_len = 2;
    } else if (inner.starts_with(">=")) {
      op = ConditionOp::GreaterEqual, op_len = 2;
    } else if (inner.starts_with("<>")) {
      op = ConditionOp::NotEqual, op_len = 2;
    } else if (inner.front() == '<') {
      op = ConditionOp::Less;
    } else if (inner.front() == '>') {
      op = ConditionOp::Greater;
    }
    std::string_view number = inner.substr(op_len);
    while (!number.empty() && number.front() == ' ') number.remove_prefix(1);
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (number.empty() || ec != std::errc() || end != number.data() + number.size()) return fail(kMsgInvalidFormatCode);
    if (section_.condition != ConditionOp::None) return fail(kMsgInvalidFormatCode);
    section_.condition = op;
    section_.condition_value = value;
    return {};
  }

  bool last_date_kind_is_second() const {
    for (auto it = section_.tokens.rbegin(); it != section_.tokens.rend(); ++it) {
      if (it->kind == Kind::Literal) continue;
      return it->kind == Kind::Second || it->kind == Kind::Second2 || it->kind == Kind::ElapsedSeconds;
    }
    return false;
  }

  bool has_number_digits() const {
    for (const FormatToken& t : section_.tokens) {
      if (t.kind == Kind::Digit) return true;
    }
    return false;
  }

  // Whether, from pos_ on, literal text (quoted, escaped or plain characters) leads to a digit
  // placeholder: a '/' followed by such text is the bar of a fraction whose denominator comes
  // after the text ("#=/=#").
  bool placeholder_after_literals() const {
    for (size_t j = pos_; j < text_.size();) {
      const char c = text_[j];
      const auto byte = static_cast<unsigned char>(c);
      if (c == '0' || c == '#' || c == '?') return true;
      if (c == '"') {
        const size_t close = text_.find('"', j + 1);
        if (close == std::string_view::npos) return false;
        j = close + 1;
      } else if (c == '\\' || c == '_' || c == '*') {
        if (j + 1 >= text_.size()) return false;
        j += 1 + utf8_lead_length(static_cast<unsigned char>(text_[j + 1]));
      } else if (c == '.' || c == '/' || c == ',' || c == '%' || c == '@' || c == '[' || (c >= '1' && c <= '9') ||
                 (byte < 0x80 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))) {
        // A point, a second bar, a comma, a digit, a bracket or a letter that may be a code: no
        // plain literal text.
        return false;
      } else {
        j += utf8_lead_length(byte);
      }
    }
    return false;
  }

  Result<void> read_one() {
    const char c = text_[pos_];
    const char lc = fmt_lower(c);
    switch (c) {
      case '"': {
        const size_t close = text_.find('"', pos_ + 1);
        if (close == std::string_view::npos) return fail(kMsgInvalidFormatCode);
        literal(text_.substr(pos_ + 1, close - pos_ - 1));
        pos_ = close + 1;
        return {};
      }
      case '\\':
      case '*':
      case '_': {
        if (pos_ + 1 >= text_.size()) return fail(kMsgInvalidFormatCode);
        const size_t len = utf8_lead_length(static_cast<unsigned char>(text_[pos_ + 1]));
        // _x leaves the room of x blank; *x repeats x to fill the cell, which a text shows once.
        literal(c == '_' ? std::string_view(" ") : text_.substr(pos_ + 1, len));
        pos_ += 1 + len;
        return {};
      }
      case '[':
        return read_bracket();
      case '0':
      case '#':
      case '?': {
        if (++placeholders_ > kMaxPlaceholders) return fail(kMsgInvalidFormatCode);
        FormatToken t;
        t.kind = Kind::Digit;
        t.placeholder = c;
        section_.tokens.push_back(std::move(t));
        ++pos_;
        return {};
      }
      case '.': {
        if (last_date_kind_is_second() && pos_ + 1 < text_.size() && text_[pos_ + 1] == '0') {
          size_t n = 0;
          while (pos_ + 1 + n < text_.size() && text_[pos_ + 1 + n] == '0') ++n;
          const auto width = static_cast<uint16_t>(std::min<size_t>(n, 3));
          token(Kind::SecondFraction, width);
          section_.second_decimals = std::max(section_.second_decimals, width);
          pos_ += 1 + n;
          return {};
        }
        ++pos_;
        if (seen_point_) {
          literal(".");
        } else {
          seen_point_ = true;
          token(Kind::Point);
        }
        return {};
      }
      case ',': {
        FormatToken t;
        t.kind = Kind::Literal;
        t.placeholder = ',';
        t.text = ",";
        section_.tokens.push_back(std::move(t));
        ++pos_;
        return {};
      }
      case '%':
        section_.scale += 2;
        literal("%");
        ++pos_;
        return {};
      case '@':
        section_.has_text = true;
        section_.char_placeholders = dialect_ == FormatDialect::Vba;
        token(Kind::TextValue);
        section_.tokens.back().placeholder = '@';
        ++pos_;
        return {};
      case '&':
      case '<':
      case '>':
      case '!':
        if (dialect_ != FormatDialect::Vba) break;
        // VBA's character codes: & a character or nothing, < and > the case, ! the fill order.
        // They make a text section only where no number or date code stands (lay_out_number).
        token(c == '&' ? Kind::TextValue : c == '!' ? Kind::TextFillLeft : Kind::TextCase);
        section_.tokens.back().placeholder = c;
        ++pos_;
        return {};
      case '/': {
        ++pos_;
        if (has_number_digits() && !seen_bar_ && pos_ < text_.size()) {
          const char next = text_[pos_];
          if (next == '0' || next == '#' || next == '?' || placeholder_after_literals()) {
            seen_bar_ = true;
            token(Kind::FractionBar);
            return {};
          }
          if (next >= '1' && next <= '9') {
            seen_bar_ = true;
            token(Kind::FractionBar);
            size_t n = 0;
            while (pos_ + n < text_.size() && text_[pos_ + n] >= '0' && text_[pos_ + n] <= '9') ++n;
            int64_t d = 0;
            std::from_chars(text_.data() + pos_, text_.data() + pos_ + std::min<size_t>(n, 9), d);
            section_.fixed_denominator = d;
            token(Kind::Denominator, static_cast<uint16_t>(std::min<size_t>(n, 9)));
            pos_ += n;
            return {};
          }
        }
        literal("/");
        return {};
      }
      default:
        break;
    }
    if (lc == 'e' && !seen_exponent_ && has_number_digits()) {
      // The E of a scientific format: its sign right behind it ("E+00"), or further on past literal
      // text ("E|+0"), or none at all ("0e0", a minus shown for a negative exponent only).
      const size_t next = pos_ + 1 < text_.size() ? after_literal_text(pos_ + 1) : text_.size();
      const char n = next < text_.size() ? text_[next] : '\0';
      if (n == '+' || n == '-' || n == '0' || n == '#' || n == '?') {
        seen_exponent_ = true;
        const bool adjacent_sign = next == pos_ + 1 && (n == '+' || n == '-');
        token(Kind::Exponent, 0, std::string(text_.substr(pos_, adjacent_sign ? 2 : 1)));
        pos_ += adjacent_sign ? 2 : 1;
        sign_pending_ = !adjacent_sign && (n == '+' || n == '-');
        if (sign_pending_) section_.tokens.back().width = 1;
        return {};
      }
    }
    if (sign_pending_ && (c == '+' || c == '-')) {
      sign_pending_ = false;
      token(Kind::ExponentSign, 0, std::string(1, c));
      ++pos_;
      return {};
    }
    if (lc == 'g' && fmt_istarts(text_.substr(pos_), "general")) {
      section_.has_general = true;
      token(Kind::General);
      pos_ += 7;
      return {};
    }
    if (lc == 'a') {
      if (fmt_istarts(text_.substr(pos_), "am/pm")) {
        section_.twelve_hour = true;
        // A worksheet shows AM and PM in capitals whatever case the code writes; VBA's Format
        // keeps the case written.
        token(Kind::AmPm, 5, dialect_ == FormatDialect::Worksheet ? std::string("AM/PM") : std::string(text_.substr(pos_, 5)));
        pos_ += 5;
        return {};
      }
      if (fmt_istarts(text_.substr(pos_), "a/p")) {
        section_.twelve_hour = true;
        token(Kind::AmPm, 3, std::string(text_.substr(pos_, 3)));
        pos_ += 3;
        return {};
      }
    }
    const bool vba = dialect_ == FormatDialect::Vba;
    // A worksheet's e is the year, as yyyy; VBA's n counts minutes and q, w, ww and y alone
    // show the quarter, the weekday number, the week of the year and the day of the year.
    size_t run = (lc == 'y' || lc == 'm' || lc == 'd' || lc == 'h' || lc == 's' || (lc == 'e' && !vba) ||
                        (vba && (lc == 'n' || lc == 'q' || lc == 'w')))
                           ? run_of(lc)
                           : 0;
    if (lc == 't' && vba && run_of('t') == 5) run = 5;
    if (run > 0) {
      pos_ += run;
      switch (lc) {
        case 'e':
          token(Kind::Year4);
          break;
        case 'q':
          for (size_t i = 0; i < run; ++i) token(Kind::Quarter);
          break;
        case 'w':
          token(run == 1 ? Kind::WeekdayNumber : Kind::WeekOfYear);
          if (run == 3) token(Kind::WeekdayNumber);
          for (size_t i = 3; i < run; ++i) token(Kind::WeekOfYear);
          break;
        case 'y':
          if (vba && run != 2 && run < 4) {
            // VBA reads yyy as yy then y.
            if (run == 3) token(Kind::Year2);
            token(Kind::DayOfYear);
          } else {
            token(run <= 2 ? Kind::Year2 : Kind::Year4);
          }
          break;
        case 'm':
          token(run == 1 ? Kind::Month : run == 2 ? Kind::Month2 : run == 3 ? Kind::MonthAbbr : run == 4 ? Kind::MonthName : Kind::MonthLetter);
          break;
        case 'd':
          if (vba && run >= 5) {
            vba_locale_date(run == 5);
            break;
          }
          token(run == 1 ? Kind::Day : run == 2 ? Kind::Day2 : run == 3 ? Kind::DayAbbr : Kind::DayName);
          break;
        case 't':  // VBA's ttttt: the long time
          token(Kind::Hour);
          literal(":");
          token(Kind::Minute2);
          literal(":");
          token(Kind::Second2);
          literal(" ");
          token(Kind::AmPm, 5, "AM/PM");
          section_.twelve_hour = true;
          break;
        case 'h':
          token(run == 1 ? Kind::Hour : Kind::Hour2);
          break;
        case 's':
          token(run == 1 ? Kind::Second : Kind::Second2);
          break;
        default:  // VBA's n: minutes
          token(run == 1 ? Kind::Minute : Kind::Minute2);
          break;
      }
      return {};
    }
    const size_t len = utf8_lead_length(static_cast<unsigned char>(c));
    literal(text_.substr(pos_, len));
    pos_ += len;
    return {};
  }

  // VBA's ddddd (the short date, m/d/yyyy) and dddddd (the long date, dddd, mmmm d, yyyy) in the
  // English (United States) locale. Their months stay months beside any time code.
  void vba_locale_date(bool short_date) {
    if (short_date) {
      token(Kind::Month, 1);
      literal("/");
      token(Kind::Day);
      literal("/");
      token(Kind::Year4);
      return;
    }
    token(Kind::DayName);
    literal(", ");
    token(Kind::MonthName);
    literal(" ");
    token(Kind::Day);
    literal(", ");
    token(Kind::Year4);
  }

  // The position of the first character from `from` on that is not literal text: quoted text,
  // escaped characters and the punctuation shown as it is.
  size_t after_literal_text(size_t from) const {
    size_t j = from;
    while (j < text_.size()) {
      const char c = text_[j];
      if (c == '"') {
        const size_t close = text_.find('"', j + 1);
        if (close == std::string_view::npos) return text_.size();
        j = close + 1;
      } else if (c == '\\') {
        if (j + 1 >= text_.size()) return text_.size();
        j += 1 + utf8_lead_length(static_cast<unsigned char>(text_[j + 1]));
      } else if (std::string_view(" |!&'(){}<>=~^$:").find(c) != std::string_view::npos) {
        ++j;
      } else {
        return j;
      }
    }
    return j;
  }

  // An m or mm right after an hour or a seconds code, or right before a seconds code, counts
  // minutes.
  void finish_minutes() {
    auto& tokens = section_.tokens;
    const auto is_hour = [](Kind k) {
      return k == Kind::Hour || k == Kind::Hour2 || k == Kind::ElapsedHours || k == Kind::Second || k == Kind::Second2 ||
             k == Kind::ElapsedSeconds;
    };
    const auto is_second = [](Kind k) { return k == Kind::Second || k == Kind::Second2 || k == Kind::ElapsedSeconds; };
    for (size_t i = 0; i < tokens.size(); ++i) {
      if ((tokens[i].kind != Kind::Month && tokens[i].kind != Kind::Month2) || tokens[i].width == 1) continue;
      bool minutes = false;
      for (size_t j = i; j-- > 0;) {
        if (!is_date_kind(tokens[j].kind)) continue;
        minutes = is_hour(tokens[j].kind);
        break;
      }
      for (size_t j = i + 1; !minutes && j < tokens.size(); ++j) {
        if (!is_date_kind(tokens[j].kind)) continue;
        minutes = is_second(tokens[j].kind);
        break;
      }
      if (minutes) tokens[i].kind = tokens[i].kind == Kind::Month ? Kind::Minute : Kind::Minute2;
    }
    bool any_date = false;
    bool calendar = false;
    for (const FormatToken& t : tokens) {
      if (!is_date_kind(t.kind)) continue;
      any_date = true;
      if ((t.kind >= Kind::Year2 && t.kind <= Kind::DayOfYear)) calendar = true;
      if (t.kind >= Kind::ElapsedHours) section_.has_elapsed = true;
    }
    section_.is_date = any_date;
    section_.elapsed_only = any_date && !calendar;
  }

  // VBA's &, <, > and ! are character codes in a section of text codes only; beside a number or
  // date code they are text shown as written.
  void settle_vba_text_codes() {
    FormatSection& s = section_;
    const bool text_section = !s.is_date && !has_number_digits();
    for (FormatToken& t : s.tokens) {
      const bool mark = t.kind == Kind::TextCase || t.kind == Kind::TextFillLeft || (t.kind == Kind::TextValue && t.placeholder == '&');
      if (!mark) continue;
      if (!text_section) {
        t.text = std::string(1, t.placeholder);
        t.kind = Kind::Literal;
        t.placeholder = ' ';
        continue;
      }
      s.has_text = true;
      s.char_placeholders = true;
      if (t.kind == Kind::TextCase) s.text_case = t.placeholder;
      if (t.kind == Kind::TextFillLeft) s.fill_from_left = true;
    }
  }

  Result<void> lay_out_number() {
    FormatSection& s = section_;
    auto& tokens = s.tokens;
    if (dialect_ == FormatDialect::Vba) settle_vba_text_codes();
    if (s.has_text && (s.is_date || has_number_digits())) return fail(kMsgInvalidFormatCode);
    if (s.is_date) {
      // Placeholders and commas in a date code are shown as they are written.
      for (FormatToken& t : tokens) {
        if (t.kind == Kind::Digit || t.kind == Kind::Point || t.kind == Kind::FractionBar) {
          t.text = t.kind == Kind::Digit ? std::string(1, t.placeholder) : t.kind == Kind::Point ? "." : "/";
          t.kind = Kind::Literal;
        }
        if (t.kind == Kind::Literal && t.placeholder == ',') t.placeholder = ' ';
      }
      return {};
    }
    s.has_digits = has_number_digits();
    size_t bar = tokens.size();
    size_t point = tokens.size();
    size_t exponent = tokens.size();
    for (size_t i = 0; i < tokens.size(); ++i) {
      if (tokens[i].kind == Kind::FractionBar && bar == tokens.size()) bar = i;
      if (tokens[i].kind == Kind::Point && point == tokens.size()) point = i;
      if (tokens[i].kind == Kind::Exponent && exponent == tokens.size()) exponent = i;
    }
    if (exponent < tokens.size()) {
      s.scientific = true;
      bool any = false;
      for (size_t i = exponent + 1; i < tokens.size(); ++i) any = any || tokens[i].kind == Kind::Digit;
      if (!any) return fail(kMsgInvalidFormatCode);
    }
    if (bar < tokens.size()) {
      if (s.scientific || point < tokens.size()) return fail(kMsgInvalidFormatCode);
      s.fraction = true;
      // The run of placeholders nearest before the bar is the numerator, even with literal text
      // between it and the bar ("#=/=#"); any earlier placeholders are the whole part.
      size_t first_numerator = bar;
      while (first_numerator > 0 && tokens[first_numerator - 1].kind != Kind::Digit) --first_numerator;
      while (first_numerator > 0 && (tokens[first_numerator - 1].kind == Kind::Digit ||
                                     (tokens[first_numerator - 1].kind == Kind::Literal && tokens[first_numerator - 1].placeholder == ','))) {
        --first_numerator;
      }
      for (size_t i = 0; i < tokens.size(); ++i) {
        FormatToken& t = tokens[i];
        if (t.kind != Kind::Digit) continue;
        if (i > bar) {
          t.role = DigitRole::Denominator;
          t.index = s.denominator_digits++;
        } else if (i >= first_numerator) {
          t.role = DigitRole::Numerator;
          t.index = s.numerator_digits++;
        } else {
          t.role = DigitRole::FractionWhole;
          t.index = s.fraction_whole_digits++;
        }
      }
      if (s.numerator_digits == 0 || (s.denominator_digits == 0 && s.fixed_denominator <= 0)) return fail(kMsgInvalidFormatCode);
    } else {
      for (size_t i = 0; i < tokens.size(); ++i) {
        FormatToken& t = tokens[i];
        if (t.kind != Kind::Digit) continue;
        if (i > exponent) {
          t.role = DigitRole::Exponent;
          t.index = s.exponent_digits++;
        } else if (i > point) {
          t.role = DigitRole::Fraction;
          t.index = s.fraction_digits++;
        } else {
          t.role = DigitRole::Whole;
          t.index = s.whole_digits++;
        }
      }
    }
    // A mantissa of more than one whole placeholder, 0 or #, keeps them all: the exponent is a
    // multiple of their count ("##0.0E+0" 12.3E+3, "0000.0000E+0" 0012.3457E+4).
    s.engineering = s.scientific && s.whole_digits >= 2;
    if (s.fraction_digits > kMaxDecimalPlaces) return fail(kMsgInvalidFormatCode);
    // Commas: between whole-part placeholders they group thousands; after the last placeholder of
    // the number, or right before the decimal point, each divides by a thousand ("#,.#," shows
    // millions); after the last placeholder of a mantissa they are dropped; anywhere else they are
    // text.
    const size_t number_end = std::min(exponent, bar);
    size_t last_digit = tokens.size();
    size_t first_digit = tokens.size();
    size_t last_whole = tokens.size();
    for (size_t i = 0; i < number_end; ++i) {
      if (tokens[i].kind != Kind::Digit) continue;
      if (first_digit == tokens.size()) first_digit = i;
      last_digit = i;
      if (tokens[i].role == DigitRole::Whole || tokens[i].role == DigitRole::FractionWhole) last_whole = i;
    }
    const auto is_comma = [&](size_t i) { return tokens[i].kind == Kind::Literal && tokens[i].placeholder == ','; };
    // Whether only commas stand between the last whole placeholder and the point.
    bool commas_to_point = point < tokens.size() && last_whole < point;
    for (size_t i = last_whole + 1; commas_to_point && i < point; ++i) commas_to_point = is_comma(i);
    std::vector<FormatToken> kept;
    kept.reserve(tokens.size());
    for (size_t i = 0; i < tokens.size(); ++i) {
      FormatToken& t = tokens[i];
      if (is_comma(i)) {
        const bool after_first = first_digit != tokens.size() && i > first_digit;
        if (after_first && last_whole != tokens.size() && i < last_whole && i < point) {
          s.grouping = true;
          continue;
        }
        if (after_first && i > last_digit && i < number_end) {
          if (!s.scientific) s.scale -= 3;
          continue;
        }
        if (commas_to_point && i > last_whole && i < point) {
          s.scale -= 3;
          continue;
        }
        t.placeholder = ' ';
      }
      kept.push_back(std::move(t));
    }
    tokens = std::move(kept);
    return {};
  }

  std::string_view text_;
  FormatDialect dialect_;
  size_t pos_ = 0;
  bool seen_point_ = false;
  bool seen_exponent_ = false;
  bool sign_pending_ = false;  // an E read whose sign stands further on
  bool seen_bar_ = false;
  size_t placeholders_ = 0;
  FormatSection section_;
};

// The code split at the semicolons outside quotes, brackets and escapes.
Result<std::vector<std::string_view>> split_sections(std::string_view code) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') {
      const size_t close = code.find('"', i + 1);
      if (close == std::string_view::npos) return fail(kMsgInvalidFormatCode);
      i = close;
    } else if (c == '[') {
      const size_t close = code.find(']', i + 1);
      if (close == std::string_view::npos) return fail(kMsgInvalidFormatCode);
      i = close;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;
    } else if (c == ';') {
      out.push_back(code.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(code.substr(start));
  if (out.size() > 4) return fail(kMsgInvalidFormatCode);
  return out;
}

Result<ParsedNumberFormat> parse_code(std::string_view code, FormatDialect dialect) {
  ParsedNumberFormat out;
  if (dialect == FormatDialect::Vba) {
    for (const NamedCode& named : kVbaNamedCodes) {
      if (named.name.empty() || !fmt_iequals(code, named.name)) continue;
      if (named.named != ParsedNumberFormat::Named::None) {
        out.named = named.named;
        return out;
      }
      code = named.code;
      break;
    }
  }
  auto parts = split_sections(code);
  if (!parts) return fail(std::move(parts.error()));
  std::vector<FormatSection> sections;
  for (std::string_view part : *parts) {
    auto s = SectionReader(part, dialect).read();
    if (!s) return fail(std::move(s.error()));
    out.has_conditions = out.has_conditions || s->condition != ConditionOp::None;
    sections.push_back(std::move(*s));
  }
  // A fourth section, or a last section holding @, formats texts.
  if (sections.size() == 4 || (sections.size() > 0 && sections.back().has_text)) {
    out.text_section = std::move(sections.back());
    sections.pop_back();
  }
  out.sections = std::move(sections);
  return out;
}

struct CodeKey {
  std::string code;
  FormatDialect dialect;
  bool operator==(const CodeKey&) const = default;
};
struct CodeKeyHash {
  size_t operator()(const CodeKey& k) const noexcept {
    return std::hash<std::string>()(k.code) ^ (static_cast<size_t>(k.dialect) * 0x9E3779B97F4A7C15ULL);
  }
};

// Enough for every code a workbook shows; a run of generated codes empties it now and then.
constexpr size_t kMaxCachedCodes = 4096;

}  // namespace

Result<std::shared_ptr<const ParsedNumberFormat>> parsed_number_format(std::string_view code, FormatDialect dialect) {
  // Per thread, so that recalculation threads never wait on each other for a lookup.
  thread_local std::unordered_map<CodeKey, std::shared_ptr<const ParsedNumberFormat>, CodeKeyHash> cache;
  thread_local CodeKey probe;
  probe.code.assign(code);
  probe.dialect = dialect;
  if (auto it = cache.find(probe); it != cache.end()) return it->second;
  auto parsed = parse_code(code, dialect);
  if (!parsed) return fail(std::move(parsed.error()));
  if (cache.size() >= kMaxCachedCodes) cache.clear();
  auto shared = std::make_shared<const ParsedNumberFormat>(std::move(*parsed));
  cache.emplace(probe, shared);
  return shared;
}

}  // namespace vorpane
