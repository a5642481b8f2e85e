// The DXF importer: an ASCII DXF file becomes HPGL/2 text and an
// information text, which the open dispatcher interprets like a plot file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "program/importer_interface.h"

namespace kv {

// The importer of DXF files (and of the DXF a DWG converter writes).
// result.hpglPath empty: a temporary file in the work folder's "Temp" (or
// $TMPDIR), named after the input with a random suffix, coordinates with
// up to two decimals; a path: that file, coordinates rounded to integers.
// Returns 0; 1 when the input is not an existing regular file (nothing is
// written); -1 when it cannot be opened or is a binary DXF (the output
// holds the header only); the errno of creating or writing the output; or
// n > 0, the read error count (pairs lost to failed reads, pairs that
// cannot be read, one for a file that ends inside a section).
// result.message says where the damage is, or, after a read that
// succeeded, what was not drawn and how many documents the file holds.
int ReadDxfFile(const TImportRequest& request, TImportResult& result);

// The same from memory, into memory (tests, fuzzing). charset is the
// character set of texts at the start of the read; message, when given,
// gets the open message.
int ReadDxfMemory(std::span<const uint8_t> data, const TSettings& settings, bool decimalCoords,
                  uint8_t charset, std::string& hpgl, std::string& info, std::string* message = nullptr);

// Whether the data start with the sentinel of a binary DXF.
bool IsBinaryDxf(std::span<const uint8_t> head);

// The character set of DXF texts by the locale's language: ja 128, ko 129,
// zh_CN and zh_SG 134, zh_TW and zh_HK 136, anything else 128.
uint8_t DxfCharsetOfLocale(std::string_view locale);
// The locale of the process's texts: LC_ALL, LC_CTYPE or LANG.
std::string SystemLocaleName();

}  // namespace kv
