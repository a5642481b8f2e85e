// Zip archives rewritten with every member deflated: Ghostscript's XPS
// writer stores its parts uncompressed, which makes text pages some ten
// times larger than they need be.
#pragma once

#include <string>

namespace kv {

// Writes the members of the zip archive at input, in their order and with
// their names and times, deflated into output. 0 when output is complete;
// -1 otherwise (output is then left for the caller to delete).
int DeflateZipArchive(const std::string& input, const std::string& output);

}  // namespace kv
