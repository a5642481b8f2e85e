// Small file helpers of the platform layer.
#pragma once

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out);

// The bytes of an open file from `offset` to its end (0 at or past the end,
// or when its size cannot be read): what a length, count or size the file
// declares is checked against before anything is allocated, read or
// written for it.
uint64_t FileBytesFrom(std::FILE* f, uint64_t offset);
// Whether `count` items of `each` bytes lie in the open file from `offset`.
bool DeclaredFitsInFile(std::FILE* f, uint64_t offset, uint64_t count, uint64_t each = 1);

// A file that replaces its target only when it is complete. The data go to
// a file without a name in the target's folder (created with the user's
// umask); Commit flushes it to the disk, gives it the mode of the file it
// replaces, links it under a temporary sibling name "<target>.kvtmp-XXXXXX"
// and renames that over the target. A failure or a kill before the rename
// leaves the old target as it was, and nothing beside it. Where the file
// system has no unnamed files the data go to the temporary sibling itself
// (locked while it is written); a sibling left by a killed run (unlocked)
// is removed when the same target is opened again.
// How a replaced file reaches the disk. Durable: Commit flushes the data
// and the folder's entry, so the file outlives a crash of the system (every
// file the user sees). Scratch: neither is flushed, for files that their
// reader takes up and removes within the same run, where a crash loses the
// run anyway (the page files of a conversion's own folder).
enum class TDurability { Durable, Scratch };

// The environment variable (any value but empty) under which the PDF
// converter writes its page metafiles as Scratch: set by a caller that
// gives it a folder of its own, reads the pages back and removes them.
inline constexpr char kScratchPagesVariable[] = "TRACEMILL_SCRATCH_PAGES";

class TReplacingFile {
 public:
  explicit TReplacingFile(std::string target, TDurability durability = TDurability::Durable);
  ~TReplacingFile();  // removes the temporary file unless committed
  TReplacingFile(const TReplacingFile&) = delete;
  TReplacingFile& operator=(const TReplacingFile&) = delete;

  // Creates the temporary file; 0 or the errno of the failure
  // (kErrReadByRun for a file the run in force reads, see TRunFiles).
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
  // A name that opens the temporary file ("/proc/self/fd/N" for an
  // unnamed one): for libraries that want a name beside the descriptor.
  const std::string& temporaryPath() const { return temp_; }

 private:
  int OpenTemporary();
  std::string target_, temp_;
  int fd_ = -1;
  bool unnamed_ = false;
  bool direct_ = false;  // a device or pipe at the name, written into
  TDurability durability_;
};

// The files of one run. While a TRunFiles is in force (one at a time, on
// the thread that made it), every TReplacingFile goes through it:
// - Open refuses a target that is a file the run reads (its input, the
//   archive it came in, a comment file, an image beside it), however
//   spelled: the same device and inode, so a link, a hard link or ".."
//   are the same file. The output name the user typed is written as typed,
//   even when it is the input. The refusal's error is kErrReadByRun.
// - Commit records the file made, and every failure to open or commit, so
//   that the run can name what it wrote beside its output and fail when any
//   file it made is not whole.
// Files under an excluded folder (the run's own scratch) are not recorded.
inline constexpr int kErrReadByRun = 0x4B5600;

class TRunFiles {
 public:
  TRunFiles();
  ~TRunFiles();
  TRunFiles(const TRunFiles&) = delete;
  TRunFiles& operator=(const TRunFiles&) = delete;

  // The run in force, or nullptr.
  static TRunFiles* Current();

  // A file the run reads; a missing name is ignored.
  void AddRead(const std::string& path);
  // What a reader calls on every file it opens for the drawing (an image a
  // drawing refers to, a comment file, an archive): added to the run in
  // force, if any.
  static void NoteRead(const std::string& path);
  // The files the run reads, as they were named.
  std::vector<std::string> ReadFiles() const;
  // The output name the user typed, which may be written over the input.
  void SetTyped(const std::string& path);
  // The output the run names itself (the typed name, or the letter's own
  // default): the files written beside it are the others.
  void SetOutput(const std::string& path);
  std::vector<std::string> WrittenBeside() const;
  // Whether two names are one path (absolute, "." and ".." resolved).
  static bool SameName(const std::string& a, const std::string& b);
  // Files under this folder are the run's own scratch: neither checked nor
  // recorded.
  void AddScratchFolder(const std::string& folder);

  // The file the run reads that writing `target` would replace ("" when
  // none; the typed output is never one).
  std::string ReadFileAt(const std::string& target) const;

  // What TReplacingFile reports.
  bool Refuse(const std::string& target);  // true (and recorded) when target is read by the run
  void Written(const std::string& target);
  void Failed(const std::string& target, int err);

  struct TFailure {
    std::string path;
    int err = 0;
  };
  const std::vector<std::string>& written() const { return written_; }
  const std::vector<TFailure>& failures() const { return failures_; }
  // The read file of the last refusal (for ErrorText).
  const std::string& lastRefusedInput() const { return lastRefused_; }

 private:
  bool IsScratch(const std::string& path) const;
  struct TId {
    uint64_t device, inode;
    std::string path;
  };
  std::vector<TId> read_;
  std::string typed_, output_;
  std::vector<std::string> scratch_;
  std::vector<std::string> written_;
  std::vector<TFailure> failures_;
  std::string lastRefused_;
  TRunFiles* outer_ = nullptr;
};

// Removes the temporary siblings of `target` that no running writer holds;
// returns how many were removed.
int RemoveStaleTemporaries(const std::string& target);

// The name pattern of a temporary file or folder of this run:
// "<parent>/<prefix><pid>-XXXXXX" (for mkstemp and mkdtemp), so that a
// later run knows whether its maker is gone.
std::string RunTemporaryPattern(const std::string& parent, const std::string& prefix);

// TMPDIR, else /tmp.
std::string SystemTemporaryFolder();

// The prefixes of the temporary entries that tracemill's runs make in
// SystemTemporaryFolder() (page folders, preprocessed inputs, HP-GL/2 pages,
// print jobs and their grey copies), and that the program's runs make in the
// work folder's Temp (converter exports, drawings converted into comments).
inline constexpr std::array<std::string_view, 5> kConverterRunPrefixes = {
    "tracemill-pages-", "tracemill-pre-", "tracemill-hpgl-", "tracemill-job-", "tracemill-grey-"};
inline constexpr std::array<std::string_view, 2> kProgramRunPrefixes = {"conv-", "macro-"};

// Removes the entries "<prefix><pid>-XXXXXX" of parent, for each prefix,
// that are the user's own and whose process is gone (a run that was
// killed): files, and folders with everything in them. Returns how many
// were removed.
int RemoveDeadRunEntries(const std::string& parent, std::span<const std::string_view> prefixes);

// A private folder "<parent>/<prefix><pid>-XXXXXX" (mode 0700) for the files
// of one run, locked while this object holds it and removed with everything
// in it when the object ends. A folder of the same prefix left by a killed
// run (no longer locked) is removed by the next Make in the same parent,
// and by RemoveDeadRunEntries.
class TPrivateFolder {
 public:
  TPrivateFolder() = default;
  ~TPrivateFolder() { Remove(); }
  TPrivateFolder(const TPrivateFolder&) = delete;
  TPrivateFolder& operator=(const TPrivateFolder&) = delete;
  // Makes the folder; 0 or the errno of the failure.
  int Make(const std::string& parent, const std::string& prefix);
  void Remove();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

// A file with no name, for data kept only while they are written: it goes
// with its last descriptor, a kill included. Made in `folder` (an unnamed
// file where the file system allows one, else a name removed at once);
// the descriptor, or -1 with errno set.
int OpenUnnamedFile(const std::string& folder);

// What tells a file written anew (or renamed into place) from the one that
// stood at its name before: a regular file's device, inode, size and time of
// the last change. A missing or other file has no stamp.
struct TFileStamp {
  bool exists = false;
  uint64_t device = 0, inode = 0, size = 0;
  int64_t seconds = 0, nanoseconds = 0;
  bool operator==(const TFileStamp&) const = default;
};
TFileStamp StampOf(const std::string& path);

// Writes data through a TReplacingFile. Returns 0 on success, else the errno
// of the failing step.
int WriteFileAtomic(const std::string& path, const void* data, std::size_t size,
                    TDurability durability = TDurability::Durable);

// Copies the file `from` over `to` through a TReplacingFile (a program's
// output made elsewhere, taken only whole). 0 or the errno of the failing
// step (EIO when `from` cannot be read). With `replace` false a file that
// stands at `to` (also one that appeared meanwhile) is kept: EEXIST.
int CopyFileAtomic(const std::string& from, const std::string& to, bool replace = true);

// Writes all of data to fd (retrying short writes); 0 or the errno.
int WriteAll(int fd, const void* data, std::size_t size);

// The system's text for an error number, for messages: "No space left on
// device".
std::string ErrorText(int err);

// Whether an error number is the system refusing a write: a full disk or
// quota, a file-size limit, a read-only file system.
inline bool IsRefusedWrite(int err) { return err == ENOSPC || err == EFBIG || err == EDQUOT || err == EROFS; }

}  // namespace kv
