// A workbook package (a ZIP archive) opened for reading, its preflight, and reading parts out of it.
//
// The preflight walks the central directory and every entry's header, never entry data, and refuses
// archives with too many entries, oversized or over-compressed entries, names that climb out of the
// archive root, or two entries of one name (after normalisation), before anything is decompressed.
// Parts are then read by exact name (byte for byte, letter case included) into UTF-8 text, polling
// the read budget between chunks.
//
// ZIP access goes through libzip; an archive is opened from a file or from bytes in memory.
#pragma once

#include "reader/read_options.h"
#include "reader/xml/xml_validator.h"
#include "types/file_identity.h"
#include "types/memory_advice.h"
#include "types/result.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct zip zip_t;
struct zip_file;

namespace vorpane {

inline constexpr uint64_t kZipMaxEntries = 10'000;
inline constexpr uint64_t kZipMaxEntryBytes = 268'435'456;
inline constexpr uint64_t kZipMaxTotalBytes = 1'073'741'824;
inline constexpr uint64_t kZipMaxCompressionRatio = 1'000;
inline constexpr uint64_t kPartMaxReadBytes = 268'435'456;

inline constexpr char kMsgPartNotFound[] = "specified file not found in archive";
inline constexpr char kMsgPartNotUtf8[] = "stream did not contain valid UTF-8";
inline constexpr char kMsgZipTotalOverflow[] = "ZIP archive uncompressed size overflows u64";

class PackageArchive {
 public:
  PackageArchive(PackageArchive&& other) noexcept;
  PackageArchive& operator=(PackageArchive&& other) noexcept;
  PackageArchive(const PackageArchive&) = delete;
  PackageArchive& operator=(const PackageArchive&) = delete;
  ~PackageArchive();

  // Opens the file (failure: the operating system's text), then the archive on it (failure: the
  // archive reader's text).
  static Result<PackageArchive> open_file(const std::string& path);
  // An archive held in memory; the archive keeps the bytes.
  static Result<PackageArchive> open_bytes(std::string bytes);

  [[nodiscard]] uint64_t entry_count() const;
  // The index of the entry whose name equals `name` exactly, or nothing.
  [[nodiscard]] std::optional<uint64_t> find(std::string_view name) const;
  [[nodiscard]] bool has_part(std::string_view name) const { return find(name).has_value(); }

  [[nodiscard]] zip_t* handle() const { return zip_; }
  // The identity of the file the archive was opened on, taken from the open file itself (so it is
  // the file that is read, whatever happens at its path later); none for an archive in memory.
  [[nodiscard]] const std::optional<FileIdentity>& identity() const { return identity_; }
  // The same with its content fingerprint: a hash of every entry's name, CRC-32 and sizes as the
  // central directory gives them, so that a file rewritten in place keeping its size, inode and
  // times is still told apart from the one loaded. None for an archive in memory.
  [[nodiscard]] std::optional<FileIdentity> identity_with_content() const;

 private:
  PackageArchive(zip_t* zip, std::unique_ptr<std::string> bytes);

  zip_t* zip_ = nullptr;
  std::unique_ptr<std::string> bytes_;  // the archive itself, for one opened from memory
  std::optional<FileIdentity> identity_;
};

// The entry count the archive's end record declares (its ZIP64 record's when it has one), read from
// the end of the open file, which is left at its start; none when no end record is found.
std::optional<uint64_t> declared_entry_count(FILE* file);

// "ZIP archive has too many entries ({}; maximum is {})" and the other preflight messages.
std::string msg_zip_too_many_entries(uint64_t count);
std::string msg_zip_unsafe_path(std::string_view name);
// "ZIP archive is damaged: duplicate entry name: {}" with the second entry's name as written.
std::string msg_zip_duplicate_entry(std::string_view name);
std::string msg_zip_entry_too_large(std::string_view name, uint64_t size, uint64_t maximum = kZipMaxEntryBytes);
std::string msg_zip_total_too_large(uint64_t total, uint64_t maximum = kZipMaxTotalBytes);
std::string msg_zip_ratio_too_high(std::string_view name, uint64_t ratio);
std::string msg_zip_entry_truncated(std::string_view name, uint64_t read, uint64_t declared);
// "ZIP entry inflates past its declared size: {} ({} bytes declared)".
std::string msg_zip_entry_overrun(std::string_view name, uint64_t declared);
// An entry read whole, or to its end, must have given exactly the size it declares: fewer bytes are
// a truncated entry, more an entry that inflates past its declaration (read stops one byte past it).
Result<void> check_entry_size(std::string_view name, uint64_t read, uint64_t declared);

// Whether an entry name may not be extracted safely: a leading '/' or '\', a ".." piece between
// slashes, or a NUL byte.
bool is_unsafe_entry_name(std::string_view name);

// One entry that may inflate past kZipMaxEntryBytes, to `max_bytes` (the content part of an .ods
// file, which holds every sheet, under a limit set from the read's cell budget); the archive total
// may pass kZipMaxTotalBytes by as much.
struct ZipLargeEntry {
  std::string_view name;
  uint64_t max_bytes = kZipMaxEntryBytes;
};

// Checks every entry against the archive limits and charges its work to the budget.
Result<void> zip_preflight(const PackageArchive& archive, ReadBudget& budget,
                           std::optional<ZipLargeEntry> large = std::nullopt);
Result<void> zip_preflight_default_budget(const PackageArchive& archive);

// The part as UTF-8 text, polling the budget before and after every chunk that is decompressed.
Result<std::string> read_part_text(const PackageArchive& archive, std::string_view name, const ReadBudget& budget);
// read_part_text, then the well-formedness check of the text (with more elements and attributes
// allowed than a part holds by default when `limits` say so).
Result<std::string> read_validated_part(const PackageArchive& archive, std::string_view name,
                                        const ReadBudget& budget, XmlCountLimits limits = {});
// The same without any budget poll.
Result<std::string> stream_read_validated_part(const PackageArchive& archive, std::string_view name,
                                               XmlCountLimits limits = {});

// The bytes of one part of an archive that passed its preflight: nothing when the part is absent or
// cannot be opened, a message when reading fails or delivers another size than the one declared.
Result<std::optional<std::string>> read_package_part(const PackageArchive& archive, std::string_view name);
// Opens the file, runs the preflight under the default budget and reads one part as above.
Result<std::optional<std::string>> read_package_part_at_path(const std::string& path, std::string_view name);

bool archive_has_part(const PackageArchive& archive, std::string_view name);

// A part inflated on a second thread while the caller goes on with other parts. The archive itself
// is read on the caller's thread only (the archive reader serves one thread at a time): start() reads
// the part's raw data, the second thread inflates it and checks it.
class PartPrefetch {
 public:
  PartPrefetch();
  ~PartPrefetch();  // waits for the second thread
  PartPrefetch(PartPrefetch&&) noexcept;
  PartPrefetch& operator=(PartPrefetch&&) noexcept;

  // Starts on a part that read_part_text would inflate in one step under this budget; on any other
  // (absent, stored, encrypted, too large to inflate between two polls, or too small to be worth a
  // thread) nothing starts. Never fails.
  static PartPrefetch start(const PackageArchive& archive, std::string_view name, const ReadBudget& budget);
  // What read_part_text(archive, name, budget) gives, polling the budget where it polls: the text
  // read ahead, or, when nothing was started for that name or the data does not inflate as
  // declared, the part read now. The text lies on large pages (a worksheet is the largest buffer of a
  // load).
  Result<LargePageText> take(const PackageArchive& archive, std::string_view name, const ReadBudget& budget);

 private:
  struct Work;
  std::unique_ptr<Work> work_;
};

// A part read in chunks as it inflates (a worksheet streamed row by row), held to its declared size
// as a whole read is: the read that passes the declared size, or the end short of it, fails with
// check_entry_size's message.
class PartChunks {
 public:
  PartChunks() = default;
  PartChunks(const PartChunks&) = delete;
  PartChunks& operator=(const PartChunks&) = delete;
  ~PartChunks();
  Result<void> open(const PackageArchive& archive, std::string_view name);
  // The next chunk; empty at the end of the part.
  Result<std::string_view> next();

 private:
  zip_file* file_ = nullptr;
  std::string name_;
  std::string buffer_;
  uint64_t declared_ = 0;
  uint64_t read_ = 0;
};

// Entry `index` by position: its name (the archive reader's text when the entry cannot be opened),
// and its bytes decompressed to the end or to kPartMaxReadBytes, with the size it declares.
struct EntryBytes {
  std::string bytes;
  uint64_t declared_size = 0;
};
Result<std::string> entry_name_at(const PackageArchive& archive, uint64_t index);
Result<EntryBytes> read_entry_at(const PackageArchive& archive, uint64_t index);

}  // namespace vorpane
