/*
 * Collects entries for a ZIP archive that libzip builds in a memory buffer, then hands out the
 * bytes. Entries queued by add are read and compressed only when finish closes the archive, so
 * their data has to stay in place until then. A null archive_ marks an object that is finished or
 * moved from, and both add and finish refuse it.
 */
#include "writer/memory_zip.h"

#include <zip.h>

#include <algorithm>
#include <utility>

namespace vorpane {
namespace {

// DOS date of 1980-01-01 (day 1, month 1, year 0 from 1980) and time 00:00:00.
constexpr zip_uint16_t kDosDate = 33;
constexpr zip_uint16_t kDosTime = 0;

// The text is copied first because zip_error_fini frees the storage the message may point into.
std::string take_error_text(zip_error_t& error) {
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

Result<MemoryZip> MemoryZip::create() {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (target == nullptr) return fail(take_error_text(error));
  // One reference for the archive (released when it closes), one for us to read the bytes after.
  zip_source_keep(target);
  zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    // A failed open takes over no reference, so both are dropped here: the one from creation and
    // the one from zip_source_keep.
    zip_source_free(target);
    zip_source_free(target);
    return fail(take_error_text(error));
  }
  zip_error_fini(&error);
  return MemoryZip(archive, target);
}

// The handles are nulled in the source so that its destructor releases nothing. Moving the deque
// leaves its strings at their addresses, which libzip still points to.
MemoryZip::MemoryZip(MemoryZip&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)),
      target_(std::exchange(other.target_, nullptr)),
      data_(std::move(other.data_)) {}

MemoryZip::~MemoryZip() {
  // Discarding writes nothing out; it runs while data_ is still alive, since members are destroyed
  // after this body.
  if (archive_ != nullptr) zip_discard(archive_);
  if (target_ != nullptr) zip_source_free(target_);
}

Result<void> MemoryZip::add(std::string_view name, std::string data, ZipCompression compression) {
  if (archive_ == nullptr) return fail("archive is already finished");
  // A deque doesn't move its elements when it grows at the end, so even short strings, held inside
  // the string object, keep their address.
  const std::string& bytes = data_.emplace_back(std::move(data));
  zip_source_t* source = zip_source_buffer(archive_, bytes.data(), bytes.size(), 0);
  if (source == nullptr) return fail(zip_strerror(archive_));
  const std::string entry_name(name);
  const zip_int64_t index = zip_file_add(archive_, entry_name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // libzip owns the source only once zip_file_add succeeds.
    zip_source_free(source);
    return fail(zip_strerror(archive_));
  }
  const auto entry = static_cast<zip_uint64_t>(index);
  const zip_int32_t method = compression == ZipCompression::Stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
  // Level 0 asks libzip for the method's default.
  const zip_uint32_t level = compression == ZipCompression::DeflatedFastest ? 1 : 0;
  if (zip_set_file_compression(archive_, entry, method, level) != 0 ||
      zip_file_set_dostime(archive_, entry, kDosTime, kDosDate, 0) != 0) {
    return fail(zip_strerror(archive_));
  }
  return {};
}

Result<std::string> MemoryZip::finish() {
  std::string bytes;
  if (auto ok = finish([&](std::string_view piece) -> Result<void> {
        bytes.append(piece);
        return {};
      });
      !ok) {
    return fail(std::move(ok.error()));
  }
  return bytes;
}

Result<void> MemoryZip::finish(const std::function<Result<void>(std::string_view)>& sink) {
  if (archive_ == nullptr) return fail("archive is already finished");
  if (zip_close(archive_) != 0) {
    // A failed zip_close leaves the archive open, so its message is copied before the discard
    // frees it.
    std::string text = zip_strerror(archive_);
    zip_discard(archive_);
    archive_ = nullptr;
    return fail(std::move(text));
  }
  // A successful zip_close has freed the handle; clearing it now keeps the destructor from
  // discarding it again if a later step fails.
  archive_ = nullptr;
  data_.clear();

  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(target_, &stat) != 0 || zip_source_open(target_) != 0) {
    return fail(zip_error_strerror(zip_source_error(target_)));
  }
  // Pieces are at most 1 MiB: an archive of 2.5 MiB reaches the sink in three.
  std::string piece(static_cast<size_t>(std::min<zip_uint64_t>(stat.size, 1 << 20)), '\0');
  zip_uint64_t total = 0;
  for (;;) {
    const zip_int64_t n = zip_source_read(target_, piece.data(), piece.size());
    if (n < 0) {
      zip_source_close(target_);
      return fail(zip_error_strerror(zip_source_error(target_)));
    }
    if (n == 0) break;
    total += static_cast<zip_uint64_t>(n);
    if (auto ok = sink(std::string_view(piece.data(), static_cast<size_t>(n))); !ok) {
      zip_source_close(target_);
      return ok;
    }
  }
  zip_source_close(target_);
  if (total != stat.size) return fail(zip_error_strerror(zip_source_error(target_)));
  return {};
}

}  // namespace vorpane
