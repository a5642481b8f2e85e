// Small file helpers of the platform layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv {

// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out);

// A file that replaces its target only when it is complete. The data go to
// a temporary sibling "<target>.kvtmp-XXXXXX" (created with the user's umask
// and locked while it is written); Commit flushes it to the disk, gives it
// the mode of the file it replaces and renames it over the target. A failure
// or a kill before the rename leaves the old target as it was. A sibling
// left by a killed run (unlocked) is removed when the same target is opened
// again.
class TReplacingFile {
 public:
  explicit TReplacingFile(std::string target);
  ~TReplacingFile();  // removes the temporary file unless committed
  TReplacingFile(const TReplacingFile&) = delete;
  TReplacingFile& operator=(const TReplacingFile&) = delete;

  // Creates the temporary file; 0 or the errno of the failure.
  int Open();
  // The descriptor of the temporary file (-1 before Open); it stays ours.
  int fd() const { return fd_; }
  // A duplicate descriptor for a library that closes what it is given; -1
  // on failure (errno set).
  int DuplicateFd() const;
  // Finishes the file and renames it over the target; 0 or the errno of
  // the failing step (the temporary file is then removed). With `replace`
  // false an existing target is kept and EEXIST returned.
  int Commit(bool replace = true);
  // Removes the temporary file.
  void Abort();
  const std::string& target() const { return target_; }
  const std::string& temporaryPath() const { return temp_; }

 private:
  std::string target_, temp_;
  int fd_ = -1;
};

// Removes the temporary siblings of `target` that no running writer holds;
// returns how many were removed.
int RemoveStaleTemporaries(const std::string& target);

// Writes data through a TReplacingFile. Returns 0 on success, else the errno
// of the failing step.
int WriteFileAtomic(const std::string& path, const void* data, std::size_t size);

// Writes all of data to fd (retrying short writes); 0 or the errno.
int WriteAll(int fd, const void* data, std::size_t size);

// The system's text for an error number, for messages: "No space left on
// device".
std::string ErrorText(int err);

}  // namespace kv
