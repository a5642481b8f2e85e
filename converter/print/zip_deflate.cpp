/*
 * Copies a zip archive member by member through libarchive, compressing each with deflate on the
 * way. Without an edit the data blocks stream straight from reader to writer; with one, a member
 * is gathered in memory first, because its new length must be known before its header is written.
 * Any result other than success or a regular end of data stops the copy with -1, and the output
 * file may then be partly written.
 */
#include "converter/print/zip_deflate.h"

#include <archive.h>
#include <archive_entry.h>

#include <string>

namespace kv {

namespace {

// Owns the libarchive handle, so that every early return frees it.
struct TReader {
  archive* a = archive_read_new();
  ~TReader() { archive_read_free(a); }
};

struct TWriter {
  archive* a = archive_write_new();
  ~TWriter() { archive_write_free(a); }
};

}  // namespace

int DeflateZipArchive(const std::string& input, const std::string& output, const TZipMemberEdit& edit) {
  TReader in;
  TWriter out;
  if (!in.a || !out.a) return -1;
  // The central directory gives each member's length, also where the
  // local header leaves it to a data descriptor.
  archive_read_support_format_zip_seekable(in.a);
  if (archive_read_open_filename(in.a, input.c_str(), 1 << 16) != ARCHIVE_OK) return -1;
  if (archive_write_set_format_zip(out.a) != ARCHIVE_OK ||
      archive_write_set_options(out.a, "zip:compression=deflate") != ARCHIVE_OK ||
      archive_write_open_filename(out.a, output.c_str()) != ARCHIVE_OK)
    return -1;
  archive_entry* entry = nullptr;
  int r = ARCHIVE_OK;
  std::string bytes;
  while ((r = archive_read_next_header(in.a, &entry)) == ARCHIVE_OK) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int d = ARCHIVE_OK;
    if (edit) {
      // The member whole, edited, then written with its new length.
      bytes.clear();
      while ((d = archive_read_data_block(in.a, &block, &size, &offset)) == ARCHIVE_OK)
        bytes.append(static_cast<const char*>(block), size);
      if (d != ARCHIVE_EOF) return -1;
      edit(archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "", bytes);
      // Set before the header goes out; the entry still carries the length from before the edit.
      archive_entry_set_size(entry, la_int64_t(bytes.size()));
      if (archive_write_header(out.a, entry) != ARCHIVE_OK ||
          (!bytes.empty() &&
           archive_write_data(out.a, bytes.data(), bytes.size()) != static_cast<la_ssize_t>(bytes.size())) ||
          archive_write_finish_entry(out.a) != ARCHIVE_OK)
        return -1;
      continue;
    }
    if (archive_write_header(out.a, entry) != ARCHIVE_OK) return -1;
    // A block's offset is not used: the blocks are written one after another as they come.
    while ((d = archive_read_data_block(in.a, &block, &size, &offset)) == ARCHIVE_OK)
      if (size > 0 && archive_write_data(out.a, block, size) != static_cast<la_ssize_t>(size)) return -1;
    if (d != ARCHIVE_EOF || archive_write_finish_entry(out.a) != ARCHIVE_OK) return -1;
  }
  if (r != ARCHIVE_EOF) return -1;
  // Closing writes the zip's central directory, so its result decides success; the free in the
  // destructor would drop an error.
  return archive_write_close(out.a) == ARCHIVE_OK ? 0 : -1;
}

}  // namespace kv
