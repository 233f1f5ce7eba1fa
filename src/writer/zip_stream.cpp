#include "writer/zip_stream.h"

#include "reader/part_paths.h"
#include "types/work_meter.h"

#include <fmt/format.h>
#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <tuple>
#include <limits>

namespace vorpane {
namespace {

constexpr size_t kBufferBytes = 65536;
constexpr uint16_t kDosDate1980 = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint16_t kFlagUtf8Name = 0x0800;
constexpr uint16_t kFlagFastestDeflate = 0x0004;  // the deflate option bits for level 1
constexpr uint16_t kVersion = 20;
constexpr uint16_t kMethodStore = 0;
constexpr uint16_t kMethodDeflate = 8;
constexpr size_t kRawCopyChunk = 1 << 20;
constexpr char kMsgZipTooLarge[] = "ZIP package too large (entries and offsets are limited to 4 GiB)";
constexpr char kMsgDeflateFailed[] = "deflate failed";
// A whole entry up to this size is deflated in one call by libdeflate, which is the faster by far
// (some tens of milliseconds for the largest); a larger one by zlib in pieces of the second size,
// between which the save's deadline and cancellation are looked at, and so is a large entry's
// writing to the file.
constexpr size_t kWholeDeflateMaxBytes = size_t{16} << 20;
constexpr size_t kDeflatePieceBytes = size_t{1} << 20;

void le16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void le32(std::string& s, uint64_t v) {
  le16(s, static_cast<uint32_t>(v & 0xFFFF));
  le16(s, static_cast<uint32_t>((v >> 16) & 0xFFFF));
}
bool fits32(uint64_t v) { return v <= std::numeric_limits<uint32_t>::max(); }

uint16_t name_flags(std::string_view name) {
  for (const char c : name) {
    if (static_cast<unsigned char>(c) >= 0x80) return kFlagUtf8Name;
  }
  return 0;
}

// The DOS date and time of a modification time, in local time as the archive reader read it;
// before 1980 (or unknown) it is 1980-01-01 00:00:00.
std::pair<uint16_t, uint16_t> dos_date_time(time_t mtime) {
  tm local{};
  if (localtime_r(&mtime, &local) == nullptr || local.tm_year < 80) return {kDosDate1980, 0};
  const auto date = static_cast<uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  const auto time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  return {date, time};
}

std::string msg_raw_copy_failed(std::string_view name, std::string_view reason) {
  return fmt::format("cannot copy part {}: {}", name, reason);
}

}  // namespace

ZipStreamWriter::ZipStreamWriter(TempOutput& out) : out_(out) {
  buffer_.reserve(kBufferBytes);
  chunk_.resize(kBufferBytes);
}

ZipStreamWriter::~ZipStreamWriter() {
  if (z_ != nullptr) {
    deflateEnd(z_);
    delete z_;
  }
  if (z_fast_ != nullptr) {
    deflateEnd(z_fast_);
    delete z_fast_;
  }
  if (compressor_ != nullptr) libdeflate_free_compressor(compressor_);
}

Result<void> ZipStreamWriter::flush_buffer() {
  if (buffer_.empty()) return {};
  auto r = out_.write_all(buffer_);
  buffer_.clear();
  return r;
}

Result<void> ZipStreamWriter::put(std::string_view bytes) {
  written_ += bytes.size();
  if (buffer_.size() + bytes.size() > kBufferBytes) {
    if (auto r = flush_buffer(); !r) return r;
    if (bytes.size() >= kBufferBytes) return out_.write_all(bytes);
  }
  buffer_.append(bytes);
  return {};
}

Result<void> ZipStreamWriter::start_entry(Entry e) {
  if (entry_open_) {
    if (auto r = end_entry(); !r) return r;
  }
  if (!fits32(written_)) return std::unexpected(std::string(kMsgZipTooLarge));
  // Every reader, this module's among them, refuses a package holding two entries that name one part
  // (names compared as part names: normalised, escapes decoded, without letter case); a save that
  // would write one fails here instead of publishing a file nothing opens.
  if (!names_.insert(part_name_identity(e.name)).second) {
    return std::unexpected(fmt::format("ZIP entry written twice: {}", e.name));
  }
  e.offset = written_;
  e.flags |= name_flags(e.name);
  const bool descriptor = (e.flags & kFlagDataDescriptor) != 0;
  std::string h;
  h.reserve(30 + e.name.size());
  le32(h, 0x04034b50);
  le16(h, kVersion);
  le16(h, e.flags);
  le16(h, e.method);
  le16(h, e.dos_time);
  le16(h, e.dos_date);
  le32(h, descriptor ? 0 : e.crc);  // a streamed entry has them in its data descriptor
  le32(h, descriptor ? 0 : e.compressed);
  le32(h, descriptor ? 0 : e.size);
  le16(h, static_cast<uint32_t>(e.name.size()));
  le16(h, 0);
  h.append(e.name);
  if (auto r = put(h); !r) return r;
  entries_.push_back(std::move(e));
  return {};
}

Result<void> ZipStreamWriter::begin_entry(std::string_view name) {
  Entry e;
  e.name = std::string(name);
  e.crc = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
  e.flags = kFlagDataDescriptor;
  e.method = kMethodDeflate;
  e.dos_date = kDosDate1980;
  if (auto r = start_entry(std::move(e)); !r) return r;
  if (z_ == nullptr) {
    z_ = new z_stream_s{};
    if (deflateInit2(z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      delete z_;
      z_ = nullptr;
      return std::unexpected(std::string(kMsgDeflateFailed));
    }
  } else if (deflateReset(z_) != Z_OK) {
    return std::unexpected(std::string(kMsgDeflateFailed));
  }
  entry_open_ = true;
  return {};
}

Result<void> ZipStreamWriter::add_entry(std::string_view name, std::string_view text, bool stored) {
  if (!fits32(text.size())) return std::unexpected(std::string(kMsgZipTooLarge));
  Entry e;
  e.name = std::string(name);
  e.crc = static_cast<uint32_t>(libdeflate_crc32(0, text.data(), text.size()));
  e.size = text.size();
  e.dos_date = kDosDate1980;
  std::string_view data = text;
  if (!stored && text.size() > kWholeDeflateMaxBytes) {
    Result<size_t> n = deflate_in_pieces(text);
    if (!n) return fail(std::move(n.error()));
    data = std::string_view(deflated_.data(), *n);
  } else if (!stored) {
    if (compressor_ == nullptr) {
      compressor_ = libdeflate_alloc_compressor(1);
      if (compressor_ == nullptr) return std::unexpected(std::string(kMsgDeflateFailed));
    }
    const size_t bound = libdeflate_deflate_compress_bound(compressor_, text.size());
    // Grown to the largest entry once, so later entries write into memory already touched.
    if (deflated_.size() < bound) deflated_.resize(bound);
    const size_t n = libdeflate_deflate_compress(compressor_, text.data(), text.size(), deflated_.data(), bound);
    if (n == 0) return std::unexpected(std::string(kMsgDeflateFailed));
    data = std::string_view(deflated_.data(), n);
  }
  e.method = stored ? kMethodStore : kMethodDeflate;
  e.flags = stored ? 0 : kFlagFastestDeflate;
  e.compressed = data.size();
  if (auto r = start_entry(std::move(e)); !r) return r;
  // A large entry (a stored worksheet of numbers may be a hundred megabytes) reaches the file a piece
  // at a time, between which a deadline or a cancellation is looked at.
  while (data.size() > kDeflatePieceBytes) {
    if (auto r = put(data.substr(0, kDeflatePieceBytes)); !r) return r;
    data.remove_prefix(kDeflatePieceBytes);
    if (work_must_stop(kDeflatePieceBytes)) return fail(work_stop_message());
  }
  return put(data);
}

Result<size_t> ZipStreamWriter::deflate_in_pieces(std::string_view text) {
  if (z_fast_ == nullptr) {
    z_fast_ = new z_stream_s{};
    if (deflateInit2(z_fast_, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      delete z_fast_;
      z_fast_ = nullptr;
      return fail(kMsgDeflateFailed);
    }
  } else if (deflateReset(z_fast_) != Z_OK) {
    return fail(kMsgDeflateFailed);
  }
  // Grown as the output comes, and kept for the next entry as the whole-entry output is.
  size_t produced = 0;
  while (true) {
    const size_t piece = std::min(text.size(), kDeflatePieceBytes);
    // A large part takes long to deflate: a deadline or a cancellation stops the save between pieces.
    if (work_must_stop(piece)) return fail(work_stop_message());
    const int flush = piece == text.size() ? Z_FINISH : Z_NO_FLUSH;
    z_fast_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z_fast_->avail_in = static_cast<uInt>(piece);
    int rc = Z_OK;
    do {
      if (deflated_.size() - produced < kDeflatePieceBytes) deflated_.resize(produced + 2 * kDeflatePieceBytes);
      z_fast_->next_out = reinterpret_cast<Bytef*>(deflated_.data() + produced);
      z_fast_->avail_out = static_cast<uInt>(deflated_.size() - produced);
      rc = deflate(z_fast_, flush);
      if (rc == Z_STREAM_ERROR) return fail(kMsgDeflateFailed);
      produced = static_cast<size_t>(reinterpret_cast<char*>(z_fast_->next_out) - deflated_.data());
    } while (flush == Z_FINISH ? rc != Z_STREAM_END : z_fast_->avail_in != 0 || z_fast_->avail_out == 0);
    text.remove_prefix(piece);
    if (flush == Z_FINISH) return produced;
  }
}

Result<void> ZipStreamWriter::add_raw_copy(zip_t* source, uint64_t index) {
  const char* source_name = zip_get_name(source, index, 0);
  if (source_name == nullptr) return std::unexpected(std::string(zip_strerror(source)));
  const std::string_view name = source_name;
  zip_stat_t st;
  zip_stat_init(&st);
  constexpr zip_uint64_t kNeeded = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
  if (zip_stat_index(source, index, 0, &st) != 0 || (st.valid & kNeeded) != kNeeded) {
    return std::unexpected(msg_raw_copy_failed(name, zip_strerror(source)));
  }
  // The bytes are taken as they are stored; an encrypted entry would need its key material too.
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE) {
    return std::unexpected(msg_raw_copy_failed(name, "the part is encrypted"));
  }
  if (!fits32(st.size) || !fits32(st.comp_size)) return std::unexpected(std::string(kMsgZipTooLarge));
  Entry e;
  e.name = std::string(name);
  e.crc = st.crc;
  e.size = st.size;
  e.compressed = st.comp_size;
  e.method = st.comp_method;
  std::tie(e.dos_date, e.dos_time) =
      (st.valid & ZIP_STAT_MTIME) != 0 ? dos_date_time(st.mtime) : std::pair<uint16_t, uint16_t>{kDosDate1980, 0};
  zip_file_t* file = zip_fopen_index(source, index, ZIP_FL_COMPRESSED);
  if (file == nullptr) return std::unexpected(msg_raw_copy_failed(name, zip_strerror(source)));
  if (auto r = start_entry(std::move(e)); !r) {
    zip_fclose(file);
    return r;
  }
  if (chunk_.size() < kRawCopyChunk) chunk_.resize(kRawCopyChunk);
  uint64_t copied = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(file, chunk_.data(), chunk_.size());
    if (n < 0) {
      std::string reason = zip_file_strerror(file);
      zip_fclose(file);
      return std::unexpected(msg_raw_copy_failed(name, reason));
    }
    if (n == 0) break;
    copied += static_cast<uint64_t>(n);
    if (auto r = put(std::string_view(chunk_.data(), static_cast<size_t>(n))); !r) {
      zip_fclose(file);
      return r;
    }
  }
  zip_fclose(file);
  if (copied != st.comp_size) {
    return std::unexpected(msg_raw_copy_failed(
        name, fmt::format("{} of {} stored bytes could be read", copied, static_cast<uint64_t>(st.comp_size))));
  }
  return {};
}

Result<void> ZipStreamWriter::deflate_some(std::string_view bytes, int flush) {
  z_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z_->avail_in = static_cast<uInt>(bytes.size());
  Entry& e = entries_.back();
  for (;;) {
    z_->next_out = reinterpret_cast<Bytef*>(chunk_.data());
    z_->avail_out = static_cast<uInt>(chunk_.size());
    int rc = deflate(z_, flush);
    if (rc == Z_STREAM_ERROR) return std::unexpected(std::string(kMsgDeflateFailed));
    size_t produced = chunk_.size() - z_->avail_out;
    e.compressed += produced;
    if (produced > 0) {
      if (auto r = put(std::string_view(chunk_.data(), produced)); !r) return r;
    }
    if (flush == Z_FINISH) {
      if (rc == Z_STREAM_END) return {};
    } else if (z_->avail_in == 0 && z_->avail_out != 0) {
      return {};
    }
  }
}

Result<void> ZipStreamWriter::write(std::string_view bytes) {
  Entry& e = entries_.back();
  e.size += bytes.size();
  // zlib takes at most 4 GiB per call; the crc too.
  while (!bytes.empty()) {
    size_t n = std::min<size_t>(bytes.size(), 1u << 30);
    e.crc = static_cast<uint32_t>(crc32(e.crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n)));
    if (auto r = deflate_some(bytes.substr(0, n), Z_NO_FLUSH); !r) return r;
    bytes.remove_prefix(n);
  }
  return {};
}

Result<void> ZipStreamWriter::end_entry() {
  if (!entry_open_) return {};
  entry_open_ = false;
  if (auto r = deflate_some({}, Z_FINISH); !r) return r;
  const Entry& e = entries_.back();
  if (!fits32(e.size) || !fits32(e.compressed)) return std::unexpected(std::string(kMsgZipTooLarge));
  std::string d;
  le32(d, 0x08074b50);
  le32(d, e.crc);
  le32(d, e.compressed);
  le32(d, e.size);
  return put(d);
}

Result<void> ZipStreamWriter::finish() {
  if (auto r = end_entry(); !r) return r;
  const uint64_t directory_offset = written_;
  std::string c;
  for (const Entry& e : entries_) {
    le32(c, 0x02014b50);
    le16(c, kVersion);  // made by
    le16(c, kVersion);
    le16(c, e.flags);
    le16(c, e.method);
    le16(c, e.dos_time);
    le16(c, e.dos_date);
    le32(c, e.crc);
    le32(c, e.compressed);
    le32(c, e.size);
    le16(c, static_cast<uint32_t>(e.name.size()));
    le16(c, 0);  // extra
    le16(c, 0);  // comment
    le16(c, 0);  // disk
    le16(c, 0);  // internal attributes
    le32(c, 0);  // external attributes
    le32(c, e.offset);
    c.append(e.name);
  }
  const uint64_t directory_size = c.size();
  if (!fits32(directory_offset) || !fits32(directory_offset + directory_size) || entries_.size() > 0xFFFF) {
    return std::unexpected(std::string(kMsgZipTooLarge));
  }
  le32(c, 0x06054b50);
  le16(c, 0);
  le16(c, 0);
  le16(c, static_cast<uint32_t>(entries_.size()));
  le16(c, static_cast<uint32_t>(entries_.size()));
  le32(c, directory_size);
  le32(c, directory_offset);
  le16(c, 0);
  if (auto r = put(c); !r) return r;
  return flush_buffer();
}

}  // namespace vorpane
