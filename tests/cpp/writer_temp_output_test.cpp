// Temporary output and publishing on the file system: the link exception of the temporary
// directory, a link that appears while the save runs, and temporary files that never stay behind.
#include "writer/temp_output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vorpane {
namespace {

namespace fs = std::filesystem;

class TempOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vorpane-writer-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    base_ = fs::canonical(pattern);
  }
  void TearDown() override { fs::remove_all(base_); }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  [[nodiscard]] size_t entries(const fs::path& dir) const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }

  fs::path base_;
};

TEST_F(TempOutputTest, LinksTowardsTheTemporaryDirectoryAreTolerated) {
  fs::create_directories(base_ / "real" / "tmp");
  fs::create_directory(base_ / "elsewhere");
  fs::create_directory_symlink(base_ / "real", base_ / "link");
  fs::create_directory_symlink(base_ / "elsewhere", base_ / "other");
  const std::string tmp = (base_ / "link" / "tmp").string();
  EXPECT_TRUE(check_output_path_with_temp_directory((base_ / "link" / "tmp" / "out.ods").string(), tmp));
  // The link is an ancestor of the temporary directory, so what lies beside it passes too.
  EXPECT_TRUE(check_output_path_with_temp_directory((base_ / "link" / "out.ods").string(), tmp));
  EXPECT_EQ(check_output_path_with_temp_directory((base_ / "other" / "out.ods").string(), tmp).error(),
            kMsgSymlinkOutputPath);
  // Without the temporary directory behind it, the same link is refused.
  EXPECT_EQ(check_output_path((base_ / "link" / "tmp" / "out.ods").string()).error(), kMsgSymlinkOutputPath);
  // A temporary directory that does not resolve makes no exception.
  EXPECT_EQ(check_output_path_with_temp_directory((base_ / "link" / "out.ods").string(),
                                                  (base_ / "link" / "missing").string())
                .error(),
            kMsgSymlinkOutputPath);
}

TEST_F(TempOutputTest, LinkAppearingBeforePublishingIsRefusedAndTheTemporaryFileGoes) {
  fs::create_directory(base_ / "out");
  const std::string target = (base_ / "out" / "book.ods").string();
  auto created = create_temp_output(target);
  ASSERT_TRUE(created) << created.error();
  ASSERT_TRUE(created->write_all("data"));
  const std::string temp = created->release();
  EXPECT_EQ(fs::path(temp).filename().string().rfind(".book.ods.vorpane-tmp-", 0), 0u);
  fs::rename(base_ / "out", base_ / "moved");
  fs::create_directory_symlink(base_ / "moved", base_ / "out");
  const std::string moved_temp = (base_ / "moved" / fs::path(temp).filename()).string();
  EXPECT_EQ(publish_output_file(target, moved_temp).error(),
            "cannot publish output: refusing to overwrite a symbolic-link output path");
  EXPECT_EQ(entries(base_ / "moved"), 0u);
}

TEST_F(TempOutputTest, DroppedOutputLeavesNothing) {
  const std::string target = (base_ / "data").string();
  {
    auto created = create_temp_output(target);
    ASSERT_TRUE(created);
    // No extension: the temporary name takes "tmp".
    EXPECT_EQ(fs::path(created->path()).filename().string(),
              ".data.vorpane-tmp-" + std::to_string(::getpid()) + "-0.tmp");
    EXPECT_EQ(entries(base_), 1u);
  }
  EXPECT_EQ(entries(base_), 0u);
  EXPECT_EQ(create_temp_output((base_ / "x" / "..").string()).error(), kMsgOutputPathNoFileName);
}

TEST_F(TempOutputTest, WrittenBytesReplaceTheTargetWithItsPermissions) {
  const fs::path target = base_ / "book.ods";
  std::ofstream(target) << "old";
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(write_output_bytes(target.string(), "new bytes"));
  EXPECT_EQ(read(target), "new bytes");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(entries(base_), 1u);
}

}  // namespace
}  // namespace vorpane
