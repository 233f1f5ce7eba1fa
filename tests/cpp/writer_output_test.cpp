// The save's output plumbing: output path names and the cancellable buffered write over a fake
// archive entry.
#include "writer/cancellable_output.h"
#include "writer/output_paths.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vorpane {
namespace {

// A trailing slash or "/." does not count as a component, so "a//b/./c.tar.ods/./" still names
// c.tar.ods, while the directory keeps its inner separators as written. A path that ends in ".."
// or is only "/" has no file name, and its directory is then the whole path. A leading dot belongs
// to the name, so ".ods" has no extension, whereas "book." has an empty one.
TEST(OutputPaths, FileNameDirectoryAndExtension) {
  struct Case {
    const char* path;
    std::optional<std::string_view> name;
    const char* directory;
    std::optional<std::string_view> ext;
  };
  const Case cases[] = {
      {"report.xlsx", "report.xlsx", "", "xlsx"},
      {"/out/Book1.XLSX", "Book1.XLSX", "/out", "XLSX"},
      {"/b.ods", "b.ods", "/", "ods"},
      {"a//b/./c.tar.ods/./", "c.tar.ods", "a//b/.", "ods"},
      {"data", "data", "", std::nullopt},
      {"dir/.ods", ".ods", "dir", std::nullopt},
      {"book.", "book.", "", ""},
      {"dir/..", std::nullopt, "dir/..", std::nullopt},
      {"/", std::nullopt, "/", std::nullopt},
      {"", std::nullopt, "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(output_file_name(c.path), c.name) << c.path;
    EXPECT_EQ(output_directory(c.path), c.directory) << c.path;
    EXPECT_EQ(output_extension(c.path), c.ext) << c.path;
  }
}

TEST(OutputPaths, ExtensionCheckAndOdsDispatch) {
  // Letter case is ignored and only the last extension counts. "dir.ods/" passes here because the
  // trailing slash is dropped, yet output_path_is_ods below says no to the same path, so the two
  // checks cannot stand in for each other.
  for (const char* ok : {"Book.XLSX", "book.Xlsm", "out.ODS", "a.b.ods", "dir.ods/"}) {
    EXPECT_TRUE(check_output_extension(ok)) << ok;
  }
  for (const char* bad : {"book.", ".xlsx", "book", "book.csv", "book.xlsxx", "book.od", "x/.."}) {
    EXPECT_EQ(check_output_extension(bad).error(), kMsgUnsupportedOutputExtension) << bad;
  }
  EXPECT_TRUE(output_path_is_ods("OUT.ODS"));
  // The two leading bytes are one non-ASCII letter in UTF-8; they must not disturb the case-blind
  // match of the ending.
  EXPECT_TRUE(output_path_is_ods("\xc3\x84.oDs"));
  EXPECT_FALSE(output_path_is_ods("dir.ods/"));
  EXPECT_FALSE(output_path_is_ods("book.xlsx"));
}

// An archive entry that records what it takes. Each call takes at most `chunk` bytes; scripted
// outcomes (interrupted, failed, zero) are used one per call first.
class FakeEntry : public OutputEntry {
 public:
  // Interrupted sets the error's second field to true, which makes the writer try again; Fail
  // leaves that field at its default and ends the write.
  enum class Step { Interrupted, Fail, Zero };
  std::string taken;
  size_t chunk = SIZE_MAX;
  std::deque<Step> script;
  size_t calls = 0;
  // Runs once the bytes are recorded but before write returns, so a test can cancel in the middle
  // of a write.
  std::function<void()> after_call;

  std::expected<size_t, EntryWriteError> write(std::span<const char> bytes) override {
    ++calls;
    std::expected<size_t, EntryWriteError> out;
    if (!script.empty()) {
      const Step step = script.front();
      script.pop_front();
      if (step == Step::Interrupted) out = std::unexpected(EntryWriteError{"interrupted", true});
      if (step == Step::Fail) out = std::unexpected(EntryWriteError{"disk full (os error 28)"});
      if (step == Step::Zero) out = 0;
    } else {
      const size_t n = std::min(chunk, bytes.size());
      taken.append(bytes.data(), n);
      out = n;
    }
    if (after_call) after_call();
    return out;
  }
};

TEST(CancellableOutput, SmallWritesAreBufferedLargeOnesGoStraightThrough) {
  FakeEntry entry;
  // A null handle means there is no flag to watch.
  CancellableOutput out(entry, nullptr);
  ASSERT_TRUE(out.write("<sst>"));
  ASSERT_TRUE(out.print("<si><t>{}</t></si>", 42));
  // The 5 and 18 bytes written so far fit in the buffer, so the entry has not been called yet.
  EXPECT_EQ(entry.calls, 0u);
  const std::string big(kOutputBufferSize, 'x');
  ASSERT_TRUE(out.write(big));
  // The buffer is emptied first, then the large slice is written directly.
  EXPECT_EQ(entry.calls, 2u);
  ASSERT_TRUE(out.write("</sst>"));
  ASSERT_TRUE(out.flush());
  EXPECT_EQ(entry.taken, "<sst><si><t>42</t></si>" + big + "</sst>");
}

// The first call is interrupted and the later ones take 1000 bytes each. The lone z near the start
// would show up again if the writer went back to the beginning after a partial write instead of
// going on from where it stopped.
TEST(CancellableOutput, PartialAndInterruptedWritesAreCompleted) {
  FakeEntry entry;
  entry.chunk = 1000;
  entry.script = {FakeEntry::Step::Interrupted};
  CancellableOutput out(entry, nullptr);
  std::string big(3 * kOutputBufferSize + 17, 'y');
  big[5] = 'z';
  ASSERT_TRUE(out.write(big));
  ASSERT_TRUE(out.flush());
  EXPECT_EQ(entry.taken, big);
}

TEST(CancellableOutput, Failures) {
  const std::string big(kOutputBufferSize + 1, 'x');
  {
    FakeEntry entry;
    // An entry that takes nothing must count as an error, or the loop that completes partial
    // writes would never end.
    entry.script = {FakeEntry::Step::Zero};
    CancellableOutput out(entry, nullptr);
    EXPECT_EQ(out.write(big).error(), kMsgWriteZero);
  }
  {
    FakeEntry entry;
    entry.script = {FakeEntry::Step::Fail};
    CancellableOutput out(entry, nullptr);
    // The three bytes only reach the buffer, so this write succeeds and the disk error comes out
    // of flush. A caller has to check flush too.
    ASSERT_TRUE(out.write("abc"));
    EXPECT_EQ(out.flush().error(), "disk full (os error 28)");
  }
}

TEST(CancellableOutput, CancellationIsSeenBeforeAndAfterEachWrite) {
  // Set before: nothing reaches the entry.
  {
    FakeEntry entry;
    const CancellationHandle flag = new_cancellation_flag();
    flag->cancel();
    CancellableOutput out(entry, flag);
    EXPECT_EQ(out.write("abc").error(), kMsgSaveCanceled);
    // The refused bytes were not kept in the buffer, so flush has nothing to pass on and succeeds.
    ASSERT_TRUE(out.flush());
    EXPECT_EQ(entry.taken, "");
  }
  // Set by another party during a write: the bytes were taken, the write still fails.
  {
    FakeEntry entry;
    const CancellationHandle flag = new_cancellation_flag();
    entry.after_call = [&] { flag->cancel(); };
    CancellableOutput out(entry, flag);
    const std::string big(kOutputBufferSize, 'x');
    EXPECT_EQ(out.write(big).error(), kMsgSaveCanceled);
    EXPECT_EQ(entry.taken, big);
    // The flag stays set, so later writes fail as well.
    EXPECT_EQ(out.write("more").error(), kMsgSaveCanceled);
  }
}

}  // namespace
}  // namespace vorpane
