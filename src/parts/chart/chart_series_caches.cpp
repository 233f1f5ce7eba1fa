#include "parts/chart/chart_series_caches.h"

#include "formula/formula_sheet_rename.h"
#include "parts/chart/part_patch_messages.h"
#include "parts/chart/part_text_splice.h"
#include "reader/xml/xml_part_text.h"
#include "reader/xml/xml_set_attribute.h"
#include "reader/xml/xml_unescape.h"
#include "types/error_code.h"
#include "types/text_quote.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <variant>

namespace vorpane {
namespace {

// --- sheet references ----------------------------------------------------------------------------

// The new text of one formula, nothing when no qualifier names a renamed sheet. The renames go
// through together, so a swap or a chain of renames lands each reference on the name its own sheet
// now has, and a list of areas (a multi-area series) is followed like one reference. Text the
// parser refuses fails with the parser's own message.
Result<std::optional<std::string>> renamed_formula(std::string_view formula, const TextMap<std::string>& renames) {
  const std::string with_eq = "=" + std::string(formula);
  FormulaRewriteOutcome outcome = rewrite_formula_sheet_renames(formula, renames);
  // A series over several areas is written as the parenthesised list "(S!$A$1,S!$A$3)".
  if (std::holds_alternative<FormulaRefused>(outcome) && formula.size() >= 2 && formula.front() == '(' &&
      formula.back() == ')') {
    FormulaRewriteOutcome inner = rewrite_formula_sheet_renames(formula.substr(1, formula.size() - 2), renames);
    if (auto* rewritten = std::get_if<FormulaRewritten>(&inner)) rewritten->body = "(" + rewritten->body + ")";
    if (!std::holds_alternative<FormulaRefused>(inner)) outcome = std::move(inner);
  }
  if (auto* rewritten = std::get_if<FormulaRewritten>(&outcome)) return std::optional<std::string>(std::move(rewritten->body));
  if (std::holds_alternative<FormulaUnchanged>(outcome)) return std::optional<std::string>();
  for (const auto& [old_key, new_name] : renames) {
    Result<std::optional<std::string>> single = rewrite_formula_sheet_rename(with_eq, old_key, new_name);
    if (!single) return fail(std::move(single.error()));
  }
  // Refused though every single rename parsed: the formula cannot follow the renames.
  return fail(msg_chart_formula_rename_refused(formula));
}

// Element text escaped as it must be: "&", "<" and ">"; quotes stay as the formula writes them, so a
// quoted sheet name reads 'My Sheet' in the part as it does in the formula.
std::string escape_element_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// A formula element's text after the renames, nothing when it stays as written. The text is read
// with its entities resolved (a sheet named A&B is written 'A&amp;B'!$A$1) and a changed formula is
// written back escaped, a new name holding "&" included.
Result<std::optional<std::string>> renamed_element_text(std::string_view raw, const TextMap<std::string>& renames) {
  const XmlUnescaped decoded = xml_unescape(raw);
  Result<std::optional<std::string>> renamed = renamed_formula(decoded.view(), renames);
  if (renamed && renamed->has_value()) **renamed = escape_element_text(**renamed);
  return renamed;
}

// --- cache rewriting -----------------------------------------------------------------------------

struct CacheKind {
  std::string_view cache_start;
  std::string_view cache_end;
  std::string_view name;
  std::string_view ref_start;
  std::string_view ref_end;
};
constexpr CacheKind kStringCache{"<c:strCache", "</c:strCache>", "strCache", "<c:strRef", "</c:strRef>"};
constexpr CacheKind kNumberCache{"<c:numCache", "</c:numCache>", "numCache", "<c:numRef", "</c:numRef>"};

// The kind the body already has: an existing cache first, then the reference that would hold one.
const CacheKind* cache_kind_of(std::string_view body) {
  const std::pair<std::string_view, const CacheKind*> order[] = {
      {kStringCache.cache_start, &kStringCache},
      {kNumberCache.cache_start, &kNumberCache},
      {kStringCache.ref_start, &kStringCache},
      {kNumberCache.ref_start, &kNumberCache},
  };
  for (const auto& [literal, kind] : order) {
    if (find_literal(body, literal)) return kind;
  }
  return nullptr;
}

bool ends_self_closed(std::string_view tag) {
  while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t' || tag.back() == '\n' || tag.back() == '\r')) {
    tag.remove_suffix(1);
  }
  return tag.ends_with("/>");
}

// The text without its "<c:pt>" elements (written "<c:pt>", "<c:pt ...>" or self-closed); every
// other byte stays in place. A point without its end tag leaves the cache malformed.
Result<std::string> without_points(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  while (std::optional<size_t> at = find_literal(text, "<c:pt", from)) {
    const size_t after = *at + 5;
    const bool point = after < text.size() && (ends_element_name(text, after) || text[after] == '/');
    if (!point) {
      out.append(text.substr(from, after - from));
      from = after;
      continue;
    }
    std::optional<TextSpan> tag = find_opening_tag(text, *at);
    if (!tag) return fail(kMsgChartSeriesCacheUnterminated);
    size_t end = tag->end;
    if (!text.substr(tag->begin, tag->size()).ends_with("/>")) {
      std::optional<size_t> close = find_literal(text, "</c:pt>", tag->end);
      if (!close) return fail(kMsgChartSeriesCacheUnterminated);
      end = *close + 7;
    }
    out.append(text.substr(from, *at - from));
    from = end;
  }
  out.append(text.substr(from));
  return out;
}

std::string point_count_tag(size_t n) { return fmt::format("<c:ptCount val=\"{}\"/>", n); }

// The new content of an existing, non-empty cache.
Result<std::string> refilled_cache_content(std::string_view content, size_t n, std::string_view points) {
  std::optional<size_t> count_at = find_literal(content, "<c:ptCount");
  if (!count_at) {
    Result<std::string> rest = without_points(content);
    if (!rest) return rest;
    return point_count_tag(n) + std::string(points) + *rest;
  }
  std::optional<size_t> count_close = find_literal(content, ">", *count_at);
  if (!count_close) return fail(kMsgChartSeriesPtCountUnterminated);
  const size_t count_end = *count_close + 1;
  Result<std::string> rest = without_points(content.substr(count_end));
  if (!rest) return rest;
  std::string out(content.substr(0, *count_at));
  out += xml_set_attribute(content.substr(*count_at, count_end - *count_at), "val", std::to_string(n));
  out += points;
  out += *rest;
  return out;
}

// The new container body: the cache of the body's kind filled with the points.
Result<std::string> refilled_body(std::string_view body, size_t n, std::string_view points) {
  const CacheKind* kind = cache_kind_of(body);
  if (kind == nullptr) return fail(kMsgChartSeriesNotCacheable);

  std::optional<size_t> cache_at = find_literal(body, kind->cache_start);
  if (!cache_at) {
    std::optional<size_t> ref_end = find_literal(body, kind->ref_end);
    if (!ref_end) return fail(kMsgChartSeriesCacheReferenceUnterminated);
    return insert_text(body, *ref_end,
                       fmt::format("<c:{}>{}{}</c:{}>", kind->name, point_count_tag(n), points, kind->name));
  }
  std::optional<size_t> tag_close = find_literal(body, ">", *cache_at);
  if (!tag_close) return fail(kMsgChartSeriesCacheUnterminated);
  const TextSpan start_tag{*cache_at, *tag_close + 1};
  const std::string_view tag_text = body.substr(start_tag.begin, start_tag.size());
  if (ends_self_closed(tag_text)) {
    std::string_view open = tag_text;
    while (!open.ends_with("/>")) open.remove_suffix(1);
    open.remove_suffix(2);
    return splice(body, start_tag,
                  fmt::format("{}>{}{}</c:{}>", open, point_count_tag(n), points, kind->name));
  }
  std::optional<size_t> cache_end = find_literal(body, kind->cache_end, start_tag.end);
  if (!cache_end) return fail(kMsgChartSeriesCacheUnterminated);
  const TextSpan content{start_tag.end, *cache_end};
  Result<std::string> new_content = refilled_cache_content(body.substr(content.begin, content.size()), n, points);
  if (!new_content) return new_content;
  return splice(body, content, *new_content);
}

// Shortest text that reads back as the same double, positional (never an exponent); nothing for
// infinities and NaN, which no cache can hold.
std::string fixed_point_text(double v) {
  if (!std::isfinite(v)) return {};
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

}  // namespace

Result<std::string> rewrite_chart_sheet_references(std::string_view text, const TextMap<std::string>& renames) {
  if (renames.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  while (std::optional<size_t> open = find_literal(text, "<c:f>", from)) {
    const size_t body_start = *open + 5;
    out.append(text.substr(from, body_start - from));
    std::optional<size_t> close = find_literal(text, "</c:f>", body_start);
    if (!close) return fail(kMsgChartFormulaUnterminated);
    const std::string_view formula = text.substr(body_start, *close - body_start);
    Result<std::optional<std::string>> renamed = renamed_element_text(formula, renames);
    if (!renamed) return fail(std::move(renamed.error()));
    out.append(renamed->has_value() ? std::string_view(**renamed) : formula);
    out.append("</c:f>");
    from = *close + 6;
  }
  out.append(text.substr(from));
  return out;
}

Result<std::string> rewrite_chart_series_cache(std::string_view series, std::string_view container,
                                               const std::vector<std::string>& points) {
  std::optional<size_t> at = find_literal(series, container);
  if (!at) return fail(msg_chart_series_reference_missing(container));
  const std::string end_tag = "</" + std::string(container.substr(1));
  const size_t body_start = *at + container.size();
  std::optional<size_t> body_end = find_literal(series, end_tag, body_start);
  if (!body_end) return fail(kMsgChartSeriesCacheContainerUnterminated);
  const TextSpan body{body_start, *body_end};
  Result<std::string> new_body =
      refilled_body(series.substr(body.begin, body.size()), points.size(), chart_cache_points_from_texts(points));
  if (!new_body) return new_body;
  return splice(series, body, *new_body);
}

Result<std::string> patch_chart_series_cache(std::string_view text, const ChartSeriesEdits& edits) {
  std::string out(text);
  for (uint64_t index : keys_descending(edits)) {
    const ChartSeriesEdit& edit = edits.at(index);
    Result<TextSpan> found = find_chart_series_element(out, index);
    if (!found) return fail(std::move(found.error()));
    std::string series = out.substr(found->begin, found->size());
    const std::pair<std::string_view, const std::optional<std::vector<std::string>>*> caches[] = {
        {"<c:cat>", &edit.cached_categories},
        {"<c:val>", &edit.cached_values},
    };
    bool changed = false;
    for (const auto& [container, points] : caches) {
      if (!points->has_value()) continue;
      Result<std::string> next = rewrite_chart_series_cache(series, container, **points);
      if (!next) return next;
      series = std::move(*next);
      changed = true;
    }
    if (changed) out = splice(out, *found, series);
  }
  return out;
}

std::string value_to_chart_num_cache_text(const Value& value) {
  switch (value.tag()) {
    case ValueTag::Integer: return std::to_string(value.as_integer());
    case ValueTag::Date: return std::to_string(value.as_date());
    case ValueTag::Float: return fixed_point_text(value.as_float());
    case ValueTag::Boolean: return value.as_boolean() ? "1" : "0";
    default: return {};
  }
}

std::string value_to_chart_str_cache_text(const Value& value) {
  switch (value.tag()) {
    case ValueTag::Integer: return std::to_string(value.as_integer());
    case ValueTag::Date: return std::to_string(value.as_date());
    case ValueTag::Float: return fixed_point_text(value.as_float());
    case ValueTag::Str: return std::string(value.as_str());
    case ValueTag::Boolean: return value.as_boolean() ? "true" : "false";
    case ValueTag::Error: return std::string(error_code_text(value.as_error()));
    default: return {};
  }
}

std::string chart_cache_points_from_texts(const std::vector<std::string>& texts) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    out += fmt::format("<c:pt idx=\"{}\"><c:v>{}</c:v></c:pt>", i, cell_text_xml(texts[i]));
  }
  return out;
}

std::string chart_cache_points_from_values(const std::vector<Value>& values, bool numeric) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string text = numeric ? value_to_chart_num_cache_text(values[i]) : value_to_chart_str_cache_text(values[i]);
    out += fmt::format("<c:pt idx=\"{}\"><c:v>{}</c:v></c:pt>", i, cell_text_xml(text));
  }
  return out;
}

std::string write_chart_cache_reference(std::string_view formula, const std::vector<Value>& values, uint64_t count,
                                        bool numeric) {
  const std::string points = fmt::format("<c:ptCount val=\"{}\"/>{}", count, chart_cache_points_from_values(values, numeric));
  const std::string escaped = xml_escape(formula);
  if (numeric) {
    return fmt::format("<c:numRef><c:f>{}</c:f><c:numCache><c:formatCode>General</c:formatCode>{}</c:numCache></c:numRef>",
                       escaped, points);
  }
  return fmt::format("<c:strRef><c:f>{}</c:f><c:strCache>{}</c:strCache></c:strRef>", escaped, points);
}

}  // namespace vorpane
