// Read options and budget, archive preflight and part reads.
#include "reader/package_archive.h"
#include "reader/read_options.h"
#include "reader/utf8_valid.h"
#include "reader_test_util.h"

#include <gtest/gtest.h>

#include <limits>

namespace vorpane {
namespace {

using testing::make_zip;
using testing::ZipEntry;

// Builds the archive in memory and opens it from those bytes, so these tests need no file on disk.
// The streamed error text is evaluated only when the expectation fails, which keeps error() from
// being called on a successful Result.
PackageArchive open_zip(const std::vector<ZipEntry>& entries) {
  Result<PackageArchive> archive = PackageArchive::open_bytes(make_zip(entries));
  EXPECT_TRUE(archive.has_value()) << archive.error();
  return std::move(*archive);
}

// Both limits start at zero, so the first message shows which one is tested first. Raising
// max_work_units to 1 uncovers the timeout message, and 1 is then enough for either limit to pass.
TEST(ReadOptions, WorkIsCheckedBeforeTimeout) {
  ReadOptions options;
  options.max_work_units = 0;
  options.timeout_ms = 0;
  EXPECT_EQ(check_read_options(options).error(), "max_work_units must be greater than zero");
  options.max_work_units = 1;
  EXPECT_EQ(check_read_options(options).error(), "read timeout_ms must be greater than zero");
  options.timeout_ms = 1;
  EXPECT_TRUE(check_read_options(options));
}

TEST(ReadOptions, ExternalLinksPolicyIgnoresAsciiCase) {
  EXPECT_EQ(parse_external_links_policy("DROP"), ExternalLinksPolicy::Drop);
  EXPECT_EQ(parse_external_links_policy("Preserve"), ExternalLinksPolicy::Preserve);
  EXPECT_EQ(parse_external_links_policy("reject"), ExternalLinksPolicy::Reject);
  // An unknown word gives an empty result instead of falling back to one of the policies.
  EXPECT_FALSE(parse_external_links_policy("none"));
}

TEST(ReadBudget, CancellationComesBeforeAnElapsedDeadline) {
  ReadBudget budget;
  budget.cancellation = new_cancellation_flag();
  // The deadline is already a second old while the flag is still down, so the first check reports
  // the timeout. After cancel() both conditions hold, and the second message proves that
  // cancellation wins.
  budget.deadline = ReadBudget::Clock::now() - std::chrono::seconds(1);
  EXPECT_EQ(check_read_budget(budget).error(), "READER_TIMEOUT: workbook read exceeded its deadline");
  budget.cancellation->cancel();
  EXPECT_EQ(check_read_budget(budget).error(), "READER_CANCELED: workbook read was canceled");
}

TEST(ReadBudget, DeadlineEqualToNowHasElapsed) {
  ReadBudget budget;
  // The check may read the clock within the same tick as this line. The limit must therefore be
  // inclusive: a strict "later than" comparison would make this test fail now and then.
  budget.deadline = ReadBudget::Clock::now();
  EXPECT_FALSE(check_read_budget(budget));
}

TEST(ReadBudget, TimeoutBeyondTheClockMeansNoDeadline) {
  ReadOptions options;
  // A timeout this large cannot be added to the current time without overflowing the clock's
  // range. The deadline is then left unset, where a wrapped sum could land in the past and fail
  // the read at once.
  options.timeout_ms = std::numeric_limits<uint64_t>::max();
  EXPECT_FALSE(budget_from_options(options).deadline.has_value());
  options.timeout_ms = 60'000;
  EXPECT_TRUE(budget_from_options(options).deadline.has_value());
}

TEST(ReadBudget, EntriesCostTheirSizePlusOverhead) {
  // An entry costs 4096 units plus its size, so a, b and c cost 4096, 4196 and 4296, which makes
  // 12588. A maximum of exactly 12588 passes, and one unit less fails at c, the entry that crosses
  // the limit.
  for (const auto& [maximum, failure] : std::vector<std::pair<uint64_t, std::string>>{
           {12'588, ""},
           {12'587, "READER_WORK_BUDGET: workbook read exceeded max_work_units at c (12588 units; maximum is 12587, "
            "raise it with load_workbook(max_work_units=...))"}}) {
    ReadBudget budget;
    budget.max_work_units = maximum;
    std::string got;
    for (const auto& [name, size] : std::vector<std::pair<std::string, uint64_t>>{{"a", 0}, {"b", 100}, {"c", 200}}) {
      // The loop goes on after a failure and keeps the latest error, so an empty string means that
      // all three charges were accepted.
      if (auto charged = charge_entry_work(budget, name, size); !charged) got = charged.error();
    }
    EXPECT_EQ(got, failure);
  }
}

TEST(ReadBudget, CostSaturatesAndTheTotalOverflowFails) {
  ReadBudget budget;
  // The size plus 4096 would wrap around, so the cost of this entry is held at the largest 64-bit
  // value. That still fits the default maximum and leaves the counter full. The next entry costs
  // 4096 even at size 0, and the running total has no room for it, which is an error and not
  // another saturation.
  ASSERT_TRUE(charge_entry_work(budget, "huge", std::numeric_limits<uint64_t>::max() - 10));
  EXPECT_EQ(budget.work_used, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(charge_entry_work(budget, "next", 0).error(), "READER_WORK_BUDGET: work counter overflowed");
}

TEST(ZipPreflight, ChargesEveryEntryOnce) {
  PackageArchive archive = open_zip({{"a", ""}, {"b", std::string(100, 'x')}, {"c", std::string(200, 'y')}});
  ReadBudget budget = default_read_budget();
  // The entries repeat the sizes 0, 100 and 200 used with charge_entry_work above, so the total
  // must again be 12588. A larger total would mean that some entry was charged twice during the
  // walk.
  ASSERT_TRUE(zip_preflight(archive, budget));
  EXPECT_EQ(budget.work_used, 12'588u);
  // A fresh budget puts work_used back to zero. With the 12588 units of the first pass still
  // counted, the second pass would fail at the first entry instead of at c.
  budget = ReadBudget{};
  budget.max_work_units = 12'587;
  EXPECT_EQ(zip_preflight(archive, budget).error(),
            "READER_WORK_BUDGET: workbook read exceeded max_work_units at c (12588 units; maximum is 12587, "
            "raise it with load_workbook(max_work_units=...))");
}

TEST(ZipPreflight, EntryCountLimit) {
  std::vector<ZipEntry> entries;
  // Exactly 10000 entries are accepted and 10001 are refused. Empty entries keep the work low, at
  // 10000 * 4096 = 40960000 units, which the default budget must cover for the first expectation
  // to hold.
  for (int i = 0; i < 10'000; ++i) entries.push_back({"e" + std::to_string(i), ""});
  PackageArchive ten_thousand = open_zip(entries);
  EXPECT_TRUE(zip_preflight_default_budget(ten_thousand));
  entries.push_back({"one-more", ""});
  PackageArchive too_many = open_zip(entries);
  EXPECT_EQ(zip_preflight_default_budget(too_many).error(), "ZIP archive has too many entries (10001; maximum is 10000)");
}

TEST(ZipPreflight, UnsafeNames) {
  // A name is refused when it starts with a slash or a backslash, or when one of its parts between
  // forward slashes is exactly "..", whether first, in the middle or last.
  for (const char* name : {"/abs.xml", "\\abs.xml", "..", "../up.xml", "a/../b.xml", "a/.."}) {
    EXPECT_TRUE(is_unsafe_entry_name(name)) << name;
  }
  // Two dots inside a longer part, as in "a..b", are ordinary characters. Backslashes do not
  // divide a name into parts, so "a\..\b" counts as a single part, and the empty name is accepted
  // too.
  for (const char* name : {"a..b", "..a/b", "a../b", "a\\..\\b", "xl/workbook.xml", ""}) {
    EXPECT_FALSE(is_unsafe_entry_name(name)) << name;
  }
  // The explicit length keeps the NUL byte and the b after it. Built from a plain C string, the
  // name would end at "a" and the test would prove nothing.
  EXPECT_TRUE(is_unsafe_entry_name(std::string("a\0b", 3)));
  PackageArchive archive = open_zip({{"ok.xml", "x"}, {"xl/../../evil.xml", "x"}});
  EXPECT_EQ(zip_preflight_default_budget(archive).error(), "ZIP entry has an unsafe path: xl/../../evil.xml");
}

TEST(ZipPreflight, WorkIsChargedBeforeTheNameTest) {
  // This entry breaks two rules at once: its cost of 4096 + 1 = 4097 exceeds the maximum of 1, and
  // its name climbs out of the root. The budget message shows that the charge comes first.
  PackageArchive archive = open_zip({{"../evil.xml", "x"}});
  ReadBudget budget;
  budget.max_work_units = 1;
  EXPECT_EQ(zip_preflight(archive, budget).error(),
            "READER_WORK_BUDGET: workbook read exceeded max_work_units at ../evil.xml (4097 units; maximum is 1, "
            "raise it with load_workbook(max_work_units=...))");
}

TEST(ZipPreflight, AnEncryptedEntryFailsWithTheArchiveReadersText) {
  // The third field marks the second entry as encrypted. The test pins no exact wording, just that
  // there is some text and that it lacks the "ZIP" with which the preflight's own messages here
  // begin.
  PackageArchive archive = open_zip({{"plain.xml", "x"}, {"secret.xml", "hidden", true}});
  Result<void> checked = zip_preflight_default_budget(archive);
  ASSERT_FALSE(checked);
  EXPECT_FALSE(checked.error().empty());
  EXPECT_EQ(checked.error().find("ZIP"), std::string::npos) << checked.error();
}

TEST(ZipPreflight, CancelledBudgetFailsFirst) {
  PackageArchive archive = open_zip({{"a", "x"}});
  ReadBudget budget = default_read_budget();
  budget.cancellation = new_cancellation_flag();
  budget.cancellation->cancel();
  EXPECT_EQ(zip_preflight(archive, budget).error(), "READER_CANCELED: workbook read was canceled");
  // Nothing has been charged, so the cancellation check runs before the first entry is counted.
  EXPECT_EQ(budget.work_used, 0u);
}

// Long ASCII stretches are skipped in blocks: every sequence at every offset across two blocks, in the
// middle of the text and as its very end.
TEST(PartRead, Utf8CheckAtEveryOffset) {
  // The first four are well formed, ending with U+10FFFF, the highest code point. The others are a
  // lead byte without its continuation, two overlong forms, a surrogate, a value above U+10FFFF, a
  // lead byte UTF-8 does not have, a stray continuation byte and a character cut short.
  const std::vector<std::pair<std::string, bool>> sequences = {
      {"\xC3\xA9", true},          {"\xE2\x82\xAC", true},  {"\xF0\x9F\x98\x80", true}, {"\xF4\x8F\xBF\xBF", true},
      {"\xC3\x28", false},         {"\xC0\xAF", false},      {"\xE0\x9F\xBF", false},     {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false}, {"\xF8\x88\x80\x80", false}, {"\x80", false},         {"\xE2\x82", false},
  };
  for (const auto& [sequence, valid] : sequences) {
    for (size_t offset = 0; offset < 140; ++offset) {
      const std::string before(offset, 'a');
      EXPECT_EQ(is_valid_utf8(before + sequence + std::string(70, 'b')), valid) << offset;
      EXPECT_EQ(is_valid_utf8(before + sequence), valid) << offset;
    }
  }
}

// A text read in pieces passes exactly when it passes whole, wherever the pieces are cut: through a
// character, between two, or into pieces of one byte.
TEST(PartRead, Utf8PiecesAgreeWithTheWholeText) {
  const std::vector<std::string> sequences = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3\x28",
                                              "\xE0\x9F\xBF", "\xED\xA0\x80", "\xF8\x88\x80\x80", "\x80",
                                              "\xE2\x82", "\xF0\x9F\x98"};
  for (const std::string& sequence : sequences) {
    for (const std::string& text : {"ab" + sequence + "cd", "ab" + sequence, sequence + sequence}) {
      const bool whole = is_valid_utf8(text);
      // The cut runs from 0 to text.size() inclusive, so the first or the second piece is empty at
      // the two ends. An empty piece must not change the outcome.
      for (size_t cut = 0; cut <= text.size(); ++cut) {
        Utf8PieceCheck check;
        // A piece that ends inside a character has to be accepted, since the rest may follow in
        // the next one. Whether a character was left unfinished is known only at finish(), so
        // leaving out that call would let "ab\xE2\x82" pass.
        const bool pieces = check.feed(text.substr(0, cut)) && check.feed(text.substr(cut)) && check.finish();
        EXPECT_EQ(pieces, whole) << cut;
      }
      Utf8PieceCheck bytes;
      bool ok = true;
      // Each view points at the loop's own copy of the character, which is gone after the
      // iteration. The checker must therefore carry its state between calls by value and not by
      // keeping the view.
      for (char c : text) ok = ok && bytes.feed(std::string_view(&c, 1));
      EXPECT_EQ(ok && bytes.finish(), whole);
    }
  }
}

TEST(PartRead, TextMissingAndInvalid) {
  // The third name differs from the usual spelling only in case. Lookups are case-sensitive, so
  // "xl/styles.xml" is reported as missing even though "XL/Styles.xml" is there.
  PackageArchive archive = open_zip({{"xl/workbook.xml", "<a>é</a>"}, {"bad.xml", "\xC3\x28"}, {"XL/Styles.xml", "<a/>"}});
  const ReadBudget budget = default_read_budget();
  EXPECT_EQ(*read_part_text(archive, "xl/workbook.xml", budget), "<a>é</a>");
  EXPECT_EQ(read_part_text(archive, "xl/styles.xml", budget).error(),
            "xl/styles.xml: specified file not found in archive");
  EXPECT_EQ(read_part_text(archive, "bad.xml", budget).error(), "stream did not contain valid UTF-8");
  EXPECT_TRUE(archive_has_part(archive, "XL/Styles.xml"));
  EXPECT_FALSE(archive_has_part(archive, "xl/styles.xml"));
}

TEST(PartRead, ValidatedReadNamesThePart) {
  // The text is valid UTF-8 but not well-formed XML: </a> arrives while <b> is still open. Both
  // validated readers must refuse it, and the budgeted one also names the part and the two tags.
  PackageArchive archive = open_zip({{"xl/workbook.xml", "<a><b></a>"}});
  EXPECT_EQ(read_validated_part(archive, "xl/workbook.xml", default_read_budget()).error(),
            "XML document has mismatched closing tag: xl/workbook.xml (expected </b>, got </a>)");
  EXPECT_FALSE(stream_read_validated_part(archive, "xl/workbook.xml"));
}

TEST(PartRead, CancellationStopsAReadWithoutThePartName) {
  // The part is 1 MiB of text plus 3 bytes for <a> and 4 for </a>, which is the 7 added in the
  // size check at the end.
  PackageArchive archive = open_zip({{"big.xml", "<a>" + std::string(1 << 20, 'a') + "</a>"}});
  ReadBudget budget = default_read_budget();
  budget.cancellation = new_cancellation_flag();
  budget.cancellation->cancel();
  EXPECT_EQ(read_part_text(archive, "big.xml", budget).error(), "READER_CANCELED: workbook read was canceled");
  // Without a budget the same part reads in full.
  EXPECT_EQ(stream_read_validated_part(archive, "big.xml")->size(), (1u << 20) + 7);
}

// Deflated entries whose checksum or declared size the data does not match: the same outcome and the
// same words whichever way the entry is inflated.
void patch_u32(std::string& bytes, size_t at, uint32_t value) {
  // ZIP headers store numbers with the lowest byte first. For example, 5007 is 0x138F and is
  // written as 8F 13 00 00.
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}
uint32_t read_u32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  // The bytes are taken from the highest down, each moving the earlier ones up by eight bits. The
  // cast to uint8_t is needed where char is signed: 0x8F would otherwise extend to 0xFFFFFF8F and
  // overwrite the upper bits.
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

TEST(PartRead, DamagedDeflatedEntriesFail) {
  const std::string text = "<a>" + std::string(5000, 'a') + "</a>";
  const std::string good = make_zip({{"x.xml", text}});
  // With a single entry, the first match of each signature is that entry's local header and its
  // central directory record.
  const size_t local = good.find("PK\x03\x04");
  const size_t central = good.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  // Offset 20 of the central record holds the compressed size. If it were not below the 5007 bytes
  // of text, the entry might be stored as it is and the cases below would not exercise inflation.
  ASSERT_LT(read_u32(good, central + 20), text.size());  // deflated
  struct Case {
    const char* what;
    size_t local_field, central_field;
    uint32_t delta;
    const char* text_error;
    const char* package_error;
  };
  // The offsets are those of the checksum (14 local, 16 central) and of the uncompressed size (22
  // local, 24 central). A delta of -1 works through unsigned wraparound: 5007 + 0xFFFFFFFF is 5006
  // in 32 bits.
  const Case cases[] = {
      {"checksum", 14, 16, 1, "CRC error", "CRC error"},
      // Both readers hold the data to the declared size.
      {"size one more", 22, 24, 1, "ZIP entry was truncated: x.xml (5007 of 5008 bytes)",
       "ZIP entry was truncated: x.xml (5007 of 5008 bytes)"},
      // Reading stops a byte past the declared size.
      {"size one less", 22, 24, static_cast<uint32_t>(-1),
       "ZIP entry inflates past its declared size: x.xml (5006 bytes declared)",
       "ZIP entry inflates past its declared size: x.xml (5006 bytes declared)"},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    // Both headers get the same change, so they still agree with each other and the mismatch lies
    // solely between them and the data.
    patch_u32(bytes, local + c.local_field, read_u32(bytes, local + c.local_field) + c.delta);
    patch_u32(bytes, central + c.central_field, read_u32(bytes, central + c.central_field) + c.delta);
    Result<PackageArchive> archive = PackageArchive::open_bytes(bytes);
    // Opening must succeed, because the damage comes to light only when the entry is inflated.
    ASSERT_TRUE(archive) << c.what;
    Result<std::string> read = read_part_text(*archive, "x.xml", default_read_budget());
    // The placeholder makes an unexpected success show up as a plain text mismatch, without
    // calling error() on a Result that holds a value.
    EXPECT_EQ(read ? std::string("(read)") : read.error(), c.text_error) << c.what;
    Result<std::optional<std::string>> part = read_package_part(*archive, "x.xml");
    EXPECT_EQ(part ? std::string("(read)") : part.error(), c.package_error) << c.what;
  }
  // The unpatched bytes must still read in full, which ties the failures above to the patches and
  // not to the way the archive was built.
  PackageArchive sound = *PackageArchive::open_bytes(good);
  EXPECT_EQ(*read_part_text(sound, "x.xml", default_read_budget()), text);
}

TEST(PartRead, OneShotReadAtAPath) {
  testing::TempFile file("one_shot.xlsx", make_zip({{"xl/workbook.xml", "<workbook/>"}}));
  // The outer Result tells whether the archive could be read, and the inner optional whether the
  // part is in it. A missing part is thus a success with no value, while a missing file or one
  // that is no archive is an error.
  Result<std::optional<std::string>> present = read_package_part_at_path(file.path(), "xl/workbook.xml");
  ASSERT_TRUE(present && *present);
  EXPECT_EQ(**present, "<workbook/>");
  Result<std::optional<std::string>> absent = read_package_part_at_path(file.path(), "xl/styles.xml");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(*absent);
  Result<std::optional<std::string>> missing = read_package_part_at_path(file.path() + ".nope", "xl/workbook.xml");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "[Errno 2] No such file or directory: '" + file.path() + ".nope'");
  testing::TempFile not_zip("not_zip.xlsx", "plain text, not an archive");
  EXPECT_FALSE(read_package_part_at_path(not_zip.path(), "xl/workbook.xml"));
}

TEST(PartRead, OneShotReadRunsThePreflight) {
  // The requested part is fine and the bad name belongs to another entry. The read still fails,
  // because the preflight covers the whole archive and not just the part asked for.
  testing::TempFile file("unsafe.xlsx", make_zip({{"xl/workbook.xml", "<workbook/>"}, {"/abs", "x"}}));
  EXPECT_EQ(read_package_part_at_path(file.path(), "xl/workbook.xml").error(), "ZIP entry has an unsafe path: /abs");
}

}  // namespace
}  // namespace vorpane
