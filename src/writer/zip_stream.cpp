#include "writer/zip_stream.h"

#include <zlib.h>

#include <limits>

namespace vorpane {
namespace {

constexpr size_t kBufferBytes = 65536;
constexpr uint16_t kDosDate1980 = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint16_t kVersion = 20;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint16_t kMethodStored = 0;
constexpr char kMsgZipTooLarge[] = "ZIP package too large (entries and offsets are limited to 4 GiB)";
constexpr char kMsgDeflateFailed[] = "deflate failed";

void le16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void le32(std::string& s, uint64_t v) {
  le16(s, static_cast<uint32_t>(v & 0xFFFF));
  le16(s, static_cast<uint32_t>((v >> 16) & 0xFFFF));
}
bool fits32(uint64_t v) { return v <= std::numeric_limits<uint32_t>::max(); }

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

Result<void> ZipStreamWriter::begin_entry(std::string_view name) {
  if (entry_open_) {
    if (auto r = end_entry(); !r) return r;
  }
  if (!fits32(written_)) return std::unexpected(std::string(kMsgZipTooLarge));
  Entry e;
  e.name = std::string(name);
  e.offset = written_;
  e.crc = static_cast<uint32_t>(crc32(0L, Z_NULL, 0));
  std::string h;
  le32(h, 0x04034b50);
  le16(h, kVersion);
  le16(h, kFlagDataDescriptor);
  le16(h, kMethodDeflate);
  le16(h, 0);  // time 00:00:00
  le16(h, kDosDate1980);
  le32(h, 0);  // CRC and sizes follow the data
  le32(h, 0);
  le32(h, 0);
  le16(h, static_cast<uint32_t>(name.size()));
  le16(h, 0);
  h.append(name);
  if (auto r = put(h); !r) return r;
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
  entries_.push_back(std::move(e));
  entry_open_ = true;
  return {};
}

Result<void> ZipStreamWriter::add_stored_entry(std::string_view name, std::string_view bytes) {
  if (entry_open_) {
    if (auto r = end_entry(); !r) return r;
  }
  if (!fits32(written_) || !fits32(bytes.size())) return std::unexpected(std::string(kMsgZipTooLarge));
  Entry e;
  e.name = std::string(name);
  e.offset = written_;
  e.crc = static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
  e.compressed = bytes.size();
  e.size = bytes.size();
  e.stored = true;
  std::string h;
  le32(h, 0x04034b50);
  le16(h, kVersion);
  le16(h, 0);
  le16(h, kMethodStored);
  le16(h, 0);  // time 00:00:00
  le16(h, kDosDate1980);
  le32(h, e.crc);
  le32(h, e.size);
  le32(h, e.size);
  le16(h, static_cast<uint32_t>(name.size()));
  le16(h, 0);
  h.append(name);
  entries_.push_back(std::move(e));
  if (auto r = put(h); !r) return r;
  return put(bytes);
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
    le16(c, e.stored ? 0 : kFlagDataDescriptor);
    le16(c, e.stored ? kMethodStored : kMethodDeflate);
    le16(c, 0);
    le16(c, kDosDate1980);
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
