#include "reader/package_archive.h"

#include "reader/part_paths.h"
#include "reader/utf8_valid.h"
#include "reader/xml/xml_validator.h"

#include "types/ascii.h"
#include "types/file_stat_identity.h"
#include "types/flat_map.h"
#include "types/memory_advice.h"
#include "types/os_failure.h"
#include "types/second_thread.h"
#include <cstring>
#include <fmt/format.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <limits>
#include <memory>
#include <utility>

namespace vorpane {
namespace {

// Bytes decompressed between two budget polls.
constexpr uint64_t kReadChunk = 256 * 1024;

std::string zip_error_text(zip_error_t& error) {
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

std::string archive_error_text(zip_t* zip) { return zip_strerror(zip); }

// An open entry, closed on every path.
class EntryReader {
 public:
  explicit EntryReader(zip_file_t* file) : file_(file) {}
  EntryReader(const EntryReader&) = delete;
  EntryReader& operator=(const EntryReader&) = delete;
  ~EntryReader() {
    if (file_ != nullptr) zip_fclose(file_);
  }
  [[nodiscard]] zip_file_t* get() const { return file_; }

 private:
  zip_file_t* file_;
};

struct EntryInfo {
  std::string name;
  uint64_t size = 0;
  uint64_t compressed_size = 0;
};

// The entry's metadata, from opening it the way a read would (so that entries the archive reader
// cannot serve, encrypted ones above all, fail here), without reading any of its data.
Result<EntryInfo> open_entry_metadata(zip_t* zip, uint64_t index) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(zip, index, 0, &stat) != 0) return fail(archive_error_text(zip));
  EntryReader entry(zip_fopen_index(zip, index, 0));
  if (entry.get() == nullptr) return fail(archive_error_text(zip));
  EntryInfo info;
  if ((stat.valid & ZIP_STAT_NAME) != 0 && stat.name != nullptr) info.name = stat.name;
  if ((stat.valid & ZIP_STAT_SIZE) != 0) info.size = stat.size;
  if ((stat.valid & ZIP_STAT_COMP_SIZE) != 0) info.compressed_size = stat.comp_size;
  return info;
}

uint64_t declared_size(zip_t* zip, uint64_t index) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(zip, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) return 0;
  return stat.size;
}

Result<void> poll(const ReadBudget* budget) {
  if (budget == nullptr || !budget->has_checks()) return {};
  return check_read_budget(*budget);
}

// Reads the open entry to its end, at most kPartMaxReadBytes, polling the budget (when one is given)
// before and after every read call. `Text`: std::string, or LargePageText for a part that may be large.
template <class Text>
Result<Text> read_entry_bytes(const EntryReader& entry, uint64_t declared, const ReadBudget* budget) {
  Text bytes;
  bytes.reserve(static_cast<size_t>(std::min(declared, kPartMaxReadBytes)));
  advise_large_pages(bytes.data(), bytes.capacity());
  // One byte past the declared size is enough to know the entry is damaged: an entry that inflates
  // far past what it declares (the limits were checked against the declared size) is never inflated.
  const uint64_t limit = std::min(kPartMaxReadBytes, declared + 1);
  for (;;) {
    const uint64_t room = limit - bytes.size();
    if (room == 0) break;
    size_t chunk = static_cast<size_t>(std::min(kReadChunk, room));
    const size_t have = bytes.size();
    // Reads stay within the room reserved for the declared size: growing the text past its capacity
    // would copy all of it (a whole large sheet, once per part).
    const size_t spare = bytes.capacity() - have;
    if (spare != 0) chunk = std::min(chunk, spare);
    if (auto polled = poll(budget); !polled) return fail(std::move(polled.error()));
    zip_int64_t got = 0;
    if (spare != 0) {
      // The data is decompressed straight into the text: no zero fill, no second copy.
      bytes.resize_and_overwrite(have + chunk, [&](char* data, size_t) {
        got = zip_fread(entry.get(), data + have, chunk);
        return have + static_cast<size_t>(std::max<zip_int64_t>(got, 0));
      });
    } else {
      // The declared size is in: the call that finds the end (or data the size did not declare)
      // reads into a small buffer of its own.
      char probe[4096];
      got = zip_fread(entry.get(), probe, std::min(chunk, sizeof probe));
      if (got > 0) bytes.append(probe, static_cast<size_t>(got));
    }
    if (auto polled = poll(budget); !polled) return fail(std::move(polled.error()));
    if (got < 0) return fail(zip_file_strerror(entry.get()));
    if (got == 0) break;
  }
  return bytes;
}

// A part smaller than this is not read ahead on a second thread.
constexpr uint64_t kPrefetchFrom = 256 * 1024;

// A deflated part no larger than this is inflated in one step even when the budget can fail: the
// step takes a few milliseconds at most, so a deadline or a cancellation is still noticed promptly.
constexpr uint64_t kWholeInflateWithChecks = 8 * 1024 * 1024;

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The raw data of a plain deflated entry that is inflated in one step, with what it must inflate to.
struct PackedEntry {
  LargePageText packed;
  uint64_t size = 0;
  uint32_t crc = 0;
};

// The entry opened for its raw data, when it is a plain deflated one that read_entry inflates in one
// step under this budget (else nothing: the streaming read serves it).
struct RawEntry {
  std::unique_ptr<EntryReader> reader;
  zip_uint64_t size = 0;
  zip_uint64_t comp_size = 0;
  uint32_t crc = 0;
};
std::optional<RawEntry> open_raw_entry(zip_t* zip, uint64_t index, const ReadBudget* budget) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(zip, index, 0, &stat) != 0) return std::nullopt;
  constexpr zip_uint64_t kNeeded = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC |
                                   ZIP_STAT_ENCRYPTION_METHOD;
  if ((stat.valid & kNeeded) != kNeeded) return std::nullopt;
  if (stat.comp_method != ZIP_CM_DEFLATE || stat.encryption_method != ZIP_EM_NONE) return std::nullopt;
  if (stat.size > kPartMaxReadBytes || stat.comp_size > kPartMaxReadBytes) return std::nullopt;
  if (budget != nullptr && budget->has_checks() && stat.size > kWholeInflateWithChecks) return std::nullopt;
  auto reader = std::make_unique<EntryReader>(zip_fopen_index(zip, index, ZIP_FL_COMPRESSED));
  if (reader->get() == nullptr) return std::nullopt;
  return RawEntry{std::move(reader), stat.size, stat.comp_size, stat.crc};
}

// The raw data read out of the opened entry; nothing when it is shorter than declared.
std::optional<PackedEntry> read_raw_entry(const RawEntry& raw) {
  PackedEntry entry{LargePageText(), raw.size, raw.crc};
  entry.packed.resize_and_overwrite(static_cast<size_t>(raw.comp_size), [&](char* data, size_t n) {
    const zip_int64_t got = zip_fread(raw.reader->get(), data, n);
    return got < 0 ? size_t{0} : static_cast<size_t>(got);
  });
  if (entry.packed.size() != raw.comp_size) return std::nullopt;
  return entry;
}

// The data inflated into a text of exactly the declared size, its CRC-32 checked; nothing when it
// does not inflate to that size with that checksum. Touches no archive, so any thread may run it.
template <class Text>
std::optional<Text> inflate_packed(const PackedEntry& entry) {
  const std::unique_ptr<libdeflate_decompressor, DecompressorFree> inflater(libdeflate_alloc_decompressor());
  if (!inflater) return std::nullopt;
  Text bytes;
  libdeflate_result result = LIBDEFLATE_BAD_DATA;
  size_t produced = 0;
  bytes.resize_and_overwrite(static_cast<size_t>(entry.size), [&](char* data, size_t n) {
    advise_large_pages(data, n);
    result = libdeflate_deflate_decompress(inflater.get(), entry.packed.data(), entry.packed.size(), data, n, &produced);
    return result == LIBDEFLATE_SUCCESS ? produced : size_t{0};
  });
  if (result != LIBDEFLATE_SUCCESS || produced != entry.size) return std::nullopt;
  if (libdeflate_crc32(0, bytes.data(), bytes.size()) != entry.crc) return std::nullopt;
  return bytes;
}

// The whole entry inflated in one step into a text of exactly its declared size, its CRC-32
// checked. Nothing when the entry is not a plain deflated one, or when its data does not inflate to
// exactly the declared size with the declared checksum: the streaming read then serves it and
// reports whatever is wrong with it in its own words. The budget is polled once the entry is open and
// after it is inflated, as the streaming read polls around its chunks.
template <class Text>
Result<std::optional<Text>> inflate_whole_entry(zip_t* zip, uint64_t index, const ReadBudget* budget) {
  const std::optional<RawEntry> raw = open_raw_entry(zip, index, budget);
  if (!raw) return std::nullopt;
  if (auto polled = poll(budget); !polled) return fail(std::move(polled.error()));
  const std::optional<PackedEntry> packed = read_raw_entry(*raw);
  if (!packed) return std::nullopt;
  std::optional<Text> bytes = inflate_packed<Text>(*packed);
  if (!bytes) return std::nullopt;
  if (auto polled = poll(budget); !polled) return fail(std::move(polled.error()));
  return bytes;
}

// The entry's bytes: inflated in one step where that serves, else read in chunks as they stream.
template <class Text = std::string>
Result<Text> read_entry(zip_t* zip, uint64_t index, std::string_view name, const ReadBudget* budget, bool* opened) {
  *opened = true;
  Result<std::optional<Text>> whole = inflate_whole_entry<Text>(zip, index, budget);
  if (!whole) return fail(std::move(whole.error()));
  if (*whole) return std::move(**whole);
  EntryReader entry(zip_fopen_index(zip, index, 0));
  if (entry.get() == nullptr) {
    *opened = false;
    return fail(fmt::format("{}: {}", name, archive_error_text(zip)));
  }
  return read_entry_bytes<Text>(entry, declared_size(zip, index), budget);
}

// Bytes checked as UTF-8 between two budget polls. The check is a pass over the whole part once it
// is read: over a part of a hundred megabytes or more that is tens of milliseconds on its own.
constexpr size_t kUtf8CheckPiece = size_t{4} << 20;

Result<bool> valid_utf8_between_polls(std::string_view bytes, const ReadBudget* budget) {
  if (budget == nullptr || !budget->has_checks() || bytes.size() <= kUtf8CheckPiece) return is_valid_utf8(bytes);
  Utf8PieceCheck check;
  for (size_t at = 0; at < bytes.size(); at += kUtf8CheckPiece) {
    if (auto polled = poll(budget); !polled) return fail(std::move(polled.error()));
    if (!check.feed(bytes.substr(at, kUtf8CheckPiece))) return false;
  }
  return check.finish();
}

template <class Text = std::string>
Result<Text> read_part(const PackageArchive& archive, std::string_view name, const ReadBudget* budget) {
  const std::optional<uint64_t> index = archive.find(name);
  if (!index) return fail(fmt::format("{}: {}", name, kMsgPartNotFound));
  bool opened = true;
  Result<Text> bytes = read_entry<Text>(archive.handle(), *index, name, budget, &opened);
  if (!bytes) return bytes;
  // Data that inflates to more or less than the directory declared is a damaged entry: the limits
  // checked before reading were checked against the declared size.
  if (auto sized = check_entry_size(name, bytes->size(), declared_size(archive.handle(), *index)); !sized) {
    return fail(std::move(sized.error()));
  }
  Result<bool> utf8 = valid_utf8_between_polls(*bytes, budget);
  if (!utf8) return fail(std::move(utf8.error()));
  if (!*utf8) return fail(kMsgPartNotUtf8);
  return bytes;
}

// The check polls the budget, when one is given, as the read did: a shared strings part of a
// hundred megabytes is checked in about a second.
Result<std::string> validated(Result<std::string> text, std::string_view name, XmlCountLimits limits,
                              const ReadBudget* budget) {
  if (!text) return text;
  if (auto checked = xml_validate_document(name, *text, limits, [budget] { return poll(budget); }); !checked) {
    return fail(std::move(checked.error()));
  }
  return text;
}

}  // namespace

PackageArchive::PackageArchive(zip_t* zip, std::unique_ptr<std::string> bytes) : zip_(zip), bytes_(std::move(bytes)) {}

PackageArchive::PackageArchive(PackageArchive&& other) noexcept
    : zip_(std::exchange(other.zip_, nullptr)), bytes_(std::move(other.bytes_)), identity_(other.identity_) {}

PackageArchive& PackageArchive::operator=(PackageArchive&& other) noexcept {
  if (this != &other) {
    if (zip_ != nullptr) zip_discard(zip_);
    zip_ = std::exchange(other.zip_, nullptr);
    bytes_ = std::move(other.bytes_);
    identity_ = other.identity_;
  }
  return *this;
}

namespace {

uint64_t little_endian(const unsigned char* p, size_t bytes) {
  uint64_t n = 0;
  for (size_t i = bytes; i-- > 0;) n = (n << 8) | p[i];
  return n;
}

}  // namespace

std::optional<uint64_t> declared_entry_count(FILE* file) {
  // The end record (22 bytes and a comment of at most 65,535) closes the archive; a count of 0xFFFF
  // sends the reader on to the ZIP64 end record, whose locator stands right before it.
  constexpr long kEndRecord = 22;
  constexpr long kTail = kEndRecord + 65'535;
  if (std::fseek(file, 0, SEEK_END) != 0) return std::nullopt;
  const long size = std::ftell(file);
  if (size < kEndRecord) {
    std::rewind(file);
    return std::nullopt;
  }
  const long tail = std::min(size, kTail);
  std::string bytes(static_cast<size_t>(tail), '\0');
  std::optional<uint64_t> count;
  if (std::fseek(file, size - tail, SEEK_SET) == 0 && std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size()) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t at = bytes.size() - kEndRecord + 1; at-- > 0;) {
      if (std::memcmp(data + at, "PK\x05\x06", 4) != 0) continue;
      count = little_endian(data + at + 10, 2);
      if (*count == 0xFFFF && at >= 20 && std::memcmp(data + at - 20, "PK\x06\x07", 4) == 0) {
        const uint64_t offset = little_endian(data + at - 20 + 8, 8);
        unsigned char record[40];
        if (offset <= static_cast<uint64_t>(size) - sizeof record &&
            std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0 &&
            std::fread(record, 1, sizeof record, file) == sizeof record && std::memcmp(record, "PK\x06\x06", 4) == 0) {
          count = little_endian(record + 32, 8);
        }
      }
      break;
    }
  }
  std::rewind(file);
  return count;
}

PackageArchive::~PackageArchive() {
  // Read only: discarding never writes anything back.
  if (zip_ != nullptr) zip_discard(zip_);
}

Result<PackageArchive> PackageArchive::open_file(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return fail(os_failure_text(errno, path));
  std::optional<FileIdentity> identity;
  if (struct stat st; ::fstat(::fileno(file), &st) == 0) {
    // A directory opens for reading here; the archive library would only call it unsupported.
    if (S_ISDIR(st.st_mode)) {
      std::fclose(file);
      return fail(os_failure_text(EISDIR, path));
    }
    identity = file_identity_of(st);
  }
  // The archive library reads the whole entry list when it opens an archive, with no deadline to
  // stop it: a list far past the entry limit is refused from its declared count first.
  if (const std::optional<uint64_t> declared = declared_entry_count(file); declared && *declared > kZipMaxEntries) {
    std::fclose(file);
    return fail(msg_zip_too_many_entries(*declared));
  }
  zip_error_t error;
  zip_error_init(&error);
  // The source owns the file from here on and closes it when it is freed.
  zip_source_t* source = zip_source_filep_create(file, 0, -1, &error);
  if (source == nullptr) {
    std::fclose(file);
    return fail(zip_error_text(error));
  }
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (zip == nullptr) {
    zip_source_free(source);
    return fail(zip_error_text(error));
  }
  zip_error_fini(&error);
  PackageArchive archive(zip, nullptr);
  archive.identity_ = identity;
  return archive;
}

Result<PackageArchive> PackageArchive::open_bytes(std::string bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The archive object owns the bytes on the heap, so they stay where libzip reads them when the
  // object moves.
  PackageArchive archive(nullptr, std::make_unique<std::string>(std::move(bytes)));
  zip_source_t* source = zip_source_buffer_create(archive.bytes_->data(), archive.bytes_->size(), 0, &error);
  if (source == nullptr) return fail(zip_error_text(error));
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (zip == nullptr) {
    zip_source_free(source);
    return fail(zip_error_text(error));
  }
  zip_error_fini(&error);
  archive.zip_ = zip;
  return archive;
}

std::optional<FileIdentity> PackageArchive::identity_with_content() const {
  if (!identity_) return std::nullopt;
  FileIdentity identity = *identity_;
  uint64_t h = 14695981039346656037ull;  // FNV-1a over the fields, entry after entry
  const auto mix = [&h](const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
      h ^= bytes[i];
      h *= 1099511628211ull;
    }
  };
  const uint64_t count = entry_count();
  mix(&count, sizeof count);
  for (uint64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_, i, 0, &st) != 0) {
      mix("?", 1);
      continue;
    }
    if ((st.valid & ZIP_STAT_NAME) != 0 && st.name != nullptr) mix(st.name, std::strlen(st.name) + 1);
    const uint64_t fields[] = {(st.valid & ZIP_STAT_CRC) != 0 ? uint64_t{st.crc} : ~uint64_t{0},
                               (st.valid & ZIP_STAT_SIZE) != 0 ? uint64_t{st.size} : ~uint64_t{0},
                               (st.valid & ZIP_STAT_COMP_SIZE) != 0 ? uint64_t{st.comp_size} : ~uint64_t{0}};
    mix(fields, sizeof fields);
  }
  // 0 stands for "no fingerprint taken".
  identity.content = h == 0 ? 1 : h;
  return identity;
}

uint64_t PackageArchive::entry_count() const {
  const zip_int64_t n = zip_get_num_entries(zip_, 0);
  return n < 0 ? 0 : static_cast<uint64_t>(n);
}

std::optional<uint64_t> PackageArchive::find(std::string_view name) const {
  // libzip looks names up as C strings; a name with a NUL byte names no entry.
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string key(name);
  const zip_int64_t index = zip_name_locate(zip_, key.c_str(), 0);
  if (index < 0) return std::nullopt;
  return static_cast<uint64_t>(index);
}

std::string msg_zip_too_many_entries(uint64_t count) {
  return fmt::format("ZIP archive has too many entries ({}; maximum is {})", count, kZipMaxEntries);
}
std::string msg_zip_duplicate_entry(std::string_view name) {
  return fmt::format("ZIP archive is damaged: duplicate entry name: {}", name);
}
std::string msg_zip_unsafe_path(std::string_view name) { return fmt::format("ZIP entry has an unsafe path: {}", name); }
std::string msg_zip_entry_too_large(std::string_view name, uint64_t size, uint64_t maximum) {
  return fmt::format("ZIP entry is too large: {} ({} bytes; maximum is {})", name, size, maximum);
}
std::string msg_zip_total_too_large(uint64_t total, uint64_t maximum) {
  return fmt::format("ZIP archive expands beyond the maximum size ({} bytes; maximum is {})", total, maximum);
}
std::string msg_zip_ratio_too_high(std::string_view name, uint64_t ratio) {
  return fmt::format("ZIP entry has an excessive compression ratio: {} ({}:1; maximum is {}:1)", name, ratio,
                     kZipMaxCompressionRatio);
}
std::string msg_zip_entry_truncated(std::string_view name, uint64_t read, uint64_t declared) {
  return fmt::format("ZIP entry was truncated: {} ({} of {} bytes)", name, read, declared);
}

std::string msg_zip_entry_overrun(std::string_view name, uint64_t declared) {
  return fmt::format("ZIP entry inflates past its declared size: {} ({} bytes declared)", name, declared);
}

Result<void> check_entry_size(std::string_view name, uint64_t read, uint64_t declared) {
  if (read > declared) return fail(msg_zip_entry_overrun(name, declared));
  if (read < declared) return fail(msg_zip_entry_truncated(name, read, declared));
  return {};
}

bool is_unsafe_entry_name(std::string_view name) {
  if (!name.empty() && (name[0] == '\\' || name[0] == '/')) return true;
  if (name.find('\0') != std::string_view::npos) return true;
  size_t start = 0;
  for (;;) {
    const size_t slash = name.find('/', start);
    const std::string_view piece = name.substr(start, slash == std::string_view::npos ? name.size() - start : slash - start);
    if (piece == "..") return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

Result<void> zip_preflight(const PackageArchive& archive, ReadBudget& budget, std::optional<ZipLargeEntry> large) {
  if (auto polled = check_read_budget(budget); !polled) return polled;
  const uint64_t count = archive.entry_count();
  if (count > kZipMaxEntries) return fail(msg_zip_too_many_entries(count));
  const uint64_t large_max = large ? std::max(large->max_bytes, kZipMaxEntryBytes) : kZipMaxEntryBytes;
  const uint64_t total_max = large_max - kZipMaxEntryBytes > UINT64_MAX - kZipMaxTotalBytes
                                 ? UINT64_MAX
                                 : kZipMaxTotalBytes + (large_max - kZipMaxEntryBytes);
  uint64_t total = 0;
  // Parts are looked up by their normalised name; two entries that normalise alike would leave the
  // choice between them to the archive library.
  FlatSet<std::string> names;
  names.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    if (auto polled = check_read_budget(budget); !polled) return polled;
    Result<EntryInfo> entry = open_entry_metadata(archive.handle(), i);
    if (!entry) return fail(std::move(entry.error()));
    if (auto polled = check_read_budget(budget); !polled) return polled;
    if (auto charged = charge_entry_work(budget, entry->name, entry->size); !charged) return charged;
    if (is_unsafe_entry_name(entry->name)) return fail(msg_zip_unsafe_path(entry->name));
    // Part names are compared without regard to letter case: "xl/Workbook.xml" and "xl/workbook.xml"
    // name one part, and which of the two a reader took would depend on how it looks names up.
    if (!names.insert(ascii_lower(normalize_part_path(entry->name))).second) {
      return fail(msg_zip_duplicate_entry(entry->name));
    }
    const uint64_t entry_max = large && entry->name == large->name ? large_max : kZipMaxEntryBytes;
    if (entry->size > entry_max) return fail(msg_zip_entry_too_large(entry->name, entry->size, entry_max));
    if (entry->size > std::numeric_limits<uint64_t>::max() - total) return fail(kMsgZipTotalOverflow);
    total += entry->size;
    if (total > total_max) return fail(msg_zip_total_too_large(total, total_max));
    if (entry->compressed_size != 0) {
      const uint64_t ratio = entry->size / entry->compressed_size;
      if (ratio > kZipMaxCompressionRatio) return fail(msg_zip_ratio_too_high(entry->name, ratio));
    }
  }
  return {};
}

Result<void> zip_preflight_default_budget(const PackageArchive& archive) {
  ReadBudget budget = default_read_budget();
  return zip_preflight(archive, budget);
}

Result<std::string> read_part_text(const PackageArchive& archive, std::string_view name, const ReadBudget& budget) {
  return read_part(archive, name, &budget);
}

Result<std::string> read_validated_part(const PackageArchive& archive, std::string_view name,
                                        const ReadBudget& budget, XmlCountLimits limits) {
  return validated(read_part(archive, name, &budget), name, limits, &budget);
}

Result<std::string> stream_read_validated_part(const PackageArchive& archive, std::string_view name,
                                               XmlCountLimits limits) {
  return validated(read_part(archive, name, nullptr), name, limits, nullptr);
}

Result<std::optional<std::string>> read_package_part(const PackageArchive& archive, std::string_view name) {
  const std::optional<uint64_t> index = archive.find(name);
  if (!index) return std::optional<std::string>();
  const uint64_t declared = declared_size(archive.handle(), *index);
  bool opened = true;
  Result<std::string> bytes = read_entry(archive.handle(), *index, name, nullptr, &opened);
  if (!opened) return std::optional<std::string>();
  if (!bytes) return fail(std::move(bytes.error()));
  if (auto sized = check_entry_size(name, bytes->size(), declared); !sized) return fail(std::move(sized.error()));
  return std::optional<std::string>(std::move(*bytes));
}

Result<std::optional<std::string>> read_package_part_at_path(const std::string& path, std::string_view name) {
  Result<PackageArchive> archive = PackageArchive::open_file(path);
  if (!archive) return fail(std::move(archive.error()));
  if (auto checked = zip_preflight_default_budget(*archive); !checked) return fail(std::move(checked.error()));
  return read_package_part(*archive, name);
}

bool archive_has_part(const PackageArchive& archive, std::string_view name) { return archive.has_part(name); }

Result<std::string> entry_name_at(const PackageArchive& archive, uint64_t index) {
  Result<EntryInfo> entry = open_entry_metadata(archive.handle(), index);
  if (!entry) return fail(std::move(entry.error()));
  return std::move(entry->name);
}

Result<EntryBytes> read_entry_at(const PackageArchive& archive, uint64_t index) {
  const char* name = zip_get_name(archive.handle(), index, 0);
  if (name == nullptr) return fail(archive_error_text(archive.handle()));
  bool opened = true;
  Result<std::string> bytes = read_entry(archive.handle(), index, name, nullptr, &opened);
  if (!bytes) return fail(std::move(bytes.error()));
  return EntryBytes{std::move(*bytes), declared_size(archive.handle(), index)};
}

PartChunks::~PartChunks() {
  if (file_ != nullptr) zip_fclose(file_);
}

Result<void> PartChunks::open(const PackageArchive& archive, std::string_view name) {
  name_ = std::string(name);
  const std::optional<uint64_t> index = archive.find(name);
  if (!index) return fail(fmt::format("{}: {}", name, kMsgPartNotFound));
  declared_ = declared_size(archive.handle(), *index);
  file_ = zip_fopen_index(archive.handle(), *index, 0);
  if (file_ == nullptr) return fail(fmt::format("{}: {}", name, archive_error_text(archive.handle())));
  buffer_.resize(static_cast<size_t>(kReadChunk / 4));
  return {};
}

Result<std::string_view> PartChunks::next() {
  for (;;) {
    // Never more than one byte past the declared size, as a whole read.
    const uint64_t room = declared_ + 1 - std::min(read_, declared_ + 1);
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer_.size(), std::max<uint64_t>(room, 1)));
    const zip_int64_t n = zip_fread(file_, buffer_.data(), want);
    if (n < 0) {
      if (zip_error_code_system(zip_file_get_error(file_)) == EINTR) continue;
      return fail(zip_file_strerror(file_));
    }
    read_ += static_cast<uint64_t>(n);
    if (read_ > declared_ || n == 0) {
      if (auto sized = check_entry_size(name_, read_, declared_); !sized) return fail(std::move(sized.error()));
    }
    return std::string_view(buffer_.data(), static_cast<size_t>(n));
  }
}

// What the second thread hands back: the text, and whether it is valid UTF-8; nothing when the data
// does not inflate as declared.
struct PartPrefetch::Work {
  std::string name;
  std::future<std::optional<std::pair<LargePageText, bool>>> text;
};

PartPrefetch::PartPrefetch() = default;
PartPrefetch::~PartPrefetch() = default;
PartPrefetch::PartPrefetch(PartPrefetch&&) noexcept = default;
PartPrefetch& PartPrefetch::operator=(PartPrefetch&&) noexcept = default;

PartPrefetch PartPrefetch::start(const PackageArchive& archive, std::string_view name, const ReadBudget& budget) {
  PartPrefetch prefetch;
  const std::optional<uint64_t> index = archive.find(name);
  if (!index) return prefetch;
  try {
    const std::optional<RawEntry> raw = open_raw_entry(archive.handle(), *index, &budget);
    // A small part is inflated sooner than a thread starts (the first thread of a process costs a
    // millisecond or more): take() reads it.
    if (!raw || raw->size < kPrefetchFrom) return prefetch;
    std::optional<PackedEntry> packed = read_raw_entry(*raw);
    if (!packed) return prefetch;
    auto work = std::make_unique<Work>();
    work->name = std::string(name);
    auto shared = std::make_shared<PackedEntry>(std::move(*packed));
    work->text = run_on_second_thread([shared]() -> std::optional<std::pair<LargePageText, bool>> {
      std::optional<LargePageText> bytes = inflate_packed<LargePageText>(*shared);
      if (!bytes) return std::nullopt;
      const bool utf8 = is_valid_utf8(*bytes);
      return std::make_pair(std::move(*bytes), utf8);
    });
    prefetch.work_ = std::move(work);
  } catch (const std::bad_alloc&) {
    // Without the memory to read ahead, take() reads the part when it is asked for.
  }
  return prefetch;
}

Result<LargePageText> PartPrefetch::take(const PackageArchive& archive, std::string_view name,
                                         const ReadBudget& budget) {
  std::unique_ptr<Work> work = std::move(work_);
  if (!work || work->name != name) return read_part<LargePageText>(archive, name, &budget);
  // The polls of the one-step read: once the entry is open, and once it is inflated.
  if (auto polled = poll(&budget); !polled) return fail(std::move(polled.error()));
  std::optional<std::pair<LargePageText, bool>> text = work->text.get();
  // Data that does not inflate as declared is read again in chunks, which report what is wrong.
  if (!text) return read_part<LargePageText>(archive, name, &budget);
  if (auto polled = poll(&budget); !polled) return fail(std::move(polled.error()));
  if (!text->second) return fail(kMsgPartNotUtf8);
  return std::move(text->first);
}

}  // namespace vorpane
