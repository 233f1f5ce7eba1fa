// The stream worker: reads one worksheet entry straight from the package, cuts the decompressed
// bytes into row elements at each ">" without parsing the document, and parses each row on its own.
//
// Memory stays within max_row_bytes plus the read buffer: outside a row only the few bytes that
// decide whether a token starts a row are kept (a long text or attribute elsewhere in the part is
// thrown away as it is read), and inside a row the size check runs as the bytes arrive, before a
// token is complete.
#include "reader/package_archive.h"
#include "reader/plain_cell.h"
#include "reader/shared_strings.h"
#include "reader/styles_part.h"
#include "reader/utf8_valid.h"
#include "reader/worksheet_part.h"
#include "reader/xml/xml_tokenizer.h"
#include "reader/xml/xml_validator.h"
#include "stream/stream_open.h"
#include "types/unicode.h"
#include "types/limit_message.h"
#include "types/number_format.h"
#include "types/work_meter.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fmt/format.h>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorpane {
namespace {

constexpr size_t kRowBufferCapacity = 131072;
constexpr char kMsgCanceled[] = "READER_CANCELED: workbook stream was canceled";
constexpr char kMsgUnterminated[] = "worksheet row is unterminated";
constexpr char kMsgInternal[] = "vorpane internal error while streaming worksheet rows: {}";
constexpr char kUnknownPanic[] = "unknown panic payload";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool ends_tag_name(char c) { return is_space(c) || c == '/' || c == '>'; }

// A row is known by its local name, whatever prefix its element carries ("<row", "<x:row"), as the
// whole-part reader knows it (xml_local_name): the qualified name of the row whose start tag opens
// `tag` (its text from "<" through its ">"), or nothing when the tag starts another element or is no
// start tag at all. The plain "<row" every writer but a few writes is tested first.
std::optional<std::string_view> row_start_name(std::string_view tag) {
  if (tag.size() >= 5 && tag.starts_with("<row") && ends_tag_name(tag[4])) return tag.substr(1, 3);
  if (tag.size() < 2 || tag[0] != '<') return std::nullopt;
  size_t end = 1;
  while (end < tag.size() && !ends_tag_name(tag[end])) ++end;
  if (end == 1 || end == tag.size() || tag[1] == '!' || tag[1] == '?') return std::nullopt;
  const std::string_view name = tag.substr(1, end - 1);
  if (xml_local_name(name) != "row") return std::nullopt;
  return name;
}

// The same judgement for a token read a byte at a time: `head` is its text from "<" on, the byte
// just read last. Settled once the name has ended (every token ends with ">", which ends it); each
// byte costs the same, however long the name runs.
enum class RowStart : uint8_t { Yes, No, Undecided };
RowStart row_start_step(std::string_view head) {
  const char c = head.back();
  if (head.size() == 1) return c == '<' ? RowStart::Undecided : RowStart::No;
  if (head.size() == 2 && (c == '/' || c == '!' || c == '?')) return RowStart::No;
  if (!ends_tag_name(c)) return RowStart::Undecided;
  return row_start_name(head) ? RowStart::Yes : RowStart::No;
}

// Whether `bytes` hold ASCII only; worksheet parts mostly do, and then a row needs no UTF-8 check of its own.
bool is_ascii(std::string_view bytes) {
  const char* data = bytes.data();
  const size_t size = bytes.size();
  size_t i = 0;
  uint64_t any = 0;
#if defined(__SSE2__)
  __m128i wide = _mm_setzero_si128();
  for (; i + 64 <= size; i += 64) {
    const auto load = [&](size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)); };
    wide = _mm_or_si128(wide, _mm_or_si128(_mm_or_si128(load(i), load(i + 16)), _mm_or_si128(load(i + 32), load(i + 48))));
  }
  if (_mm_movemask_epi8(wide) != 0) return false;
#endif
  for (; i < size; ++i) any |= static_cast<unsigned char>(data[i]);
  return (any & 0x80) == 0;
}

// The offset of the first "</" followed by `first` (the first byte of the row's name) at or after
// `from`, or npos: where a row's end tag may start. Inside a row nearly every '<' opens a cell's tags,
// so the three bytes are sought together, 16 at a time.
size_t find_end_tag_start(std::string_view bytes, size_t from, char first) {
  const char* data = bytes.data();
  const size_t size = bytes.size();
  size_t i = from;
#if defined(__SSE2__)
  const __m128i lt = _mm_set1_epi8('<');
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i r = _mm_set1_epi8(first);
  for (; i + 18 <= size; i += 16) {
    const auto load = [&](size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)); };
    const __m128i hit = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(load(i), lt), _mm_cmpeq_epi8(load(i + 1), slash)),
                                      _mm_cmpeq_epi8(load(i + 2), r));
    if (const int mask = _mm_movemask_epi8(hit)) return i + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(mask)));
  }
#endif
  for (; i + 3 <= size; ++i) {
    if (data[i] == '<' && data[i + 1] == '/' && data[i + 2] == first) return i;
  }
  return std::string_view::npos;
}

// Where the tokens of a row that lie whole in `bytes` (which starts at a token's start) end: `end` just
// past the row's end tag when one of them is the row end (find_row_end), `row_ended` telling so;
// otherwise just past the last ">" (0 when there is none). `end_tag` is "</" and the row's qualified
// name ("</row", "</x:row"). A row end tag is sought directly instead of token by token: an occurrence
// of `end_tag` is a row end exactly when only white space stands between it and the ">" before it (or
// the start of `bytes`), and only white space between it and the next ">".
struct RowScan {
  size_t end = 0;
  bool row_ended = false;
};
RowScan scan_row_tokens(std::string_view bytes, std::string_view end_tag) {
  const char* data = bytes.data();
  const size_t size = bytes.size();
  const size_t length = end_tag.size();
  for (size_t k = find_end_tag_start(bytes, 0, end_tag[2]); k != std::string_view::npos;
       k = find_end_tag_start(bytes, k + 1, end_tag[2])) {
    if (size - k < length || bytes.substr(k, length) != end_tag) {
      if (size - k < length && bytes.substr(k) == end_tag.substr(0, size - k)) break;
      continue;
    }
    size_t before = k;
    while (before > 0 && is_space(data[before - 1])) --before;
    if (before > 0 && data[before - 1] != '>') continue;
    size_t after = k + length;
    while (after < size && is_space(data[after])) ++after;
    if (after == size) break;  // the token runs on past these bytes
    if (data[after] == '>') return RowScan{after + 1, true};
  }
  const void* gt = size == 0 ? nullptr : memrchr(data, '>', size);
  return RowScan{gt == nullptr ? 0 : static_cast<size_t>(static_cast<const char*>(gt) - data) + 1, false};
}

// Whether a token (all its bytes since the previous ">") is the end tag `end_tag` ("</row") of a row.
bool find_row_end(std::string_view token, std::string_view end_tag) {
  size_t i = 0;
  while (i < token.size() && is_space(token[i])) ++i;
  token.remove_prefix(i);
  if (token.size() <= end_tag.size() || !token.starts_with(end_tag)) return false;
  bool closed = false;
  for (char c : token.substr(end_tag.size())) {
    if (c == '>') {
      closed = true;
    } else if (!is_space(c)) {
      return false;
    }
  }
  return closed;
}

// Whether the start tag of a row (its text from "<", the row's name `name_length` bytes long) carries
// an r attribute.
bool row_tag_has_r(std::string_view tag, size_t name_length) {
  size_t i = 1 + name_length;
  while (i < tag.size()) {
    while (i < tag.size() && is_space(tag[i])) ++i;
    if (i >= tag.size() || tag[i] == '>' || tag[i] == '/') return false;
    const size_t name_start = i;
    while (i < tag.size() && tag[i] != '=' && !is_space(tag[i]) && tag[i] != '>') ++i;
    const std::string_view name = tag.substr(name_start, i - name_start);
    while (i < tag.size() && is_space(tag[i])) ++i;
    if (i >= tag.size() || tag[i] != '=') return false;
    ++i;
    while (i < tag.size() && is_space(tag[i])) ++i;
    if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) return false;
    const char quote = tag[i++];
    const size_t end = tag.find(quote, i);
    if (end == std::string_view::npos) return false;
    if (name == "r") return true;
    i = end + 1;
  }
  return false;
}

// Whether a row's text (white space, then its start tag) opens with a start tag of the plain form
// ("<row", no prefix).
bool plain_row_tag(std::string_view row) {
  size_t i = 0;
  while (i < row.size() && is_space(row[i])) ++i;
  if (row.size() - i < 5) return false;
  std::string_view r;
  bool has_r = false;
  size_t at = i + 4;  // past "<row"
  return read_plain_row_attributes(row.data(), row.size(), at, r, has_r);
}

class Worker {
 public:
  explicit Worker(StreamWorkerParams& p) : p_(p) {
    // A stream has no cell limit (its rows are bounded one by one): nor has its part an element or
    // attribute count limit.
    check_.validator().max_elements = std::numeric_limits<uint64_t>::max();
    check_.validator().max_attributes = std::numeric_limits<uint64_t>::max();
  }

  // The final message, or nothing when the receiver has gone.
  std::optional<StreamMessage> run() {
    if (canceled()) return error(kMsgCanceled);
    auto archive = PackageArchive::open_file(p_.package_path);
    if (!archive) return error(archive.error());
    if (auto r = zip_preflight_default_budget(*archive); !r) return error(r.error());
    std::string shared_text;
    if (p_.parts.shared_strings) {
      auto text = stream_read_validated_part(*archive, *p_.parts.shared_strings, kSharedStringsPartLimits);
      if (!text) return error(text.error());
      shared_text = std::move(*text);
    }
    strings_ = parse_shared_strings(shared_text);
    shared_text = std::string();
    // The parse charges the work meter and ends early once the stream is stopped.
    if (work_stopped()) return error(kMsgCanceled);
    if (auto r = check_shared_strings_size(strings_); !r) return error(r.error());
    if (p_.parts.styles) {
      auto text = stream_read_validated_part(*archive, *p_.parts.styles);
      if (!text) return error(text.error());
      note_date_styles(*text);
    }
    PartChunks entry;
    if (auto r = entry.open(*archive, p_.parts.worksheet); !r) return error(r.error());
    row_.reserve(kRowBufferCapacity);
    return token_loop(entry);
  }

 private:
  enum class Phase : uint8_t { Space, Head, Skip, RowStart, InRow };

  bool canceled() const {
    return (p_.cancellation && p_.cancellation->is_cancelled()) || p_.channel->stop_flag()->is_cancelled();
  }

  // What each cell format of the styles part shows, kept only when one of them shows a date or
  // time: the rows are then read the general way, which gives each cell's style.
  void note_date_styles(std::string_view styles_text) {
    const ParsedStyles styles = parse_styles_part(styles_text);
    std::vector<DateFormatKind> kinds(styles.xf_num_fmt_ids.size(), DateFormatKind::None);
    bool any = false;
    for (size_t i = 0; i < kinds.size(); ++i) {
      const std::optional<uint32_t>& id = styles.xf_num_fmt_ids[i];
      if (!id) continue;
      if (const std::optional<std::string> code = builtin_num_fmt_code(*id, styles.custom_num_fmts)) {
        kinds[i] = worksheet_code_date_kind(*code);
        any = any || kinds[i] != DateFormatKind::None;
      }
    }
    if (any) xf_date_kinds_ = std::move(kinds);
  }

  // Sends with the row added last what its cells show, when any of its numbers has a date or time format.
  void note_row_date_kinds(const ParsedWorksheet& sheet, std::span<const Value> values) {
    if (xf_date_kinds_.empty() || sheet.cell_styles.empty()) return;
    row_kinds_.assign(values.size(), DateFormatKind::None);
    bool any = false;
    for (size_t i = 0; i < sheet.cell_styles.size(); ++i) {
      const uint32_t col = parsed_cell_col(sheet.cell_styles.key(i));
      const uint32_t style = sheet.cell_styles.value(i);
      if (col == 0 || col > values.size() || style >= xf_date_kinds_.size()) continue;
      const Value& v = values[col - 1];
      if (!v.is(ValueTag::Integer) && !v.is(ValueTag::Float)) continue;
      row_kinds_[col - 1] = xf_date_kinds_[style];
      any = any || row_kinds_[col - 1] != DateFormatKind::None;
    }
    if (any) p_.channel->set_row_date_kinds(row_kinds_);
  }
  static StreamMessage error(std::string text) {
    StreamMessage m;
    m.kind = StreamMessage::Kind::Error;
    m.text = std::move(text);
    return m;
  }
  std::optional<StreamMessage> too_long() const {
    return error("worksheet row exceeds the streaming byte limit " +
                 limit_figures({}, p_.max_row_bytes, {"open_stream", "max_row_bytes"}));
  }
  // The size check, as the bytes of a row arrive.
  bool append_row_bytes(std::string_view bytes) {
    if (row_.size() + bytes.size() > p_.max_row_bytes) return false;
    row_.append(bytes);
    return true;
  }

  std::optional<StreamMessage> token_loop(PartChunks& entry) {
    Phase phase = Phase::Space;
    bool in_row = false;
    bool token_started = false;
    size_t token_start = 0;  // inside a row: where the current token begins in the row buffer
    std::string spaces;      // outside a row: the token's leading white space (while it may fit a row)
    std::string head;        // and up to five bytes after it
    uint64_t space_count = 0;
    for (;;) {
      // The rows cut from the previous chunk go to the reader before the next one is read, so a
      // reader never waits on rows the worker already holds.
      if (!p_.channel->flush()) return std::nullopt;
      auto chunk = entry.next();
      if (!chunk) return error(chunk.error());
      std::string_view bytes = *chunk;
      // The part is refused for a document type or entity declaration, or a control character,
      // wherever it stands, as a whole read of the workbook refuses it.
      if (auto clean = forbidden_.feed(bytes); !clean) return error(std::move(clean.error()));
      // The whole part must be UTF-8, the markup outside the rows included, as a whole read requires;
      // every row then is, and none needs a check of its own.
      if ((!is_ascii(bytes) || !utf8_.finish()) && !utf8_.feed(bytes)) return error(kMsgPartNotUtf8);
      if (bytes.empty()) {
        if (!utf8_.finish()) return error(kMsgPartNotUtf8);
        break;
      }
      while (!bytes.empty()) {
        if (in_row && !token_started) {
          // The row's tokens that end inside this chunk: each checked as it ends, as below, and
          // copied into the row buffer in one piece.
          if (canceled()) return error(kMsgCanceled);
          const RowScan scan = scan_row_tokens(bytes, row_end_tag_);
          const size_t taken = scan.end;
          const bool row_ended = scan.row_ended;
          if (row_.size() + taken > p_.max_row_bytes) return too_long();
          row_.append(bytes.substr(0, taken));
          bytes.remove_prefix(taken);
          if (row_ended) {
            in_row = false;
            if (auto m = process_row()) return m;
            if (receiver_gone_) return std::nullopt;
          }
          // A token cut off by the end of the chunk goes the general way.
          if (row_ended || bytes.empty()) continue;
        }
        if (!in_row && !token_started) {
          // A token outside a row that ends inside this chunk (the start tag of the next row, most
          // often): judged whole, as the general way below judges it byte by byte.
          const void* gt = std::memchr(bytes.data(), '>', bytes.size());
          if (gt != nullptr) {
            if (canceled()) return error(kMsgCanceled);
            const std::string_view token = bytes.substr(0, static_cast<size_t>(static_cast<const char*>(gt) - bytes.data()) + 1);
            bytes.remove_prefix(token.size());
            size_t spaces_end = 0;
            while (spaces_end < token.size() && is_space(token[spaces_end])) ++spaces_end;
            const std::string_view tag = token.substr(spaces_end);
            const std::optional<std::string_view> name = row_start_name(tag);
            if (!name) {
              if (auto checked = check_.feed(token); !checked) return error(std::move(checked.error()));
              continue;
            }
            set_row_name(*name);
            // Most rows are read in one pass where they stand; the rest the general way (a row with
            // styled values when some style shows a date: the one pass reads no styles, nor a row whose
            // elements carry a prefix).
            const std::optional<size_t> taken = plain_row_name() ? take_plain_row(spaces_end, tag, bytes) : std::nullopt;
            if (taken) {
              bytes.remove_prefix(*taken);
              if (receiver_gone_) return std::nullopt;
              continue;
            }
            if (token.size() > p_.max_row_bytes) return too_long();
            row_.assign(token);
            has_r_ = row_tag_has_r(tag, name->size());
            if (tag.ends_with("/>")) {
              if (auto m = process_row()) return m;
              if (receiver_gone_) return std::nullopt;
            } else {
              in_row = true;
            }
            continue;
          }
        }
        if (!token_started) {
          if (canceled()) return error(kMsgCanceled);
          token_started = true;
          if (in_row) {
            token_start = row_.size();
            phase = Phase::InRow;
          } else {
            phase = Phase::Space;
            spaces.clear();
            head.clear();
            space_count = 0;
          }
        }
        const char* gt = static_cast<const char*>(std::memchr(bytes.data(), '>', bytes.size()));
        const size_t upto = gt == nullptr ? bytes.size() : static_cast<size_t>(gt - bytes.data()) + 1;
        std::string_view piece = bytes.substr(0, upto);
        bytes.remove_prefix(upto);
        const bool token_ends = gt != nullptr;
        if (phase == Phase::Space || phase == Phase::Head || phase == Phase::Skip) {
          // Markup outside the rows is checked whole, token by token; one longer than a row may be is refused.
          if (outside_.size() + piece.size() > p_.max_row_bytes) return error(outside_too_long());
          outside_.append(piece);
        }
        if (phase == Phase::InRow || phase == Phase::RowStart) {
          if (!append_row_bytes(piece)) return too_long();
        } else {
          // Outside a row: only the bytes that decide whether the token starts a row are kept.
          while (!piece.empty() && (phase == Phase::Space || phase == Phase::Head)) {
            const char c = piece.front();
            piece.remove_prefix(1);
            if (phase == Phase::Space && is_space(c)) {
              ++space_count;
              if (spaces.size() <= p_.max_row_bytes) spaces.push_back(c);
              continue;
            }
            phase = Phase::Head;
            head.push_back(c);
            const RowStart start = row_start_step(head);
            if (start == RowStart::Undecided) continue;
            if (start == RowStart::No) {
              phase = Phase::Skip;
              break;
            }
            set_row_name(*row_start_name(head));
            phase = Phase::RowStart;
            outside_.clear();
            row_.clear();
            if (space_count + head.size() > p_.max_row_bytes) return too_long();
            row_.append(spaces);
            row_.append(head);
            token_start = spaces.size();
            if (!append_row_bytes(piece)) return too_long();
            piece = {};
          }
        }
        if (!token_ends) continue;
        token_started = false;
        if (phase == Phase::Space || phase == Phase::Head || phase == Phase::Skip) {
          if (auto checked = check_.feed(outside_); !checked) return error(std::move(checked.error()));
          outside_.clear();
        }
        if (phase == Phase::RowStart) {
          const std::string_view tag = std::string_view(row_).substr(token_start);
          has_r_ = row_tag_has_r(tag, row_end_tag_.size() - 2);
          if (tag.size() >= 2 && tag.substr(tag.size() - 2) == "/>") {
            if (auto m = process_row()) return m;
            if (receiver_gone_) return std::nullopt;
          } else {
            in_row = true;
          }
        } else if (phase == Phase::InRow) {
          if (find_row_end(std::string_view(row_).substr(token_start), row_end_tag_)) {
            in_row = false;
            if (auto m = process_row()) return m;
            if (receiver_gone_) return std::nullopt;
          }
        }
      }
    }
    // The end of the entry; a token cut off by it ends there, and the document is checked to its end
    // as a whole read checks it (a row cut off leaves its elements unclosed).
    if (token_started && phase == Phase::RowStart) in_row = true;
    if (auto checked = check_.feed(in_row ? std::string_view(row_) : std::string_view(outside_)); !checked) {
      return error(std::move(checked.error()));
    }
    if (auto checked = check_.finish(); !checked) return error(std::move(checked.error()));
    if (in_row) return error(kMsgUnterminated);
    StreamMessage end;
    end.kind = StreamMessage::Kind::End;
    return end;
  }

  // A row whose start tag `tag` (after `spaces` bytes of white space) ends where `rest` of the chunk
  // begins, read in one pass when it lies whole in the chunk and is of the plain form (see
  // WorksheetRowParser::scan_plain_row), passes the size and UTF-8 checks and fits the column limit:
  // the bytes of `rest` it took. Nothing, with nothing sent, when the general road must take the row:
  // that road also gives every failure.
  std::optional<size_t> take_plain_row(size_t spaces, std::string_view tag, std::string_view rest) {
    const std::string_view text(tag.data(), tag.size() + rest.size());
    std::vector<Value>& values = p_.channel->block_values();
    const size_t first = values.size();
    WorksheetRowParser::PlainRow row;
    if (!row_parser_.scan_plain_row(text, tag.size(), column_limit(), values, row)) return std::nullopt;
    // A styled value may be shown as a date: the general road reads the styles.
    if ((row.styled && !xf_date_kinds_.empty()) || spaces + row.length > p_.max_row_bytes || !plain_row_passes(row.length)) {
      values.resize(first);
      return std::nullopt;
    }
    if (const std::optional<uint32_t> number = row_number(row.has_r, row.number)) {
      p_.channel->add_written_row(*number, first);
      last_row_ = *number;
      if (!p_.channel->row_done()) receiver_gone_ = true;
    } else {
      values.resize(first);
    }
    return row.length - tag.size();
  }

  // The number a row is delivered under, from whether its tag has r and the number that r gives (0 when
  // it is 0 or unusable); nothing when the row is skipped.
  std::optional<uint32_t> row_number(bool has_r, uint32_t number) const {
    if (has_r) {
      if (number == 0) return std::nullopt;  // r of 0 or unusable: the row is skipped
      return number;
    }
    // Writers may leave r out on every row: such a row follows the one delivered before it.
    if (last_row_ == std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return last_row_ + 1;
  }

  // The caller's column limit, within the grid: a cell past column XFD is refused whatever was asked.
  uint32_t column_limit() const { return static_cast<uint32_t>(std::min<uint64_t>(p_.max_columns, kSheetLastColumn)); }
  std::optional<StreamMessage> too_wide() const {
    // Past the sheet's own last column no parameter helps.
    return error("worksheet row exceeds the streaming column limit " +
                 (p_.max_columns < kSheetLastColumn ? limit_figures({}, column_limit(), {"open_stream", "max_columns"})
                                                    : fixed_limit_figures({}, column_limit())));
  }

  // A failure message, or nothing when the row was sent or skipped.
  std::optional<StreamMessage> process_row() {
    // The row parses on its own: the parser knows its elements wherever they stand. A row of plain
    // cells is checked and parsed in one pass; any other the general way. The one pass takes a start
    // tag of the plain form only (r and spans, each at most once): any other, such as one repeating
    // an attribute, is checked as a whole read checks it.
    ParsedWorksheet* plain = nullptr;
    bool bad_index = false;
    if (plain_row_name() && plain_row_tag(row_) && plain_row_passes(row_.size()) &&
        row_parser_.parse_plain(row_, plain, bad_index)) {
      if (bad_index) return error(kMsgSharedStringIndexInvalid);
    } else {
      // The row's events are checked as a whole read checks them, before its shared-string indexes.
      auto parsed = row_parser_.parse_checked(row_, check_.validator());
      if (!parsed) return error(std::move(parsed.error()));
      if (auto r = check_shared_string_indexes(row_, strings_.size()); !r) return error(r.error());
      plain = *parsed;
    }
    ParsedWorksheet& sheet = *plain;
    // The parser leaves such a cell out; the stream refuses it, as it refuses a row too wide.
    if (row_parser_.past_last_column()) return too_wide();
    const std::optional<uint32_t> delivered = row_number(has_r_, sheet.first_row_number.value_or(0));
    if (!delivered) return std::nullopt;
    const uint32_t number = *delivered;
    CellEntries<Value>& cells = sheet.cells;
    uint32_t width = 0;
    for (size_t i = 0; i < cells.size(); ++i) width = std::max(width, parsed_cell_col(cells.key(i)));
    if (width > column_limit()) return too_wide();
    std::span<Value> values = p_.channel->add_row(number, width);
    std::span<Value> parsed_values = cells.values();
    for (const Value& value : parsed_values) {
      if (value.is_str() && value.as_str().size() > kMaxCellTextChars && !within_cell_text_limit(value.as_str())) {
        return error(kMsgLoadedCellTextTooLong);
      }
    }
    for (size_t i = 0; i < cells.size(); ++i) values[parsed_cell_col(cells.key(i)) - 1] = std::move(parsed_values[i]);
    note_row_date_kinds(sheet, values);
    last_row_ = number;
    if (!p_.channel->row_done()) receiver_gone_ = true;
    return std::nullopt;
  }

  // A row read in one pass is well-formed by its form (row, cell and value tags around plain texts):
  // the checks left are its depth inside the document and the size of its longest value or text,
  // which its length bounds.
  bool plain_row_passes(size_t length) {
    return xml_accept_plain_element(check_.validator(), 0, 3, 0, length, length);
  }
  // The row being read is the element named `name` ("row", "x:row"): its end tag is sought as "</" and that name.
  void set_row_name(std::string_view name) {
    const bool plain = name.size() == 3;  // "row": a prefixed name is longer
    if (plain && row_plain_name_) return;
    row_plain_name_ = plain;
    row_end_tag_.assign("</");
    row_end_tag_.append(name);
  }
  // Whether the row is written without a prefix, the one form read in one pass.
  bool plain_row_name() const { return row_plain_name_; }

  std::string outside_too_long() const {
    return "worksheet markup outside rows exceeds the streaming byte limit " +
           limit_figures({}, p_.max_row_bytes, {"open_stream", "max_row_bytes"});
  }

  StreamWorkerParams& p_;
  XmlPieceCheck check_{p_.parts.worksheet, static_cast<size_t>(p_.max_row_bytes)};
  std::string outside_;  // the markup outside rows of the token being read
  SharedStringTable strings_;
  WorksheetRowParser row_parser_{strings_};
  XmlForbiddenScan forbidden_{p_.parts.worksheet};
  std::string row_;
  std::string row_end_tag_ = "</row";  // "</" and the qualified name of the row being read
  bool row_plain_name_ = true;         // whether that name is "row"
  bool has_r_ = false;
  Utf8PieceCheck utf8_;
  uint32_t last_row_ = 0;
  bool receiver_gone_ = false;
  std::vector<DateFormatKind> xf_date_kinds_;  // by cell format index; empty when none shows a date
  std::vector<DateFormatKind> row_kinds_;      // reused for each row
};

}  // namespace

void stream_worker_main(StreamWorkerParams params) {
  std::optional<StreamMessage> final_message;
  try {
    // The reader's stop (close, timeout, Ctrl-C) and its caller's cancellation stop the long steps
    // of the worker (the shared strings) through the work meter as well.
    const WorkLimits limits{std::nullopt, params.cancellation.get(), kMsgCanceled, kMsgCanceled,
                            params.channel->stop_flag().get()};
    const ScopedWorkLimits meter(limits);
    Worker worker(params);
    final_message = worker.run();
  } catch (const std::exception& e) {
    final_message = StreamMessage{StreamMessage::Kind::Internal, {}, 0, fmt::format(kMsgInternal, e.what())};
  } catch (...) {
    final_message = StreamMessage{StreamMessage::Kind::Internal, {}, 0, fmt::format(kMsgInternal, kUnknownPanic)};
  }
  // The worker's file and buffers are released by now.
  if (final_message) (void)params.channel->send_final(std::move(*final_message));
  params.channel->close_sender();
}

}  // namespace vorpane
