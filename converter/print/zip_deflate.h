// Zip archives rewritten with every member deflated: Ghostscript's XPS
// writer stores its parts uncompressed, which makes text pages some ten
// times larger than they need be.
#pragma once

#include <functional>
#include <string>

namespace kv {

// Rewrites a member's bytes (name, bytes) before it is written.
using TZipMemberEdit = std::function<void(const std::string&, std::string&)>;

// Writes the members of the zip archive at input, in their order and with
// their names and times, deflated into output, each passed through edit
// when one is given. 0 when output is complete; -1 otherwise (output is
// then left for the caller to delete).
int DeflateZipArchive(const std::string& input, const std::string& output, const TZipMemberEdit& edit = {});

}  // namespace kv
