// Temporary output beside a target and its publishing: every file the system writes is built under
// a unique temporary name in the target's directory and moved onto the target by one rename only
// when it is complete, so a failed or cancelled save leaves an existing target as it was. The
// target is never opened for writing.
#pragma once

#include "types/os_failure.h"
#include "types/result.h"

#include <string>
#include <string_view>

namespace vorpane {

inline constexpr char kMsgSymlinkOutputPath[] = "refusing to overwrite a symbolic-link output path";
// The description of a read-only target in its permission failure: refused even where the process
// could write it (as root), as the program that made it read-only meant.
inline constexpr char kMsgReadOnlyOutputPath[] = "refusing to overwrite a read-only output path";
inline constexpr char kMsgOutputPathNoFileName[] = "output path must name a file";
inline constexpr char kMsgNoUniqueTempOutput[] = "cannot allocate a unique temporary output path";

// The mark between the target's name and the pid in a temporary output's name.
inline constexpr std::string_view kTempOutputMark = ".vorpane-tmp-";

// How many temporary names are tried for one target: counters 0 to 99.
inline constexpr unsigned kTempOutputCandidates = 100;

// A temporary file opened for writing. Owned by the writer that created it; it is published or
// deleted, and one that is dropped without either is deleted then, so no failure path leaves it
// behind.
// Failures of the file system name the target, the path the caller gave, rather than the temporary
// name.
class TempOutput {
 public:
  TempOutput(std::string path, int fd, std::string target) : path_(std::move(path)), target_(std::move(target)), fd_(fd) {}
  TempOutput(TempOutput&& other) noexcept;
  TempOutput& operator=(TempOutput&&) = delete;
  TempOutput(const TempOutput&) = delete;
  ~TempOutput();

  [[nodiscard]] const std::string& path() const { return path_; }
  // The open file, or -1 once closed.
  [[nodiscard]] int fd() const { return fd_; }

  // Writes all of the bytes (an interrupted write is retried); the message is the system's text.
  Result<void> write_all(std::string_view bytes);
  // Flushes the written bytes to stable storage.
  Result<void> sync();
  // Starts sending the written bytes of [offset, offset + length) to storage and waits for them,
  // so that a long flush can be taken a piece at a time; sync() is still needed after it.
  Result<void> write_back(uint64_t offset, uint64_t length);
  // Closes the file; the path stays until it is published or deleted.
  Result<void> close();
  // Closes the file if it is open and deletes it (a failure to delete is ignored).
  void discard();
  // Closes the file and hands the path over (the caller publishes it); nothing is deleted later.
  std::string release();

 private:
  std::string path_;
  std::string target_;
  int fd_ = -1;
  bool owned_ = true;
};

// Refuses a target reached through a symbolic link, except through the system's temporary
// directory or its ancestors when they are links (see the .cpp).
Result<void> check_output_path(std::string_view target);
// The same check against another temporary directory than the system's (given as named).
Result<void> check_output_path_with_temp_directory(std::string_view target, const std::string& temp_directory);
// ".{file name}.vorpane-tmp-{pid}-{n}.{ext}" in the target's directory, created exclusively, with
// the permissions of an existing regular target; the file name is shortened where the whole would
// pass the folder's limit on name length, so any target name the system allows can be written.
Result<TempOutput> create_temp_output(std::string_view target);
// Moves the temporary file onto the target after a second path check; the temporary file is
// deleted when that fails ("cannot publish output: {}").
Result<void> publish_output_file(std::string_view target, const std::string& temp_path);
// The whole road of a file built in memory: temporary output, one write, flush, close, publish.
// A failed write or flush is "cannot write temporary output: {}".
Result<void> write_output_bytes(std::string_view target, std::string_view bytes);

}  // namespace vorpane
