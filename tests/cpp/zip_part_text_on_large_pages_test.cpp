// Large buffers placed on whole large pages (the text of a large part, the cells read from it): where
// they start, that all of them can be written, and that what is read into them is what was stored.
#include "reader/package_archive.h"
#include "types/memory_advice.h"

#include "reader_test_util.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace vorpane {
namespace {

constexpr uintptr_t kLargePageBytes = uintptr_t{2} << 20;

bool on_large_page_boundary(const void* data) { return reinterpret_cast<uintptr_t>(data) % kLargePageBytes == 0; }

TEST(LargePageBuffers, LargeOnesStartOnALargePageAndHoldTheirWholeSize) {
  // Below the threshold, at it, and sizes that are not whole large pages.
  for (const size_t bytes : {size_t{100}, kLargePagesFrom - 1, kLargePagesFrom, size_t{3} << 20, (size_t{4} << 20) + 1}) {
    void* data = allocate_large_pages(bytes);
    ASSERT_NE(data, nullptr);
    if (bytes >= kLargePagesFrom) EXPECT_TRUE(on_large_page_boundary(data)) << bytes;
    std::memset(data, 0x5A, bytes);
    EXPECT_EQ(static_cast<unsigned char*>(data)[bytes - 1], 0x5A);
    free_large_pages(data, bytes);
  }
  EXPECT_EQ(large_page_rounding_in_use(), 0u);
  EXPECT_THROW((void)LargePageAllocator<uint64_t>().allocate(SIZE_MAX / 4), std::bad_array_new_length);
}

// Many medium buffers alive at once (the sheets of a large workbook): what rounding them up adds stays
// within its bound, the rest come from the heap, and all of them are usable and given back.
TEST(LargePageBuffers, RoundingOfBuffersAliveAtOnceIsBounded) {
  constexpr size_t kBytes = size_t{300} << 10;  // rounded up, 2 MiB: nearly seven times as large
  constexpr size_t kMiB = size_t{1} << 20;
  std::vector<void*> buffers;
  for (int i = 0; i < 40; ++i) {
    buffers.push_back(allocate_large_pages(kBytes));
    std::memset(buffers.back(), i, kBytes);
    EXPECT_LE(large_page_rounding_in_use(), 16 * kMiB);
  }
  EXPECT_TRUE(on_large_page_boundary(buffers.front()));
  EXPECT_GT(large_page_rounding_in_use(), 14 * kMiB);
  // A buffer that rounding grows by little is still placed.
  void* big = allocate_large_pages(16 * kMiB - 4096);
  EXPECT_TRUE(on_large_page_boundary(big));
  free_large_pages(big, 16 * kMiB - 4096);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(static_cast<unsigned char*>(buffers[i])[kBytes - 1], i);
    free_large_pages(buffers[i], kBytes);
  }
  EXPECT_EQ(large_page_rounding_in_use(), 0u);
}

TEST(LargePageBuffers, ContainersGrowAcrossTheThresholdKeepingTheirContents) {
  std::vector<uint64_t, LargePageAllocator<uint64_t>> numbers;
  for (uint64_t i = 0; i < 400'000; ++i) numbers.push_back(i * 7);
  for (uint64_t i = 0; i < numbers.size(); i += 9'999) ASSERT_EQ(numbers[i], i * 7);
  EXPECT_TRUE(on_large_page_boundary(numbers.data()));
}

// A worksheet read ahead on a second thread, and one read when asked for, come back as stored.
TEST(LargePageBuffers, AWorksheetTakenFromThePackageIsTheStoredText) {
  std::string sheet = "<worksheet><sheetData>";
  for (int r = 1; sheet.size() < 3 * kLargePagesFrom; ++r) {
    sheet += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r * 7) +
             "</v></c></row>";
  }
  sheet += "</sheetData></worksheet>";
  Result<PackageArchive> archive = PackageArchive::open_bytes(testing::make_zip({{"a.xml", sheet}, {"b.xml", sheet}}));
  ASSERT_TRUE(archive);
  const ReadBudget budget = default_read_budget();
  PartPrefetch ahead = PartPrefetch::start(*archive, "a.xml", budget);
  for (const char* name : {"a.xml", "b.xml"}) {  // b.xml was not read ahead
    Result<LargePageText> text = ahead.take(*archive, name, budget);
    ASSERT_TRUE(text) << text.error();
    EXPECT_TRUE(std::string_view(*text) == sheet) << name;
    EXPECT_TRUE(on_large_page_boundary(text->data())) << name;
  }
}

}  // namespace
}  // namespace vorpane
