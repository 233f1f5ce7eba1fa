// Building small ZIP packages in memory for the reader tests (through libzip, like the reader).
#pragma once

#include <zip.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace vorpane::testing {

// The name is used as the full path inside the archive and must be unique within one make_zip
// call, because libzip refuses to add a second entry with the same name.
struct ZipEntry {
  std::string name;
  std::string data;
  bool encrypted = false;
};

inline std::string make_zip(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  // zip_close gives up the archive's own reference to the source. This extra one keeps the buffer
  // alive so the bytes can be read afterwards, and zip_source_free at the end releases it.
  zip_source_keep(buffer);
  zip_t* zip = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  EXPECT_NE(zip, nullptr);
  for (const ZipEntry& e : entries) {
    // The last argument 0 means libzip neither copies nor frees the data. It is read during
    // zip_close, so the entries must stay alive and unchanged until then.
    zip_source_t* data = zip_source_buffer(zip, e.data.data(), e.data.size(), 0);
    const zip_int64_t index = zip_file_add(zip, e.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    EXPECT_GE(index, 0) << e.name;
    if (e.encrypted) zip_file_set_encryption(zip, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "secret");
  }
  // The archive is written into the buffer here; before this call there is nothing to read back.
  EXPECT_EQ(zip_close(zip), 0);
  std::string bytes;
  zip_source_open(buffer);
  zip_source_seek(buffer, 0, SEEK_END);
  // The position at the end of the source is the archive's size, which sets the string's length
  // before the read from the start.
  bytes.resize(static_cast<size_t>(zip_source_tell(buffer)));
  zip_source_seek(buffer, 0, SEEK_SET);
  zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  return bytes;
}

// A minimal package: the workbook part with the sheets (name, worksheet XML body inside sheetData)
// and the parts given on top.
inline std::vector<ZipEntry> workbook_entries(const std::vector<std::pair<std::string, std::string>>& sheets,
                                              const std::string& workbook_extra = "") {
  std::string sheet_list;
  std::string rels;
  std::vector<ZipEntry> entries;
  for (size_t i = 0; i < sheets.size(); ++i) {
    // One number ties the pieces together: the first sheet gets sheetId 1, relationship rId1 and
    // the part worksheets/sheet1.xml. The sheet name goes in unescaped, so a caller must write an
    // ampersand as an entity.
    const std::string n = std::to_string(i + 1);
    sheet_list += "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
            "Target=\"worksheets/sheet" + n + ".xml\"/>";
    entries.push_back({"xl/worksheets/sheet" + n + ".xml",
                       "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
                           sheets[i].second + "</worksheet>"});
  }
  entries.push_back({"xl/workbook.xml",
                     "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                     "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" +
                         workbook_extra + "<sheets>" + sheet_list + "</sheets></workbook>"});
  entries.push_back({"xl/_rels/workbook.xml.rels",
                     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + rels +
                         "</Relationships>"});
  return entries;
}

// A file in the test's temporary folder holding the bytes; removed with the object.
class TempFile {
 public:
  TempFile(const std::string& name, const std::string& bytes)
      : path_(::testing::TempDir() + name) {
    // The stream is a local, so it is flushed and closed when the constructor returns, and path()
    // can be opened at once. Binary mode keeps line ends in the bytes from being changed.
    std::ofstream out(path_, std::ios::binary);
    out << bytes;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace vorpane::testing
