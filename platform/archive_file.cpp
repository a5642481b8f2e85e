#include "platform/archive_file.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>

#include "platform/file_util.h"
#include "platform/work_budget.h"

namespace kv {

namespace {

// libarchive converts names into the character set of the calling thread's
// locale. For the time of one read the thread uses a UTF-8 locale, so that
// every name arrives as UTF-8 whatever the process locale is.
class TUtf8LocaleScope {
 public:
  TUtf8LocaleScope() {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      locale_ = newlocale(LC_CTYPE_MASK, name, locale_t(nullptr));
      if (locale_ != locale_t(nullptr)) break;
    }
    if (locale_ != locale_t(nullptr)) previous_ = uselocale(locale_);
  }
  ~TUtf8LocaleScope() {
    if (locale_ == locale_t(nullptr)) return;
    uselocale(previous_);
    freelocale(locale_);
  }
  TUtf8LocaleScope(const TUtf8LocaleScope&) = delete;
  TUtf8LocaleScope& operator=(const TUtf8LocaleScope&) = delete;

 private:
  locale_t locale_ = locale_t(nullptr);
  locale_t previous_ = locale_t(nullptr);
};

struct TArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using TArchivePtr = std::unique_ptr<archive, TArchiveCloser>;

// An archive opened for reading, from the file at path or (path null) from
thread_local std::string lastDamage;

// Keeps the library's reason for the damage; returns arAbnormal.
int Damaged(archive* a) {
  const char* why = a ? archive_error_string(a) : nullptr;
  lastDamage = why ? why : "";
  return arAbnormal;
}

// memory; nullptr when it cannot be opened as ZIP or LZH.
TArchivePtr OpenArchive(const char* path, std::span<const uint8_t> memory = {}) {
  TArchivePtr a(archive_read_new());
  if (!a) return nullptr;
  archive_read_support_format_zip(a.get());
  archive_read_support_format_lha(a.get());
  // Names without a character set of their own are code page 932.
  archive_read_set_format_option(a.get(), "zip", "hdrcharset", "CP932");
  archive_read_set_format_option(a.get(), "lha", "hdrcharset", "CP932");
  const int r = path ? archive_read_open_filename(a.get(), path, 65536)
                     : archive_read_open_memory(a.get(), memory.data(), memory.size());
  if (r != ARCHIVE_OK) {
    Damaged(a.get());
    return nullptr;
  }
  lastDamage.clear();
  return a;
}

std::string EntryName(archive_entry* e) {
  const char* n = archive_entry_pathname(e);
  if (!n) n = archive_entry_pathname_utf8(e);
  return n ? n : std::string();
}

bool IsPlainFile(archive_entry* e) {
  return archive_entry_filetype(e) == AE_IFREG && archive_entry_hardlink(e) == nullptr &&
         archive_entry_symlink(e) == nullptr;
}

}  // namespace

bool IsArchiveFileName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string ext = path.substr(dot);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".lzh" || ext == ".zip";
}

std::string ArchiveMemberBaseName(const std::string& name) {
  const size_t cut = name.find_last_of("/\\");
  std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
  if (base == "." || base == "..") base.clear();
  return base;
}

namespace {

int ListOpenArchive(TArchivePtr a, const std::string& mask, std::vector<TArchiveMember>& members) {
  if (!a) return arAbnormal;
  archive_entry* e = nullptr;
  for (int index = 0;; ++index) {
    const int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      members.clear();
      return Damaged(a.get());
    }
    if (IsPlainFile(e)) {
      TArchiveMember m;
      m.name = EntryName(e);
      m.baseName = ArchiveMemberBaseName(m.name);
      m.size = archive_entry_size_is_set(e) ? archive_entry_size(e) : 0;
      m.entryIndex = index;
      if (!m.baseName.empty() && fnmatch(mask.c_str(), m.baseName.c_str(), 0) == 0)
        members.push_back(std::move(m));
    }
    // Walking over the data finds an archive cut short.
    if (archive_read_data_skip(a.get()) < ARCHIVE_WARN) {
      members.clear();
      return Damaged(a.get());
    }
  }
  return arOk;
}

// Moves to the listed member's header: arOk, arAbnormal when the archive
// no longer holds it there, arTooLarge when its header tells a size beyond
// bound.
int SeekMember(archive* a, const TArchiveMember& member, const std::string& base, uint64_t bound) {
  archive_entry* e = nullptr;
  for (int index = 0;; ++index) {
    const int r = archive_read_next_header(a, &e);
    if (r == ARCHIVE_EOF || r < ARCHIVE_WARN) return Damaged(a);
    if (index == member.entryIndex) break;
  }
  // The archive may have changed since it was listed.
  if (!IsPlainFile(e) || ArchiveMemberBaseName(EntryName(e)) != base) return arAbnormal;
  if (archive_entry_size_is_set(e) && archive_entry_size(e) > 0 && uint64_t(archive_entry_size(e)) > bound)
    return arTooLarge;
  return arOk;
}

}  // namespace

int ListArchive(const std::string& path, const std::string& mask, std::vector<TArchiveMember>& members) {
  members.clear();
  if (!IsArchiveFileName(path)) return arNotServed;
  TUtf8LocaleScope utf8;
  return ListOpenArchive(OpenArchive(path.c_str()), mask, members);
}

int ListArchiveMemory(std::span<const uint8_t> data, const std::string& mask,
                      std::vector<TArchiveMember>& members) {
  members.clear();
  TUtf8LocaleScope utf8;
  return ListOpenArchive(OpenArchive(nullptr, data), mask, members);
}

uint64_t ArchiveMemberLimit(uint64_t archiveBytes) {
  return TWorkBudget::LimitFor(archiveBytes, kArchiveMemberPerByte, kArchiveMemberFloor, kArchiveMemberCap);
}

int ExtractArchiveMember(const std::string& path, const TArchiveMember& member, const std::string& folder,
                         std::string& extracted, int& err, uint64_t freeSpaceReserve, uint64_t* limit) {
  extracted.clear();
  err = 0;
  if (!IsArchiveFileName(path)) return arNotServed;
  uint64_t bound = limit && *limit != 0 ? *limit : 0;
  if (bound == 0) {
    struct stat st;
    bound = ArchiveMemberLimit(stat(path.c_str(), &st) == 0 ? uint64_t(std::max<off_t>(st.st_size, 0)) : 0);
    if (limit) *limit = bound;
  }
  const std::string base = ArchiveMemberBaseName(member.baseName);
  if (base.empty()) return arAbnormal;
  TUtf8LocaleScope utf8;
  TArchivePtr a = OpenArchive(path.c_str());
  if (!a) return arAbnormal;
  if (const int s = SeekMember(a.get(), member, base, bound); s != arOk) return s;

  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) {
    err = errno;
    return arWriteFailed;
  }
  // A file left from an earlier open (or a link put in its place) goes; the
  // new file is made afresh and never through a link.
  if (unlinkat(dir, base.c_str(), 0) != 0 && errno != ENOENT) {
    err = errno;
    close(dir);
    return arWriteFailed;
  }
  const int fd = openat(dir, base.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    err = errno;
    close(dir);
    return arWriteFailed;
  }
  int status = arOk;
  std::vector<char> buffer(1 << 16);
  // The free space is looked at again after every 16 MiB written.
  uint64_t allowance = 0, written = 0;
  for (;;) {
    const la_ssize_t n = archive_read_data(a.get(), buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      status = Damaged(a.get());
      break;
    }
    // The size a header tells may be wrong: the bytes themselves count.
    if (uint64_t(n) > bound - written) {
      status = arTooLarge;
      break;
    }
    written += uint64_t(n);
    if (uint64_t(n) > allowance) {
      struct statvfs fs;
      const uint64_t space = fstatvfs(fd, &fs) == 0 ? uint64_t(fs.f_bavail) * fs.f_frsize : UINT64_MAX;
      allowance = space > freeSpaceReserve ? std::min<uint64_t>(space - freeSpaceReserve, 16 << 20) : 0;
      if (uint64_t(n) > allowance) {
        err = ENOSPC;
        status = arWriteFailed;
        break;
      }
    }
    allowance -= uint64_t(n);
    if (const int w = WriteAll(fd, buffer.data(), size_t(n)); w != 0) {
      err = w;
      status = arWriteFailed;
      break;
    }
  }
  if (close(fd) != 0 && status == arOk) {
    err = errno;
    status = arWriteFailed;
  }
  if (status != arOk)
    unlinkat(dir, base.c_str(), 0);
  else
    extracted = folder + "/" + base;
  close(dir);
  return status;
}

int ReadArchiveMemberMemory(std::span<const uint8_t> data, const TArchiveMember& member, uint64_t limit,
                            std::string& bytes) {
  bytes.clear();
  const std::string base = ArchiveMemberBaseName(member.baseName);
  if (base.empty()) return arAbnormal;
  TUtf8LocaleScope utf8;
  TArchivePtr a = OpenArchive(nullptr, data);
  if (!a) return arAbnormal;
  if (const int s = SeekMember(a.get(), member, base, limit); s != arOk) return s;
  char buffer[1 << 14];
  for (;;) {
    const la_ssize_t n = archive_read_data(a.get(), buffer, sizeof buffer);
    if (n == 0) return arOk;
    if (n < 0) return Damaged(a.get());
    if (uint64_t(n) > limit - bytes.size()) {
      bytes.clear();
      return arTooLarge;
    }
    bytes.append(buffer, std::size_t(n));
  }
}

std::string ArchiveDamage() { return lastDamage; }

std::string ArchiveAbnormalMessage(const std::string& archive) {
  const std::string why = ArchiveDamage();
  return archive + " : Archive File is Abnormal！" + (why.empty() ? "" : " (" + why + ")");
}

}  // namespace kv
