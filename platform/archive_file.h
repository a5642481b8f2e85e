// Reading ".lzh" and ".zip" archives with libarchive, for drawings opened
// from inside an archive. Member names come from outside and are never used
// as paths: a member is listed under its decoded name and extracted only
// under its bare name (the part after the last "/" or "\") into a folder the
// caller names.
//
// Names are decoded to UTF-8: LZH names and ZIP names without the UTF-8 flag
// as code page 932, ZIP names with the flag as UTF-8. Directories, links,
// devices and members whose bare name is empty, "." or ".." are not listed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kv {

enum TArchiveStatus : int {
  arOk = 0,
  arNotServed = 1,  // no reader for this kind of archive
  arAbnormal = 2,   // not an archive, or damaged
  arWriteFailed = 3,
  arTooLarge = 4,  // the member unpacks to more than its archive's bound
};

struct TArchiveMember {
  std::string name;      // decoded name with its folders, as the archive holds it
  std::string baseName;  // the part after the last "/" or "\"
  int64_t size = 0;      // uncompressed size when the archive tells it
  int entryIndex = 0;    // position among all entries of the archive
};

// Whether the name's extension (lower-cased) is ".lzh" or ".zip".
bool IsArchiveFileName(const std::string& path);

// The bare member name of a decoded name, empty when it is no usable file
// name (empty, ".", "..").
std::string ArchiveMemberBaseName(const std::string& name);

// Lists the regular-file members whose bare name matches the shell pattern
// `mask` ("*" for all), in archive order. Returns arOk, arNotServed (the
// name is not of an archive kind read here) or arAbnormal (the file is no
// archive, or a header is damaged).
int ListArchive(const std::string& path, const std::string& mask, std::vector<TArchiveMember>& members);
// The same for an archive in memory (of either kind, whatever its name).
int ListArchiveMemory(std::span<const uint8_t> data, const std::string& mask,
                      std::vector<TArchiveMember>& members);

// The free space an extraction leaves on the folder's file system: a
// member that would take more stops with ENOSPC, so that a small archive
// that unpacks to a huge file cannot fill the disk.
inline constexpr uint64_t kArchiveFreeSpaceReserve = uint64_t(256) << 20;

// The most a member may unpack to: 100 times the archive's size, at least
// 64 MiB, at most 4 GiB. Drawings compress far less than that; a small
// archive that unpacks to hundreds of megabytes is refused.
inline constexpr uint64_t kArchiveMemberPerByte = 100;
inline constexpr uint64_t kArchiveMemberFloor = uint64_t(64) << 20;
inline constexpr uint64_t kArchiveMemberCap = uint64_t(4) << 30;
uint64_t ArchiveMemberLimit(uint64_t archiveBytes);

// Extracts one listed member into `folder` under its bare name, replacing a
// file of that name (never writing through a link) and returns its path in
// `extracted`. Returns arOk, arAbnormal (damaged data, the member is gone),
// arTooLarge (the member would unpack to more than `limit`, by default
// ArchiveMemberLimit of the archive's size, which comes back in `limit`) or
// arWriteFailed (errno in `err`); a partial file is removed.
int ExtractArchiveMember(const std::string& path, const TArchiveMember& member, const std::string& folder,
                         std::string& extracted, int& err,
                         uint64_t freeSpaceReserve = kArchiveFreeSpaceReserve, uint64_t* limit = nullptr);

// The archive library's words for the damage behind the last arAbnormal of
// this thread ("ZIP bad CRC", "Truncated ZIP file data"), or "" when it
// gave none.
std::string ArchiveDamage();

// The message of an archive that cannot be read: "<archive> : Archive File
// is Abnormal！", and the library's reason in brackets when it gave one.
std::string ArchiveAbnormalMessage(const std::string& archive);

// A listed member of an archive in memory into bytes (tests, fuzzing):
// arOk, arAbnormal or arTooLarge (more than limit bytes; bytes empty).
int ReadArchiveMemberMemory(std::span<const uint8_t> data, const TArchiveMember& member, uint64_t limit,
                            std::string& bytes);

}  // namespace kv
